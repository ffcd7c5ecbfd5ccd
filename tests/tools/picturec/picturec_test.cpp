/*
 * Checks the picture converter by writing each format and reading it back, mostly through Qt's own
 * image reader, an implementation independent of the writer. sample() supplies pixels with varied
 * colour and alpha, readBack() decodes to ARGB32 and expectSame() compares. Fields that the reader
 * does not hand out, such as a cursor's hot spot, are read from the raw bytes. The rendering tests
 * look at single pixels placed inside, beside and far from a simple square.
 */
#include "tools/picturec/picturec.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QImage readBack(const QByteArray& data, int index = 0, QByteArray* format = nullptr) {
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    // The bytes alone decide the format, so a wrong signature cannot pass.
    r.setDecideFormatFromContent(true);
    if (index > 0)
        r.jumpToImage(index);
    // Asked before read(), which moves on through the buffer that the format is detected from.
    if (format)
        *format = r.format();
    // A failed read gives a null image, which then fails the caller's size check.
    return r.read().convertToFormat(QImage::Format_ARGB32);
}

int imageCount(const QByteArray& data) {
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf);
    r.setDecideFormatFromContent(true);
    return r.imageCount();
}

// Every alpha level and colour mix on an odd width, so row padding and channel order both show.
QImage sample(QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    // Each channel steps differently, so a swap shows: pixel (2, 1) has red 74, green 53, blue 87
    // and alpha 25.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgba(x * 37 % 256, y * 53 % 256, (x + y) * 29 % 256, (x * 7 + y * 11) % 256));
    // One fully transparent and one opaque red pixel are fixed whatever the size. The second makes
    // sure that expectSame() has a colour to compare; the picture must be at least 2 wide.
    img.setPixel(0, 0, qRgba(0, 0, 0, 0));
    img.setPixel(1, 0, qRgba(255, 0, 0, 255));
    return img;
}

// Colours compared where a pixel is opaque enough for its colour to survive premultiplication.
void expectSame(const QImage& got, const QImage& want) {
    // A failed assertion leaves this helper, not the calling test, but it still guards the loop
    // against pixels outside `got`.
    ASSERT_EQ(got.size(), want.size());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb g = got.pixel(x, y), w = want.pixel(x, y);
            ASSERT_EQ(qAlpha(g), qAlpha(w)) << x << "," << y;
            if (qAlpha(w) == 255) {
                ASSERT_EQ(g, w) << x << "," << y;
            }
        }
}

// The square spans 3 to 7 of 10 units, leaving a transparent border that the tests probe.
const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
<rect x="3" y="3" width="4" height="4" fill="#2d7dd2"/></svg>)";

TEST(Picturec, RendersTheSvgAtTheAskedSizeAndRefusesBrokenInput) {
    const QImage img = picturec::render(kSvg, QSize(20, 19));
    // Height 19 differs from the width on purpose: the result must have the asked size even though
    // the drawing is square.
    ASSERT_EQ(img.size(), QSize(20, 19));
    EXPECT_EQ(img.pixel(10, 10), qRgb(0x2d, 0x7d, 0xd2));
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    EXPECT_TRUE(picturec::render("<svg", QSize(20, 20)).isNull());
    EXPECT_TRUE(picturec::render(kSvg, QSize(0, 20)).isNull());
}

TEST(Picturec, BmpKeepsColoursAndAlphaThroughQtsReader) {
    const QImage img = sample(QSize(7, 5));
    QByteArray format;
    const QImage back = readBack(picturec::bmp(img), 0, &format);
    EXPECT_EQ(format, "bmp");
    expectSame(back, img);
}

TEST(Picturec, IcoHoldsEverySizeInOrder) {
    const QList<QImage> imgs{sample(QSize(48, 48)), sample(QSize(33, 33)), sample(QSize(16, 16))};
    const QByteArray ico = picturec::ico(imgs);
    ASSERT_EQ(imageCount(ico), 3);
    for (int i = 0; i < 3; ++i)
        expectSame(readBack(ico, i), imgs[i]);
    // 256 is written as 0 in the directory.
    const QByteArray big = picturec::ico({sample(QSize(256, 256))});
    // The file header takes six bytes, so byte 6 is the width of the first directory entry.
    EXPECT_EQ(big[6], '\0');
    EXPECT_EQ(readBack(big).size(), QSize(256, 256));
}

TEST(Picturec, CurIsACursorWithItsHotSpot) {
    const QImage img = sample(QSize(32, 32));
    const QByteArray cur = picturec::cur({img}, QPoint(12, 3));
    EXPECT_EQ(qFromLittleEndian<quint16>(cur.constData() + 2), 2); // type: cursor
    // The first entry starts at byte 6 and holds the hot spot at its offsets 4 and 6, where an
    // icon has planes and bit depth.
    EXPECT_EQ(qFromLittleEndian<quint16>(cur.constData() + 10), 12);
    EXPECT_EQ(qFromLittleEndian<quint16>(cur.constData() + 12), 3);
    expectSame(readBack(cur), img);
}

TEST(Picturec, GifRoundTripsExactlyUpToTheFullCodeTable) {
    // Random indices fill LZW's table many times over, so code widening and table resets both run.
    QImage img(211, 157, QImage::Format_ARGB32);
    // The fixed seed gives the same picture on each run.
    QRandomGenerator rng(7);
    QList<QRgb> colours;
    // Red counts from 0 to 255, so the 256 colours all differ and just fill a GIF's table. None
    // has to be merged, which is why the comparison can be exact.
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, (i * 7) % 256));
    // Every third column draws from all colours and the others from the first four, so the data
    // holds both noise and repeats.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, colours[int(rng.bounded(x % 3 == 0 ? 256 : 4))]);
    QByteArray format;
    const QImage back = readBack(picturec::gif(img, Qt::white), 0, &format);
    EXPECT_EQ(format, "gif");
    expectSame(back, img);

    // A picture of one colour, and few colours: the shortest codes.
    QImage flat(5, 3, QImage::Format_ARGB32);
    flat.fill(qRgb(10, 20, 30));
    expectSame(readBack(picturec::gif(flat, Qt::white)), flat);
}

// The flat colours cover 1200 pixels each and the shades one pixel each. With the background that
// makes 303 colours for 256 places, so some shades must be merged while the large areas have to
// stay exact.
TEST(Picturec, GifFlattensOntoTheBackgroundAndKeepsTheMainColoursOfManyExact) {
    // Two flat areas, a row of 300 nearby shades (more than a GIF holds) and a transparent row.
    const QRgb a = qRgb(20, 100, 50), b = qRgb(240, 120, 10);
    QImage img(300, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 300; ++x)
            img.setPixel(x, y, x < 150 ? a : b);
    for (int x = 0; x < 300; ++x) {
        // Red runs from 30 to 49 and green from 100 to 114, which gives 20 x 15 = 300 different
        // shades.
        img.setPixel(x, 8, qRgb(30 + x % 20, 100 + x / 20, 60));
        img.setPixel(x, 9, qRgba(0, 0, 0, 0));
    }
    const QImage back = readBack(picturec::gif(img, QColor(225, 225, 225)));
    ASSERT_EQ(back.size(), img.size());
    EXPECT_EQ(back.pixel(0, 0), a);
    EXPECT_EQ(back.pixel(299, 7), b);
    for (int x = 0; x < 300; ++x) {
        ASSERT_EQ(back.pixel(x, 9), qRgb(225, 225, 225));
        const QRgb g = back.pixel(x, 8), w = img.pixel(x, 8);
        // A merged shade may be off by 5 in red and green together; blue is not compared.
        ASSERT_LE(std::abs(qRed(g) - qRed(w)) + std::abs(qGreen(g) - qGreen(w)), 5) << x;
    }
}

TEST(Picturec, DisabledIsGreyAndFainterAndHotGlowsAroundTheShape) {
    // At 32 pixels the square reaches from 9.6 to 22.4, so (16, 16) is inside it and (1, 1) well
    // outside.
    const QImage img = picturec::render(kSvg, QSize(32, 32));
    const QImage dis = picturec::disabled(img);
    const QRgb d = dis.pixel(16, 16);
    EXPECT_EQ(qRed(d), qGreen(d));
    EXPECT_EQ(qGreen(d), qBlue(d));
    EXPECT_LT(qAlpha(d), 255);
    EXPECT_EQ(qAlpha(dis.pixel(1, 1)), 0);

    const QImage hot = picturec::hot(img);
    EXPECT_EQ(qAlpha(hot.pixel(16, 16)), 255);
    // Pixel 8 ends just before the square's left edge at 9.6, so any alpha there comes from the
    // glow.
    EXPECT_GT(qAlpha(hot.pixel(8, 16)), 0) << "a glow just outside the shape";
    EXPECT_EQ(qAlpha(hot.pixel(0, 0)), 0) << "and none far from it";
    EXPECT_NE(hot, img);
}

} // namespace
