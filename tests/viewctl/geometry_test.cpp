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
        {200, 100, 0.5, 541.0}, {50, 0, 0.5, 160.0}, {300, 0, 0.0, 1.5}, // the middle of 3 window pixels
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

// The picture's placement in whole numbers: window pixel x shows the frame pixel the mouse mapping
// puts x in, at every zoom and offset (floating point landed just below whole results before).
TEST(ViewGeometry, FramePixelOfAWindowPixelIsTheMouseMappingsAtEveryZoomAndOffset) {
    for (const int32_t zoom :
         {6, 50, 99, 100, 101, 150, 199, 250, 258, 300, 333, 600, 700, 900, 1100, 1999}) {
        int bad = 0;
        for (int32_t offset = -1000; offset <= 4000; ++offset)
            for (int32_t x = 0; x < 64; ++x) {
                const double c = zoom > 100 ? 0.5 : 0.0;
                const int64_t p = framePixelAt(x, offset, zoom);
                bad += p != int64_t(std::floor(toFrame(x, offset, zoom) + c));
                // Frame pixel p covers window pixels windowStart(p) up to windowStart(p + 1) - 1.
                bad += windowStart(p, offset, zoom) > x || windowStart(p + 1, offset, zoom) <= x;
            }
        EXPECT_EQ(bad, 0) << "zoom " << zoom;
    }
    EXPECT_EQ(framePixelAt(0, 10, 300), 3);
    EXPECT_EQ(framePixelAt(2, 10, 300), 4); // (2 + 10) x 100 / 300: a whole result
    EXPECT_EQ(framePixelAt(0, -10, 300), -4);
    EXPECT_EQ(windowStart(0, -10, 300), 10);
}

// A frame position the mouse reported for a window pixel (in single precision) comes back to that pixel.
TEST(ViewGeometry, APositionFromTheMouseLandsOnItsWindowPixel) {
    for (const int32_t zoom : {10, 100, 101, 150, 258, 300, 700, 1999})
        for (const int32_t offset : {0, 3, 1333, 4000}) {
            const View w{zoom, offset, offset, 1920, 1080};
            int bad = 0;
            for (int32_t x = 0; x < 800; ++x) {
                const double fx = toFrame(x, offset, zoom);
                bad += windowPixel(toWindowX(w, float(fx / 1920))) != x;
                bad += windowPixel(toWindowY(w, float(fx / 1080))) != x;
            }
            EXPECT_EQ(bad, 0) << "zoom " << zoom << " offset " << offset;
        }
}

TEST(ViewGeometry, FitZoom) {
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
