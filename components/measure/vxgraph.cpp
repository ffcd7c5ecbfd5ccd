/*
 * Keeps an ordered list of graphic items, paints them over a frame and finds the item under a
 * position. Each item guards its data with its own lock and hands out copies; the list has one
 * lock for its contents and another for its painting layers. Paint works on copies, shifts text
 * labels away from the figures they belong to, and records the zoom and the shifted positions.
 * HitTest reads these records, so it answers for the picture last painted. List order is stacking
 * order, with later items on top.
 */
#include "components/measure/accessors.h"
#include "components/measure/objects.h"

#include <QPainter>
#include <cmath>
#include <map>

namespace measure::detail {

// Shared frame for the Paint methods: checks the arguments, builds the view transform, sets the
// clip and leaves the drawing to the callback. The callback's count goes to value, which may be
// null.
HRESULT paintClipped(QPainter* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t frameWidth, int32_t frameHeight, double zoom, double h, double v, int32_t* value,
                     const std::function<int32_t(QPainter&, const ViewTransform&)>& draw) {
    if (!painter)
        return com::E_POINTER;
    // Writing !(zoom > 0) rather than zoom <= 0 also rejects NaN, for which both comparisons are
    // false. The zoom is later used as a divisor, so zero must not get through.
    if (!painter->isActive() || !(zoom > 0) || !std::isfinite(zoom) || !std::isfinite(h) || !std::isfinite(v))
        return com::E_INVALIDARG;
    const ViewTransform t{zoom, h, v, double(frameWidth), double(frameHeight)};
    // The painter belongs to the caller. Saving here and restoring after the callback keeps the
    // clip and the callback's settings from leaking into later drawing.
    painter->save();
    // Intersecting keeps a clip the caller has already set. Left 10 and right 110 give a width of
    // 100; a reversed pair such as 110 and 10 gives 0 instead of a negative width.
    painter->setClipRect(QRect(left, top, std::max(0, right - left), std::max(0, bottom - top)),
                         Qt::IntersectClip);
    const int32_t drawn = draw(*painter, t);
    painter->restore();
    if (value)
        *value = drawn;
    return com::S_OK;
}

// ---- GraphicItem -----------------------------------------------------------------------------

GraphicItem::GraphicItem(int32_t type) {
    // Set only on construction: the type has a getter but no setter, so an item keeps its kind.
    m_data.type = type;
}

// Painting and hit testing work on this copy, so a setter running in another thread cannot change
// an item halfway through.
ItemData GraphicItem::snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

// RemoveObject calls this while it holds the list's lock, which fixes the order: list first, then
// item. Code holding an item's lock must not call into the list, or the two can deadlock.
int32_t GraphicItem::id() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data.id;
}

// Colours are stored unsigned but pass through the interface as int32_t with the same bits:
// 0xFFFFFFFF reads as -1, and writing -1 stores 0xFFFFFFFF again.
MEASURE_PROP(GraphicItem, ID, int32_t, m_data.id)
MEASURE_GET(GraphicItem, ItemType, int32_t, m_data.type)
MEASURE_PROP(GraphicItem, Style, int32_t, m_data.style)
MEASURE_GET(GraphicItem, ItemColor, int32_t, int32_t(m_data.color))
MEASURE_PUT(GraphicItem, ItemColor, int32_t, m_data.color, uint32_t(v))
MEASURE_GET(GraphicItem, ItemText, QString, m_data.text)
MEASURE_PUT(GraphicItem, ItemText, const QString&, m_data.text, v)
MEASURE_PROP(GraphicItem, MarkerSize, float, m_data.markerSize)
MEASURE_PROP(GraphicItem, FirstFrame, int32_t, m_data.frames.first)
MEASURE_PROP(GraphicItem, LastFrame, int32_t, m_data.frames.last)
MEASURE_PROP(GraphicItem, DrawnFrame, int32_t, m_data.frames.drawn)

MEASURE_POINTS(GraphicItem)

const com::DispatchTable<GraphicItem>& GraphicItem::dispatchTable() {
    using T = com::DispatchTable<GraphicItem>;
    using C = GraphicItem;
    static const T table{
        T::property("ID", 1, dget(&C::get_ID), dput(&C::put_ID)),
        T::property("ItemType", 2, dget(&C::get_ItemType)),
        T::property("Style", 3, dget(&C::get_Style), dput(&C::put_Style)),
        T::property("ItemColor", 4, dget(&C::get_ItemColor), dput(&C::put_ItemColor)),
        T::property("ItemText", 5, dget(&C::get_ItemText), dput(&C::put_ItemText)),
        T::property("MarkerSize", 6, dget(&C::get_MarkerSize), dput(&C::put_MarkerSize)),
        T::property("PointX", 7, dgetAt(&C::get_PointX), dputAt(&C::put_PointX)),
        T::property("PointY", 8, dgetAt(&C::get_PointY), dputAt(&C::put_PointY)),
        T::property("FirstFrame", 9, dget(&C::get_FirstFrame), dput(&C::put_FirstFrame)),
        T::property("LastFrame", 10, dget(&C::get_LastFrame), dput(&C::put_LastFrame)),
        T::property("DrawnFrame", 11, dget(&C::get_DrawnFrame), dput(&C::put_DrawnFrame)),
    };
    return table;
}

// ---- GraphicItemList -------------------------------------------------------------------------

std::vector<Ptr<GraphicItem>> GraphicItemList::items() const {
    // The copied pointers keep the items alive after the lock is released, even if they are
    // removed from the list meanwhile.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items;
}

HRESULT GraphicItemList::NewItem(int32_t type, Ptr<IGraphicItem>* item) {
    if (!item)
        return com::E_POINTER;
    item->reset();
    if (!isItemType(type))
        return com::E_INVALIDARG;
    // The new item is not in the list yet; it is painted only after AddObject.
    return create<GraphicItem>(item, type);
}

HRESULT GraphicItemList::AddObject(IGraphicItem* item, int32_t id) {
    auto* own = dynamic_cast<GraphicItem*>(item);
    if (!item)
        return com::E_POINTER;
    if (!own)
        return com::E_INVALIDARG; // an item of another library cannot be painted here
    // The id is set before the item enters the list, so a concurrent Paint does not meet it there
    // under its old id. Ids are not checked for duplicates.
    own->put_ID(id);
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.emplace_back(own);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

HRESULT GraphicItemList::RemoveObject(int32_t id) {
    std::vector<Ptr<GraphicItem>> removed; // released after the lock
    std::lock_guard<std::mutex> guard(m_lock);
    // Removes every item with this id and succeeds even if there is none. The partition has to be
    // stable because the order decides what lies on top: ids 1, 2, 1, 3 without 1 leave 2, 3.
    auto keep = std::stable_partition(m_items.begin(), m_items.end(),
                                      [id](const Ptr<GraphicItem>& it) { return it->id() != id; });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(m_items.end()));
    m_items.erase(keep, m_items.end());
    return com::S_OK;
}

HRESULT GraphicItemList::RemoveAll() {
    // Declared before the guard and so destroyed after it: the last references are dropped once
    // the lock is free. Swapping the two declarations would run item destructors under the lock.
    std::vector<Ptr<GraphicItem>> removed;
    std::lock_guard<std::mutex> guard(m_lock);
    removed.swap(m_items);
    return com::S_OK;
}

HRESULT GraphicItemList::HitTest(int32_t frame, float x, float y, float tolerance,
                                 Ptr<com::IDispatch>* object, int32_t* hit) {
    // The most recent item lies on top; a label that was moved is hit where it was painted.
    return hitTopmost(
        object, hit, [this] { return items(); },
        [&, zoom = paintZoom()](const GraphicItem& item) {
            ItemData d = item.snapshot();
            // Changes only the local copy; the item keeps the position its owner gave it.
            if (const auto at = paintedAt(&item))
                d.points[0] = *at;
            return d.frames.shows(frame) && hitItem(d, x, y, tolerance, zoom);
        });
}

double GraphicItemList::paintZoom() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paintZoom;
}

std::optional<PointD> GraphicItemList::paintedAt(const GraphicItem* item) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Compares by identity, not by id, since several items may share one id. Labels that stayed in
    // place are not in this list and give no value.
    for (const auto& [moved, at] : m_moved)
        if (moved.get() == item)
            return at;
    return std::nullopt;
}

HRESULT GraphicItemList::SetFigures(IStillList* angles, IStillList* distances) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_angles = Ptr<IStillList>(angles);
    m_distances = Ptr<IStillList>(distances);
    // The recorded shifts were worked out against the previous figures. Until the next Paint,
    // labels are hit at their own positions.
    m_moved.clear();
    return com::S_OK;
}

HRESULT GraphicItemList::ObjectCount(int32_t* count) {
    if (!count)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *count = int32_t(m_items.size());
    return com::S_OK;
}

HRESULT GraphicItemList::ObjectAt(int32_t index, Ptr<com::IDispatch>* object) {
    if (!object)
        return com::E_POINTER;
    Ptr<IGraphicItem> item;
    // ItemAt clears its output first, so a bad index leaves *object null as well.
    const HRESULT hr = ItemAt(index, &item);
    *object = item;
    return hr;
}

HRESULT GraphicItemList::ItemAt(int32_t index, Ptr<IGraphicItem>* item) {
    if (!item)
        return com::E_POINTER;
    item->reset();
    std::lock_guard<std::mutex> guard(m_lock);
    // Positions count from 1: with three items 1 to 3 are valid, and 0 or 4 gives DISP_E_BADINDEX.
    if (index < 1 || size_t(index) > m_items.size())
        return com::DISP_E_BADINDEX;
    *item = m_items[size_t(index) - 1];
    return com::S_OK;
}

HRESULT GraphicItemList::MarkItems(int32_t id, bool flag) {
    // Marks are kept by id and not on the items, so an id can be marked before an item carries it,
    // and the mark outlives the item's removal.
    std::lock_guard<std::mutex> guard(m_lock);
    if (flag)
        m_marked.insert(id);
    else
        m_marked.erase(id);
    return com::S_OK;
}

HRESULT GraphicItemList::Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, int32_t frameWidth, int32_t frameHeight, double zoom, double h,
                               double v, int32_t* value) {
    const auto draw = [this, frame, left, top, right, bottom](QPainter& p, const ViewTransform& t) {
        std::vector<Ptr<GraphicItem>> all;
        std::set<int32_t> marked;
        Ptr<IStillList> angleList, distanceList;
        {
            // Takes all shared state in one go, so this pass uses one consistent set of items,
            // marks and figure lists while other threads may change the list.
            std::lock_guard<std::mutex> guard(m_lock);
            all = m_items;
            marked = m_marked;
            m_paintZoom = t.zoom;
            angleList = m_angles;
            distanceList = m_distances;
        }
        // The figures shown in this frame, by the id their labels carry (read outside this list's
        // lock: each collection takes its own).
        std::map<int32_t, std::vector<Segment>> figures;
        // The cast gives null for a missing list or another implementation, which then adds no
        // figures. Distances are read after angles, so a distance replaces an angle with the same
        // userData.
        if (auto* l = dynamic_cast<AngleList*>(angleList.get()))
            for (const AngleData& a : l->snapshots())
                if (a.frames.shows(frame))
                    figures[a.userData] = figureOutline(a, t);
        if (auto* l = dynamic_cast<DistanceList*>(distanceList.get()))
            for (const DistanceData& d : l->snapshots())
                if (d.frames.shows(frame))
                    figures[d.userData] = figureOutline(d, t);

        // One copy per item serves placing and painting alike; reading an item twice could place
        // one text and paint another.
        std::vector<std::pair<Ptr<GraphicItem>, ItemData>> shown;
        for (const auto& item : all) {
            ItemData d = item->snapshot();
            if (d.frames.shows(frame))
                shown.emplace_back(item, std::move(d));
        }
        // Labels keep clear of their figure, of the other texts and of each other.
        std::vector<LabelToPlace> labels;
        // Maps a label back to its entry in shown: if entries 1 and 3 are labels, this holds 1, 3
        // and label 1 belongs to entry 3.
        std::vector<size_t> labelIndex;
        std::vector<QRectF> texts;
        for (size_t i = 0; i < shown.size(); ++i) {
            const ItemData& d = shown[i].second;
            if (d.type != ItemText || d.text.isEmpty() || !hasPosition(d.points[0].x, d.points[0].y))
                continue;
            // A text whose id matches no figure in this frame stays where it is and only acts as
            // an obstacle for the labels.
            const auto f = figures.find(d.id);
            if (f == figures.end()) {
                texts.push_back(textBox(d, t));
            } else {
                labels.push_back({textBox(d, t), f->second});
                labelIndex.push_back(i);
            }
        }
        const PointD origin = t.fromPixels(0, 0);
        // Labels are placed within the visible part of the frame: the scaled frame rectangle cut
        // down to the area being painted.
        const QRectF frameArea =
            QRectF(QPointF(origin.x, origin.y), QSizeF(t.frameWidth * t.zoom, t.frameHeight * t.zoom))
                .intersected(QRectF(QPointF(left, top), QPointF(right, bottom)));
        const std::vector<QPointF> places = placeLabels(labels, texts, frameArea);
        std::vector<std::pair<Ptr<GraphicItem>, PointD>> moved;
        for (size_t k = 0; k < labels.size(); ++k) {
            // A label already in a free place keeps its exact position and is not recorded as
            // moved.
            if (places[k] == labels[k].box.topLeft())
                continue;
            auto& [item, d] = shown[labelIndex[k]];
            // Back to frame pixels, the inverse of ViewTransform::fromPixels.
            d.points[0] = {(places[k].x() + t.h - t.halfPixel()) / t.zoom,
                           (places[k].y() + t.v - t.halfPixel()) / t.zoom};
            moved.emplace_back(item, d.points[0]);
        }
        int32_t drawn = 0;
        {
            const QRect clip(left, top, std::max(0, right - left), std::max(0, bottom - top));
            // Held for the whole pass, as the layers are shared between Paint calls. It is
            // separate from m_lock, so the list can be read and changed during painting.
            std::lock_guard<std::mutex> layersGuard(m_layersLock);
            const bool layered = ItemLayers::usable(p);
            for (auto& [item, d] : shown) {
                d.marked = marked.count(d.id) > 0;
                if (layered)
                    m_layers.paint(p, item.get(), d, t, clip);
                else
                    paintItem(p, d, t);
                ++drawn;
            }
            if (layered)
                m_layers.endPass();
            else
                m_layers.clear();
        }
        {
            // Replaces the whole record, so a label shifted in the last pass but not in this one
            // is hit at its own position again.
            std::lock_guard<std::mutex> guard(m_lock);
            m_moved = std::move(moved);
        }
        return drawn;
    };
    return paintClipped(painter, left, top, right, bottom, frameWidth, frameHeight, zoom, h, v, value, draw);
}

const com::DispatchTable<GraphicItemList>& GraphicItemList::dispatchTable() {
    using T = com::DispatchTable<GraphicItemList>;
    using C = GraphicItemList;
    static const T table{
        T::method("NewItem", 1,
                  [](C& s, int32_t type) {
                      Ptr<IGraphicItem> item;
                      check(s.NewItem(type, &item));
                      return item;
                  }),
        T::method("AddObject", 2,
                  [](C& s, Ptr<IGraphicItem> item, int32_t id) {
                      // A null item is answered here with E_POINTER, before AddObject is called.
                      check(item ? s.AddObject(item.get(), id) : com::E_POINTER);
                  }),
        T::method("RemoveObject", 3, [](C& s, int32_t id) { check(s.RemoveObject(id)); }),
        T::method("RemoveAll", 4, [](C& s) { check(s.RemoveAll()); }),
        T::rawMethod("HitTest", 5,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) -> HRESULT {
                         // Four inputs are followed by two references, for the object and the hit
                         // code. A failed conversion or test returns before either is written.
                         if (a.size() != 6)
                             return com::DISP_E_BADPARAMCOUNT;
                         int32_t frame = 0;
                         float x = 0, y = 0, tol = 0;
                         HRESULT hr = readArgs(a, frame, x, y, tol);
                         if (com::FAILED(hr))
                             return hr;
                         Ptr<com::IDispatch> obj;
                         int32_t hit = 0;
                         if (com::FAILED(hr = s.HitTest(frame, x, y, tol, &obj, &hit)))
                             return hr;
                         if (com::FAILED(hr = a[4].setReferenced(com::Variant(obj))))
                             return hr;
                         if (r)
                             *r = com::Variant();
                         return a[5].setReferenced(com::Variant(hit));
                     }),
        T::property("ObjectCount", 6, dget(&C::ObjectCount)),
        T::property("ObjectAt", 7, dgetAt(&C::ObjectAt)),
        T::property("ItemAt", 8, dgetAt(&C::ItemAt)),
        T::method("MarkItems", 9, [](C& s, int32_t id, bool flag) { check(s.MarkItems(id, flag)); }),
    };
    return table;
}

} // namespace measure::detail
