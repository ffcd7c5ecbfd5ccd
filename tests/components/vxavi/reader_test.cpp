// Frame exactness of the reader on every access pattern, across containers and codecs.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <algorithm>
#include <random>

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;

namespace {

struct Case {
    const char* name;
    int frames;
    QStringList args;
};

// Small videos of the codecs and containers the engine must read exactly.
const Case kCases[] = {
    {"h264_bframes_longgop.mp4",
     60,
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "250", "-pix_fmt", "yuv420p"}},
    {"h264_opengop.mkv",
     50,
     {"-c:v", "libx264", "-preset", "veryfast", "-x264-params",
      "open-gop=1:keyint=12:min-keyint=12:bframes=3:b-pyramid=normal", "-pix_fmt", "yuv420p"}},
    {"h264_bframes.avi",
     40,
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p"}},
    // AVI keeps decode times only: the order of MPEG video comes from its reference pictures.
    {"mpeg4_bframes.avi", 40, {"-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-g", "12"}},
    {"mpeg4_oneb.avi", 30, {"-c:v", "mpeg4", "-q:v", "2", "-bf", "1", "-g", "7"}},
    {"mpeg2_bframes.avi", 30, {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "3", "-g", "9"}},
    {"mjpeg.avi", 20, {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}},
    {"vp9.webm", 30, {"-c:v", "libvpx-vp9", "-crf", "20", "-b:v", "0", "-g", "10", "-deadline", "realtime"}},
    {"ffv1.mkv", 20, {"-c:v", "ffv1"}},
    {"raw_bframes.h264",
     30,
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p", "-f", "h264"}},
    {"mpeg2.ts", 30, {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2", "-g", "12"}},
    // Constant rate in a 1/90000 time base: one picture a frame, as in any other file.
    {"h264_90k.ts",
     40,
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"}},
    {"h264_90k.mp4",
     40,
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p", "-video_track_timescale",
      "90000"}},
};

// Expected number of frame n is n + offset.
void expectPattern(VideoReader& r, const std::vector<int>& order, int offset, const char* what) {
    for (int n : order) {
        const QImage img = r.frame(n);
        ASSERT_FALSE(img.isNull()) << what << " frame " << n;
        ASSERT_EQ(readFrameNumber(img), n + offset) << what << " frame " << n;
    }
}

void expectExactEverywhere(const QString& path, int frames, int offset = 0) {
    for (qint64 budget : {VideoReader::kDefaultCacheBudget, qint64(0)}) {
        VideoReader r;
        r.setCacheBudget(budget);
        ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
        ASSERT_EQ(r.frameCount(), frames);
        std::vector<int> fwd(frames), back(frames), rnd(frames), afterSeek;
        for (int i = 0; i < frames; ++i)
            fwd[i] = back[frames - 1 - i] = rnd[i] = i;
        std::shuffle(rnd.begin(), rnd.end(), std::mt19937(7));
        for (int jump : {frames / 2, 3, frames - 4, 1})
            for (int k = 0; k < 4 && jump + k < frames; ++k)
                afterSeek.push_back(jump + k);
        for (int k = 0; k < 4; ++k)
            afterSeek.push_back(frames / 2 - k); // then stepping back
        expectPattern(r, fwd, offset, "forward");
        expectPattern(r, back, offset, "backward");
        expectPattern(r, rnd, offset, "random");
        expectPattern(r, afterSeek, offset, "after seek");
        EXPECT_TRUE(r.frame(-1).isNull());
        EXPECT_TRUE(r.frame(frames).isNull());
    }
}

} // namespace

class ReaderExactness : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderExactness, EveryAccessPatternGivesTheNumberedFrame) {
    const Case& c = GetParam();
    const QString path = video(c.name, spec(c.frames, c.args));
    ASSERT_FALSE(path.isEmpty());
    expectExactEverywhere(path, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ReaderExactness, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
});

TEST(Reader, RateAndSizeComeFromTheStream) {
    const QString path = video("ntsc.mkv", spec(12, {"-c:v", "ffv1"}, {80, 60}, "30000/1001"));
    VideoReader r;
    ASSERT_EQ(r.open(path, 0x20000), 0);
    EXPECT_EQ(r.mode(), 0);
    EXPECT_NEAR(r.frameRate(), 29.97003, 1e-4);
    EXPECT_EQ(r.width(), 80);
    EXPECT_EQ(r.height(), 60);
    r.setForcedFrameRate(100);
    EXPECT_DOUBLE_EQ(r.frameRate(), 100);
    r.setForcedFrameRate(0);
    EXPECT_NEAR(r.frameRate(), 29.97003, 1e-4);
}

TEST(Reader, AStillPictureIsAOneFrameVideo) {
    for (const char* ext : {"png", "jpg", "bmp", "xpm"}) {
        const QString path = testsupport::hermeticRoot() + "/still." + ext;
        ASSERT_TRUE(testsupport::numberedFrame(9, {64, 48}).save(path)) << ext;
        VideoReader r;
        ASSERT_EQ(r.open(path), 0) << ext << " " << r.errorText().toStdString();
        EXPECT_EQ(r.frameCount(), 1) << ext;
        EXPECT_EQ(r.width(), 64);
        EXPECT_EQ(readFrameNumber(r.frame(0)), 9) << ext;
        EXPECT_TRUE(r.frame(1).isNull());
    }
    // A '%' in the name is no pattern for other files.
    const QString root = testsupport::hermeticRoot();
    ASSERT_TRUE(testsupport::numberedFrame(4, {64, 48}).save(root + "/shot%d.png"));
    ASSERT_TRUE(testsupport::numberedFrame(5, {64, 48}).save(root + "/shot0.png"));
    VideoReader r;
    ASSERT_EQ(r.open(root + "/shot%d.png"), 0) << r.errorText().toStdString();
    EXPECT_EQ(readFrameNumber(r.frame(0)), 4);
}

// A copy cut out of a long group of pictures starts with packets that are decoded but not shown.
TEST(Reader, AnEditListThatCutsTheStartIsHonoured) {
    const QString src = video("h264_bframes_longgop.mp4", spec(60, kCases[0].args));
    const QString cut = testsupport::hermeticRoot() + "/cut.mp4";
    ASSERT_EQ(testsupport::runFfmpeg({"-ss", "0.52", "-i", src, "-c", "copy", cut}), QString());
    VideoReader r;
    ASSERT_EQ(r.open(cut), 0);
    const int first = readFrameNumber(r.frame(0));
    ASSERT_GT(first, 0);
    EXPECT_EQ(r.frameCount(), 60 - first);
    expectExactEverywhere(cut, 60 - first, first);
}

// FFmpeg muxes H.264 with B-frames into AVI at twice its rate, a picture every other tick: shown at
// the rate of its pictures' spacing, its duration is the file's.
TEST(Reader, AnAviWhoseStreamDeclaresTwiceItsRateKeepsItsTimes) {
    const QString src = video("h264_bframes_longgop.mp4", spec(60, kCases[0].args));
    const QString avi = testsupport::hermeticRoot() + "/doubled.avi";
    ASSERT_EQ(testsupport::runFfmpeg({"-i", src, "-c", "copy", avi}), QString());
    VideoReader r;
    ASSERT_EQ(r.open(avi), 0);
    EXPECT_DOUBLE_EQ(r.frameRate(), 25.0);
    expectExactEverywhere(avi, 60);
}

// Matroska cannot hold the shifted times, so this file's packets carry none: the order comes from decoding.
TEST(Reader, AFileWithoutTimestampsIsOrderedByDecoding) {
    const QString path = testsupport::hermeticRoot() + "/negative.mkv";
    const QString src = video("h264_bframes_longgop.mp4", spec(60, kCases[0].args));
    ASSERT_EQ(testsupport::runFfmpeg({"-i", src, "-c", "copy", "-avoid_negative_ts", "disabled",
                                      "-output_ts_offset", "-0.5", path}),
              QString());
    expectExactEverywhere(path, 60);
}

// Playing decodes every frame once; stepping back reuses the cache instead of decoding the group of
// pictures again for every step.
TEST(Reader, PlayingAndSteppingBackDecodeNoMoreThanNeeded) {
    const QString path = video("h264_bframes_longgop.mp4", spec(60, kCases[0].args));
    VideoReader r;
    ASSERT_EQ(r.open(path), 0);
    for (int n = 0; n < 60; ++n)
        ASSERT_EQ(readFrameNumber(r.frame(n)), n);
    EXPECT_EQ(r.stats().decodedFrames, 60);
    // The last frames played are kept; the rest of the group is decoded again about once, not per step
    // (on a busy machine the caller may decode some itself before the run behind reaches them).
    for (int n = 59; n >= 0; --n)
        ASSERT_EQ(readFrameNumber(r.frame(n)), n);
    EXPECT_LE(r.stats().decodedFrames, 60 + 2 * 60);
    const qint64 after = r.stats().decodedFrames;
    for (int n = 0; n < 60; n += 7)
        ASSERT_EQ(readFrameNumber(r.frame(n)), n);
    EXPECT_EQ(r.stats().decodedFrames, after); // all in the cache now

    // A cache of ten frames: one decode run per ten steps back, not one per step.
    const qint64 frameBytes = 64 * 48 * 4;
    VideoReader small;
    small.setCacheBudget(10 * frameBytes);
    ASSERT_EQ(small.open(path), 0);
    ASSERT_EQ(readFrameNumber(small.frame(59)), 59);
    const qint64 before = small.stats().decodedFrames;
    for (int n = 58; n >= 0; --n)
        ASSERT_EQ(readFrameNumber(small.frame(n)), n);
    EXPECT_LE(small.stats().decodedFrames - before, 60 * 7);
    EXPECT_LE(small.cacheBytes(), 10 * frameBytes);
}

// A variable frame rate (two seconds at 25, two at 50, two at 10 frames/s) is shown on a grid of 50
// frames/s: frame k is the picture the file shows at k / 50 s, repeated while the file holds it.
TEST(Reader, AVariableFrameRateIsShownOnAConstantGrid) {
    testsupport::VideoSpec s =
        spec(170, {"-vf",
                   "settb=1/1000,setpts='if(lt(N,50),N/25,if(lt(N,150),2+(N-50)/50,"
                   "4+(N-150)/10))/TB'",
                   "-fps_mode", "passthrough", "-enc_time_base:v", "1/1000", "-c:v", "libx264", "-preset",
                   "veryfast", "-bf", "2", "-pix_fmt", "yuv420p"});
    const QString path = video("vfr_25_50_10.mp4", s);
    ASSERT_FALSE(path.isEmpty());
    auto shown = [](int k) { // the picture of the file at k / 50 s
        return k < 100 ? k / 2 : k < 200 ? 50 + (k - 100) : 150 + (k - 200) / 5;
    };
    VideoReader r;
    ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
    EXPECT_DOUBLE_EQ(r.frameRate(), 50.0);
    EXPECT_EQ(r.frameCount(), 300); // six seconds
    std::vector<int> order(300);
    for (int k = 0; k < 300; ++k)
        order[k] = k;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    order.insert(order.begin(), {200, 204, 205, 299, 0, 1, 2, 99, 100, 101, 199});
    for (int k : order)
        ASSERT_EQ(readFrameNumber(r.frame(k)), shown(k)) << k;
    // Played through, each picture is decoded once however often it is shown.
    VideoReader play;
    ASSERT_EQ(play.open(path), 0);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(readFrameNumber(play.frame(k)), shown(k)) << k;
    EXPECT_EQ(play.stats().decodedFrames, 170);
    // In fields, twice the pictures at twice the rate.
    ASSERT_EQ(r.open(path, VXAVIMODE_FIELDS), 0);
    EXPECT_EQ(r.frameCount(), 600);
    EXPECT_DOUBLE_EQ(r.frameRate(), 100.0);
}

// Pictures of a variable frame rate (25, 50 and 10 frames/s) as an encoder timed them on its own
// time base: 32 to 34 a place early, 32 one tick after 31 (on 31's time in milliseconds), 69 likewise
// after 68. The file stays on the grid of its pictures' rate; a picture on the place of the one before
// takes the next place where no picture has its own, else the earlier of the two is not shown.
TEST(Reader, PicturesOnOneTimeOrATickApartStayOnTheGrid) {
    const QString places = "if(lt(N,25),2*N,if(lt(N,75),N+25,5*N-275))-between(N,32,34)-eq(N,69)";
    struct File {
        const char* name;
        QStringList args;
    };
    const File files[] = {
        {"vfr_tick_apart.mp4",
         {"-vf", "settb=1/12800,setpts='256*(" + places + ")+eq(N,32)+eq(N,69)'", "-enc_time_base:v",
          "1/12800", "-bf", "0"}},
        {"vfr_one_time.mkv",
         {"-vf", "settb=1/1000,setpts='20*(" + places + ")'", "-enc_time_base:v", "1/1000"}},
    };
    auto shown = [](int k) { // the picture the file shows at k / 50 s
        if (k >= 56 && k <= 58)
            return k - 24; // 31 is not shown: 32 keeps its place, the next being 33's
        return k < 50 ? k / 2 : k < 100 ? k - 25 : 75 + (k - 100) / 5;
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const QString path =
            video(f.name, spec(85,
                               f.args + QStringList{"-fps_mode", "passthrough", "-c:v", "libx264", "-preset",
                                                    "veryfast", "-pix_fmt", "yuv420p"},
                               {64, 48}, "50"));
        ASSERT_FALSE(path.isEmpty());
        VideoReader r;
        ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
        EXPECT_DOUBLE_EQ(r.frameRate(), 50.0);
        ASSERT_EQ(r.frameCount(), 146); // to the end of the last picture, 1/50 s after 2.9 s
        std::vector<int> order(146);
        for (int k = 0; k < 146; ++k)
            order[k] = k;
        for (int k : order)
            ASSERT_EQ(readFrameNumber(r.frame(k)), shown(k)) << k;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        VideoReader random;
        ASSERT_EQ(random.open(path), 0);
        for (int k : order)
            ASSERT_EQ(readFrameNumber(random.frame(k)), shown(k)) << k;
    }
}
