// Drawing and measuring in a view on the real view control, driven by mouse events on its window.
#include "app/services/m_gui.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmprpgraphobj.h"
#include "app/view/m_vxgs.h"
#include "components/measure/shapes.h"
#include "platform/com/picture.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace M_VxGS;

struct Pt {
    double x, y;
};

// One view on the real view control with a video of the given size, at a zoom and offsets.
struct DrawRig : vwtest::Registered {
    DrawRig(QSize video, int32_t zoom, int32_t h, int32_t v, QSize panel = {700, 600}, QString file = {}) {
        M_Rc::rcOffset = 4000;
        form.resize(900, 800);
        ctrl.onSetVwAction = [this](int32_t a) { vw.setVwAction(a); };
        vw.ctrls_load(&ctrl, 0, &form, nullptr);
        vw.setXYWH(0, 0, panel.width(), panel.height());
        vw.ctrls_visible(true);
        const QString name = QStringLiteral("draw%1x%2.mp4").arg(video.width()).arg(video.height());
        if (file.isEmpty())
            file = vwtest::video(name, 5, QStringLiteral("25"), video);
        ok = vw.vidLoadFile(file, 0);
        vw.m_AviZoom = zoom;
        vw.ctrls_resize();
        vw.vxVVw()->setHorizontalOffset(h);
        vw.vxVVw()->setVerticalOffset(v);
        vw.m_ShowMeasure = true;
    }
    ~DrawRig() {
        vw.preTerminate();
        M_Rc::rcOffset = 0;
    }
    QWidget* win() const { return vw.m_vxVVw->widget(); }
    int32_t zoom() const { return vw.vxVVw()->Zoom(); }
    // The window point over a frame point, and the frame point the control reports for it.
    QPoint at(Pt f) const {
        const double z = zoom() / 100.0, c = zoom() > 100 ? 0.5 : 0.0;
        return {int(std::lround((f.x + c) * z - vw.vxVVw()->HorizontalOffset())),
                int(std::lround((f.y + c) * z - vw.vxVVw()->VerticalOffset()))};
    }
    Pt frameOf(QPoint w) const {
        const double c = zoom() > 100 ? 0.5 : 0.0;
        return {(w.x() + vw.vxVVw()->HorizontalOffset()) * 100.0 / zoom() - c,
                (w.y() + vw.vxVVw()->VerticalOffset()) * 100.0 / zoom() - c};
    }
    void press(Pt f, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mousePress(win(), b, m, at(f));
    }
    void move(Pt f, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseMove, at(f), win()->mapToGlobal(at(f)), Qt::NoButton, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(win(), &e);
    }
    void release(Pt f, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(win(), b, Qt::NoModifier, at(f));
    }
    void drag(Pt a, Pt b) {
        press(a);
        move({(a.x + b.x) / 2, (a.y + b.y) / 2});
        move(b);
        release(b);
    }
    void click(Pt f) {
        press(f);
        release(f);
    }
    // Clicks of an angle: the mouse moves there without a button, then presses.
    void angleClick(Pt f) {
        move(f, Qt::NoButton);
        click(f);
    }
    int32_t items() const {
        int32_t n = 0;
        vw.vxGis()->ObjectCount(&n);
        return n;
    }
    com::Ptr<measure::IGraphicItem> item(int32_t i) const {
        com::Ptr<measure::IGraphicItem> gi;
        vw.vxGis()->ItemAt(i, &gi);
        return gi;
    }
    int32_t count(measure::IStillList* l) const {
        int32_t n = 0;
        l->ObjectCount(&n);
        return n;
    }
    template <class T> com::Ptr<T> last(measure::IStillList* l) const {
        com::Ptr<com::IDispatch> o;
        l->ObjectAt(count(l), &o);
        return o.query<T>();
    }
    QString lastText() const {
        QString t;
        item(items())->get_ItemText(&t);
        return t;
    }
    // Calibrates with the dialog's values and a reference line from a to b.
    void calibrate(testsupport::FakeDialogs& dlg, const QString& dist, const QString& aspect, Pt a, Pt b) {
        dlg.modalAnswers.push_back([dist, aspect](QWidget& w) {
            auto& f = dynamic_cast<frmCalibDist&>(w);
            f.txtCalibDist->setText(dist);
            // No aspect: the entry the dialog chose.
            if (!aspect.isEmpty())
                f.cboAspectRatio->setListIndex(M_GUI::cboUni_str2idx(f.cboAspectRatio, aspect));
            f.btnOk_Click();
        });
        vw.calibrate();
        drag(a, b);
    }

    bool ok = false;
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
};

Pt pointOf(measure::IGraphicItem* gi, int32_t i) {
    float x = 0, y = 0;
    gi->get_PointX(i, &x);
    gi->get_PointY(i, &y);
    return {x, y};
}

// First, last and drawn frame.
std::array<int32_t, 3> framesOf(const com::Ptr<measure::IGraphicItem>& gi) {
    int32_t f = 0, l = 0, d = 0;
    gi->get_FirstFrame(&f);
    gi->get_LastFrame(&l);
    gi->get_DrawnFrame(&d);
    return {f, l, d};
}

template <class T> float valueOf(const com::Ptr<T>& o) {
    float v = -1;
    o->get_Value(&v);
    return v;
}

struct DrawOnControl : vwtest::RealViewControl {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
};

struct View {
    int32_t zoom, h, v;
};
const View kViews[] = {{50, 10, 6}, {100, 30, 20}, {300, 150, 150}};

TEST_F(DrawOnControl, EachToolMakesItsItemAtTheFramePointsUnderTheMouse) {
    for (const View& z : kViews) {
        DrawRig r({640, 480}, z.zoom, z.h, z.v);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.zoom(), z.zoom);
        ASSERT_EQ(r.vw.vxVVw()->HorizontalOffset(), z.h) << z.zoom;
        const Pt a{120, 100}, b{180, 140};
        const Pt fa = r.frameOf(r.at(a)), fb = r.frameOf(r.at(b));
        const struct {
            int32_t action, type;
        } tools[] = {{VWACTION_LINE, 1}, {VWACTION_RECT, 2}, {VWACTION_CIRCLE, 5}, {VWACTION_CROSS, 6}};
        for (const auto& t : tools) {
            r.vw.setVwAction(t.action);
            const int32_t before = r.items();
            r.drag(a, b);
            ASSERT_EQ(r.items(), before + 1) << t.action << " zoom " << z.zoom;
            const auto gi = r.item(r.items());
            int32_t type = 0;
            gi->get_ItemType(&type);
            EXPECT_EQ(type, t.type);
            const Pt p0 = pointOf(gi.get(), 0), p1 = pointOf(gi.get(), 1);
            switch (t.action) {
            case VWACTION_LINE:
            case VWACTION_RECT:
                EXPECT_FLOAT_EQ(p0.x, fa.x) << z.zoom;
                EXPECT_FLOAT_EQ(p0.y, fa.y) << z.zoom;
                // Moves and the rectangle's release give whole frame pixels; a line ends exactly.
                EXPECT_NEAR(p1.x, fb.x, 0.5) << z.zoom;
                EXPECT_NEAR(p1.y, fb.y, 0.5) << z.zoom;
                if (t.action == VWACTION_LINE) {
                    EXPECT_FLOAT_EQ(p1.x, fb.x);
                }
                break;
            case VWACTION_CIRCLE: {
                float size = 0;
                gi->get_MarkerSize(&size);
                EXPECT_NEAR(p0.x, (fa.x + fb.x) / 2, 0.6) << z.zoom;
                EXPECT_NEAR(p0.y, (fa.y + fb.y) / 2, 0.6) << z.zoom;
                EXPECT_NEAR(size, std::hypot(fb.x - fa.x, fb.y - fa.y) / 2 + 1, 0.8) << z.zoom;
                break;
            }
            case VWACTION_CROSS:
                EXPECT_FLOAT_EQ(p0.x, fa.x);
                EXPECT_FLOAT_EQ(p0.y, fa.y);
                break;
            }
        }
        // Freehand: one segment per move to another pixel, all of one id, ending at the release.
        r.vw.setVwAction(VWACTION_FREEHAND);
        const int32_t before = r.items();
        r.press(a);
        r.move({130, 100});
        r.move({130, 100});
        r.move({140, 110});
        r.release(b);
        ASSERT_EQ(r.items(), before + 3) << z.zoom;
        int32_t id0 = -1, id2 = -2;
        r.item(before + 1)->get_ID(&id0);
        r.item(before + 3)->get_ID(&id2);
        EXPECT_EQ(id0, id2);
        EXPECT_FLOAT_EQ(pointOf(r.item(before + 1).get(), 0).x, fa.x);
        EXPECT_FLOAT_EQ(pointOf(r.item(r.items()).get(), 1).x, fb.x);
        // A line pressed and released on one point leaves nothing.
        r.vw.setVwAction(VWACTION_LINE);
        const int32_t n = r.items();
        r.click(a);
        EXPECT_EQ(r.items(), n);
        // Text: typed at the caret; a second click finishes it.
        r.vw.setVwAction(VWACTION_TEXT);
        r.click(a);
        QTest::keyClicks(r.win(), QStringLiteral("Kx"));
        QTest::keyClick(r.win(), Qt::Key_Backspace);
        QTest::keyClicks(r.win(), QStringLiteral("nee"));
        EXPECT_EQ(r.lastText(), QStringLiteral("Knee|"));
        EXPECT_FLOAT_EQ(pointOf(r.item(r.items()).get(), 0).x, fa.x);
        r.click(b);
        EXPECT_EQ(r.item(r.items() - 1).get() ? [&] {
            QString t;
            r.item(r.items() - 1)->get_ItemText(&t);
            return t;
        }()
                                              : QString(),
                  QStringLiteral("Knee"));
        // The second, empty text disappears when the action ends.
        r.vw.setVwAction(VWACTION_NONE);
        EXPECT_EQ(r.lastText(), QStringLiteral("Knee"));
        EXPECT_TRUE(rec->boxes.empty()) << rec->boxes[0].text.toStdString();
    }
}

// A right triangle of legs 3 and 4 units, its right angle at b.
struct Triangle {
    Pt a, b, c;
};

// A point drawn with the mouse lies on the window pixel that was clicked, so on the video pixel shown
// there, at every zoom and scroll position (at 258 % it lay up and to the left).
TEST_F(DrawOnControl, APointLandsOnTheClickedPixelAtEveryZoom) {
    const QColor red(255, 0, 0);
    for (const View z : {View{100, 0, 0}, View{150, 37, 11}, View{250, 3, 7}, View{258, 0, 0},
                         View{258, 101, 55}, View{300, 10, 20}, View{300, 11, 100}, View{700, 21, 13}}) {
        DrawRig r({640, 480}, z.zoom, z.h, z.v);
        ASSERT_EQ(r.zoom(), z.zoom);
        r.vw.m_DrwColor = 0x0000FF;
        r.vw.setVwAction(VWACTION_CROSS);
        for (const QPoint at : {QPoint(40, 50), QPoint(101, 77), QPoint(233, 150), QPoint(310, 291)}) {
            QTest::mouseClick(r.win(), Qt::LeftButton, Qt::NoModifier, at);
            const QImage shown = r.win()->grab().toImage();
            const auto is = [&](int dx, int dy) { return shown.pixelColor(at + QPoint(dx, dy)) == red; };
            // The arms run through the clicked pixel's column and row, one pixel wide.
            EXPECT_TRUE(is(0, 4) && is(0, -4) && is(4, 0) && is(-4, 0))
                << "zoom " << z.zoom << " at " << at.x() << "," << at.y();
            EXPECT_FALSE(is(-1, 4) || is(1, 4) || is(4, -1) || is(4, 1))
                << "zoom " << z.zoom << " at " << at.x() << "," << at.y();
            r.vw.graphObj_rmAll();
        }
    }
}

TEST_F(DrawOnControl, ACalibratedViewMeasuresTheTriangleTrue) {
    const struct Case {
        QSize video;
        QString aspect;
        View view;
        Pt refA, refB;
        Triangle t;
    } cases[] = {
        // 20 frame pixels a unit; at 300 percent every point lies half a pixel off, which no
        // length or angle sees.
        {{640, 480}, "1:1", {50, 10, 6}, {100, 60}, {100, 160}, {{120, 200}, {120, 120}, {180, 120}}},
        {{640, 480}, "1:1", {100, 30, 20}, {100, 60}, {100, 160}, {{120, 200}, {120, 120}, {180, 120}}},
        {{640, 480},
         "1:1",
         {300, 150, 150},
         {99.5, 59.5},
         {99.5, 159.5},
         {{119.5, 199.5}, {119.5, 119.5}, {179.5, 119.5}}},
        // DV-PAL pixels are 59/54 as wide as high: 59 pixels of height a unit, 54 of width.
        {{720, 576}, "DV-PAL", {100, 10, 10}, {60, 40}, {60, 335}, {{100, 336}, {100, 100}, {262, 100}}},
    };
    for (const Case& c : cases) {
        DrawRig r(c.video, c.view.zoom, c.view.h, c.view.v);
        ASSERT_TRUE(r.ok);
        // The points lie where the test puts them, exactly.
        for (Pt p : {c.refA, c.refB, c.t.a, c.t.b, c.t.c}) {
            ASSERT_DOUBLE_EQ(r.frameOf(r.at(p)).x, p.x) << c.view.zoom;
            ASSERT_DOUBLE_EQ(r.frameOf(r.at(p)).y, p.y) << c.view.zoom;
        }
        r.vw.setVwAction(VWACTION_DIST);
        r.calibrate(*dlg, QStringLiteral("5"), c.aspect, c.refA, c.refB);
        ASSERT_TRUE(r.vw.m_vxCal2D) << c.view.zoom;
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes.back().text, QStringLiteral("Calibration successful. You can measure now."));
        rec->boxes.clear();
        EXPECT_EQ(r.vw.m_VwAction, VWACTION_DIST);
        const Pt legs[][2] = {{c.t.a, c.t.b}, {c.t.b, c.t.c}, {c.t.c, c.t.a}};
        const char* reads[] = {"4.00 cm", "3.00 cm", "5.00 cm"};
        for (int i = 0; i < 3; ++i) {
            r.drag(legs[i][0], legs[i][1]);
            EXPECT_EQ(r.lastText(), QString::fromLatin1(reads[i])) << c.view.zoom << " " << i;
        }
        r.vw.setVwAction(VWACTION_ANGLE3P);
        r.angleClick(c.t.a);
        r.angleClick(c.t.b);
        r.angleClick(c.t.c);
        EXPECT_EQ(r.lastText(), QStringLiteral("90.00°")) << c.view.zoom;
        EXPECT_EQ(r.vw.m_VwAction, VWACTION_ANGLE3P);
        EXPECT_TRUE(rec->boxes.empty());
    }
}

// A view of 640 x 480 at 100 percent, calibrated at 20 frame pixels to the unit.
struct Calibrated : DrawRig {
    explicit Calibrated(testsupport::FakeDialogs& dlg, testsupport::MsgRecorder& rec)
        : DrawRig({640, 480}, 100, 0, 0) {
        calibrate(dlg, QStringLiteral("5"), QStringLiteral("1:1"), {40, 40}, {40, 140});
        rec.boxes.clear();
    }
};

TEST_F(DrawOnControl, TheFourAngleKindsTheirComplementAndOrthopaedicValues) {
    Calibrated r(*dlg, *rec);
    ASSERT_TRUE(r.vw.m_vxCal2D);
    const struct {
        int32_t action;
        std::vector<Pt> clicks;
        float inner;
    } cases[] = {
        {VWACTION_ANGLEH, {{100, 200}, {200, 100}}, 45},
        {VWACTION_ANGLEV, {{100, 200}, {130, 100}}, float(std::atan2(30, 100) * 180 / M_PI)},
        {VWACTION_ANGLE3P, {{200, 100}, {100, 100}, {200, 200}}, 45},
        {VWACTION_ANGLE2L, {{100, 300}, {300, 300}, {150, 250}, {250, 150}}, 45},
    };
    for (const auto& c : cases) {
        r.vw.setVwAction(c.action);
        for (Pt p : c.clicks)
            r.angleClick(p);
        EXPECT_EQ(r.vw.m_VwAction, c.action) << "ready for the next angle";
        const auto angle = r.last<measure::IAngle>(r.vw.vxAngles());
        ASSERT_TRUE(angle);
        // An angle between two lines keeps the library's side; the others are drawn interior.
        if (c.action == VWACTION_ANGLE2L)
            M_VxGS::vxAngle_interior(angle.get(), true);
        else
            EXPECT_EQ(r.lastText(), angleLabel(c.inner)) << c.action;
        EXPECT_NEAR(valueOf(angle), c.inner, 1e-3) << c.action;
        M_VxGS::vxAngle_interior(angle.get(), false);
        EXPECT_NEAR(valueOf(angle), 360 - c.inner, 1e-3) << c.action;
        M_VxGS::vxAngle_orthopaedic(angle.get());
        EXPECT_NEAR(valueOf(angle), 180 - c.inner, 1e-3) << c.action;
        M_VxGS::vxAngle_interior(angle.get(), true);
        EXPECT_NEAR(valueOf(angle), c.inner, 1e-3) << c.action;
    }
    EXPECT_EQ(r.count(r.vw.vxAngles()), 4);
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(DrawOnControl, AnAngleFollowsTheMouseBetweenItsClicks) {
    Calibrated r(*dlg, *rec);
    r.vw.setVwAction(VWACTION_ANGLE3P);
    r.angleClick({200, 100});
    r.angleClick({100, 100});
    r.move({100, 200}, Qt::NoButton);
    EXPECT_EQ(r.lastText(), angleLabel(90));
    r.move({200, 200}, Qt::NoButton);
    EXPECT_EQ(r.lastText(), angleLabel(45));
    r.angleClick({200, 200});
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_ANGLE3P);
    // Two lines: after the second click nothing follows until the third.
    r.vw.setVwAction(VWACTION_ANGLE2L);
    r.angleClick({100, 300});
    r.angleClick({300, 300});
    r.move({150, 250}, Qt::NoButton);
    const auto a = r.last<measure::IAngle>(r.vw.vxAngles());
    float x2 = 0;
    a->get_PointX(2, &x2);
    EXPECT_FLOAT_EQ(x2, 100.0f / 640);
    r.angleClick({150, 250});
    r.move({250, 150}, Qt::NoButton);
    float x3 = 0;
    a->get_PointX(3, &x3);
    EXPECT_FLOAT_EQ(x3, 250.0f / 640);
}

TEST_F(DrawOnControl, ADistanceLabelReadsAtTheMiddleThirtyPixelsLeft) {
    Calibrated r(*dlg, *rec);
    r.vw.setVwAction(VWACTION_DIST);
    r.press({100, 100});
    r.move({160, 180});
    EXPECT_EQ(r.lastText(), QStringLiteral("5.00 cm"));
    const Pt p = pointOf(r.item(r.items()).get(), 0);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 140);
    r.release({160, 180});
    EXPECT_EQ(r.vw.vxDistDrw(), nullptr);
}

TEST_F(DrawOnControl, MeasuringAsksForACalibrationThatOnlyASuccessfulLineGives) {
    DrawRig r({640, 480}, 100, 0, 0);
    r.vw.setVwAction(VWACTION_DIST);
    // No: nothing is made.
    rec->answers.push_back(win::IDNO);
    r.click({100, 100});
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              QStringLiteral("For this task the video view has to be calibrated.\r\nDo you want "
                             "to calibrate now?"));
    EXPECT_EQ(rec->boxes[0].style, win::MB_YESNO | win::MB_ICONQUESTION);
    EXPECT_EQ(r.items(), 0);
    // Yes, then Cancel in the dialog: the calibration failed.
    rec->answers.push_back(win::IDYES);
    dlg->modalAnswers.push_back([](QWidget& w) {
        auto& f = dynamic_cast<frmCalibDist&>(w);
        EXPECT_EQ(f.txtCalibDist->text(), QStringLiteral("100"));
        EXPECT_EQ(f.cboCalibUnit->text(), QStringLiteral("cm"));
        EXPECT_EQ(f.cboAspectRatio->text(), QStringLiteral("1:1")); // the video's square pixels
        f.btnCancel_Click();
    });
    r.click({100, 100});
    ASSERT_EQ(rec->boxes.size(), 3u);
    EXPECT_EQ(rec->boxes[2].text, QStringLiteral("Calibration failed. Please repeat."));
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_DIST);
    EXPECT_FALSE(r.vw.m_vxCal2D);
    // Dialog OK: the view waits for the reference line and is not calibrated before it.
    dlg->modalAnswers.push_back([](QWidget& w) {
        auto& f = dynamic_cast<frmCalibDist&>(w);
        f.cboCalibUnit->setListIndex(4); // feet
        f.cboAspectRatio->setListIndex(2);
        f.btnOk_Click();
    });
    r.vw.calibrate();
    EXPECT_EQ(r.vw.m_CalibUnit, -1);
    EXPECT_EQ(r.vw.m_CalibAspectRatio, 1.0);
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_CALIB);
    EXPECT_EQ(r.vw.m_VwActionSave, VWACTION_DIST);
    EXPECT_FALSE(r.vw.m_vxCal2D);
    // A line of no length fails: no calibration, no line, back to measuring distances.
    rec->boxes.clear();
    r.click({50, 50});
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, QStringLiteral("Calibration failed. Please repeat."));
    EXPECT_FALSE(r.vw.m_vxCal2D);
    EXPECT_EQ(r.items(), 0);
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_DIST);
    // A good one holds; a failed one after it keeps it and its line.
    r.calibrate(*dlg, QStringLiteral("5"), QStringLiteral("1:1"), {40, 40}, {40, 140});
    ASSERT_TRUE(r.vw.m_vxCal2D);
    const auto good = r.vw.m_vxCal2D;
    const int32_t line = r.vw.m_gidCalib;
    EXPECT_EQ(r.items(), 3);
    dlg->modalAnswers.push_back([](QWidget& w) { dynamic_cast<frmCalibDist&>(w).btnOk_Click(); });
    r.vw.calibrate();
    r.click({70, 70});
    EXPECT_EQ(r.vw.m_vxCal2D.get(), good.get());
    EXPECT_EQ(r.vw.m_gidCalib, line);
    EXPECT_EQ(r.items(), 3);
    r.drag({100, 100}, {100, 180});
    EXPECT_EQ(r.lastText(), QStringLiteral("4.00 cm"));
    // Cancel after a calibration waits for a new line with the earlier values; calibrating again
    // meanwhile returns to no action afterwards.
    rec->boxes.clear();
    dlg->modalAnswers.push_back([](QWidget& w) { dynamic_cast<frmCalibDist&>(w).btnCancel_Click(); });
    dlg->modalAnswers.push_back([](QWidget& w) { dynamic_cast<frmCalibDist&>(w).btnCancel_Click(); });
    r.vw.calibrate();
    EXPECT_EQ(r.vw.m_VwActionSave, VWACTION_DIST);
    r.vw.calibrate();
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_CALIB);
    EXPECT_EQ(r.vw.m_VwActionSave, VWACTION_NONE);
    EXPECT_TRUE(rec->boxes.empty());
    r.drag({200, 100}, {200, 300});
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_NONE);
    EXPECT_NE(r.vw.m_vxCal2D.get(), good.get());
    EXPECT_EQ(r.items(), 3 + 1); // the new line in place of the old, and the distance
}

TEST_F(DrawOnControl, TheCalibrationDialogTakesEnterForOkAndEscapeForCancel) {
    DrawRig r({640, 480}, 100, 0, 0);
    const auto press = [](QWidget& target, Qt::Key key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &e);
    };
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmCalibDist&>(w);
        f.txtCalibDist->setText(QStringLiteral("7"));
        press(*f.txtCalibDist->widget(), Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible());
    });
    r.vw.calibrate();
    EXPECT_EQ(r.vw.m_CalibDist, 0.0);
    EXPECT_NE(r.vw.m_VwAction, VWACTION_CALIB);
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmCalibDist&>(w);
        f.txtCalibDist->setText(QStringLiteral("7"));
        press(*f.txtCalibDist->widget(), Qt::Key_Return);
        EXPECT_FALSE(f.isVisible());
    });
    r.vw.calibrate();
    EXPECT_EQ(r.vw.m_CalibDist, 7.0);
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_CALIB);
}

TEST_F(DrawOnControl, CalibrationDialogChecksItsDistance) {
    DrawRig r({640, 480}, 100, 0, 0);
    const struct {
        QString text;
        bool closes;
        double dist;
    } cases[] = {{"abc", false, 0}, {"-1", false, 0}, {"100.1", true, double(100.1f)}, {"0", true, 0}};
    for (const auto& c : cases) {
        rec->boxes.clear();
        r.vw.m_CalibDist = -5;
        dlg->modalAnswers.push_back([&](QWidget& w) {
            auto& f = dynamic_cast<frmCalibDist&>(w);
            f.show();
            f.txtCalibDist->setText(c.text);
            f.btnOk_Click();
            EXPECT_EQ(f.isVisible(), !c.closes) << c.text.toStdString();
            if (f.isVisible())
                f.btnCancel_Click();
        });
        r.vw.calibrate();
        if (c.closes)
            EXPECT_EQ(r.vw.m_CalibDist, c.dist);
        else
            EXPECT_EQ(r.vw.m_CalibDist, -5);
    }
    // "0" passes the dialog and then fails.
    EXPECT_EQ(rec->boxes.back().text, QStringLiteral("Calibration failed. Please repeat."));
}

TEST_F(DrawOnControl, ANegativeDistanceShowsOnlyTheRangeMessageInTheUsersLanguage) {
    DrawRig r({640, 480}, 100, 0, 0);
    // German, English, Portuguese, Chinese, French, Spanish: only two of them end the sentence
    // with a text of their own.
    for (const int32_t offset : {0, 4000, 8000, 12000, 16000, 24000}) {
        M_Rc::rcOffset = offset;
        rec->boxes.clear();
        dlg->modalAnswers.push_back([&](QWidget& w) {
            auto& f = dynamic_cast<frmCalibDist&>(w);
            f.show();
            f.txtCalibDist->setText(QStringLiteral("-5"));
            f.btnOk_Click();
            EXPECT_TRUE(f.isVisible());
            f.btnCancel_Click();
        });
        r.vw.calibrate();
        // The range message, then Cancel's "Calibration failed" of a view never calibrated.
        ASSERT_EQ(rec->boxes.size(), 2u) << offset;
        const QString text = rec->boxes[0].text;
        EXPECT_TRUE(text.startsWith(M_Rc::getRcStr(3010) + QStringLiteral(" -5 ") + M_Rc::getRcStr(3011)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(" 99999999"))) << text.toStdString();
        EXPECT_FALSE(text.endsWith(QLatin1Char(' '))) << text.toStdString();
        EXPECT_EQ(rec->boxes[0].style, win::MB_ICONEXCLAMATION);
        EXPECT_EQ(rec->boxes[1].text, M_Rc::getRcStr(1043));
    }
    M_Rc::rcOffset = 0;
    rec->boxes.clear();
    dlg->modalAnswers.push_back([](QWidget& w) {
        auto& f = dynamic_cast<frmCalibDist&>(w);
        f.txtCalibDist->setText(QStringLiteral("-5"));
        f.btnOk_Click();
        f.btnCancel_Click();
    });
    r.vw.calibrate();
    ASSERT_FALSE(rec->boxes.empty());
    EXPECT_EQ(rec->boxes[0].text, QString::fromUtf8("Die Zahl -5 muss zwischen 0 und 99999999 liegen."));
}

// A video whose every pixel has its own colour: red grows to the right, green downwards.
QString gradientVideo(QSize size) {
    const QString path = testsupport::hermeticRoot() +
                         QStringLiteral("/gradient%1x%2.mp4").arg(size.width()).arg(size.height());
    if (!QFileInfo::exists(path)) {
        testsupport::VideoSpec spec;
        spec.frames = 5;
        spec.size = size;
        spec.frame = [size](int) {
            QImage img(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    img.setPixel(x, y, qRgb(x * 255 / (size.width() - 1), y * 255 / (size.height() - 1), 96));
            return img;
        };
        const QString err = testsupport::makeVideo(path, spec);
        if (!err.isEmpty())
            qFatal("makeVideo: %s", qPrintable(err));
    }
    return path;
}

// The colour of the shown picture at a frame position.
QRgb shownColour(CVw& vw, Pt p) {
    const auto pic = vw.vxVVw()->Picture(vw.vxVVw()->AVIFrame(), 100, false, false);
    return com::pictureImage(pic.get()).pixel(int(std::lround(p.x)), int(std::lround(p.y)));
}

// Everything drawn or measured lies on picture content; the positions to check and their colours.
struct Content {
    std::vector<std::pair<Pt, QRgb>> at;
    void take(CVw& vw, const std::vector<Pt>& points) {
        at.clear();
        for (Pt p : points)
            at.emplace_back(p, shownColour(vw, p));
    }
};

// The frame positions of everything the view holds: item points, then angle and distance points.
std::vector<Pt> drawnPoints(DrawRig& r) {
    std::vector<Pt> pts;
    const double w = r.vw.vxVVw()->AVIWidth(), h = r.vw.vxVVw()->AVIHeight();
    for (int32_t i = 1; i <= r.items(); ++i) {
        const auto gi = r.item(i);
        int32_t type = 0, id = 0;
        gi->get_ItemType(&type);
        gi->get_ID(&id);
        if (type == 8) // texts and labels stand beside what they name
            continue;
        pts.push_back(pointOf(gi.get(), 0));
        if (type == 1 || type == 2)
            pts.push_back(pointOf(gi.get(), 1));
    }
    for (int32_t i = 1; i <= r.count(r.vw.vxAngles()); ++i) {
        com::Ptr<com::IDispatch> o;
        r.vw.vxAngles()->ObjectAt(i, &o);
        const auto a = o.query<measure::IAngle>();
        int32_t type = 0;
        a->get_AngleType(&type);
        for (int32_t k = 0; k < (type == 4 ? 4 : type == 3 ? 3 : 2); ++k) {
            float x = 0, y = 0;
            a->get_PointX(k, &x);
            a->get_PointY(k, &y);
            pts.push_back({x * w, y * h});
        }
    }
    for (int32_t i = 1; i <= r.count(r.vw.vxDists()); ++i) {
        com::Ptr<com::IDispatch> o;
        r.vw.vxDists()->ObjectAt(i, &o);
        const auto d = o.query<measure::IDistance>();
        for (int32_t k = 0; k < 2; ++k) {
            float x = 0, y = 0;
            d->get_PointX(k, &x);
            d->get_PointY(k, &y);
            pts.push_back({x * w, y * h});
        }
    }
    return pts;
}

QString itemText(const com::Ptr<measure::IGraphicItem>& gi) {
    QString t;
    gi->get_ItemText(&t);
    return t;
}

// Rotation and mirror after calibrating, drawing and measuring: everything stays on its picture
// content, measured values stay, and a measurement made afterwards is true.
TEST_F(DrawOnControl, DrawingsMeasurementsAndCalibrationFollowRotationAndMirror) {
    const struct Case {
        const char* name;
        int32_t rotation;
        bool mirror;
        // Where frame pixel (100, 50) of the upright picture shows afterwards (640 x 480).
        Pt lineStart;
    } cases[] = {
        {"90", 90, false, {429, 100}},  {"180", 180, false, {539, 429}},      {"270", 270, false, {50, 539}},
        {"mirror", 0, true, {539, 50}}, {"90 mirrored", 90, true, {50, 100}},
    };
    const QString file = gradientVideo({640, 480});
    for (const Case& c : cases) {
        DrawRig r({640, 480}, 100, 0, 0, {700, 700}, file);
        ASSERT_TRUE(r.ok);
        // 400 pixels across are 400 cm.
        r.calibrate(*dlg, QStringLiteral("400"), QStringLiteral("1:1"), {100, 100}, {500, 100});
        ASSERT_TRUE(r.vw.m_vxCal2D);
        rec->boxes.clear();
        r.vw.setVwAction(VWACTION_LINE);
        r.drag({100, 50}, {300, 200});
        const auto line = r.item(r.items());
        r.vw.setVwAction(VWACTION_DIST);
        r.drag({200, 300}, {200, 400});
        const auto distLabel = r.item(r.items());
        ASSERT_EQ(itemText(distLabel), QStringLiteral("100.00 cm"));
        r.vw.setVwAction(VWACTION_ANGLE3P);
        for (Pt p : {Pt{300, 300}, Pt{400, 300}, Pt{400, 180}})
            r.angleClick(p);
        const auto angleLabel = r.item(r.items());
        ASSERT_EQ(itemText(angleLabel), QStringLiteral("90.00°"));
        r.vw.setVwAction(VWACTION_CROSS);
        r.click({600, 420});
        r.vw.setVwAction(VWACTION_NONE);
        Content before;
        before.take(r.vw, drawnPoints(r));
        // The reference line's two markers and line, the line, the cross, the angle, the distance.
        ASSERT_EQ(before.at.size(), 4u + 2 + 1 + 3 + 2);

        if (c.rotation)
            r.vw.setRotation(c.rotation);
        if (c.mirror)
            r.vw.setMirror(true);
        const bool turned = c.rotation % 180 != 0;
        ASSERT_EQ(r.vw.vxVVw()->AVIWidth(), turned ? 480 : 640) << c.name;
        EXPECT_NEAR(pointOf(line.get(), 0).x, c.lineStart.x, 1e-3) << c.name;
        EXPECT_NEAR(pointOf(line.get(), 0).y, c.lineStart.y, 1e-3) << c.name;
        for (const auto& b : rec->boxes)
            ADD_FAILURE() << c.name << ": " << b.text.toStdString();
        const std::vector<Pt> after = drawnPoints(r);
        ASSERT_EQ(after.size(), before.at.size());
        for (size_t i = 0; i < after.size(); ++i) {
            const QRgb was = before.at[i].second, is = shownColour(r.vw, after[i]);
            EXPECT_NEAR(qRed(is), qRed(was), 8) << c.name << " point " << i;
            EXPECT_NEAR(qGreen(is), qGreen(was), 8) << c.name << " point " << i;
        }
        // The values stay, and the labels stand where a measurement made now puts them.
        EXPECT_EQ(itemText(distLabel), QStringLiteral("100.00 cm")) << c.name;
        EXPECT_EQ(itemText(angleLabel), QStringLiteral("90.00°")) << c.name;
        const Pt d0 = after[after.size() - 2], d1 = after.back();
        EXPECT_NEAR(pointOf(distLabel.get(), 0).x, (d0.x + d1.x) / 2 - 30, 1) << c.name;
        EXPECT_NEAR(pointOf(distLabel.get(), 0).y, (d0.y + d1.y) / 2, 1) << c.name;
        // New measurements read true: 300 pixels down, and 300 pixels aslant.
        r.vw.setVwAction(VWACTION_DIST);
        r.drag({100, 150}, {100, 450});
        EXPECT_EQ(r.lastText(), QStringLiteral("300.00 cm")) << c.name;
        r.drag({120, 100}, {300, 340});
        EXPECT_EQ(r.lastText(), QStringLiteral("300.00 cm")) << c.name;
        r.vw.setVwAction(VWACTION_ANGLEV);
        r.angleClick({200, 400});
        r.angleClick({200, 100});
        EXPECT_EQ(r.lastText(), QStringLiteral("0.00°")) << c.name;
        r.vw.setVwAction(VWACTION_NONE);
        for (int k = 0; k < 3; ++k)
            r.vw.graphObj_rmLast();

        // And back: everything where it was.
        if (c.mirror)
            r.vw.setMirror(false);
        if (c.rotation)
            r.vw.setRotation(0);
        EXPECT_NEAR(pointOf(line.get(), 0).x, 100, 1e-3) << c.name;
        EXPECT_NEAR(pointOf(line.get(), 0).y, 50, 1e-3) << c.name;
        const std::vector<Pt> back = drawnPoints(r);
        for (size_t i = 0; i < before.at.size(); ++i) {
            EXPECT_NEAR(back[i].x, before.at[i].first.x, 1e-3) << c.name << " point " << i;
            EXPECT_NEAR(back[i].y, before.at[i].first.y, 1e-3) << c.name << " point " << i;
        }
        EXPECT_EQ(itemText(distLabel), QStringLiteral("100.00 cm")) << c.name;
        r.vw.setVwAction(VWACTION_DIST);
        r.drag({100, 150}, {100, 450});
        EXPECT_EQ(r.lastText(), QStringLiteral("300.00 cm")) << c.name;
        EXPECT_TRUE(rec->boxes.empty()) << c.name << " " << rec->boxes.front().text.toStdString();
        rec->boxes.clear();
    }
}

// Angles to the screen's axes measure the turned line anew; angles between lines keep their size and
// side, and pixels that are not square turn with the picture.
TEST_F(DrawOnControl, AnglesAndNonSquarePixelsAfterATurn) {
    DrawRig r({720, 576}, 100, 0, 0, {800, 800});
    ASSERT_TRUE(r.ok);
    // DV-PAL pixels: 59 pixels down are 54 across.
    r.calibrate(*dlg, QStringLiteral("5"), QStringLiteral("DV-PAL"), {60, 40}, {60, 335});
    ASSERT_TRUE(r.vw.m_vxCal2D);
    r.vw.setVwAction(VWACTION_ANGLEH);
    r.angleClick({100, 200});
    r.angleClick({200, 200});
    const auto horiz = r.item(r.items());
    r.vw.setVwAction(VWACTION_ANGLE2L);
    for (Pt p : {Pt{100, 300}, Pt{300, 300}, Pt{150, 250}, Pt{250, 150}})
        r.angleClick(p);
    const auto lines = r.item(r.items());
    const QString between = itemText(lines);
    r.vw.setVwAction(VWACTION_NONE);
    EXPECT_EQ(itemText(horiz), QStringLiteral("0.00°"));
    r.vw.setRotation(90);
    // The horizontal line now stands upright: 90 degrees to the horizontal.
    EXPECT_EQ(itemText(horiz), QStringLiteral("90.00°"));
    EXPECT_EQ(itemText(lines), between);
    r.vw.setMirror(true);
    EXPECT_EQ(itemText(lines), between);
    // 54 pixels across the turned picture are as long as 59 down were: a true 5 cm is 295 wide.
    r.vw.setVwAction(VWACTION_DIST);
    r.drag({100, 100}, {395, 100});
    EXPECT_EQ(r.lastText(), QStringLiteral("5.00 cm"));
    r.drag({100, 100}, {100, 370});
    EXPECT_EQ(r.lastText(), QStringLiteral("5.00 cm"));
}

// Fields and full frames show one picture: positions stay and frame ranges map to the pictures of
// the same moment. The tiled modes make other pictures: the drawings go with the calibration.
TEST_F(DrawOnControl, FrameModesMapTheFramesOrDropWhatLayOnOtherPictures) {
    DrawRig r({640, 480}, 100, 0, 0);
    ASSERT_TRUE(r.ok);
    r.vw.m_ShowMeasure = false;
    r.calibrate(*dlg, QStringLiteral("5"), QStringLiteral("1:1"), {40, 40}, {40, 140});
    r.vw.vidShowFra(2);
    r.vw.setVwAction(VWACTION_CROSS);
    r.click({300, 200});
    const auto cross = r.item(r.items());
    const auto frames = framesOf;
    ASSERT_EQ(frames(cross), (std::array<int32_t, 3>{2, 2, 2}));
    r.vw.setFields(true);
    EXPECT_EQ(r.vw.vxVVw()->AVINumberOfFrames(), 10);
    EXPECT_EQ(frames(cross), (std::array<int32_t, 3>{4, 5, 4}));
    EXPECT_FLOAT_EQ(pointOf(cross.get(), 0).x, 300);
    // A cross on the second field of frame 3.
    r.vw.vidShowFra(7);
    r.click({320, 220});
    const auto field = r.item(r.items());
    r.vw.setFields(false);
    EXPECT_EQ(frames(cross), (std::array<int32_t, 3>{2, 2, 2}));
    EXPECT_EQ(frames(field), (std::array<int32_t, 3>{3, 3, 3}));
    // Back in fields each is on its fields again; switched to full frames for a while and back (as
    // saving does), nothing moves.
    r.vw.setFields(true);
    EXPECT_EQ(frames(cross), (std::array<int32_t, 3>{4, 5, 4}));
    EXPECT_EQ(frames(field), (std::array<int32_t, 3>{7, 7, 7}));
    r.vw.setRotation(90);
    const Pt turned = pointOf(field.get(), 0);
    r.vw.vidShowFra(7);
    r.click({100, 100});
    const auto seventh = r.item(r.items());
    const int32_t word = r.vw.m_AviMode;
    r.vw.setFields(false);
    r.vw.reopenMode(word);
    EXPECT_EQ(frames(seventh), (std::array<int32_t, 3>{7, 7, 7}));
    EXPECT_FLOAT_EQ(pointOf(seventh.get(), 0).x, 100);
    EXPECT_FLOAT_EQ(pointOf(field.get(), 0).x, turned.x);
    EXPECT_FLOAT_EQ(pointOf(field.get(), 0).y, turned.y);
    r.vw.setRotation(0);
    r.vw.setFields(false);

    // Guide lines, a stop watch, a distance: the camera mode of four pictures a frame keeps the
    // first two, laid out on its pictures, and drops the rest with the calibration.
    r.vw.setVwAction(VWACTION_DIST);
    r.drag({100, 100}, {100, 200});
    ASSERT_EQ(r.lastText(), QStringLiteral("5.00 cm"));
    r.vw.setNumHorizLines(2);
    r.vw.setVwAction(VWACTION_CLOCK);
    r.click({500, 400});
    r.vw.setJVC100(true);
    EXPECT_EQ(r.vw.vxVVw()->AVIWidth(), 320);
    EXPECT_FALSE(r.vw.m_vxCal2D);
    EXPECT_EQ(r.count(r.vw.vxDists()), 0);
    EXPECT_EQ(r.count(r.vw.vxAngles()), 0);
    ASSERT_EQ(r.items(), 3);
    for (int32_t i = 1; i <= r.items(); ++i) {
        int32_t id = 0;
        r.item(i)->get_ID(&id);
        EXPECT_TRUE(id == GID_HORIZLINES || id == GID_CLOCK) << id;
        EXPECT_LE(pointOf(r.item(i).get(), 0).x, 319);
        if (id == GID_HORIZLINES) {
            EXPECT_FLOAT_EQ(pointOf(r.item(i).get(), 1).x, 319);
        }
        int32_t last = 0;
        r.item(i)->get_LastFrame(&last);
        EXPECT_EQ(last, 19);
    }
    EXPECT_EQ(r.vw.m_NumHorizLines, 2);
    // Measuring asks for a calibration of the new pictures.
    r.vw.setVwAction(VWACTION_DIST);
    rec->answers.push_back(win::IDNO);
    rec->boxes.clear();
    r.click({100, 100});
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith(QStringLiteral("For this task")));
}

// Full frames and back to fields: what was drawn on one field comes back on that field alone; what
// was drawn or changed in full frames meanwhile covers both fields of its frames.
TEST_F(DrawOnControl, ADrawingOnOneFieldComesBackOnItsField) {
    DrawRig r({160, 120}, 100, 0, 0, {700, 600}, vwtest::video(QStringLiteral("fields12.mp4"), 12));
    ASSERT_TRUE(r.ok);
    r.vw.m_ShowMeasure = false;
    r.vw.setFields(true);
    r.vw.setVwAction(VWACTION_CROSS);
    const auto crossOn = [&](int32_t picture, Pt at) {
        r.vw.vidShowFra(picture);
        r.click(at);
        return r.item(r.items());
    };
    const auto onTen = crossOn(10, {40, 40});
    const auto onEleven = crossOn(11, {80, 40});
    const auto widened = crossOn(3, {120, 40});
    using F = std::array<int32_t, 3>;
    ASSERT_EQ(framesOf(onTen), (F{10, 10, 10}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        r.vw.setFullframes(true);
        EXPECT_EQ(framesOf(onTen), (F{5, 5, 5}));
        EXPECT_EQ(framesOf(onEleven), (F{5, 5, 5}));
        EXPECT_EQ(framesOf(widened), round == 0 ? (F{1, 1, 1}) : (F{1, 2, 1}));
        if (round == 0)
            M_VxGS::vxGi_setFrames(widened.get(), 1, 2, -1);
        r.vw.setFields(true);
        EXPECT_EQ(framesOf(onTen), (F{10, 10, 10}));
        EXPECT_EQ(framesOf(onEleven), (F{11, 11, 11}));
        EXPECT_EQ(framesOf(widened), (F{2, 5, 2}));
    }
    r.vw.setFullframes(true);
    const auto onFour = crossOn(4, {40, 80});
    r.vw.setFields(true);
    EXPECT_EQ(framesOf(onFour), (F{8, 9, 8}));
    EXPECT_EQ(framesOf(onTen), (F{10, 10, 10}));
}

// A numbered video whose pixels have the sample aspect `sar` ("16/15"; empty: the file says none).
QString aspectVideo(QSize size, const QString& sar) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/aspect%1x%2_%3.mkv")
                                                           .arg(size.width())
                                                           .arg(size.height())
                                                           .arg(QString(sar).replace('/', '_'));
    if (!QFileInfo::exists(path)) {
        testsupport::VideoSpec spec;
        spec.frames = 3;
        spec.size = size;
        spec.outputArgs = {QStringLiteral("-c:v"), QStringLiteral("ffv1")};
        if (!sar.isEmpty())
            spec.outputArgs << QStringLiteral("-vf") << QStringLiteral("setsar=") + sar;
        const QString err = testsupport::makeVideo(path, spec);
        if (!err.isEmpty())
            qFatal("makeVideo: %s", qPrintable(err));
    }
    return path;
}

// The dialog offers the entry of the video's own pixels, and a calibration with it measures a
// known vertical and diagonal true, whatever the pixels' shape.
TEST_F(DrawOnControl, TheCalibrationTakesThePixelAspectOfTheVideo) {
    const struct Case {
        const char* name;
        QSize size;
        const char* sar;
        int32_t rotation;
        const char* entry;
        // A horizontal reference line of so many pixels, and its real length.
        double refPixels;
        const char* refLength;
        // A vertical of 240 pixels is 240 long; a diagonal of (dx, dy) pixels has its length.
        Pt diagonal;
        const char* diagonalReads;
    } cases[] = {
        {"640x480 square", {640, 480}, "", 0, "1:1", 400, "400", {180, 240}, "300.00 cm"},
        {"720x576 16:15", {720, 576}, "16/15", 0, "DV-PAL", 300, "320", {225, 180}, "300.00 cm"},
        {"720x576 64:45", {720, 576}, "64/45", 0, "Video 64:45", 450, "640", {135, 256}, "320.00 cm"},
        {"1920x1080 square", {1920, 1080}, "1/1", 0, "1:1", 400, "400", {180, 240}, "300.00 cm"},
        {"720x480 8:9", {720, 480}, "8/9", 0, "DV-NTSC", 360, "320", {270, 180}, "300.00 cm"},
        {"720x576 64:45 turned", {720, 576}, "64/45", 90, "Video 45:64", 256, "180", {320, 300}, "375.00 cm"},
    };
    for (const Case& c : cases) {
        DrawRig r(c.size, 100, 0, 0, {800, 700}, aspectVideo(c.size, QString::fromLatin1(c.sar)));
        ASSERT_TRUE(r.ok) << c.name;
        if (c.rotation)
            r.vw.setRotation(c.rotation);
        QString offered;
        dlg->modalAnswers.push_back([&](QWidget& w) {
            auto& f = dynamic_cast<frmCalibDist&>(w);
            offered = f.cboAspectRatio->text();
            f.btnCancel_Click();
        });
        r.vw.calibrate();
        EXPECT_EQ(offered, QString::fromUtf8(c.entry)) << c.name;
        rec->boxes.clear();
        r.calibrate(*dlg, QString::fromLatin1(c.refLength), QString(), {100, 80}, {100 + c.refPixels, 80});
        ASSERT_TRUE(r.vw.m_vxCal2D) << c.name;
        r.vw.setVwAction(VWACTION_DIST);
        r.drag({120, 120}, {120, 360});
        EXPECT_EQ(r.lastText(), QStringLiteral("240.00 cm")) << c.name;
        r.drag({150, 100}, {150 + c.diagonal.x, 100 + c.diagonal.y});
        EXPECT_EQ(r.lastText(), QString::fromLatin1(c.diagonalReads)) << c.name;
    }
}

// Where each text of the view was painted, found by the hit test (texts are hit where they were
// painted): per id, the sampled frame points that hit it and the box around them.
struct Painted {
    QRect box;
    int points = 0;
    bool whole() const { return points == (box.width() / 2 + 1) * (box.height() / 2 + 1); }
};
std::map<int32_t, Painted> paintedTexts(DrawRig& r, QRect scan) {
    std::map<int32_t, Painted> m;
    const int32_t frame = r.vw.vxVVw()->AVIFrame();
    for (int y = scan.top(); y <= scan.bottom(); y += 2)
        for (int x = scan.left(); x <= scan.right(); x += 2) {
            com::Ptr<com::IDispatch> o;
            int32_t hit = 0;
            r.vw.vxGis()->HitTest(frame, float(x), float(y), 0.f, &o, &hit);
            const auto gi = o.query<measure::IGraphicItem>();
            int32_t type = 0, id = -1;
            if (!gi || (gi->get_ItemType(&type), type != 8))
                continue;
            gi->get_ID(&id);
            Painted& p = m[id];
            p.box = p.points ? p.box.united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
            ++p.points;
        }
    return m;
}

// Two angle labels that start at one point and a label across its distance: each is painted
// whole, beside its line, clear of the other.
TEST_F(DrawOnControl, LabelsStandBesideTheirLinesAndClearOfEachOther) {
    Calibrated r(*dlg, *rec);
    r.form.show();
    r.vw.setVwAction(VWACTION_ANGLE3P);
    for (Pt p : {Pt{300, 300}, Pt{380, 240}, Pt{460, 300}})
        r.angleClick(p);
    int32_t first = -1, second = -1, dist = -1;
    r.item(r.items())->get_ID(&first);
    for (Pt p : {Pt{460, 300}, Pt{380, 360}, Pt{300, 300}})
        r.angleClick(p);
    r.item(r.items())->get_ID(&second);
    // Both labels start from the same place, right of the shared point.
    EXPECT_EQ(pointOf(r.item(r.items()).get(), 0).x, pointOf(r.item(r.items() - 1).get(), 0).x);
    EXPECT_EQ(pointOf(r.item(r.items()).get(), 0).y, pointOf(r.item(r.items() - 1).get(), 0).y);
    r.vw.setVwAction(VWACTION_DIST);
    r.drag({200, 100}, {200, 300});
    r.item(r.items())->get_ID(&dist);
    const Pt anchor = pointOf(r.item(r.items()).get(), 0);
    EXPECT_LT(anchor.x, 200); // where the label starts from: the line runs through it
    r.vw.setVwAction(VWACTION_NONE);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r.form));
    r.vw.vxVVw()->QuickRefresh();

    const auto angles = paintedTexts(r, {400, 240, 240, 120});
    ASSERT_TRUE(angles.count(first) && angles.count(second));
    const Painted a = angles.at(first), b = angles.at(second);
    EXPECT_TRUE(a.whole() && b.whole());
    EXPECT_FALSE(a.box.intersects(b.box));
    EXPECT_LT(std::abs(b.box.top() - a.box.top()), 60);
    const auto dists = paintedTexts(r, {100, 150, 240, 100});
    ASSERT_TRUE(dists.count(dist));
    const Painted d = dists.at(dist);
    EXPECT_TRUE(d.whole());
    // Beside the line at its middle, not across it.
    EXPECT_TRUE(d.box.right() < 200 || d.box.left() > 200) << d.box.left() << ".." << d.box.right();
    EXPECT_LT(std::abs(d.box.center().y() - 200), 30);
    EXPECT_LT(std::min(std::abs(d.box.left() - 200), std::abs(d.box.right() - 200)), 12);
}

TEST_F(DrawOnControl, UndoRemovesWholeObjectsAndEraseKeepsTheCalibration) {
    Calibrated r(*dlg, *rec);
    const int32_t calibItems = r.items();
    r.vw.setVwAction(VWACTION_FREEHAND);
    r.press({100, 100});
    r.move({110, 100});
    r.move({120, 105});
    r.release({130, 110});
    r.vw.setVwAction(VWACTION_ANGLEH);
    r.angleClick({100, 200});
    r.angleClick({200, 100});
    r.vw.setVwAction(VWACTION_CLOCK);
    r.click({300, 300});
    r.vw.setNumHorizLines(2);
    ASSERT_EQ(r.vw.m_TL->m_NumClocks, 1);
    ASSERT_EQ(r.items(), calibItems + 3 + 1 + 1 + 2);
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.vw.m_NumHorizLines, 0);
    EXPECT_EQ(r.items(), calibItems + 5);
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.vw.m_TL->m_NumClocks, 0);
    EXPECT_FALSE(r.vw.m_vxGiClock);
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.count(r.vw.vxAngles()), 0);
    EXPECT_EQ(r.items(), calibItems + 3);
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.items(), calibItems);
    r.vw.graphObj_rmId(-1);
    EXPECT_EQ(r.items(), calibItems);
    // Undo while an angle is half drawn drops it and its label, and the next angle starts afresh.
    r.vw.setVwAction(VWACTION_ANGLE3P);
    r.angleClick({200, 100});
    r.angleClick({100, 100});
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.items(), calibItems);
    EXPECT_EQ(r.count(r.vw.vxAngles()), 0);
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_ANGLE3P);
    r.move({150, 150}, Qt::NoButton);
    r.angleClick({200, 100});
    r.angleClick({100, 100});
    r.angleClick({100, 200});
    EXPECT_EQ(r.lastText(), angleLabel(90));
    // Erasing everything while a distance is dragged leaves nothing behind; the calibration stays.
    r.vw.setVwAction(VWACTION_DIST);
    r.press({100, 100});
    r.move({120, 120});
    r.vw.graphObj_rmAll();
    r.move({140, 140});
    r.release({160, 180});
    EXPECT_EQ(r.items(), 0);
    EXPECT_EQ(r.count(r.vw.vxDists()), 0);
    EXPECT_EQ(r.count(r.vw.vxAngles()), 0);
    ASSERT_TRUE(r.vw.m_vxCal2D);
    r.drag({100, 100}, {160, 180});
    EXPECT_EQ(r.lastText(), QStringLiteral("5.00 cm"));
    r.vw.graphObj_rmAll();
    r.vw.graphObj_rmLast();
    EXPECT_EQ(r.items(), 0);
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(DrawOnControl, GuideLinesSpreadEvenlyAndKeepTheirColour) {
    DrawRig r({720, 576}, 100, 0, 0);
    r.vw.m_DrwColor = 0x0000FF;
    r.vw.m_LineWidth = 3;
    r.vw.setNumHorizLines(3);
    r.vw.m_DrwColor = 0x00FF00;
    r.vw.setNumVertLines(2);
    ASSERT_EQ(r.items(), 5);
    const float ys[] = {144, 288, 432};
    for (int i = 0; i < 3; ++i) {
        const auto gi = r.item(i + 1);
        int32_t id = 0, color = 0, style = 0, last = 0;
        gi->get_ID(&id);
        gi->get_ItemColor(&color);
        gi->get_Style(&style);
        gi->get_LastFrame(&last);
        EXPECT_EQ(id, GID_HORIZLINES);
        EXPECT_EQ(color, 0x0000FF);
        EXPECT_EQ(style, 4);
        EXPECT_EQ(last, 4);
        EXPECT_FLOAT_EQ(pointOf(gi.get(), 0).x, 0);
        EXPECT_FLOAT_EQ(pointOf(gi.get(), 0).y, ys[i]);
        EXPECT_FLOAT_EQ(pointOf(gi.get(), 1).x, 719);
        EXPECT_FLOAT_EQ(pointOf(gi.get(), 1).y, ys[i]);
    }
    EXPECT_FLOAT_EQ(pointOf(r.item(4).get(), 0).x, 240);
    EXPECT_FLOAT_EQ(pointOf(r.item(5).get(), 1).x, 480);
    EXPECT_FLOAT_EQ(pointOf(r.item(5).get(), 1).y, 575);
    EXPECT_EQ(r.vw.m_NumHorizLines, 3);
    // Again: replaced, now in the colour of the moment.
    r.vw.setNumHorizLines(1);
    ASSERT_EQ(r.items(), 3);
    int32_t color = 0;
    r.item(3)->get_ItemColor(&color);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_FLOAT_EQ(pointOf(r.item(3).get(), 0).y, 288);
    r.vw.setNumHorizLines(0);
    r.vw.setNumVertLines(-2);
    EXPECT_EQ(r.items(), 0);
    EXPECT_EQ(r.vw.m_NumHorizLines, 0);
    EXPECT_EQ(r.vw.m_NumVertLines, 0);
}

TEST_F(DrawOnControl, TheStopWatchShowsTheTimeSinceItWasPlaced) {
    DrawRig r({640, 480}, 100, 0, 0);
    r.vw.m_ShowMeasure = false;
    r.vw.m_TL->fra_goto(1);
    // Without "show measures" a drawing shows in its own frame only; the stop watch in all.
    r.vw.setVwAction(VWACTION_RECT);
    r.drag({10, 10}, {30, 30});
    int32_t f0 = -1, f1 = -1;
    r.item(1)->get_FirstFrame(&f0);
    r.item(1)->get_LastFrame(&f1);
    EXPECT_EQ(f0, 1);
    EXPECT_EQ(f1, 1);
    r.vw.graphObj_rmAll();
    r.vw.setVwAction(VWACTION_CLOCK);
    r.click({50, 50});
    r.click({60, 60});
    ASSERT_EQ(r.items(), 1);
    ASSERT_TRUE(r.vw.m_vxGiClock);
    int32_t first = -1, last = -1;
    r.vw.m_vxGiClock->get_FirstFrame(&first);
    r.vw.m_vxGiClock->get_LastFrame(&last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(r.lastText(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(r.vw.m_TL->m_NumClocks, 1);
    r.vw.m_TL->time_goto(0.12);
    EXPECT_EQ(r.lastText(), QStringLiteral("00:00:00.080"));
    r.vw.m_TL->fra_goto(4);
    EXPECT_EQ(r.lastText(), QStringLiteral("00:00:00.120"));
    r.vw.m_TL->fra_goto(0);
    EXPECT_EQ(r.lastText(), QStringLiteral("-00:00:00.040"));
    r.vw.clock_update(83.4567);
    EXPECT_EQ(r.lastText(), QStringLiteral("00:01:23.457"));
}

// A stop watch placed near an edge keeps its whole reading inside the picture, at any zoom, and so
// does its wider reading before its start; where there is room it stays at the click, and in a
// picture narrower than its text it starts at the left edge.
TEST_F(DrawOnControl, TheStopWatchReadingLiesInsideThePictureWhereverItIsPlaced) {
    const struct {
        const char* name;
        QSize video;
        int32_t zoom;
        Pt click;
        bool moves;
    } cases[] = {
        {"10 px from the right edge", {320, 240}, 100, {310, 100}, true},
        {"near the bottom edge", {320, 240}, 100, {100, 236}, true},
        {"in the bottom right corner", {320, 240}, 100, {318, 238}, true},
        {"at the top left corner", {320, 240}, 100, {2, 2}, false},
        {"in the middle", {320, 240}, 100, {100, 100}, false},
        {"near the right edge, zoomed in", {320, 240}, 200, {310, 100}, true},
        {"near the right edge, zoomed out", {320, 240}, 50, {250, 100}, true},
        {"in a picture narrower than the text", {64, 48}, 100, {40, 40}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawRig r(c.video, c.zoom, 0, 0);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.zoom(), c.zoom);
        r.vw.m_TL->fra_goto(2);
        r.vw.setVwAction(VWACTION_CLOCK);
        r.click(c.click);
        ASSERT_TRUE(r.vw.m_vxGiClock);
        const Pt clicked = r.frameOf(r.at(c.click));
        auto inside = [&](const char* when) {
            QString text;
            int32_t style = 0;
            float x = 0, y = 0;
            r.vw.m_vxGiClock->get_ItemText(&text);
            r.vw.m_vxGiClock->get_Style(&style);
            r.vw.m_vxGiClock->get_PointX(0, &x);
            r.vw.m_vxGiClock->get_PointY(0, &y);
            const QSizeF box = measure::textExtent(text, style) / (c.zoom / 100.0);
            const QRectF frame(0, 0, c.video.width(), c.video.height());
            if (box.width() <= frame.width()) {
                EXPECT_TRUE(frame.contains(QRectF(QPointF(x, y), box)))
                    << when << ": " << text.toStdString() << " at " << x << "," << y << " size "
                    << box.width() << "x" << box.height();
            } else {
                EXPECT_EQ(x, 0.0f) << when;
                EXPECT_LE(y + box.height(), frame.height()) << when;
            }
            // Only as far as needed: where the click leaves room, it stays there.
            EXPECT_LE(x, clicked.x + 0.5) << when;
            EXPECT_LE(y, clicked.y + 0.5) << when;
            if (!c.moves) {
                EXPECT_NEAR(x, clicked.x, 0.5) << when;
                EXPECT_NEAR(y, clicked.y, 0.5) << when;
            }
            return QPointF(x, y);
        };
        const QPointF placed = inside("placed");
        if (c.moves) {
            EXPECT_NE(placed, QPointF(clicked.x, clicked.y));
        }
        r.vw.m_TL->fra_goto(0); // "-00:00:00.080", wider
        inside("before its start");
        r.vw.m_TL->fra_goto(4);
        inside("after its start");
    }
}

TEST_F(DrawOnControl, RightClickEndsTheActionAndOpensTheMenuOfWhatLiesUnderTheMouse) {
    Calibrated r(*dlg, *rec);
    r.vw.setVwAction(VWACTION_DIST);
    r.drag({100, 100}, {160, 180});
    int32_t distId = -1;
    r.item(r.items())->get_ID(&distId);
    r.vw.setVwAction(VWACTION_ANGLE3P);
    r.angleClick({300, 100});
    r.angleClick({300, 200});
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({130, 140}));
    EXPECT_EQ(r.vw.m_VwAction, VWACTION_NONE);
    EXPECT_EQ(r.count(r.vw.vxAngles()), 0);
    ASSERT_FALSE(r.ctrl.menus.empty());
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Graphics"));
    EXPECT_EQ(r.vw.m_gidHit, distId);
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({400, 400}));
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Vw"));
    EXPECT_EQ(r.vw.m_gidHit, -1);
    // A right press beside the video opens the view menu and keeps the last hit.
    r.vw.m_gidHit = distId;
    emit r.vw.m_picPanel->MouseDown(2, 0, 5.4f, 5.6f);
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Vw"));
    EXPECT_EQ(r.vw.m_gidHit, distId);
    EXPECT_EQ(r.vw.m_MouseX, 5);
    EXPECT_EQ(r.vw.m_MouseY, 6);
    r.vw.m_gidHit = -1;
    // No object: no dialog.
    const size_t shown = dlg->modalWindows.size();
    r.vw.graphObj_showPrp();
    EXPECT_EQ(dlg->modalWindows.size(), shown);
}

TEST_F(DrawOnControl, ShiftCtrlClickZoomsWithTheRepeatTimer) {
    DrawRig r({640, 480}, 100, 0, 0);
    QTest::mousePress(r.win(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {40, 40});
    EXPECT_EQ(r.zoom(), 101);
    EXPECT_EQ(r.ctrl.m_timAction, TIMACTION_ZOOMIN);
    EXPECT_TRUE(r.ctrl.timEnabled);
    EXPECT_EQ(r.ctrl.timInterval, 200);
    EXPECT_EQ(r.ctrl.selects.size(), 2u);
    QTest::mouseRelease(r.win(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {40, 40});
    EXPECT_FALSE(r.ctrl.timEnabled);
    EXPECT_EQ(r.items(), 0);
}

TEST_F(DrawOnControl, ShiftDragPansAndDrawsNothing) {
    DrawRig r({640, 480}, 300, 150, 150);
    r.vw.m_AviOffsetX = 150;
    r.vw.m_AviOffsetY = 150;
    r.vw.setVwAction(VWACTION_FREEHAND);
    QTest::mousePress(r.win(), Qt::LeftButton, Qt::ShiftModifier, {100, 100});
    QMouseEvent mv(QEvent::MouseMove, QPointF(80, 90), r.win()->mapToGlobal(QPointF(80, 90)), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(r.win(), &mv);
    QTest::mouseRelease(r.win(), Qt::LeftButton, Qt::ShiftModifier, {80, 90});
    EXPECT_EQ(r.vw.vxVVw()->HorizontalOffset(), 170);
    EXPECT_EQ(r.vw.vxVVw()->VerticalOffset(), 160);
    EXPECT_EQ(r.items(), 0);
    // A plain drag draws.
    r.drag({100, 100}, {120, 110});
    EXPECT_GT(r.items(), 0);
}

TEST_F(DrawOnControl, ThePropertiesDialogChangesWhatItEdits) {
    Calibrated r(*dlg, *rec);
    r.vw.setVwAction(VWACTION_DIST);
    r.drag({100, 100}, {160, 180});
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({130, 140}));
    ASSERT_GE(r.vw.m_gidHit, 0);
    dlg->colorAnswers.push_back(0x00FF00);
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmPrpGraphObj&>(w);
        f.show();
        EXPECT_EQ(f.txtFirstFrame->text(), QStringLiteral("0"));
        EXPECT_EQ(f.txtLastFrame->text(), QStringLiteral("4"));
        EXPECT_EQ(f.cboLineWidth->text(), QStringLiteral("1"));
        EXPECT_EQ(f.cboTextSize->text(), QStringLiteral("18"));
        EXPECT_TRUE(f.cboLineWidth->enabled());
        EXPECT_FALSE(f.cboAngle->enabled());
        // A first frame after the last is refused and changes nothing.
        f.txtFirstFrame->setText(QStringLiteral("3"));
        f.txtLastFrame->setText(QStringLiteral("2"));
        f.btnOK_Click();
        EXPECT_TRUE(f.isVisible());
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].text,
                  QStringLiteral("The number in the box from frame is not allowed to be bigger "
                                 "than the number in the box to frame"));
        int32_t last = -1;
        r.last<measure::IDistance>(r.vw.vxDists())->get_LastFrame(&last);
        EXPECT_EQ(last, 4);
        f.txtFirstFrame->setText(QStringLiteral("1"));
        f.cboLineWidth->setListIndex(3);
        f.cboTextSize->setListIndex(15);
        f.btnColor_Click();
        f.btnOK_Click();
        EXPECT_FALSE(f.isVisible());
    });
    r.vw.graphObj_showPrp();
    ASSERT_EQ(dlg->modalWindows.size(), 2u);
    EXPECT_EQ(r.vw.m_frmPrpGraphObj, nullptr);
    const auto d = r.last<measure::IDistance>(r.vw.vxDists());
    int32_t color = 0, width = 0, first = 0, last = 0, style = 0;
    d->get_DistanceColor(&color);
    d->get_DistanceLineWidth(&width);
    d->get_FirstFrame(&first);
    d->get_LastFrame(&last);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    const auto label = r.item(r.items());
    label->get_ItemColor(&color);
    label->get_Style(&style);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(style, 20 * 256);
    EXPECT_EQ(r.lastText(), QStringLiteral("5.00 cm"));

    // An angle switched from inner to outer gets its label anew.
    r.vw.setVwAction(VWACTION_ANGLE3P);
    r.angleClick({300, 100});
    r.angleClick({300, 200});
    r.angleClick({400, 200});
    r.vw.setVwAction(VWACTION_NONE);
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({300, 150}));
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmPrpGraphObj&>(w);
        EXPECT_EQ(f.cboAngle->text(), QStringLiteral("Inner"));
        f.cboAngle->setListIndex(M_GUI::cboUni_rcNr2idx(f.cboAngle, 3219));
        f.btnApply_Click();
        f.btnCancel_Click();
    });
    r.vw.graphObj_showPrp();
    EXPECT_EQ(r.lastText(), angleLabel(270));
    EXPECT_NEAR(valueOf(r.last<measure::IAngle>(r.vw.vxAngles())), 270, 1e-3);
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmPrpGraphObj&>(w);
        EXPECT_EQ(f.cboAngle->text(), QStringLiteral("Outer"));
        f.btnCancel_Click();
    });
    r.vw.graphObj_showPrp();

    // A text shows its size, not a line width.
    r.vw.setVwAction(VWACTION_TEXT);
    r.click({450, 300});
    QTest::keyClicks(r.win(), QStringLiteral("Hip"));
    r.vw.setVwAction(VWACTION_NONE);
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({460, 310}));
    dlg->modalAnswers.push_back([&](QWidget& w) {
        auto& f = dynamic_cast<frmPrpGraphObj&>(w);
        EXPECT_EQ(f.cboTextSize->text(), QStringLiteral("18"));
        EXPECT_TRUE(f.cboTextSize->enabled());
        EXPECT_FALSE(f.cboLineWidth->enabled());
        EXPECT_FALSE(f.cboAngle->enabled());
        f.btnCancel_Click();
    });
    r.vw.graphObj_showPrp();
    EXPECT_EQ(dlg->modalWindows.size(), 5u);
}

TEST_F(DrawOnControl, AnOutputViewShowsABlackPictureOfTheDerivedSize) {
    DrawRig r({640, 480}, 100, 0, 0);
    r.ctrl.m_VidOp = VIDOP_SPLIT;
    r.vw.vidOp_reset(320, 240, 12.5);
    EXPECT_EQ(r.vw.m_VwType, VWTYPE_VIDOP);
    EXPECT_FALSE(r.vw.m_vxVVw->visible());
    EXPECT_TRUE(r.vw.m_imgVid->visible());
    EXPECT_EQ(r.vw.m_lblFile->caption(), QStringLiteral("<Split>"));
    ASSERT_TRUE(r.vw.m_picOp);
    const QImage img = com::pictureImage(r.vw.m_picOp.get());
    EXPECT_EQ(img.size(), QSize(320, 240));
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(r.vw.m_AviFrameRate, 12.5);
    EXPECT_EQ(r.vw.m_AviWidth, 320);
    EXPECT_EQ(r.vw.m_AviHeight, 240);
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(DrawOnControl, ATextIsHitWhereItShowsAtTheZoom) {
    DrawRig r({640, 480}, 300, 150, 150);
    r.vw.setVwAction(VWACTION_TEXT);
    r.click({100, 100});
    QTest::keyClicks(r.win(), QStringLiteral("Knee"));
    r.vw.setVwAction(VWACTION_NONE);
    // The control paints the text 18 window pixels high: 6 frame pixels at 300 percent.
    ASSERT_TRUE(r.vw.vxVVw()->Picture(0, 300, true, false));
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({104, 103}));
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Graphics"));
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({130, 103}));
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Vw"));
    QTest::mouseClick(r.win(), Qt::RightButton, Qt::NoModifier, r.at({104, 112}));
    EXPECT_EQ(r.ctrl.menus.back(), QStringLiteral("_Vw"));
}

} // namespace
