/*
 * Checks the 2D calibration and the 3D camera fit against scenes whose true answers are known
 * beforehand. The 2D tests build a calibration from a reference line of known length, run
 * calculate(), and then ask for lengths or hand its geometry to angleValue. The Dlt tests compute
 * image positions with a pinhole formula, fit a camera to them and compare project() with the same
 * formula at points that took no part in the fit. Image positions are fractions of the frame.
 */
#include "components/measure/calibration.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace measure;

namespace {

// The ends of the reference line come in pixels and are stored as fractions: x = 140 in a 640 wide
// frame becomes 0.21875. The division needs w and h other than 0, so a test without a frame size
// clears it afterwards.
Calib2D calib(int w, int h, float aspect, double distance, PointD a, PointD b, int32_t unit = UnitMetre) {
    Calib2D c;
    c.frameWidth = w;
    c.frameHeight = h;
    c.aspect = aspect;
    c.distance = distance;
    c.unit = unit;
    c.points = {{a.x / w, a.y / h}, {b.x / w, b.y / h}};
    return c;
}

PointD norm(double x, double y, int w, int h) {
    return {x / w, y / h};
}

// The middle point b is the corner. angleValue measures one way round, so the same corner can read
// 90 or 270 depending on the order of the outer points; folding 270 to 360 - 270 = 90 removes that
// dependence.
double rightAngle(const Calib2D& c, PointD a, PointD b, PointD d) {
    float v = 0;
    EXPECT_TRUE(angleValue(AngleThreePoints, {a, b, d}, false, false, c.geometry, &v));
    return v > 180 ? 360 - v : v;
}

} // namespace

TEST(Calib2D, SquarePixels640x480MeasureTrueLengthsAndAngles) {
    // 90 pixels are 3 units; the triangle has legs of 90 and 120 pixels.
    Calib2D c = calib(640, 480, kAspectSquare, 3.0, {50, 50}, {140, 50});
    // Lengths need a successful calculation first. Here a pixel is 3 / 90 units, so 120 pixels are
    // 4 units and the diagonal of 150 pixels is 5.
    ASSERT_EQ(c.calculate(), CalcOk);
    const PointD a = norm(100, 100, 640, 480), b = norm(190, 100, 640, 480), d = norm(190, 220, 640, 480);
    EXPECT_NEAR(c.lengthOf(a, b), 3.0, 1e-9);
    EXPECT_NEAR(c.lengthOf(b, d), 4.0, 1e-9);
    EXPECT_NEAR(c.lengthOf(a, d), 5.0, 1e-9);
    EXPECT_NEAR(rightAngle(c, a, b, d), 90.0, 1e-9);
}

TEST(Calib2D, DvFormatsMeasureTrueLengthsAndAngles) {
    // A real 3-4-5 triangle sampled with BT.601 DV pixels: 50 rows per unit, 50 / aspect columns.
    struct Dv {
        float factor;
        int w, h;
        double par;
    } formats[] = {{kAspectDvPal, 720, 576, 59.0 / 54.0}, {kAspectDvNtsc, 720, 480, 10.0 / 11.0}};
    for (const Dv& f : formats) {
        // A narrower pixel needs more columns for the same length: NTSC takes 50 / (10 / 11) = 55
        // columns a unit, PAL about 45.76. Rows stay at 50 a unit in both formats.
        const double unitX = 50.0 / f.par;
        for (bool frameGiven : {true, false}) {
            Calib2D c = calib(f.w, f.h, f.factor, 3.0, {100, 100}, {100 + 3 * unitX, 100});
            if (!frameGiven)
                c.frameWidth = c.frameHeight = 0; // the DV entries imply their frame size
            ASSERT_EQ(c.calculate(), CalcOk);
            const PointD a = norm(200, 150, f.w, f.h), b = norm(200 + 3 * unitX, 150, f.w, f.h),
                         d = norm(200 + 3 * unitX, 350, f.w, f.h);
            EXPECT_NEAR(c.lengthOf(a, b), 3.0, 1e-9) << f.factor;
            // The reference line is horizontal, so a wrong pixel ratio would cancel out in the
            // first leg. It shows in this vertical leg and in the diagonal.
            EXPECT_NEAR(c.lengthOf(b, d), 4.0, 1e-9) << f.factor;
            EXPECT_NEAR(c.lengthOf(a, d), 5.0, 1e-9) << f.factor;
            EXPECT_NEAR(rightAngle(c, a, b, d), 90.0, 1e-9) << f.factor;
        }
    }
}

TEST(Calib2D, DistancesInEachUnit) {
    const struct {
        int32_t unit;
        double distance;
        double expected;
        const char* name;
    } cases[] = {{UnitMetre, 3, 5, "m"},
                 {UnitCentimetre, 300, 500, "cm"},
                 {UnitMillimetre, 3000, 5000, "mm"},
                 {UnitNone, 3, 5, ""}};
    for (const auto& u : cases) {
        // The distance is a plain number in the chosen unit. The measured line is 90 by 120
        // pixels, so 150 long, and with 90 pixels entered as 300 cm it reads 150 / 90 x 300 = 500.
        Calib2D c = calib(640, 480, kAspectSquare, u.distance, {0, 0}, {90, 0}, u.unit);
        ASSERT_EQ(c.calculate(), CalcOk);
        EXPECT_NEAR(c.lengthOf(norm(10, 10, 640, 480), norm(100, 130, 640, 480)), u.expected, 1e-9);
        EXPECT_EQ(unitName(u.unit), QString::fromLatin1(u.name));
    }
}

TEST(Calib2D, CalculateFails) {
    Calib2D same = calib(640, 480, kAspectSquare, 3.0, {50, 50}, {50, 50});
    EXPECT_EQ(same.calculate(), CalcSamePoints);
    EXPECT_FALSE(same.calculated);
    Calib2D zero = calib(640, 480, kAspectSquare, 0.0, {50, 50}, {60, 50});
    EXPECT_EQ(zero.calculate(), CalcNoDistance);
    Calib2D noAspect = calib(640, 480, 0.0f, 3.0, {50, 50}, {60, 50});
    EXPECT_EQ(noAspect.calculate(), CalcNoAspect);
    // Square pixels imply no frame size, unlike the DV factors, so a width of 0 is an error here.
    Calib2D noFrame = calib(640, 480, kAspectSquare, 3.0, {50, 50}, {60, 50});
    noFrame.frameWidth = 0;
    EXPECT_EQ(noFrame.calculate(), CalcNoFrameSize);
    Calib2D missing = calib(640, 480, kAspectSquare, 3.0, {50, 50}, {60, 50});
    // An end without a position, like a list with one point below, leaves no reference line and
    // gives the same code as coinciding ends.
    missing.points[1] = {kNoPosition, kNoPosition};
    EXPECT_EQ(missing.calculate(), CalcSamePoints);
    Calib2D onePoint = calib(640, 480, kAspectSquare, 3.0, {50, 50}, {60, 50});
    onePoint.points.resize(1);
    EXPECT_EQ(onePoint.calculate(), CalcSamePoints);
}

namespace {
// A pinhole camera 10 units in front of the origin looking along +z, image normalised to 0..1.
void camera(double x, double y, double z, double* u, double* v) {
    // The depth is 0 in the camera's plane at z = -10 and negative behind it. Behind the camera
    // the formula still yields finite numbers, so project() has to test the side itself.
    const double depth = z + 10.0;
    *u = 0.5 + 0.8 * x / depth + 0.05 * y / depth;
    *v = 0.5 + 0.8 * y / depth;
}
} // namespace

TEST(Dlt, ProjectsKnownPoints) {
    std::vector<ControlPoint> cps;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the signs, so i = 5 gives (1, -1, 1) and the eight points
        // are the corners of a cube.
        ControlPoint p{double(i & 1 ? 1 : -1), double(i & 2 ? 1 : -1), double(i & 4 ? 1 : -1)};
        camera(p.x, p.y, p.z, &p.u, &p.v);
        cps.push_back(p);
    }
    int32_t result = -1;
    const auto dlt = Dlt::fit(cps, &result);
    ASSERT_TRUE(dlt);
    EXPECT_EQ(result, CalcOk);
    for (const auto& w : {std::array<double, 3>{0, 0, 0}, {0.3, -0.7, 0.2}, {2.5, 1.5, -3}}) {
        double u = 0, v = 0, eu = 0, ev = 0;
        ASSERT_TRUE(dlt->project(w[0], w[1], w[2], &u, &v));
        camera(w[0], w[1], w[2], &eu, &ev);
        EXPECT_NEAR(u, eu, 1e-9);
        EXPECT_NEAR(v, ev, 1e-9);
    }
    double u = 0, v = 0;
    EXPECT_FALSE(dlt->project(0, 0, -11, &u, &v)) << "behind the camera";
    EXPECT_FALSE(dlt->project(0, 0, -10, &u, &v)) << "in the camera's plane";
    EXPECT_FALSE(dlt->project(kNoPosition, 0, 0, &u, &v));
}

// Such a fit finds the camera only up to a factor whose sign is free, so the sign of the depth
// alone does not tell front from behind. The control points settle it, since the camera saw them.
TEST(Dlt, InFrontIsTheControlPointsSideWhereverTheOriginLies) {
    // Cameras looking along +z from (0, 0, cz) at eight corners of a box at z = z0 to z0 + 2.
    struct Case {
        const char* what;
        double cz, z0;
    } const cases[] = {
        {"origin in front", -10, -1},
        {"origin behind the camera", 5, 10},
        {"origin in the camera's plane", 0, 10},
        {"origin far behind, control points far away", 1000, 1010},
    };
    for (const Case& c : cases) {
        auto image = [&c](double x, double y, double z, double* u, double* v) {
            const double depth = z - c.cz;
            *u = 0.5 + 0.8 * x / depth + 0.05 * y / depth;
            *v = 0.5 + 0.8 * y / depth;
        };
        std::vector<ControlPoint> cps;
        for (int i = 0; i < 8; ++i) {
            ControlPoint p{double(i & 1 ? 1 : -1), double(i & 2 ? 1 : -1), c.z0 + (i & 4 ? 2 : 0)};
            image(p.x, p.y, p.z, &p.u, &p.v);
            cps.push_back(p);
        }
        int32_t result = -1;
        const auto dlt = Dlt::fit(cps, &result);
        ASSERT_TRUE(dlt) << c.what;
        EXPECT_EQ(result, CalcOk) << c.what;
        for (const auto& w : {std::array<double, 3>{0, 0, c.z0 + 1},
                              {0.3, -0.7, c.z0 + 0.5},
                              {2.5, 1.5, c.z0 + 3},
                              {0.1, 0.1, c.cz + 0.5}}) {
            double u = 0, v = 0, eu = 0, ev = 0;
            ASSERT_TRUE(dlt->project(w[0], w[1], w[2], &u, &v)) << c.what << " z " << w[2];
            image(w[0], w[1], w[2], &eu, &ev);
            EXPECT_NEAR(u, eu, 1e-6) << c.what;
            EXPECT_NEAR(v, ev, 1e-6) << c.what;
        }
        double u = 0, v = 0;
        EXPECT_FALSE(dlt->project(0.2, 0.1, c.cz - 1, &u, &v)) << c.what << ": behind the camera";
        EXPECT_FALSE(dlt->project(0.2, 0.1, c.cz, &u, &v)) << c.what << ": in the camera's plane";
    }
}

TEST(Dlt, RefusesTooFewOrCoplanarPoints) {
    std::vector<ControlPoint> cps;
    for (int i = 0; i < 9; ++i) {
        // A 3 x 3 grid in the plane z = 0: enough points in number, but without any depth, hence
        // CalcDegenerate. The five kept later are coplanar too, yet the answer is
        // CalcTooFewPoints, so the count takes precedence.
        ControlPoint p{double(i % 3), double(i / 3), 0.0};
        camera(p.x, p.y, p.z, &p.u, &p.v);
        cps.push_back(p);
    }
    int32_t result = -1;
    EXPECT_FALSE(Dlt::fit(cps, &result));
    EXPECT_EQ(result, CalcDegenerate);
    cps.resize(5);
    EXPECT_FALSE(Dlt::fit(cps, &result));
    EXPECT_EQ(result, CalcTooFewPoints);
}
