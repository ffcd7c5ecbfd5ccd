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
            // On a busy machine the caller may decode some itself before a run behind reaches them.
            EXPECT_LE(r.stats().decodedFrames - jumped, qint64(frames) * (budget < frame * 100 ? 4 : 3))
                << name;
        }
}

// A jump onto a key frame, onto its first frames or into its group, then a held key back across two
// group boundaries, in full frames and in fields: the reader's threads decode the group behind at once
// and keep one group ahead of the key, so that no step waits for a decode once they had the time
// (settle) to do what the steps before gave them. Forwards the same.
TEST(ReadBehind, AHeldKeyFindsEveryFrameMadeAfterAnyJump) {
    const QStringList gop12{"-c:v", "libx264",       "-preset", "ultrafast", "-g", "12",       "-keyint_min",
                            "12",   "-sc_threshold", "0",       "-bf",       "2",  "-pix_fmt", "yuv420p"};
    const QString path = video("h264_gop12.mp4", spec(72, gop12));
    ASSERT_FALSE(path.isEmpty());
    for (const int32_t mode : {VXAVIMODE_NORMAL, VXAVIMODE_FIELDS}) {
        const int per = picturesPerFrame(mode);
        for (const auto& [what, frame] :
             {std::pair{"onto a key frame", 36}, std::pair{"onto its first frames", 37},
              std::pair{"into its group", 42}})
            for (const int dir : {-1, 1}) {
                VideoReader r;
                ASSERT_EQ(r.open(path, mode), 0);
                ASSERT_EQ(readFrameNumber(r.frame(0)), 0);
                const int target = frame * per;
                ASSERT_EQ(readFrameNumber(r.frame(target)), frame) << what;
                // Two group boundaries away: 24 frames and one.
                for (int k = 1; k <= 25 * per; ++k) {
                    const int n = target + dir * k;
                    ASSERT_TRUE(r.settle()) << what << " mode " << mode << " step " << k;
                    const qint64 stalls = r.stats().stalls;
                    ASSERT_EQ(readFrameNumber(r.frame(n)), n / per) << what << " mode " << mode;
                    EXPECT_EQ(r.stats().stalls, stalls)
                        << what << ", mode " << mode << ", " << (dir < 0 ? "back" : "forwards") << " to " << n
                        << ": the step waited for its frame to be decoded";
                }
            }
    }
}

// While the threads decode a long group behind, a picture that is made (the other field of the frame
// shown, the field order, the counters) is answered without waiting for the decoder; a jump elsewhere
// stops the run behind and gets its own frame.
TEST(ReadBehind, MadePicturesNeverWaitForARunBehind) {
    const QStringList gop250{"-c:v", "libx264", "-preset", "ultrafast", "-g",
                             "250",  "-bf",     "2",       "-pix_fmt",  "yuv420p"};
    const QString path = video("h264_gop250_320.mp4", spec(500, gop250, {320, 240}));
    ASSERT_FALSE(path.isEmpty());
    VideoReader r;
    ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS), 0);
    ASSERT_EQ(readFrameNumber(r.frame(0)), 0);
    // Onto the key frame 250: the threads decode the group before it from frame 0.
    ASSERT_EQ(readFrameNumber(r.frame(500)), 250);
    const qint64 waits = r.stats().lockWaits; // the jump may have waited for the read-ahead's frame
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(readFrameNumber(r.frame(501)), 250);
        EXPECT_FALSE(r.fieldsBottomFirst());
        EXPECT_GE(r.stats().decodedFrames, 1);
    }
    EXPECT_EQ(r.stats().lockWaits, waits);
    EXPECT_EQ(readFrameNumber(r.frame(900)), 450);
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(readFrameNumber(r.frame(499)), 249);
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
