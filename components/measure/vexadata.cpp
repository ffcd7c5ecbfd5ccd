/*
 * Serves a recording's point positions and sound signal, a point specification and the factory for
 * data objects, both as C++ calls and through automation tables. The signal is held either as
 * samples in memory or as a file source that is decoded on demand; replaceSignal is where setting
 * a signal ends, and it swaps all parts at once. Readers of a file source copy its description
 * under the object's lock, decode after releasing it, and lock again only to keep a result.
 * Outcomes are HRESULT codes, and the tables reuse the same methods, so both routes follow the
 * same checks.
 */
#include "components/measure/accessors.h"
#include "components/measure/objects.h"

#include <cmath>
#include <utility>

namespace measure::detail {

// ---- VexaData --------------------------------------------------------------------------------

namespace {
// Missing positions are reported as S_FALSE, which is still a success code: a caller that tests
// only for failure goes on with kNoPosition as coordinates. The value output is 0 whether or not
// there is a position. z and value may be null; x and y must have been checked by the caller.
HRESULT putPosition(const std::optional<Position3>& p, double* x, double* y, double* z, double* value) {
    if (value)
        *value = 0;
    if (!p) {
        *x = *y = kNoPosition;
        if (z)
            *z = kNoPosition;
        return com::S_FALSE;
    }
    *x = p->x;
    *y = p->y;
    if (z)
        *z = p->z;
    return com::S_OK;
}
} // namespace

// Needs x and y; z and value may be null. The position is copied out while the lock is held, so a
// SetPoint on another thread cannot change it halfway.
HRESULT VexaData::Point2D(int32_t pointId, int32_t frame, double* x, double* y, double* z, double* value) {
    if (!x || !y)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    return putPosition(m_data.point(pointId, frame), x, y, z, value);
}

// Takes a time in seconds instead of a frame and leaves the conversion to pointAt. Unlike Point2D
// it refuses a null z.
HRESULT VexaData::Point3D(int32_t pointId, double seconds, double* x, double* y, double* z, double* value) {
    if (!x || !y || !z)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    return putPosition(m_data.pointAt(pointId, seconds), x, y, z, value);
}

// Accepts frames 0 to kMaxFrame, both included, and finite coordinates only. Nothing is stored
// when an argument is refused.
HRESULT VexaData::SetPoint(int32_t pointId, int32_t frame, double x, double y, double z) {
    if (frame < 0 || frame > MotionData::kMaxFrame || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(z))
        return com::E_INVALIDARG;
    // Storing a point may allocate, so running out of memory is turned into a result code here and
    // no exception reaches the caller.
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        m_data.setPoint(pointId, frame, {x, y, z});
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
}

MEASURE_PROP(VexaData, FrameRate, double, m_data.frameRate)
MEASURE_GET(VexaData, FrameCount, int32_t, m_data.frameCount())
MEASURE_GET(VexaData, SampleRate, double, m_data.sampleRate)
MEASURE_GET(VexaData, SampleCount, int32_t, int32_t(m_data.sampleCount()))

namespace {
// Sample decodes a file channel this many samples at a time.
constexpr std::size_t kWindow = std::size_t(1) << 16;
} // namespace

// The caller must hold m_lock, which is not recursive, so this does not take it. The copy shares
// ownership of the source: decoding can go on after the lock is released even if another thread
// replaces the signal meanwhile.
AudioChannel VexaData::sourceLocked() const {
    AudioChannel ch;
    ch.rate = m_data.sampleRate;
    ch.source = m_data.source;
    ch.channel = m_data.sourceChannel;
    if (m_data.source && m_data.envelope)
        ch.envelope = *m_data.envelope;
    return ch;
}

// Touches no members and needs no lock, so slow decoding does not block other calls on the object.
// A failed read gives E_FAIL and an allocation failure E_OUTOFMEMORY.
HRESULT VexaData::readSource(const AudioChannel& channel, std::size_t first, std::size_t n, float* out) {
    try {
        return channel.read(first, n, out) ? com::S_OK : com::E_FAIL;
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
}

// Samples in memory are read directly. For a file source the block around the index is decoded and
// kept as m_window, so that neighbouring indexes are then answered without decoding.
HRESULT VexaData::Sample(int32_t index, float* v) {
    if (!v)
        return com::E_POINTER;
    AudioChannel file;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index < 0 || size_t(index) >= m_data.sampleCount())
            return com::E_INVALIDARG;
        if (m_data.samples) {
            *v = (*m_data.samples)[size_t(index)];
            return com::S_OK;
        }
        // The lower bound is tested first because the subtraction is unsigned: an index before the
        // window would otherwise wrap to a huge number.
        if (m_window && size_t(index) >= m_windowFirst && size_t(index) - m_windowFirst < m_window->size()) {
            *v = (*m_window)[size_t(index) - m_windowFirst];
            return com::S_OK;
        }
        file = sourceLocked();
    }
    // Rounds down to a multiple of kWindow (65536). With 100000 samples, index 70000 gives first =
    // 65536 and a last, shorter window of 34464 samples, in which the value sits at 4464.
    const std::size_t first = size_t(index) / kWindow * kWindow;
    std::shared_ptr<Samples> window;
    try {
        window = std::make_shared<Samples>(std::min(kWindow, file.sampleCount() - first));
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    const HRESULT hr = readSource(file, first, window->size(), window->data());
    if (com::FAILED(hr))
        return hr;
    *v = (*window)[size_t(index) - first];
    std::lock_guard<std::mutex> guard(m_lock);
    // The signal may have been replaced while the lock was free. The window is kept only if source
    // and channel are still those it was decoded from, else later calls would return samples of
    // the old signal.
    if (m_data.source == file.source && m_data.sourceChannel == file.channel) {
        m_window = std::move(window);
        m_windowFirst = first;
    }
    return com::S_OK;
}

// Gives the caller its own copy as floats. Without any signal the vector is emptied and the result
// is S_OK; a rate pointer may be null.
HRESULT VexaData::GetSamples(std::vector<float>* samples, double* rate) {
    if (!samples)
        return com::E_POINTER;
    AudioChannel file;
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        if (rate)
            *rate = m_data.sampleRate;
        if (!m_data.source) {
            if (m_data.samples)
                samples->assign(m_data.samples->begin(), m_data.samples->end());
            else
                samples->clear();
            return com::S_OK;
        }
        file = sourceLocked();
        samples->resize(file.sampleCount());
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    const HRESULT hr = readSource(file, 0, samples->size(), samples->data());
    // A failed decode may have filled part of the vector, so it is emptied and not handed over
    // half done.
    if (com::FAILED(hr))
        samples->clear();
    return hr;
}

// Copies the caller's vector into a Samples block, which takeSamples then takes over by moving.
HRESULT VexaData::SetSamples(const std::vector<float>& samples, double rate) {
    try {
        return takeSamples(Samples(samples.begin(), samples.end()), rate);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
}

// Sample indexes and SampleCount are int32_t, so a longer signal could not be addressed and is
// refused.
HRESULT VexaData::takeSamples(Samples&& samples, double rate) {
    if (samples.size() > size_t(INT32_MAX))
        return com::E_INVALIDARG;
    std::shared_ptr<const Samples> fresh;
    try {
        fresh = std::make_shared<const Samples>(std::move(samples));
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    // Its envelope is made when asked: a data object is often filled and never drawn.
    return replaceSignal(std::move(fresh), nullptr, 0, std::nullopt, rate);
}

// Chooses how the signal is held. If the envelope already carries its samples, they are shared and
// no source is kept; otherwise the source is kept and decoded when asked. A channel with neither
// is accepted only when it has no samples, which leaves an empty signal.
HRESULT VexaData::takeChannel(const AudioChannel& channel) {
    if (channel.sampleCount() > size_t(INT32_MAX))
        return com::E_INVALIDARG;
    if (channel.envelope.hasSamples())
        return replaceSignal(channel.envelope.samples(), nullptr, 0, channel.envelope, channel.rate);
    if (!channel.source && channel.sampleCount() > 0)
        return com::E_INVALIDARG;
    return replaceSignal(nullptr, channel.source, channel.channel, channel.envelope, channel.rate);
}

HRESULT VexaData::replaceSignal(std::shared_ptr<const Samples> samples,
                                std::shared_ptr<const AudioSource> source, int sourceChannel,
                                std::optional<Envelope> envelope, double rate) {
    // Written as a negation so that NaN, for which each comparison is false, is refused along with
    // negative rates. Zero is allowed.
    if (!(rate >= 0) || !std::isfinite(rate))
        return com::E_INVALIDARG;
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the lock is
    // released first and the old window, swapped in here, is freed after it.
    std::shared_ptr<const Samples> window;
    std::lock_guard<std::mutex> guard(m_lock);
    // The old signal is freed after the lock, with the arguments.
    std::swap(m_data.samples, samples);
    std::swap(m_data.source, source);
    std::swap(m_data.envelope, envelope);
    // The cached window belongs to the old signal and must go with it; swapping with the null
    // local empties m_window.
    std::swap(m_window, window);
    m_data.sourceChannel = sourceChannel;
    m_data.sampleRate = rate;
    return com::S_OK;
}

// Samples in memory are shared without a copy, and the pointer given is null when there is no
// signal. A file source is decoded whole into a new block at each call and not kept; if that
// fails, the caller's pointer is left as it was.
HRESULT VexaData::SharedSamples(std::shared_ptr<const Samples>* samples, double* rate) {
    if (!samples)
        return com::E_POINTER;
    AudioChannel file;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (rate)
            *rate = m_data.sampleRate;
        if (!m_data.source) {
            *samples = m_data.samples;
            return com::S_OK;
        }
        file = sourceLocked();
    }
    std::shared_ptr<Samples> fresh;
    try {
        fresh = std::make_shared<Samples>(file.sampleCount());
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    const HRESULT hr = readSource(file, 0, fresh->size(), fresh->data());
    if (com::SUCCEEDED(hr))
        *samples = std::move(fresh);
    return hr;
}

HRESULT VexaData::SharedEnvelope(Envelope* envelope, double* rate) {
    if (!envelope)
        return com::E_POINTER;
    std::shared_ptr<const Samples> samples;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (rate)
            *rate = m_data.sampleRate;
        // A stored envelope is returned at once, for a file source too. With neither envelope nor
        // samples the caller gets an empty one.
        if (m_data.envelope || !m_data.samples) {
            *envelope = m_data.envelope.value_or(Envelope());
            return com::S_OK;
        }
        samples = m_data.samples;
    }
    // Made outside the lock (a long signal takes a while) and kept while the samples are the same.
    try {
        *envelope = Envelope(samples);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Another thread may have changed the signal or stored an envelope in the meantime. The
    // pointer comparison holds because the local copy keeps the old block alive, so its address
    // cannot be reused by new samples.
    if (m_data.samples == samples && !m_data.envelope)
        m_data.envelope = *envelope;
    return com::S_OK;
}

namespace {
// Point2D and Point3D through automation: (id, frame or time, out x, out y, out z, out value).
template <class Key, class F> HRESULT pointByDispatch(std::span<const com::Variant> a, F call) {
    // All six arguments must be present, though the four outputs may be empty. Key is the type of
    // the second one: int32_t for a frame, double for seconds.
    if (a.size() != 6)
        return com::DISP_E_BADPARAMCOUNT;
    int32_t id = 0;
    Key key{};
    HRESULT hr = readArgs(a, id, key);
    if (com::FAILED(hr))
        return hr;
    double x = 0, y = 0, z = 0, value = 0;
    const HRESULT result = call(id, key, &x, &y, &z, &value);
    if (com::FAILED(result))
        return result;
    const double outs[] = {x, y, z, value};
    // Empty output arguments are skipped, and writing stops at the first one that cannot be set,
    // whose error is returned. Otherwise the call's own result is returned, so S_FALSE for a
    // missing position gets through.
    for (size_t i = 0; i < 4 && com::SUCCEEDED(hr); ++i)
        if (!a[2 + i].isEmpty())
            hr = a[2 + i].setReferenced(com::Variant(outs[i]));
    return com::FAILED(hr) ? hr : result;
}
} // namespace

// The table is built once, at the first call, and shared by all objects of the class. The two
// point queries are raw methods because they write into their arguments; the result variant, if
// asked for, is just cleared.
const com::DispatchTable<VexaData>& VexaData::dispatchTable() {
    using T = com::DispatchTable<VexaData>;
    using C = VexaData;
    static const T table{
        T::rawMethod("Point2D", 1,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) {
                         if (r)
                             *r = com::Variant();
                         return pointByDispatch<int32_t>(a,
                                                         [&s](auto... args) { return s.Point2D(args...); });
                     }),
        T::rawMethod("Point3D", 2,
                     [](C& s, std::span<const com::Variant> a, com::Variant* r) {
                         if (r)
                             *r = com::Variant();
                         return pointByDispatch<double>(a, [&s](auto... args) { return s.Point3D(args...); });
                     }),
        T::method("SetPoint", 3,
                  [](C& s, int32_t id, int32_t frame, double x, double y, double z) {
                      check(s.SetPoint(id, frame, x, y, z));
                  }),
        T::property("FrameRate", 4, dget(&C::get_FrameRate), dput(&C::put_FrameRate)),
        T::property("FrameCount", 5, dget(&C::get_FrameCount)),
        T::property("SampleRate", 6, dget(&C::get_SampleRate)),
        T::property("SampleCount", 7, dget(&C::get_SampleCount)),
        T::property("Sample", 8, dgetAt(&C::Sample)),
    };
    return table;
}

// ---- PointSpecification ----------------------------------------------------------------------

MEASURE_GET(PointSpecification, PointCount, int32_t, int32_t(m_spec.pointIds.size()))
MEASURE_GET(PointSpecification, ConnectionCount, int32_t, int32_t(m_spec.connections.size()))

HRESULT PointSpecification::get_PointID(int32_t index, int32_t* id) {
    if (!id)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_spec.pointIds.size())
        return com::E_INVALIDARG;
    *id = m_spec.pointIds[size_t(index)];
    return com::S_OK;
}

// The search result is written even when the id is unknown: the caller then gets a negative index
// together with E_INVALIDARG.
HRESULT PointSpecification::get_PointIndex(int32_t pointId, int32_t* index) {
    if (!index)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *index = m_spec.indexOf(pointId);
    return *index < 0 ? com::E_INVALIDARG : com::S_OK;
}

// Common part of the three connection getters: checks pointer and index, then lets `field` pick
// the value while the lock is held. `field` is a plain function pointer, so the lambdas passed in
// cannot capture anything.
HRESULT PointSpecification::connectionValue(int32_t index, int32_t* v,
                                            int32_t (*field)(const Connection&)) const {
    if (!v)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_spec.connections.size())
        return com::E_INVALIDARG;
    *v = field(m_spec.connections[size_t(index)]);
    return com::S_OK;
}

HRESULT PointSpecification::get_ConnectionPoint1(int32_t c, int32_t* pointId) {
    return connectionValue(c, pointId, [](const Connection& k) { return k.point1; });
}

HRESULT PointSpecification::get_ConnectionPoint2(int32_t c, int32_t* pointId) {
    return connectionValue(c, pointId, [](const Connection& k) { return k.point2; });
}

// Colours are kept unsigned but passed as int32_t. The casts keep the bits, so 0xFFFFFFFF reads as
// -1 and AddConnection turns -1 back into 0xFFFFFFFF.
HRESULT PointSpecification::get_ConnectionColor(int32_t c, int32_t* color) {
    return connectionValue(c, color, [](const Connection& k) { return int32_t(k.color); });
}

HRESULT PointSpecification::AddPoint(int32_t pointId) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_spec.indexOf(pointId) >= 0)
        return com::E_INVALIDARG; // ids name points: one index per id
    m_spec.pointIds.push_back(pointId);
    return com::S_OK;
}

// The ids are stored as given: they are not looked up among the points, and an equal connection is
// added again under the next index.
HRESULT PointSpecification::AddConnection(int32_t point1, int32_t point2, int32_t color) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_spec.connections.push_back({point1, point2, uint32_t(color)});
    return com::S_OK;
}

const com::DispatchTable<PointSpecification>& PointSpecification::dispatchTable() {
    using T = com::DispatchTable<PointSpecification>;
    using C = PointSpecification;
    static const T table{
        T::property("PointCount", 1, dget(&C::get_PointCount)),
        T::property("PointID", 2, dgetAt(&C::get_PointID)),
        T::property("PointIndex", 3, dgetAt(&C::get_PointIndex)),
        T::property("ConnectionCount", 4, dget(&C::get_ConnectionCount)),
        T::property("ConnectionPoint1", 5, dgetAt(&C::get_ConnectionPoint1)),
        T::property("ConnectionPoint2", 6, dgetAt(&C::get_ConnectionPoint2)),
        T::property("ConnectionColor", 7, dgetAt(&C::get_ConnectionColor)),
        T::method("AddPoint", 8, [](C& s, int32_t id) { check(s.AddPoint(id)); }),
        T::method("AddConnection", 9,
                  [](C& s, int32_t p1, int32_t p2, int32_t color) { check(s.AddConnection(p1, p2, color)); }),
    };
    return table;
}

// ---- DataFactory -----------------------------------------------------------------------------

HRESULT DataFactory::NewData(int32_t, int32_t, Ptr<IVexaData>* data) {
    if (!data)
        return com::E_POINTER;
    return create<VexaData>(data);
}

const com::DispatchTable<DataFactory>& DataFactory::dispatchTable() {
    using T = com::DispatchTable<DataFactory>;
    using C = DataFactory;
    static const T table{
        T::method("NewData", 1,
                  [](C& s, int32_t kind, int32_t version) {
                      Ptr<IVexaData> d;
                      check(s.NewData(kind, version, &d));
                      return d;
                  }),
    };
    return table;
}

} // namespace measure::detail
