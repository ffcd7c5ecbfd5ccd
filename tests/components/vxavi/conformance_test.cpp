// Every picture of every kind of file FFmpeg plays: made with the ffmpeg command line as cameras,
// phones, recorders and converters write them, read through the engine in order and at random, and
// compared with FFmpeg's own decode of the same file: the count, and each picture.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <random>

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;
using testsupport::runFfmpeg;

namespace {

constexpr int kFrames = 50; // two seconds at 25 frames/s
const QSize kSize{160, 128};

const QStringList kX264B = {"-c:v", "libx264", "-preset", "veryfast", "-bf",
                            "3",    "-g",      "25",      "-pix_fmt", "yuv420p"};

// Numbered pictures encoded with `args` into `name` (a name of this test's own: other tests make
// files of other sizes).
QString numbered(const QString& name, const QStringList& args, int frames = kFrames) {
    return video("conformance_" + name, spec(frames, args, kSize));
}

// `src` rewritten with `args` (stream copies, filters of the bitstream) into `name`.
QString rewritten(const QString& src, const QString& name, const QStringList& args) {
    if (src.isEmpty())
        return {};
    const QString path = testsupport::hermeticRoot() + "/conformance_" + name;
    const QString err = runFfmpeg(QStringList{"-i", src} + args + QStringList{path});
    if (!err.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << ": " << err.toStdString();
        return {};
    }
    return path;
}

// A copy of `src` with a few transport packets' payloads overwritten in the middle, as after a bad
// reception (the sync byte and the packet header stay). `midPicture`: only packets that continue a
// picture's data, so that the picture decodes damaged; else any, so that some are lost whole.
QString damaged(const QString& src, const QString& name, bool midPicture) {
    QFile in(src);
    if (src.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const qint64 packets = bytes.size() / 188;
    std::mt19937 noise(5);
    for (double at : {0.45, 0.62}) {
        qint64 p = qint64(packets * at);
        for (int done = 0; done < 3 && p < packets; ++p) {
            const bool starts = bytes[p * 188 + 1] & 0x40;
            const int pid = ((bytes[p * 188 + 1] & 0x1f) << 8) | uchar(bytes[p * 188 + 2]);
            if (pid != 0x100 || (midPicture && starts))
                continue; // not the video's, or the start of a picture
            for (int i = 4; i < 188; ++i)
                bytes[p * 188 + i] = char(noise());
            ++done;
        }
    }
    const QString path = testsupport::hermeticRoot() + "/conformance_" + name;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// Two recordings joined into one transport stream whose clock jumps back between them.
QString clockJump(const QString& name) {
    const QString dir = testsupport::hermeticRoot();
    const QString first = numbered("jump_a.ts", kX264B + QStringList{"-output_ts_offset", "600"}, 30);
    testsupport::VideoSpec s = spec(30, kX264B, kSize);
    s.frame = [](int i) { return testsupport::numberedFrame(30 + i, kSize); };
    const QString second = video("conformance_jump_b.ts", s);
    QFile a(first), b(second), out(dir + "/conformance_" + name);
    if (first.isEmpty() || second.isEmpty() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly))
        return {};
    out.write(a.readAll() + b.readAll());
    return out.fileName();
}

bool haveEncoder(const char* name) {
    const testsupport::ProcessResult r = testsupport::runProcess(
        testsupport::ffmpegProgram(), {"-hide_banner", "-h", QStringLiteral("encoder=%1").arg(name)});
    return r.exitCode == 0 && !r.out.contains("is not recognized");
}

struct Kind {
    const char* name;
    std::function<QString()> make;
    const char* encoder = nullptr; // needed, when not always there
    int held = 0;                  // frames that show the picture before them again: the file holds it longer
    // Damaged pictures are concealed differently by different numbers of decoder threads: both sides
    // decode on one.
    bool damaged = false;
    bool lost = false; // pictures lost with their packets: the reader says the file is damaged
};

const Kind kKinds[] = {
    {"mpeg4_packed_bframes.avi",
     [] {
         return numbered("xvid.avi", {"-c:v", "libxvid", "-bf", "2", "-g", "25"});
     },
     "libxvid"},
    {"h264_bframes.mp4", [] { return numbered("h264_b.mp4", kX264B); }},
    {"h264_bframes.mkv", [] { return numbered("h264_b.mkv", kX264B); }},
    {"h264_bframes.avi", [] { return numbered("h264_b.avi", kX264B); }},
    {"h264_bframes.ts", [] { return numbered("h264_b.ts", kX264B); }},
    {"pts_equal_dts.mp4",
     [] {
         return rewritten(numbered("h264_b.mp4", kX264B), "pts_dts.mp4",
                          {"-c", "copy", "-bsf:v", "setts=pts=DTS"});
     }},
    {"pts_equal_dts.mkv",
     [] {
         return rewritten(numbered("h264_b.mkv", kX264B), "pts_dts.mkv",
                          {"-c", "copy", "-bsf:v", "setts=pts=DTS"});
     }},
    {"no_times.h264",
     [] {
         return numbered("raw.h264", kX264B + QStringList{"-f", "h264"});
     }},
    {"no_times.m4v",
     [] {
         return numbered("raw.m4v", {"-c:v", "mpeg4", "-q:v", "3", "-bf", "2", "-f", "m4v"});
     }},
    {"edit_list.mp4",
     [] {
         return rewritten(numbered("h264_b.mp4", kX264B), "edit.mp4", {"-ss", "0.52", "-c", "copy"});
     }},
    {"negative_start.mkv",
     [] {
         return rewritten(numbered("h264_b.mp4", kX264B), "negative.mkv",
                          {"-c", "copy", "-avoid_negative_ts", "disabled", "-output_ts_offset", "-0.5"});
     }},
    {"h264_open_gop.mkv",
     [] {
         return numbered("open.mkv", {"-c:v", "libx264", "-preset", "veryfast", "-x264-params",
                                      "open-gop=1:keyint=12:min-keyint=12:bframes=3", "-pix_fmt", "yuv420p"});
     }},
    {"mpeg2_open_gop.mpg",
     [] {
         return numbered("open.mpg", {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2"});
     }},
    {"hevc_bframes.mkv",
     [] {
         return numbered("hevc.mkv", {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                      "log-level=error:bframes=4:keyint=25", "-pix_fmt", "yuv420p"});
     },
     "libx265"},
    {"vp9_hidden_frames.webm",
     [] {
         return numbered("vp9.webm", {"-c:v", "libvpx-vp9", "-auto-alt-ref", "1", "-lag-in-frames", "16",
                                      "-deadline", "good", "-cpu-used", "8", "-g", "25", "-b:v", "300k"});
     },
     "libvpx-vp9"},
    {"av1.mkv",
     [] {
         return numbered("av1.mkv", {"-c:v", "libaom-av1", "-cpu-used", "8", "-g", "25", "-crf", "40"});
     },
     "libaom-av1"},
    {"mpeg2_interlaced.ts",
     [] {
         return numbered("interlaced.ts", {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2",
                                           "-flags", "+ilme+ildct", "-top", "1"});
     }},
    {"damaged_pictures.ts", [] { return damaged(numbered("h264_b.ts", kX264B), "damaged.ts", true); },
     nullptr, 0, true},
    // Two pictures lost with their packets, whose places the nearest picture fills, and two that FFmpeg's
    // command line drops as damaged while the decoder gives the picture before them again: the file
    // holds that picture for their time.
    {"lost_packets.ts", [] { return damaged(numbered("h264_b.ts", kX264B), "lost.ts", false); }, nullptr, 6,
     true, true},
    {"clock_jump.ts", [] { return clockJump("jump.ts"); }},
};

// gtest names a case by its file.
void PrintTo(const Kind& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class Conformance : public ::testing::TestWithParam<Kind> {};

TEST_P(Conformance, EveryPictureFfmpegDecodesIsAFrame) {
    const Kind& k = GetParam();
    if (k.encoder && !haveEncoder(k.encoder))
        GTEST_SKIP() << k.encoder << " is not available here";
    const QString path = k.make();
    ASSERT_FALSE(path.isEmpty());
    const int threads = k.damaged ? 1 : 0;
    const std::vector<QImage> ref = ffmpegPictures(path, kSize, threads);
    ASSERT_FALSE(ref.empty());
    VideoReader r;
    r.setDecodeThreads(threads);
    ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
    ASSERT_EQ(r.frameCount(), int(ref.size()) + k.held);
    // In order: each frame is FFmpeg's next picture, or the one before where the file holds it longer.
    std::vector<int> shown;
    for (int n = 0, j = 0; n < r.frameCount(); ++n) {
        const QImage img = r.frame(n);
        if (n > 0 && j + 1 < int(ref.size()) && pictureDifference(img, ref[size_t(j) + 1]) <= 1)
            ++j;
        ASSERT_LE(pictureDifference(img, ref[size_t(j)]), 1)
            << "frame " << n << " shows " << readFrameNumber(img) << ", FFmpeg's picture "
            << readFrameNumber(ref[size_t(j)]) << " or the next";
        shown.push_back(j);
    }
    ASSERT_EQ(shown.back(), int(ref.size()) - 1);
    if (k.lost)
        EXPECT_GE(r.damagedFrame(), 0);
    else
        EXPECT_EQ(r.damagedFrame(), -1); // the decoder gave a picture for every frame
    // At random, in a reader of its own.
    std::vector<int> order(shown.size());
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(17));
    VideoReader fresh;
    fresh.setDecodeThreads(threads);
    ASSERT_EQ(fresh.open(path), 0);
    for (int n : order) {
        const QImage img = fresh.frame(n);
        const QImage& want = ref[size_t(shown[size_t(n)])];
        ASSERT_LE(pictureDifference(img, want), 1)
            << "at random: frame " << n << " shows " << readFrameNumber(img) << ", FFmpeg's picture "
            << readFrameNumber(want);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Conformance, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
});
