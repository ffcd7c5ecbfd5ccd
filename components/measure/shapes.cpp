/*
 * Draws graphic items, angles and distances with QPainter, tests whether a point hits them, and
 * finds places for their labels. Stored positions pass through a ViewTransform into window pixels;
 * painting then snaps them to a grid that depends on the pen's width, while figureOutline keeps
 * them unsnapped as plain segments that placeLabels can test label boxes against. Hit tests skip
 * the transform and work in the stored coordinates. Painting, outlines, bounds and hit tests each
 * build a shape's geometry from the same few helpers, so a change to a shape has to be carried
 * through them together.
 */
#include "components/measure/shapes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace measure {

// A new kind also needs a case in itemPath and hitItem, whose default branches give an empty path
// and no hit.
bool isItemType(int32_t type) {
    return type == ItemLine || type == ItemRectangle || type == ItemCircle || type == ItemMarker ||
           type == ItemText;
}

// Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue. The top byte is
// ignored.
QColor colorFromRef(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Inverse of colorFromRef for opaque colours; alpha is dropped and the top byte stays zero.
uint32_t refFromColor(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

int32_t lineWidthOfStyle(int32_t style) {
    // Even styles 2 to 14 give widths 2 to 8: 2 / 2 + 1 = 2, 14 / 2 + 1 = 8. Odd, zero, negative
    // and larger styles fall through to 1.
    if (style >= 2 && style <= 14 && style % 2 == 0)
        return style / 2 + 1;
    return 1;
}

int32_t textSizeOfStyle(int32_t style) {
    // For text the size is held above the low byte: 6144 / 256 = 24. A style below 256, negative
    // ones included, gets 18.
    const int32_t size = style / 256;
    return size >= 1 ? size : 18;
}

QColor contrastOf(const QColor& c) {
    // Relative luminance with the sRGB weights; the threshold splits light from dark.
    const double y = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    // Pure red has y = 0.2126 and gets white; pure green has 0.7152 and gets black.
    return y > 0.45 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

namespace {

// Upper limit of an arc's radius; arcOf shrinks it to the shorter ray.
constexpr double kArcRadius = 20.0; // window pixels

// Used for the outlines, which need a position but no pen grid.
QPointF toQt(PointD w) {
    const PointD c = pixelCentre(w);
    return {c.x, c.y};
}

// Where a pen of this width is put for the window pixel a position lies in, so that a straight
// line covers whole rows or columns at any zoom: an odd width is centred on the pixel's middle, an
// even one on its far edge (the pixel and the next).
double gridded(double w, double penWidth) {
    // With w = 10.7 a pen of width 1 goes to 10.5 and covers 10 to 11; width 2 goes to 11 and
    // covers 10 to 12. floor, unlike a cast, also picks the right pixel for negative positions.
    return std::floor(w) + (std::lround(penWidth) % 2 ? 0.5 : 1.0);
}
QPointF onGrid(PointD w, double penWidth) {
    return {gridded(w.x, penWidth), gridded(w.y, penWidth)};
}

// textExtent and textPath both take their font from here, so the measured size fits the drawn
// text. A pixel size keeps it independent of the screen's resolution.
QFont textFont(int32_t style) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(textSizeOfStyle(style));
    return f;
}

// In picture pixels, so painting multiplies it by the zoom. Sizes 0 and 1 both give radius 0,
// which paintItem draws as a dot.
double circleRadius(const ItemData& item) {
    return std::max(double(item.markerSize) - 1.0, 0.0);
}

// The outline of a non-text item in painter coordinates, on the pixel grid for its pen width.
QPainterPath itemPath(const ItemData& item, const ViewTransform& t, double penWidth) {
    QPainterPath path;
    // Both points are converted whatever the type; circles and markers ignore the second.
    const QPointF a = onGrid(t.fromPixels(item.points[0].x, item.points[0].y), penWidth);
    const QPointF b = onGrid(t.fromPixels(item.points[1].x, item.points[1].y), penWidth);
    switch (item.type) {
    case ItemLine:
        path.moveTo(a);
        path.lineTo(b);
        break;
    case ItemRectangle:
        // The two corners may come in either order; without normalized() a rectangle could have a
        // negative width or height.
        path.addRect(QRectF(a, b).normalized());
        break;
    case ItemCircle: {
        const double r = circleRadius(item) * t.zoom;
        path.addEllipse(a, r, r);
        break;
    }
    case ItemMarker: {
        // Whole-pixel arms keep the ends on the same grid as the centre: size 5 at zoom 1.5 gives
        // 7.5, rounded to 8.
        const double s = std::round(double(item.markerSize) * t.zoom);
        path.moveTo(a.x() - s, a.y());
        path.lineTo(a.x() + s, a.y());
        path.moveTo(a.x(), a.y() - s);
        path.lineTo(a.x(), a.y() + s);
        break;
    }
    default:
        break;
    }
    return path;
}

QPen linePen(const QColor& c, double width) {
    // Flat caps end a line exactly at its points. The mitre join keeps rectangle corners sharp,
    // and the margin in itemBounds counts on it.
    QPen pen(c, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// Screen angle (counter-clockwise from 3 o'clock, degrees) of a painter-space direction.
double screenAngle(QPointF d) {
    // Painter y grows downwards, hence the minus: the upward direction (0, -1) gives 90. Results
    // lie between -180 and 180.
    return std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi;
}

// The arc of an angle between two rays from `centre`: start and span in degrees (counter-clockwise
// on the screen) and radius; none when a ray has no length.
struct Arc {
    double start = 0, span = 0, r = 0;
};
std::optional<Arc> arcOf(QPointF rayA, QPointF rayB, bool complement) {
    if ((rayA.x() == 0 && rayA.y() == 0) || (rayB.x() == 0 && rayB.y() == 0))
        return std::nullopt;
    Arc a;
    a.start = screenAngle(rayA);
    // The difference can be as low as -360, and fmod keeps its argument's sign, so 720 is added
    // first. From 170 to -170: -340 + 720 = 380, which leaves a span of 20.
    a.span = std::fmod(screenAngle(rayB) - a.start + 720.0, 360.0);
    // The complement runs the other way round from the same start: a span of 90 becomes -270, and
    // 0 becomes a full turn of -360.
    if (complement)
        a.span = -(360.0 - a.span);
    // An arc larger than a ray would reach past that ray's end.
    a.r = std::min({kArcRadius, std::hypot(rayA.x(), rayA.y()), std::hypot(rayB.x(), rayB.y())});
    return a;
}

void drawArc(QPainter& p, QPointF centre, QPointF rayA, QPointF rayB, bool complement) {
    const auto a = arcOf(rayA, rayB, complement);
    if (!a)
        return;
    // QPainter takes angles in sixteenths of a degree, counter-clockwise when positive, so 90
    // degrees is passed as 1440.
    p.drawArc(QRectF(centre.x() - a->r, centre.y() - a->r, 2 * a->r, 2 * a->r),
              int(std::lround(a->start * 16)), int(std::lround(a->span * 16)));
}

PointD toD(QPointF p) {
    return {p.x(), p.y()};
}

// The same arc as drawArc, as a chain of 16 chords that crosses can test. Even for a full circle
// of radius 20 the chords stay within 0.4 pixel of the curve.
void addArc(std::vector<Segment>& out, QPointF centre, QPointF rayA, QPointF rayB, bool complement) {
    const auto a = arcOf(rayA, rayB, complement);
    if (!a)
        return;
    constexpr int kSteps = 16;
    auto at = [&](int k) {
        const double deg = (a->start + a->span * k / kSteps) * std::numbers::pi / 180.0;
        // Sine is subtracted because the angle runs counter-clockwise while y grows downwards.
        return PointD{centre.x() + a->r * std::cos(deg), centre.y() - a->r * std::sin(deg)};
    };
    for (int k = 0; k < kSteps; ++k)
        out.emplace_back(at(k), at(k + 1));
}

// Whether the segment a-b passes through the rectangle (Liang-Barsky clipping).
bool crosses(const Segment& s, const QRectF& r) {
    const double dx = s.second.x - s.first.x, dy = s.second.y - s.first.y;
    double t0 = 0, t1 = 1;
    // The entries belong to the left, right, top and bottom edge in turn: p tells how fast the
    // segment moves outwards across that edge, q how far inside it the segment starts.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.first.x - r.left(), r.right() - s.first.x, s.first.y - r.top(),
                         r.bottom() - s.first.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge, so the start decides alone, and division by zero is avoided. A
        // segment of no length takes this branch four times and becomes a point-in-rectangle test.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // A negative p enters through the edge and raises t0; a positive one leaves and lowers t1.
        // From x = 0 to 10 against a rectangle from 4 to 6, t0 becomes 0.4 and t1 0.6.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // The segment would leave before it enters, so it misses. Equal values pass, so touching a
        // corner or edge counts as crossing.
        if (t0 > t1)
            return false;
    }
    return true;
}

// The steps a label may take from where it starts, shortest first: a grid of 2 pixels out to 90.
const std::vector<QPointF>& labelSteps() {
    // Sorted once, on first use, and shared by later calls. The first entry is (0, 0), so a label
    // that already fits does not move.
    static const std::vector<QPointF> steps = [] {
        constexpr int kGrid = 2, kReach = 90;
        std::vector<QPointF> v;
        for (int y = -kReach; y <= kReach; y += kGrid)
            for (int x = -kReach; x <= kReach; x += kGrid)
                if (x * x + y * y <= kReach * kReach)
                    v.emplace_back(x, y);
        // Ties go to the smaller move up or down, then down before up and right before left.
        std::stable_sort(v.begin(), v.end(), [](const QPointF& a, const QPointF& b) {
            // Squared distances of whole-number steps are exact in a double, so comparing them for
            // equality is reliable.
            const double da = a.x() * a.x() + a.y() * a.y(), db = b.x() * b.x() + b.y() * b.y();
            if (da != db)
                return da < db;
            if (std::fabs(a.y()) != std::fabs(b.y()))
                return std::fabs(a.y()) < std::fabs(b.y());
            if (a.y() != b.y())
                return a.y() > b.y();
            return a.x() > b.x();
        });
        return v;
    }();
    return steps;
}

bool nearSegments(const std::vector<std::pair<PointD, PointD>>& segs, PointD q, double tolerance) {
    for (const auto& [a, b] : segs)
        if (distanceToSegment(q, a, b) <= tolerance)
            return true;
    return false;
}

PointD scaled(PointD p, double hw) {
    return {p.x, p.y * hw};
}

} // namespace

std::vector<Segment> figureOutline(const AngleData& a, const ViewTransform& t) {
    std::vector<Segment> out;
    // Just the points this angle type uses must be set; one missing among them gives an empty
    // outline, while the others may be unset.
    const size_t used = a.angleType == AngleTwoLines ? 4 : a.angleType == AngleThreePoints ? 3 : 2;
    for (size_t i = 0; i < used; ++i)
        if (!hasPosition(a.points[i].x, a.points[i].y))
            return out;
    std::array<QPointF, 4> w;
    for (size_t i = 0; i < 4; ++i)
        w[i] = toQt(t.fromNormalised(a.points[i].x, a.points[i].y));
    switch (a.angleType) {
    case AngleThreePoints:
        out.emplace_back(toD(w[1]), toD(w[0]));
        out.emplace_back(toD(w[1]), toD(w[2]));
        // points[1] is the vertex; the arc starts at the ray to points[0] and runs
        // counter-clockwise to points[2], or the other way for the complement.
        addArc(out, w[1], w[0] - w[1], w[2] - w[1], a.complement);
        break;
    case AngleTwoLines:
        out.emplace_back(toD(w[0]), toD(w[1]));
        out.emplace_back(toD(w[2]), toD(w[3]));
        break;
    case AngleToHorizontal:
    case AngleToVertical: {
        const QPointF d = w[1] - w[0];
        const double len = std::hypot(d.x(), d.y());
        // The reference ray is as long as the measured line and points right or, as y grows
        // downwards, up. For d = (3, 4) the length is 5 and the horizontal ray (5, 0).
        const QPointF ref = a.angleType == AngleToHorizontal ? QPointF(len, 0) : QPointF(0, -len);
        out.emplace_back(toD(w[0]), toD(w[1]));
        out.emplace_back(toD(w[0]), toD(w[0] + ref));
        addArc(out, w[0], ref, d, a.complement);
        break;
    }
    default:
        break;
    }
    return out;
}

std::vector<Segment> figureOutline(const DistanceData& d, const ViewTransform& t) {
    if (!hasPosition(d.points[0].x, d.points[0].y) || !hasPosition(d.points[1].x, d.points[1].y))
        return {};
    // Just the line itself; the end ticks that paintDistance adds are not part of the outline.
    return {{toD(toQt(t.fromNormalised(d.points[0].x, d.points[0].y))),
             toD(toQt(t.fromNormalised(d.points[1].x, d.points[1].y)))}};
}

QSizeF textExtent(const QString& text, int32_t style) {
    const int32_t size = textSizeOfStyle(style);
    // Font metrics need a running QGuiApplication. Without one the size is estimated: 10
    // characters at size 18 give 108 by 21.6.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QFontMetricsF fm(textFont(style));
        return {fm.horizontalAdvance(text), fm.height()};
    }
    return {0.6 * size * text.size(), 1.2 * size};
}

PointD textInside(const QString& text, int32_t style, PointD at, double frameWidth, double frameHeight,
                  double zoom) {
    // The extent is in window pixels and the frame in picture pixels, hence the division. At zoom
    // 2 a text 108 wide takes 54, so in a frame 100 wide x = 90 moves to 46. A zoom of zero or
    // less counts as 1.
    const QSizeF ext = textExtent(text, style) / (zoom > 0 ? zoom : 1.0);
    // Left and up only as far as needed; a text larger than the frame starts at its top left corner.
    return {std::max(0.0, std::min(at.x, frameWidth - ext.width())),
            std::max(0.0, std::min(at.y, frameHeight - ext.height()))};
}

QRectF textBox(const ItemData& item, const ViewTransform& t) {
    const PointD w = t.fromPixels(item.points[0].x, item.points[0].y);
    // The size does not follow the zoom, as text is drawn equally large at any zoom.
    return QRectF(QPointF(w.x, w.y), textExtent(item.text, item.style));
}

// Works greedily in the given order, so earlier labels get the better places and are not moved
// again. The result has one top left corner per label, in the same order.
std::vector<QPointF> placeLabels(const std::vector<LabelToPlace>& labels, const std::vector<QRectF>& fixed,
                                 const QRectF& area) {
    // The text's halo and a little air.
    constexpr double kClear = 3.0;
    std::vector<QPointF> at;
    // Starts with the fixed boxes and grows by each placed label.
    std::vector<QRectF> taken = fixed;
    for (const LabelToPlace& l : labels) {
        // Outside the picture a label would be cut off: it moves in.
        auto free = [&](const QRectF& box) {
            if (!area.contains(box))
                return false;
            // The clearance applies to the label's own figure and to taken boxes, not to the edge
            // of the area, which the box may touch.
            const QRectF grown = box.adjusted(-kClear, -kClear, kClear, kClear);
            for (const Segment& s : l.figure)
                if (crosses(s, grown))
                    return false;
            for (const QRectF& r : taken)
                if (grown.intersects(r))
                    return false;
            return true;
        };
        // The size tests below also keep std::clamp valid: for a label larger than the area its
        // upper bound would lie below its lower one.
        QPointF place = l.box.topLeft();
        // One out of sight (scrolled away with its figure) stays there.
        if (l.box.intersects(area) && l.box.width() <= area.width() && l.box.height() <= area.height())
            place = {std::clamp(place.x(), area.left(), area.right() - l.box.width()),
                     std::clamp(place.y(), area.top(), area.bottom() - l.box.height())};
        const QRectF start(place, l.box.size());
        // The steps are sorted by length, so the first free one is the shortest move. If none is
        // free, the label keeps its starting place, even if it overlaps something.
        for (const QPointF& step : labelSteps()) {
            if (free(start.translated(step))) {
                place += step;
                break;
            }
        }
        at.push_back(place);
        taken.push_back(QRectF(place, l.box.size()));
    }
    return at;
}

// Point and tolerance are in the item's own picture pixels; zoom matters just for text.
bool hitItem(const ItemData& item, double x, double y, double tolerance, double zoom) {
    const PointD q{x, y};
    const PointD a = item.points[0];
    const PointD b = item.points[1];
    switch (item.type) {
    case ItemLine:
        return distanceToSegment(q, a, b) <= tolerance;
    case ItemRectangle: {
        const PointD c{a.x, b.y};
        const PointD d{b.x, a.y};
        // Walks the four edges corner by corner. A point well inside the rectangle does not hit
        // it.
        return nearSegments({{a, d}, {d, b}, {b, c}, {c, a}}, q, tolerance);
    }
    case ItemCircle:
        // Measures the distance to the ring, not the disc: size 11 has radius 10, so a tolerance
        // of 2 hits from 8 to 12 pixels off the centre.
        return std::fabs(std::hypot(x - a.x, y - a.y) - circleRadius(item)) <= tolerance;
    case ItemMarker: {
        const double s = item.markerSize;
        return nearSegments({{{a.x - s, a.y}, {a.x + s, a.y}}, {{a.x, a.y - s}, {a.x, a.y + s}}}, q,
                            tolerance);
    }
    case ItemText: {
        // Text keeps its window size, so it covers less of the picture as the zoom grows. Unlike
        // the other shapes, its whole box hits.
        const QSizeF ext = textExtent(item.text, item.style) / (zoom > 0 ? zoom : 1.0);
        return x >= a.x - tolerance && x <= a.x + ext.width() + tolerance && y >= a.y - tolerance &&
               y <= a.y + ext.height() + tolerance;
    }
    default:
        return false;
    }
}

// The measured lines react; the arc and the dashed reference line do not.
bool hitAngle(const AngleData& a, double x, double y, double tolerance, double hw) {
    const PointD q = scaled({x, y}, hw);
    std::array<PointD, 4> p;
    for (size_t i = 0; i < 4; ++i)
        p[i] = scaled(a.points[i], hw);
    switch (a.angleType) {
    case AngleToHorizontal:
    case AngleToVertical:
        return distanceToSegment(q, p[0], p[1]) <= tolerance;
    case AngleThreePoints:
        return nearSegments({{p[1], p[0]}, {p[1], p[2]}}, q, tolerance);
    case AngleTwoLines:
        return nearSegments({{p[0], p[1]}, {p[2], p[3]}}, q, tolerance);
    default:
        return false;
    }
}

bool hitDistance(const DistanceData& d, double x, double y, double tolerance, double hw) {
    return distanceToSegment(scaled({x, y}, hw), scaled(d.points[0], hw), scaled(d.points[1], hw)) <=
           tolerance;
}

namespace {

// A text item's outline: its top left corner on the pixel grid, the baseline a whole ascent below.
QPainterPath textPath(const ItemData& item, const ViewTransform& t) {
    const QFont font = textFont(item.style);
    const QFontMetricsF fm(font);
    const PointD w = t.fromPixels(item.points[0].x, item.points[0].y);
    QPainterPath path;
    // addText expects the baseline, not the top. A top at 20.3 with an ascent of 17.4 puts it at
    // 20 + 17 = 37.
    path.addText(QPointF(std::floor(w.x), std::floor(w.y) + std::round(fm.ascent())), font, item.text);
    return path;
}

} // namespace

void paintItem(QPainter& p, const ItemData& item, const ViewTransform& t) {
    // Circles, markers and text use one point, so their second may be unset.
    const bool twoPoints = item.type == ItemLine || item.type == ItemRectangle;
    if (!hasPosition(item.points[0].x, item.points[0].y) ||
        (twoPoints && !hasPosition(item.points[1].x, item.points[1].y)))
        return;
    const QColor color = colorFromRef(item.color);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setBrush(Qt::NoBrush);
    if (item.type == ItemText) {
        const QPainterPath path = textPath(item, t);
        // A halo in the contrasting colour keeps the text readable on any picture.
        QPen halo(contrastOf(color), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // The halo goes first: the fill then covers the inner half of its stroke and leaves 1.5
        // pixels showing around the letters.
        p.strokePath(path, halo);
        p.fillPath(path, color);
        if (item.marked) {
            QPen mark(color, 1.0, Qt::DashLine);
            p.setPen(mark);
            p.drawRect(path.boundingRect().adjusted(-3, -3, 3, 3));
        }
        p.restore();
        return;
    }
    const double width = lineWidthOfStyle(item.style);
    const QPainterPath path = itemPath(item, t, width);
    if (item.marked) {
        QColor hi = contrastOf(color);
        hi.setAlpha(170);
        // Drawn beneath the item, it shows 2 pixels on either side. Adding an even 4 keeps the
        // width odd or even as before, so the same path suits both pens.
        p.strokePath(path, linePen(hi, width + 4));
    }
    // A ring this small would hardly show, so one whole pixel is filled instead: position 10.7
    // gives centre 10.5 and fills 10 to 11.
    if (item.type == ItemCircle && circleRadius(item) * t.zoom < 0.5) {
        const QPointF c = onGrid(t.fromPixels(item.points[0].x, item.points[0].y), 1);
        p.fillRect(QRectF(c.x() - 0.5, c.y() - 0.5, 1, 1), color);
    } else {
        p.strokePath(path, linePen(color, width));
    }
    p.restore();
}

// Repeats paintItem's tests and paths, so both must change together. The result is in window
// pixels, and empty when a needed point is unset.
QRectF itemBounds(const ItemData& item, const ViewTransform& t) {
    const bool twoPoints = item.type == ItemLine || item.type == ItemRectangle;
    if (!hasPosition(item.points[0].x, item.points[0].y) ||
        (twoPoints && !hasPosition(item.points[1].x, item.points[1].y)))
        return {};
    // Antialiasing reaches a pixel beyond a shape's edge; one more for rounding.
    constexpr double kSpill = 2;
    if (item.type == ItemText) {
        const QPainterPath path = textPath(item, t);
        // The marking rectangle lies 3 pixels out, the halo 1.5.
        const double m = 3 + 1 + kSpill;
        return path.boundingRect().adjusted(-m, -m, m, m);
    }
    const double width = lineWidthOfStyle(item.style);
    // The box of the control points encloses the path and is cheaper to get than its exact bounds.
    const QRectF box = itemPath(item, t, width).controlPointRect();
    if (item.type == ItemCircle && circleRadius(item) * t.zoom < 0.5) {
        const QPointF c = onGrid(t.fromPixels(item.points[0].x, item.points[0].y), 1);
        return QRectF(c.x() - 0.5, c.y() - 0.5, 1, 1).adjusted(-kSpill, -kSpill, kSpill, kSpill);
    }
    // A mitred corner reaches out up to twice the pen's width (the default miter limit); the
    // marking's pen is 4 pixels wider.
    const double m = 2 * (width + 4) + kSpill;
    // A pen of width 2 gives a margin of 2 * 6 + 2 = 14.
    return box.adjusted(-m, -m, m, m);
}

void paintAngle(QPainter& p, const AngleData& a, const ViewTransform& t) {
    const size_t used = a.angleType == AngleTwoLines ? 4 : a.angleType == AngleThreePoints ? 3 : 2;
    for (size_t i = 0; i < used; ++i)
        if (!hasPosition(a.points[i].x, a.points[i].y))
            return;
    // Zero and negative widths are drawn as 1; the grid below uses the same value.
    const int32_t width = std::max(1, a.lineWidth);
    std::array<QPointF, 4> w;
    for (size_t i = 0; i < 4; ++i)
        w[i] = onGrid(t.fromNormalised(a.points[i].x, a.points[i].y), width);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const QColor color = colorFromRef(a.color);
    const QPen pen = linePen(color, width);
    p.setPen(pen);
    switch (a.angleType) {
    case AngleThreePoints:
        p.drawLine(w[1], w[0]);
        p.drawLine(w[1], w[2]);
        drawArc(p, w[1], w[0] - w[1], w[2] - w[1], a.complement);
        break;
    case AngleTwoLines:
        p.drawLine(w[0], w[1]);
        p.drawLine(w[2], w[3]);
        break;
    case AngleToHorizontal:
    case AngleToVertical: {
        const QPointF d = w[1] - w[0];
        const double len = std::hypot(d.x(), d.y());
        const QPointF ref = a.angleType == AngleToHorizontal ? QPointF(len, 0) : QPointF(0, -len);
        p.drawLine(w[0], w[1]);
        QPen dashed = pen;
        dashed.setWidthF(1.0);
        dashed.setStyle(Qt::DashLine);
        p.setPen(dashed);
        // The dashed line is 1 wide whatever the angle's pen, so its start is snapped anew. With a
        // pen of width 2, w[0] would sit between two pixels and blur it.
        const QPointF from = onGrid(t.fromNormalised(a.points[0].x, a.points[0].y), 1);
        p.drawLine(from, from + ref);
        // The arc uses the painter's current pen, so without this it would come out dashed and
        // thin.
        p.setPen(pen);
        drawArc(p, w[0], ref, d, a.complement);
        break;
    }
    default:
        break;
    }
    p.restore();
}

void paintDistance(QPainter& p, const DistanceData& d, const ViewTransform& t) {
    if (!hasPosition(d.points[0].x, d.points[0].y) || !hasPosition(d.points[1].x, d.points[1].y))
        return;
    const int32_t width = std::max(1, d.lineWidth);
    const QPointF a = onGrid(t.fromNormalised(d.points[0].x, d.points[0].y), width);
    const QPointF b = onGrid(t.fromNormalised(d.points[1].x, d.points[1].y), width);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPen pen = linePen(colorFromRef(d.color), width);
    p.setPen(pen);
    p.drawLine(a, b);
    // End ticks across the line mark where the measurement starts and stops.
    const QPointF dir = b - a;
    const double len = std::hypot(dir.x(), dir.y());
    // Points that coincide have no direction, and dividing by the length would fail; the ticks are
    // left out.
    if (len > 0) {
        // The direction turned by a right angle and cut to 4 pixels, so a tick is 8 long. For (30,
        // 40) the length is 50 and n is (-3.2, 2.4).
        const QPointF n(-dir.y() / len * 4.0, dir.x() / len * 4.0);
        p.drawLine(a - n, a + n);
        p.drawLine(b - n, b + n);
    }
    p.restore();
}

} // namespace measure
