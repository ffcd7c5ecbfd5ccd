// Drawing and measuring in a view on the real view control, driven by mouse events on its window.
#include "app/services/m_gui.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmprpgraphobj.h"
#include "app/view/m_vxgs.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace M_VxGS;

struct Pt {
    double x, y;
};

// One view on the real view control with a video of the given size, at a zoom and offsets.
struct DrawRig : vwtest::Registered {
    DrawRig(QSize video, int32_t zoom, int32_t h, int32_t v, QSize panel = {700, 600}) {
        M_Rc::rcOffset = 4000;
        form.resize(900, 800);
        ctrl.onSetVwAction = [this](int32_t a) { vw.setVwAction(a); };
        vw.ctrls_load(&ctrl, 0, &form, nullptr);
        vw.setXYWH(0, 0, panel.width(), panel.height());
        vw.ctrls_visible(true);
        const QString name = QStringLiteral("draw%1x%2.mp4").arg(video.width()).arg(video.height());
        ok = vw.vidLoadFile(vwtest::video(name, 5, QStringLiteral("25"), video), 0);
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
        EXPECT_EQ(f.cboAspectRatio->text(), QStringLiteral("DV-PAL"));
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
