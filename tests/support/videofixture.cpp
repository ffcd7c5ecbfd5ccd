/*
 * Paints numbers into pictures as blocks and reads them back, so a test can tell which frame it
 * was handed, and makes video files of such pictures. Painting and reading share codeArea() and
 * cell(), so they agree on where a bit lies as long as both get the same area. makeVideo() pipes
 * raw pictures to ffmpeg, while runFfmpeg() runs it without input. makeSpoiltAudioMkv() builds on
 * both and then overwrites bytes of the finished file, found by search or by walking its EBML
 * elements. These three return an empty string on success.
 */
#include "tests/support/videofixture.h"

#include "tests/support/process.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <algorithm>

namespace testsupport {
namespace {
// 16 bits fill the 4 x 4 grid exactly; changing one constant means changing the other.
constexpr int kBits = 16;
constexpr int kGrid = 4;

QRect codeArea(const QRect& area) {
    return QRect(area.x(), area.y(), area.width(), area.height() * 3 / 4);
}

// Both edges are computed from the whole width, not from a rounded block width, so blocks meet
// without gaps. A code 30 wide has its column edges at 0, 7, 15, 22 and 30.
QRect cell(const QRect& code, int i) {
    const int col = i % kGrid, row = i / kGrid;
    const int x0 = code.x() + code.width() * col / kGrid, x1 = code.x() + code.width() * (col + 1) / kGrid;
    const int y0 = code.y() + code.height() * row / kGrid, y1 = code.y() + code.height() * (row + 1) / kGrid;
    // QRect's corner form includes the second point, hence the -1.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}
} // namespace

void paintFrameNumber(QPainter& painter, const QRect& area, int number) {
    painter.save();
    painter.fillRect(area, Qt::black);
    const QRect code = codeArea(area);
    // Number 5 has bits 0 and 2 set, so the first and third blocks of the top row turn white. Bits
    // above the sixteenth are not painted.
    for (int i = 0; i < kBits; ++i)
        if (number >> i & 1)
            painter.fillRect(cell(code, i), Qt::white);
    // In an area 48 high the code takes rows 0 to 35, which leaves 12 rows for digits 10 pixels
    // tall.
    const QRect digits(area.x(), code.bottom() + 1, area.width(), area.bottom() - code.bottom());
    QFont f = painter.font();
    f.setPixelSize(std::max(6, digits.height() - 2));
    painter.setFont(f);
    painter.setPen(QColor(160, 160, 160));
    painter.drawText(digits, Qt::AlignCenter, QString::number(number));
    painter.restore();
}

QImage numberedFrame(int number, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    paintFrameNumber(p, img.rect(), number);
    return img;
}

int readFrameNumber(const QImage& image, QRect area) {
    if (image.isNull())
        return -1;
    if (area.isEmpty())
        area = image.rect();
    // The area must lie wholly inside the picture, since the loop below reads scan lines without
    // further bounds checks.
    if (!image.rect().contains(area))
        return -1;
    // These three formats hold a pixel as one 32-bit QRgb, which the cast on the scan line below
    // relies on.
    const QImage img = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                               image.format() == QImage::Format_ARGB32_Premultiplied
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const QRect code = codeArea(area);
    int n = 0;
    for (int i = 0; i < kBits; ++i) {
        const QRect c = cell(code, i);
        // The middle half of the block: its edges blur in lossy codecs.
        const QRect m = c.adjusted(c.width() / 4, c.height() / 4, -c.width() / 4, -c.height() / 4);
        // Blocks too small to have a middle cannot be read; this also keeps count above zero for
        // the division.
        if (m.isEmpty())
            return -1;
        long sum = 0, count = 0;
        for (int y = m.top(); y <= m.bottom(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = m.left(); x <= m.right(); ++x, ++count)
                sum += qGray(line[x]);
        }
        const long mean = sum / count;
        // Above 175 is a 1 and below 80 a 0. Anything between makes the whole number unreadable:
        // an even blend of black and white averages about 127 and would otherwise pass for a bit.
        if (mean > 175)
            n |= 1 << i;
        else if (mean >= 80)
            return -1;
    }
    return n;
}

QImage interlaceFields(const QImage& top, const QImage& bottom) {
    QImage out = top.convertToFormat(QImage::Format_RGB32);
    const QImage b = bottom.convertToFormat(QImage::Format_RGB32);
    // Stops at the shorter picture and copies the narrower width, at 4 bytes a pixel. Odd lines
    // that `bottom` does not reach keep the content of `top`.
    for (int y = 1; y < out.height() && y < b.height(); y += 2)
        memcpy(out.scanLine(y), b.constScanLine(y), size_t(std::min(out.width(), b.width())) * 4);
    return out;
}

QString ffmpegProgram() {
    const QString env = qEnvironmentVariable("VELMORA_FFMPEG");
    return env.isEmpty() ? QStringLiteral("ffmpeg") : env;
}

QString runFfmpeg(const QStringList& args) {
    // With -nostdin ffmpeg does not touch its input, and -y lets it replace an existing file
    // instead of asking.
    const ProcessResult r =
        runProcess(ffmpegProgram(),
                   QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                               QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                       args);
    if (!r.started)
        return QStringLiteral("cannot start ") + ffmpegProgram();
    if (r.exitCode != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(r.err);
    return {};
}

QString makeVideo(const QString& path, const VideoSpec& spec) {
    const QSize s = spec.size;
    // No -nostdin here, because the frames arrive on standard input (\"-i -\"). The size, pixel
    // format and rate describe that raw input, so they stand before -i; the caller's options apply
    // to the output and follow it.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"),        QStringLiteral("-y"),
                     QStringLiteral("-f"),           QStringLiteral("rawvideo"),
                     QStringLiteral("-pix_fmt"),     QStringLiteral("bgra"),
                     QStringLiteral("-s"),           QStringLiteral("%1x%2").arg(s.width()).arg(s.height()),
                     QStringLiteral("-framerate"),   spec.rate,
                     QStringLiteral("-i"),           QStringLiteral("-")};
    args += spec.outputArgs;
    args += path;
    const ProcessResult r = runProcess(ffmpegProgram(), args, [&](const ProcessInput& write) {
        for (int i = 0; i < spec.frames; ++i) {
            QImage img = spec.frame ? spec.frame(i) : numberedFrame(i, s);
            if (img.size() != s)
                img = img.scaled(s);
            // RGB32 lies in memory as B, G, R and a filler byte on a little-endian machine, which
            // is the bgra announced above. The raw stream has no frame marks, so each frame must
            // be exactly width x height x 4 bytes: 12288 for 64 x 48.
            img = img.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < s.height(); ++y)
                if (!write(reinterpret_cast<const char*>(img.constScanLine(y)), qint64(s.width()) * 4))
                    return; // ffmpeg gave up: its error output says why
        }
    });
    if (!r.started)
        return QStringLiteral("cannot start ") + ffmpegProgram();
    if (r.exitCode != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(r.err);
    return {};
}

namespace {

// An EBML number at `at`: an element id keeps its length marker, a size drops it. -1 past the end.
int64_t ebmlNumber(const QByteArray& b, qsizetype at, bool keepMarker, int* length) {
    if (at >= b.size())
        return -1;
    const auto first = uchar(b[at]);
    int n = 1;
    // The zero bits before the first 1 give the length: 0x1F is 0001 1111, so the number takes 4
    // bytes. A first byte of 0 leaves n at 9 and is refused.
    while (n <= 8 && !(first & (0x80 >> (n - 1))))
        ++n;
    if (n > 8 || at + n > b.size())
        return -1;
    // Dropping the marker keeps the bits below it. For the bytes 0x40 0x02, n is 2 and the mask
    // 0x3F, so the value starts at 0 and ends as 2.
    int64_t v = keepMarker ? first : (first & ((0x80 >> (n - 1)) - 1));
    for (int k = 1; k < n; ++k)
        v = v << 8 | uchar(b[at + k]);
    *length = n;
    return v;
}

// Fills the payload of every block of track `track` in [from, to) with 0xFF, walking into segments and
// clusters. The number of blocks filled.
int fillBlocks(QByteArray& b, qsizetype from, qsizetype to, int track) {
    int filled = 0;
    for (qsizetype at = from; at < to;) {
        int idLen = 0, sizeLen = 0;
        const int64_t id = ebmlNumber(b, at, true, &idLen);
        const int64_t size = id < 0 ? -1 : ebmlNumber(b, at + idLen, false, &sizeLen);
        if (size < 0)
            break;
        const qsizetype body = at + idLen + sizeLen;
        // A size may exceed the file, as the all-ones value for an unknown size does, so the end
        // is capped at the enclosing element.
        const qsizetype end = std::min<qsizetype>(to, body + qsizetype(std::min<int64_t>(size, b.size())));
        if (id == 0x18538067 || id == 0x1F43B675) { // segment, cluster
            filled += fillBlocks(b, body, end, track);
        } else if (id == 0xA3) { // a simple block: track, time (2 bytes), flags, then the data
            int trackLen = 0;
            if (ebmlNumber(b, body, false, &trackLen) == track) {
                // The block's own header stays intact, so the container still parses and the
                // damage shows up in the decoder.
                for (qsizetype k = body + trackLen + 3; k < end; ++k)
                    b[k] = char(0xFF);
                ++filled;
            }
        }
        // Uses the uncapped size: an element that runs past `to` ends the loop.
        at = body + qsizetype(size);
    }
    return filled;
}

} // namespace

QString makeSpoiltAudioMkv(const QString& path, SpoiltAudio how) {
    const QString video = path + QStringLiteral(".video.mkv");
    QString err = makeVideo(video, VideoSpec{});
    if (err.isEmpty())
        err = runFfmpeg({"-i", video, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1",
                         "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "32k", path});
    // The picture-only file is a stepping stone and goes whether or not the sound could be added.
    QFile::remove(video);
    if (!err.isEmpty())
        return err;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return QStringLiteral("cannot open ") + path;
    // The file is edited in memory and each change keeps its length, so no element size or
    // position in the container has to be corrected.
    QByteArray bytes = f.readAll();
    // The track's CodecID element (0x86, 5 bytes), then its CodecPrivate (0x63A2, a size of one byte).
    const qsizetype id = bytes.indexOf(QByteArray("\x86\x85"
                                                  "A_AAC",
                                                  7));
    if (id < 0)
        return QStringLiteral("no AAC track's codec id in ") + path;
    switch (how) {
    // Returns before the write, leaving the file as ffmpeg made it.
    case SpoiltAudio::Nothing:
        return {};
    case SpoiltAudio::CodecId:
        // Skips the id and size bytes to land on the five letters.
        bytes.replace(id + 2, 5, "A_QQQ");
        break;
    case SpoiltAudio::SettingsOverwritten: {
        // Searched from the codec id onwards, so equal bytes earlier in the file are not taken for
        // it.
        const qsizetype priv = bytes.indexOf(QByteArray("\x63\xA2", 2), id);
        if (priv < 0 || priv + 3 >= bytes.size() || !(uchar(bytes[priv + 2]) & 0x80))
            return QStringLiteral("no AAC track's codec settings in ") + path;
        // The top bit, checked above, marks a one-byte size and the rest is the value: 0x85 would
        // mean 5 bytes.
        const int n = uchar(bytes[priv + 2]) & 0x7F;
        if (priv + 3 + n > bytes.size())
            return QStringLiteral("AAC codec settings of %1 bytes in ").arg(n) + path;
        bytes.replace(priv + 3, n, QByteArray(n, char(0xFF)));
        break;
    }
    case SpoiltAudio::DataOverwritten:
        // The sound is the second track.
        if (fillBlocks(bytes, 0, bytes.size(), 2) == 0)
            return QStringLiteral("no blocks of the AAC track in ") + path;
        break;
    }
    // The position is at the end after readAll(). Since the length is unchanged, writing from the
    // start replaces the whole content.
    if (!f.seek(0) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write ") + path;
    return {};
}

} // namespace testsupport
