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

struct DrawOnControl : ::testing::Test {
    void SetUp() override {
        vwtest::registerControls();
        vxavi::registerVxAVICtrl();
        const com::HRESULT hr = com::registerServer(QCoreApplication::applicationDirPath() + "/VXVView.so");
        if (com::FAILED(hr))
            GTEST_SKIP() << "the view control's library does not load: " << hr;
        registered = true;
        previous = forms::installComponentControls();
        forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), {});
    }
    void TearDown() override {
        if (!registered)
            return;
        forms::registerControlFactory(
            QString::fromLatin1(kVXVViewProgId),
            [](const forms::ControlInit& init) { return new vwtest::ReaderViewCtl(init); });
        forms::setComponentControlFactory(previous);
    }
    forms::ControlFactory previous;
    bool registered = false;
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

} // namespace
