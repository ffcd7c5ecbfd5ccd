#pragma once
// The stored state of graphic items, angles and distances, and what can be decided from it alone:
// in which frames it shows, whether a point hits it, and how it is painted.
#include "components/measure/geometry.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

namespace measure {

// Item types of the graphic item collection.
enum ItemType : int32_t { ItemLine = 1, ItemRectangle = 2, ItemCircle = 5, ItemMarker = 6, ItemText = 8 };
bool isItemType(int32_t type);

// Colours are stored as 0x00BBGGRR.
QColor colorFromRef(uint32_t bgr);
uint32_t refFromColor(const QColor& c);

// Line style <-> line width: widths 1..8 are the even styles 0..14; other styles draw 1 pixel wide.
int32_t lineWidthOfStyle(int32_t style);
// Text size in pixels of a text style (size x 256); styles without a size give the default 18.
int32_t textSizeOfStyle(int32_t style);

// The frame range in which an object shows; the drawn frame is kept inside it by the caller.
struct FrameRange {
    int32_t first = 0;
    int32_t last = INT32_MAX;
    int32_t drawn = 0;
    bool shows(int32_t frame) const { return frame >= first && frame <= last; }
};

// Positions in frame pixels.
struct ItemData {
    int32_t id = -1;
    int32_t type = ItemLine;
    int32_t style = 0;
    uint32_t color = 0x00FFFFFF;
    QString text;
    float markerSize = 1.0f;
    std::array<PointD, 2> points{};
    FrameRange frames;
    bool marked = false;
};

// Positions normalised to the frame.
struct AngleData {
    int32_t angleType = -1;
    std::array<PointD, 4> points{};
    FrameRange frames;
    int32_t userData = -1;
    bool orthopaedic = false;
    bool complement = false;
    uint32_t color = 0x00FFFFFF;
    int32_t lineWidth = 1;
    // Creation settings (AngleOption28, AngleOption50, AngleOption26): the program passes them as the
    // library it was written for takes them; the stand-in stores them and gives them no effect.
    bool option28 = false;
    int32_t option50 = 0;
    int32_t option26 = 0;
};

struct DistanceData {
    int32_t distanceType = -1;
    std::array<PointD, 2> points{};
    FrameRange frames;
    int32_t userData = -1;
    uint32_t color = 0x00FFFFFF;
    int32_t lineWidth = 1;
    // Creation settings (DistanceOption26, DistanceOption24): stored without effect, as an angle's.
    int32_t option26 = 0;
    int32_t option24 = 0;
};

// Hit tests: item positions and tolerance in frame pixels; angle and distance positions normalised
// with the tolerance in units of the frame width, `heightOverWidth` scaling normalised y to them.
// A text keeps the window size it is painted at: `zoom` (window pixels per frame pixel, as painted)
// turns its painted extent into frame pixels.
bool hitItem(const ItemData& item, double x, double y, double tolerance, double zoom = 1.0);
bool hitAngle(const AngleData& a, double x, double y, double tolerance, double heightOverWidth);
bool hitDistance(const DistanceData& d, double x, double y, double tolerance, double heightOverWidth);

// Painting into a painter whose device pixels are window pixels. The value of an angle or
// distance is shown by its label item, not here.
void paintItem(QPainter& p, const ItemData& item, const ViewTransform& t);
// A rectangle (painter coordinates) holding every pixel paintItem may touch; empty when it paints none.
QRectF itemBounds(const ItemData& item, const ViewTransform& t);
void paintAngle(QPainter& p, const AngleData& a, const ViewTransform& t);
void paintDistance(QPainter& p, const DistanceData& d, const ViewTransform& t);

// A colour that stands out against `c`: black for light colours, white for dark ones.
QColor contrastOf(const QColor& c);

// ---- value labels (painter coordinates: window pixels)

using Segment = std::pair<PointD, PointD>;
// The lines and the arc of a figure as painted: what its value label keeps clear of.
std::vector<Segment> figureOutline(const AngleData& a, const ViewTransform& t);
std::vector<Segment> figureOutline(const DistanceData& d, const ViewTransform& t);
// Where a text item's text is painted.
QRectF textBox(const ItemData& item, const ViewTransform& t);
// The size of a text in window pixels at its style: the metrics the painting uses, whatever the zoom.
QSizeF textExtent(const QString& text, int32_t style);
// Where a text whose top left is at `at` (frame pixels) goes so that all of it, painted at `zoom`
// (window pixels per frame pixel), lies in the frame: moved left and up as needed.
PointD textInside(const QString& text, int32_t style, PointD at, double frameWidth, double frameHeight,
                  double zoom);

struct LabelToPlace {
    QRectF box; // at the label's own position, where it starts from
    std::vector<Segment> figure;
};
// Where each label is painted (the top left of its box), inside `area` (the picture): where it
// starts from when that covers neither its figure, nor a fixed box, nor a label placed before it;
// else the nearest such place within reach; else where it starts from (moved into the area).
std::vector<QPointF> placeLabels(const std::vector<LabelToPlace>& labels, const std::vector<QRectF>& fixed,
                                 const QRectF& area);

} // namespace measure
