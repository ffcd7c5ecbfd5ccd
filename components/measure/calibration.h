#pragma once
// Calibration arithmetic: the 2D reference-distance calibration and the 3D direct linear
// transformation (11 parameters) of a camera.
#include "components/measure/geometry.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace measure {

// Unit codes of a 2D calibration.
enum UnitCode : int32_t { UnitNone = -1, UnitMetre = 1, UnitCentimetre = 2, UnitMillimetre = 3 };
QString unitName(int32_t code);

// The aspect factors the calibration dialog offers for its video formats.
constexpr float kAspectDvPal = 1.356337f;
constexpr float kAspectDvNtsc = 1.640625f;
constexpr float kAspectSquare = 1.0f;

// Pixel width over pixel height for an aspect factor. The two DV entries name a frame format, not
// a ratio usable on normalised positions; they stand for the ITU-R BT.601 sampling of 4:3 DV
// (PAL 59/54, NTSC 10/11). Any other positive factor is taken as the pixel aspect itself.
double pixelAspectOf(double aspectFactor);
// The frame size a format entry implies, when it implies one (the DV formats).
std::optional<std::pair<int, int>> frameSizeOf(double aspectFactor);

// Result codes of Calculate; 0 is success.
enum CalcResult : int32_t {
    CalcOk = 0,
    CalcNoDistance = 1,   // reference distance 0 or less
    CalcSamePoints = 2,   // reference points coincide (or lack a position)
    CalcNoAspect = 3,     // aspect factor 0 or less
    CalcNoFrameSize = 4,  // the frame size is neither given nor implied by the aspect factor
    CalcTooFewPoints = 5, // 3D: fewer than six control points
    CalcDegenerate = 6,   // 3D: the control points do not determine a camera (coplanar, ...)
};

// A 2D calibration: two reference points (normalised) a known distance apart.
struct Calib2D {
    int32_t unit = UnitCentimetre;
    double distance = 0;
    float aspect = 0;
    int32_t frameWidth = 0; // pixels; 0 = not given
    int32_t frameHeight = 0;
    std::vector<PointD> points; // reference points 0 and 1, then figure points

    // Filled by calculate().
    bool calculated = false;
    PlaneGeometry geometry;
    double unitsPerLength = 0; // calibration units per isotropic length unit

    int32_t calculate();
    // The length between two normalised positions in calibration units (needs calculate()).
    double lengthOf(PointD a, PointD b) const { return unitsPerLength * geometry.length(a, b); }
    // The frame geometry the calibration measures in, even before calculate() (for angles).
    std::optional<PlaneGeometry> frameGeometry() const;
};

// One control point of a 3D calibration: world position and its normalised image position.
struct ControlPoint {
    double x = 0, y = 0, z = 0;
    double u = kNoPosition, v = kNoPosition;
};

// A camera as a direct linear transformation: u = (L1 X + L2 Y + L3 Z + L4) / d and
// v = (L5 X + L6 Y + L7 Z + L8) / d with d = L9 X + L10 Y + L11 Z + L12. Eleven of the twelve are
// free: the fit fixes d to 1 at the control points' centroid, so d is positive in front of the
// camera wherever the world's origin lies.
struct Dlt {
    std::array<double, 12> l{};

    // Least-squares fit to at least six control points that do not all lie in one plane.
    static std::optional<Dlt> fit(const std::vector<ControlPoint>& points, int32_t* result = nullptr);
    // Image position of a world point; false when the point lies on or behind the camera's plane
    // (the side away from the control points), or has no position.
    bool project(double x, double y, double z, double* u, double* v) const;
};

} // namespace measure
