#pragma once
// The timeline control's content and geometry without a widget: the time axis (time <-> pixel), the
// markers and ranges of a band with their ids, the layout of the strips and the hit test of a mouse
// position. Times are Single seconds, as the control keeps them. UI thread only.
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

namespace vxtimeline {

// Maps the axis [tMin, tMax] onto the pixel span [left, right] and back. An empty axis (tMax <= tMin)
// puts every time at `left`.
class TimeAxis {
public:
    TimeAxis() = default;
    TimeAxis(double tMin, double tMax, double left, double right);

    double tMin() const { return m_tMin; }
    double tMax() const { return m_tMax; }
    double left() const { return m_left; }
    double right() const { return m_right; }
    bool empty() const { return !(m_tMax > m_tMin) || !(m_right > m_left); }

    // Pixel position of a time; times beyond the axis map beyond its span (not clamped).
    double x(double t) const;
    // Time at a pixel position; beyond the span it extrapolates.
    double time(double x) const;
    // As time(), clamped to [tMin, tMax].
    double timeClamped(double x) const;
    double pixelsPerSecond() const;
    // The distance of labelled ticks: 1, 2 or 5 times a power of ten seconds, at least minPixels apart.
    double tickStep(double minPixels) const;

private:
    double m_tMin = 0, m_tMax = 0;
    double m_left = 0, m_right = 0;
};

// The styles the program gives its markers; any other style draws as a plain tick.
enum MarkerStyle : int32_t {
    MarkerStyleKeyframe = 8710,   // a diamond
    MarkerStyleSyncPoint = 10245, // a bow tie between two triangles
    MarkerStyleClock = 10249,     // a stop-watch dial
};

struct Marker {
    int32_t id = 0;
    int32_t style = 0;
    float time = 0;
    QString caption;
    uint64_t key = 0; // stays with the marker while its id and position change
};

struct Range {
    int32_t id = 0;
    int32_t style = 0;      // the look of the bar (768 a filled bar with handles)
    int32_t startStyle = 0; // the look of the start and end handles (515, 516)
    int32_t endStyle = 0;
    int32_t color = 0; // 0x00BBGGRR
    float start = 0;
    float end = 0;
    uint64_t key = 0;
};

// How Item, Range, RemoveItem and RemoveRange read their key.
enum LookupMode : int32_t {
    LookupById = 0,
    LookupByIndex = 1, // 0-based position in the band
};

// The markers and ranges of one band, each list in the order of adding. Ids need not be unique: a
// lookup by id finds the first of that id, so renumbering through a transient duplicate is harmless.
class BandModel {
public:
    // Adds at the end; returns the new marker's key.
    uint64_t addMarker(int32_t id, int32_t style, float time);
    uint64_t addRange(int32_t id, int32_t style, int32_t startStyle, int32_t endStyle, int32_t color,
                      float start, float end);
    // False when there is no such marker or range.
    bool removeMarker(int32_t key, int32_t mode);
    bool removeRange(int32_t key, int32_t mode);

    // Position of the marker or range, or -1.
    int findMarker(int32_t key, int32_t mode) const;
    int findRange(int32_t key, int32_t mode) const;
    int markerIndexOfKey(uint64_t key) const;
    int rangeIndexOfKey(uint64_t key) const;

    int markerCount() const { return int(m_markers.size()); }
    int rangeCount() const { return int(m_ranges.size()); }
    const Marker& marker(int index) const { return m_markers.at(std::size_t(index)); }
    Marker& marker(int index) { return m_markers.at(std::size_t(index)); }
    const Range& range(int index) const { return m_ranges.at(std::size_t(index)); }
    Range& range(int index) { return m_ranges.at(std::size_t(index)); }

    // Set by SetupBand and BandCaption.
    int32_t flags = 1;
    int height = 14; // pixels of the marker strip
    int32_t style = 0;
    int32_t color = 0x00E6F0F0; // RGB(240, 240, 230)
    QString caption;

private:
    std::vector<Marker> m_markers;
    std::vector<Range> m_ranges;
    uint64_t m_nextKey = 1;
};

// The strips of the control from top to bottom: the ruler with the time labels, one strip per band
// (its markers over its ranges, the range bar along the strip's lower part), and the caption line of
// the bands. The axis leaves a margin at both ends so that a marker at either end shows whole.
class Layout {
public:
    static constexpr int Margin = 7;
    static constexpr int RulerHeight = 14;

    // bandHeights: the height each band asked for; a control too small squeezes the strips.
    Layout(int width, int height, const std::vector<int>& bandHeights);

    QRectF ruler() const { return m_ruler; }
    int bandCount() const { return int(m_bands.size()); }
    QRectF band(int i) const { return m_bands.at(std::size_t(i)); }
    // The part of a band strip where its range bars lie and can be grabbed.
    QRectF rangeBar(int i) const;
    QRectF captionLine() const { return m_caption; }
    int width() const { return m_width; }
    double axisLeft() const { return Margin; }
    double axisRight() const;

private:
    int m_width;
    QRectF m_ruler;
    std::vector<QRectF> m_bands;
    QRectF m_caption;
};

// The kinds of marker that share a strip in lanes when they meet, in their order from the top.
enum MarkerKind { KindKeyframe, KindSyncPoint, KindClock, KindOther, KindCount };
MarkerKind markerKind(int32_t style);

// Half the width of a glyph drawn in the vertical span [top, bottom].
double markerHalfWidth(double top, double bottom);

// Where a marker's glyph is drawn: centred on x in the vertical span [top, bottom]. Markers of
// different kinds whose glyphs would hide each other are drawn one above the other, one lane for
// each kind, across the band's strip; such a marker takes the pointer only in its lane.
struct MarkerPlace {
    double x = 0;
    double top = 0, bottom = 0;
    bool inLane = false;
};
// One place for each marker of the band, in the band's order.
std::vector<MarkerPlace> placeMarkers(const Layout& layout, const TimeAxis& axis, const BandModel& band,
                                      int b);

// The bracket drawn at a range's start (opening to the right) or end (opening to the left) edge at
// pixel column x: its upright and its two arms, across the band's strip.
struct Bracket {
    QRectF upright, topArm, bottomArm;
    bool contains(double x, double y) const;
};
Bracket rangeBracket(const Layout& layout, int b, double x, bool start);

// What lies under a mouse position.
struct Hit {
    enum Kind {
        Nothing,    // the ruler, the caption line or outside: the time cursor
        Band,       // an empty place of a band strip
        Marker,     // index: the marker
        RangeStart, // index: the range whose start handle
        RangeEnd,
        RangeBody,
    };
    Kind kind = Nothing;
    int band = -1;
    int index = -1;
};

// Half the width in pixels within which a marker or a range edge is hit.
constexpr double HitSlop = 5;

// A range's bracket wins (a marker over it is drawn see-through, and the bracket is the only way to
// the edge there), then markers, then range edges (within HitSlop, across the strip), then range
// bodies: on the bar, where a left press grabs them (above it a left press moves the cursor), or with
// bodyAcrossStrip anywhere across the strip between the range's edges (a click for a menu). Of several
// candidates the nearest wins, and of equally near markers the one added last (it is drawn on top).
Hit hitTest(const Layout& layout, const TimeAxis& axis, const std::vector<const BandModel*>& bands, double x,
            double y, bool bodyAcrossStrip = false);

} // namespace vxtimeline
