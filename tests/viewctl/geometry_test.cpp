// The coordinate rules of the view, on the examples its users check by hand.
#include "viewctl/geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace vxvview::geo;

TEST(ViewGeometry, NormalisedPositionToWindow) {
    struct Case {
        int32_t zoom, h;
        double fx, x;
    } cases[] = {
        {100, 0, 0.5, 320.0}, // half of a 640-pixel frame
        {200, 0, 0.5, 641.0}, // 640 plus half a frame pixel at 200 %
        {200, 100, 0.5, 541.0}, {50, 0, 0.5, 160.0}, {300, 0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        const View w{c.zoom, c.h, 0, 640, 480};
        EXPECT_DOUBLE_EQ(toWindowX(w, c.fx), c.x) << c.zoom << " " << c.h;
    }
    EXPECT_DOUBLE_EQ(toWindowY(View{200, 0, 40, 640, 480}, 0.25), 240.0 + 1 - 40);
}

TEST(ViewGeometry, WindowToFrame) {
    struct Case {
        int32_t x, offset, zoom;
        double f;
    } cases[] = {
        {50, 100, 200, 74.5}, // (50 + 100) x 100 / 200 - 0.5
        {50, 100, 100, 150.0}, {50, 0, 50, 100.0}, {0, 0, 300, -0.5}, {7, 20, 300, 27 / 3.0 - 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(toFrame(c.x, c.offset, c.zoom), c.f) << c.x << " " << c.offset << " " << c.zoom;
}

TEST(ViewGeometry, SourceOffsetAndFit) {
    EXPECT_EQ(sourceOffset(100, 200).pixel, 50);
    EXPECT_EQ(sourceOffset(101, 200).pixel, 50);
    EXPECT_EQ(sourceOffset(101, 200).shift, 1);
    EXPECT_EQ(sourceOffset(10, 300).pixel, 3);
    EXPECT_EQ(sourceOffset(10, 300).shift, 1);
    EXPECT_EQ(sourceOffset(-10, 300).pixel, -3);
    EXPECT_EQ(fitZoom(320, 240, 640, 480), 50);
    EXPECT_EQ(fitZoom(640, 100, 640, 480), 20);
    EXPECT_EQ(fitZoom(1, 1, 640, 480), 0);
}

TEST(ViewGeometry, TrackerStaysInsideTheFrame) {
    // A 640-pixel frame at 200 %: moving a 200-pixel-wide rectangle past the right edge stops at 1280.
    EXPECT_EQ(boundTracker({1200, 20, 1400, 120}, 200, 100, 1280, 960), (Edges{1080, 20, 1280, 120}));
    EXPECT_EQ(boundTracker({-30, -5, 170, 95}, 200, 100, 1280, 960), (Edges{0, 0, 200, 100}));
    // A resize is cut at the edges instead.
    EXPECT_EQ(boundTracker({-30, 20, 1400, 120}, 200, 100, 1280, 960), (Edges{0, 20, 1280, 120}));
}

TEST(ViewGeometry, PointerScrollsToTheMiddleNeverBelowZero) {
    bool scrolled = false;
    int32_t h = 0;
    // Inside the client area: no scrolling.
    EXPECT_EQ(pointerPosition(100, 200, h, 640, scrolled), 201);
    EXPECT_FALSE(scrolled);
    // Beyond it: the offset moves so the pointer lands at the middle.
    h = 0;
    const int32_t px = pointerPosition(1000, 200, h, 640, scrolled);
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(h, 2001 - 320);
    EXPECT_EQ(px, 319);
    // Left of the client area with a small offset: the offset stops at 0.
    h = 50;
    pointerPosition(-10, 100, h, 640, scrolled);
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(h, 0);
}

} // namespace
