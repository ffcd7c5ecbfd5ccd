// Mouse events in frame coordinates, the tracker rectangle, the pointer and the property page.
#include "tests/support/textfit.h"
#include "tests/viewctl/host.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace vxvview;

// Drives the view control in a test host with synthetic Qt mouse events and direct calls, then
// checks what the control reports back. Events raised by the control pile up in host.events;
// eventsOf picks those of one kind and mouse() unpacks their arguments, so a test clears the list
// before the input whose events it counts. A position arrives twice, as window pixels and as frame
// coordinates derived from zoom and offsets. The property page tests open the real dialog, look it
// up among the application's windows and operate its fields.
struct Mouse {
    int32_t flags, x, y;
    double fx, fy;
};

// Relies on the argument order of the mouse events: flags, window x and y as integers, then frame
// x and y as doubles. The indexes are used without a check, so pass in mouse events alone.
Mouse mouse(const vvtest::Event& e) {
    return {e.args[0].toInt32(), e.args[1].toInt32(), e.args[2].toInt32(), e.args[3].toDouble(),
            e.args[4].toDouble()};
}

TEST(ViewMouse, EventsCarryFrameCoordinates) {
    vvtest::Host host;
    ASSERT_EQ(host.open(vvtest::patternVideo(QStringLiteral("mouse.mkv"), {320, 240}, 2)), 0);
    struct Case {
        int32_t zoom, h, v;
        QPoint at;
        double fx, fy;
    } cases[] = {
        {200, 100, 0, {50, 10}, 74.5, 4.5},
        {100, 100, 0, {50, 10}, 150, 10},
        {50, 20, 40, {50, 10}, 140, 100},
        {300, 30, -30, {60, 90}, 29.5, 19.5},
    };
    // The expected position is (window + offset) x 100 / zoom, less half a pixel above 100 %. At
    // zoom 200 with offset 100, window x 50 gives 150 / 2 - 0.5 = 74.5; at zoom 50 with offset 20
    // it gives 70 x 2 = 140 with nothing taken off.
    for (const Case& c : cases) {
        host.vv().put_Zoom(c.zoom);
        host.vv().put_HorizontalOffset(c.h);
        host.vv().put_VerticalOffset(c.v);
        // Without this the press of the previous case would still be in the list and the counts
        // below would be 2.
        host.events.clear();
        QTest::mousePress(host.window(), Qt::LeftButton, Qt::NoModifier, c.at);
        QTest::mouseRelease(host.window(), Qt::LeftButton, Qt::NoModifier, c.at);
        const auto down = host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN);
        const auto up = host.eventsOf(DISPID_VVE_SPECIALMOUSEUP);
        ASSERT_EQ(down.size(), 1u);
        ASSERT_EQ(up.size(), 1u);
        for (const Mouse m : {mouse(down[0]), mouse(up[0])}) {
            EXPECT_EQ(m.flags, 1);
            EXPECT_EQ(m.x, c.at.x());
            EXPECT_EQ(m.y, c.at.y());
            EXPECT_DOUBLE_EQ(m.fx, c.fx) << "zoom " << c.zoom;
            EXPECT_DOUBLE_EQ(m.fy, c.fy) << "zoom " << c.zoom;
        }
    }
}

// The picture under the mouse is the frame pixel the mouse events report there, at every zoom and offset.
TEST(ViewMouse, ThePixelUnderTheMouseIsThePixelReported) {
    vvtest::Host host;
    ASSERT_EQ(host.open(vvtest::patternVideo(QStringLiteral("under.mkv"), {320, 240}, 2)), 0);
    host.vv().put_AVIFrame(1);
    for (const int32_t zoom : {50, 150, 250, 258, 300, 600, 700, 900, 1100}) {
        // The vertical offset is the halved value, 387 giving 193, so a mix-up of the two axes
        // shows as a wrong pixel.
        for (const int32_t offset : {0, 1, 7, 101, 387}) {
            host.vv().put_Zoom(zoom);
            host.vv().put_HorizontalOffset(offset);
            host.vv().put_VerticalOffset(offset / 2);
            const QImage shown = host.grab();
            for (const QPoint at : {QPoint(0, 1), QPoint(1, 0), QPoint(2, 5), QPoint(17, 9), QPoint(101, 33),
                                    QPoint(257, 199), QPoint(639, 479)}) {
                host.events.clear();
                QTest::mousePress(host.window(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(host.window(), Qt::LeftButton, Qt::NoModifier, at);
                const auto down = host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN);
                ASSERT_EQ(down.size(), 1u);
                const Mouse m = mouse(down[0]);
                // Above 100 % a whole position is a pixel's middle.
                const double c = zoom > 100 ? 0.5 : 0.0;
                // Adding the half back turns a position into a pixel number. At zoom 150 and
                // offset 7, window x 17 is reported as 24 / 1.5 - 0.5 = 15.5, and floor(15.5 +
                // 0.5) is pixel 16.
                const int fx = int(std::floor(m.fx + c)), fy = int(std::floor(m.fy + c));
                // Window points beyond the picture have no pattern pixel to compare with: at zoom
                // 50, x 257 is already frame position 514 of 320. For these the test still
                // requires the press to be reported.
                if (fx < 0 || fy < 0 || fx >= 320 || fy >= 240)
                    continue;
                EXPECT_EQ(shown.pixel(at), vvtest::patternPixel(fx, fy, 1))
                    << "zoom " << zoom << " offset " << offset << " at " << at.x() << "," << at.y();
            }
        }
    }
}

// The flags combine as bits: left button 1, right button 2, Shift 4, Control 8. Left with Shift is
// therefore 5. A release carries the flag of the button that has just gone up, not an empty button
// state. No source is open here, and the events are expected all the same.
TEST(ViewMouse, ButtonAndKeyFlags) {
    vvtest::Host host;
    host.events.clear();
    QTest::mousePress(host.window(), Qt::LeftButton, Qt::ShiftModifier, {5, 5});
    QTest::mouseRelease(host.window(), Qt::LeftButton, Qt::ShiftModifier, {5, 5});
    QTest::mousePress(host.window(), Qt::RightButton, Qt::ControlModifier, {6, 6});
    QTest::mouseRelease(host.window(), Qt::RightButton, Qt::ControlModifier, {6, 6});
    const auto down = host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN);
    const auto up = host.eventsOf(DISPID_VVE_SPECIALMOUSEUP);
    ASSERT_EQ(down.size(), 2u);
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(mouse(down[0]).flags, 5);
    EXPECT_EQ(mouse(up[0]).flags, 5);
    EXPECT_EQ(mouse(down[1]).flags, 2 | 8);
    EXPECT_EQ(mouse(up[1]).flags, 2 | 8);
}

TEST(ViewMouse, MovesAreReportedWithoutAButton) {
    vvtest::Host host;
    host.vv().put_Zoom(200);
    host.vv().put_ToolTipText(QStringLiteral("measure here"));
    host.events.clear();
    // The move is built by hand so that it certainly carries no button, and sendEvent delivers it
    // before returning, so its event can be read at once. At 200 %, (40, 30) is 40 / 2 - 0.5 =
    // 19.5 and 30 / 2 - 0.5 = 14.5.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), host.window()->mapToGlobal(QPointF(40, 30)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(host.window(), &move);
    const auto moves = host.eventsOf(DISPID_VVE_SPECIALMOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    const Mouse m = mouse(moves.back());
    EXPECT_EQ(m.flags, 0);
    EXPECT_DOUBLE_EQ(m.fx, 19.5);
    EXPECT_DOUBLE_EQ(m.fy, 14.5);
    // The tooltip follows the pointer after a short pause.
    QElapsedTimer waited;
    waited.start();
    // qWait keeps the event loop running, which a delayed tooltip needs to appear. The loop ends
    // as soon as there is a text, and after two seconds the check below fails instead of hanging.
    while (QToolTip::text().isEmpty() && waited.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("measure here"));
    // Tooltips are shared by the whole application, so the text is taken down before other tests
    // run.
    QToolTip::hideText();
}

TEST(ViewMouse, TrackerMovesAndResizesInsideTheFrame) {
    // At 200 % the frame is 1280 x 960, so this window shows it whole and leaves room to drag past
    // its right edge.
    vvtest::Host host(QSize(1400, 1000));
    ASSERT_EQ(host.open(vvtest::patternVideo(QStringLiteral("tracker.mkv"), {640, 480}, 1)), 0);
    host.vv().put_Zoom(200);
    int32_t r = -1;
    // The corners are given in frame pixels. At 200 % the rectangle covers about 20 to 220 by 20
    // to 120 in the window, which puts the press at (100, 50) inside it.
    host.vv().ActivateRectangle(true, 18, 10, 10, 110, 60, &r);
    EXPECT_EQ(r, 0);
    host.events.clear();
    // A drag from inside moves the rectangle; past the right edge it stops at 1280, width kept.
    QTest::mousePress(host.window(), Qt::LeftButton, Qt::NoModifier, {100, 50});
    QMouseEvent move(QEvent::MouseMove, QPointF(1300, 60), host.window()->mapToGlobal(QPointF(1300, 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host.window(), &move);
    QTest::mouseRelease(host.window(), Qt::LeftButton, Qt::NoModifier, {1300, 60});
    EXPECT_TRUE(host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN).empty()) << "the tracker takes the left button";
    const auto rects = host.eventsOf(DISPID_VVE_NEWRECTANGLE);
    ASSERT_FALSE(rects.empty());
    const auto& a = rects.back().args;
    // The pointer goes 1200 right and 10 down in window pixels. The right edge would reach 1420
    // but stops at 1280, which is 640 in the frame, and the left edge follows at 540 to keep the
    // width of 100. Vertically 10 window pixels are 5 frame pixels, so 10 to 60 becomes 15 to 65.
    EXPECT_FLOAT_EQ(a[0].get<float>(), 540.0f);
    EXPECT_FLOAT_EQ(a[1].get<float>(), 15.0f);
    EXPECT_FLOAT_EQ(a[2].get<float>(), 640.0f);
    EXPECT_FLOAT_EQ(a[3].get<float>(), 65.0f);
    // The right button still reaches the host.
    QTest::mousePress(host.window(), Qt::RightButton, Qt::NoModifier, {5, 5});
    EXPECT_EQ(host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN).size(), 1u);
    // A zoom change rescales the rectangle; deactivated, clicks reach the host again.
    host.vv().put_Zoom(100);
    host.events.clear();
    // At 100 % the rectangle is at 540 to 640 by 15 to 65 in the window, so this press hits it
    // only if it was rescaled; at the old scale it began near 1080. Its right edge already touches
    // the frame's limit, so dragging 100 further right must leave it at 640.
    QTest::mousePress(host.window(), Qt::LeftButton, Qt::NoModifier, {600, 20});
    QMouseEvent grow(QEvent::MouseMove, QPointF(700, 20), host.window()->mapToGlobal(QPointF(700, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host.window(), &grow);
    QTest::mouseRelease(host.window(), Qt::LeftButton, Qt::NoModifier, {700, 20});
    const auto moved = host.eventsOf(DISPID_VVE_NEWRECTANGLE);
    ASSERT_FALSE(moved.empty());
    EXPECT_FLOAT_EQ(moved.back().args[2].get<float>(), 640.0f);
    host.vv().ActivateRectangle(false, 18, 0, 0, 0, 0, &r);
    host.events.clear();
    QTest::mousePress(host.window(), Qt::LeftButton, Qt::NoModifier, {5, 5});
    EXPECT_EQ(host.eventsOf(DISPID_VVE_SPECIALMOUSEDOWN).size(), 1u);
}

TEST(ViewMouse, MovePointerScrollsWhenThePositionIsOutside) {
    vvtest::Host host;
    host.vv().put_Zoom(200);
    int32_t r = -1;
    // Frame position 100 is near window pixel 201 and already visible, so the view must not
    // scroll.
    host.vv().MovePointer(100, 100, &r);
    int32_t h = -1;
    host.vv().get_HorizontalOffset(&h);
    EXPECT_EQ(h, 0);
    host.vv().MovePointer(1000, 10, &r);
    host.vv().get_HorizontalOffset(&h);
    // Frame position 1000 at 200 % is (1000 + 0.5) x 2 = 2001 from the frame's left edge. Offset
    // 1681 brings it to window pixel 320. The position before the frame, -10, then takes the
    // offset back to 0 and not below it.
    EXPECT_EQ(h, 2001 - 320);
    host.vv().MovePointer(-10, 10, &r);
    host.vv().get_HorizontalOffset(&h);
    EXPECT_EQ(h, 0);
}

// Finds the open page by its object name and returns null when there is none. The visibility test
// matters because a closed page can linger hidden until its deferred deletion runs. The cast is
// unchecked, so the object name must stay reserved for a QDialog.
QDialog* findPage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("VViewPropPage") && w->isVisible())
            return static_cast<QDialog*>(w);
    return nullptr;
}

TEST(ViewPropertyPage, ShowsEveryLanguagesTextsWhole) {
    vvtest::Host host;
    for (int32_t lcid : {1031, 1033, 2070, 2052, 1036, 1034}) {
        SCOPED_TRACE(lcid);
        host.vv().put_LCID(lcid);
        int32_t r = -1;
        // The call returns while the page is still open, which is what lets the test look it up
        // and operate it.
        host.vv().EditProperties(0, &r);
        QDialog* page = findPage();
        ASSERT_TRUE(page);
        // Joining the texts and comparing with an empty string makes a failure print the very
        // texts that were returned, under the language number from SCOPED_TRACE.
        EXPECT_EQ(testsupport::cutTexts(*page).join('\n').toStdString(), "");
        page->reject();
        // No event loop is running here to carry out deferred deletions, so they are flushed by
        // hand before the next language opens its page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ViewPropertyPage, EditsZoomAndUpdateSwitch) {
    vvtest::Host host;
    int32_t r = -1;
    host.vv().EditProperties(0, &r);
    EXPECT_EQ(r, 0);
    QDialog* page = findPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Allgemein"));
    auto* zoom = page->findChild<QSpinBox*>(QStringLiteral("zoom"));
    auto* update = page->findChild<QCheckBox*>(QStringLiteral("updateFrame"));
    ASSERT_TRUE(zoom && update);
    EXPECT_EQ(zoom->value(), 100);
    EXPECT_TRUE(update->isChecked());
    EXPECT_EQ(zoom->minimum(), 10);
    EXPECT_EQ(zoom->maximum(), 400);
    // Typing 5 is refused by the range; 400 is taken.
    zoom->clear();
    QTest::keyClicks(zoom, QStringLiteral("5"));
    // Tab moves the focus on and so finishes the edit. A lone 5 is an unfinished entry for a range
    // starting at 10, and the spin box has to settle on a valid value at that point.
    QTest::keyClick(zoom, Qt::Key_Tab);
    EXPECT_GE(zoom->value(), 10);
    zoom->setValue(400);
    update->setChecked(false);
    host.events.clear();
    QTest::keyClick(page, Qt::Key_F1);
    const auto help = host.eventsOf(DISPID_VVE_HELPINFO);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].args[0].toInt32(), 1);
    page->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // Both start values are the opposite of what is expected, so a getter that wrote nothing would
    // be noticed.
    int32_t z = 0;
    bool u = true;
    host.vv().get_Zoom(&z);
    host.vv().get_UpdateFrame(&u);
    EXPECT_EQ(z, 400);
    EXPECT_FALSE(u);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(findPage());
}

} // namespace
