// Stick figures and calibration figures: where their points, lines and circles land.
#include "components/measure/interfaces.h"
#include "platform/com/factory.h"
#include "tests/viewctl/host.h"

#include <gtest/gtest.h>

namespace {

using namespace vxvview;
using com::Ptr;

constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

// A 320 x 240 video on frame 2 with a figure of two points (ids 1 and 2) and two connections in
// green: a line from 1 to 2 and a circle of 5 frame pixels around 1.
struct StickFixture {
    vvtest::Host host;
    Ptr<measure::IPointSpec> figure;
    StickFixture() {
        EXPECT_EQ(host.open(vvtest::patternVideo(QStringLiteral("stick.mkv"), {320, 240}, 4)), 0);
        host.vv().put_AVIFrame(2);
        figure = com::createInstance<measure::IPointSpec>(measure::CLSID_PointSpecification);
        figure->AddPoint(1);
        figure->AddPoint(2);
        figure->AddConnection(1, 2, 0x00FF00);
        figure->AddConnection(1, -5, 0x00FF00);
        host.vv().put_Specification(figure.get());
        host.vv().put_PenWidth(1);
        host.vv().put_ConnectionsVisible(true);
        host.vv().put_PointsVisible(true);
    }
    Ptr<measure::IVexaData> data(int32_t frame) {
        auto factory = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
        Ptr<measure::IVexaData> d;
        factory->NewData(-1, 1, &d);
        d->SetPoint(1, frame, 0.25, 0.5, 0);
        d->SetPoint(2, frame, 0.75, 0.5, 0);
        return d;
    }
};

bool anyNear(const QImage& img, QPoint p, QRgb color) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.pixel(p + QPoint(dx, dy)) == color)
                return true;
    return false;
}

TEST(ViewFigures, StickFigureLinesCirclesAndPoints) {
    StickFixture f;
    f.host.vv().put_RawDatas(f.data(2).get());
    f.host.vv().put_Flag(VVVW_DRAW_STICK, 1);
    QImage img = f.host.grab();
    // Point 1 at 0.25 x 320 = 80, 0.5 x 240 = 120; the line runs to 240.
    EXPECT_EQ(img.pixel(160, 120), kGreen);
    EXPECT_EQ(img.pixel(80, 118), kRed) << "the point's cross";
    EXPECT_EQ(img.pixel(78, 120), kRed);
    EXPECT_TRUE(anyNear(img, {80, 120 - 5}, kGreen)) << "a circle of 5 frame pixels";
    // At 200 % the circle's radius is 10 window pixels, around (161, 241).
    f.host.vv().put_Zoom(200);
    img = f.host.grab();
    EXPECT_TRUE(anyNear(img, {161, 241 - 10}, kGreen));
    EXPECT_FALSE(anyNear(img, {161, 241 - 5}, kGreen));
    // Switched off, nothing is drawn.
    f.host.vv().put_Flag(VVVW_DRAW_STICK, 0);
    img = f.host.grab();
    EXPECT_NE(img.pixel(321, 241), kGreen);
}

TEST(ViewFigures, TimeOffsetChoosesTheDataFrame) {
    StickFixture f;
    // At 25 frames/s an offset of 0.5 s is 12.5 frames, rounded away from zero: frame 2 reads 15.
    f.host.vv().put_RawDatas(f.data(15).get());
    f.host.vv().put_Flag(VVVW_DRAW_STICK, 1);
    EXPECT_NE(f.host.grab().pixel(160, 120), kGreen);
    f.host.vv().put_AVIFrameOffset(0.5f);
    EXPECT_EQ(f.host.grab().pixel(160, 120), kGreen);
    f.host.vv().put_AVIFrame(3);
    EXPECT_NE(f.host.grab().pixel(160, 120), kGreen);
}

TEST(ViewFigures, CalibrationFigure2D) {
    StickFixture f;
    auto factory = com::createInstance<measure::ICalibFactory>(measure::CLSID_CalibFactory);
    Ptr<measure::ICal2D> cal;
    factory->NewCal2D(&cal);
    ASSERT_TRUE(cal);
    cal->put_PointX(0, 0.25f);
    cal->put_PointY(0, 0.25f);
    cal->put_PointX(1, 0.75f);
    cal->put_PointY(1, 0.25f);
    Ptr<measure::IPointSpec> figure;
    cal->get_CalSpecification(&figure);
    ASSERT_TRUE(figure);
    int32_t points = 0, connections = 0;
    figure->get_PointCount(&points);
    figure->get_ConnectionCount(&connections);
    f.host.vv().put_Cal2D(cal.get());
    f.host.vv().put_Flag(VVVW_DRAW_CALIB2D, 1);
    const QImage img = f.host.grab();
    // The reference points carry crosses and the reference line joins them.
    ASSERT_GE(points, 2);
    ASSERT_EQ(connections, 1);
    EXPECT_EQ(img.pixel(80, 58), kRed);
    EXPECT_EQ(img.pixel(240, 58), kRed);
    EXPECT_NE(img.pixel(80, 62), kRed) << "calibration crosses end a pixel earlier";
    int32_t color = 0;
    figure->get_ConnectionColor(0, &color);
    EXPECT_EQ(img.pixel(160, 60), qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
}

} // namespace

namespace {

Ptr<measure::ICal3D> calibration3D() {
    int32_t result = -1;
    Ptr<measure::ICal3D> cal = vvtest::affineCal3D(result);
    EXPECT_EQ(result, 0);
    return cal;
}

TEST(ViewFigures, StickFigure3DThroughTheProjection) {
    StickFixture f;
    auto factory = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    Ptr<measure::IVexaData> data;
    factory->NewData(-1, 1, &data);
    data->put_FrameRate(25);
    // Frame 2 at 25 frames/s is 0.08 s; world x 0 and 2 land at 0.5 and 0.7 of the frame.
    data->SetPoint(1, 2, 0, 0, 0);
    data->SetPoint(2, 2, 2, 0, 1);
    f.host.vv().put_Datas3D(data.get());
    f.host.vv().put_Cal3D(calibration3D().get());
    f.host.vv().put_Flag(VVVW_DRAW_3D, 1);
    const QImage img = f.host.grab();
    EXPECT_EQ(img.pixel(192, 120), kGreen);
    EXPECT_EQ(img.pixel(160, 118), kRed) << "point 1's cross";
    EXPECT_NE(img.pixel(192, 130), kGreen);
}

TEST(ViewFigures, CalibrationFigure3D) {
    StickFixture f;
    Ptr<measure::ICal3D> cal = calibration3D();
    auto figure = com::createInstance<measure::IPointSpec>(measure::CLSID_PointSpecification);
    figure->AddPoint(10); // control point 0: world (0, 0, 0)
    figure->AddPoint(11); // control point 1: world (0, 0, 1), the same image position
    figure->AddPoint(12); // control point 2: world (0, 1, 0)
    figure->AddConnection(10, 12, 0xFF0000);
    cal->put_CalSpecification(figure.get());
    f.host.vv().put_Cal3D(cal.get());
    f.host.vv().put_Flag(VVVW_DRAW_CALIB3D, 1);
    const QImage img = f.host.grab();
    // From (160, 120) down to (160, 144).
    EXPECT_EQ(img.pixel(160, 132), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(158, 144), kRed) << "control point 2's cross";
}

} // namespace
