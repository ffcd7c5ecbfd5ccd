// The zoomed frame lies where the mouse mapping says, pixel for pixel, at every zoom and offset.
#include "viewctl/zoomedframe.h"

#include "viewctl/geometry.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace vxvview;

constexpr int kFrame = 4096;
const QRgb kUntouched = qRgb(1, 2, 3);

// Pixel i of the line holds its own number.
QRgb numbered(int i) {
    return qRgb(i & 0xFF, i >> 8, 200);
}

TEST(ZoomedFrame, EveryWindowPixelShowsTheFramePixelTheMouseReportsThere) {
    QImage row(kFrame, 1, QImage::Format_RGB32), column(1, kFrame, QImage::Format_RGB32);
    for (int i = 0; i < kFrame; ++i) {
        row.setPixel(i, 0, numbered(i));
        column.setPixel(0, i, numbered(i));
    }
    for (const int32_t zoom : {6, 50, 100, 101, 150, 199, 250, 258, 300, 333, 600, 700, 900, 1100, 1999}) {
        int bad = 0;
        for (int32_t offset = -50; offset <= 4000; ++offset) {
            QImage across(48, 1, QImage::Format_RGB32), down(1, 48, QImage::Format_RGB32);
            across.fill(kUntouched);
            down.fill(kUntouched);
            {
                QPainter p(&across);
                paintZoomedFrame(p, row, zoom, offset, 0, across.rect());
            }
            {
                QPainter p(&down);
                paintZoomedFrame(p, column, zoom, 0, offset, down.rect());
            }
            for (int x = 0; x < 48; ++x) {
                // The frame pixel whose middle (above 100 %) or extent holds the reported position.
                const double c = zoom > 100 ? 0.5 : 0.0;
                const int f = int(std::floor(vxvview::geo::toFrame(x, offset, zoom) + c));
                const QRgb want = f >= 0 && f < kFrame ? numbered(f) : kUntouched;
                bad += across.pixel(x, 0) != want;
                bad += down.pixel(0, x) != want;
            }
        }
        EXPECT_EQ(bad, 0) << "zoom " << zoom;
    }
}

TEST(ZoomedFrame, StaysInsideTheAreaAndTakesAnyPictureFormat) {
    QImage grey(4, 3, QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            grey.scanLine(y)[x] = uchar(10 * x + 50 * y);
    QImage window(20, 20, QImage::Format_RGB32);
    window.fill(kUntouched);
    {
        QPainter p(&window);
        paintZoomedFrame(p, grey, 300, -2, 0, QRect(0, 0, 8, 20));
    }
    // Frame pixel (1, 2) at 300 % with the frame 2 pixels in from the left: window 5..7, 6..8.
    EXPECT_EQ(window.pixel(5, 6), qRgb(110, 110, 110));
    EXPECT_EQ(window.pixel(7, 8), qRgb(110, 110, 110));
    EXPECT_EQ(window.pixel(1, 1), kUntouched); // before the frame
    EXPECT_EQ(window.pixel(8, 1), kUntouched); // outside the area
    EXPECT_EQ(window.pixel(4, 9), kUntouched); // below the frame
    EXPECT_EQ(window.pixel(2, 0), qRgb(0, 0, 0));
    QPainter p(&window);
    paintZoomedFrame(p, QImage(), 100, 0, 0, window.rect());
    paintZoomedFrame(p, grey, 0, 0, 0, window.rect());
}

} // namespace
