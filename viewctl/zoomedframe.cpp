/*
 * Clips the area to the window pixels the frame covers, then paints only those. Zoom 100 draws
 * straight from the frame; other zooms fill an image of the clipped size by pixel lookup. The
 * lookups have no bounds checks, so they rely on the clip keeping them inside the frame.
 */
#include "viewctl/zoomedframe.h"

#include "viewctl/geometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vxvview {

void paintZoomedFrame(QPainter& p, const QImage& frame, int32_t zoom, int32_t h, int32_t v,
                      const QRect& area) {
    if (frame.isNull() || zoom < 1 || area.isEmpty())
        return;
    // The window pixels that show the frame, inside the area.
    const int64_t x0 = std::max<int64_t>(area.left(), geo::windowStart(0, h, zoom));
    // QRect::right() is inclusive, so one is added for an exclusive end, in 64 bits to avoid
    // overflow.
    const int64_t x1 = std::min<int64_t>(int64_t(area.right()) + 1, geo::windowStart(frame.width(), h, zoom));
    const int64_t y0 = std::max<int64_t>(area.top(), geo::windowStart(0, v, zoom));
    const int64_t y1 =
        std::min<int64_t>(int64_t(area.bottom()) + 1, geo::windowStart(frame.height(), v, zoom));
    if (x0 >= x1 || y0 >= y1)
        return;
    // The row loop reads pixels as QRgb, which needs 32-bit pixels.
    const QImage src =
        frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return;
    if (zoom == 100) {
        // One window pixel a frame pixel: a plain copy.
        p.drawImage(QPoint(int(x0), int(y0)), src,
                    QRect(int(x0 + h), int(y0 + v), int(x1 - x0), int(y1 - y0)));
        return;
    }
    QImage out(int(x1 - x0), int(y1 - y0), QImage::Format_RGB32);
    if (out.isNull())
        return;
    // Columns are the same for every row: zoom 200, h 3, x0 0 gives 1, 2, 2, 3.
    std::vector<int32_t> column(size_t(out.width()));
    for (int x = 0; x < out.width(); ++x)
        column[size_t(x)] = int32_t(geo::framePixelAt(x0 + x, h, zoom));
    // Matches no row, so y 0 never copies from row -1.
    int64_t lastRow = -1;
    for (int y = 0; y < out.height(); ++y) {
        const int64_t row = geo::framePixelAt(y0 + y, v, zoom);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (row == lastRow) {
            std::memcpy(dst, out.constScanLine(y - 1), size_t(out.bytesPerLine()));
            continue;
        }
        lastRow = row;
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(int(row)));
        const int32_t* col = column.data();
        for (int x = 0, n = out.width(); x < n; ++x)
            dst[x] = line[col[x]];
    }
    p.drawImage(QPoint(int(x0), int(y0)), out);
}

} // namespace vxvview
