// Bad inputs get an error code (or, where the readable part is a video, exact frames), never a crash.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"
#include "tests/support/process.h"

#include <QDir>
#include <QFile>

using namespace vxavi;
using namespace vxavitest;

namespace {

QString writeFile(const QString& name, const QByteArray& data) {
    const QString path = testsupport::hermeticRoot() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    return path;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

const QStringList kH264{"-c:v", "libx264", "-preset", "veryfast", "-bf",
                        "2",    "-g",      "10",      "-pix_fmt", "yuv420p"};

} // namespace

TEST(BadInput, RefusedWithAnErrorCode) {
    const QString good = video("bad_source.mp4", spec(20, kH264));
    const QByteArray mp4 = contents(good);
    QByteArray noise(4000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QDir().mkpath(testsupport::hermeticRoot() + "/folder.avi");
    const QString zero = testsupport::hermeticRoot() + "/zero.avi";
    ASSERT_EQ(testsupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "0",
                                      "-c:v", "mjpeg", zero}),
              QString());
    const QString audio = testsupport::hermeticRoot() + "/tone.wav";
    ASSERT_EQ(testsupport::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", audio}), QString());

    struct Row {
        QString path;
        int32_t code;
    };
    const Row rows[] = {
        {testsupport::hermeticRoot() + "/missing.avi", VXAVI_E_NOTFOUND},
        {QString(), VXAVI_E_NOTFOUND},
        {testsupport::hermeticRoot() + "/folder.avi", VXAVI_E_NOTFOUND},
        {writeFile("empty.avi", {}), VXAVI_E_FORMAT},
        {writeFile("noise.avi", noise), VXAVI_E_FORMAT},
        {writeFile("notes.txt", "nothing to see here\n"), VXAVI_E_FORMAT},
        {writeFile("truncated.mp4", mp4.left(mp4.size() / 2)), VXAVI_E_FORMAT}, // the index is at the end
        {zero, VXAVI_E_NOFRAMES},
        {audio, VXAVI_E_NOVIDEO},
        // Lists that name other files are outside input: never followed.
        {writeFile("list.m3u8",
                   ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n").toUtf8()),
         VXAVI_E_FORMAT},
        {writeFile("list.ffconcat", ("ffconcat version 1.0\nfile '" + good + "'\n").toUtf8()),
         VXAVI_E_FORMAT},
    };
    for (const Row& row : rows) {
        VideoReader r;
        EXPECT_EQ(r.open(row.path), row.code) << row.path.toStdString();
        EXPECT_FALSE(r.isOpen());
        EXPECT_EQ(r.frameCount(), 0);
        EXPECT_TRUE(r.frame(0).isNull());
        EXPECT_FALSE(r.errorText().isEmpty());
    }
}

namespace {

// A frame of a video as ffprobe decodes it: a key frame or not, and where its packet lies in the file.
struct ProbedFrame {
    bool key = false;
    qint64 pos = -1, size = 0;
};

// The frames of `path`'s video in display order.
std::vector<ProbedFrame> probeFrames(const QString& path) {
    QString probe = testsupport::ffmpegProgram();
    probe.replace(probe.lastIndexOf(QStringLiteral("ffmpeg")), 6, QStringLiteral("ffprobe"));
    const testsupport::ProcessResult p =
        testsupport::runProcess(probe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=key_frame,pkt_pos,pkt_size", "-of", "csv=p=0", path});
    EXPECT_EQ(p.exitCode, 0) << probe.toStdString() << ": " << p.err.toStdString();
    std::vector<ProbedFrame> frames;
    for (const QByteArray& line : p.out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() >= 3)
            frames.push_back({f[0] == "1", f[1].toLongLong(), f[2].toLongLong()});
    }
    return frames;
}

} // namespace

// Damage inside the data of one frame's packet spoils at most that frame's group of pictures (from its
// key frame to the next): every other frame comes back exact, the damaged one does not, and each frame
// is the same picture (or none) whichever way it is reached. Noise over the first bytes leaves no
// Matroska or MP4 header to read, while an AVI still has its stream headers and index after it.
TEST(BadInput, CorruptDataSpoilsOnlyItsGroupOfPictures) {
    struct Case {
        const char* file;
        int frame; // whose packet is damaged; -1: the first 64 bytes of the file
        int32_t code;
    };
    const Case cases[] = {
        {"bad_source.mp4", -1, VXAVI_E_FORMAT}, {"bad_source.mkv", -1, VXAVI_E_FORMAT},
        {"bad_source.avi", -1, VXAVI_OK},       {"bad_source.mp4", 5, VXAVI_OK},
        {"bad_source.mkv", 5, VXAVI_OK},        {"bad_source.avi", 5, VXAVI_OK},
        {"bad_source.mp4", 10, VXAVI_OK},       {"bad_source.mkv", 10, VXAVI_OK},
        {"bad_source.avi", 10, VXAVI_OK},       {"bad_source.mp4", 15, VXAVI_OK},
        {"bad_source.mkv", 15, VXAVI_OK},       {"bad_source.avi", 15, VXAVI_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, frame %2").arg(c.file).arg(c.frame).toStdString());
        const QString good = video(c.file, spec(20, kH264));
        const std::vector<ProbedFrame> probed = probeFrames(good);
        ASSERT_EQ(probed.size(), 20u);
        ASSERT_TRUE(probed[0].key && probed[10].key) << "groups of 10 pictures";
        QByteArray broken = contents(good);
        qint64 from = 0, length = 64;
        if (c.frame >= 0) { // the second half of the frame's packet: picture data, past the slice's header
            qint64 data = probed[c.frame].pos;
            if (broken.mid(data, 4) == "00dc") // an AVI chunk: its data follows the 8-byte chunk header
                data += 8;
            from = data + probed[c.frame].size / 2;
            length = probed[c.frame].size - probed[c.frame].size / 2;
        }
        ASSERT_LE(from + length, broken.size());
        for (qint64 i = 0; i < length; ++i)
            broken[from + i] = char((i * 7919 + 13) % 251);
        const QString path =
            writeFile(QStringLiteral("corrupt%1_%2").arg(c.frame).arg(QString::fromLatin1(c.file)), broken);

        VideoReader r;
        ASSERT_EQ(r.open(path), c.code);
        if (c.code != VXAVI_OK) {
            EXPECT_EQ(r.frameCount(), 0);
            continue;
        }
        ASSERT_EQ(r.frameCount(), 20);
        int first = 0, end = 0; // the spoilt group of pictures, [first, end)
        if (c.frame >= 0) {
            first = c.frame;
            while (!probed[first].key)
                --first;
            end = c.frame + 1;
            while (end < 20 && !probed[end].key)
                ++end;
        }
        VideoReader intact;
        ASSERT_EQ(intact.open(good), VXAVI_OK);
        std::vector<QImage> forwards;
        for (int n = 0; n < 20; ++n)
            forwards.push_back(r.frame(n));
        for (int n = 19; n >= 0; --n) {
            const QImage img = r.frame(n);
            EXPECT_EQ(img, forwards[n]) << n;
            if (n < first || n >= end) {
                EXPECT_EQ(img, intact.frame(n)) << n;
            } else if (n == c.frame) {
                EXPECT_NE(img, intact.frame(n)) << n;
            }
        }
    }
}

// A Matroska file cut short keeps the time line its track's duration gives: the frames the demuxer
// reaches are exact, those after them show the last of them, and the reader says its end cannot be read.
TEST(BadInput, ATruncatedStreamShowsTheFramesItHas) {
    const QByteArray mkv = contents(video("bad_source.mkv", spec(20, kH264)));
    const QString path = writeFile("truncated.mkv", mkv.left(mkv.size() * 2 / 3));
    VideoReader r;
    ASSERT_EQ(r.open(path), 0);
    EXPECT_EQ(r.frameCount(), 20);
    int reached = -1;
    for (int n = 0; n < r.frameCount(); ++n) {
        const int shows = testsupport::readFrameNumber(r.frame(n));
        if (shows == n)
            reached = n;
        else
            EXPECT_EQ(shows, reached) << n;
    }
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 19);
    EXPECT_TRUE(r.endUnreadable());
    EXPECT_EQ(r.damagedFrame(), reached + 1);
}

// An MP4 with its index in front, cut in half: the index lists frames whose data is gone. Every frame
// FFmpeg decodes from what is left comes back, in any order, as in the intact file; the frames just
// after show the last of them, those further on nothing, and the reader says its end cannot be read.
TEST(BadInput, AHalfFaststartMp4GivesEveryFrameFfmpegDecodes) {
    const QString good = video("faststart.mp4", spec(150,
                                                     {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3",
                                                      "-pix_fmt", "yuv420p", "-movflags", "+faststart"},
                                                     {320, 240}));
    ASSERT_FALSE(good.isEmpty());
    const QByteArray mp4 = contents(good);
    const QString path = writeFile("faststart_half.mp4", mp4.left(mp4.size() / 2));
    const QString md5 = testsupport::hermeticRoot() + "/faststart_half.framemd5";
    ASSERT_EQ(testsupport::runFfmpeg({"-i", path, "-f", "framemd5", md5}), QString());
    int decodable = 0;
    for (const QByteArray& line : contents(md5).split('\n'))
        decodable += !line.isEmpty() && !line.startsWith('#') ? 1 : 0;
    ASSERT_GT(decodable, 10);

    VideoReader intact;
    ASSERT_EQ(intact.open(good), 0);
    VideoReader probe;
    ASSERT_EQ(probe.open(path), 0);
    const int count = probe.frameCount();
    ASSERT_GE(count, decodable);
    std::vector<int> forward, backward, jumps;
    for (int n = 0; n < count; ++n)
        forward.push_back(n);
    backward.assign(forward.rbegin(), forward.rend());
    for (int n = count - 1; n >= 0; n -= 7)
        jumps.push_back(n);
    for (const std::vector<int>& order : {forward, backward, jumps}) {
        VideoReader r;
        ASSERT_EQ(r.open(path), 0);
        for (int n : order) {
            const QImage img = r.frame(n);
            if (n >= decodable + 24) {
                EXPECT_TRUE(img.isNull()) << n;
            } else {
                ASSERT_FALSE(img.isNull()) << n;
                EXPECT_EQ(img, intact.frame(std::min(n, decodable - 1))) << n;
            }
        }
        EXPECT_TRUE(r.endUnreadable());
        EXPECT_GE(r.damagedFrame(), decodable);
    }
    EXPECT_FALSE(intact.endUnreadable());
    EXPECT_EQ(intact.damagedFrame(), -1);
}

// A file cut short while it is open (a copy still being written, a disk pulled): the frames before the
// cut come as they were, those after it show the last one that can be read or nothing, and the reader
// says its end cannot be read.
TEST(BadInput, AFileCutWhileOpenSaysItsEndCannotBeRead) {
    // Uncompressed, so that the cut lies far beyond what the demuxer has buffered.
    const QString good =
        video("raw_cut.mkv", spec(120, {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}, {320, 240}));
    ASSERT_FALSE(good.isEmpty());
    const QByteArray data = contents(good);
    const QString path = writeFile("cut_while_open.mkv", data);
    VideoReader r;
    ASSERT_EQ(r.open(path), 0);
    ASSERT_EQ(r.frameCount(), 120);
    ASSERT_EQ(testsupport::readFrameNumber(r.frame(5)), 5);
    ASSERT_TRUE(QFile::resize(path, data.size() / 3));
    EXPECT_EQ(testsupport::readFrameNumber(r.frame(10)), 10);
    EXPECT_FALSE(r.endUnreadable());
    EXPECT_EQ(r.damagedFrame(), -1);
    const QImage last = r.frame(119);
    EXPECT_TRUE(last.isNull() || testsupport::readFrameNumber(last) < 119);
    EXPECT_TRUE(r.endUnreadable());
    EXPECT_EQ(r.damagedFrame(), 119);
}
