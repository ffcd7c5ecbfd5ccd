/*
 * Keeps a premultiplied picture of each unmarked item and draws it again while the item, the view
 * and the clip stay equal. paint() finds the layer by key, remakes it on any difference and
 * composes it; endPass() then drops the layers not drawn since its last call, so it belongs after
 * a complete pass. paint() does not ask usable() itself, so the caller must do that first.
 */
#include "components/measure/itemlayers.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace measure {
namespace {

// A field of ItemData not compared here never causes a repaint, so a new one that alters the
// drawing must be added.
bool samePicture(const ItemData& a, const ItemData& b) {
    return a.type == b.type && a.style == b.style && a.color == b.color && a.text == b.text &&
           a.markerSize == b.markerSize && a.marked == b.marked && a.points[0].x == b.points[0].x &&
           a.points[0].y == b.points[0].y && a.points[1].x == b.points[1].x && a.points[1].y == b.points[1].y;
}

bool sameView(const ViewTransform& a, const ViewTransform& b) {
    return a.zoom == b.zoom && a.h == b.h && a.v == b.v && a.frameWidth == b.frameWidth &&
           a.frameHeight == b.frameHeight;
}

// Infinity equals its own floor, hence the finite test.
bool whole(double x) {
    return std::isfinite(x) && x == std::floor(x);
}

} // namespace

bool ItemLayers::usable(const QPainter& p) {
    // Antialiased coverage moves with the picture only by whole pixels; source-over of a layer that
    // holds one item's premultiplied pixels rounds as painting the item does.
    const QTransform& m = p.worldTransform();
    return p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster &&
           m.type() <= QTransform::TxTranslate && whole(m.dx()) && whole(m.dy()) &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() == 1.0;
}

void ItemLayers::paint(QPainter& p, const void* key, const ItemData& item, const ViewTransform& t,
                       const QRect& clip) {
    // A marked item blends its marking and its outline over each other with partial coverage: a
    // layer would round those blends differently. The marked are few (the selection): straight.
    if (item.marked) {
        paintItem(p, item, t);
        return;
    }
    auto found = m_layers.find(key);
    if (found == m_layers.end() || !samePicture(found->second.data, item) || !sameView(found->second.t, t) ||
        found->second.clip != clip) {
        // The stale layer gives its pixels back before the limit is tested, so a picture never
        // competes with its own predecessor.
        if (found != m_layers.end()) {
            m_pixels -= qint64(found->second.image.width()) * found->second.image.height();
            m_layers.erase(found);
        }
        // Aligning rounds outwards and keeps partly covered edge pixels. An item outside the clip
        // costs 0 pixels and is stored with a null image.
        const QRect area = itemBounds(item, t).toAlignedRect() & clip;
        const qint64 pixels = qint64(area.width()) * area.height();
        // The limit is 16,777,216 pixels: eight full 1920 x 1080 layers (16,588,800) fit, a ninth
        // is painted straight.
        if (m_pixels + pixels > kMaxPixels) {
            paintItem(p, item, t); // no room: straight
            return;
        }
        Layer layer{item, t, clip, {}, area.topLeft(), false};
        if (!area.isEmpty()) {
            layer.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            if (layer.image.isNull()) {
                paintItem(p, item, t);
                return;
            }
            layer.image.fill(Qt::transparent);
            QPainter lp(&layer.image);
            // After this shift the clip and the item keep their target coordinates.
            lp.translate(-area.left(), -area.top());
            lp.setClipRect(clip);
            paintItem(lp, item, t);
        }
        m_pixels += pixels;
        found = m_layers.emplace(key, std::move(layer)).first;
    }
    found->second.used = true;
    if (!found->second.image.isNull())
        p.drawImage(found->second.at, found->second.image);
}

void ItemLayers::endPass() {
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        } else {
            m_pixels -= qint64(it->second.image.width()) * it->second.image.height();
            it = m_layers.erase(it);
        }
    }
}

} // namespace measure
