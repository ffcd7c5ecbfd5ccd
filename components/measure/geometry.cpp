#include "components/measure/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace measure {

double ViewTransform::halfPixel() const {
    return std::lround(zoom * 100.0) > 100 ? zoom / 2 : 0.0;
}

PointD ViewTransform::fromPixels(double px, double py) const {
    const double half = halfPixel();
    // Positions arrive in single precision: the slack keeps one a hair below its pixel's edge in it.
    const auto pixel = [](double w) { return std::floor(w + 1.0 / 64); };
    return {pixel(px * zoom + half - h), pixel(py * zoom + half - v)};
}

PointD ViewTransform::fromNormalised(double fx, double fy) const {
    return fromPixels(fx * frameWidth, fy * frameHeight);
}

double PlaneGeometry::length(PointD a, PointD b) const {
    const PointD d = isotropic({b.x - a.x, b.y - a.y});
    return std::hypot(d.x, d.y);
}

namespace {

// Counter-clockwise angle on the screen (y grows downwards) from direction a to direction b, in
// [0, 360); NaN when either has no length.
double ccwDegrees(PointD a, PointD b) {
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0))
        return std::nan("");
    // Flip y so that counter-clockwise on the screen is the mathematical positive sense.
    const double ta = std::atan2(-a.y, a.x);
    const double tb = std::atan2(-b.y, b.x);
    double deg = (tb - ta) * 180.0 / std::numbers::pi;
    deg = std::fmod(deg, 360.0);
    if (deg < 0)
        deg += 360.0;
    if (deg >= 360.0)
        deg -= 360.0;
    return deg;
}

} // namespace

bool angleValue(int32_t type, const std::array<PointD, 4>& p, bool complement, bool orthopaedic,
                const PlaneGeometry& g, float* value) {
    auto dir = [&g](PointD from, PointD to) {
        // A point without a position leaves nothing to measure, like a ray of no length.
        if (!hasPosition(from.x, from.y) || !hasPosition(to.x, to.y))
            return PointD{0, 0};
        return g.isotropic({to.x - from.x, to.y - from.y});
    };
    double base = 0;
    switch (type) {
    case AngleToHorizontal:
        base = ccwDegrees({1, 0}, dir(p[0], p[1]));
        break;
    case AngleToVertical:
        base = ccwDegrees({0, -1}, dir(p[0], p[1]));
        break;
    case AngleThreePoints:
        base = ccwDegrees(dir(p[1], p[0]), dir(p[1], p[2]));
        break;
    case AngleTwoLines:
        base = ccwDegrees(dir(p[0], p[1]), dir(p[2], p[3]));
        break;
    default:
        return false;
    }
    if (std::isnan(base)) {
        *value = 0;
        return true;
    }
    // The value is reported in single precision, where a base a hair below a full turn (rays
    // pointing the same way) would round to 360: that base is no turn at all.
    if (static_cast<float>(base) >= 360.0f)
        base = 0;
    const double measured = complement ? 360.0 - base : base;
    *value = static_cast<float>(orthopaedic ? 180.0 - measured : measured);
    return true;
}

double distanceToSegment(PointD p, PointD a, PointD b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0;
    if (len2 > 0)
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

} // namespace measure
