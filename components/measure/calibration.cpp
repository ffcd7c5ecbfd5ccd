/*
 * Turns calibration input into scales and camera coefficients. On the 2D path the aspect factor
 * yields a frame size and pixel aspect, these form a PlaneGeometry, and the known distance divided
 * by the reference length in it gives the scale that lengthOf multiplies by. On the 3D path each
 * usable control point adds two linear equations, a QR solver finds eleven coefficients in centred
 * and scaled coordinates, and these are carried back to world coordinates for project to evaluate.
 * Both paths report failure through CalcResult codes. calculate must run again after its inputs
 * change, since lengthOf reads only stored results.
 */
#include "components/measure/calibration.h"

#include <cmath>

namespace measure {

QString unitName(int32_t code) {
    switch (code) {
    case UnitMetre:
        return QStringLiteral("m");
    case UnitCentimetre:
        return QStringLiteral("cm");
    case UnitMillimetre:
        return QStringLiteral("mm");
    default:
        return QString();
    }
}

namespace {
// The factors are float constants, while a caller may pass a double typed in decimal. Rounding to
// float near 1.36 shifts a value by less than 1e-7, so the tolerance absorbs that and still keeps
// the two formats apart.
bool sameFactor(double a, float b) {
    return std::fabs(a - static_cast<double>(b)) < 1e-6;
}
} // namespace

double pixelAspectOf(double aspectFactor) {
    if (sameFactor(aspectFactor, kAspectDvPal))
        return 59.0 / 54.0;
    if (sameFactor(aspectFactor, kAspectDvNtsc))
        return 10.0 / 11.0;
    // Zero and negative factors come back unchanged, so a caller has to reject them first, as
    // frameGeometry does.
    return aspectFactor;
}

std::optional<std::pair<int, int>> frameSizeOf(double aspectFactor) {
    if (sameFactor(aspectFactor, kAspectDvPal))
        return std::make_pair(720, 576);
    if (sameFactor(aspectFactor, kAspectDvNtsc))
        return std::make_pair(720, 480);
    return std::nullopt;
}

std::optional<PlaneGeometry> Calib2D::frameGeometry() const {
    // Written as a negation so that NaN is refused too.
    if (!(aspect > 0))
        return std::nullopt;
    int w = frameWidth;
    int h = frameHeight;
    // One missing dimension discards both: width 1024 with height 0 and the PAL factor measures in
    // 720 x 576.
    if (w <= 0 || h <= 0) {
        const auto implied = frameSizeOf(aspect);
        if (!implied)
            return std::nullopt;
        w = implied->first;
        h = implied->second;
    }
    return PlaneGeometry{double(w), double(h), pixelAspectOf(aspect)};
}

int32_t Calib2D::calculate() {
    // Cleared before the checks, so a failed run leaves a scale of 0 and not the one from earlier
    // inputs. The order of the checks decides which code is reported when several inputs are bad.
    calculated = false;
    unitsPerLength = 0;
    if (!(distance > 0))
        return CalcNoDistance;
    if (!(aspect > 0))
        return CalcNoAspect;
    if (points.size() < 2 || !hasPosition(points[0].x, points[0].y) || !hasPosition(points[1].x, points[1].y))
        return CalcSamePoints;
    // The aspect was checked above, so an empty result here can only mean a missing frame size.
    const auto g = frameGeometry();
    if (!g)
        return CalcNoFrameSize;
    const double reference = g->length(points[0], points[1]);
    if (!(reference > 0))
        return CalcSamePoints;
    geometry = *g;
    // In a 1920 x 1080 frame with square pixels, points 0.5 apart horizontally are 960 length
    // units apart; a distance of 48 then gives 0.05 units per length.
    unitsPerLength = distance / reference;
    calculated = true;
    return CalcOk;
}

namespace {

// Solves the over-determined system a x = b (rows x 11, row-major) in the least-squares sense by
// Householder QR; false when the columns are (nearly) dependent.
bool leastSquares(std::vector<double> a, std::vector<double> b, size_t rows, std::array<double, 11>* x) {
    constexpr size_t n = 11;
    auto at = [&a](size_t r, size_t c) -> double& { return a[r * n + c]; };
    double largest = 0;
    for (double e : a)
        largest = std::max(largest, std::fabs(e));
    // The limit for a vanishing pivot grows with the largest entry but never drops below 1e-12.
    const double tiny = std::max(largest, 1.0) * 1e-12;
    for (size_t k = 0; k < n; ++k) {
        double norm = 0;
        for (size_t r = k; r < rows; ++r)
            norm += at(r, k) * at(r, k);
        norm = std::sqrt(norm);
        // What remains of column k from the diagonal down is the part that the earlier columns
        // cannot express. Almost nothing left means the column depends on them and the solution is
        // not unique.
        if (norm < tiny)
            return false;
        // The sign is opposite to the diagonal's, so the subtraction below adds magnitudes and
        // loses no digits: diagonal 3 and norm 5 give alpha -5 and vk[0] = 8.
        const double alpha = at(k, k) > 0 ? -norm : norm;
        std::vector<double> vk(rows - k);
        for (size_t r = k; r < rows; ++r)
            vk[r - k] = at(r, k);
        vk[0] -= alpha;
        double vnorm2 = 0;
        for (double e : vk)
            vnorm2 += e * e;
        if (vnorm2 == 0)
            continue;
        // Reflects the remaining columns, which zeroes column k below its diagonal. Columns before
        // k are already zero in these rows and need no work.
        for (size_t c = k; c < n; ++c) {
            double dot = 0;
            for (size_t r = k; r < rows; ++r)
                dot += vk[r - k] * at(r, c);
            const double f = 2 * dot / vnorm2;
            for (size_t r = k; r < rows; ++r)
                at(r, c) -= f * vk[r - k];
        }
        // The right side gets the same reflection. Reflections keep lengths, so the least-squares
        // solution stays the same.
        double dot = 0;
        for (size_t r = k; r < rows; ++r)
            dot += vk[r - k] * b[r];
        const double f = 2 * dot / vnorm2;
        for (size_t r = k; r < rows; ++r)
            b[r] -= f * vk[r - k];
    }
    // Back substitution from the last unknown up. Only the first eleven entries of b are used; the
    // rest hold the residual that no solution can remove.
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t c = k + 1; c < n; ++c)
            s -= at(k, c) * (*x)[c];
        if (std::fabs(at(k, k)) < tiny)
            return false;
        (*x)[k] = s / at(k, k);
    }
    return true;
}

} // namespace

std::optional<Dlt> Dlt::fit(const std::vector<ControlPoint>& points, int32_t* result) {
    auto fail = [result](int32_t code) {
        if (result)
            *result = code;
        return std::optional<Dlt>();
    };
    std::vector<const ControlPoint*> usable;
    for (const ControlPoint& p : points)
        if (hasPosition(p.u, p.v))
            usable.push_back(&p);
    // Each point gives two equations for eleven unknowns: five points give ten, six give twelve.
    // Only points with an image position count.
    if (usable.size() < 6)
        return fail(CalcTooFewPoints);
    // The control points are all in front of the camera, and so is their centroid (a half-space is
    // convex): fixing the denominator to 1 there, never at the world's origin, which may lie behind
    // the camera or in its plane. Scaling to unit spread keeps the system well conditioned.
    double c[3] = {0, 0, 0};
    for (const ControlPoint* p : usable)
        c[0] += p->x, c[1] += p->y, c[2] += p->z;
    for (double& e : c)
        e /= double(usable.size());
    double spread = 0;
    for (const ControlPoint* p : usable)
        spread += std::hypot(p->x - c[0], p->y - c[1], p->z - c[2]);
    spread /= double(usable.size());
    // A spread of 0 means all points coincide; NaN or infinite coordinates are caught here as
    // well.
    if (!(spread > 0) || !std::isfinite(spread))
        return fail(CalcDegenerate);
    const double s = 1.0 / spread;

    const size_t rows = usable.size() * 2;
    std::vector<double> a(rows * 11, 0.0);
    std::vector<double> b(rows, 0.0);
    for (size_t i = 0; i < usable.size(); ++i) {
        const ControlPoint& p = *usable[i];
        const double x = (p.x - c[0]) * s, y = (p.y - c[1]) * s, z = (p.z - c[2]) * s;
        // The equation u = (n0 x + n1 y + n2 z + n3) / (n8 x + n9 y + n10 z + 1) is multiplied out
        // and sorted so that u alone stands on the right; v does the same with n4 to n7. Entries
        // not set here must stay 0. The fit therefore minimises the error of the multiplied
        // equations, not the distance in the image.
        double* ru = &a[(2 * i) * 11];
        double* rv = &a[(2 * i + 1) * 11];
        ru[0] = x, ru[1] = y, ru[2] = z, ru[3] = 1;
        ru[8] = -p.u * x, ru[9] = -p.u * y, ru[10] = -p.u * z;
        rv[4] = x, rv[5] = y, rv[6] = z, rv[7] = 1;
        rv[8] = -p.v * x, rv[9] = -p.v * y, rv[10] = -p.v * z;
        b[2 * i] = p.u;
        b[2 * i + 1] = p.v;
    }
    std::array<double, 11> n{};
    // Coplanar points end here, because their x, y, z and constant columns are dependent.
    if (!leastSquares(std::move(a), std::move(b), rows, &n))
        return fail(CalcDegenerate);
    // Back to world coordinates: each row r1 x' + r2 y' + r3 z' + r4 with x' = (x - cx) s.
    Dlt d;
    auto unscale = [&](size_t from, double constant, size_t to) {
        d.l[to] = n[from] * s;
        d.l[to + 1] = n[from + 1] * s;
        d.l[to + 2] = n[from + 2] * s;
        // Moves the centring into the constant. With n = 4, s = 0.5 and a centre of 10 on one
        // axis, the coefficient is 2 and the constant drops by 20, so at the centroid only the
        // original constant remains.
        d.l[to + 3] = constant - (d.l[to] * c[0] + d.l[to + 1] * c[1] + d.l[to + 2] * c[2]);
    };
    unscale(0, n[3], 0);
    unscale(4, n[7], 4);
    unscale(8, 1.0, 8);
    for (double e : d.l)
        if (!std::isfinite(e))
            return fail(CalcDegenerate);
    if (result)
        *result = CalcOk;
    return d;
}

bool Dlt::project(double x, double y, double z, double* u, double* v) const {
    if (x <= kNoPosition || y <= kNoPosition || z <= kNoPosition)
        return false;
    const double den = l[8] * x + l[9] * y + l[10] * z + l[11];
    // The denominator is 1 at the centroid and falls to 0 at the camera's plane. The small margin
    // avoids dividing by almost nothing, and NaN fails the test too.
    if (!(den > 1e-9))
        return false;
    *u = (l[0] * x + l[1] * y + l[2] * z + l[3]) / den;
    *v = (l[4] * x + l[5] * y + l[6] * z + l[7]) / den;
    // Here *u and *v have been written even when the result is false; the earlier returns leave
    // them untouched.
    return std::isfinite(*u) && std::isfinite(*v);
}

} // namespace measure
