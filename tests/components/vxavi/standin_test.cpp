// Frames the file cannot give a picture for show the nearest frame that has one, the earlier at equal
// distance, however far it lies, whatever was asked for before, and in a saved range too; a file whose
// first pictures are damaged opens.
#include "components/vxavi/mergecut.h"
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <optional>
#include <random>

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;

namespace {

const QStringList kMjpeg{"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"};

// Where each video packet's data lies, in the file's order: position and size.
std::vector<std::pair<qint64, qint64>> packetBytes(const QString& path) {
    QString probe = testsupport::ffmpegProgram();
    probe.replace(probe.lastIndexOf(QStringLiteral("ffmpeg")), 6, QStringLiteral("ffprobe"));
    const testsupport::ProcessResult p =
        testsupport::runProcess(probe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pos,size", "-of", "default=nw=1", path});
    std::vector<std::pair<qint64, qint64>> out;
    qint64 size = -1;
    for (const QByteArray& line : p.out.split('\n')) {
        if (line.startsWith("size="))
            size = line.mid(5).toLongLong();
        else if (line.startsWith("pos=") && size >= 0)
            out.emplace_back(line.mid(4).toLongLong(), size);
    }
    return out;
}

// A copy of `good` with the data of packets [first, last] overwritten by `fill` (a byte each), from
// `from` (a share of each packet: 0 from its start), `length` bytes (-1: to its end).
QString overwritten(const QString& good, const QString& name, int first, int last,
                    const std::function<char()>& fill, double from = 0, qint64 length = -1) {
    QFile in(good);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const auto packets = packetBytes(good);
    if (last >= int(packets.size()))
        return {};
    for (int k = first; k <= last; ++k)
        for (qint64 i = packets[k].first + qint64(double(packets[k].second) * from), n = 0;
             i < packets[k].first + packets[k].second && (length < 0 || n < length); ++i, ++n)
            bytes[i] = fill();
    const QString path = testsupport::hermeticRoot() + "/" + name;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

std::vector<int> numbers(VideoReader& r, const std::vector<int>& order) {
    std::vector<int> got(size_t(r.frameCount()), -2);
    for (const int n : order) {
        const QImage img = r.frame(n);
        got[n] = img.isNull() ? -2 : readFrameNumber(img);
    }
    return got;
}

std::vector<int> range(int from, int to, int by = 1) {
    std::vector<int> v;
    for (int n = from; by > 0 ? n < to : n > to; n += by)
        v.push_back(n);
    return v;
}

} // namespace

// Random bytes over the data of the first three pictures, several fills, over their whole data (no
// picture) or after their headers (broken pictures). The file opens, every frame has a picture whatever
// the order, and the frames after the damage are their own.
TEST(StandIn, AFileWhoseFirstPicturesAreDamagedOpens) {
    for (const char* kind : {"avi", "mov"}) {
        const QString good =
            video(QStringLiteral("standin_start.%1").arg(kind), spec(30, kMjpeg, {160, 128}));
        ASSERT_FALSE(good.isEmpty());
        int broken = 0; // fills whose frame 0 has a picture of its own, broken or not
        for (unsigned seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(std::string(kind) + " fill " + std::to_string(seed));
            std::mt19937 noise(seed);
            const QString path = overwritten(
                good, QStringLiteral("standin_start_%1.%2").arg(seed).arg(kind), 0, 2,
                [&] { return char(noise()); }, seed % 2 ? 0.0 : 0.5, seed % 2 ? -1 : 16);
            ASSERT_FALSE(path.isEmpty());
            VideoReader forwards, backwards;
            ASSERT_EQ(forwards.open(path), VXAVI_OK) << forwards.errorText().toStdString();
            ASSERT_EQ(backwards.open(path), VXAVI_OK);
            ASSERT_EQ(forwards.frameCount(), 30);
            const std::vector<int> f = numbers(forwards, range(0, 30));
            const std::vector<int> b = numbers(backwards, range(29, -1, -1));
            EXPECT_EQ(f, b);
            broken += f[0] != 3;
            for (int n = 0; n < 30; ++n) {
                EXPECT_NE(f[n], -2) << "no picture for frame " << n;
                if (n >= 3) {
                    EXPECT_EQ(f[n], n);
                }
            }
        }
        EXPECT_GT(broken, 0) << kind;
        EXPECT_LT(broken, 6) << kind;
    }
}

// Sixty frames of a Motion JPEG MOV zeroed, far more than any search nearby reaches: read in order,
// backwards, each frame alone and saved as a range, every frame shows the nearest one with a picture,
// and the reader says where the damage starts.
TEST(StandIn, ALongDamagedStretchShowsTheNearestPictureInAnyOrderAndInASave) {
    const QString good = video("standin_long.mov", spec(120, kMjpeg, {160, 128}));
    ASSERT_FALSE(good.isEmpty());
    const QString path = overwritten(good, "standin_long_zeroed.mov", 30, 89, [] { return char(0); });
    ASSERT_FALSE(path.isEmpty());
    std::vector<int> want(120);
    for (int n = 0; n < 120; ++n)
        want[n] = n < 30 || n >= 90 ? n : n < 60 ? 29 : 90; // 59 is nearer 29, 60 nearer 90
    {
        VideoReader r;
        ASSERT_EQ(r.open(path), VXAVI_OK);
        EXPECT_EQ(numbers(r, range(0, 120)), want) << "in order";
        EXPECT_EQ(r.damagedFrame(), 30);
    }
    {
        VideoReader r;
        ASSERT_EQ(r.open(path), VXAVI_OK);
        EXPECT_EQ(numbers(r, range(119, -1, -1)), want) << "backwards";
    }
    for (const int n : {31, 45, 59, 60, 75, 89}) {
        VideoReader r;
        ASSERT_EQ(r.open(path), VXAVI_OK);
        EXPECT_EQ(readFrameNumber(r.frame(n)), want[n]) << n << " alone";
    }

    MergeCut m;
    const QString saved = testsupport::hermeticRoot() + "/standin_long_saved.avi";
    ASSERT_EQ(mergeAndWait(m, {{path, 10, 109}}, saved), std::optional<int32_t>(kWriteOk));
    VideoReader s;
    ASSERT_EQ(s.open(saved), VXAVI_OK);
    ASSERT_EQ(s.frameCount(), 100);
    std::vector<int> savedWant(want.begin() + 10, want.begin() + 110);
    EXPECT_EQ(numbers(s, range(0, 100)), savedWant);
}

// Frames 116 to 118 without pictures: 117 lies as near 115 as 119 and shows 115, also after 119 was
// made; 116 shows 115 and 118 shows 119. The same in an AVI whose chunks 117 and 118 are lost with their
// headers while 116 is read but does not decode: a lost frame's stand-in is not a frame of its own.
TEST(StandIn, TheEarlierAtEqualDistance) {
    const QString zeroed = overwritten(video("standin_equal.mov", spec(130, kMjpeg, {160, 128})),
                                       "standin_equal_zeroed.mov", 116, 118, [] { return char(0); });
    ASSERT_FALSE(zeroed.isEmpty());
    const QString good = video("standin_equal.avi", spec(130, kMjpeg, {160, 128}));
    const auto chunks = packetBytes(good);
    ASSERT_GE(chunks.size(), 120u);
    // From 116's data up to 119's chunk header (8 bytes before its data).
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    for (qint64 i = chunks[116].first; i < chunks[119].first - 8; ++i)
        bytes[i] = char(0x5a);
    const QString lost = testsupport::hermeticRoot() + "/standin_equal_lost.avi";
    QFile out(lost);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    for (const QString& path : {zeroed, lost})
        for (const std::vector<int>& before : {std::vector<int>{}, {119}, {119, 118}, {120, 119, 118, 116}}) {
            VideoReader r;
            ASSERT_EQ(r.open(path), VXAVI_OK);
            ASSERT_EQ(r.frameCount(), 130);
            for (const int n : before)
                r.frame(n);
            EXPECT_EQ(readFrameNumber(r.frame(117)), 115) << path.toStdString() << " after " << before.size();
            EXPECT_EQ(readFrameNumber(r.frame(116)), 115);
            EXPECT_EQ(readFrameNumber(r.frame(118)), 119);
        }
}
