/*
 * Creates, cuts, scales, draws, combines and saves still pictures held as QImage. The functions
 * share no state: each works from its arguments, and unusable input gives a null image, or no
 * drawing from the two functions that take a painter. Returned pictures are Format_RGB32, which
 * lets the pixel loops read a scan line as an array of QRgb. createPicture and mixPicture take OLE
 * colours and pass them through rgbFromOle before touching pixels.
 */
#include "components/vxavi/pictures.h"
#include "components/vxavi/aviio_p.h"
#include "components/vxavi/aviwriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>

namespace vxavi {

// Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is ignored and
// qRgb makes the result opaque.
QRgb rgbFromOle(uint32_t c) {
    return qRgb(int(c & 0xff), int(c >> 8 & 0xff), int(c >> 16 & 0xff));
}

// Alpha is dropped, so the top byte of the result is zero.
uint32_t oleFromRgb(QRgb rgb) {
    return uint32_t(qRed(rgb)) | uint32_t(qGreen(rgb)) << 8 | uint32_t(qBlue(rgb)) << 16;
}

QImage createPicture(int width, int height, uint32_t oleColor) {
    // Multiplied in 64 bits, since the product of two ints can overflow; more than 2^28 pixels
    // gives a null image too.
    if (width < 1 || height < 1 || qint64(width) * height > (qint64(1) << 28))
        return {};
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(rgbFromOle(oleColor));
    return img;
}

QImage picturePart(const QImage& frame, int zoom, int left, int top, int width, int height, QRgb back) {
    if (frame.isNull() || zoom < 1)
        return {};
    if (left == 0 && top == 0 && width == 0 && height == 0) {
        width = frame.width();
        height = frame.height();
    }
    if (width < 1 || height < 1)
        return {};
    // Rounded down: 5 pixels at 50 percent become 2, and 1 pixel becomes 0, which returns null.
    // The limit is on the scaled size and is checked before anything is allocated.
    const qint64 zw = qint64(width) * zoom / 100, zh = qint64(height) * zoom / 100;
    if (zw < 1 || zh < 1 || zw * zh > (qint64(1) << 28))
        return {};
    QImage part;
    // The whole frame needs no canvas: the assignment shares its pixels, and the format is
    // converted on return.
    if (QRect(left, top, width, height) == frame.rect()) {
        part = frame;
    } else {
        part = QImage(width, height, QImage::Format_RGB32);
        part.fill(back);
        QPainter p(&part);
        // Source mode replaces the filled pixels instead of blending a frame with alpha into
        // `back`. Drawing at (-left, -top) brings frame pixel (left, top) to the corner, and the
        // painter clips the rest.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(-left, -top), frame);
    }
    if (zoom == 100)
        return part.format() == QImage::Format_RGB32 ? part : part.convertToFormat(QImage::Format_RGB32);
    return part.scaled(int(zw), int(zh), Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

void drawFrame(QPainter& painter, const QImage& frame, int zoom, int srcX, int srcY, int frameW, int frameH,
               int shiftX, int shiftY) {
    if (frame.isNull() || zoom < 1)
        return;
    // A stated size larger than the image is cut to it, so the source rectangle stays inside the
    // frame.
    frameW = std::min(frameW, frame.width());
    frameH = std::min(frameH, frame.height());
    const double s = zoom / 100.0;
    // A negative offset leaves room before the frame.
    double x = shiftX, y = shiftY;
    // The offset is in frame pixels, the target in painter units: srcX -10 at 200 percent moves x
    // right by 20 and starts reading at column 0.
    if (srcX < 0) {
        x -= srcX * s;
        srcX = 0;
    }
    if (srcY < 0) {
        y -= srcY * s;
        srcY = 0;
    }
    const int sw = frameW - srcX, sh = frameH - srcY;
    if (sw < 1 || sh < 1)
        return;
    // save and restore keep the changed render hint from leaking into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(x, y, sw * s, sh * s), frame, QRectF(srcX, srcY, sw, sh));
    painter.restore();
}

void drawFramePart(QPainter& painter, const QImage& frame, int zoom, int left, int top, int width, int height,
                   int destX, int destY) {
    if (frame.isNull() || zoom < 1 || width < 1 || height < 1)
        return;
    // Clipping can move the part's corner, so the target moves by the same amount, scaled: left -5
    // at 200 percent clips to column 0 and draws at destX + 10.
    const QRect part = QRect(left, top, width, height).intersected(frame.rect());
    if (part.isEmpty())
        return;
    const double s = zoom / 100.0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(destX + (part.x() - left) * s, destY + (part.y() - top) * s, part.width() * s,
                             part.height() * s),
                      frame, QRectF(part));
    painter.restore();
}

QImage buildBackground(const QImage& a, const QImage& b, const QImage& c) {
    // Testing `a` for null is enough, as a null `b` or `c` then differs in size.
    if (a.isNull() || a.size() != b.size() || a.size() != c.size())
        return {};
    const QImage A = a.convertToFormat(QImage::Format_RGB32), B = b.convertToFormat(QImage::Format_RGB32),
                 C = c.convertToFormat(QImage::Format_RGB32);
    QImage out(A.size(), QImage::Format_RGB32);
    // Median without sorting: for 10, 200, 30 the inner min(200, 30) is 30, and max(10, 30) gives
    // 30. A value found in just one of the three pictures is thus outvoted where the other two
    // agree.
    auto med = [](int x, int y, int z) { return std::max(std::min(x, y), std::min(std::max(x, y), z)); };
    for (int yy = 0; yy < out.height(); ++yy) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(A.constScanLine(yy));
        const QRgb* pb = reinterpret_cast<const QRgb*>(B.constScanLine(yy));
        const QRgb* pc = reinterpret_cast<const QRgb*>(C.constScanLine(yy));
        QRgb* po = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int x = 0; x < out.width(); ++x)
            po[x] = qRgb(med(qRed(pa[x]), qRed(pb[x]), qRed(pc[x])),
                         med(qGreen(pa[x]), qGreen(pb[x]), qGreen(pc[x])),
                         med(qBlue(pa[x]), qBlue(pb[x]), qBlue(pc[x])));
    }
    return out;
}

QImage mixPicture(const QImage& background, const QImage& first, const QImage& second, int32_t flags,
                  float threshold, uint32_t oleColor) {
    if (first.isNull() || first.size() != second.size() || first.size() != background.size())
        return {};
    const QImage bg = background.convertToFormat(QImage::Format_RGB32);
    const QImage sec = second.convertToFormat(QImage::Format_RGB32);
    // Starts as `first`; writing through scanLine detaches it, so the caller's image is not
    // changed.
    QImage out = first.convertToFormat(QImage::Format_RGB32);
    const QRgb mark = rgbFromOle(oleColor);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* pb = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
        const QRgb* ps = reinterpret_cast<const QRgb*>(sec.constScanLine(y));
        QRgb* po = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int diff =
                std::max({std::abs(qRed(ps[x]) - qRed(pb[x])), std::abs(qGreen(ps[x]) - qGreen(pb[x])),
                          std::abs(qBlue(ps[x]) - qBlue(pb[x]))});
            // Strictly greater: threshold 0 takes each pixel that differs at all, 255 takes none.
            if (float(diff) > threshold)
                po[x] = (flags & kMixMarkColor) ? mark : ps[x];
        }
    }
    return out;
}

int32_t savePicture(const QString& path, const QImage& picture, QString* error) {
    auto fail = [error](int32_t code, const QString& why) {
        if (error)
            *error = why;
        return code;
    };
    if (picture.isNull() || path.isEmpty())
        return fail(kWriteBadArgument,
                    picture.isNull() ? QStringLiteral("no picture") : QStringLiteral("no file name"));
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpeg")
        format = "jpg";
    // Falls back for the encoding only: the path keeps its extension, so "a.xyz" then holds png
    // data.
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        format = "png";
    // Encoded in memory first, so that a failed write is known with the system's reason.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter w(&buffer, format);
        if (!w.write(picture))
            return fail(kWriteEncodeFailed, w.errorString());
    }
    // Reached only with a complete encoding, so an encoder failure never touches the disk. commit
    // runs only after a full write.
    detail::OutFile file(path);
    if (!file.open())
        return fail(file.openFailure(), file.reason());
    if (!file.write(bytes.constData(), bytes.size()) || !file.commit())
        return fail(file.writeFailure(), file.reason());
    return 0;
}

} // namespace vxavi
