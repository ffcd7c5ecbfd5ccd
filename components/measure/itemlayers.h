#pragma once
// Pictures of painted graphic items kept between paintings, so that a repaint composes them instead
// of painting every antialiased outline and text again.
#include "components/measure/shapes.h"

#include <QImage>
#include <QRect>
#include <map>

class QPainter;

namespace measure {

// One layer per item, painted again only when what it shows changes: the item's data or marking,
// the zoom, the scroll, the frame size or the clip. The layers are composed over the target in the
// items' order, each as painting its item straight onto the target would blend it, so the pixels
// are the same; a painter those blends cannot match (a transform beyond whole-pixel moves, another
// composition mode, opacity, a device that is not painted by the raster engine) gets the items
// painted straight, and so does a marked item. Not thread-safe: its owner serialises the paintings.
class ItemLayers {
public:
    // Paints `item`, known as `key` (its object), onto `p` whose painting is clipped to `clip`.
    void paint(QPainter& p, const void* key, const ItemData& item, const ViewTransform& t, const QRect& clip);
    // Drops the layers of the items not painted since the previous call.
    void endPass();
    void clear() { m_layers.clear(); }
    // Whether layers can stand in for painting straight onto `p`.
    static bool usable(const QPainter& p);

private:
    struct Layer {
        ItemData data;
        ViewTransform t;
        QRect clip;
        QImage image; // null: the item paints nothing there
        QPoint at;
        bool used = false;
    };
    std::map<const void*, Layer> m_layers;
    qint64 m_pixels = 0; // held by the layers, bounded by kMaxPixels
    static constexpr qint64 kMaxPixels = qint64(16) << 20;
};

} // namespace measure
