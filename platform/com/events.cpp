/*
 * Turns a plain function into an event sink and delivers a component's events to the sinks
 * connected to it. EventSource::advise stores a sink's IDispatch under a cookie, and unadvise
 * erases it by that cookie. fire walks a copy of the list, so a sink may connect or disconnect
 * others from inside its own call.
 */
#include "platform/com/events.h"

namespace com {
namespace {

class FunctionSink final : public Object<IDispatch> {
public:
    explicit FunctionSink(EventHandler h) : m_handler(std::move(h)) {}
    HRESULT GetIDsOfNames(const QString*, uint32_t count, int32_t, DispId* ids) override {
        for (uint32_t i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DispId id, uint16_t, std::span<const Variant> args, Variant* result, ExcepInfo*) override {
        // A handler's exception ends here as an HRESULT, so it cannot unwind into the code that
        // raised the event.
        try {
            m_handler(id, args);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return DISP_E_EXCEPTION;
        }
        if (result)
            *result = Variant();
        return S_OK;
    }

private:
    EventHandler m_handler;
};

} // namespace

Ptr<IDispatch> makeEventSink(EventHandler handler) {
    return make<FunctionSink>(std::move(handler));
}

HRESULT connectEvents(IUnknown* source, IUnknown* sink, uint32_t* cookie) {
    HRESULT hr = S_OK;
    Ptr<IConnectionPoint> cp = query<IConnectionPoint>(source, &hr);
    return cp ? cp->Advise(sink, cookie) : hr;
}

HRESULT disconnectEvents(IUnknown* source, uint32_t cookie) {
    HRESULT hr = S_OK;
    Ptr<IConnectionPoint> cp = query<IConnectionPoint>(source, &hr);
    return cp ? cp->Unadvise(cookie) : hr;
}

HRESULT EventSource::connectionInterface(Guid* out) const {
    if (!out)
        return E_POINTER;
    *out = m_iid;
    return S_OK;
}

HRESULT EventSource::advise(IUnknown* sink, uint32_t* cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    HRESULT hr = S_OK;
    Ptr<IDispatch> d = query<IDispatch>(sink, &hr);
    if (!d)
        return hr;
    // The counter moves on only after push_back succeeds; when it throws, *cookie stays 0 and the
    // number is still free.
    try {
        m_sinks.push_back({m_nextCookie, d});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    *cookie = m_nextCookie++;
    return S_OK;
}

HRESULT EventSource::unadvise(uint32_t cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            m_sinks.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

void EventSource::fire(DispId id, std::span<const Variant> args) {
    const std::vector<Sink> sinks = m_sinks; // holds each sink alive through its call
    const std::shared_ptr<bool> alive = m_alive;
    for (const Sink& s : sinks) {
        // An earlier sink may have destroyed this object. The local shared_ptr keeps the flag
        // readable, and it must be tested before m_sinks is touched.
        if (!*alive)
            return;
        // With sinks 1, 2 and 3 copied, if 1 disconnects 2, cookie 2 is no longer found and 3 is
        // called next.
        const bool connected =
            std::any_of(m_sinks.begin(), m_sinks.end(), [&](const Sink& x) { return x.cookie == s.cookie; });
        if (connected)
            s.dispatch->Invoke(id, DISPATCH_METHOD, args, nullptr, nullptr);
    }
}

} // namespace com
