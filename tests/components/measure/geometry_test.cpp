/*
 * Checks the mapping from frame positions to window positions and the angles computed from points.
 * The transform is first held to numbers worked by hand, then swept over many zooms and offsets to
 * show that a clicked pixel is painted where it was clicked. The angles come from a table in a
 * plane with equal axes, followed by a frame with unequal sides, which shows that the geometry
 * enters the result.
 */
#include "components/measure/geometry.h"

#include <gtest/gtest.h>

using namespace measure;

// A window position is the frame position times the zoom, plus half a magnified pixel above zoom
// 1, minus the offset. At zoom 2 the middle of 640 columns is 320 x 2 + 1 = 641.
TEST(ViewTransform, HalfPixelRuleAtZoom100And200) {
    ViewTransform t{1.0, 0, 0, 640, 480};
    EXPECT_EQ(t.fromNormalised(0.5, 0.5).x, 320.0);
    t.zoom = 2.0;
    EXPECT_EQ(t.fromNormalised(0.5, 0.5).x, 641.0);
    EXPECT_EQ(t.fromNormalised(0.5, 0.5).y, 481.0);
    t.h = 100;
    t.v = 40;
    // The offsets are window pixels and come off after the scaling: x is 10 x 2 + 1 - 100 = -79.
    const PointD w = t.fromPixels(10, 20);
    EXPECT_EQ(w.x, 20.0 + 1 - 100);
    EXPECT_EQ(w.y, 40.0 + 1 - 40);
    t.zoom = 1.5; // above 100 % a whole position is the middle of the magnified pixel
    EXPECT_EQ(t.halfPixel(), 0.75);
    t.zoom = 4.0;
    EXPECT_EQ(t.halfPixel(), 2);
    t.zoom = 0.5;
    EXPECT_EQ(t.halfPixel(), 0);
}

// What the view reports for the window pixel under the mouse (kept in single precision, as frame
// pixels and normalised) is painted on that same window pixel, at every zoom and offset.
TEST(ViewTransform, APositionFromTheMouseIsPaintedOnTheClickedPixel) {
    const int width = 1920, height = 1080;
    for (const int zoom : {10, 50, 99, 100, 101, 150, 199, 250, 258, 300, 333, 600, 700, 900, 1100, 1999}) {
        for (const int offset : {0, 1, 7, 100, 1333, 4000}) {
            const ViewTransform t{zoom / 100.0, double(offset), double(offset), double(width),
                                  double(height)};
            // Painting adds half a magnified pixel above zoom 100, so the way back takes off half
            // a frame pixel. At zoom 200 without offset, x = 5 gives 2.5 - 0.5 = 2, which paints
            // at 2 x 2 + 1 = 5.
            const double c = zoom > 100 ? 0.5 : 0.0;
            int bad = 0;
            for (int x = 0; x < 1000; ++x) {
                const double fx = (x + offset) * 100.0 / zoom - c;
                if (fx >= width)
                    break;
                // The comparison is exact, so the rounding of the position to float must not reach
                // the window position.
                bad += t.fromPixels(float(fx), 0).x != x;
                bad += t.fromNormalised(float(fx / width), 0).x != x;
                bad +=
                    t.fromPixels(0, float(fx)).y != x || pixelCentre(t.fromPixels(0, float(fx))).y != x + 0.5;
            }
            EXPECT_EQ(bad, 0) << "zoom " << zoom << " offset " << offset;
        }
    }
}

namespace {
struct AngleCase {
    const char* what;
    int32_t type;
    std::array<PointD, 4> points;
    bool complement;
    bool orthopaedic;
    double expected;
};
} // namespace

TEST(AngleValue, TableOfKinds) {
    // Square geometry: normalised positions are lengths as they stand. Screen y grows downwards.
    const PlaneGeometry sq{1, 1, 1};
    // Angles run counter-clockwise on the screen. The complement is 360 - v and the orthopaedic
    // value 180 - v; with both, 210 becomes 150 and then 30. Rows without a direction expect 0
    // even with a flag set, where these formulas would give 360 or 180.
    const AngleCase cases[] = {
        {"horizontal, rising line", AngleToHorizontal, {{{0, 0}, {1, -1}}}, false, false, 45},
        {"horizontal, falling line", AngleToHorizontal, {{{0, 0}, {1, 1}}}, false, false, 315},
        {"horizontal, falling, complement", AngleToHorizontal, {{{0, 0}, {1, 1}}}, true, false, 45},
        {"horizontal, leftward", AngleToHorizontal, {{{0, 0}, {-1, 0}}}, false, false, 180},
        {"vertical, straight up", AngleToVertical, {{{0, 0}, {0, -1}}}, false, false, 0},
        {"vertical, up-left", AngleToVertical, {{{0, 0}, {-1, -1}}}, false, false, 45},
        {"vertical, up-right", AngleToVertical, {{{0, 0}, {1, -1}}}, false, false, 315},
        {"vertical, down", AngleToVertical, {{{0, 0}, {0, 1}}}, false, false, 180},
        {"three points, right angle", AngleThreePoints, {{{1, 0}, {0, 0}, {0, -1}}}, false, false, 90},
        {"three points, reflex side", AngleThreePoints, {{{0, -1}, {0, 0}, {1, 0}}}, false, false, 270},
        {"three points, complement", AngleThreePoints, {{{0, -1}, {0, 0}, {1, 0}}}, true, false, 90},
        {"three points, straight, orthopaedic",
         AngleThreePoints,
         {{{-1, 0}, {0, 0}, {1, 0}}},
         false,
         true,
         0},
        {"three points 150, orthopaedic",
         AngleThreePoints,
         {{{1, 0}, {0, 0}, {-0.8660254037844386, -0.5}}},
         false,
         true,
         30},
        {"three points 210, orthopaedic",
         AngleThreePoints,
         {{{1, 0}, {0, 0}, {-0.8660254037844386, 0.5}}},
         false,
         true,
         -30},
        {"three points 210, orthopaedic, complement",
         AngleThreePoints,
         {{{1, 0}, {0, 0}, {-0.8660254037844386, 0.5}}},
         true,
         true,
         30},
        {"two lines, 60 degrees",
         AngleTwoLines,
         {{{0, 0}, {1, 0}, {5, 5}, {5.5, 5 - 0.8660254037844386}}},
         false,
         false,
         60},
        {"two lines, complement",
         AngleTwoLines,
         {{{0, 0}, {1, 0}, {5, 5}, {5.5, 5 - 0.8660254037844386}}},
         true,
         false,
         300},
        {"degenerate: all points equal",
         AngleThreePoints,
         {{{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}}},
         false,
         false,
         0},
        {"degenerate, complement", AngleToHorizontal, {{{0.3, 0.3}, {0.3, 0.3}}}, true, false, 0},
        {"degenerate, orthopaedic", AngleTwoLines, {{{0, 0}, {1, 0}, {2, 2}, {2, 2}}}, false, true, 0},
        {"a point without position",
         AngleThreePoints,
         {{{1, 0}, {0, 0}, {kNoPosition, kNoPosition}}},
         false,
         false,
         0},
    };
    for (const AngleCase& c : cases) {
        float v = -1;
        ASSERT_TRUE(angleValue(c.type, c.points, c.complement, c.orthopaedic, sq, &v)) << c.what;
        // Floats near 45 are about 4e-6 apart, so this tolerance accepts a whole number of degrees
        // only if it is hit exactly.
        EXPECT_NEAR(v, c.expected, 1e-9) << c.what;
    }
    float v = 0;
    EXPECT_FALSE(angleValue(-1, {}, false, false, sq, &v));
}

TEST(AngleValue, NormalisedPositionsUseTheFrameGeometry) {
    // A 45-degree line in pixels of a 640x480 frame is not 45 degrees in normalised numbers.
    const PlaneGeometry g{640, 480, 1};
    float v = 0;
    ASSERT_TRUE(
        angleValue(AngleToHorizontal, {{{0, 0.5}, {100.0 / 640, 0.5 - 100.0 / 480}}}, false, false, g, &v));
    EXPECT_NEAR(v, 45.0, 1e-9);
}
