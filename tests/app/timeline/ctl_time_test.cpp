// The timeline's time model: snapping, frame numbers, the mapping between synchronised and view time.
#include "app/services/m_misc.h"
#include "tests/app/timeline/fakes.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

using tltest::Rig;

namespace {

TEST(CTLTime, MappingWithoutPointsIsTheIdentity) {
    Rig r(100, 25);
    for (double t : {-3.5, -0.001, 0.0, 0.04, 1.16, 3.96, 1e6}) {
        EXPECT_EQ(r.ctl.time_sync2vw(t), t);
        EXPECT_EQ(r.ctl.time_vw2sync(t), t);
    }
}

// Synchronisation points built through syncPt_set on a long video, so the axis never clamps them.
struct MapCase {
    std::vector<TLSyncPt> points;
    std::vector<std::pair<double, double>> syncToVw;
};

TEST(CTLTime, PiecewiseLinearMapping) {
    const MapCase cases[] = {
        // one point: through the origin before it, slope 1 after it
        {{{2.0, 1.0}}, {{1.0, 0.5}, {2.0, 1.0}, {3.0, 2.0}, {0.0, 0.0}}},
        // two points: linear between them
        {{{1, 1}, {3, 2}}, {{2, 1.5}, {0.5, 0.5}, {1, 1}, {3, 2}, {4, 3}}},
        // three points, each stretch with its own slope
        {{{1, 2}, {3, 3}, {5, 7}}, {{0.5, 1}, {2, 2.5}, {4, 5}, {5, 7}, {6, 8}}},
    };
    for (const MapCase& c : cases) {
        Rig r(10000, 25);
        r.ctl.vidInit();
        for (const TLSyncPt& p : c.points)
            r.ctl.syncPt_set(p.tSync, p.tVw);
        ASSERT_EQ(r.ctl.m_NumSyncPts, int32_t(c.points.size()));
        for (const auto& [ts, tv] : c.syncToVw) {
            EXPECT_DOUBLE_EQ(r.ctl.time_sync2vw(ts), tv) << ts;
            EXPECT_DOUBLE_EQ(r.ctl.time_vw2sync(tv), ts) << tv;
        }
    }
}

TEST(CTLTime, PointsSetOutOfOrderAreKeptAscending) {
    Rig r(10000, 25);
    r.ctl.vidInit();
    r.ctl.syncPt_set(3, 2);
    r.ctl.syncPt_set(1, 1);
    ASSERT_EQ(r.ctl.syncPts().size(), 2u);
    EXPECT_EQ(r.ctl.syncPts()[0].tSync, 1);
    EXPECT_EQ(r.ctl.syncPts()[1].tSync, 3);
    EXPECT_DOUBLE_EQ(r.ctl.time_sync2vw(2), 1.5);
}

TEST(CTLTime, SnappingAt25) {
    Rig r(100, 25);
    r.ctl.vidInit();
    EXPECT_DOUBLE_EQ(r.ctl.m_TimeMax, 3.96);
    EXPECT_DOUBLE_EQ(r.ctl.time_adjust(0.079), 0.04);
    // 1.16 x 25 computes as 28.999999999999996: plain truncation would say frame 28.
    EXPECT_EQ(r.ctl.time_adjust(1.16), 1.16);
    EXPECT_EQ(r.ctl.time2fraNr(1.16), 29);
    EXPECT_EQ(r.ctl.time_adjust(-1), 0);
    EXPECT_EQ(r.ctl.time_adjust(0), 0);
    EXPECT_EQ(r.ctl.time_adjust(3.96), 3.96);
    EXPECT_EQ(r.ctl.time_adjust(99), 3.96);
}

TEST(CTLTime, AxisEndOffTheGridIsKept) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.m_TimeMax = 3.95; // not a multiple of 1/25
    EXPECT_EQ(r.ctl.time_adjust(3.951), 3.95);
    EXPECT_DOUBLE_EQ(r.ctl.time_adjust(3.949), 3.92);
}

TEST(CTLTime, FrameRateZeroReturnsTheTimeAfterOneBox) {
    testsupport::ScopedMsgRecorder rec;
    Rig r(100, 0);
    r.ctl.m_TimeMax = 10;
    EXPECT_EQ(r.ctl.time_adjust(1.23), 1.23);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nCTL.time_adjust_1()"))
        << rec->boxes[0].text.toStdString();
}

// Every frame of a video at the rates cameras use maps to its time and back, snapping keeps each
// frame's time, and sampling the whole range one frame period at a time loses no frame at the end.
TEST(CTLTime, FramesRoundTripAtCameraRates) {
    // Rates as the view takes them: the control's Single widened with s2d.
    const struct {
        float rate;
        int32_t frames;
    } cases[] = {{25.0f, 250}, {float(30000.0 / 1001.0), 300}, {float(60000.0 / 1001.0), 600}, {50.0f, 1}};
    for (const auto& c : cases) {
        const double fps = M_Misc::s2d(c.rate);
        Rig r(c.frames, fps);
        r.ctl.vidInit();
        for (int32_t f = 0; f < c.frames; ++f) {
            const double t = r.ctl.fraNr2time(f);
            ASSERT_EQ(r.ctl.time2fraNr(t), f) << fps << " " << f;
            ASSERT_EQ(r.ctl.time_adjust(t), t) << fps << " " << f;
            // Anywhere inside the frame's period snaps back to the frame.
            if (f + 1 < c.frames) {
                ASSERT_EQ(r.ctl.time2fraNr(r.ctl.time_adjust(t + 0.6 / fps)), f) << fps << " " << f;
            }
        }
        EXPECT_EQ(r.ctl.time2fraNr(r.ctl.m_TimeMax), c.frames - 1) << fps;
        const std::vector<int32_t> frames = r.ctl.range_sel2fraNrs(1.0 / fps);
        ASSERT_EQ(frames.size(), std::size_t(c.frames)) << fps;
        for (int32_t f = 0; f < c.frames; ++f)
            ASSERT_EQ(frames[std::size_t(f)], f) << fps;
        // Going to the last frame by time shows it.
        r.ctl.time_goto(r.ctl.m_TimeMax);
        EXPECT_EQ(r.view.frame, c.frames - 1) << fps;
    }
}

// With synchronisation points whose offsets are no whole number of frames, every frame still maps to
// its time and back, and the last frame stays on the axis and in the range.
TEST(CTLTime, FramesRoundTripThroughSyncPoints) {
    for (float rate : {25.0f, float(30000.0 / 1001.0), float(60000.0 / 1001.0)}) {
        const double fps = M_Misc::s2d(rate);
        Rig r(600, fps);
        r.ctl.vidInit();
        // Synchronised times from a 25 frames/s view, each view's own time on its own grid.
        r.ctl.syncPt_set(2.04, r.ctl.time_adjust(1.5));
        r.ctl.syncPt_set(7.0, r.ctl.time_adjust(6.0));
        ASSERT_EQ(r.ctl.m_NumSyncPts, 2) << fps;
        for (int32_t f = 0; f < 600; ++f)
            ASSERT_EQ(r.ctl.time2fraNr(r.ctl.fraNr2time(f)), f) << fps;
        EXPECT_EQ(r.ctl.time2fraNr(r.ctl.m_TimeMax), 599) << fps;
        EXPECT_EQ(r.ctl.m_TimeRangesMax, r.ctl.m_TimeMax) << fps;
        EXPECT_EQ(r.ctl.time2fraNr(r.ctl.m_TimeRangesMin), 0) << fps;
        r.ctl.time_goto(r.ctl.m_TimeMax);
        EXPECT_EQ(r.view.frame, 599) << fps;
        // Removing the points brings the axis back to the unmapped last frame.
        r.ctl.syncPt_rmAll();
        EXPECT_EQ(r.ctl.time2fraNr(r.ctl.m_TimeMax), 599) << fps;
    }
}

TEST(CTLTime, FrameOfMappedTimeTruncatesAfterTheMapping) {
    Rig r(1000, 25);
    r.ctl.vidInit();
    r.ctl.syncPt_set(2.0, 1.0);
    // Frame 30 of the view (1.2 s of its own time) lies at synchronised 2.2 s.
    EXPECT_DOUBLE_EQ(r.ctl.fraNr2time(30), 2.2);
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.fraNr2time(30)), 30);
    // Before the point the view runs at half speed: frame 10 lies at 0.8 s.
    EXPECT_DOUBLE_EQ(r.ctl.fraNr2time(10), 0.8);
    EXPECT_EQ(r.ctl.time2fraNr(0.8), 10);
    EXPECT_EQ(r.ctl.time2fraNr(0.79), 9);
}

// A time between two frames shows the earlier frame and says that frame's own time; the time the
// views share stays as it was given.
TEST(CTLTime, NavigationClampsAndSaysTheFramesTime) {
    Rig r(100, 25);
    r.view.m_ShowAudioTrack = true;
    r.ctl.vidInit();
    r.ctl.time_goto(1.234);
    EXPECT_DOUBLE_EQ(r.ctl.m_Time, 1.2);
    EXPECT_EQ(r.ctl.m_TimeSync, 1.234);
    EXPECT_EQ(r.view.frame, 30);
    EXPECT_DOUBLE_EQ(r.tl.cursor, 1.2);
    EXPECT_EQ(r.view.cursor, float(1.2));
    EXPECT_EQ(r.tl.bandCaption, "Time 1.200     Frame 30");
    // A step goes on from the shared time, into the next frame.
    r.ctl.time_inc(0.04);
    EXPECT_EQ(r.view.frame, 31);
    EXPECT_DOUBLE_EQ(r.ctl.m_Time, 1.24);
    EXPECT_EQ(r.tl.bandCaption, "Time 1.240     Frame 31");
    r.ctl.time_goto(50);
    EXPECT_EQ(r.ctl.m_Time, 3.96);
    EXPECT_EQ(r.view.frame, 99);
    r.ctl.time_inc(-100);
    EXPECT_EQ(r.ctl.m_Time, 0);
    EXPECT_EQ(r.view.frame, 0);

    // The same time again still refreshes the caption.
    r.tl.bandCaption.clear();
    r.ctl.time_goto(0);
    EXPECT_EQ(r.tl.bandCaption, "Time 0.000     Frame 0");

    // Frame navigation sets the time of the frame without clamping.
    r.ctl.fra_goto(31);
    EXPECT_DOUBLE_EQ(r.ctl.m_Time, 1.24);
    EXPECT_EQ(r.tl.bandCaption, "Time 1.240     Frame 31");
    EXPECT_EQ(r.view.cursor, float(1.24));
    r.ctl.fra_inc(-1);
    EXPECT_EQ(r.view.frame, 30);
    EXPECT_DOUBLE_EQ(r.ctl.m_Time, 1.2);
}

TEST(CTLTime, ChineseCaptionAfterALanguageChange) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.time_goto(1.234);
    M_Rc::rcOffset = 12000;
    r.ctl.ctrls_setRcStr();
    EXPECT_EQ(r.tl.bandCaption, QString::fromUtf8("时间 1.200     帧 30"));
    r.ctl.fra_goto(31);
    EXPECT_EQ(r.tl.bandCaption, QString::fromUtf8("时间 1.240     帧 31"));
}

TEST(CTLTime, ItemIdBands) {
    const struct {
        int32_t id;
        bool kf, sp, rg;
    } cases[] = {
        {-1, false, false, false},     {0, true, false, false},       {999999, true, false, false},
        {1000000, false, true, false}, {1999999, false, true, false}, {2000000, false, false, false},
        {3000000, false, false, true}, {3999999, false, false, true}, {4000000, false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CTL::keyframe_isId(c.id), c.kf) << c.id;
        EXPECT_EQ(CTL::syncPt_isId(c.id), c.sp) << c.id;
        EXPECT_EQ(CTL::range_isId(c.id), c.rg) << c.id;
    }
}

TEST(CTLTime, ReleaseWithoutPreTerminateIsReported) {
    testsupport::ScopedMsgRecorder rec;
    { CTL ctl; }
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nCTL.Class_Terminate(): m_PreTerm = False");
}

} // namespace
