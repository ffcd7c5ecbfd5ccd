/*
 * Holds the inputs of a 2D and a 3D calibration, derives the calibration from them on request, and
 * projects 3D points into an image. Setters store inputs under the object's own mutex, and a
 * Calculate call works out the result. Changing an input that the result depends on discards it,
 * so Calculate has to run again before measuring or projecting. Other objects read a calibration
 * as a copy, through Cal2D::snapshot or Cal3D::dlt, and compute on it without holding its lock.
 * The dispatch tables offer the same methods by name.
 */
#include "components/measure/accessors.h"
#include "components/measure/objects.h"

namespace measure::detail {

namespace {
// Limits how far putPoint can grow the point list: valid indexes are 0 to 63, so one call with a
// huge index cannot ask for a huge vector.
constexpr int32_t kMaxCal2DPoints = 64;
// Red is the lowest byte: yellow is full red plus full green, which fills the two low bytes and
// leaves blue, the third byte, at 0.
constexpr uint32_t kReferenceLineColor = 0x0000FFFF; // yellow

// A calibration has one unit, at index 1.
HRESULT getUnit(std::mutex& m, const int32_t& unit, int32_t index, int32_t* code) {
    if (!code)
        return com::E_POINTER;
    if (index != 1)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m);
    *code = unit;
    return com::S_OK;
}

// Works on the caller's mutex and field, both passed by reference, so Cal2D and Cal3D share one
// index rule. The code is stored unchecked, and a result that is already calculated stays in
// place.
HRESULT putUnit(std::mutex& m, int32_t& unit, int32_t index, int32_t code) {
    if (index != 1)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m);
    unit = code;
    return com::S_OK;
}
} // namespace

// ---- Cal2D -----------------------------------------------------------------------------------

Cal2D::Cal2D() {
    // Points 0 and 1 exist from the start, so reading them before they are set gives kNoPosition
    // instead of E_INVALIDARG.
    m_cal.points.assign(2, PointD{kNoPosition, kNoPosition});
}

// Copies everything under one lock, so points, distance and the calculated flag belong together.
// Separate getter calls could mix values from before and after a put.
Calib2D Cal2D::snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cal;
}

HRESULT Cal2D::get_Unit(int32_t index, int32_t* code) {
    return getUnit(m_lock, m_cal.unit, index, code);
}

HRESULT Cal2D::put_Unit(int32_t index, int32_t code) {
    return putUnit(m_lock, m_cal.unit, index, code);
}

HRESULT Cal2D::get_Distance(int32_t index, double* v) {
    if (!v)
        return com::E_POINTER;
    // The distance sits at index 0, unlike the unit, which sits at index 1.
    if (index != 0)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    *v = m_cal.distance;
    return com::S_OK;
}

// A change of what the numbers derive from leaves the calibration to be calculated again, so no
// value is ever measured with inputs other than the current ones.
HRESULT Cal2D::put_Distance(int32_t index, double v) {
    if (index != 0)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    m_cal.distance = v;
    m_cal.calculated = false;
    return com::S_OK;
}

HRESULT Cal2D::getPoint(int32_t index, float* v, bool y) const {
    if (!v)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // The size is read under the lock because putPoint can grow the vector at the same time. The
    // upper bound is the present size, not kMaxCal2DPoints.
    if (index < 0 || size_t(index) >= m_cal.points.size())
        return com::E_INVALIDARG;
    *v = float(y ? m_cal.points[size_t(index)].y : m_cal.points[size_t(index)].x);
    return com::S_OK;
}

HRESULT Cal2D::get_PointX(int32_t index, float* v) {
    return getPoint(index, v, false);
}

HRESULT Cal2D::get_PointY(int32_t index, float* v) {
    return getPoint(index, v, true);
}

HRESULT Cal2D::putPoint(int32_t index, float v, bool y) {
    if (index < 0 || index >= kMaxCal2DPoints)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    // Writing index 5 while two points exist grows the list to six. Points 2 to 4 and the other
    // coordinate of point 5 then hold kNoPosition until they are set.
    if (size_t(index) >= m_cal.points.size())
        m_cal.points.resize(size_t(index) + 1, PointD{kNoPosition, kNoPosition});
    (y ? m_cal.points[size_t(index)].y : m_cal.points[size_t(index)].x) = v;
    // Points 0 and 1 are the ends of the reference line, so moving one of them voids the result.
    // Later points leave it valid.
    if (index < 2)
        m_cal.calculated = false;
    return com::S_OK;
}

HRESULT Cal2D::put_PointX(int32_t index, float v) {
    return putPoint(index, v, false);
}

HRESULT Cal2D::put_PointY(int32_t index, float v) {
    return putPoint(index, v, true);
}

// In the setters the comma expression first clears the calculated flag and then yields v as the
// value to store. Dropping the first half would leave a stale result marked as current.
MEASURE_GET(Cal2D, AspectRatio, float, m_cal.aspect)
MEASURE_PUT(Cal2D, AspectRatio, float, m_cal.aspect, (m_cal.calculated = false, v))
MEASURE_GET(Cal2D, FrameWidth, int32_t, m_cal.frameWidth)
MEASURE_PUT(Cal2D, FrameWidth, int32_t, m_cal.frameWidth, (m_cal.calculated = false, v))
MEASURE_GET(Cal2D, FrameHeight, int32_t, m_cal.frameHeight)
MEASURE_PUT(Cal2D, FrameHeight, int32_t, m_cal.frameHeight, (m_cal.calculated = false, v))
MEASURE_GET(Cal2D, UnitName, QString, unitName(m_cal.unit))

HRESULT Cal2D::Calculate(int32_t* result) {
    if (!result)
        return com::E_POINTER;
    // Held through the whole calculation, so no put can change an input halfway. S_OK only says
    // that the calculation ran; its outcome is in *result.
    std::lock_guard<std::mutex> guard(m_lock);
    *result = m_cal.calculate();
    return com::S_OK;
}

HRESULT Cal2D::get_CalSpecification(Ptr<IPointSpec>* spec) {
    if (!spec)
        return com::E_POINTER;
    PointSpec s;
    {
        // The lock covers only the reading of the point count; the specification object is made
        // after it is released. Ids equal the point indexes, so the initial two points give 0 and
        // 1.
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_cal.points.size(); ++i)
            s.pointIds.push_back(int32_t(i));
    }
    s.connections.push_back({0, 1, kReferenceLineColor});
    // Callers expect an HRESULT, so a failed allocation of the object is turned into a code here.
    try {
        *spec = com::make<PointSpecification>(std::move(s));
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

const com::DispatchTable<Cal2D>& Cal2D::dispatchTable() {
    using T = com::DispatchTable<Cal2D>;
    using C = Cal2D;
    // Built once, on the first call, and shared by all objects of the class; the language makes
    // this initialisation thread-safe. Calculate has the shape of a getter, one out-parameter,
    // which is why dget can bind it.
    static const T table{
        T::property("Unit", 1, dgetAt(&C::get_Unit), dputAt(&C::put_Unit)),
        T::property("Distance", 2, dgetAt(&C::get_Distance), dputAt(&C::put_Distance)),
        T::property("PointX", 3, dgetAt(&C::get_PointX), dputAt(&C::put_PointX)),
        T::property("PointY", 4, dgetAt(&C::get_PointY), dputAt(&C::put_PointY)),
        T::property("AspectRatio", 5, dget(&C::get_AspectRatio), dput(&C::put_AspectRatio)),
        T::property("FrameWidth", 6, dget(&C::get_FrameWidth), dput(&C::put_FrameWidth)),
        T::property("FrameHeight", 7, dget(&C::get_FrameHeight), dput(&C::put_FrameHeight)),
        T::method("Calculate", 8, dget(&C::Calculate)),
        T::property("UnitName", 9, dget(&C::get_UnitName)),
        T::property("CalSpecification", 10, dget(&C::get_CalSpecification)),
    };
    return table;
}

// ---- Cal3D -----------------------------------------------------------------------------------

std::optional<Dlt> Cal3D::dlt() const {
    // The copy stays usable after a later SetPoint resets the member. It is empty until Calculate
    // has produced a fit.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dlt;
}

HRESULT Cal3D::get_Unit(int32_t index, int32_t* code) {
    return getUnit(m_lock, m_unit, index, code);
}

HRESULT Cal3D::put_Unit(int32_t index, int32_t code) {
    return putUnit(m_lock, m_unit, index, code);
}

// The CalSpecification setter wraps the raw pointer in a Ptr, so the calibration keeps its own
// reference. PointCount is the highest index set plus one, gaps included.
MEASURE_GET(Cal3D, UnitName, QString, unitName(m_unit))
MEASURE_GET(Cal3D, CalSpecification, Ptr<IPointSpec>, m_spec)
MEASURE_PUT(Cal3D, CalSpecification, IPointSpec*, m_spec, Ptr<IPointSpec>(v))
MEASURE_GET(Cal3D, PointCount, int32_t, int32_t(m_points.size()))

HRESULT Cal3D::SetPoint(int32_t index, double x, double y, double z, double imageX, double imageY) {
    if (index < 0 || index >= kMaxPoints)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    // Setting index 5 in an empty list makes six points, with 0 to 4 default-constructed.
    // Calculate passes those gaps to the fit as well.
    if (size_t(index) >= m_points.size())
        m_points.resize(size_t(index) + 1);
    m_points[size_t(index)] = ControlPoint{x, y, z, imageX, imageY};
    // The fit belongs to the old points, so ProjectPoint fails with E_UNEXPECTED until Calculate
    // has run again.
    m_dlt.reset();
    return com::S_OK;
}

// Returns the image position of a control point, the last two values given to SetPoint, not its
// place in space.
HRESULT Cal3D::PointPosition(int32_t index, double* x, double* y) {
    if (!x || !y)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_points.size())
        return com::E_INVALIDARG;
    *x = m_points[size_t(index)].u;
    *y = m_points[size_t(index)].v;
    return com::S_OK;
}

HRESULT Cal3D::Calculate(int32_t* result) {
    if (!result)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // An earlier fit is replaced even if the new one comes back empty. The return value does not
    // show this, so callers have to look at *result.
    m_dlt = Dlt::fit(m_points, result);
    return com::S_OK;
}

const com::DispatchTable<Cal3D>& Cal3D::dispatchTable() {
    using T = com::DispatchTable<Cal3D>;
    using C = Cal3D;
    static const T table{
        T::property("Unit", 1, dgetAt(&C::get_Unit), dputAt(&C::put_Unit)),
        T::property("UnitName", 2, dget(&C::get_UnitName)),
        T::property("CalSpecification", 3, dget(&C::get_CalSpecification),
                    [](C& s, Ptr<IPointSpec> spec) { check(s.put_CalSpecification(spec.get())); }),
        T::method("SetPoint", 4,
                  [](C& s, int32_t i, double x, double y, double z, double u, double v) {
                      check(s.SetPoint(i, x, y, z, u, v));
                  }),
        T::property("PointCount", 5, dget(&C::get_PointCount)),
        T::rawMethod("PointPosition", 6,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) -> HRESULT {
                         // The index comes in as a[0]; a[1] and a[2] must be references, since the
                         // position is written back through them. Each step runs only if the one
                         // before succeeded.
                         if (a.size() != 3)
                             return com::DISP_E_BADPARAMCOUNT;
                         int32_t i = 0;
                         double x = 0, y = 0;
                         HRESULT hr = a[0].to(i);
                         if (com::SUCCEEDED(hr))
                             hr = s.PointPosition(i, &x, &y);
                         if (com::SUCCEEDED(hr))
                             hr = a[1].setReferenced(com::Variant(x));
                         if (com::SUCCEEDED(hr))
                             hr = a[2].setReferenced(com::Variant(y));
                         if (r)
                             *r = com::Variant();
                         return hr;
                     }),
        T::method("Calculate", 7, dget(&C::Calculate)),
    };
    return table;
}

// ---- CalibFactory ----------------------------------------------------------------------------

HRESULT CalibFactory::NewCal2D(Ptr<ICal2D>* cal) {
    if (!cal)
        return com::E_POINTER;
    // Cleared before the closed check, so a refused call leaves the caller with null instead of an
    // old pointer.
    cal->reset();
    if (m_closed)
        return com::E_UNEXPECTED;
    return create<Cal2D>(cal);
}

HRESULT CalibFactory::NewCal3D(Ptr<ICal3D>* cal) {
    if (!cal)
        return com::E_POINTER;
    cal->reset();
    if (m_closed)
        return com::E_UNEXPECTED;
    return create<Cal3D>(cal);
}

// From here on both creating methods return E_UNEXPECTED. Calibrations already handed out are not
// touched.
HRESULT CalibFactory::CloseFactory() {
    m_closed = true;
    return com::S_OK;
}

const com::DispatchTable<CalibFactory>& CalibFactory::dispatchTable() {
    using T = com::DispatchTable<CalibFactory>;
    using C = CalibFactory;
    static const T table{
        T::method("NewCal2D", 1, dget(&C::NewCal2D)),
        T::method("NewCal3D", 2, dget(&C::NewCal3D)),
        T::method("CloseFactory", 3, [](C& s) { check(s.CloseFactory()); }),
    };
    return table;
}

// ---- Projection3D ----------------------------------------------------------------------------

HRESULT Projection3D::SetCalibration(int32_t camera, ICal3D* cal) {
    if (camera != 0)
        return com::E_INVALIDARG;
    auto* own = dynamic_cast<Cal3D*>(cal);
    // The cast gives null for a null argument and for a foreign implementation alike. Null is
    // accepted and detaches the calibration; a foreign object is refused because dlt() exists only
    // on Cal3D.
    if (cal && !own)
        return com::E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    m_cal = Ptr<Cal3D>(own);
    return com::S_OK;
}

HRESULT Projection3D::ProjectPoint(int32_t camera, double x, double y, double z, double* imageX,
                                   double* imageY, double* value) {
    if (!imageX || !imageY)
        return com::E_POINTER;
    *imageX = *imageY = kNoPosition;
    if (value)
        *value = 0;
    if (camera != 0)
        return com::E_INVALIDARG;
    // The copied Ptr keeps the calibration alive if SetCalibration replaces it meanwhile, and this
    // lock is released before dlt() takes the calibration's own.
    Ptr<Cal3D> cal;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        cal = m_cal;
    }
    // Empty both without a calibration and with one that has no current fit; the caller gets
    // E_UNEXPECTED for either.
    const auto dlt = cal ? cal->dlt() : std::nullopt;
    if (!dlt)
        return com::E_UNEXPECTED;
    double u = 0, v = 0;
    // On failure the outputs keep the kNoPosition written at the top, never a half-computed
    // position.
    if (!dlt->project(x, y, z, &u, &v))
        return com::E_FAIL;
    *imageX = u;
    *imageY = v;
    return com::S_OK;
}

const com::DispatchTable<Projection3D>& Projection3D::dispatchTable() {
    using T = com::DispatchTable<Projection3D>;
    using C = Projection3D;
    static const T table{
        T::method("SetCalibration", 1,
                  [](C& s, int32_t camera, Ptr<ICal3D> cal) { check(s.SetCalibration(camera, cal.get())); }),
        T::rawMethod("ProjectPoint", 2,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) -> HRESULT {
                         // Arguments 0 to 3 are the camera and the point; 4 to 6 are references
                         // that receive the results.
                         if (a.size() != 7)
                             return com::DISP_E_BADPARAMCOUNT;
                         int32_t camera = 0;
                         double x = 0, y = 0, z = 0, u = 0, v = 0, value = 0;
                         HRESULT hr = readArgs(a, camera, x, y, z);
                         if (com::SUCCEEDED(hr))
                             hr = s.ProjectPoint(camera, x, y, z, &u, &v, &value);
                         // Leaves before any write, so the caller's three variables keep their
                         // values when the projection fails.
                         if (com::FAILED(hr))
                             return hr;
                         if (com::SUCCEEDED(hr))
                             hr = a[4].setReferenced(com::Variant(u));
                         if (com::SUCCEEDED(hr))
                             hr = a[5].setReferenced(com::Variant(v));
                         if (com::SUCCEEDED(hr))
                             hr = a[6].setReferenced(com::Variant(value));
                         if (r)
                             *r = com::Variant();
                         return hr;
                     }),
    };
    return table;
}

} // namespace measure::detail
