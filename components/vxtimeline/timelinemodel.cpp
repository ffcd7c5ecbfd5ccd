#include "components/vxtimeline/timelinemodel.h"

#include <algorithm>
#include <cmath>

namespace vxtimeline {

// ---- TimeAxis ----

TimeAxis::TimeAxis(double tMin, double tMax, double left, double right)
    : m_tMin(tMin), m_tMax(tMax), m_left(left), m_right(right) {}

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
    const double rulerH = RulerHeight * scale;
    m_ruler = QRectF(0, y, m_width, rulerH);
    y += rulerH;
    for (int h : bandHeights) {
        const double bh = h * scale;
        m_bands.emplace_back(0, y, m_width, bh);
        y += bh;
    }
    m_caption = QRectF(0, y, m_width, std::max(0.0, height - y));
}

QRectF Layout::rangeBar(int i) const {
    const QRectF b = band(i);
    const double h = std::max(3.0, std::floor(b.height() * 0.4));
    return QRectF(b.left(), b.bottom() - std::min(h, b.height()), b.width(), std::min(h, b.height()));
}

double Layout::axisRight() const {
    return std::max<double>(Margin, m_width - Margin - 1);
}

// ---- hit test ----

Hit hitTest(const Layout& layout, const TimeAxis& axis, const std::vector<const BandModel*>& bands, double x,
            double y) {
    Hit hit;
    for (int b = 0; b < layout.bandCount() && b < int(bands.size()); ++b) {
        const QRectF strip = layout.band(b);
        if (y < strip.top() || y >= strip.bottom())
            continue;
        const BandModel& band = *bands[std::size_t(b)];
        hit.band = b;
        hit.kind = Hit::Band;
        double best = HitSlop + 1;
        // Markers: the one drawn on top (added last) wins among equally near ones.
        for (int i = 0; i < band.markerCount(); ++i) {
            const double d = std::abs(axis.x(band.marker(i).time) - x);
            if (d <= HitSlop && d <= best) {
                best = d;
                hit.kind = Hit::Marker;
                hit.index = i;
            }
        }
        if (hit.kind == Hit::Marker)
            return hit;
        const QRectF bar = layout.rangeBar(b);
        if (y < bar.top())
            return hit;
        for (int i = 0; i < band.rangeCount(); ++i) {
            const Range& r = band.range(i);
            const double xs = axis.x(r.start), xe = axis.x(r.end);
            const double ds = std::abs(xs - x), de = std::abs(xe - x);
            // Of two edges in one place, the end lies to the right of the pointer's side.
            if (ds <= HitSlop && ds < best) {
                best = ds;
                hit.kind = Hit::RangeStart;
                hit.index = i;
            }
            if (de <= HitSlop && (de < best || (de == best && x >= xe))) {
                best = de;
                hit.kind = Hit::RangeEnd;
                hit.index = i;
            }
        }
        if (hit.kind != Hit::Band)
            return hit;
        for (int i = 0; i < band.rangeCount(); ++i) {
            const Range& r = band.range(i);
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
