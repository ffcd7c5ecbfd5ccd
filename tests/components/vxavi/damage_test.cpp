// Files damaged in their middle, as a bad copy, a bad sector or a bad reception leaves them: each
// keeps its undamaged self's rate, frame count and time line. Frames before the damage and frames well
// after it are the undamaged file's own; the pictures the file lost leave places the nearest picture
// fills, the reader says the file is damaged, and a range saved across the damage holds the frames
// the reader shows (however the save copies them).
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

using namespace vxavi;
using namespace vxavitest;

namespace {

const QStringList kMpeg2 = {"-c:v", "mpeg2video", "-q:v", "4", "-bf", "2", "-g", "12"};
const QStringList kMp2 = {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-c:a", "mp2", "-shortest"};
const QStringList kPcm = {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-c:a", "pcm_s16le", "-shortest"};
const QStringList kAac = {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-c:a", "aac", "-shortest"};
const QStringList kMjpeg = {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p"};

// What happens to the damaged bytes: written over with noise, cut out, or repeated after themselves.
enum class Damage { Noise, Cut, Repeat };

struct Kind {
    const char* name;
    QStringList args;
    QSize size;
    int frames;
    int group;          // the longest distance between two pictures coded on their own
    double from, share; // the damaged bytes: where they start and how many, in parts of the file
    Damage damage = Damage::Noise;
    double noiseFirst = 0; // where as many bytes are written over before (0: nowhere)
    // The file is made with this extension and its streams copied into the one named (nullptr: made
    // as named).
    const char* copiedFrom = nullptr;
};

const Kind kKinds[] = {
    {"mpeg2.mpg", kMpeg2, {160, 128}, 100, 12, 0.45, 1.0 / 16},
    {"mpeg2_sound.mpg", kMp2 + kMpeg2, {160, 128}, 100, 12, 0.45, 1.0 / 16},
    {"mpeg2.ts", kMpeg2, {160, 128}, 100, 12, 0.45, 1.0 / 16},
    {"mpeg2_sound.ts", kMp2 + kMpeg2, {160, 128}, 100, 12, 0.45, 1.0 / 16},
    // Cameras: AVI with sound beside the pictures, damaged over an eighth of the file.
    {"mpeg4_sound.avi",
     kPcm + QStringList{"-c:v", "mpeg4", "-q:v", "4", "-g", "12"},
     {320, 240},
     100,
     12,
     0.4,
     1.0 / 8},
    {"mjpeg_sound.avi",
     kPcm + QStringList{"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p"},
     {320, 240},
     100,
     1,
     0.4,
     1.0 / 8},
    {"dv_sound.avi",
     kPcm + QStringList{"-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
     {720, 576},
     40,
     1,
     0.4,
     1.0 / 8},
    {"h264.mp4",
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"},
     {160, 128},
     100,
     12,
     0.45,
     1.0 / 16},
    // H.264 in AVI has decode times only: the file's index numbers its frames.
    {"h264.avi",
     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p"},
     {160, 128},
     100,
     12,
     0.45,
     1.0 / 16},
    {"h264_sound.avi",
     kMp2 +
         QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"},
     {160, 128},
     100,
     12,
     0.45,
     1.0 / 16},
    // As a phone's video copied into AVI: B-frames at twice the rate, a picture every other tick.
    {"h264_copied.avi",
     kAac +
         QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"},
     {160, 128},
     100,
     12,
     0.45,
     1.0 / 16,
     Damage::Noise,
     0,
     "mp4"},
    // Bytes cut out or repeated move every chunk after them, and the index after the movi list.
    {"mjpeg_cut.avi", kMjpeg, {320, 240}, 100, 1, 0.7, 1.0 / 40, Damage::Cut},
    {"mjpeg_repeated.avi", kMjpeg, {320, 240}, 100, 1, 0.7, 1.0 / 25, Damage::Repeat},
    {"mjpeg_cut_after_noise.avi", kMjpeg, {320, 240}, 100, 1, 0.7, 1.0 / 40, Damage::Cut, 0.2},
    {"mjpeg_repeated_after_noise.avi", kMjpeg, {320, 240}, 100, 1, 0.7, 1.0 / 25, Damage::Repeat, 0.2},
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

// The frames (at 25 a second from the first) of the video packets whose data lies in [from, to): a
// packet spans the bytes from where it starts (where the packet before it starts, when the demuxer
// does not say) up to the next one. The time of a picture the demuxer gives none is its decode time,
// within a few frames of its own.
std::pair<int, int> framesIn(const QString& path, qint64 from, qint64 to) {
    QString probe = testsupport::ffmpegProgram();
    probe.replace(probe.lastIndexOf(QStringLiteral("ffmpeg")), 6, QStringLiteral("ffprobe"));
    const testsupport::ProcessResult p =
        testsupport::runProcess(probe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pts_time,dts_time,pos", "-of", "csv=p=0", path});
    std::vector<std::pair<qint64, double>> packets; // start, time; in the file's order
    for (const QByteArray& line : p.out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 3)
            continue;
        bool timed = false, placed = false;
        double t = f[0].toDouble(&timed);
        if (!timed)
            t = f[1].toDouble();
        qint64 pos = f[2].toLongLong(&placed);
        if (!placed)
            pos = packets.empty() ? 0 : packets.back().first;
        packets.emplace_back(pos, t);
    }
    double start = INFINITY;
    for (const auto& k : packets)
        start = std::min(start, k.second);
    int lo = INT_MAX, hi = -1;
    for (size_t i = 0; i < packets.size(); ++i) {
        qint64 end = INT64_MAX;
        for (size_t j = i + 1; j < packets.size() && end == INT64_MAX; ++j)
            if (packets[j].first > packets[i].first)
                end = packets[j].first;
        if (packets[i].first < to && end > from) {
            const int frame = int(std::lround((packets[i].second - start) * 25));
            lo = std::min(lo, frame);
            hi = std::max(hi, frame);
        }
    }
    return {lo, hi};
}

} // namespace

class Damaged : public ::testing::TestWithParam<Kind> {};

TEST_P(Damaged, KeepsItsRateCountAndTimes) {
    const Kind& k = GetParam();
    const QString made = QStringLiteral("damage_%1").arg(k.name);
    QString good = video(k.copiedFrom ? made + "." + k.copiedFrom : made, spec(k.frames, k.args, k.size));
    ASSERT_FALSE(good.isEmpty());
    if (k.copiedFrom) {
        const QString copy = testsupport::hermeticRoot() + "/" + made;
        ASSERT_EQ(testsupport::runFfmpeg({"-i", good, "-map", "0", "-c", "copy", copy}), QString());
        good = copy;
    }
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qint64 length = qint64(bytes.size() * k.share);
    const qint64 from = qint64(bytes.size() * k.from), to = from + length;
    std::mt19937 noise(20261218);
    // The earlier damage first, while the later bytes are where they were.
    std::vector<std::pair<int, int>> hit; // frames of each damaged stretch
    if (k.noiseFirst > 0) {
        const qint64 at = qint64(bytes.size() * k.noiseFirst);
        for (qint64 i = at; i < at + length; ++i)
            bytes[i] = char(noise());
        hit.push_back(framesIn(good, at, at + length));
    }
    switch (k.damage) {
    case Damage::Noise:
        for (qint64 i = from; i < to; ++i)
            bytes[i] = char(noise());
        break;
    case Damage::Cut:
        bytes.remove(from, length);
        break;
    case Damage::Repeat:
        bytes.insert(to, bytes.mid(from, length));
        break;
    }
    hit.push_back(framesIn(good, from, to));
    const QString path = testsupport::hermeticRoot() + "/damaged_" + k.name;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    for (const auto& [lo, hi] : hit)
        ASSERT_GE(hi, lo);
    const int lo = hit.front().first, hi = hit.back().second;

    VideoReader intact, r;
    ASSERT_EQ(intact.open(good), 0);
    ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
    EXPECT_DOUBLE_EQ(r.frameRate(), intact.frameRate());
    EXPECT_NEAR(r.frameCount(), intact.frameCount(), 1);
    const int count = std::min(r.frameCount(), intact.frameCount());
    std::vector<int> same; // frames before the damage, between and well after it
    for (int n = 0; n < count; ++n)
        if (std::all_of(hit.begin(), hit.end(),
                        [&](const auto& h) { return n < h.first - k.group || n > h.second + 2 * k.group; }))
            same.push_back(n);
    ASSERT_GT(same.back(), hi) << "no frame well after the damage";
    // Every frame forwards, then those backwards in a reader of its own.
    for (int n = 0; n < r.frameCount(); ++n) {
        const QImage img = r.frame(n);
        if (std::binary_search(same.begin(), same.end(), n)) {
            EXPECT_EQ(img, intact.frame(n)) << "frame " << n;
            EXPECT_EQ(testsupport::readFrameNumber(img), n) << "frame " << n;
        } else {
            EXPECT_FALSE(img.isNull()) << "frame " << n; // a picture near it stands in
        }
    }
    VideoReader back;
    ASSERT_EQ(back.open(path), 0);
    for (auto n = same.rbegin(); n != same.rend(); ++n)
        EXPECT_EQ(back.frame(*n), intact.frame(*n)) << "backwards, frame " << *n;
    // Saved from before the damage to well after it: each frame the reader shows as its own is in the
    // save at its place (a concealed picture may come out otherwise after another way in).
    const int first = std::max(0, lo - k.group), last = std::min(r.frameCount() - 1, hi + 2 * k.group);
    MergeCut m;
    const QString saved = testsupport::hermeticRoot() + "/saved_" + k.name + ".avi";
    ASSERT_EQ(mergeAndWait(m, {{path, first, last}}, saved), std::optional<int32_t>(kWriteOk));
    VideoReader s;
    ASSERT_EQ(s.open(saved), VXAVI_OK);
    ASSERT_EQ(s.frameCount(), last - first + 1);
    for (int n = first; n <= last; ++n)
        if (testsupport::readFrameNumber(r.frame(n)) == n) {
            EXPECT_EQ(testsupport::readFrameNumber(s.frame(n - first)), n) << "saved frame " << n - first;
        }
    // Said once, where the damage is; repeated bytes lose no picture.
    if (r.damagedFrame() >= 0 || k.damage != Damage::Repeat || k.noiseFirst > 0) {
        EXPECT_GE(r.damagedFrame(), lo - k.group);
        EXPECT_LE(r.damagedFrame(), hi + 2 * k.group);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Damaged, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
    return n;
});
