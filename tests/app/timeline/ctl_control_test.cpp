// The timeline on the real timeline control, created on a form by its ProgID.
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "tests/app/timeline/fakes.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct OnForm : ::testing::Test {
    static void SetUpTestSuite() { vxtimeline::registerVxTimeLineCtrl(); }
    void SetUp() override {
        M_Rc::rcOffset = 4000;
        form.resize(800, 200);
        ctl.ctrls_load(&view, &form, nullptr);
        vx = qobject_cast<vxtimeline::VxTimeLineCtrl*>(ctl.m_vxTL);
        ASSERT_NE(vx, nullptr);
    }
    void TearDown() override {
        ctl.preTerminate();
        M_Rc::rcOffset = 0;
    }
    const vxtimeline::BandModel& band() const { return vx->Band(0)->model(); }
    std::vector<std::pair<int32_t, float>> markers() const {
        std::vector<std::pair<int32_t, float>> out;
        for (int i = 0; i < band().markerCount(); ++i)
            out.emplace_back(band().marker(i).id, band().marker(i).time);
        std::sort(out.begin(), out.end());
        return out;
    }

    forms::Form form;
    tltest::FakeView view{100, 25};
    CTL ctl;
    vxtimeline::VxTimeLineCtrl* vx = nullptr;
};

TEST_F(OnForm, SetUpAndLayout) {
    EXPECT_EQ(vx->backColors(), 0x1E0A00);
    EXPECT_EQ(band().color, 0xE6F0F0);
    EXPECT_EQ(vx->TimeMax(), 10.0f);
    EXPECT_EQ(ctl.Height(), 41);
    ctl.setXYWH(0, 100, 640, 41);
    EXPECT_EQ(ctl.m_picPanel->top(), 100);
    // Five 24-pixel buttons at the right edge, play leftmost, each centred in the strip's height.
    EXPECT_EQ(vx->width(), 640 - 5 * 24);
    EXPECT_EQ(vx->height(), 41);
    for (int b = 0; b < CTL::BtnCount; ++b) {
        EXPECT_EQ(ctl.btn(CTL::Btn(b))->left(), 640 - (5 - b) * 24) << b;
        EXPECT_EQ(ctl.btn(CTL::Btn(b))->width(), 24) << b;
    }
    ctl.ctrls_visible(false);
    EXPECT_FALSE(ctl.m_picPanel->visible());
}

TEST_F(OnForm, WritesFromCodeRaiseNoEvent) {
    QSignalSpy time(vx, &vxtimeline::VxTimeLineCtrl::TimeChanged);
    QSignalSpy item(vx, &vxtimeline::VxTimeLineCtrl::ItemChanged);
    QSignalSpy range(vx, &vxtimeline::VxTimeLineCtrl::RangeChanged);
    ctl.vidInit();
    ctl.time_goto(1.24);
    ctl.keyframe_set(1.24);
    ctl.syncPt_set(2, 1.5);
    ctl.clock_init();
    ctl.reset();
    EXPECT_EQ(time.count() + item.count() + range.count(), 0);
    EXPECT_EQ(vx->Time(), float(ctl.m_Time));
    EXPECT_EQ(band().caption, ctl.vxTLBand_captionTF(ctl.m_Time, view.frame));
}

TEST_F(OnForm, MarkersAndRangesFollowTheLists) {
    ctl.vidInit();
    EXPECT_EQ(vx->TimeMin(), 0.0f);
    EXPECT_EQ(vx->TimeMax(), 3.96f);
    ASSERT_EQ(band().rangeCount(), 1);
    EXPECT_EQ(band().range(0).id, CTL_ID_RANGE);
    EXPECT_EQ(band().range(0).style, 768);
    EXPECT_EQ(band().range(0).startStyle, 515);
    EXPECT_EQ(band().range(0).endStyle, 516);
    EXPECT_EQ(band().range(0).end, 3.96f);

    for (int32_t f : {10, 20, 30})
        ctl.keyframe_set(ctl.fraNr2time(f));
    ctl.keyframe_rm(1);
    EXPECT_EQ(markers(), (std::vector<std::pair<int32_t, float>>{{0, 0.4f}, {1, 1.2f}}));

    ctl.syncPt_set(3, 2);
    ctl.syncPt_set(1, 0.5);
    // Keyframes stay on their frames: frame 10 (0.4 s of the view) now lies at 0.8 s, frame 30 (1.2 s)
    // at 1.9333, off the grid (1.92 would show frame 29).
    EXPECT_EQ(
        markers(),
        (std::vector<std::pair<int32_t, float>>{
            {0, 0.8f}, {1, float(ctl.fraNr2time(30))}, {CTL_ID_SYNCPT, 1.0f}, {CTL_ID_SYNCPT + 1, 3.0f}}));
    EXPECT_EQ(vx->TimeMax(), float(ctl.m_TimeMax));
    EXPECT_EQ(band().range(0).end, float(ctl.m_TimeMax));
    ctl.syncPt_rm(CTL_ID_SYNCPT);
    EXPECT_EQ(markers(),
              (std::vector<std::pair<int32_t, float>>{{0, 0.6f}, {1, 1.8f}, {CTL_ID_SYNCPT, 3.0f}}));

    // Shorten, add and remove ranges.
    ctl.m_vxTL_RangeChanged(0, 0, 2, 0.0f, 2.0f, 8);
    ctl.range_add();
    ASSERT_EQ(band().rangeCount(), 2);
    ctl.m_idSelItem = CTL_ID_RANGE;
    ctl.range_rm();
    ASSERT_EQ(band().rangeCount(), 1);
    EXPECT_EQ(band().range(0).id, CTL_ID_RANGE);
    EXPECT_EQ(band().range(0).start, float(ctl.m_TimeRangesMin));
    ctl.reset();
    EXPECT_EQ(band().markerCount(), 0);
    EXPECT_EQ(band().range(0).start, 0.0f);
    EXPECT_EQ(band().range(0).end, float(ctl.m_TimeMax));
}

// A click on the axis goes to the frame nearest the clicked time: at a labelled tick, to the tick's
// time, however the axis rounds it to a pixel; and any press on the strip focuses the view.
TEST_F(OnForm, AClickOnTheAxisGoesToTheNearestFrame) {
    ctl.vidInit(); // 100 frames at 25 a second: 0 to 3.96
    for (int width : {300, 517, 640, 1001}) {
        SCOPED_TRACE(width);
        ctl.setXYWH(0, 0, width, 41);
        const vxtimeline::TimeAxis axis = vx->axis();
        for (double t : {1.0, 2.0, 3.0, 1.24, 3.96}) {
            view.ctrl.focused.clear();
            QTest::mouseClick(vx->widget(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(int(std::lround(axis.x(t))), 5));
            ASSERT_FALSE(view.ctrl.gotos.empty());
            EXPECT_EQ(view.ctrl.gotos.back(), t) << t;
            EXPECT_EQ(view.ctrl.focused, (std::vector<int32_t>{0, 0})) << t; // the press, then the time
        }
    }
}

// The mouse on the strip as a person moves it: a press, moves with the button held, a release.
void mouse(QWidget* w, QEvent::Type t, Qt::MouseButton b, QPointF p) {
    const Qt::MouseButtons held = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
    QMouseEvent ev(t, p, w->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

void clickAt(QWidget* w, Qt::MouseButton b, QPointF p) {
    mouse(w, QEvent::MouseButtonPress, b, p);
    mouse(w, QEvent::MouseButtonRelease, b, p);
}

// Where a range's edge bracket is grabbed, and a place in the band above the range bars.
QPointF edgeOf(vxtimeline::VxTimeLineCtrl* c, int range, bool start) {
    const vxtimeline::Range& r = c->Band(0)->model().range(range);
    return {c->axis().x(start ? r.start : r.end), c->layout().band(0).center().y()};
}
QPointF aboveTheBars(vxtimeline::VxTimeLineCtrl* c, double t) {
    return {c->axis().x(t), c->layout().band(0).top() + 2};
}

void dragTo(QWidget* w, QPointF from, double x, const std::function<void()>& whileHeld = {}) {
    mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, from);
    mouse(w, QEvent::MouseMove, Qt::LeftButton, {(from.x() + x) / 2, from.y()});
    mouse(w, QEvent::MouseMove, Qt::LeftButton, {x, from.y()});
    if (whileHeld)
        whileHeld();
    mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, {x, from.y()});
}

// Range > Delete from a right click inside a range removes that range, whichever range's edge was
// dragged before; a right click beside every range offers no Delete.
TEST_F(OnForm, TheRangeMenuActsOnTheRangeUnderTheClick) {
    ctl.vidInit(); // 0 to 3.96
    ctl.setXYWH(0, 0, 640, 41);
    QWidget* w = vx->widget();
    std::vector<int32_t> menus;
    view.ctrl.onCtxTL = [&](int32_t flags) {
        menus.push_back(flags);
        if (flags & CTXTL_RANGE_DEL)
            ctl.range_rm();
        else if (flags & CTXTL_RANGE_INSERT)
            ctl.range_add();
    };
    // Range 1's end dragged to 2.0, then Range > Insert from a click behind it.
    dragTo(w, edgeOf(vx, 0, false), vx->axis().x(2.0));
    ASSERT_EQ(ctl.m_TimeRangesMax, 2.0);
    clickAt(w, Qt::RightButton, aboveTheBars(vx, 3.0));
    ASSERT_EQ(ctl.m_NumRanges, 2);
    // A click inside range 2, above its bar, is on range 2.
    ASSERT_EQ(vx->hitAt(aboveTheBars(vx, 3.0).x(), aboveTheBars(vx, 3.0).y()).kind, vxtimeline::Hit::Band);
    clickAt(w, Qt::RightButton, aboveTheBars(vx, 3.0));
    ASSERT_EQ(ctl.m_NumRanges, 1);
    EXPECT_EQ(ctl.ranges()[0].tStart, 0.0);
    EXPECT_EQ(ctl.ranges()[0].tEnd, 2.0);
    // Inserted again and its start dragged on to 3.0; a click in the gap before it deletes nothing.
    clickAt(w, Qt::RightButton, aboveTheBars(vx, 3.0));
    ASSERT_EQ(ctl.m_NumRanges, 2);
    dragTo(w, edgeOf(vx, 1, true), vx->axis().x(3.0));
    ASSERT_EQ(ctl.ranges()[1].tStart, 3.0);
    menus.clear();
    clickAt(w, Qt::RightButton, aboveTheBars(vx, 2.5));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_FALSE(menus[0] & CTXTL_RANGE_DEL);
    EXPECT_EQ(ctl.m_NumRanges, 2);
    // On range 1's bar and above it alike, Delete takes range 1.
    clickAt(w, Qt::RightButton, {vx->axis().x(1.0), vx->layout().rangeBar(0).center().y()});
    ASSERT_EQ(ctl.m_NumRanges, 1);
    EXPECT_EQ(ctl.ranges()[0].tStart, 3.0);
}

// Qt sends the second of two quick presses as a double click: it steps all the same.
TEST_F(OnForm, EveryPressOfAStepButtonSteps) {
    ctl.vidInit();
    ctl.setXYWH(0, 0, 640, 41);
    for (CTL::Btn b : {CTL::BtnStepForward, CTL::BtnStepBack}) {
        SCOPED_TRACE(b);
        view.ctrl.commands.clear();
        QWidget* w = ctl.btn(b)->widget();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                               QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
            mouse(w, t, Qt::LeftButton, {5, 5});
        EXPECT_EQ(view.ctrl.commands,
                  (std::vector<QString>{QStringLiteral("vidTimeInc"), QStringLiteral("vidTimeInc")}));
        EXPECT_FALSE(view.ctrl.timEnabled);
    }
}

// The frame number of the caption's end ("... Frame 209").
int32_t captionFrame(const QString& caption) {
    return caption.section(QLatin1Char(' '), -1).toInt();
}

// A range edge dropped where the caption showed frame n while it was dragged starts or ends the range
// at frame n, at every rate; the control keeps times as Singles, which at 29.97 frames a second lie a
// hair before most frames' times.
TEST(CTLOnForm, ADroppedRangeEdgeKeepsTheFrameShownWhileDragging) {
    vxtimeline::registerVxTimeLineCtrl();
    const struct {
        const char* name;
        int32_t frames;
        double fps;
        bool fields;
    } rates[] = {
        {"25", 250, 25, false},          {"29.97", 360, 29.97, false},          {"59.94", 720, 59.94, false},
        {"fields of 25", 500, 50, true}, {"fields of 29.97", 720, 59.94, true},
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(r.name);
        M_Rc::rcOffset = 4000;
        forms::Form form;
        form.resize(1400, 200);
        tltest::FakeView view(r.frames, r.fps, r.fields);
        CTL ctl;
        ctl.ctrls_load(&view, &form, nullptr);
        auto* vx = qobject_cast<vxtimeline::VxTimeLineCtrl*>(ctl.m_vxTL);
        ASSERT_NE(vx, nullptr);
        ctl.vidInit();
        ctl.setXYWH(0, 0, 1300, 41);
        QWidget* w = vx->widget();
        int wrong = 0;
        for (bool start : {true, false}) {
            for (double x = vx->axis().left() + 1; x < vx->axis().right() - 1; x += 1) {
                ctl.range_reset();
                const QPointF edge = edgeOf(vx, 0, start);
                ASSERT_EQ(vx->hitAt(edge.x(), edge.y()).kind,
                          start ? vxtimeline::Hit::RangeStart : vxtimeline::Hit::RangeEnd);
                if (std::abs(x - edge.x()) < 3)
                    continue; // a click, not a drag
                int32_t shown = -1;
                dragTo(w, edge, x, [&] {
                    shown = captionFrame(vx->Band(0)->model().caption);
                    EXPECT_EQ(view.frame, shown);
                });
                const TLRange& got = ctl.ranges()[0];
                const int32_t kept = ctl.time2fraNr(start ? got.tStart : got.tEnd);
                wrong += kept != shown ? 1 : 0;
                if (kept != shown)
                    ADD_FAILURE() << (start ? "start" : "end") << " shown " << shown << ", kept " << kept;
                // The control shows the edge where the timeline holds it.
                EXPECT_EQ(vx->Band(0)->model().range(0).start, float(got.tStart));
                EXPECT_EQ(vx->Band(0)->model().range(0).end, float(got.tEnd));
                if (wrong > 3)
                    break;
            }
        }
        ctl.preTerminate();
        M_Rc::rcOffset = 0;
    }
}

} // namespace
