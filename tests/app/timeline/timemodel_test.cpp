// The time model on its own, without a timeline control or a view: mapping, the rules for a new
// synchronisation point, the frame grid and its faults, ranges sampled under a mapping, the lists.
#include "app/timeline/timemodel.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TimeModel withPoints(const std::vector<TLSyncPt>& points) {
    TimeModel m;
    for (const TLSyncPt& p : points)
        m.syncPtInsert(p.tSync, p.tVw);
    return m;
}

TEST(TimeModel, MappingBothWays) {
    struct Case {
        std::vector<TLSyncPt> points;
        std::vector<std::pair<double, double>> syncToVw;
    } const cases[] = {
        // no points: the identity, before 0 too
        {{}, {{-2.5, -2.5}, {0, 0}, {7.25, 7.25}}},
        // one point: through the origin before it (negative times too), slope 1 after it
        {{{1, 0.5}}, {{-1, -0.5}, {0.5, 0.25}, {1, 0.5}, {3, 2.5}}},
        // inserted out of order: the model keeps them ascending, each stretch with its own slope
        {{{5, 7}, {1, 2}, {3, 3}}, {{0.5, 1}, {2, 2.5}, {4, 5}, {5, 7}, {6, 8}}},
    };
    for (const Case& c : cases) {
        const TimeModel m = withPoints(c.points);
        ASSERT_EQ(m.numSyncPts(), int32_t(c.points.size()));
        for (std::size_t i = 1; i < m.syncPts().size(); ++i)
            EXPECT_LT(m.syncPts()[i - 1].tSync, m.syncPts()[i].tSync);
        for (const auto& [ts, tv] : c.syncToVw) {
            EXPECT_DOUBLE_EQ(m.sync2vw(ts), tv) << ts;
            EXPECT_DOUBLE_EQ(m.vw2sync(tv), ts) << tv;
        }
    }
}

TEST(TimeModel, NewSynchronisationPoint) {
    using C = TimeModel::SyncCheck;
    struct Case {
        std::vector<TLSyncPt> points;
        TLSyncPt candidate;
        C verdict;
    } const cases[] = {
        {{}, {1, 5}, C::Accepted},
        // the view's difference is not above the synchronised one, towards the later point and from
        // the earlier
        {{{2, 1}, {4, 3}}, {3, 2}, C::Accepted},
        // from (2, 1) the view would run 1.5 s in 1 s
        {{{2, 1}, {4, 3}}, {3, 2.5}, C::Refused},
        // tested against P1, and again while P2 is tested against its predecessor
        {{{2, 2}, {4, 4}, {6, 6}}, {1, 1.2}, C::Refused},
        {{{2, 2}, {4, 4}, {6, 6}}, {1, 1}, C::Accepted},
        // the same synchronised time
        {{{2, 1}}, {2, 1.5}, C::Refused},
        // the view would run backwards
        {{{2, 1}}, {3, 0.5}, C::Refused},
        // a time apart from the point's only beyond a Single's precision: their markers coincide
        {{{0.10000001, 0.1}}, {0.1, 0.1}, C::SameTime},
    };
    for (const Case& c : cases) {
        const TimeModel m = withPoints(c.points);
        EXPECT_EQ(m.syncPtCheck(c.candidate.tSync, c.candidate.tVw), c.verdict)
            << c.candidate.tSync << ", " << c.candidate.tVw;
    }
}

TEST(TimeModel, FrameGridAndItsFaults) {
    const TimeModel m;
    struct Case {
        double t, fps, snapped;
    } const cases[] = {
        {0.079, 25, 0.04},
        // 1.16 x 25 computes as 28.999999999999996: frame 29, not 28
        {1.16, 25, 1.16},
        {0.6, 4, 0.5},
        // down means towards the earlier frame before 0 too
        {-0.01, 25, -0.04},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(m.snapDown(c.t, c.fps), c.snapped) << c.t << " at " << c.fps;
    EXPECT_EQ(TimeModel::Grid(m, 25).time2fraNr(1.16), 29);

    const auto faultOf = [](auto&& f) {
        try {
            f();
        } catch (const TimeModelError& e) {
            return e.fault;
        }
        ADD_FAILURE() << "no fault";
        return TimeFault::Overflow;
    };
    EXPECT_EQ(faultOf([&] { m.divide(1, 0); }), TimeFault::DivisionByZero);
    // A rate of 0: 0 / 0.
    EXPECT_EQ(faultOf([&] { m.snapDown(1, 0); }), TimeFault::Overflow);
    EXPECT_EQ(faultOf([&] { m.fix(3e9); }), TimeFault::Overflow);

    // An owner may go on with a number of its own.
    struct Lenient final : TimeModelFaults {
        int32_t fixOverflow(double) const override { return -7; }
    } lenient;
    EXPECT_EQ(TimeModel(&lenient).fix(3e9), -7);
}

TEST(TimeModel, RangesSampledUnderAMapping) {
    // A video that starts 2 s into the synchronised time: before that it holds its first frame.
    TimeModel m = withPoints({{2, 0}});
    const TimeModel::Grid g(m, 25);
    EXPECT_EQ(g.time2fraNr(1.0), 0);
    EXPECT_EQ(g.time2fraNr(2.04), 1);
    EXPECT_DOUBLE_EQ(g.fraNr2time(5), 2.2);

    m.rangeAppend({2.0, 2.2});
    m.rangeAppend({2.4, 2.48});
    struct Case {
        double t;
        int32_t at, after;
    } const lookups[] = {{1.9, -1, 0}, {2.0, 0, 1}, {2.2, 0, 1}, {2.3, -1, 1}, {2.48, 1, -1}};
    for (const Case& c : lookups) {
        EXPECT_EQ(m.rangeAt(c.t), c.at) << c.t;
        EXPECT_EQ(m.rangeAfter(c.t), c.after) << c.t;
    }
    // Every frame of the ranges once, the gap between them jumped.
    const TimeModel::Samples s = m.sel2fraNrs(g, 0.04, 2.0);
    EXPECT_EQ(s.frames, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 10, 11, 12}));
    EXPECT_FALSE(s.stalledAt);
    EXPECT_DOUBLE_EQ(m.selTime2absTime(g, 0.28, 2.0), 2.44);
    // A step that does not move on stops with what it has.
    const TimeModel::Samples stalled = m.sel2fraNrs(g, 0, 2.0);
    EXPECT_EQ(stalled.frames, std::vector<int32_t>{0});
    EXPECT_EQ(stalled.stalledAt, 0.0);

    m.rangeRemove(0);
    ASSERT_EQ(m.numRanges(), 1);
    EXPECT_EQ(m.ranges()[0].tStart, 2.4);
    m.rangeResetTo({0, 3.96});
    EXPECT_EQ(m.numRanges(), 1);
    EXPECT_EQ(m.ranges()[0].tEnd, 3.96);
}

TEST(TimeModel, KeyframesAndStopWatch) {
    TimeModel m;
    for (int32_t f : {10, 20, 30})
        if (m.keyframeAccepts(f))
            m.keyframeAdd(f);
    EXPECT_FALSE(m.keyframeAccepts(20));
    m.keyframeRemove(1);
    EXPECT_EQ(m.keyframes(), (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(m.numKeyFrames(), 2);

    EXPECT_FALSE(m.clockStop());
    EXPECT_TRUE(m.clockStart(2.0));
    // Started again it moves; there is still one.
    EXPECT_FALSE(m.clockStart(1.5));
    EXPECT_EQ(m.numClocks(), 1);
    EXPECT_DOUBLE_EQ(m.clockReading(1.0), -0.5);
    EXPECT_TRUE(m.clockStop());
    EXPECT_EQ(m.numClocks(), 0);
}

} // namespace
