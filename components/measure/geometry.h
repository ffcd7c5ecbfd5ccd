#pragma once
// Plane geometry shared by the measuring objects: the frame-to-window transform, angle and
// length arithmetic on normalised positions, and point-to-shape distances for hit tests.
#include <array>
#include <cstdint>

namespace measure {

// A coordinate at or below this value means "no position".
constexpr double kNoPosition = -1e9;
inline bool hasPosition(double x, double y) {
    return x > kNoPosition && y > kNoPosition;
}

struct PointD {
    double x = 0;
    double y = 0;
};

// Maps frame positions to window pixels for one paint: zoom factor (zoom percent / 100), scroll
// offsets in window pixels and the frame extent that normalised positions refer to.
struct ViewTransform {
    double zoom = 1.0;
    double h = 0;
    double v = 0;
    double frameWidth = 1;
    double frameHeight = 1;

    // Above 100 percent a whole frame position is the middle of its magnified pixel: half a frame
    // pixel in window pixels there, 0 at or below 100 percent (the view's mouse mapping).
    double halfPixel() const;
    // The window pixel a frame pixel position lies in: the one the mouse was over when the view
    // reported that position, so a drawn point lands on the clicked pixel of the picture.
    PointD fromPixels(double px, double py) const;
    // Window position of a normalised position (0..1 across the frame).
    PointD fromNormalised(double fx, double fy) const;
};

// Window pixel position to painter coordinates: the middle of window pixel x is x + 0.5.
inline PointD pixelCentre(PointD w) {
    return {w.x + 0.5, w.y + 0.5};
}

// How normalised positions become lengths: normalised x times width times pixel aspect (pixel
// width over pixel height) and normalised y times height are lengths in one isotropic unit.
struct PlaneGeometry {
    double width = 1;
    double height = 1;
    double pixelAspect = 1;

    PointD isotropic(PointD normalisedDelta) const {
        return {normalisedDelta.x * width * pixelAspect, normalisedDelta.y * height};
    }
    double length(PointD a, PointD b) const;
};

// The angle types of an angle object.
enum AngleType : int32_t {
    AngleToHorizontal = 1,
    AngleToVertical = 2,
    AngleThreePoints = 3,
    AngleTwoLines = 4,
};

// The measured angle in degrees, in single precision as the angle object reports it. The base
// angle runs counter-clockwise as seen on the screen, 0 <= a < 360: for three points from ray 1->0 to ray
// 1->2, for two lines from direction 0->1 to direction 2->3, to the horizontal from the rightward horizontal
// to 0->1, to the vertical from the upward vertical to 0->1. `complement` measures the other side (360 - a,
// so 0 < c <= 360). An orthopaedic angle is the deviation from a straight line, 180 - that (-180 < o <= 180,
// with the complement -180 <= o < 180). A ray of no length measures 0. Returns false for an unknown type.
bool angleValue(int32_t type, const std::array<PointD, 4>& points, bool complement, bool orthopaedic,
                const PlaneGeometry& g, float* value);

// Distance from p to the segment a-b.
double distanceToSegment(PointD p, PointD a, PointD b);

} // namespace measure
