#pragma once
// Reference-counted interfaces: IUnknown, the one smart pointer Ptr<T> that owns components, and
// Object<...>, the base that implements counting and QueryInterface for a list of interfaces.
//
// An interface is a struct of pure virtual functions deriving from IUnknown (or from another
// interface) with `static constexpr Guid iid` and `using Base = <parent interface>`.
//
// Threads: reference counts are atomic, so AddRef/Release/QueryInterface of Object may be called from
// any thread; every other member of a component is for the user-interface thread unless it says so.
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace com {

struct IUnknown {
    static constexpr Guid iid = Guid::literal("{00000000-0000-0000-C000-000000000046}");
    using Base = void;

    // On success *out holds a counted reference that the caller releases; on failure *out is null.
    virtual HRESULT QueryInterface(const Guid& riid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

template <class T> class Ptr {
public:
    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}
    // Shares: takes a reference of its own.
    explicit Ptr(T* p) noexcept : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    // Adopts a reference the caller already holds (from an out parameter or a fresh object).
    static Ptr adopt(T* p) noexcept {
        Ptr r;
        r.m_p = p;
        return r;
    }
    Ptr(const Ptr& o) noexcept : Ptr(o.m_p) {}
    Ptr(Ptr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(const Ptr<U>& o) noexcept : Ptr(static_cast<T*>(o.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(Ptr<U>&& o) noexcept : m_p(static_cast<T*>(o.detach())) {}
    ~Ptr() { reset(); }

    Ptr& operator=(Ptr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    void reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Replaces the held reference with one the caller already holds.
    void attach(T* p) noexcept {
        reset();
        m_p = p;
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(m_p, nullptr); }
    // For out parameters: releases what is held and returns the slot to fill.
    T** put() noexcept {
        reset();
        return &m_p;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // QueryInterface for U; null (and *hr set) when the object does not offer it.
    template <class U> Ptr<U> query(HRESULT* hr = nullptr) const noexcept {
        Ptr<U> r;
        const HRESULT h = m_p ? m_p->QueryInterface(U::iid, r.putVoid()) : E_POINTER;
        if (hr)
            *hr = h;
        if (FAILED(h))
            r.reset();
        return r;
    }

    template <class U> friend bool operator==(const Ptr& a, const Ptr<U>& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

// QueryInterface on a raw pointer into a smart pointer.
template <class U, class T> Ptr<U> query(T* p, HRESULT* hr = nullptr) noexcept {
    Ptr<U> r;
    const HRESULT h = p ? p->QueryInterface(U::iid, r.putVoid()) : E_POINTER;
    if (hr)
        *hr = h;
    if (FAILED(h))
        r.reset();
    return r;
}

namespace detail {
template <class I, class P> void* findInterface(P* p, const Guid& riid) noexcept {
    if (riid == I::iid)
        return static_cast<I*>(p);
    if constexpr (!std::is_void_v<typename I::Base>)
        return findInterface<typename I::Base>(static_cast<I*>(p), riid);
    else
        return nullptr;
}
} // namespace detail

// Implements IUnknown for every interface in the list (and their bases). The first interface gives
// the object's identity (the IUnknown pointer). Created with com::make<T>(...).
template <class First, class... Rest> class Object : public First, public Rest... {
public:
    HRESULT QueryInterface(const Guid& riid, void** out) override {
        if (!out)
            return E_POINTER;
        void* p = detail::findInterface<First>(static_cast<First*>(this), riid);
        ((p = p ? p : detail::findInterface<Rest>(static_cast<Rest*>(this), riid)), ...);
        if (!p)
            p = queryOther(riid);
        *out = p;
        if (!p)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

    IUnknown* unknown() noexcept { return static_cast<First*>(this); }

protected:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Further interface ids the object answers (for example a dispinterface id); the pointer
    // returned is handed out with a reference added by QueryInterface.
    virtual void* queryOther(const Guid&) noexcept { return nullptr; }

private:
    std::atomic<uint32_t> m_refs{0};
};

// Creates a component with one reference held by the returned pointer. Throws std::bad_alloc (and
// whatever the constructor throws): call it inside the component, never across a library boundary.
template <class T, class... Args> Ptr<T> make(Args&&... args) {
    T* p = new T(std::forward<Args>(args)...);
    p->AddRef();
    return Ptr<T>::adopt(p);
}

// The objects and locks of one server module, behind DllCanUnloadNow. Thread-safe.
class Module {
public:
    void lock() noexcept { m_locks.fetch_add(1, std::memory_order_relaxed); }
    void unlock() noexcept { m_locks.fetch_sub(1, std::memory_order_acq_rel); }
    int32_t lockCount() const noexcept { return m_locks.load(std::memory_order_acquire); }
    // S_OK when no object and no lock remain, else S_FALSE.
    HRESULT canUnloadNow() const noexcept { return lockCount() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<int32_t> m_locks{0};
};

// Held by every live object of a server (and by its class factories): one lock on the module.
class ModuleLock {
public:
    explicit ModuleLock(Module& m) noexcept : m_module(m) { m_module.lock(); }
    ~ModuleLock() { m_module.unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

private:
    Module& m_module;
};

} // namespace com
