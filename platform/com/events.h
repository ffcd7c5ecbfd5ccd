#pragma once
// Events: a component raises an event (a dispid with arguments) to every connected sink. A sink is
// an IDispatch whose Invoke receives the event as a method call; makeEventSink turns a function
// into one. A component offers its events through IConnectionPoint; EventSource keeps the sinks.
// User-interface thread only.
#include "platform/com/dispatch.h"

#include <functional>
#include <memory>
#include <vector>

namespace com {

struct IConnectionPoint : IUnknown {
    static constexpr Guid iid = Guid::literal("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    // The id of the event interface that sinks receive.
    virtual HRESULT GetConnectionInterface(Guid* out) = 0;
    // sink must offer IDispatch (else E_NOINTERFACE); *cookie identifies the connection (never 0).
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

using EventHandler = std::function<void(DispId id, std::span<const Variant> args)>;

// A sink that calls the handler for every event.
Ptr<IDispatch> makeEventSink(EventHandler handler);

// Connects a sink to a component's events; the cookie disconnects it again.
HRESULT connectEvents(IUnknown* source, IUnknown* sink, uint32_t* cookie);
HRESULT disconnectEvents(IUnknown* source, uint32_t cookie);

// The sinks of one component, for its IConnectionPoint. Sinks may connect or disconnect while an
// event is being raised: each raise goes to the sinks connected when it began, except those that
// disconnected meanwhile.
class EventSource {
public:
    explicit EventSource(const Guid& eventIid) : m_iid(eventIid) {}
    ~EventSource() { *m_alive = false; }
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    HRESULT connectionInterface(Guid* out) const;
    HRESULT advise(IUnknown* sink, uint32_t* cookie);
    HRESULT unadvise(uint32_t cookie);
    bool hasSinks() const { return !m_sinks.empty(); }

    // Raises the event to every sink; a failing sink does not stop the others. When a sink destroys
    // the component (and with it this source), the remaining sinks are not called.
    void fire(DispId id, std::span<const Variant> args = {});
    void fire(DispId id, std::initializer_list<Variant> args) {
        fire(id, std::span<const Variant>(args.begin(), args.size()));
    }

private:
    struct Sink {
        uint32_t cookie;
        Ptr<IDispatch> dispatch;
    };
    Guid m_iid;
    uint32_t m_nextCookie = 1;
    std::vector<Sink> m_sinks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace com
