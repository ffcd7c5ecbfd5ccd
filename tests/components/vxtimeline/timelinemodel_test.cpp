#include "components/vxtimeline/timelinemodel.h"

#include <gtest/gtest.h>

namespace {

using namespace vxtimeline;

struct AxisCase {
    double tMin, tMax;
    int width;
};

// The axis runs from the left margin to the last column before the right margin, at any width.
TEST(TimeAxisTest, MapsTheAxisOntoTheSpanAndBack) {
    const AxisCase cases[] = {{0, 10, 100}, {0, 3.96, 500}, {0, 3600, 1920}, {-2, 2, 37}, {5, 6, 4000}};
    for (const AxisCase& c : cases) {
        const Layout lay(c.width, 41, {14});
        const TimeAxis axis(c.tMin, c.tMax, lay.axisLeft(), lay.axisRight());
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(axis.x(c.tMin), Layout::Margin);
        EXPECT_DOUBLE_EQ(axis.x(c.tMax), c.width - Layout::Margin - 1);
        const double mid = (c.tMin + c.tMax) / 2;
        EXPECT_DOUBLE_EQ(axis.x(mid), (axis.left() + axis.right()) / 2);
        for (double t : {c.tMin, mid, c.tMax, c.tMin + (c.tMax - c.tMin) * 0.3})
            EXPECT_NEAR(axis.time(axis.x(t)), t, 1e-9 * (c.tMax - c.tMin));
        // Beyond the span the time extrapolates; clamped it stays on the axis.
        EXPECT_LT(axis.time(0), c.tMin);
        EXPECT_DOUBLE_EQ(axis.timeClamped(0), c.tMin);
        EXPECT_DOUBLE_EQ(axis.timeClamped(c.width + 50), c.tMax);
    }
}

TEST(TimeAxisTest, AnEmptyAxisPutsEverythingAtItsStart) {
    for (const TimeAxis& axis : {TimeAxis(0, 0, 7, 92), TimeAxis(3, 1, 7, 92), TimeAxis(0, 10, 7, 7)}) {
        EXPECT_TRUE(axis.empty());
        EXPECT_DOUBLE_EQ(axis.x(5), 7);
        EXPECT_DOUBLE_EQ(axis.time(50), axis.tMin());
        EXPECT_EQ(axis.tickStep(50), 0);
    }
}

TEST(TimeAxisTest, TicksAreOneTwoOrFiveTimesAPowerOfTen) {
    struct Case {
        double seconds;
        double pixels;
        double minPixels;
        double step;
    };
    const Case cases[] = {
        {10, 1000, 50, 0.5},   // 100 px/s
        {10, 1000, 100, 1},    // exactly the minimum
        {4, 86, 50, 5},        // a narrow control
        {3600, 1000, 60, 500}, // an hour
        {0.1, 1000, 50, 0.005}, {10, 1000, 201, 5},
    };
    for (const Case& c : cases) {
        const TimeAxis axis(0, c.seconds, 0, c.pixels);
        EXPECT_DOUBLE_EQ(axis.tickStep(c.minPixels), c.step) << c.seconds << " " << c.minPixels;
    }
}

TEST(BandModelTest, FindsByIdOrPositionAndFollowsRenumbering) {
    BandModel band;
    for (int k = 0; k < 3; ++k)
        band.addMarker(k, MarkerStyleKeyframe, float(k));
    const uint64_t clock = band.addMarker(2000000, MarkerStyleClock, 1.5f);
    EXPECT_EQ(band.findMarker(2000000, LookupById), 3);
    EXPECT_EQ(band.findMarker(1, LookupByIndex), 1);
    EXPECT_EQ(band.findMarker(4, LookupByIndex), -1);
    EXPECT_EQ(band.findMarker(-1, LookupByIndex), -1);
    EXPECT_EQ(band.findMarker(7, LookupById), -1);
    EXPECT_EQ(band.findMarker(0, 2), -1); // an unknown mode finds nothing

    // Removing keyframe 1 and lowering the later id keeps the ids contiguous.
    EXPECT_TRUE(band.removeMarker(1, LookupById));
    band.marker(band.findMarker(2, LookupById)).id = 1;
    EXPECT_EQ(band.markerCount(), 3);
    EXPECT_EQ(band.marker(band.findMarker(1, LookupById)).time, 2.0f);
    EXPECT_EQ(band.markerIndexOfKey(clock), 2);
    EXPECT_FALSE(band.removeMarker(5, LookupById));
    EXPECT_TRUE(band.removeMarker(0, LookupByIndex));
    EXPECT_EQ(band.markerIndexOfKey(clock), 1);

    // A transient duplicate id finds the first of them.
    band.addMarker(1, MarkerStyleKeyframe, 9.f);
    EXPECT_EQ(band.marker(band.findMarker(1, LookupById)).time, 2.0f);
}

TEST(BandModelTest, RangesKeepTheirArguments) {
    BandModel band;
    band.addRange(3000000, 768, 515, 516, 0x8C786E, 0.f, 1.f);
    band.addRange(3000001, 768, 515, 516, 0x8C786E, 2.f, 3.f);
    ASSERT_EQ(band.rangeCount(), 2);
    const Range& r = band.range(band.findRange(3000001, LookupById));
    EXPECT_EQ(r.start, 2.f);
    EXPECT_EQ(r.end, 3.f);
    EXPECT_EQ(r.style, 768);
    EXPECT_EQ(r.startStyle, 515);
    EXPECT_EQ(r.endStyle, 516);
    EXPECT_EQ(r.color, 0x8C786E);
    EXPECT_TRUE(band.removeRange(3000000, LookupById));
    EXPECT_EQ(band.findRange(3000001, LookupById), 0);
}

TEST(LayoutTest, StripsFillTheControlAndSqueezeWhenSmall) {
    const Layout lay(500, 41, {14});
    EXPECT_EQ(lay.ruler(), QRectF(0, 0, 500, 14));
    EXPECT_EQ(lay.band(0), QRectF(0, 14, 500, 14));
    EXPECT_EQ(lay.captionLine(), QRectF(0, 28, 500, 13));
    EXPECT_GE(lay.rangeBar(0).height(), 3);
    EXPECT_EQ(lay.rangeBar(0).bottom(), lay.band(0).bottom());

    const Layout two(300, 60, {14, 20});
    EXPECT_EQ(two.band(1), QRectF(0, 28, 300, 20));

    const Layout small(20, 14, {14});
    EXPECT_DOUBLE_EQ(small.ruler().height() + small.band(0).height(), 14);
    EXPECT_EQ(small.captionLine().height(), 0);
    EXPECT_GE(small.axisRight(), small.axisLeft());
    const Layout none(0, 0, {14});
    EXPECT_EQ(none.band(0).height(), 0);
}

class HitTestTest : public ::testing::Test {
protected:
    HitTestTest() : lay(1000, 41, {14}), axis(0, 10, lay.axisLeft(), lay.axisRight()) {
        band.addRange(3000000, 768, 515, 516, 0, 1.f, 4.f);
        band.addRange(3000001, 768, 515, 516, 0, 6.f, 6.f); // no length
        band.addMarker(0, MarkerStyleKeyframe, 2.f);
        band.addMarker(1, MarkerStyleSyncPoint, 2.f); // on top of the keyframe
        band.addMarker(2, MarkerStyleKeyframe, 4.f);  // on the range's end
    }
    Hit at(double t, double dx, double y) const { return hitTest(lay, axis, {&band}, axis.x(t) + dx, y); }
    Layout lay;
    TimeAxis axis;
    BandModel band;
    const double markerY = 17, barY = 26;
};

TEST_F(HitTestTest, BracketsThenMarkersThenEdgesThenBodies) {
    struct Case {
        double t, dx, y;
        Hit::Kind kind;
        int index;
    };
    const double midY = 20;
    const Case cases[] = {
        // A keyframe and a sync point in one place: one above the other, each in its lane.
        {2, 0, markerY, Hit::Marker, 0},
        {2, 4, barY, Hit::Marker, 1},
        // A keyframe on a range's end: the bracket drawn over it takes the pointer, the rest of the
        // glyph the marker.
        {4, 0, midY, Hit::RangeEnd, 0},
        {4, -2, midY, Hit::Marker, 2},
        {4, 3, barY, Hit::Marker, 2},
        // The start bracket across the whole strip, and a few pixels either side of it.
        {1, 0, markerY, Hit::RangeStart, 0},
        {1, 0, barY, Hit::RangeStart, 0},
        {1, -3, markerY, Hit::RangeStart, 0},
        {1, 3, barY, Hit::RangeStart, 0},
        {3, 0, barY, Hit::RangeBody, 0},
        {3, 0, markerY, Hit::Band, -1},    // above the bar: an empty place of the band
        {5, 0, barY, Hit::Band, -1},       // between the ranges
        {6, 1, barY, Hit::RangeEnd, 1},    // a range of no length: right of it, the end
        {6, -1, barY, Hit::RangeStart, 1}, //                       left of it, the start
        {3, 0, 5, Hit::Nothing, -1},       // the ruler
        {3, 0, 35, Hit::Nothing, -1},      // the caption line
    };
    for (const Case& c : cases) {
        const Hit h = at(c.t, c.dx, c.y);
        EXPECT_EQ(h.kind, c.kind) << c.t << " " << c.dx << " " << c.y;
        EXPECT_EQ(h.index, c.index) << c.t << " " << c.dx << " " << c.y;
    }
}

// A click for a menu finds a range anywhere across the strip between its edges; markers and edges
// still come first, and beside every range lies the band.
TEST_F(HitTestTest, AMenuClickFindsARangeAboveItsBarToo) {
    const auto menu = [&](double t, double y) { return hitTest(lay, axis, {&band}, axis.x(t), y, true); };
    EXPECT_EQ(menu(3, markerY).kind, Hit::RangeBody);
    EXPECT_EQ(menu(3, markerY).index, 0);
    EXPECT_EQ(menu(3, barY).kind, Hit::RangeBody);
    EXPECT_EQ(menu(2, markerY).kind, Hit::Marker);
    EXPECT_EQ(menu(1, markerY).kind, Hit::RangeStart);
    EXPECT_EQ(menu(5, markerY).kind, Hit::Band);
    EXPECT_EQ(menu(3, 5).kind, Hit::Nothing);
}

TEST_F(HitTestTest, MarkersThatWouldHideEachOtherShareTheStripInLanes) {
    band.addMarker(2000000, MarkerStyleClock, 2.f); // a third kind at the keyframe's time
    band.addMarker(3, MarkerStyleKeyframe, 2.01f);  // a keyframe a pixel away joins them
    const std::vector<MarkerPlace> places = placeMarkers(lay, axis, band, 0);
    ASSERT_EQ(places.size(), 5u);
    const QRectF strip = lay.band(0);
    // Keyframes, sync points, stop watch from the top, lanes of one height inside the strip.
    const MarkerPlace &key = places[0], &sync = places[1], &clock = places[3], &key2 = places[4];
    for (const MarkerPlace* p : {&key, &sync, &clock, &key2}) {
        EXPECT_TRUE(p->inLane);
        EXPECT_GE(p->top, strip.top());
        EXPECT_LE(p->bottom, strip.bottom());
        EXPECT_DOUBLE_EQ(p->bottom - p->top, key.bottom - key.top);
    }
    EXPECT_DOUBLE_EQ(key.bottom, sync.top);
    EXPECT_DOUBLE_EQ(sync.bottom, clock.top);
    EXPECT_EQ(key2.top, key.top);
    // Alone, a marker keeps the span above the bar.
    const MarkerPlace& alone = places[2];
    EXPECT_FALSE(alone.inLane);
    EXPECT_LE(alone.bottom, lay.rangeBar(0).top() + 1);
    // Each takes the pointer in its own lane.
    EXPECT_EQ(at(2, 0, (clock.top + clock.bottom) / 2).index, 3);
    EXPECT_EQ(at(2, 0, (sync.top + sync.bottom) / 2).index, 1);
}

TEST_F(HitTestTest, TheNearerEdgeWinsBetweenNeighbouringRanges) {
    band.addRange(3000002, 768, 515, 516, 0, 4.02f, 5.f); // one pixel after range 0's end
    band.removeMarker(2, LookupById);
    EXPECT_EQ(at(4, -1, barY).kind, Hit::RangeEnd);
    const Hit h = at(4.02, 1, barY);
    EXPECT_EQ(h.kind, Hit::RangeStart);
    EXPECT_EQ(h.index, 2);
}

} // namespace
