// Videos that carry a display matrix (phones filmed upright) come out upright, every picture equal to
// what FFmpeg's own command line makes of them; the view's rotation and mirror act on top.
#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/videoreader.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavutil/display.h>
}

using namespace vxavi;
using namespace vxavitest;
using testsupport::readFrameNumber;

namespace {

// A copy of `src` (one video stream) whose stream carries `matrix`, packets as they are.
QString withMatrix(const QString& src, const QString& dst, const int32_t matrix[9]) {
    int err = 0;
    ff::InputPtr in = ff::openLocalInput(QFile::encodeName(src).toStdString(), &err);
    if (!in || avformat_find_stream_info(in.get(), nullptr) < 0)
        return QStringLiteral("cannot read ") + src;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, nullptr, QFile::encodeName(dst).constData()) < 0)
        return QStringLiteral("no muxer for ") + dst;
    ff::OutputPtr out(raw);
    const AVStream* ist = in->streams[0];
    AVStream* ost = avformat_new_stream(out.get(), nullptr);
    if (!ost || avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0)
        return QStringLiteral("cannot add the stream");
    ost->codecpar->codec_tag = 0;
    ost->time_base = ist->time_base;
    uint8_t* sd = av_stream_new_side_data(ost, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!sd)
        return QStringLiteral("no side data");
    std::memcpy(sd, matrix, 9 * sizeof(int32_t));
    if (avio_open(&out->pb, QFile::encodeName(dst).constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out.get(), nullptr) < 0)
        return QStringLiteral("cannot write ") + dst;
    ff::PacketPtr pkt = ff::makePacket();
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        av_packet_rescale_ts(pkt.get(), ist->time_base, ost->time_base);
        pkt->stream_index = 0;
        if (av_interleaved_write_frame(out.get(), pkt.get()) < 0)
            return QStringLiteral("cannot write a packet");
    }
    return av_write_trailer(out.get()) < 0 ? QStringLiteral("cannot finish ") + dst : QString();
}

// The first picture as FFmpeg's command line shows it, as 32-bit BGRA.
QImage ffmpegsPicture(const QString& file, QSize size) {
    const QString raw = file + ".bgra";
    const QString err =
        testsupport::runFfmpeg({"-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", raw});
    EXPECT_EQ(err, QString());
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (bytes.size() != size.width() * size.height() * 4)
        return {};
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(img.scanLine(y), bytes.constData() + y * size.width() * 4, size.width() * 4);
    return img;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    return n;
}

} // namespace

TEST(Orientation, TheDisplayMatrixTurnsEveryPictureAsFfmpegDoes) {
    const QString dir = testsupport::hermeticRoot();
    // 64:45 pixels, so that the aspect shows the turn too.
    const QString plain =
        video("orient_plain.mp4", spec(6, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt",
                                           "yuv420p", "-vf", "setsar=64/45"}));
    ASSERT_FALSE(plain.isEmpty());
    struct Row {
        const char* name;
        int rotate;   // by the container's rotation tag (the command line can write it)
        double angle; // else this matrix: counter-clockwise degrees, then the flips
        bool hflip, vflip;
        QTransform undo; // maps the upright picture back to the frame
        bool mirrored;   // ... after mirroring it left to right
    };
    // FFmpeg writes the rotation tag as a counter-clockwise turn of the picture shown.
    const Row rows[] = {
        {"rot90.mp4", 90, 0, false, false, QTransform().rotate(90), false},
        {"rot180.mp4", 180, 0, false, false, QTransform().rotate(180), false},
        {"rot270.mp4", 270, 0, false, false, QTransform().rotate(270), false},
        {"hflip.mp4", 0, 0, true, false, QTransform(), true},
        {"vflip.mp4", 0, 0, false, true, QTransform().rotate(180), true},
        {"transposed.mp4", 0, 90, true, false, QTransform().rotate(270), true},
        {"antitransposed.mp4", 0, -90, true, false, QTransform().rotate(90), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir + "/orient_" + row.name;
        if (row.rotate) {
            ASSERT_EQ(testsupport::runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0",
                                              QStringLiteral("rotate=%1").arg(row.rotate), path}),
                      QString());
        } else {
            int32_t m[9];
            av_display_rotation_set(m, row.angle);
            av_display_matrix_flip(m, row.hflip, row.vflip);
            ASSERT_EQ(withMatrix(plain, path, m), QString());
        }
        const bool turned = row.undo.m12() != 0;
        const QSize upright = turned ? QSize(48, 64) : QSize(64, 48);
        VideoReader r;
        ASSERT_EQ(r.open(path), 0) << r.errorText().toStdString();
        EXPECT_EQ(QSize(r.width(), r.height()), upright);
        EXPECT_EQ(r.sourceSize(), upright);
        EXPECT_EQ(r.frameCount(), 6);
        EXPECT_DOUBLE_EQ(r.pixelAspect(), turned ? 45.0 / 64 : 64.0 / 45);
        EXPECT_EQ(differingPixels(r.frame(0), ffmpegsPicture(path, upright)), 0);
        for (int n : {5, 2, 3}) {
            QImage pic = r.frame(n);
            if (row.mirrored)
                pic = pic.mirrored(true, false);
            EXPECT_EQ(readFrameNumber(pic.transformed(row.undo)), n) << n;
        }
        // The view's own quarter turn and mirror act on the upright picture.
        ASSERT_EQ(r.open(path, VXAVIMODE_ROTATE_90 | VXAVIMODE_HORIZONTAL_FLIP), 0);
        EXPECT_EQ(QSize(r.width(), r.height()), upright.transposed());
        EXPECT_DOUBLE_EQ(r.pixelAspect(), turned ? 64.0 / 45 : 45.0 / 64);
        QImage expected;
        ASSERT_EQ(r.open(path), 0);
        expected = r.frame(4).transformed(QTransform().rotate(90)).mirrored(true, false);
        ASSERT_EQ(r.open(path, VXAVIMODE_ROTATE_90 | VXAVIMODE_HORIZONTAL_FLIP), 0);
        EXPECT_EQ(differingPixels(r.frame(4), expected), 0);
    }
}
