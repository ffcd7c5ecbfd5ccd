/*
 * Maps seconds to pixels and back, keeps a band's markers and ranges, stacks the strips of the
 * control, and decides what a mouse position touches. The hit test places markers and brackets
 * with the same placeMarkers and rangeBracket that the painting uses, so what can be grabbed
 * matches what is drawn. Layout and TimeAxis hold values worked out once from sizes and bounds;
 * after a resize or a new time span they have to be built again. A position found in a band holds
 * until the next removal from it, while a key stays with its item.
 */
#include "components/vxtimeline/timelinemodel.h"

#include <algorithm>
#include <cmath>

namespace vxtimeline {

// ---- TimeAxis ----

TimeAxis::TimeAxis(double tMin, double tMax, double left, double right)
    : m_tMin(tMin), m_tMax(tMax), m_left(left), m_right(right) {}

// With 0 to 10 s on pixels 7 to 107, 2.5 s lands on 7 + 2.5 * 100 / 10 = 32. The empty test also
// keeps the division below from a zero span.
double TimeAxis::x(double t) const {
    if (empty())
        return m_left;
    return m_left + (t - m_tMin) * (m_right - m_left) / (m_tMax - m_tMin);
}

double TimeAxis::time(double x) const {
    if (empty())
        return m_tMin;
    return m_tMin + (x - m_left) * (m_tMax - m_tMin) / (m_right - m_left);
}

double TimeAxis::timeClamped(double x) const {
    if (empty())
        return m_tMin;
    return std::clamp(time(x), m_tMin, m_tMax);
}

double TimeAxis::pixelsPerSecond() const {
    return empty() ? 0 : (m_right - m_left) / (m_tMax - m_tMin);
}

double TimeAxis::tickStep(double minPixels) const {
    const double pps = pixelsPerSecond();
    if (!(pps > 0) || !(minPixels > 0))
        return 0;
    const double wanted = minPixels / pps;
    // Starts at the power of ten at or below the wanted distance and takes the first step that
    // reaches it. For 58 pixels at 100 pixels per second 0.58 s is wanted: 0.1, 0.2 and 0.5 are
    // too small, so the next decade gives 1 s.
    double decade = std::pow(10.0, std::floor(std::log10(wanted)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (m * decade >= wanted * (1 - 1e-12))
                return m * decade;
        }
        decade *= 10;
    }
}

// ---- BandModel ----

uint64_t BandModel::addMarker(int32_t id, int32_t style, float time) {
    Marker m;
    m.id = id;
    m.style = style;
    m.time = time;
    // Markers and ranges draw from one counter that starts at 1 and does not go back on removal,
    // so a key is not given out twice and 0 can stand for no item.
    m.key = m_nextKey++;
    m_markers.push_back(std::move(m));
    return m_markers.back().key;
}

uint64_t BandModel::addRange(int32_t id, int32_t style, int32_t startStyle, int32_t endStyle, int32_t color,
                             float start, float end) {
    Range r;
    r.id = id;
    r.style = style;
    r.startStyle = startStyle;
    r.endStyle = endStyle;
    r.color = color;
    r.start = start;
    r.end = end;
    r.key = m_nextKey++;
    m_ranges.push_back(r);
    return r.key;
}

namespace {

// Gives -1 for a missing id, an index out of range and an unknown mode alike; the remove template
// below relies on that.
template <class T> int find(const std::vector<T>& items, int32_t key, int32_t mode) {
    if (mode == LookupByIndex)
        return key >= 0 && std::size_t(key) < items.size() ? int(key) : -1;
    if (mode != LookupById)
        return -1;
    const auto it = std::find_if(items.begin(), items.end(), [key](const T& i) { return i.id == key; });
    return it == items.end() ? -1 : int(it - items.begin());
}

template <class T> int findKey(const std::vector<T>& items, uint64_t key) {
    const auto it = std::find_if(items.begin(), items.end(), [key](const T& i) { return i.key == key; });
    return it == items.end() ? -1 : int(it - items.begin());
}

template <class T> bool remove(std::vector<T>& items, int index) {
    if (index < 0)
        return false;
    items.erase(items.begin() + index);
    return true;
}

} // namespace

bool BandModel::removeMarker(int32_t key, int32_t mode) {
    return remove(m_markers, findMarker(key, mode));
}

bool BandModel::removeRange(int32_t key, int32_t mode) {
    return remove(m_ranges, findRange(key, mode));
}

int BandModel::findMarker(int32_t key, int32_t mode) const {
    return find(m_markers, key, mode);
}

int BandModel::findRange(int32_t key, int32_t mode) const {
    return find(m_ranges, key, mode);
}

int BandModel::markerIndexOfKey(uint64_t key) const {
    return findKey(m_markers, key);
}

int BandModel::rangeIndexOfKey(uint64_t key) const {
    return findKey(m_ranges, key);
}

// ---- Layout ----

Layout::Layout(int width, int height, const std::vector<int>& bandHeights) : m_width(std::max(width, 0)) {
    height = std::max(height, 0);
    int want = RulerHeight;
    for (int h : bandHeights)
        want += h;
    // Too little room: every strip gives up the same share, the caption line first.
    const double scale = want > height && want > 0 ? double(height) / want : 1.0;
    double y = 0;
    // With two bands of 14 pixels the strips want 42; at a height of 21 the scale is 0.5, ruler
    // and bands get 7 each and nothing is left for the caption.
    const double rulerH = RulerHeight * scale;
    m_ruler = QRectF(0, y, m_width, rulerH);
    y += rulerH;
    for (int h : bandHeights) {
        const double bh = h * scale;
        m_bands.emplace_back(0, y, m_width, bh);
        y += bh;
    }
    // Rounding in the scaled heights can carry y slightly past the height; the caption then gets
    // height 0, not a negative one.
    m_caption = QRectF(0, y, m_width, std::max(0.0, height - y));
}

QRectF Layout::rangeBar(int i) const {
    const QRectF b = band(i);
    // A strip of 14 pixels gives a bar of floor(5.6) = 5 along its bottom. The bar is at least 3
    // high, but no higher than the strip itself once that is squeezed.
    const double h = std::max(3.0, std::floor(b.height() * 0.4));
    return QRectF(b.left(), b.bottom() - std::min(h, b.height()), b.width(), std::min(h, b.height()));
}

double Layout::axisRight() const {
    // At a width of 200 the axis ends at 192. At 15 or less the result equals axisLeft(), which
    // makes the axis empty and not reversed.
    return std::max<double>(Margin, m_width - Margin - 1);
}

// ---- markers and brackets ----

MarkerKind markerKind(int32_t style) {
    switch (style) {
    case MarkerStyleKeyframe:
        return KindKeyframe;
    case MarkerStyleSyncPoint:
        return KindSyncPoint;
    case MarkerStyleClock:
        return KindClock;
    default:
        return KindOther;
    }
}

double markerHalfWidth(double top, double bottom) {
    return std::max(2.0, std::min((bottom - top) / 2, 5.0));
}

std::vector<MarkerPlace> placeMarkers(const Layout& layout, const TimeAxis& axis, const BandModel& band,
                                      int b) {
    const QRectF strip = layout.band(b);
    const QRectF bar = layout.rangeBar(b);
    // Alone, a glyph stays above the range bar where the strip leaves room for it.
    const double top = strip.top() + 1;
    // A strip from 14 to 28 has its bar at 23, so glyphs span 15 to 24 and overlap the bar by one
    // pixel. In a strip of 8 pixels the bar starts only 5 below the top, and the glyph takes
    // nearly the whole strip.
    const double bottom = std::max(top + 4, bar.top() > strip.top() + 6 ? bar.top() + 1 : strip.bottom() - 1);
    const double half = markerHalfWidth(top, bottom);
    std::vector<MarkerPlace> places(std::size_t(band.markerCount()));
    std::vector<int> order;
    order.reserve(places.size());
    for (int i = 0; i < band.markerCount(); ++i) {
        MarkerPlace& p = places[std::size_t(i)];
        p.x = axis.x(band.marker(i).time);
        p.top = top;
        p.bottom = bottom;
        // NaN has no order and would break the sort's comparison. Such a marker keeps its entry in
        // places, so indices still match the band's, but it joins no run.
        if (std::isfinite(p.x))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int l, int r) { return places[std::size_t(l)].x < places[std::size_t(r)].x; });
    // A run of markers each centred within the glyph of the one before hides its members; with more
    // than one kind in it, every kind gets a lane of its own.
    for (std::size_t a = 0; a < order.size();) {
        // Each marker is compared with its neighbour, not with the first of the run: with a half
        // width of 4.5, markers at 10, 14 and 18 form one run.
        std::size_t e = a + 1;
        while (e < order.size() &&
               places[std::size_t(order[e])].x - places[std::size_t(order[e - 1])].x <= half)
            ++e;
        bool present[KindCount] = {};
        for (std::size_t k = a; k < e; ++k)
            present[markerKind(band.marker(order[k]).style)] = true;
        int lane[KindCount] = {};
        int lanes = 0;
        for (int k = 0; k < KindCount; ++k)
            if (present[k])
                lane[k] = lanes++;
        if (lanes > 1) {
            const double lt = strip.top() + 1, lb = std::max(lt, strip.bottom() - 1);
            // Two kinds in a strip from 14 to 28 share 15 to 27, giving lanes of 6 pixels: 15 to
            // 21 and 21 to 27.
            const double h = (lb - lt) / lanes;
            for (std::size_t k = a; k < e; ++k) {
                MarkerPlace& p = places[std::size_t(order[k])];
                p.top = lt + lane[markerKind(band.marker(order[k]).style)] * h;
                p.bottom = p.top + h;
                p.inLane = true;
            }
        }
        a = e;
    }
    return places;
}

bool Bracket::contains(double x, double y) const {
    const QPointF p(x, y);
    return upright.contains(p) || topArm.contains(p) || bottomArm.contains(p);
}

Bracket rangeBracket(const Layout& layout, int b, double x, bool start) {
    const QRectF strip = layout.band(b);
    const double w = layout.width();
    const double top = strip.top() + 1, bottom = std::max(top, strip.bottom() - 1);
    const double h = bottom - top, arm = std::min(2.0, h / 2);
    Bracket br;
    if (start) {
        // A start far to the left is held at -2, so that the ends of the arms still show at the
        // control's edge when the range runs in from outside. The end bracket is held at the right
        // edge in the same way.
        const double l = std::max(-2.0, std::round(x));
        br.upright = QRectF(l, top, 2, h);
        br.topArm = QRectF(l, top, 4, arm);
        br.bottomArm = QRectF(l, bottom - arm, 4, arm);
    } else {
        const double r = std::min(w + 2, std::round(x));
        br.upright = QRectF(r - 1, top, 2, h);
        br.topArm = QRectF(r - 3, top, 4, arm);
        br.bottomArm = QRectF(r - 3, bottom - arm, 4, arm);
    }
    return br;
}

// ---- hit test ----

Hit hitTest(const Layout& layout, const TimeAxis& axis, const std::vector<const BandModel*>& bands, double x,
            double y, bool bodyAcrossStrip) {
    Hit hit;
    for (int b = 0; b < layout.bandCount() && b < int(bands.size()); ++b) {
        const QRectF strip = layout.band(b);
        if (y < strip.top() || y >= strip.bottom())
            continue;
        const BandModel& band = *bands[std::size_t(b)];
        hit.band = b;
        hit.kind = Hit::Band;
        // The nearest range edge within HitSlop; with onBracket, only of a range whose bracket is under
        // the pointer.
        const auto nearestEdge = [&](bool onBracket) {
            double best = HitSlop + 1;
            for (int i = 0; i < band.rangeCount(); ++i) {
                const Range& r = band.range(i);
                const double xs = axis.x(r.start), xe = axis.x(r.end);
                if (onBracket && !rangeBracket(layout, b, xs, true).contains(x, y) &&
                    !rangeBracket(layout, b, xe, false).contains(x, y))
                    continue;
                // For a range with both edges at 50, a pointer at 52 first finds the start at
                // distance 2 and then the end at the same distance; 52 >= 50 gives it the end. A
                // pointer at 48 keeps the start, so either edge can be pulled outwards.
                const double ds = std::abs(xs - x), de = std::abs(xe - x);
                const bool s = ds <= HitSlop, e = de <= HitSlop;
                if (s && ds < best) {
                    best = ds;
                    hit.kind = Hit::RangeStart;
                    hit.index = i;
                }
                // Of two edges in one place, the end lies to the right of the pointer's side.
                if (e && (de < best || (de == best && x >= xe))) {
                    best = de;
                    hit.kind = Hit::RangeEnd;
                    hit.index = i;
                }
            }
            return hit.kind != Hit::Band;
        };
        if (nearestEdge(true))
            return hit;
        // Markers: the one drawn on top (added last) wins among equally near ones.
        const std::vector<MarkerPlace> places = placeMarkers(layout, axis, band, b);
        double best = HitSlop + 1;
        for (int i = 0; i < band.markerCount(); ++i) {
            const MarkerPlace& p = places[std::size_t(i)];
            if (p.inLane && (y < p.top || y > p.bottom))
                continue;
            const double d = std::abs(p.x - x);
            if (d <= HitSlop && d <= best) {
                best = d;
                hit.kind = Hit::Marker;
                hit.index = i;
            }
        }
        if (hit.kind == Hit::Marker)
            return hit;
        if (nearestEdge(false))
            return hit;
        if (!bodyAcrossStrip && y < layout.rangeBar(b).top())
            return hit;
        for (int i = 0; i < band.rangeCount(); ++i) {
            const Range& r = band.range(i);
            // Both edges count as inside, and of overlapping ranges the one added first is taken.
            // A range whose end lies before its start has no body to hit.
            if (x >= axis.x(r.start) && x <= axis.x(r.end)) {
                hit.kind = Hit::RangeBody;
                hit.index = i;
                return hit;
            }
        }
        return hit;
    }
    return hit;
}

} // namespace vxtimeline
