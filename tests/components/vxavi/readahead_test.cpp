// Reading ahead while frames are asked for in order, and the conversion of the JPEG pixel formats.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <tuple>

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;

namespace {

const QStringList kLongGop{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                           "3",    "-g",      "250",     "-pix_fmt", "yuv420p"};
const QStringList kMjpeg{"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"};

// Runs forwards broken by the accesses that must stop the read-ahead: a jump into the frames it is
// decoding, a step back, the same frame again, a far jump.
std::vector<int> mostlyForwards(int frames) {
    std::mt19937 rng(11);
    std::vector<int> order;
    int n = 0;
    for (int i = 0; i < 400; ++i) {
        const int roll = int(rng() % 20);
        if (roll < 13)
            n += 1;
        else if (roll < 15)
            n += 2 + int(rng() % 5);
        else if (roll < 17)
            n -= 1 + int(rng() % 3);
        else if (roll == 17)
            n += 0;
        else
            n = int(rng() % frames);
        n = std::clamp(n, 0, frames - 1);
        order.push_back(n);
    }
    return order;
}

} // namespace

TEST(ReadAhead, FramesAskedForInOrderOrNotAreAlwaysTheNumberedOnes) {
    for (const auto& [name, args] :
         {std::pair{"h264_bframes_longgop.mp4", kLongGop}, std::pair{"mjpeg.avi", kMjpeg}}) {
        const int frames = name == std::string("mjpeg.avi") ? 20 : 60;
        const QString path = video(name, spec(frames, args));
        ASSERT_FALSE(path.isEmpty());
        VideoReader r;
        ASSERT_EQ(r.open(path), 0);
        const std::vector<int> order = mostlyForwards(frames);
        for (size_t i = 0; i < order.size(); ++i) {
            // Now and then the read-ahead gets time to run ahead of the next request.
            if (i % 17 == 0)
                QThread::msleep(2);
            // A smaller cache part of the way stops reading ahead; the full one lets it go on again.
            if (i == 150)
                r.setCacheBudget(3 * 64 * 48 * 4);
            if (i == 250)
                r.setCacheBudget(VideoReader::kDefaultCacheBudget);
            const QImage img = r.frame(order[i]);
            ASSERT_EQ(readFrameNumber(img), order[i]) << name << " request " << i;
            EXPECT_LE(r.cacheBytes(), r.cacheBudget() + 4 * 64 * 48 * 4) << name << " request " << i;
        }
        // Playing from the start decodes each frame once and never seeks.
        VideoReader play;
        ASSERT_EQ(play.open(path), 0);
        const VideoReader::Stats opened = play.stats();
        for (int n = 0; n < frames; ++n)
            ASSERT_EQ(readFrameNumber(play.frame(n)), n) << name;
        EXPECT_EQ(play.stats().decodedFrames, frames) << name;
        EXPECT_EQ(play.stats().seeks, opened.seeks) << name;
    }
}

// A held step key after a jump: while the read-ahead thread decodes the groups behind again (across a
// key frame, into an open group's leading pictures, under a budget that holds a few frames), every
// step gets its numbered frame, the cache stays in its budget, and the groups are not decoded again for
// every step.
TEST(ReadAhead, AHeldKeyBackAfterAJumpGetsEveryFrame) {
    const QStringList openGop{"-c:v",         "libx264",
                              "-preset",      "veryfast",
                              "-x264-params", "open-gop=1:keyint=12:min-keyint=12:bframes=3:b-pyramid=normal",
                              "-pix_fmt",     "yuv420p"};
    const qint64 frame = 64 * 48 * 4;
    for (const auto& [name, args, frames] :
         {std::tuple{"h264_bframes_longgop.mp4", kLongGop, 60}, std::tuple{"h264_opengop.mkv", openGop, 50}})
        for (const qint64 budget : {VideoReader::kDefaultCacheBudget, 24 * frame}) {
            const QString path = video(name, spec(frames, args));
            ASSERT_FALSE(path.isEmpty());
            VideoReader r;
            r.setCacheBudget(budget);
            ASSERT_EQ(r.open(path), 0);
            ASSERT_EQ(readFrameNumber(r.frame(0)), 0);
            ASSERT_EQ(readFrameNumber(r.frame(frames - 1)), frames - 1);
            const qint64 jumped = r.stats().decodedFrames;
            for (int n = frames - 2; n >= 0; --n) {
                if (n % 3 == 0)
                    QThread::msleep(2); // the threads get time to run behind
                ASSERT_EQ(readFrameNumber(r.frame(n)), n) << name << " budget " << budget;
                if (budget != VideoReader::kDefaultCacheBudget) {
                    ASSERT_LE(r.cacheBytes(), budget + 4 * frame) << name << " frame " << n;
                }
            }
            EXPECT_LE(r.stats().decodedFrames - jumped, qint64(frames) * (budget < frame * 100 ? 4 : 2))
                << name;
        }
}

// Each field is a picture of its own: the same frame is asked for twice in a row while playing.
TEST(ReadAhead, PlayingFieldsStaysExact) {
    const QString path = video("h264_bframes_longgop.mp4", spec(60, kLongGop));
    VideoReader r;
    ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS), 0);
    ASSERT_EQ(r.frameCount(), 120);
    for (int n = 0; n < 120; ++n)
        ASSERT_FALSE(r.frame(n).isNull()) << n;
    EXPECT_EQ(r.stats().decodedFrames, 60);
}

namespace {
std::atomic<bool> sawDeprecatedFormat{false};
void watchLog(void* avcl, int level, const char* fmt, va_list args) {
    char line[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (std::strstr(line, "deprecated pixel format"))
        sawDeprecatedFormat = true;
    av_log_default_callback(avcl, level, fmt, args);
}
} // namespace

// The JPEG formats are full range: a colour comes back as it went in, without swscale's warning.
TEST(ReadAhead, JpegFormatsKeepTheirColoursWithoutWarnings) {
    const QColor colour(200, 40, 90);
    sawDeprecatedFormat = false;
    av_log_set_callback(watchLog);
    for (const char* format : {"yuvj420p", "yuvj422p", "yuvj444p"}) {
        testsupport::VideoSpec s = spec(3, {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", format});
        s.frame = [&](int) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(colour);
            return img;
        };
        const QString path = video(QStringLiteral("colour_%1.avi").arg(format), s);
        ASSERT_FALSE(path.isEmpty());
        VideoReader r;
        ASSERT_EQ(r.open(path), 0);
        for (int n = 0; n < 3; ++n) {
            const QColor got = r.frame(n).pixelColor(32, 24);
            EXPECT_NEAR(got.red(), colour.red(), 4) << format;
            EXPECT_NEAR(got.green(), colour.green(), 4) << format;
            EXPECT_NEAR(got.blue(), colour.blue(), 4) << format;
        }
    }
    av_log_set_callback(av_log_default_callback);
    EXPECT_FALSE(sawDeprecatedFormat.load());
}
