// The numbered test videos read back through the fixture's own decoder-free path.
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(VideoFixture, NumbersReadBack) {
    // The values run from 0 to 65535, the largest 16 bits hold, each painted at two picture sizes.
    for (int n : {0, 1, 2, 255, 4096, 65535}) {
        EXPECT_EQ(readFrameNumber(numberedFrame(n, QSize(64, 48))), n);
        EXPECT_EQ(readFrameNumber(numberedFrame(n, QSize(32, 24))), n);
    }
    QImage blend = numberedFrame(1, QSize(64, 48));
    const QImage other = numberedFrame(2, QSize(64, 48));
    for (int y = 0; y < blend.height(); ++y)
        for (int x = 0; x < blend.width(); ++x) {
            // Where the two pictures differ, the average lies halfway between them, so the blend
            // is neither 1 nor 2 and must read as -1, not as one of them.
            const int v = (qGray(blend.pixel(x, y)) + qGray(other.pixel(x, y))) / 2;
            blend.setPixel(x, y, qRgb(v, v, v));
        }
    EXPECT_EQ(readFrameNumber(blend), -1);
}

TEST(VideoFixture, MakesAVideoFfmpegReads) {
    const QString path = hermeticRoot() + "/fixture.mkv";
    VideoSpec spec;
    spec.frames = 5;
    // FFV1 is lossless, so the coding itself cannot blur the number.
    spec.outputArgs = {"-c:v", "ffv1"};
    ASSERT_EQ(makeVideo(path, spec), QString());
    // Decode frame 3 back with the command line and read its number.
    const QString png = hermeticRoot() + "/f3.png";
    // The filter counts n from 0, so this picks the fourth picture; the escaped comma stays inside
    // the expression instead of ending the filter.
    ASSERT_EQ(runFfmpeg({"-i", path, "-vf", "select=eq(n\\,3)", "-frames:v", "1", png}), QString());
    EXPECT_EQ(readFrameNumber(QImage(png)), 3);
}
