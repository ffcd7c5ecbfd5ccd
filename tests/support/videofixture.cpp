#include "tests/support/videofixture.h"

#include "tests/support/process.h"

#include <QFont>
#include <QPainter>

namespace testsupport {
namespace {
constexpr int kBits = 16;
constexpr int kGrid = 4;

QRect codeArea(const QRect& area) {
    return QRect(area.x(), area.y(), area.width(), area.height() * 3 / 4);
}

QRect cell(const QRect& code, int i) {
    const int col = i % kGrid, row = i / kGrid;
    const int x0 = code.x() + code.width() * col / kGrid, x1 = code.x() + code.width() * (col + 1) / kGrid;
    const int y0 = code.y() + code.height() * row / kGrid, y1 = code.y() + code.height() * (row + 1) / kGrid;
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}
} // namespace

void paintFrameNumber(QPainter& painter, const QRect& area, int number) {
    painter.save();
    painter.fillRect(area, Qt::black);
    const QRect code = codeArea(area);
    for (int i = 0; i < kBits; ++i)
        if (number >> i & 1)
            painter.fillRect(cell(code, i), Qt::white);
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
    if (!image.rect().contains(area))
        return -1;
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
        if (m.isEmpty())
            return -1;
        long sum = 0, count = 0;
        for (int y = m.top(); y <= m.bottom(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = m.left(); x <= m.right(); ++x, ++count)
                sum += qGray(line[x]);
        }
        const long mean = sum / count;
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
    for (int y = 1; y < out.height() && y < b.height(); y += 2)
        memcpy(out.scanLine(y), b.constScanLine(y), size_t(std::min(out.width(), b.width())) * 4);
    return out;
}

QString ffmpegProgram() {
    const QString env = qEnvironmentVariable("VELMORA_FFMPEG");
    return env.isEmpty() ? QStringLiteral("ffmpeg") : env;
}

QString runFfmpeg(const QStringList& args) {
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

} // namespace testsupport
