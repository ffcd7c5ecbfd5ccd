// Keyframes, synchronisation points, the stop watch, play ranges, reset and the context flags.
#include "app/services/m_misc.h"
#include "tests/app/timeline/dragranges.h"
#include "tests/app/timeline/fakes.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

using tltest::Rig;

namespace {

std::vector<std::pair<double, double>> rangesOf(const CTL& ctl) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t k = 0; k < ctl.ranges().size(); ++k)
        out.emplace_back(ctl.ranges()[k].tStart, ctl.ranges()[k].tEnd);
    return out;
}

// Ranges (0, 1) and (2, 3) at 4 frames per second: made by reopening longer videos and removing the
// middle range, the way a user gets there.
void makeTwoRanges(Rig& r) {
    r.view.m_AviNumFrames = 5; // axis 0 .. 1
    r.ctl.vidInit();
    r.view.m_AviNumFrames = 8; // .. 1.75
    r.ctl.vidInit();
    r.ctl.range_add();          // (1.25, 1.75)
    r.view.m_AviNumFrames = 13; // .. 3
    r.ctl.vidInit();
    r.ctl.range_add(); // (2, 3)
    r.ctl.m_idSelItem = CTL_ID_RANGE + 1;
    r.ctl.range_rm();
}

TEST(CTLKeyframes, OnePerFrameAndCaptioned) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.time_goto(1.24);
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_KEYFRAME_SET, 0);
    r.ctl.keyframe_set(1.24);
    // 1.25 falls into frame 31 too.
    r.ctl.keyframe_set(1.25);
    r.ctl.time_goto(1.25);
    EXPECT_EQ(r.ctl.ctxTL_flags() & CTXTL_KEYFRAME_SET, 0);
    EXPECT_EQ(r.ctl.m_NumKeyFrames, 1);
    EXPECT_EQ(r.ctl.keyframes(), std::vector<int32_t>{31});
    const auto& item = r.tl.item(0);
    EXPECT_EQ(item.style, CTL_STYLE_KEYFRAME);
    EXPECT_EQ(item.t, 1.24f);
    EXPECT_EQ(item.caption, "Keyframe:   Time 1.240   Frame 31");
}

TEST(CTLKeyframes, RemovingOneRenumbersTheLaterMarkers) {
    Rig r(100, 25);
    r.ctl.vidInit();
    for (int32_t f : {10, 20, 30})
        r.ctl.keyframe_set(r.ctl.fraNr2time(f));
    r.ctl.m_idSelItem = 1;
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_KEYFRAME_DEL, 0);
    r.ctl.keyframe_rm(1);
    EXPECT_EQ(r.ctl.keyframes(), (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(r.tl.idsIn(CTL_ID_KEYFRAME), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(r.tl.item(1).t, float(r.ctl.fraNr2time(30)));
    EXPECT_EQ(r.ctl.m_idSelItem, CTL_ID_NONE);
    // Ids of other bands are ignored.
    r.ctl.keyframe_rm(CTL_ID_NONE);
    r.ctl.keyframe_rm(CTL_ID_SYNCPT);
    EXPECT_EQ(r.ctl.m_NumKeyFrames, 2);
    r.ctl.keyframe_rmAll();
    EXPECT_EQ(r.ctl.m_NumKeyFrames, 0);
    EXPECT_TRUE(r.ctl.keyframes().empty());
    EXPECT_TRUE(r.tl.items.empty());
    EXPECT_EQ(r.ctl.ctxTL_flags() & (CTXTL_KEYFRAME_DEL | CTXTL_KEYFRAME_DELALL), 0);
}

TEST(CTLSyncPts, CheckNewTable) {
    const struct {
        std::vector<TLSyncPt> points;
        TLSyncPt candidate;
        bool accepted;
    } cases[] = {
        {{}, {3, 2}, true},
        {{{2, 1}, {4, 3}}, {3, 2}, true},
        // from (2, 1) the view would run faster than the synchronised time
        {{{2, 1}, {4, 3}}, {3, 2.5}, false},
        // towards (4, 3) likewise
        {{{2, 1}, {4, 3}}, {3, 1.5}, false},
        // the test against P2's predecessor also runs for a candidate before P1
        {{{2, 2}, {4, 4}, {6, 6}}, {1, 1.2}, false},
        {{{2, 2}, {4, 4}, {6, 6}}, {1, 1}, true},
        // the same synchronised time
        {{{2, 1}}, {2, 5}, false},
        // after the last point the view may run faster ...
        {{{2, 1}}, {3, 9}, true},
        // ... but not backwards: from (5, 5) to (8, 3) the video would run back
        {{{5, 5}}, {8, 3}, false},
        {{{2, 1}, {4, 3}}, {5, 2.96}, false},
        // standing still is no running back
        {{{5, 5}}, {8, 5}, true},
        // before the first point the view time may not lie beyond the point's
        {{{8, 8}}, {6, 9}, false},
    };
    for (const auto& c : cases) {
        Rig r(10000, 25);
        r.ctl.vidInit();
        for (const TLSyncPt& p : c.points)
            r.ctl.syncPt_set(p.tSync, p.tVw);
        EXPECT_EQ(r.ctl.syncPt_checkNew(c.candidate.tSync, c.candidate.tVw), c.accepted)
            << c.points.size() << " " << c.candidate.tSync << " " << c.candidate.tVw;
    }
}

TEST(CTLSyncPts, MarkerAtTheTimeRefusesThePoint) {
    testsupport::ScopedMsgRecorder rec;
    Rig r(10000, 25);
    r.ctl.vidInit();
    // The marker holds the point's time as a Single: 1.0.
    r.ctl.syncPt_set(1.00000001, 0.5);
    EXPECT_FALSE(r.ctl.syncPt_checkNew(1.0, 0.5));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nCTL.syncPt_checkNew(): m_vxTL: Ex");
    EXPECT_EQ(r.ctl.m_NumSyncPts, 1);
}

TEST(CTLSyncPts, SetRemapsAxisKeyframesAndRanges) {
    Rig r(101, 25); // own axis 0 .. 4
    r.ctl.vidInit();
    r.ctl.keyframe_set(r.ctl.fraNr2time(50));
    r.ctl.syncPt_set(3.0, 2.0); // frame 50 (2 s) now shows at 3 s
    EXPECT_EQ(r.ctl.m_Time, 3.0);
    EXPECT_EQ(r.view.frame, 50);
    EXPECT_EQ(r.ctl.m_TimeMax, 5.0);
    EXPECT_EQ(r.tl.tMax, 5.0);
    EXPECT_EQ(r.ctl.keyframes(), std::vector<int32_t>{50});
    EXPECT_EQ(r.tl.item(0).t, 3.0f);
    EXPECT_EQ(r.tl.item(0).caption, "Keyframe:   Time 3.000   Frame 50");
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 5.0}}));
    EXPECT_EQ(r.ctl.m_TimeRangesMax, 5.0);
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE).tEnd, 5.0f);
    const auto& marker = r.tl.item(CTL_ID_SYNCPT);
    EXPECT_EQ(marker.style, CTL_STYLE_SYNCPT);
    EXPECT_EQ(marker.caption, "Sync point:   Time 3.000   Frame 50");

    // Removing all points brings everything back.
    r.ctl.syncPt_rmAll();
    EXPECT_EQ(r.ctl.m_NumSyncPts, 0);
    EXPECT_EQ(r.ctl.m_TimeMax, 4.0);
    EXPECT_EQ(r.tl.item(0).t, 2.0f);
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 4.0}}));
    EXPECT_EQ(r.ctl.m_Time, 3.0);
    EXPECT_EQ(r.view.frame, 75);
    EXPECT_TRUE(r.tl.idsIn(CTL_ID_SYNCPT).empty());
}

// A point whose offset is no whole number of this view's frames: range edges stay on their frames.
TEST(CTLSyncPts, RangeEdgesKeepTheirFramesThroughAnOffGridPoint) {
    Rig r(600, M_Misc::s2d(float(30000.0 / 1001.0)));
    r.ctl.vidInit();
    // The end edge dragged into frame 200.
    r.ctl.m_vxTL_RangeChanged(0, 0, 2, 0.0f, float(r.ctl.fraNr2time(200) + 0.01), 0);
    r.ctl.range_add();
    ASSERT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[0].tEnd), 200);
    ASSERT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[1].tStart), 201);
    r.ctl.syncPt_set(2.04, r.ctl.time_adjust(1.5));
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[0].tStart), 0);
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[0].tEnd), 200);
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[1].tStart), 201);
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[1].tEnd), 599);
    r.ctl.syncPt_rmAll();
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[0].tEnd), 200);
    EXPECT_EQ(r.ctl.time2fraNr(r.ctl.ranges()[1].tStart), 201);
}

TEST(CTLSyncPts, RemovingAMarkerRemovesThePointItShows) {
    for (int32_t removeId : {CTL_ID_SYNCPT, CTL_ID_SYNCPT + 1}) {
        Rig r(10000, 25);
        r.ctl.vidInit();
        r.ctl.syncPt_set(4, 3);
        r.ctl.syncPt_set(2, 1); // inserted before: the first marker's id moves up
        EXPECT_EQ(r.tl.item(CTL_ID_SYNCPT).t, 2.0f);
        EXPECT_EQ(r.tl.item(CTL_ID_SYNCPT + 1).t, 4.0f);
        const float kept = r.tl.item(removeId == CTL_ID_SYNCPT ? CTL_ID_SYNCPT + 1 : CTL_ID_SYNCPT).t;
        r.ctl.m_idSelItem = removeId;
        EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_SYNCPT_DEL, 0);
        r.ctl.syncPt_rm(removeId);
        ASSERT_EQ(r.ctl.m_NumSyncPts, 1);
        EXPECT_EQ(r.ctl.syncPts()[0].tSync, double(kept));
        EXPECT_EQ(r.tl.idsIn(CTL_ID_SYNCPT), std::vector<int32_t>{CTL_ID_SYNCPT});
        EXPECT_EQ(r.tl.item(CTL_ID_SYNCPT).t, kept);
        EXPECT_EQ(r.ctl.m_idSelItem, CTL_ID_NONE);
    }
}

TEST(CTLSyncPts, SyncFlagAsksTheControllerEveryTime) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.view.ctrl.selected = 1;
    EXPECT_EQ(r.ctl.ctxTL_flags() & CTXTL_SYNCPT_SET, 0);
    EXPECT_EQ(r.view.ctrl.syncChecks, 1);
    r.view.ctrl.selected = 2;
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_SYNCPT_SET, 0);
    r.view.ctrl.syncOk = false;
    EXPECT_EQ(r.ctl.ctxTL_flags() & CTXTL_SYNCPT_SET, 0);
    EXPECT_EQ(r.view.ctrl.syncChecks, 3);
}

TEST(CTLClock, StartMoveRemove) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.clock_rm(); // none yet: nothing happens
    r.ctl.time_goto(2.0);
    r.ctl.clock_init();
    EXPECT_EQ(r.ctl.m_NumClocks, 1);
    EXPECT_EQ(r.tl.item(CTL_ID_CLOCK).style, CTL_STYLE_CLOCK);
    EXPECT_EQ(r.tl.item(CTL_ID_CLOCK).caption, "Stop watch");
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_CLOCK_DEL, 0);
    r.ctl.time_goto(1.0);
    EXPECT_DOUBLE_EQ(r.ctl.ClockTime(), -1.0);
    r.ctl.clock_init();
    EXPECT_EQ(r.ctl.m_NumClocks, 1);
    EXPECT_EQ(r.tl.items.size(), 1u);
    EXPECT_EQ(r.tl.item(CTL_ID_CLOCK).t, 1.0f);
    // Between two frames it reads the time of the frame shown (frame 37 at 1.48 s).
    r.ctl.time_goto(1.5);
    EXPECT_DOUBLE_EQ(r.ctl.ClockTime(), 0.48);
    // reset keeps the stop watch
    r.ctl.reset();
    EXPECT_EQ(r.ctl.m_NumClocks, 1);
    r.ctl.clock_rm();
    EXPECT_EQ(r.ctl.m_NumClocks, 0);
    EXPECT_TRUE(r.tl.items.empty());
    EXPECT_EQ(r.ctl.ctxTL_flags() & CTXTL_CLOCK_DEL, 0);
}

TEST(CTLRanges, NewVideoGetsOneRangeOverTheAxis) {
    Rig r(100, 25);
    r.ctl.time_goto(1); // before any video: lands on the empty axis
    r.ctl.vidInit();
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 3.96}}));
    EXPECT_EQ(r.ctl.m_Time, 0);
    EXPECT_TRUE(r.ctl.m_Enabled);
    EXPECT_EQ(r.tl.tMin, 0);
    EXPECT_EQ(r.tl.tMax, 3.96);
    ASSERT_EQ(r.tl.rangeList.size(), 1u);
    EXPECT_EQ(r.tl.rangeList[0].id, CTL_ID_RANGE);
    EXPECT_EQ(r.tl.rangeList[0].color, 0x8C786E);
    EXPECT_EQ(r.tl.rangeList[0].tEnd, 3.96f);
    // The range reaches the axis end: neither the menu nor range_add offer another.
    EXPECT_EQ(r.ctl.ctxTL_flags() & (CTXTL_RANGE_INSERT | CTXTL_RANGE_DEL), 0);
    r.ctl.range_add();
    EXPECT_EQ(r.ctl.m_NumRanges, 1);
}

TEST(CTLRanges, OneFrameVideoGetsNoRange) {
    Rig r(1, 25);
    r.ctl.vidInit();
    EXPECT_EQ(r.ctl.m_NumRanges, 0);
    EXPECT_EQ(r.ctl.m_TimeRangesMin, 0);
    EXPECT_EQ(r.ctl.m_TimeRangesMax, 0);
    EXPECT_TRUE(r.ctl.m_Enabled);
    r.ctl.reset(); // nothing to reset, and no error box
    EXPECT_EQ(r.ctl.m_NumRanges, 0);
    r.ctl.vidPlay_init();
    EXPECT_FALSE(r.view.m_IsVidPlaying);
}

TEST(CTLRanges, AddAfterAShortenedRange) {
    Rig r(100, 25);
    r.ctl.vidInit();
    // The user drags the end edge to 2.0.
    r.ctl.m_vxTL_RangeChanged(0, 0, 2, 0.0f, 2.0f, 0);
    EXPECT_EQ(r.ctl.m_TimeRangesMax, 2.0);
    EXPECT_EQ(r.ctl.m_idSelItem, CTL_ID_RANGE);
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_RANGE_INSERT, 0);
    r.ctl.range_add();
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 2.0}, {2.04, 3.96}}));
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE + 1).tStart, 2.04f);
    EXPECT_EQ(r.ctl.m_TimeRangesMax, 3.96);
    r.ctl.range_add();
    EXPECT_EQ(r.ctl.m_NumRanges, 2);
}

TEST(CTLRanges, DraggingKeepsOneFrameBetweenRanges) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.m_vxTL_RangeChanged(0, 0, 2, 0.0f, 1.0f, 0);
    r.ctl.range_add(); // (1.04, 3.96)
    // The start edge of range 2 dragged past range 1's end stops one frame after it.
    r.ctl.m_vxTL_RangeChanged(0, 1, 1, 0.5f, 3.96f, 0);
    EXPECT_DOUBLE_EQ(r.ctl.ranges()[1].tStart, 1.04);
    // Past its own end: a range of length 0.
    r.ctl.m_vxTL_RangeChanged(0, 1, 1, 3.99f, 3.96f, 0);
    EXPECT_EQ(r.ctl.ranges()[1].tStart, r.ctl.ranges()[1].tEnd);
    // The whole range moved past the axis end keeps its length and ends at the axis end.
    r.ctl.m_vxTL_RangeChanged(0, 1, 3, 2.0f, 3.0f, 0);
    r.ctl.m_vxTL_RangeChanged(0, 1, 3, 3.5f, 4.5f, 0);
    EXPECT_DOUBLE_EQ(r.ctl.ranges()[1].tEnd, 3.96);
    EXPECT_NEAR(r.ctl.ranges()[1].tStart, 2.96, 1e-6);
    // Before the previous range's end: starts one frame after it.
    r.ctl.m_vxTL_RangeChanged(0, 1, 3, 0.5f, 1.5f, 0);
    EXPECT_DOUBLE_EQ(r.ctl.ranges()[1].tStart, 1.04);
    EXPECT_NEAR(r.ctl.ranges()[1].tEnd, 2.04, 1e-6);
    EXPECT_EQ(r.ctl.m_TimeRangesMax, r.ctl.ranges()[1].tEnd);
    // With flag 2 the view shows the dragged edge's frame; the cursor stays.
    r.ctl.m_vxTL_RangeChanged(0, 1, 2, 1.04f, 2.5f, 2);
    EXPECT_EQ(r.view.frame, 62);
    EXPECT_EQ(r.ctl.m_Time, 0);
    EXPECT_EQ(r.view.ctrl.focused.size(), 7u);
}

TEST(CTLRanges, LookupAndSelectedTime) {
    Rig r(0, 4);
    makeTwoRanges(r);
    ASSERT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 1}, {2, 3}}));
    EXPECT_EQ(r.tl.idsIn(CTL_ID_RANGE).size(), 0u); // ranges are no markers
    EXPECT_EQ(r.tl.rangeList.size(), 2u);
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE + 1).tStart, 2.0f);

    // Selected time runs through the ranges' frames: range 1 holds frames 0 to 4, 1.25 s of them.
    EXPECT_EQ(r.ctl.range_selTime2absTime(0.5), 0.5);
    EXPECT_EQ(r.ctl.range_selTime2absTime(1.25), 2.0);
    EXPECT_EQ(r.ctl.range_selTime2absTime(1.5), 2.25);
    EXPECT_EQ(r.ctl.range_selTime2absTime(2.75), 3.5); // beyond the ranges: on from the last
    EXPECT_EQ(r.ctl.rangeIdx_now(1.5), -1);
    EXPECT_EQ(r.ctl.rangeIdx_next(1.5), 2);
    EXPECT_EQ(r.ctl.rangeIdx_now(1), 1);
    EXPECT_EQ(r.ctl.rangeIdx_now(2), 2);
    EXPECT_EQ(r.ctl.rangeIdx_next(3), -1);
    EXPECT_EQ(r.ctl.range_sel2fraNrs(0.25), (std::vector<int32_t>{0, 1, 2, 3, 4, 8, 9, 10, 11, 12}));
    // A step of half a frame shows every frame twice, the last of a range too.
    EXPECT_EQ(r.ctl.range_sel2fraNrs(0.125),
              (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12}));
}

// Saving samples the ranges one frame period at a time (the period from the control's Single rate):
// every frame of every range is written once, with the ranges apart, one frame apart or adjacent.
TEST(CTLRanges, SamplingTakesEveryFrameOfEveryRangeOnce) {
    const struct {
        const char* what;
        tltest::FrameRanges ranges;
    } sets[] = {
        // 1.0-5.0 and 6.96-8.0 at 25 frames a second, as in a user's trial.
        {"two", {{25, 125}, {174, 200}}},
        {"three", {{0, 10}, {12, 12}, {30, 249}}},
        {"adjacent", {{5, 50}, {51, 99}, {100, 180}}},
    };
    for (const float rate : {25.0f, float(30000.0 / 1001.0)}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.what) + " at " + std::to_string(rate));
            Rig r(250, M_Misc::s2d(rate));
            r.ctl.vidInit();
            tltest::dragRangesTo(r.ctl, set.ranges);
            ASSERT_EQ(tltest::rangeFrames(r.ctl), set.ranges);
            EXPECT_EQ(r.ctl.range_sel2fraNrs(1.0 / double(rate)), tltest::everyFrame(set.ranges));
        }
    }
}

// Ranges set on fields are saved in full frames, the view reopened in full frames for the sampling:
// a frame whose two fields lie in two ranges is written once.
TEST(CTLRanges, RangesSetOnFieldsTakeEveryFullFrameOnce) {
    const struct {
        const char* what;
        tltest::FrameRanges fields, frames;
    } sets[] = {
        {"two", {{50, 250}, {348, 400}}, {{25, 125}, {174, 200}}},
        {"sharing a frame", {{10, 100}, {101, 151}, {153, 160}}, {{5, 50}, {50, 75}, {76, 80}}},
        {"three", {{1, 20}, {40, 41}, {43, 499}}, {{0, 10}, {20, 20}, {21, 249}}},
    };
    for (const float rate : {25.0f, float(30000.0 / 1001.0)}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.what) + " at " + std::to_string(rate));
            // The field rate as the view takes it: a Single of its own, not quite twice the frame rate.
            Rig r(500, M_Misc::s2d(2 * rate), true);
            r.ctl.vidInit();
            tltest::dragRangesTo(r.ctl, set.fields);
            ASSERT_EQ(tltest::rangeFrames(r.ctl), set.fields);
            r.view.fields = false;
            r.view.m_AviNumFrames = 250;
            r.view.m_AviFrameRate = M_Misc::s2d(rate);
            r.ctl.vidInit();
            EXPECT_EQ(r.ctl.range_sel2fraNrs(1.0 / double(rate)), tltest::everyFrame(set.frames));
        }
    }
}

TEST(CTLRanges, SamplingStepThatDoesNotMove) {
    testsupport::ScopedMsgRecorder rec;
    Rig r(100, 25);
    r.ctl.vidInit();
    EXPECT_EQ(r.ctl.range_sel2fraNrs(0), std::vector<int32_t>{0});
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nCTL.range_sel2fraNrs(): t = tOld = 0; dt = 0");
    // A backward step would never leave the ranges: it stops the same way.
    EXPECT_EQ(r.ctl.range_sel2fraNrs(-0.04), std::vector<int32_t>{0});
    EXPECT_EQ(rec->boxes.size(), 2u);
}

TEST(CTLRanges, RemoveFirstRangeAndReset) {
    Rig r(0, 4);
    makeTwoRanges(r);
    r.ctl.m_idSelItem = CTL_ID_RANGE;
    EXPECT_NE(r.ctl.ctxTL_flags() & CTXTL_RANGE_DEL, 0);
    r.ctl.range_rm();
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{2, 3}}));
    EXPECT_EQ(r.tl.rangeList.size(), 1u);
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE).tStart, 2.0f);
    EXPECT_EQ(r.ctl.m_TimeRangesMin, 2);
    // The last remaining range stays.
    r.ctl.m_idSelItem = CTL_ID_RANGE;
    EXPECT_EQ(r.ctl.ctxTL_flags() & CTXTL_RANGE_DEL, 0);
    r.ctl.range_rm();
    EXPECT_EQ(r.ctl.m_NumRanges, 1);

    makeTwoRanges(r);
    r.ctl.keyframe_set(1.0);
    r.ctl.syncPt_set(1.5, 1.5);
    r.ctl.reset();
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 3}}));
    EXPECT_EQ(r.tl.rangeList.size(), 1u);
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE).tEnd, 3.0f);
    EXPECT_EQ(r.ctl.m_NumKeyFrames, 0);
    EXPECT_EQ(r.ctl.m_NumSyncPts, 0);
    EXPECT_TRUE(r.tl.items.empty());
}

TEST(CTLRanges, ReopeningInFieldsModeStretchesANearlyFullLastRange) {
    // Fields: twice the pictures at twice the rate; the axis grows by half a frame period.
    const struct {
        int32_t endFrame; // the last range ends at this full frame
        bool stretched;
    } cases[] = {{99, true}, {98, false}};
    for (const auto& c : cases) {
        Rig r(100, 25);
        r.ctl.vidInit();
        if (c.endFrame != 99)
            r.ctl.m_vxTL_RangeChanged(0, 0, 2, 0.0f, float(c.endFrame / 25.0), 0);
        r.view.fields = true;
        r.view.m_AviNumFrames = 200;
        r.view.m_AviFrameRate = 50;
        r.ctl.vidInit();
        EXPECT_EQ(r.ctl.m_TimeMax, 3.98);
        EXPECT_EQ(r.ctl.m_TimeRangesMax == 3.98, c.stretched) << c.endFrame;
        EXPECT_EQ(r.tl.range(CTL_ID_RANGE).tEnd == 3.98f, c.stretched) << c.endFrame;
    }
}

TEST(CTLRanges, ReopeningShorterClampsTheLastRange) {
    Rig r(100, 25);
    r.ctl.vidInit();
    r.ctl.time_goto(3.0);
    r.view.m_AviNumFrames = 50;
    r.ctl.vidInit();
    EXPECT_EQ(rangesOf(r.ctl), (std::vector<std::pair<double, double>>{{0, 1.96}}));
    EXPECT_EQ(r.tl.range(CTL_ID_RANGE).tEnd, 1.96f);
    EXPECT_EQ(r.ctl.m_Time, 1.96);
    EXPECT_EQ(r.view.frame, 49);
}

TEST(CTLRanges, PlaybackStartsInARange) {
    Rig r(0, 4);
    makeTwoRanges(r);
    const struct { double from, start; } cases[] = {{1.5, 2.0}, {3.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}};
    for (const auto& c : cases) {
        r.ctl.time_goto(c.from);
        r.view.m_IsVidPlaying = false;
        r.ctl.vidPlay_init();
        EXPECT_TRUE(r.view.m_IsVidPlaying);
        EXPECT_EQ(r.ctl.m_Time, c.start) << c.from;
        EXPECT_EQ(r.ctl.m_VidPlayTimeOffset, c.start) << c.from;
    }
}

TEST(CTLRanges, DraggingOneEdgeKeepsTheOtherAndPlaybackStillEnds) {
    // 239 frames at 25 fps: the axis ends at 9.52, which a Single holds as 9.5200005.
    Rig r(239, 25);
    r.ctl.vidInit();
    const double end = r.ctl.ranges()[0].tEnd;
    ASSERT_EQ(end, 9.52);
    r.ctl.m_vxTL_RangeChanged(0, 0, 1, 2.0f, float(end), 0);
    EXPECT_EQ(r.ctl.ranges()[0].tStart, 2.0);
    EXPECT_EQ(r.ctl.ranges()[0].tEnd, end);
    EXPECT_EQ(r.ctl.m_TimeRangesMax, end);
    r.ctl.m_vxTL_RangeChanged(0, 0, 2, 2.0f, 8.0f, 0);
    r.ctl.m_vxTL_RangeChanged(0, 0, 2, 2.0f, float(end), 0);
    EXPECT_EQ(r.ctl.ranges()[0].tStart, 2.0);
    // Played to the end, the view stops there.
    r.ctl.time_goto(2.0);
    r.view.m_IsVidPlaying = false;
    r.ctl.vidPlay_init();
    ASSERT_TRUE(r.view.m_IsVidPlaying);
    for (int i = 1; i <= 400 && r.view.m_IsVidPlaying; ++i)
        r.ctl.vidPlay_timeCntr(i * 0.02);
    EXPECT_FALSE(r.view.m_IsVidPlaying);
    EXPECT_EQ(r.ctl.m_Time, end);
}

} // namespace
