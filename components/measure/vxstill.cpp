/*
 * Measures, paints and hit-tests angle and distance figures set on normalised points. One template
 * holds the state and lock that both kinds share, and FigureTraits supplies what differs between
 * them. A figure finds its value by copying its own data, then its calibration, and computing on
 * the copies. The lists copy their item pointers under their lock and then ask each figure in
 * turn. The container creates figures and owns one list of each kind, but a new figure enters a
 * list only through AddObject.
 */
#include "components/measure/accessors.h"
#include "components/measure/objects.h"

#include <QPainter>
#include <cmath>

namespace measure::detail {

namespace {

// A null pointer and a calibration of another implementation both give no value, since only Cal2D
// offers snapshot(). The result is a copy, so callers compute without holding the calibration's
// lock.
std::optional<Calib2D> calibOf(const Ptr<ICal2D>& cal) {
    auto* own = dynamic_cast<Cal2D*>(cal.get());
    if (!own)
        return std::nullopt;
    return own->snapshot();
}

// Normalised y in units of the frame width, for hit tolerances given in those units.
double heightOverWidth(const Ptr<ICal2D>& cal) {
    const auto c = calibOf(cal);
    const auto g = c ? c->frameGeometry() : std::nullopt;
    // A geometry 1920 wide and 1080 high gives 0.5625. Without a known geometry the ratio is 1,
    // which treats the frame as square.
    return g ? g->height / g->width : 1.0;
}

} // namespace

// ---- StillFigure -----------------------------------------------------------------------------

template <class Figure> auto StillFigure<Figure>::snapshot() const -> Data {
    // Value, hit and paint code reads the figure through this copy, so its points, type and
    // options come from the same moment.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

template <class Figure> Ptr<ICal2D> StillFigure<Figure>::calibration() const {
    // Returns a counted pointer, so the calibration stays alive for the caller even if
    // put_Calibration replaces it meanwhile.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cal;
}

template <class Figure> FrameRange StillFigure<Figure>::frames() const {
    // Lets the lists check visibility without copying the whole figure.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data.frames;
}

// Takes the figure's lock, then the calibration's, never both at once.
template <class Figure> bool StillFigure<Figure>::hit(double x, double y, double tolerance) const {
    return FigureTraits<Figure>::hit(snapshot(), x, y, tolerance, heightOverWidth(calibration()));
}

// FigureTraits picks the drawing code at compile time. It runs on a copy, so the figure's lock is
// not held while the painter works.
template <class Figure> void StillFigure<Figure>::paint(QPainter& p, const ViewTransform& t) const {
    FigureTraits<Figure>::paint(p, snapshot(), t);
}

// The setter wraps the raw pointer in a Ptr, which gives the figure its own reference. Several
// figures can share one calibration, and a change to it shows in the next value each of them
// reports.
MEASURE_GET_T(template <class Figure>, StillFigure<Figure>, Calibration, Ptr<ICal2D>, m_cal)
MEASURE_PUT_T(template <class Figure>, StillFigure<Figure>, Calibration, ICal2D*, m_cal, Ptr<ICal2D>(v))
MEASURE_PROP_T(template <class Figure>, StillFigure<Figure>, UserData, int32_t, m_data.userData)
MEASURE_PROP_T(template <class Figure>, StillFigure<Figure>, FirstFrame, int32_t, m_data.frames.first)
MEASURE_PROP_T(template <class Figure>, StillFigure<Figure>, LastFrame, int32_t, m_data.frames.last)
MEASURE_PROP_T(template <class Figure>, StillFigure<Figure>, DrawnFrame, int32_t, m_data.frames.drawn)

MEASURE_POINTS_T(template <class Figure>, StillFigure<Figure>)

template class StillFigure<Angle>;
// The member bodies are in this source file, so other files can link only to the kinds
// instantiated here; a third kind of figure needs its own line. These lines have to stay below the
// definitions, because an instantiation covers only members already defined at that point.
template class StillFigure<Distance>;

// ---- Angle -----------------------------------------------------------------------------------

MEASURE_PROP(Angle, AngleType, int32_t, m_data.angleType)
MEASURE_PROP(Angle, Orthopaedic, bool, m_data.orthopaedic)
MEASURE_PROP(Angle, Complement, bool, m_data.complement)
MEASURE_GET(Angle, AngleColor, int32_t, int32_t(m_data.color))
MEASURE_PUT(Angle, AngleColor, int32_t, m_data.color, uint32_t(v))
MEASURE_PROP(Angle, AngleLineWidth, int32_t, m_data.lineWidth)
MEASURE_PROP(Angle, AngleOption28, bool, m_data.option28)
MEASURE_PROP(Angle, AngleOption50, int32_t, m_data.option50)
MEASURE_PROP(Angle, AngleOption26, int32_t, m_data.option26)

HRESULT Angle::get_Value(float* v) {
    if (!v)
        return com::E_POINTER;
    // Data and calibration are read one after the other, each under its own lock, and the angle is
    // worked out on the copies.
    const AngleData d = snapshot();
    // Angles need the frame's shape, not a calculated scale: a calibration that knows its frame
    // serves before its reference line is drawn. Without one, normalised positions count as square.
    const auto cal = calibOf(calibration());
    // Empty if there is no usable calibration or if it does not know its frame yet; the default
    // PlaneGeometry then takes its place.
    const auto g = cal ? cal->frameGeometry() : std::nullopt;
    // A false result means that no angle can be given for these points and this type. The caller
    // sees E_UNEXPECTED and should not use *v.
    if (!angleValue(d.angleType, d.points, d.complement, d.orthopaedic, g.value_or(PlaneGeometry{}), v))
        return com::E_UNEXPECTED;
    return com::S_OK;
}

const com::DispatchTable<Angle>& Angle::dispatchTable() {
    using T = com::DispatchTable<Angle>;
    using C = Angle;
    // Calibration needs a lambda because the setter takes a raw pointer: the Ptr parameter holds
    // the object during the call, and check passes on the setter's HRESULT. Value has no setter,
    // since it is derived from the points.
    static const T table{
        T::property("AngleType", 1, dget(&C::get_AngleType), dput(&C::put_AngleType)),
        T::property("Calibration", 2, dget(&C::get_Calibration),
                    [](C& s, Ptr<ICal2D> cal) { check(s.put_Calibration(cal.get())); }),
        T::property("UserData", 3, dget(&C::get_UserData), dput(&C::put_UserData)),
        T::property("PointX", 4, dgetAt(&C::get_PointX), dputAt(&C::put_PointX)),
        T::property("PointY", 5, dgetAt(&C::get_PointY), dputAt(&C::put_PointY)),
        T::property("FirstFrame", 6, dget(&C::get_FirstFrame), dput(&C::put_FirstFrame)),
        T::property("LastFrame", 7, dget(&C::get_LastFrame), dput(&C::put_LastFrame)),
        T::property("DrawnFrame", 8, dget(&C::get_DrawnFrame), dput(&C::put_DrawnFrame)),
        T::property("Value", 9, dget(&C::get_Value)),
        T::property("Orthopaedic", 10, dget(&C::get_Orthopaedic), dput(&C::put_Orthopaedic)),
        T::property("Complement", 11, dget(&C::get_Complement), dput(&C::put_Complement)),
        T::property("AngleColor", 12, dget(&C::get_AngleColor), dput(&C::put_AngleColor)),
        T::property("AngleLineWidth", 13, dget(&C::get_AngleLineWidth), dput(&C::put_AngleLineWidth)),
        T::property("AngleOption28", 14, dget(&C::get_AngleOption28), dput(&C::put_AngleOption28)),
        T::property("AngleOption50", 15, dget(&C::get_AngleOption50), dput(&C::put_AngleOption50)),
        T::property("AngleOption26", 16, dget(&C::get_AngleOption26), dput(&C::put_AngleOption26)),
    };
    return table;
}

// ---- Distance --------------------------------------------------------------------------------

MEASURE_PROP(Distance, DistanceType, int32_t, m_data.distanceType)
MEASURE_GET(Distance, DistanceColor, int32_t, int32_t(m_data.color))
MEASURE_PUT(Distance, DistanceColor, int32_t, m_data.color, uint32_t(v))
MEASURE_PROP(Distance, DistanceLineWidth, int32_t, m_data.lineWidth)
MEASURE_PROP(Distance, DistanceOption26, int32_t, m_data.option26)
MEASURE_PROP(Distance, DistanceOption24, int32_t, m_data.option24)

HRESULT Distance::get_Value(float* v) {
    if (!v)
        return com::E_POINTER;
    const DistanceData d = snapshot();
    // Unlike an angle, a length needs the scale, so knowing the frame is not enough here: the
    // calculated flag must be set too. Any change to the calibration's distance, frame or
    // reference points clears that flag.
    const auto cal = calibOf(calibration());
    // A length without a calculated calibration has no unit: report it rather than a wrong number.
    if (!cal || !cal->calculated)
        return com::E_UNEXPECTED;
    // A point not set yet holds kNoPosition. Without this check that marker would enter the length
    // as if it were a coordinate.
    if (!hasPosition(d.points[0].x, d.points[0].y) || !hasPosition(d.points[1].x, d.points[1].y))
        return com::E_UNEXPECTED;
    *v = float(cal->lengthOf(d.points[0], d.points[1]));
    return com::S_OK;
}

const com::DispatchTable<Distance>& Distance::dispatchTable() {
    using T = com::DispatchTable<Distance>;
    using C = Distance;
    static const T table{
        T::property("DistanceType", 1, dget(&C::get_DistanceType), dput(&C::put_DistanceType)),
        T::property("Calibration", 2, dget(&C::get_Calibration),
                    [](C& s, Ptr<ICal2D> cal) { check(s.put_Calibration(cal.get())); }),
        T::property("UserData", 3, dget(&C::get_UserData), dput(&C::put_UserData)),
        T::property("PointX", 4, dgetAt(&C::get_PointX), dputAt(&C::put_PointX)),
        T::property("PointY", 5, dgetAt(&C::get_PointY), dputAt(&C::put_PointY)),
        T::property("FirstFrame", 6, dget(&C::get_FirstFrame), dput(&C::put_FirstFrame)),
        T::property("LastFrame", 7, dget(&C::get_LastFrame), dput(&C::put_LastFrame)),
        T::property("DrawnFrame", 8, dget(&C::get_DrawnFrame), dput(&C::put_DrawnFrame)),
        T::property("Value", 9, dget(&C::get_Value)),
        T::property("DistanceColor", 10, dget(&C::get_DistanceColor), dput(&C::put_DistanceColor)),
        T::property("DistanceLineWidth", 11, dget(&C::get_DistanceLineWidth),
                    dput(&C::put_DistanceLineWidth)),
        T::property("DistanceOption26", 12, dget(&C::get_DistanceOption26), dput(&C::put_DistanceOption26)),
        T::property("DistanceOption24", 13, dget(&C::get_DistanceOption24), dput(&C::put_DistanceOption24)),
    };
    return table;
}

// ---- StillList -------------------------------------------------------------------------------

template <class Elem> std::vector<Ptr<Elem>> StillList<Elem>::items() const {
    // Painting and hit testing walk this copy, so the list can change meanwhile and removed
    // figures live until the walk ends.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items;
}

template <class Elem> std::vector<typename FigureTraits<Elem>::Data> StillList<Elem>::snapshots() const {
    std::vector<typename FigureTraits<Elem>::Data> r;
    // The list's lock is already free when each figure's own lock is taken. Every entry is
    // consistent in itself, but the figures are read one after another. GraphicItemList::Paint
    // uses the result to keep labels clear of figures.
    for (const auto& e : items())
        r.push_back(e->snapshot());
    return r;
}

// The text argument is accepted but not used. The same figure can be added twice; it then counts,
// and is painted, twice.
template <class Elem> HRESULT StillList<Elem>::AddObject(com::IDispatch* object, const QString&) {
    if (!object)
        return com::E_POINTER;
    auto* own = dynamic_cast<Elem*>(object);
    if (!own)
        return com::E_INVALIDARG; // an angle in the distance list, or an object of another library
    try {
        // The guard lives inside the try block, so the lock is released before a failed allocation
        // is turned into an error code.
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.emplace_back(own);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

// Takes a position counted from 1, unlike GraphicItemList::RemoveObject, which takes an id. Later
// figures move up: after removing 2 of 3, the former third is at position 2, so a caller removing
// several should go from the highest down.
template <class Elem> HRESULT StillList<Elem>::RemoveObject(int32_t index) {
    Ptr<Elem> removed; // released after the lock
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 1 || size_t(index) > m_items.size())
        return com::DISP_E_BADINDEX;
    // Moves the reference out before the erase. As removed is declared ahead of the guard it is
    // destroyed after it, so a figure's destructor does not run under the list's lock.
    removed = std::move(m_items[size_t(index) - 1]);
    m_items.erase(m_items.begin() + (index - 1));
    return com::S_OK;
}

template <class Elem>
HRESULT StillList<Elem>::HitTest(int32_t frame, float x, float y, float tolerance,
                                 Ptr<com::IDispatch>* object, int32_t* hit) {
    // Visibility is tested first, so a figure hidden in this frame is never hit, and the geometry
    // and its calibration are not read for it.
    return hitTopmost(
        object, hit, [this] { return items(); },
        [&](const Elem& e) { return e.frames().shows(frame) && e.hit(x, y, tolerance); });
}

template <class Elem> HRESULT StillList<Elem>::ObjectCount(int32_t* count) {
    if (!count)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *count = int32_t(m_items.size());
    return com::S_OK;
}

template <class Elem> HRESULT StillList<Elem>::ObjectAt(int32_t index, Ptr<com::IDispatch>* object) {
    if (!object)
        return com::E_POINTER;
    // Cleared before the index check, so a bad index leaves the caller with null and not with an
    // older object.
    object->reset();
    std::lock_guard<std::mutex> guard(m_lock);
    // Valid positions run from 1 to the count that ObjectCount reports; 0 is refused like any
    // other bad index.
    if (index < 1 || size_t(index) > m_items.size())
        return com::DISP_E_BADINDEX;
    *object = Ptr<com::IDispatch>(m_items[size_t(index) - 1].get());
    return com::S_OK;
}

template <class Elem>
HRESULT StillList<Elem>::Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, int32_t frameWidth, int32_t frameHeight, double zoom, double h,
                               double v, int32_t* value) {
    // Figures are painted in list order, so a later one covers an earlier one. The callback
    // returns how many were visible in this frame, not the size of the list.
    const auto draw = [this, frame](QPainter& p, const ViewTransform& t) {
        int32_t drawn = 0;
        for (const auto& e : items()) {
            if (!e->frames().shows(frame))
                continue;
            e->paint(p, t);
            ++drawn;
        }
        return drawn;
    };
    return paintClipped(painter, left, top, right, bottom, frameWidth, frameHeight, zoom, h, v, value, draw);
}

template <class Elem> const com::DispatchTable<StillList<Elem>>& StillList<Elem>::dispatchTable() {
    using T = com::DispatchTable<StillList<Elem>>;
    using C = StillList<Elem>;
    // Each instantiation has its own static table, so the angle list and the distance list do not
    // share one even though names and numbers are the same.
    static const T table{
        T::method("AddObject", 1,
                  [](C& s, Ptr<com::IDispatch> obj, QString text) {
                      check(obj ? s.AddObject(obj.get(), text) : com::E_POINTER);
                  }),
        T::method("RemoveObject", 2, [](C& s, int32_t index) { check(s.RemoveObject(index)); }),
        T::rawMethod("HitTest", 3,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) -> HRESULT {
                         // Four inputs come first, then references for the object and the hit
                         // code. The hr chain skips the remaining steps after a failure, so the
                         // references are written only after a successful test.
                         if (a.size() != 6)
                             return com::DISP_E_BADPARAMCOUNT;
                         int32_t frame = 0;
                         float x = 0, y = 0, tol = 0;
                         HRESULT hr = readArgs(a, frame, x, y, tol);
                         Ptr<com::IDispatch> obj;
                         int32_t hit = 0;
                         if (com::SUCCEEDED(hr))
                             hr = s.HitTest(frame, x, y, tol, &obj, &hit);
                         if (com::SUCCEEDED(hr))
                             hr = a[4].setReferenced(com::Variant(obj));
                         if (com::SUCCEEDED(hr))
                             hr = a[5].setReferenced(com::Variant(hit));
                         // Reached on failure too, so the return slot is emptied whatever the
                         // outcome; results travel only through a[4] and a[5].
                         if (r)
                             *r = com::Variant();
                         return hr;
                     }),
        T::property("ObjectCount", 4, dget(&C::ObjectCount)),
        T::property("ObjectAt", 5, dgetAt(&C::ObjectAt)),
    };
    return table;
}

// Like the figures above, the list bodies are available to other files only for the kinds named
// here.
template class StillList<Angle>;
template class StillList<Distance>;

// ---- StillContainer --------------------------------------------------------------------------

StillContainer::StillContainer() : m_angles(com::make<AngleList>()), m_distances(com::make<DistanceList>()) {}

// Only creates the figure. It belongs to the caller until it is passed to AddObject of the angle
// list; the distance list would refuse it.
HRESULT StillContainer::NewAngle(Ptr<IAngle>* angle) {
    if (!angle)
        return com::E_POINTER;
    return create<Angle>(angle);
}

HRESULT StillContainer::NewDistance(Ptr<IDistance>* distance) {
    if (!distance)
        return com::E_POINTER;
    return create<Distance>(distance);
}

// Hands out the list made in the constructor, the same one on each call, so figures added through
// one caller are seen by the others. The returned pointer keeps the list alive even if the
// container goes away.
HRESULT StillContainer::get_AngleList(Ptr<IStillList>* list) {
    if (!list)
        return com::E_POINTER;
    *list = m_angles;
    return com::S_OK;
}

HRESULT StillContainer::get_DistanceList(Ptr<IStillList>* list) {
    if (!list)
        return com::E_POINTER;
    *list = m_distances;
    return com::S_OK;
}

const com::DispatchTable<StillContainer>& StillContainer::dispatchTable() {
    using T = com::DispatchTable<StillContainer>;
    using C = StillContainer;
    // The creating methods have one out-parameter, like a getter, so dget binds them too and the
    // new figure becomes the call's result.
    static const T table{
        T::method("NewAngle", 1, dget(&C::NewAngle)),
        T::property("AngleList", 2, dget(&C::get_AngleList)),
        T::method("NewDistance", 3, dget(&C::NewDistance)),
        T::property("DistanceList", 4, dget(&C::get_DistanceList)),
    };
    return table;
}

} // namespace measure::detail
