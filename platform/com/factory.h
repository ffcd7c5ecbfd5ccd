#pragma once
// Class factories and creation of components by class id or ProgID.
//
// A class is found first among the classes registered in this process (registerClass: the stand-ins
// for outside components register theirs at start-up), then in the registry store
// (HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer32 names the server's shared library by full path).
// A server library is loaded once and stays loaded until freeUnusedLibraries finds that its
// DllCanUnloadNow answers S_OK.
//
// Threads: the class table and the loaded libraries are guarded by one lock, so creation may be
// called from any thread; the objects created belong to the calling thread.
#include "platform/com/unknown.h"

#include <QString>
#include <functional>

namespace com {

struct IClassFactory : IUnknown {
    static constexpr Guid iid = Guid::literal("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // A non-null outer object gives CLASS_E_NOAGGREGATION (no class here supports aggregation).
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& riid, void** out) = 0;
    // Keeps the server loaded while locked.
    virtual HRESULT LockServer(bool lock) = 0;
};

// The factory of one implementation class: constructs Impl (with a Module reference when Impl's
// constructor takes one) and queries it for the interface asked. Holds a lock on the module while
// it lives, so a server is never unloaded under a factory someone still holds.
template <class Impl> class ClassFactory final : public Object<IClassFactory> {
public:
    explicit ClassFactory(Module* module = nullptr) : m_module(module) {
        if (m_module)
            m_module->lock();
    }
    ~ClassFactory() override {
        if (m_module)
            m_module->unlock();
    }

    HRESULT CreateInstance(IUnknown* outer, const Guid& riid, void** out) override {
        if (out)
            *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!out)
            return E_POINTER;
        try {
            Ptr<Impl> obj;
            if constexpr (std::is_constructible_v<Impl, Module&>)
                obj = make<Impl>(*m_module);
            else
                obj = make<Impl>();
            return obj->QueryInterface(riid, out); // obj's reference goes: destroyed when the query fails
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(bool lock) override {
        if (m_module)
            lock ? m_module->lock() : m_module->unlock();
        return S_OK;
    }

private:
    Module* m_module;
};

// ---- Classes of this process --------------------------------------------------------------------

// Registers a class object under its class id and ProgIDs (either may be empty): later creations
// in this process use it before the registry. Replaces an earlier registration of the class id.
HRESULT registerClass(const Guid& clsid, const QString& progId, const QString& versionIndependentProgId,
                      Ptr<IClassFactory> factory);
template <class Impl>
HRESULT registerClass(const Guid& clsid, const QString& progId,
                      const QString& versionIndependentProgId = {}) {
    try {
        return registerClass(clsid, progId, versionIndependentProgId, make<ClassFactory<Impl>>());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
// S_FALSE when the class was not registered here.
HRESULT revokeClass(const Guid& clsid);

// ---- Creation -------------------------------------------------------------------------------------

// CO_E_CLASSSTRING when the ProgID is unknown. A ProgID key without "CLSID" is followed through its
// "CurVer".
HRESULT clsidFromProgId(const QString& progId, Guid& clsid);
// REGDB_E_CLASSNOTREG for an unknown class; CO_E_DLLNOTFOUND when the server cannot be loaded;
// CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT getClassObject(const Guid& clsid, const Guid& riid, void** out);
HRESULT createInstance(const Guid& clsid, IUnknown* outer, const Guid& riid, void** out);

template <class T = IUnknown> Ptr<T> createInstance(const Guid& clsid, HRESULT* hr = nullptr) {
    Ptr<T> p;
    const HRESULT h = createInstance(clsid, nullptr, T::iid, p.putVoid());
    if (hr)
        *hr = h;
    return p;
}
template <class T = IUnknown> Ptr<T> createByProgId(const QString& progId, HRESULT* hr = nullptr) {
    Guid clsid;
    const HRESULT h = clsidFromProgId(progId, clsid);
    if (FAILED(h)) {
        if (hr)
            *hr = h;
        return {};
    }
    return createInstance<T>(clsid, hr);
}

// Unloads every server library whose DllCanUnloadNow says S_OK; returns how many were unloaded.
int freeUnusedLibraries();
// Full paths of the server libraries loaded now.
QStringList loadedLibraries();

} // namespace com
