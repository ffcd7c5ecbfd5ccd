// Gaps in a stream's pictures. Damage that made a Matroska or WebM demuxer skip data is said and
// leaves lost places the nearest picture fills, on the file's own time line; gaps in the times of an
// undamaged Ogg file hold the picture before, as players show them; a key frame the container marks
// wrongly is never where decoding starts.
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;

namespace {

QString ffprobe() {
    QString probe = testsupport::ffmpegProgram();
    probe.replace(probe.lastIndexOf(QStringLiteral("ffmpeg")), 6, QStringLiteral("ffprobe"));
    return probe;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString written(const QString& name, const QByteArray& bytes) {
    const QString path = testsupport::hermeticRoot() + "/" + name;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
}

// Reads an EBML variable-length number at `at`: its value (the length marker kept for an element id)
// and its length; 0 when none fits.
int vint(const QByteArray& b, qint64 at, bool keepMarker, quint64* value) {
    if (at >= b.size())
        return 0;
    const auto first = quint8(b[at]);
    int len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1))))
        ++len;
    if (len > 8 || at + len > b.size())
        return 0;
    quint64 v = keepMarker ? first : first & (0xff >> len);
    for (int i = 1; i < len; ++i)
        v = v << 8 | quint8(b[at + i]);
    *value = v;
    return len;
}

// Marks every `every`-th inter-coded SimpleBlock of a Matroska file a key frame; returns how many.
int markFalseKeys(QByteArray& b, int every) {
    int blocks = 0, marked = 0;
    // The elements a walk descends into: Segment and Cluster; the rest is passed over.
    auto walk = [&](auto&& self, qint64 from, qint64 to) -> void {
        for (qint64 at = from; at < to;) {
            quint64 id = 0, size = 0;
            const int idLen = vint(b, at, true, &id);
            const int sizeLen = idLen ? vint(b, at + idLen, false, &size) : 0;
            if (!idLen || !sizeLen)
                return;
            const qint64 data = at + idLen + sizeLen;
            const bool unknown = size == (quint64(1) << (7 * sizeLen)) - 1;
            const qint64 end = unknown ? to : std::min<qint64>(to, data + qint64(size));
            if (id == 0x18538067 || id == 0x1F43B675) {
                self(self, data, end);
            } else if (id == 0xA3) {
                quint64 track = 0;
                const int trackLen = vint(b, data, false, &track);
                const qint64 flags = data + trackLen + 2;
                if (trackLen && flags < end && !(quint8(b[flags]) & 0x80) && ++blocks % every == 0) {
                    b[flags] = char(quint8(b[flags]) | 0x80);
                    ++marked;
                }
            }
            at = end;
        }
    };
    walk(walk, 0, b.size());
    return marked;
}

// The positions of a Matroska file's clusters.
std::vector<qint64> clusters(const QByteArray& b) {
    std::vector<qint64> at;
    for (qint64 i = 0; (i = b.indexOf(QByteArray("\x1F\x43\xB6\x75", 4), i)) >= 0; ++i)
        at.push_back(i);
    return at;
}

// The right half shows the number; the left is noise, so that every picture takes many bytes.
const QRect kNumber(160, 0, 160, 240);
QImage noisyFrame(int n) {
    QImage img(320, 240, QImage::Format_RGB32);
    std::mt19937 noise(unsigned(n) + 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 160; ++x)
            img.setPixel(x, y, noise());
    QPainter painter(&img);
    painter.fillRect(kNumber, Qt::gray);
    testsupport::paintFrameNumber(painter, kNumber, n);
    return img;
}

} // namespace

// H.264 in Matroska and VP9 in WebM with the header of a cluster in the middle overwritten, so that
// the demuxer skips to the next: the count and rate stay the undamaged file's, the frames before and
// after the damage are their own, every other shows the nearest of them, and the damage is said (the
// undamaged file says nothing).
TEST(Gaps, DamageInMatroskaIsSaidAndKeepsTheTimeLine) {
    struct Kind {
        const char* name;
        QStringList args;
    };
    const Kind kinds[] = {
        {"gaps_h264.mkv",
         {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-cluster_size_limit",
          "100000"}},
        {"gaps_vp9.webm",
         {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "25", "-cluster_size_limit",
          "100000"}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        testsupport::VideoSpec s = spec(100, k.args, {320, 240});
        s.frame = noisyFrame;
        const QString good = video(k.name, s);
        ASSERT_FALSE(good.isEmpty());
        QByteArray bytes = contents(good);
        const std::vector<qint64> at = clusters(bytes);
        ASSERT_GE(at.size(), 6u);
        std::mt19937 noise(7);
        for (qint64 i = at[at.size() / 2]; i < at[at.size() / 2] + 24; ++i)
            bytes[i] = char(noise());
        const QString path = written(QStringLiteral("damaged_") + k.name, bytes);
        ASSERT_FALSE(path.isEmpty());
        VideoReader intact, r;
        ASSERT_EQ(intact.open(good), VXAVI_OK);
        ASSERT_EQ(r.open(path), VXAVI_OK);
        EXPECT_EQ(r.frameCount(), intact.frameCount());
        EXPECT_DOUBLE_EQ(r.frameRate(), intact.frameRate());
        // The places of the pictures the damaged file still has, by FFmpeg's times.
        const testsupport::ProcessResult p =
            testsupport::runProcess(ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "packet=pts", "-of", "default=nw=1:nk=1", path});
        std::vector<int> places;
        for (const QByteArray& line : p.out.split('\n'))
            if (!line.trimmed().isEmpty())
                places.push_back(int(line.trimmed().toLongLong()));
        std::sort(places.begin(), places.end());
        const int step = (places.back() - places.front()) / (intact.frameCount() - 1);
        for (int& t : places)
            t = (t - places.front()) / step;
        ASSERT_LT(places.size(), size_t(intact.frameCount())) << "the damage lost no picture";
        for (int n = 0; n < intact.frameCount(); ++n)
            ASSERT_EQ(readFrameNumber(intact.frame(n), kNumber), n);
        EXPECT_EQ(intact.damagedFrame(), -1);
        // Before the damage and at the end the frames are their own: nothing moved in time.
        EXPECT_EQ(readFrameNumber(r.frame(0), kNumber), 0);
        EXPECT_EQ(readFrameNumber(r.frame(r.frameCount() - 1), kNumber), r.frameCount() - 1);
        // A place without a picture shows the nearest place with one, the earlier at equal distance.
        for (int n = 0; n < r.frameCount(); ++n) {
            const auto after = std::lower_bound(places.begin(), places.end(), n);
            if (after != places.end() && *after == n)
                continue;
            const int later = after == places.end() ? INT_MAX : *after;
            const int earlier = after == places.begin() ? INT_MIN / 2 : *std::prev(after);
            const int nearest = n - earlier <= later - n ? earlier : later;
            EXPECT_EQ(r.frame(n), r.frame(nearest)) << "frame " << n << " shows frame " << nearest;
        }
        const int said = r.damagedFrame();
        EXPECT_GE(said, 0);
        EXPECT_FALSE(std::binary_search(places.begin(), places.end(), said)) << said;
    }
}

// Pictures dropped by a screen recorder leave gaps in the times of an undamaged Ogg file: each frame
// of a gap holds the picture before it, as a player shows it, and nothing is said. At 15 frames a second
// one long gap, at 50 many of one or two frames.
TEST(Gaps, GapsInOggHoldThePictureBefore) {
    struct Kind {
        const char* name;
        const char* rate;
        const char* drop; // the pictures the recorder dropped
    };
    const Kind kinds[] = {
        {"gaps_long.ogv", "15", "between(n\\,23\\,40)"},
        {"gaps_many.ogv", "50", "eq(mod(n\\,7)\\,3)+eq(mod(n\\,11)\\,5)+eq(mod(n\\,11)\\,6)"}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        testsupport::VideoSpec s =
            spec(80,
                 {"-vf", QStringLiteral("select='not(%1)'").arg(QLatin1String(k.drop)), "-fps_mode",
                  "passthrough", "-c:v", "libtheora", "-q:v", "7", "-g", "30"},
                 {160, 128}, QLatin1String(k.rate));
        const QString path = video(k.name, s);
        ASSERT_FALSE(path.isEmpty());
        // The pictures by FFmpeg's times, and the numbers they show (the pictures kept, in order).
        const testsupport::ProcessResult p =
            testsupport::runProcess(ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "packet=pts", "-of", "default=nw=1:nk=1", path});
        std::vector<long long> pts;
        for (const QByteArray& line : p.out.split('\n'))
            if (!line.trimmed().isEmpty())
                pts.push_back(line.trimmed().toLongLong());
        std::sort(pts.begin(), pts.end());
        VideoReader whole;
        ASSERT_EQ(whole.open(path), VXAVI_OK);
        std::vector<int> kept; // the recorder's numbers of the pictures in the file, in order
        for (int n = 0, k = 0; n < whole.frameCount() && k < int(pts.size()); ++n)
            if (n == pts[k] - pts.front())
                kept.push_back(readFrameNumber(whole.frame(n))), ++k;
        ASSERT_EQ(kept.size(), pts.size()) << "pictures at times of their own";
        ASSERT_LT(pts.size(), size_t(whole.frameCount())) << "the file has no gap";
        VideoReader r;
        ASSERT_EQ(r.open(path), VXAVI_OK);
        for (int n = 0, k = 0; n < r.frameCount(); ++n) {
            while (k + 1 < int(pts.size()) && pts[k + 1] - pts.front() <= n)
                ++k;
            EXPECT_EQ(readFrameNumber(r.frame(n)), kept[k]) << "frame " << n;
        }
        EXPECT_EQ(r.damagedFrame(), -1);
    }
}

// Theora in Matroska whose blocks mark some inter-coded pictures as key frames (FFmpeg's own decode
// from the start pays no heed): asked for in any order, every frame is the picture FFmpeg decodes, the
// decoder's word on a key frame overruling the container's.
TEST(Gaps, AKeyFrameTheContainerMarksWronglyIsNoPlaceToStart) {
    const QString good =
        video("gaps_theora.mkv", spec(90, {"-c:v", "libtheora", "-q:v", "7", "-g", "30"}, {160, 128}));
    ASSERT_FALSE(good.isEmpty());
    QByteArray bytes = contents(good);
    ASSERT_GT(markFalseKeys(bytes, 4), 5);
    const QString path = written("gaps_theora_falsekeys.mkv", bytes);
    ASSERT_FALSE(path.isEmpty());
    const std::vector<QImage> ref = ffmpegPictures(path, {160, 128});
    ASSERT_EQ(ref.size(), 90u);
    VideoReader r;
    ASSERT_EQ(r.open(path), VXAVI_OK);
    ASSERT_EQ(r.frameCount(), 90);
    std::vector<int> order;
    for (int n = 89; n >= 0; n -= 7)
        order.push_back(n);
    for (int n = 0; n < 90; n += 5)
        order.push_back(n);
    for (int n = 60; n >= 40; --n)
        order.push_back(n);
    for (const int n : order)
        EXPECT_LE(pictureDifference(r.frame(n), ref[n]), 2) << "frame " << n;
}
