#pragma once
// The view's coordinate rules: frame and normalised positions to window pixels and back, the source
// offsets of a scrolled frame, the zoom that fits a rectangle, the tracker and the pointer.
// Pure functions; any thread.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vxvview::geo {

// Zoom in percent, offsets in window pixels, the frame extent for normalised positions.
struct View {
    int32_t zoom = 100;
    int32_t h = 0;
    int32_t v = 0;
    int32_t extentW = 1;
    int32_t extentH = 1;
};

// Above 100 percent a whole frame position is the middle of its pixel (the mouse reports a window
// pixel's left edge less this half); at or below, a whole position is the pixel's left edge.
inline double halfPixel(int32_t zoom) {
    return zoom > 100 ? zoom / 200.0 : 0.0;
}

// A frame position in window coordinates (real): window pixel x covers x up to x + 1, so the mouse
// over pixel x reports the position that comes back here as x.
inline double toWindowX(const View& w, double fx) {
    return fx * w.zoom * w.extentW / 100.0 + halfPixel(w.zoom) - w.h;
}
inline double toWindowY(const View& w, double fy) {
    return fy * w.zoom * w.extentH / 100.0 + halfPixel(w.zoom) - w.v;
}

// The window pixel a window coordinate lies in. Positions come back from the mouse in single
// precision; the slack keeps one that lands a hair below its pixel's edge in that pixel.
inline int32_t windowPixel(double x) {
    return int32_t(std::floor(x + 1.0 / 64));
}

// A window position in frame pixels: above 100 percent a window pixel lies inside a frame pixel,
// whose middle is the whole number.
inline double toFrame(int32_t windowPos, int32_t offset, int32_t zoom) {
    const double c = zoom > 100 ? 0.5 : 0.0;
    return (windowPos + offset) * 100.0 / zoom - c;
}

// The frame pixel that window pixel `windowPos` shows along one axis: the one the mouse maps it to,
// floor((windowPos + offset) * 100 / zoom), in whole numbers.
inline int64_t framePixelAt(int64_t windowPos, int32_t offset, int32_t zoom) {
    const int64_t n = (windowPos + offset) * 100;
    return n >= 0 ? n / zoom : -((-n + zoom - 1) / zoom);
}

// The first window pixel that shows frame pixel p (or a later one): ceil(p * zoom / 100) - offset.
inline int64_t windowStart(int64_t p, int32_t offset, int32_t zoom) {
    const int64_t n = p * zoom;
    return (n >= 0 ? (n + 99) / 100 : -(-n / 100)) - offset;
}

// The zoom that fits a w x h extent into a rectangle of rw x rh.
inline int32_t fitZoom(int32_t rw, int32_t rh, int32_t w, int32_t h) {
    const double z = std::min(double(rw) / std::max(w, 1), double(rh) / std::max(h, 1));
    return int32_t(std::trunc(z * 100.0 + 0.0001));
}

// A frame-pixel edge at a scale, in window pixels.
inline int32_t scaled(double frameEdge, double scale) {
    return int32_t(std::trunc(frameEdge * scale + 0.5));
}

// An edge rectangle (right and bottom exclusive).
struct Edges {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

// Keeps a tracker rectangle inside 0..maxX, 0..maxY after a drag: a moved rectangle keeps its size,
// a resized one is cut.
inline Edges boundTracker(Edges r, int32_t oldWidth, int32_t oldHeight, int32_t maxX, int32_t maxY) {
    if (r.width() == oldWidth && r.height() == oldHeight) {
        if (r.left < 0) {
            r.left = 0;
            r.right = oldWidth;
        }
        if (r.right > maxX) {
            r.right = maxX;
            r.left = maxX - oldWidth;
        }
        if (r.top < 0) {
            r.top = 0;
            r.bottom = oldHeight;
        }
        if (r.bottom > maxY) {
            r.bottom = maxY;
            r.top = maxY - oldHeight;
        }
    } else {
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, maxX);
        r.bottom = std::min(r.bottom, maxY);
    }
    return r;
}

// Where MovePointer puts the pointer for a frame position p (frame pixels) along one axis with the
// client size `client`: scrolls `offset` (never below 0) when the position lies outside. Returns the
// window position; `scrolled` tells whether the offset changed.
inline int32_t pointerPosition(double p, int32_t zoom, int32_t& offset, int32_t client, bool& scrolled) {
    int32_t px = int32_t(std::trunc(zoom * (p * 0.01 + 0.005) - offset + 0.5));
    scrolled = false;
    if (px <= 0 || px >= client) {
        offset = std::max(0, offset + px - client / 2);
        scrolled = true;
        px = int32_t(std::trunc(p * zoom * 0.01 - offset + 0.5));
    }
    return px;
}

} // namespace vxvview::geo
