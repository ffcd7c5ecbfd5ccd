/*
 * Calls properties and methods of an IDispatch object, by id or by name. The by-name functions
 * first resolve the name through idOfName, return its error if that fails, and otherwise go on to
 * the by-id function, which calls Invoke with the matching flags. A null object gives E_POINTER.
 */
#include "platform/com/dispatch.h"

namespace com {

HRESULT idOfName(IDispatch* d, const QString& name, DispId& id, int32_t lcid) {
    id = DISPID_UNKNOWN;
    if (!d)
        return E_POINTER;
    return d->GetIDsOfNames(&name, 1, lcid, &id);
}

HRESULT getProperty(IDispatch* d, DispId id, Variant& result, std::span<const Variant> args) {
    if (!d)
        return E_POINTER;
    return d->Invoke(id, DISPATCH_PROPERTYGET, args, &result, nullptr);
}

HRESULT putProperty(IDispatch* d, DispId id, const Variant& value, std::span<const Variant> args) {
    if (!d)
        return E_POINTER;
    std::vector<Variant> all(args.begin(), args.end());
    // The new value goes after the index arguments: indices i, j and value v are passed as i, j,
    // v.
    all.push_back(value);
    // An object is assigned by reference, any other value by copy semantics of a plain put.
    const uint16_t flags = value.isObject() ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    return d->Invoke(id, flags, all, nullptr, nullptr);
}

HRESULT callMethod(IDispatch* d, DispId id, std::span<const Variant> args, Variant* result,
                   ExcepInfo* excep) {
    if (!d)
        return E_POINTER;
    // Stands in when the caller wants no result, so Invoke still gets a place for one.
    Variant ignored;
    return d->Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, result ? result : &ignored, excep);
}

HRESULT getPropertyByName(IDispatch* d, const QString& name, Variant& result, std::span<const Variant> args) {
    DispId id;
    const HRESULT hr = idOfName(d, name, id);
    return FAILED(hr) ? hr : getProperty(d, id, result, args);
}

HRESULT putPropertyByName(IDispatch* d, const QString& name, const Variant& value) {
    DispId id;
    const HRESULT hr = idOfName(d, name, id);
    return FAILED(hr) ? hr : putProperty(d, id, value);
}

HRESULT callMethodByName(IDispatch* d, const QString& name, std::span<const Variant> args, Variant* result) {
    DispId id;
    const HRESULT hr = idOfName(d, name, id);
    return FAILED(hr) ? hr : callMethod(d, id, args, result);
}

} // namespace com
