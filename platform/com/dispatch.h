#pragma once
// IDispatch: late-bound calls by member id (dispid) after a case-insensitive name lookup, and
// DispatchTable, the one table per class that implements it.
//
// Arguments are passed in their natural order (first argument first); a property put passes the
// new value as the last argument. Out arguments are Variant::ref(...) references.
#include "platform/com/variant.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <span>
#include <tuple>
#include <vector>

namespace com {

using DispId = int32_t;

inline constexpr DispId DISPID_UNKNOWN = -1;
inline constexpr DispId DISPID_VALUE = 0;
inline constexpr DispId DISPID_PROPERTYPUT = -3;
inline constexpr DispId DISPID_BACKCOLOR = -501;

enum DispatchFlags : uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};

// What a member reports when it fails with DISP_E_EXCEPTION.
struct ExcepInfo {
    QString source;
    QString description;
    HRESULT scode = S_OK;
};

struct IDispatch : IUnknown {
    static constexpr Guid iid = Guid::literal("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // names[0] is a member, further names are parameters (not offered: DISP_E_UNKNOWNNAME, id -1).
    // Names compare case-insensitively; lcid is accepted for compatibility and does not change that.
    virtual HRESULT GetIDsOfNames(const QString* names, uint32_t count, int32_t lcid, DispId* ids) = 0;
    // result and excep may be null.
    virtual HRESULT Invoke(DispId id, uint16_t flags, std::span<const Variant> args, Variant* result,
                           ExcepInfo* excep) = 0;
};

// ---- Calling ----------------------------------------------------------------------------------

HRESULT idOfName(IDispatch* d, const QString& name, DispId& id, int32_t lcid = 0);
// Property get with optional arguments (a property with arguments, such as PicturePart).
HRESULT getProperty(IDispatch* d, DispId id, Variant& result, std::span<const Variant> args = {});
HRESULT putProperty(IDispatch* d, DispId id, const Variant& value, std::span<const Variant> args = {});
// A method call; result may be null when it is not wanted.
HRESULT callMethod(IDispatch* d, DispId id, std::span<const Variant> args = {}, Variant* result = nullptr,
                   ExcepInfo* excep = nullptr);
inline HRESULT callMethod(IDispatch* d, DispId id, std::initializer_list<Variant> args,
                          Variant* result = nullptr, ExcepInfo* excep = nullptr) {
    return callMethod(d, id, std::span<const Variant>(args.begin(), args.size()), result, excep);
}
inline HRESULT getProperty(IDispatch* d, DispId id, Variant& result, std::initializer_list<Variant> args) {
    return getProperty(d, id, result, std::span<const Variant>(args.begin(), args.size()));
}
// By name: one lookup, then the call.
HRESULT getPropertyByName(IDispatch* d, const QString& name, Variant& result,
                          std::span<const Variant> args = {});
HRESULT putPropertyByName(IDispatch* d, const QString& name, const Variant& value);
HRESULT callMethodByName(IDispatch* d, const QString& name, std::span<const Variant> args = {},
                         Variant* result = nullptr);

// ---- Implementing ----------------------------------------------------------------------------

namespace detail {

template <class T> struct ArgType { using type = std::remove_cvref_t<T>; };

template <class F> struct Signature;
template <class C, class R, class... A> struct Signature<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A> struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...)> {};

// A Variant parameter takes the argument as passed (a reference stays a reference).
template <class T> HRESULT convertArg(const Variant& a, T& out) {
    return a.to(out);
}
inline HRESULT convertArg(const Variant& a, Variant& out) {
    out = a;
    return S_OK;
}

// Converts args[I...] into the parameter types; the first failure's HRESULT.
template <class Tuple, size_t... I>
HRESULT convertArgs([[maybe_unused]] std::span<const Variant> args, [[maybe_unused]] Tuple& out,
                    std::index_sequence<I...>) {
    [[maybe_unused]] const auto& a = args; // unused for members without arguments
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? convertArg(a[I], std::get<I>(out)) : hr), ...);
    return hr;
}

template <class R> void storeResult(R&& r, Variant* result) {
    if (result)
        *result = Variant(std::forward<R>(r));
}

// Calls f(self, converted args...) and stores its result.
template <class C, class F, class... A>
HRESULT invokeTyped(C& self, const F& f, std::span<const Variant> args, Variant* result, std::tuple<A...>*) {
    if (args.size() != sizeof...(A))
        return DISP_E_BADPARAMCOUNT;
    std::tuple<typename ArgType<A>::type...> values;
    if (const HRESULT hr = convertArgs(args, values, std::index_sequence_for<A...>{}); FAILED(hr))
        return hr;
    using R = decltype(std::apply([&](auto&... v) { return std::invoke(f, self, v...); }, values));
    if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... v) { std::invoke(f, self, v...); }, values);
        if (result)
            *result = Variant();
    } else {
        storeResult(std::apply([&](auto&... v) { return std::invoke(f, self, v...); }, values), result);
    }
    return S_OK;
}

template <class F> struct CallableArgs { using Args = typename Signature<decltype(&F::operator())>::Args; };
template <class C, class R, class... A> struct CallableArgs<R (C::*)(A...)> {
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A> struct CallableArgs<R (C::*)(A...) const> {
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A> struct CallableArgs<R (C::*)(A...) noexcept> {
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A> struct CallableArgs<R (C::*)(A...) const noexcept> {
    using Args = std::tuple<A...>;
};

// A lambda's parameters after its first (the object).
template <class Tuple> struct DropFirst;
template <class First, class... Rest> struct DropFirst<std::tuple<First, Rest...>> {
    using type = std::tuple<Rest...>;
};

template <class C, class F> auto bind(F f) {
    using Raw = typename CallableArgs<F>::Args;
    if constexpr (std::is_member_function_pointer_v<F>) {
        return [f](C& self, std::span<const Variant> args, Variant* result) {
            return invokeTyped(self, f, args, result, static_cast<Raw*>(nullptr));
        };
    } else {
        using Args = typename DropFirst<Raw>::type;
        return [f](C& self, std::span<const Variant> args, Variant* result) {
            return invokeTyped(self, f, args, result, static_cast<Args*>(nullptr));
        };
    }
}

} // namespace detail

// One member of a dispatch table. Raw handlers see the arguments as passed and return an HRESULT.
template <class C> struct DispatchEntry {
    using Handler = std::function<HRESULT(C&, std::span<const Variant>, Variant*)>;
    QString name;
    DispId id = DISPID_UNKNOWN;
    Handler get;  // property get, with any arguments of the property
    Handler put;  // property put: the property's arguments, then the value
    Handler call; // method
};

// The members of a class: name, dispid and handlers. Members may be member functions or lambdas
// taking (C&, args...); arguments convert from variants into the declared parameter types (a
// `const Variant&` parameter receives the argument as passed, for out arguments), and the return
// value converts into the result. A handler reports a failure by throwing com::Error.
template <class C> class DispatchTable {
public:
    using Entry = DispatchEntry<C>;

    DispatchTable(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries) {
            auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& x) { return x.id == e.id; });
            if (it == m_entries.end()) {
                m_entries.push_back(e);
                continue;
            }
            if (e.get)
                it->get = e.get;
            if (e.put)
                it->put = e.put;
            if (e.call)
                it->call = e.call;
        }
    }

    template <class G> static Entry property(const char* name, DispId id, G getter) {
        return Entry{QString::fromUtf8(name), id, detail::bind<C>(getter), {}, {}};
    }
    template <class G, class S> static Entry property(const char* name, DispId id, G getter, S setter) {
        return Entry{QString::fromUtf8(name), id, detail::bind<C>(getter), detail::bind<C>(setter), {}};
    }
    template <class S> static Entry writeOnly(const char* name, DispId id, S setter) {
        return Entry{QString::fromUtf8(name), id, {}, detail::bind<C>(setter), {}};
    }
    template <class M> static Entry method(const char* name, DispId id, M m) {
        return Entry{QString::fromUtf8(name), id, {}, {}, detail::bind<C>(m)};
    }
    static Entry rawProperty(const char* name, DispId id, typename Entry::Handler get,
                             typename Entry::Handler put = {}) {
        return Entry{QString::fromUtf8(name), id, std::move(get), std::move(put), {}};
    }
    static Entry rawMethod(const char* name, DispId id, typename Entry::Handler call) {
        return Entry{QString::fromUtf8(name), id, {}, {}, std::move(call)};
    }

    HRESULT idsOfNames(const QString* names, uint32_t count, DispId* ids) const {
        if (!names || !ids || count == 0)
            return count == 0 ? S_OK : E_POINTER;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        if (const Entry* e = findName(names[0]))
            ids[0] = e->id;
        else
            hr = DISP_E_UNKNOWNNAME;
        return count > 1 ? DISP_E_UNKNOWNNAME : hr;
    }

    // Never throws: every failure of a handler becomes an HRESULT here.
    HRESULT invoke(C& self, DispId id, uint16_t flags, std::span<const Variant> args, Variant* result,
                   ExcepInfo* excep) const noexcept {
        const Entry* e = find(id);
        if (!e)
            return DISP_E_MEMBERNOTFOUND;
        const typename Entry::Handler* h = nullptr;
        if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && e->put)
            h = &e->put;
        else if ((flags & DISPATCH_METHOD) && e->call)
            h = &e->call;
        else if ((flags & DISPATCH_PROPERTYGET) && e->get)
            h = &e->get;
        if (!h)
            return DISP_E_MEMBERNOTFOUND;
        try {
            return (*h)(self, args, result);
        } catch (const Error& err) {
            if (!excep)
                return err.hr();
            excep->scode = err.hr();
            excep->description = err.description();
            return DISP_E_EXCEPTION;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const std::exception& ex) {
            if (excep) {
                excep->scode = E_FAIL;
                excep->description = QString::fromLocal8Bit(ex.what());
            }
            return DISP_E_EXCEPTION;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    const Entry* find(DispId id) const {
        for (const Entry& e : m_entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }
    const Entry* findName(const QString& name) const {
        for (const Entry& e : m_entries)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// Base of a component whose IDispatch comes from `static const DispatchTable<C>& dispatchTable()`.
// Interfaces lists IDispatch or interfaces derived from it, and any others the class offers.
template <class C, class... Interfaces> class Dispatchable : public Object<Interfaces...> {
public:
    HRESULT GetIDsOfNames(const QString* names, uint32_t count, int32_t, DispId* ids) override {
        return C::dispatchTable().idsOfNames(names, count, ids);
    }
    HRESULT Invoke(DispId id, uint16_t flags, std::span<const Variant> args, Variant* result,
                   ExcepInfo* excep) override {
        return C::dispatchTable().invoke(static_cast<C&>(*this), id, flags, args, result, excep);
    }
};

} // namespace com
