#pragma once
// What an in-process server library exports, and the registration that its DllRegisterServer and
// DllUnregisterServer write into the registry store. Exported entry points catch every exception
// and return HRESULTs: no exception crosses a library boundary.
#include "platform/com/factory.h"

#define VELMORA_COM_EXPORT extern "C" __attribute__((visibility("default")))

namespace com {

using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* riid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// The keys of one class of a server.
struct ServerClass {
    Guid clsid;
    QString description;
    QString progId;                   // versioned, e.g. "Vendor.Class.1"
    QString versionIndependentProgId; // e.g. "Vendor.Class", with "CurVer" = progId
    Guid typeLib;                     // written as the class's "TypeLib" value when not null
    QString threadingModel;           // empty: no value, the object lives in its creator's apartment
};

// Writes, under HKEY_CLASSES_ROOT, both ProgID keys (description, "CLSID", and "CurVer" on the
// version-independent one) and the class key under "CLSID", replaced whole (description, "ProgID",
// "VersionIndependentProgID", "InprocServer32" = modulePath, "TypeLib"). SELFREG_E_CLASS when the
// store cannot be written.
HRESULT registerServerClass(const ServerClass& cls, const QString& modulePath);
// Removes the class key and both ProgID keys (the "CLSID" key itself stays).
HRESULT unregisterServerClass(const ServerClass& cls);

// Calls DllRegisterServer (or DllUnregisterServer) of the server library at path: what the
// registration tool does. CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL when it lacks
// the entry point, else the entry point's result.
HRESULT registerServer(const QString& path, bool unregister = false);

// The installer's step at start-up: registers the server library at path (as registerServer does)
// unless `clsid` is registered with that very file (through links or another spelling) and, when
// given, `progId` leads to `clsid`. S_FALSE when nothing had to be written.
HRESULT ensureServerRegistered(const QString& path, const Guid& clsid, const QString& progId = QString());

// For this process only, as if registered: serves `clsid` (and `progId`) from the server library at
// path, loaded now. For a program whose registration could not be written (a full disk, a settings
// folder that is none); the store is not touched.
HRESULT useServerInProcess(const QString& path, const Guid& clsid, const QString& progId = QString());

// For a server's DllGetClassObject: a new factory of Impl, queried for riid. Never throws.
template <class Impl> HRESULT serveClassObject(Module& module, const Guid& riid, void** out) noexcept {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        return make<ClassFactory<Impl>>(&module)->QueryInterface(riid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Full path of the shared library (or program) that contains the address.
QString modulePath(const void* addressInModule);

} // namespace com
