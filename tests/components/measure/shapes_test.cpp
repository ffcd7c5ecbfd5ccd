/*
 * Checks the measuring shapes from their stored form to the screen: styles and colours are
 * decoded, figures are hit-tested at the exact tolerance, painted under zoom and offset, and their
 * labels placed. The paint tests build a figure, draw it through a ViewTransform onto a plain
 * QImage and read single pixels back, so the expected numbers follow from the view arithmetic.
 * Items hold their points in frame pixels, while distances and angles hold fractions of the frame
 * width and height. No state is shared between the tests, and the table-driven ones name the
 * failing case in their messages.
 */
#include "components/measure/shapes.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

using namespace measure;

namespace {
// Both points are set even for figures that stand at one position; circles, markers and texts pass
// the same point twice and get their extent from the marker size or the text.
ItemData item(int32_t type, PointD a, PointD b, float marker = 1.0f) {
    ItemData d;
    d.type = type;
    d.points = {a, b};
    d.markerSize = marker;
    d.color = 0x000000FF; // red
    return d;
}
} // namespace

TEST(Styles, EncodingsAndWidths) {
    // The lowest byte is red and the third is blue, so 0x00336699 reads as red 0x99, green 0x66,
    // blue 0x33.
    EXPECT_EQ(colorFromRef(0x00336699), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(refFromColor(QColor(0x99, 0x66, 0x33)), 0x00336699u);
    // Even styles from 0 to 14 encode the width as style / 2 + 1, so 14 gives 8. Odd, negative and
    // larger values fall back to a width of 1.
    const std::pair<int32_t, int32_t> widths[] = {{0, 1}, {2, 2}, {14, 8}, {1, 1}, {15, 1}, {16, 1}, {-2, 1}};
    for (auto [style, width] : widths)
        EXPECT_EQ(lineWidthOfStyle(style), width) << style;
    // The size sits above the low byte: 4608 / 256 = 18 and 5120 / 256 = 20.
    EXPECT_EQ(textSizeOfStyle(4608), 18);
    EXPECT_EQ(textSizeOfStyle(5120), 20);
    EXPECT_EQ(textSizeOfStyle(14), 18) << "a stop watch made with a line style still gets a size";
}

TEST(FrameRange, ShowsInsideItsRange) {
    // Both ends belong to the range: frames 3 and 5 show, 2 and 6 do not.
    const FrameRange r{3, 5, 4};
    EXPECT_FALSE(r.shows(2));
    EXPECT_TRUE(r.shows(3));
    EXPECT_TRUE(r.shows(5));
    EXPECT_FALSE(r.shows(6));
}

TEST(HitTest, AtTheToleranceEdge) {
    // Each pair straddles the limit for a tolerance of 2: "on" lies exactly 2 from the stroke and
    // must still hit, "off" lies 0.001 further and must miss. The circle has radius 11 - 1 = 10,
    // so its ring is hit from 50 + 10 - 2 = 58 to 62 and its middle is not. The marker arm reaches
    // the full 10, which also ends at 62. A rectangle is likewise hit on its edge and not in its
    // interior.
    const struct {
        const char* what;
        ItemData d;
        PointD on, off;
    } cases[] = {
        {"line", item(ItemLine, {10, 10}, {100, 10}), {50, 12}, {50, 12.001}},
        {"line end", item(ItemLine, {10, 10}, {100, 10}), {102, 10}, {102.001, 10}},
        {"rectangle edge", item(ItemRectangle, {10, 10}, {100, 60}), {98, 30}, {97.999, 30}},
        {"circle ring", item(ItemCircle, {50, 50}, {50, 50}, 11.0f), {62, 50}, {62.001, 50}},
        {"circle inside", item(ItemCircle, {50, 50}, {50, 50}, 11.0f), {58, 50}, {57.999, 50}},
        {"marker arm", item(ItemMarker, {50, 50}, {50, 50}, 10.0f), {62, 50}, {62.001, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(hitItem(c.d, c.on.x, c.on.y, 2.0)) << c.what;
        EXPECT_FALSE(hitItem(c.d, c.off.x, c.off.y, 2.0)) << c.what;
    }
    // A text is hit anywhere in its box, not just on its glyphs. The box starts at x = 20, so 18.9
    // is 1.1 away and outside the tolerance of 1.
    ItemData text = item(ItemText, {20, 20}, {20, 20});
    text.text = QStringLiteral("12.50 cm");
    text.style = 4608;
    EXPECT_TRUE(hitItem(text, 25, 28, 1.0));
    EXPECT_FALSE(hitItem(text, 18.9, 28, 1.0));

    AngleData a;
    a.angleType = AngleThreePoints;
    // The second point is the vertex. The probes at x = 0.45 lie below the horizontal arm and 0.2
    // from the vertical one, so with a tolerance of 0.125 the horizontal arm alone decides.
    a.points = {{{0.5, 0.25}, {0.25, 0.25}, {0.25, 0.5}, {0, 0}}};
    EXPECT_TRUE(hitAngle(a, 0.45, 0.25 + 0.125, 0.125, 1.0));
    EXPECT_FALSE(hitAngle(a, 0.45, 0.25 + 0.126, 0.125, 1.0));
    // Normalised y is scaled to units of the width: on a frame half as high as wide, 0.25 of the
    // height is 0.125 of the width.
    EXPECT_TRUE(hitAngle(a, 0.45, 0.25 + 0.25, 0.125, 0.5));
    EXPECT_FALSE(hitAngle(a, 0.45, 0.25 + 0.251, 0.125, 0.5));
    DistanceData d;
    d.points = {{{0.25, 0.5}, {0.75, 0.5}}};
    // 0.0625 is a power of two, so the point at exactly the tolerance is computed without rounding
    // and the inclusive comparison can be tested.
    EXPECT_TRUE(hitDistance(d, 0.5, 0.5 - 0.0625, 0.0625, 1.0));
    EXPECT_FALSE(hitDistance(d, 0.5, 0.5 - 0.0626, 0.0625, 1.0));
}

namespace {
QImage canvas(QColor fill) {
    // A new QImage has undefined contents, so the fill is needed before pixels beside a figure can
    // be compared with the background.
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}
} // namespace

TEST(Paint, ItemPixelsAtZoom100And200WithOffsets) {
    const ItemData line = item(ItemLine, {10, 20}, {60, 20});
    struct Pixel {
        int x, y;
        bool red;
    };
    // Rows 33 and 35 staying black at zoom 200 also shows that the line width is in screen pixels
    // and does not grow with the zoom.
    struct Case {
        ViewTransform view;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {ViewTransform{1.0, 0, 0, 640, 480}, {{30, 20, true}, {30, 19, false}, {30, 21, false}}},
        // Zoom 200 with offsets 5, 7: y = 20 * 2 + 1 - 7 = 34, x from 20 + 1 - 5 = 16 to 116.
        {ViewTransform{2.0, 5, 7, 640, 480},
         {{60, 34, true},
          {60, 33, false},
          {60, 35, false},
          {17, 34, true},
          {14, 34, false},
          {118, 34, false}}},
    };
    for (const Case& c : cases) {
        QImage img = canvas(Qt::black);
        QPainter p(&img);
        paintItem(p, line, c.view);
        // Ends the drawing before the pixels are read back.
        p.end();
        for (const Pixel& px : c.pixels)
            EXPECT_EQ(img.pixelColor(px.x, px.y), px.red ? QColor(255, 0, 0) : QColor(Qt::black))
                << "zoom " << c.view.zoom << " at " << px.x << "," << px.y;
    }
}

// Positions drawn while zoomed lie between frame pixels; painted at any zoom a straight line still
// covers whole pixel rows or columns in its full colour, as many as its width, and nothing beside.
TEST(Paint, LinesStayCrispAtFractionalPositions) {
    struct Case {
        const char* what;
        ItemData item;
        ViewTransform view;
        bool horizontal;
        int at;    // the first row (column) covered
        int along; // a column (row) on the line
    };
    // Inverse of lineWidthOfStyle for widths 1 to 8: a width of 3 becomes style 4, which decodes
    // to 4 / 2 + 1 = 3.
    auto styled = [](ItemData d, int32_t width) {
        d.style = 2 * (width - 1);
        return d;
    };
    // At 100 % the row is the whole part of the position, so 20.97 still belongs to row 20 and
    // 40.5 to column 40. Wider lines spread around that row, with the odd one out below: width 2
    // covers 20 and 21, width 3 covers 19 to 21.
    const Case cases[] = {
        {"at 100 %", item(ItemLine, {10.33, 20.33}, {60.33, 20.33}), {1.0, 0, 0, 640, 480}, true, 20, 30},
        {"near the next row",
         item(ItemLine, {10.33, 20.97}, {60.33, 20.97}),
         {1.0, 0, 0, 640, 480},
         true,
         20,
         30},
        // 300 %: 20.33 x 3 + 1.5 = 62.49.
        {"at 300 %", item(ItemLine, {10.33, 20.33}, {60.33, 20.33}), {3.0, 0, 0, 640, 480}, true, 62, 100},
        // 150 % with offsets: 20.2 x 1.5 + 0.75 - 4 = 27.05.
        {"at 150 % with offsets",
         item(ItemLine, {10.2, 20.2}, {60.2, 20.2}),
         {1.5, 3, 4, 640, 480},
         true,
         27,
         40},
        {"vertical", item(ItemLine, {40.5, 10.1}, {40.5, 80.1}), {1.0, 0, 0, 640, 480}, false, 40, 40},
        {"two wide",
         styled(item(ItemLine, {10.33, 20.33}, {60.33, 20.33}), 2),
         {1.0, 0, 0, 640, 480},
         true,
         20,
         30},
        {"three wide",
         styled(item(ItemLine, {10.33, 20.33}, {60.33, 20.33}), 3),
         {1.0, 0, 0, 640, 480},
         true,
         19,
         30},
        {"rectangle edge",
         item(ItemRectangle, {10.4, 20.4}, {60.4, 50.4}),
         {1.0, 0, 0, 640, 480},
         true,
         20,
         30},
        {"cross arm",
         item(ItemMarker, {30.3, 20.3}, {30.3, 20.3}, 8.0f),
         {1.0, 0, 0, 640, 480},
         true,
         20,
         34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage img = canvas(Qt::black);
        QPainter p(&img);
        paintItem(p, c.item, c.view);
        p.end();
        const int width = lineWidthOfStyle(c.item.style);
        // Reads across the line at a fixed place along it, so the same checks serve rows of a
        // horizontal line and columns of a vertical one.
        const auto px = [&](int across) {
            return c.horizontal ? img.pixelColor(c.along, across) : img.pixelColor(across, c.along);
        };
        for (int k = 0; k < width; ++k)
            EXPECT_EQ(px(c.at + k), QColor(255, 0, 0)) << k;
        // The neighbours on both sides must be pure black; an anti-aliased stroke would leave a
        // blend there and dim the line itself.
        EXPECT_EQ(px(c.at - 1), QColor(Qt::black));
        EXPECT_EQ(px(c.at + width), QColor(Qt::black));
    }

    // Distances and angles alike: y = 0.5075 x 120 = 60.9 lies between rows.
    DistanceData d;
    d.color = 0x0000FF00;
    d.points = {{{0.25, 0.5075}, {0.75, 0.5075}}};
    AngleData a;
    a.angleType = AngleTwoLines;
    a.color = 0x0000FF00;
    // The first two points form the line being checked. The second line lies at 0.9 x 120 = 108,
    // far from the rows that are read.
    a.points = {{{0.25, 0.5075}, {0.75, 0.5075}, {0.25, 0.9}, {0.75, 0.9}}};
    for (int kind = 0; kind < 2; ++kind) {
        QImage img = canvas(Qt::black);
        QPainter p(&img);
        if (kind == 0)
            paintDistance(p, d, ViewTransform{1.0, 0, 0, 160, 120});
        else
            paintAngle(p, a, ViewTransform{1.0, 0, 0, 160, 120});
        p.end();
        EXPECT_EQ(img.pixelColor(80, 60), QColor(0, 255, 0)) << kind;
        EXPECT_EQ(img.pixelColor(80, 59), QColor(Qt::black)) << kind;
        EXPECT_EQ(img.pixelColor(80, 61), QColor(Qt::black)) << kind;
    }
}

TEST(Paint, TextKeepsContrastOnLightAndDarkPictures) {
    for (const QColor bg : {QColor(Qt::white), QColor(Qt::black)}) {
        // White, black and a light yellow (red 0xFF, green 0xFF, blue 0x80).
        for (uint32_t color : {0x00FFFFFFu, 0x00000000u, 0x0080FFFFu}) {
            ItemData text = item(ItemText, {10, 10}, {10, 10});
            text.text = QStringLiteral("88.88");
            text.style = 4608;
            text.color = color;
            QImage img = canvas(bg);
            QPainter p(&img);
            paintItem(p, text, ViewTransform{1.0, 0, 0, 640, 480});
            p.end();
            // The glyphs' own colour and a halo of the opposite lightness are both present.
            const QColor own = colorFromRef(color);
            const QColor halo = contrastOf(own);
            // White text on white finds its own colour in the background already, so there the
            // halo is what the case proves; black on black is alike.
            bool seenOwn = false, seenHalo = false;
            for (int y = 8; y < 35; ++y)
                for (int x = 8; x < 80; ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // The comparison binds tighter than |=, so a flag stays set after the first
                    // pixel of exactly that colour.
                    seenOwn |= c == own;
                    seenHalo |= c == halo;
                }
            EXPECT_TRUE(seenOwn && seenHalo) << std::hex << color << " on " << bg.name().toStdString();
        }
    }
}

TEST(Paint, DistanceAndAngleUseNormalisedPositions) {
    DistanceData d;
    d.color = 0x0000FF00;
    d.points = {{{0.25, 0.5}, {0.75, 0.5}}};
    QImage img = canvas(Qt::black);
    QPainter p(&img);
    // A 160x120 frame at zoom 100: y = 60, x 40..120.
    paintDistance(p, d, ViewTransform{1.0, 0, 0, 160, 120});
    p.end();
    EXPECT_EQ(img.pixelColor(80, 60), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(80, 58), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(130, 60), QColor(Qt::black));

    AngleData a;
    a.angleType = AngleThreePoints;
    a.color = 0x00FF0000; // blue
    a.points = {{{0.75, 0.25}, {0.25, 0.25}, {0.25, 0.75}, {0, 0}}};
    QImage img2 = canvas(Qt::black);
    QPainter p2(&img2);
    // Zoom 200, offsets 10, 20 on a 80x60 frame: vertex at (40 + 1 - 10, 30 + 1 - 20) = (31, 11).
    paintAngle(p2, a, ViewTransform{2.0, 10, 20, 80, 60});
    p2.end();
    // The first arm runs along row 11 from the vertex to x = 0.75 x 80 x 2 + 1 - 10 = 111, the
    // second down column 31 to y = 71. Both probes lie well inside the arms, away from the line
    // ends.
    EXPECT_EQ(img2.pixelColor(80, 11), QColor(0, 0, 255));
    EXPECT_EQ(img2.pixelColor(31, 60), QColor(0, 0, 255));
    EXPECT_EQ(img2.pixelColor(80, 13), QColor(Qt::black));
}

TEST(Paint, CirclesAndMarkersScaleWithTheZoom) {
    // A circle dragged over 20 pixels: centre (50, 50), MarkerSize 11, radius 10 frame pixels.
    const ItemData circle = item(ItemCircle, {50, 50}, {50, 50}, 11.0f);
    QImage img(260, 260, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    paintItem(p, circle, ViewTransform{2.0, 0, 0, 640, 480}); // centre (101, 101), radius 20
    p.end();
    // A curve covers its outermost pixels nearly, not wholly: anti-aliased.
    EXPECT_GE(img.pixelColor(121, 101).red(), 0xB0);
    EXPECT_GE(img.pixelColor(101, 81).red(), 0xB0);
    EXPECT_EQ(img.pixelColor(101, 101), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(124, 101), QColor(Qt::black));

    const ItemData marker = item(ItemMarker, {20, 20}, {20, 20}, 10.0f);
    QImage img2(100, 100, QImage::Format_RGB32);
    img2.fill(Qt::black);
    QPainter p2(&img2);
    paintItem(p2, marker, ViewTransform{1.0, 0, 0, 640, 480});
    p2.end();
    // The arms run along row 20 and column 20 and reach 10 pixels: 8 away is painted, 12 away is
    // not. Black at (25, 25) shows an upright cross, not a diagonal one.
    EXPECT_EQ(img2.pixelColor(28, 20), QColor(255, 0, 0));
    EXPECT_EQ(img2.pixelColor(20, 12), QColor(255, 0, 0));
    EXPECT_EQ(img2.pixelColor(25, 25), QColor(Qt::black));
    EXPECT_EQ(img2.pixelColor(32, 20), QColor(Qt::black));
}

TEST(Labels, StartWhereTheyStandAndMoveTheLeastBesideTheirFigureAndClearOfEachOther) {
    const QRectF area(0, 0, 640, 480);
    const QSizeF size(80, 20);
    const Segment vertical{{200.5, 100.5}, {200.5, 300.5}};
    const Segment horizontal{{100.5, 200.5}, {300.5, 200.5}};
    // A label is its starting rectangle plus the segments of its own figure; "at" holds the
    // expected top-left corners in the order of the labels. From x = 170, clearing the vertical
    // line takes 34 to the right (204) or 54 to the left (116). With the picture 280 wide, 204 +
    // 80 = 284 would stick out, so the left side wins. In the "no room" case the line splits the
    // 120 wide area into 50 and 69.5, both too narrow for a label of 80.
    const struct Case {
        const char* what;
        std::vector<LabelToPlace> labels;
        std::vector<QRectF> fixed;
        QRectF area;
        std::vector<QPointF> at;
    } cases[] = {
        {"free where it stands", {{{QPointF(300, 50), size}, {vertical}}}, {}, area, {{300, 50}}},
        // A line through the text: the nearer side, 3 pixels clear of it.
        {"across a vertical line", {{{QPointF(170, 200), size}, {vertical}}}, {}, area, {{204, 200}}},
        {"on a horizontal line", {{{QPointF(170, 200), size}, {horizontal}}}, {}, area, {{170, 204}}},
        // Two labels from one point: the later one moves below the first.
        {"two at one point",
         {{{QPointF(300, 300), size}, {}}, {{QPointF(300, 300), size}, {}}},
         {},
         area,
         {{300, 300}, {300, 324}}},
        // A text that is no label stays; the label goes round it.
        {"beside a text",
         {{{QPointF(300, 300), size}, {}}},
         {QRectF(QPointF(300, 300), size)},
         area,
         {{300, 324}}},
        // At the right edge of the picture it stays inside: to the left of the line.
        {"inside the picture",
         {{{QPointF(170, 200), size}, {vertical}}},
         {},
         QRectF(0, 0, 280, 480),
         {{116, 200}}},
        // Starting partly outside the picture, it moves in, beside the line.
        {"into the picture",
         {{{QPointF(240, 200), size}, {{{270.5, 100.5}, {270.5, 300.5}}}}},
         {},
         QRectF(0, 0, 280, 480),
         {{186, 200}}},
        // Out of sight with its figure: it stays there.
        {"out of sight", {{{QPointF(700, 200), size}, {}}}, {}, area, {{700, 200}}},
        // No room within reach: it stays where it starts.
        {"no room",
         {{{QPointF(170, 200), size}, {vertical, horizontal}}},
         {},
         QRectF(150, 190, 120, 40),
         {{170, 200}}},
    };
    for (const Case& c : cases) {
        const auto at = placeLabels(c.labels, c.fixed, c.area);
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(at.size(), c.at.size()) << c.what;
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(at[i], c.at[i]) << c.what << " " << i << ": " << at[i].x() << ", " << at[i].y();
    }
}
