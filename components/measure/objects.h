#pragma once
// The classes behind the measuring interfaces. Private to the library: callers create them by
// class id and use the interfaces.
//
// Locking: each object guards its own state with its own mutex (m_lock). Collections take their
// lock first and an element's lock inside it, never the other way round; an angle or distance
// never holds its lock while it asks its calibration, so no two object locks are held across
// libraries.
#include "components/measure/audiofile.h"
#include "components/measure/calibration.h"
#include "components/measure/interfaces.h"
#include "components/measure/itemlayers.h"
#include "components/measure/motiondata.h"
#include "components/measure/shapes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace measure::detail {

// Throws the failure of a call as com::Error, which dispatch tables turn back into the HRESULT.
inline void check(HRESULT hr) {
    if (com::FAILED(hr))
        throw com::Error(hr);
}

// Converts the leading arguments of a raw dispatch member, in order, into `out`; stops at the
// first that fails and returns its HRESULT. The caller has checked the argument count.
template <class... T> HRESULT readArgs(std::span<const com::Variant> a, T&... out) {
    HRESULT hr = com::S_OK;
    size_t i = 0;
    ((hr = com::SUCCEEDED(hr) ? a[i].to(out) : hr, ++i), ...);
    return hr;
}

// Dispatch-table members from interface accessors.
template <class C, class T> auto dget(HRESULT (C::*m)(T*)) {
    return [m](C& s) -> T {
        T v{};
        check((s.*m)(&v));
        return v;
    };
}
template <class C, class A> auto dput(HRESULT (C::*m)(A)) {
    return [m](C& s, std::remove_cvref_t<A> v) { check((s.*m)(v)); };
}
template <class C, class T> auto dgetAt(HRESULT (C::*m)(int32_t, T*)) {
    return [m](C& s, int32_t i) -> T {
        T v{};
        check((s.*m)(i, &v));
        return v;
    };
}
template <class C, class A> auto dputAt(HRESULT (C::*m)(int32_t, A)) {
    return [m](C& s, int32_t i, std::remove_cvref_t<A> v) { check((s.*m)(i, v)); };
}

// A new object of the class into *out; E_OUTOFMEMORY and a null *out when memory runs out.
template <class Impl, class I, class... Args> HRESULT create(Ptr<I>* out, Args&&... args) {
    try {
        *out = com::make<Impl>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        out->reset();
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

// ---- VxGraph ---------------------------------------------------------------------------------

class GraphicItem final : public com::Dispatchable<GraphicItem, IGraphicItem> {
public:
    explicit GraphicItem(int32_t type);
    static const com::DispatchTable<GraphicItem>& dispatchTable();
    ItemData snapshot() const;
    int32_t id() const;

    HRESULT get_ID(int32_t* v) override;
    HRESULT put_ID(int32_t v) override;
    HRESULT get_ItemType(int32_t* v) override;
    HRESULT get_Style(int32_t* v) override;
    HRESULT put_Style(int32_t v) override;
    HRESULT get_ItemColor(int32_t* v) override;
    HRESULT put_ItemColor(int32_t v) override;
    HRESULT get_ItemText(QString* v) override;
    HRESULT put_ItemText(const QString& v) override;
    HRESULT get_MarkerSize(float* v) override;
    HRESULT put_MarkerSize(float v) override;
    HRESULT get_PointX(int32_t index, float* v) override;
    HRESULT put_PointX(int32_t index, float v) override;
    HRESULT get_PointY(int32_t index, float* v) override;
    HRESULT put_PointY(int32_t index, float v) override;
    HRESULT get_FirstFrame(int32_t* v) override;
    HRESULT put_FirstFrame(int32_t v) override;
    HRESULT get_LastFrame(int32_t* v) override;
    HRESULT put_LastFrame(int32_t v) override;
    HRESULT get_DrawnFrame(int32_t* v) override;
    HRESULT put_DrawnFrame(int32_t v) override;

private:
    mutable std::mutex m_lock; // guards m_data; any thread
    ItemData m_data;
};

class GraphicItemList final : public com::Dispatchable<GraphicItemList, IGraphicItemList, IFigureLabels> {
public:
    static const com::DispatchTable<GraphicItemList>& dispatchTable();

    HRESULT NewItem(int32_t type, Ptr<IGraphicItem>* item) override;
    HRESULT AddObject(IGraphicItem* item, int32_t id) override;
    HRESULT RemoveObject(int32_t id) override;
    HRESULT RemoveAll() override;
    HRESULT HitTest(int32_t frame, float x, float y, float tolerance, Ptr<com::IDispatch>* object,
                    int32_t* hit) override;
    HRESULT ObjectCount(int32_t* count) override;
    HRESULT ObjectAt(int32_t index, Ptr<com::IDispatch>* object) override;
    HRESULT ItemAt(int32_t index, Ptr<IGraphicItem>* item) override;
    HRESULT MarkItems(int32_t id, bool flag) override;
    HRESULT Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  int32_t frameWidth, int32_t frameHeight, double zoom, double h, double v,
                  int32_t* value) override;
    HRESULT SetFigures(IStillList* angles, IStillList* distances) override;

private:
    std::vector<Ptr<GraphicItem>> items() const;
    double paintZoom() const;
    // Where the latest painting put the item's text (frame pixels), when it moved it.
    std::optional<PointD> paintedAt(const GraphicItem* item) const;

    // Guards m_items, m_marked, m_paintZoom, m_angles, m_distances and m_moved. The user-interface
    // thread edits; the capture thread paints.
    mutable std::mutex m_lock;
    std::vector<Ptr<GraphicItem>> m_items;
    std::set<int32_t> m_marked;
    // The zoom of the latest painting: texts are hit where they were painted.
    double m_paintZoom = 1.0;
    Ptr<IStillList> m_angles, m_distances;
    // The labels the latest painting moved, and where to.
    std::vector<std::pair<Ptr<GraphicItem>, PointD>> m_moved;
    // Guards m_layers: the paintings of the user-interface and the capture thread take turns there.
    // Taken before m_lock, never while holding it.
    std::mutex m_layersLock;
    ItemLayers m_layers;
};

// ---- VxCalib ---------------------------------------------------------------------------------

class Cal2D final : public com::Dispatchable<Cal2D, ICal2D> {
public:
    Cal2D();
    static const com::DispatchTable<Cal2D>& dispatchTable();
    Calib2D snapshot() const;

    HRESULT get_Unit(int32_t index, int32_t* code) override;
    HRESULT put_Unit(int32_t index, int32_t code) override;
    HRESULT get_Distance(int32_t index, double* v) override;
    HRESULT put_Distance(int32_t index, double v) override;
    HRESULT get_PointX(int32_t index, float* v) override;
    HRESULT put_PointX(int32_t index, float v) override;
    HRESULT get_PointY(int32_t index, float* v) override;
    HRESULT put_PointY(int32_t index, float v) override;
    HRESULT get_AspectRatio(float* v) override;
    HRESULT put_AspectRatio(float v) override;
    HRESULT get_FrameWidth(int32_t* v) override;
    HRESULT put_FrameWidth(int32_t v) override;
    HRESULT get_FrameHeight(int32_t* v) override;
    HRESULT put_FrameHeight(int32_t v) override;
    HRESULT Calculate(int32_t* result) override;
    HRESULT get_UnitName(QString* v) override;
    HRESULT get_CalSpecification(Ptr<IPointSpec>* spec) override;

private:
    HRESULT getPoint(int32_t index, float* v, bool y) const;
    HRESULT putPoint(int32_t index, float v, bool y);
    mutable std::mutex m_lock; // guards m_cal; any thread
    Calib2D m_cal;
};

class Cal3D final : public com::Dispatchable<Cal3D, ICal3D> {
public:
    static const com::DispatchTable<Cal3D>& dispatchTable();
    std::optional<Dlt> dlt() const;

    HRESULT get_Unit(int32_t index, int32_t* code) override;
    HRESULT put_Unit(int32_t index, int32_t code) override;
    HRESULT get_UnitName(QString* v) override;
    HRESULT get_CalSpecification(Ptr<IPointSpec>* spec) override;
    HRESULT put_CalSpecification(IPointSpec* spec) override;
    HRESULT SetPoint(int32_t index, double x, double y, double z, double imageX, double imageY) override;
    HRESULT get_PointCount(int32_t* v) override;
    HRESULT PointPosition(int32_t index, double* x, double* y) override;
    HRESULT Calculate(int32_t* result) override;

    static constexpr int32_t kMaxPoints = 1024;

private:
    mutable std::mutex m_lock; // guards everything below; any thread
    int32_t m_unit = UnitMetre;
    std::vector<ControlPoint> m_points;
    std::optional<Dlt> m_dlt;
    Ptr<IPointSpec> m_spec;
};

class CalibFactory final : public com::Dispatchable<CalibFactory, ICalibFactory> {
public:
    static const com::DispatchTable<CalibFactory>& dispatchTable();
    HRESULT NewCal2D(Ptr<ICal2D>* cal) override;
    HRESULT NewCal3D(Ptr<ICal3D>* cal) override;
    HRESULT CloseFactory() override;

private:
    std::atomic<bool> m_closed{false};
};

class Projection3D final : public com::Dispatchable<Projection3D, IProjection3D> {
public:
    static const com::DispatchTable<Projection3D>& dispatchTable();
    HRESULT SetCalibration(int32_t camera, ICal3D* cal) override;
    HRESULT ProjectPoint(int32_t camera, double x, double y, double z, double* imageX, double* imageY,
                         double* value) override;

private:
    mutable std::mutex m_lock; // guards m_cal: the capture thread projects while the UI may set it
    Ptr<Cal3D> m_cal;
};

// ---- VEXAData --------------------------------------------------------------------------------

class VexaData final : public com::Dispatchable<VexaData, IVexaData> {
public:
    static const com::DispatchTable<VexaData>& dispatchTable();
    HRESULT Point2D(int32_t pointId, int32_t frame, double* x, double* y, double* z, double* value) override;
    HRESULT Point3D(int32_t pointId, double seconds, double* x, double* y, double* z, double* value) override;
    HRESULT SetPoint(int32_t pointId, int32_t frame, double x, double y, double z) override;
    HRESULT get_FrameRate(double* v) override;
    HRESULT put_FrameRate(double v) override;
    HRESULT get_FrameCount(int32_t* v) override;
    HRESULT get_SampleRate(double* v) override;
    HRESULT get_SampleCount(int32_t* v) override;
    HRESULT Sample(int32_t index, float* v) override;
    HRESULT GetSamples(std::vector<float>* samples, double* rate) override;
    HRESULT SetSamples(const std::vector<float>& samples, double rate) override;
    HRESULT SharedSamples(std::shared_ptr<const Samples>* samples, double* rate) override;
    HRESULT SharedEnvelope(Envelope* envelope, double* rate) override;
    // Takes the samples over without a copy.
    HRESULT takeSamples(Samples&& samples, double rate);
    // Takes a channel as the audio reader hands it out: its samples, or its envelope and its file.
    HRESULT takeChannel(const AudioChannel& channel);

private:
    // The file channel's samples [first, first + n); E_FAIL when the file no longer gives them.
    static HRESULT readSource(const AudioChannel& channel, std::size_t first, std::size_t n, float* out);
    AudioChannel sourceLocked() const;
    HRESULT replaceSignal(std::shared_ptr<const Samples> samples, std::shared_ptr<const AudioSource> source,
                          int sourceChannel, std::optional<Envelope> envelope, double rate);

    // Guards m_data and the window: the capture thread reads 3D data while the UI sets it. Files are
    // decoded outside it.
    mutable std::mutex m_lock;
    MotionData m_data;
    // The stretch of a file channel that Sample decoded last.
    std::shared_ptr<const Samples> m_window;
    std::size_t m_windowFirst = 0;
};

class PointSpecification final : public com::Dispatchable<PointSpecification, IPointSpec> {
public:
    PointSpecification() = default;
    explicit PointSpecification(PointSpec spec) : m_spec(std::move(spec)) {}
    static const com::DispatchTable<PointSpecification>& dispatchTable();
    HRESULT get_PointCount(int32_t* v) override;
    HRESULT get_PointID(int32_t index, int32_t* id) override;
    HRESULT get_PointIndex(int32_t pointId, int32_t* index) override;
    HRESULT get_ConnectionCount(int32_t* v) override;
    HRESULT get_ConnectionPoint1(int32_t connection, int32_t* pointId) override;
    HRESULT get_ConnectionPoint2(int32_t connection, int32_t* pointId) override;
    HRESULT get_ConnectionColor(int32_t connection, int32_t* color) override;
    HRESULT AddPoint(int32_t pointId) override;
    HRESULT AddConnection(int32_t point1, int32_t point2, int32_t color) override;

private:
    // One field of connection `index`, read under m_lock.
    HRESULT connectionValue(int32_t index, int32_t* v, int32_t (*field)(const Connection&)) const;
    mutable std::mutex m_lock; // guards m_spec; any thread
    PointSpec m_spec;
};

class DataFactory final : public com::Dispatchable<DataFactory, IDataFactory> {
public:
    static const com::DispatchTable<DataFactory>& dispatchTable();
    HRESULT NewData(int32_t kind, int32_t version, Ptr<IVexaData>* data) override;
};

// ---- VxStill ---------------------------------------------------------------------------------

class Angle;
class Distance;

// What the shared members need to know of each figure: its interface, its data, and how that
// data is hit and painted.
template <class Figure> struct FigureTraits;
template <> struct FigureTraits<Angle> {
    using Interface = IAngle;
    using Data = AngleData;
    static constexpr auto hit = &hitAngle;
    static constexpr auto paint = &paintAngle;
};
template <> struct FigureTraits<Distance> {
    using Interface = IDistance;
    using Data = DistanceData;
    static constexpr auto hit = &hitDistance;
    static constexpr auto paint = &paintDistance;
};

// The state and members an angle and a distance share: points, frames, user data and calibration,
// and what a collection needs of an element.
template <class Figure>
class StillFigure : public com::Dispatchable<Figure, typename FigureTraits<Figure>::Interface> {
public:
    using Data = typename FigureTraits<Figure>::Data;

    Data snapshot() const;
    // What a collection needs of an element.
    FrameRange frames() const;
    bool hit(double x, double y, double tolerance) const;
    void paint(QPainter& p, const ViewTransform& t) const;

    HRESULT get_Calibration(Ptr<ICal2D>* cal) override;
    HRESULT put_Calibration(ICal2D* cal) override;
    HRESULT get_UserData(int32_t* v) override;
    HRESULT put_UserData(int32_t v) override;
    HRESULT get_PointX(int32_t index, float* v) override;
    HRESULT put_PointX(int32_t index, float v) override;
    HRESULT get_PointY(int32_t index, float* v) override;
    HRESULT put_PointY(int32_t index, float v) override;
    HRESULT get_FirstFrame(int32_t* v) override;
    HRESULT put_FirstFrame(int32_t v) override;
    HRESULT get_LastFrame(int32_t* v) override;
    HRESULT put_LastFrame(int32_t v) override;
    HRESULT get_DrawnFrame(int32_t* v) override;
    HRESULT put_DrawnFrame(int32_t v) override;

protected:
    Ptr<ICal2D> calibration() const;
    mutable std::mutex m_lock; // guards m_data and m_cal; any thread
    Data m_data;
    Ptr<ICal2D> m_cal;
};

class Angle final : public StillFigure<Angle> {
public:
    static const com::DispatchTable<Angle>& dispatchTable();

    HRESULT get_AngleType(int32_t* v) override;
    HRESULT put_AngleType(int32_t v) override;
    HRESULT get_Value(float* v) override;
    HRESULT get_Orthopaedic(bool* v) override;
    HRESULT put_Orthopaedic(bool v) override;
    HRESULT get_Complement(bool* v) override;
    HRESULT put_Complement(bool v) override;
    HRESULT get_AngleColor(int32_t* v) override;
    HRESULT put_AngleColor(int32_t v) override;
    HRESULT get_AngleLineWidth(int32_t* v) override;
    HRESULT put_AngleLineWidth(int32_t v) override;
    HRESULT get_AngleOption28(bool* v) override;
    HRESULT put_AngleOption28(bool v) override;
    HRESULT get_AngleOption50(int32_t* v) override;
    HRESULT put_AngleOption50(int32_t v) override;
    HRESULT get_AngleOption26(int32_t* v) override;
    HRESULT put_AngleOption26(int32_t v) override;
};

class Distance final : public StillFigure<Distance> {
public:
    static const com::DispatchTable<Distance>& dispatchTable();

    HRESULT get_DistanceType(int32_t* v) override;
    HRESULT put_DistanceType(int32_t v) override;
    HRESULT get_Value(float* v) override;
    HRESULT get_DistanceColor(int32_t* v) override;
    HRESULT put_DistanceColor(int32_t v) override;
    HRESULT get_DistanceLineWidth(int32_t* v) override;
    HRESULT put_DistanceLineWidth(int32_t v) override;
    HRESULT get_DistanceOption26(int32_t* v) override;
    HRESULT put_DistanceOption26(int32_t v) override;
    HRESULT get_DistanceOption24(int32_t* v) override;
    HRESULT put_DistanceOption24(int32_t v) override;
};

// The angle collection (Elem = Angle) and the distance collection (Elem = Distance).
template <class Elem> class StillList final : public com::Dispatchable<StillList<Elem>, IStillList> {
public:
    static const com::DispatchTable<StillList>& dispatchTable();

    HRESULT AddObject(com::IDispatch* object, const QString& text) override;
    HRESULT RemoveObject(int32_t index) override;
    HRESULT HitTest(int32_t frame, float x, float y, float tolerance, Ptr<com::IDispatch>* object,
                    int32_t* hit) override;
    HRESULT ObjectCount(int32_t* count) override;
    HRESULT ObjectAt(int32_t index, Ptr<com::IDispatch>* object) override;
    HRESULT Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  int32_t frameWidth, int32_t frameHeight, double zoom, double h, double v,
                  int32_t* value) override;

    // The data of every element, in order (for the labels of the item list).
    std::vector<typename FigureTraits<Elem>::Data> snapshots() const;

private:
    std::vector<Ptr<Elem>> items() const;
    // Guards m_items. The user-interface thread edits; painting may come from another thread.
    mutable std::mutex m_lock;
    std::vector<Ptr<Elem>> m_items;
};

using AngleList = StillList<Angle>;
using DistanceList = StillList<Distance>;

class StillContainer final : public com::Dispatchable<StillContainer, IStillContainer> {
public:
    StillContainer();
    static const com::DispatchTable<StillContainer>& dispatchTable();
    HRESULT NewAngle(Ptr<IAngle>* angle) override;
    HRESULT get_AngleList(Ptr<IStillList>* list) override;
    HRESULT NewDistance(Ptr<IDistance>* distance) override;
    HRESULT get_DistanceList(Ptr<IStillList>* list) override;

private:
    // Set in the constructor, never replaced: no lock needed.
    const Ptr<AngleList> m_angles;
    const Ptr<DistanceList> m_distances;
};

// ---- VxAudioReader ---------------------------------------------------------------------------

class VxAudioReader final : public com::Dispatchable<VxAudioReader, IVxAudioReader> {
public:
    static const com::DispatchTable<VxAudioReader>& dispatchTable();
    HRESULT OpenFile(const QString& path) override;
    HRESULT get_ChannelCount(int32_t* v) override;
    HRESULT ReadChannel(IVexaData* data, int32_t channel) override;
    HRESULT CloseFile() override;

private:
    std::mutex m_lock; // guards m_file
    AudioFile m_file;
};

// What the collections' HitTest share: the topmost (last) of items() for which hits(element)
// holds, else a null object and 0. items() copies the elements under the collection's lock, so
// hits runs without it.
template <class Items, class Hits>
HRESULT hitTopmost(Ptr<com::IDispatch>* object, int32_t* hit, Items items, Hits hits) {
    if (!object || !hit)
        return com::E_POINTER;
    object->reset();
    *hit = 0;
    const auto all = items();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (hits(**it)) {
            *object = Ptr<com::IDispatch>(it->get());
            *hit = 1;
            break;
        }
    }
    return com::S_OK;
}

// What the collections' Paint share: checks the painter and the view, clips to the rectangle
// and lets draw paint; *value (when given) gets the number draw reports it drew.
HRESULT paintClipped(QPainter* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t frameWidth, int32_t frameHeight, double zoom, double h, double v, int32_t* value,
                     const std::function<int32_t(QPainter&, const ViewTransform&)>& draw);

} // namespace measure::detail
