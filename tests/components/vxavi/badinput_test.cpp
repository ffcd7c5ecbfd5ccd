// Bad inputs get an error code (or, where the readable part is a video, exact frames), never a crash.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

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

// Damage in the middle of the data: whatever opens must not crash on any frame, forwards or backwards.
TEST(BadInput, CorruptDataNeverCrashes) {
    for (const char* name : {"bad_source.mp4", "bad_source.mkv", "bad_source.avi"}) {
        const QByteArray data = contents(video(name, spec(20, kH264)));
        for (int seed : {1, 2, 3}) {
            QByteArray broken = data;
            for (int i = 0; i < 64; ++i)
                broken[(data.size() / 3 + i * 37 * seed) % data.size()] = char(i * seed * 31);
            const QString path = writeFile(QStringLiteral("corrupt%1_%2").arg(seed).arg(name), broken);
            VideoReader r;
            if (r.open(path) != 0)
                continue;
            for (int n = 0; n < r.frameCount(); ++n)
                r.frame(n);
            for (int n = r.frameCount() - 1; n >= 0; --n)
                r.frame(n);
        }
    }
}

// A Matroska file cut short still has its first frames: they open, and every frame given is exact.
TEST(BadInput, ATruncatedStreamShowsTheFramesItHas) {
    const QByteArray mkv = contents(video("bad_source.mkv", spec(20, kH264)));
    const QString path = writeFile("truncated.mkv", mkv.left(mkv.size() * 2 / 3));
    VideoReader r;
    ASSERT_EQ(r.open(path), 0);
    EXPECT_GT(r.frameCount(), 0);
    EXPECT_LT(r.frameCount(), 20);
    for (int n = r.frameCount() - 1; n >= 0; --n) {
        const QImage img = r.frame(n);
        if (!img.isNull()) { // the last packet may be cut in half
            EXPECT_EQ(testsupport::readFrameNumber(img), n);
        }
    }
}

// An MP4 with its index in front, cut in half: the index lists frames whose data is gone. Every frame
// FFmpeg decodes from what is left comes back, in any order, as in the intact file; the rest are
// empty.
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
            if (n >= decodable) {
                EXPECT_TRUE(img.isNull()) << n;
                continue;
            }
            ASSERT_FALSE(img.isNull()) << n;
            EXPECT_EQ(img, intact.frame(n)) << n;
        }
    }
}
