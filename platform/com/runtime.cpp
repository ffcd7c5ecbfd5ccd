/*
 * Finds, loads and unloads in-process component servers and maintains their registry entries. A
 * class lookup asks the process's own table of factories first, and only then reads a server path
 * from the registry, loads that library and calls its DllGetClassObject. The table and the loaded
 * libraries share one state behind a recursive mutex, which a lookup releases before it calls a
 * factory or that entry point. Creating an object is such a lookup followed by CreateInstance. The
 * registration functions write, remove or check registry keys, and one further route serves a
 * library to this process alone, through the table.
 */
#include "platform/com/server.h"

#include "platform/win/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unordered_map>

namespace com {
namespace {

struct LocalClass {
    QString progId;
    QString versionIndependentProgId;
    // Counted reference: the table keeps the factory alive until the class is revoked or
    // registered again.
    Ptr<IClassFactory> factory;
};

struct Library {
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    // May stay null: such a server works normally, but freeUnusedLibraries never unloads it.
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Guarded by mutex, which is recursive because loading or unloading a server runs its static
// constructors and destructors, which may register or revoke classes. The state is never destroyed,
// so it outlives every static destructor that might revoke classes.
struct State {
    std::recursive_mutex mutex;
    std::unordered_map<Guid, LocalClass> classes;
    std::map<QString, Library> libraries; // full path -> loaded library
};

// Built on first use, so a static constructor that registers a class finds it ready whatever the
// order of initialization.
State& state() {
    static State* s = new State;
    return *s;
}

const QString kClsidRoot = QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\");

QString classesKey(const QString& sub) {
    return QStringLiteral("HKEY_CLASSES_ROOT\\") + sub;
}

// A ProgID is one registry key name: no separators and nothing empty.
bool validProgId(const QString& progId) {
    return !progId.isEmpty() && !progId.contains(QLatin1Char('\\')) && !progId.contains(QLatin1Char('/'));
}

// The caller must hold the state mutex, since the library map is read and changed here without
// locking. The path is the map key exactly as given, so callers pass it absolute and cleaned.
HRESULT loadLibrary(const QString& path, Library& out) {
    State& s = state();
    // Reusing the entry keeps one dlopen per path. A second one would raise the loader's count,
    // and the single dlclose in freeUnusedLibraries would then leave the library in memory.
    if (auto it = s.libraries.find(path); it != s.libraries.end()) {
        out = it->second;
        return S_OK;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps the symbols of one server from satisfying those of another, as they all
    // export the same names.
    void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        qWarning("component server %s: %s", qPrintable(path), dlerror());
        return CO_E_DLLNOTFOUND;
    }
    Library lib;
    lib.handle = h;
    lib.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    lib.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    // Without this entry point no class can be served, so the library is closed and not
    // remembered; a later call tries it afresh.
    if (!lib.getClassObject) {
        dlclose(h);
        return CO_E_ERRORINDLL;
    }
    s.libraries.emplace(path, lib);
    out = lib;
    return S_OK;
}

} // namespace

HRESULT registerClass(const Guid& clsid, const QString& progId, const QString& versionIndependentProgId,
                      Ptr<IClassFactory> factory) {
    if (!factory || clsid.isNull())
        return E_INVALIDARG;
    try {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // A second registration of the same clsid replaces the first, names included. Empty names
        // are accepted: the class is then found by clsid alone.
        s.classes[clsid] = LocalClass{progId, versionIndependentProgId, std::move(factory)};
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT revokeClass(const Guid& clsid) {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // unlocked first, then the factory is released.
    Ptr<IClassFactory> factory; // released outside the lock
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.classes.find(clsid);
    if (it == s.classes.end())
        return S_FALSE;
    factory = std::move(it->second.factory);
    s.classes.erase(it);
    return S_OK;
}

// Names registered in this process win over the registry. On every failure clsid is left as
// GUID_NULL.
HRESULT clsidFromProgId(const QString& progId, Guid& clsid) {
    clsid = GUID_NULL;
    try {
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            for (const auto& [id, c] : s.classes) {
                // The isEmpty checks keep an empty progId from matching a class that was
                // registered without names.
                if ((!c.progId.isEmpty() && c.progId.compare(progId, Qt::CaseInsensitive) == 0) ||
                    (!c.versionIndependentProgId.isEmpty() &&
                     c.versionIndependentProgId.compare(progId, Qt::CaseInsensitive) == 0)) {
                    clsid = id;
                    return S_OK;
                }
            }
        }
        // "CurVer" may lead to another ProgID; a short chain is enough, a loop ends here.
        QString name = progId;
        // At most four names are examined: the given one and three reached through CurVer. With A
        // to B to C to D and a CLSID only on D, D is read at hop 3 and succeeds; one more link
        // would give CO_E_CLASSSTRING.
        for (int hop = 0; hop < 4; ++hop) {
            if (!validProgId(name) || !win::reg::keyExists(classesKey(name)))
                return CO_E_CLASSSTRING;
            // A CLSID value settles the search even when it does not parse; CurVer is followed
            // only when there is none.
            if (auto id = win::reg::value(classesKey(name) + QStringLiteral("\\CLSID"))) {
                auto g = Guid::parse(*id);
                if (!g)
                    return CO_E_CLASSSTRING;
                clsid = *g;
                return S_OK;
            }
            auto cur = win::reg::value(classesKey(name) + QStringLiteral("\\CurVer"));
            if (!cur)
                return CO_E_CLASSSTRING;
            name = *cur;
        }
        return CO_E_CLASSSTRING;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT getClassObject(const Guid& clsid, const Guid& riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        State& s = state();
        // A counted copy taken under the lock, so the factory survives a revokeClass on another
        // thread while QueryInterface runs unlocked.
        Ptr<IClassFactory> local;
        {
            std::lock_guard lock(s.mutex);
            if (auto it = s.classes.find(clsid); it != s.classes.end())
                local = it->second.factory;
        }
        if (local)
            return local->QueryInterface(riid, out);

        const auto path = win::reg::value(kClsidRoot + clsid.toString() + QStringLiteral("\\InprocServer32"));
        if (!path || path->isEmpty())
            return REGDB_E_CLASSNOTREG;
        // Registration always writes the full path; a bare name would be searched for along the
        // library path, where something else of that name could be picked up.
        if (!QFileInfo(*path).isAbsolute())
            return CO_E_DLLNOTFOUND;
        Library lib;
        {
            std::lock_guard lock(s.mutex);
            // Cleaning makes spellings such as /a/./b.so and /a/b.so share one entry in the
            // library map.
            if (const HRESULT hr = loadLibrary(QDir::cleanPath(*path), lib); FAILED(hr))
                return hr;
        }
        return lib.getClassObject(&clsid, &riid, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT createInstance(const Guid& clsid, IUnknown* outer, const Guid& riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Ptr<IClassFactory> factory;
    const HRESULT hr = getClassObject(clsid, IClassFactory::iid, factory.putVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, riid, out);
}

// Returns how many libraries were unloaded. The mutex is held for the whole walk, so no other
// thread can change the map under the iterator.
int freeUnusedLibraries() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int n = 0;
    for (auto it = s.libraries.begin(); it != s.libraries.end();) {
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            dlclose(it->second.handle);
            it = s.libraries.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

QStringList loadedLibraries() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    QStringList r;
    for (const auto& [path, lib] : s.libraries)
        r << path;
    return r;
}

// The writes are chained through ok: after the first failure the remaining ones are skipped. Keys
// already written are not rolled back, so SELFREG_E_CLASS can leave a partial registration.
HRESULT registerServerClass(const ServerClass& cls, const QString& modulePath) {
    try {
        if (cls.clsid.isNull() || modulePath.isEmpty())
            return E_INVALIDARG;
        const QString id = cls.clsid.toString();
        const QString classKey = kClsidRoot + id;
        bool ok = true;
        if (!cls.progId.isEmpty()) {
            ok = ok && win::reg::setValue(classesKey(cls.progId), QString(), cls.description);
            ok = ok && win::reg::setValue(classesKey(cls.progId) + QStringLiteral("\\CLSID"), QString(), id);
        }
        if (!cls.versionIndependentProgId.isEmpty()) {
            const QString vi = classesKey(cls.versionIndependentProgId);
            ok = ok && win::reg::setValue(vi, QString(), cls.description);
            ok = ok && win::reg::setValue(vi + QStringLiteral("\\CLSID"), QString(), id);
            if (!cls.progId.isEmpty())
                ok = ok && win::reg::setValue(vi + QStringLiteral("\\CurVer"), QString(), cls.progId);
        }
        // Cleared first because empty fields are skipped below: a ThreadingModel or TypeLib from
        // an earlier registration would otherwise survive.
        win::reg::deleteTree(classKey);
        ok = ok && win::reg::setValue(classKey, QString(), cls.description);
        if (!cls.progId.isEmpty())
            ok = ok && win::reg::setValue(classKey + QStringLiteral("\\ProgID"), QString(), cls.progId);
        if (!cls.versionIndependentProgId.isEmpty())
            ok = ok && win::reg::setValue(classKey + QStringLiteral("\\VersionIndependentProgID"), QString(),
                                          cls.versionIndependentProgId);
        const QString inproc = classKey + QStringLiteral("\\InprocServer32");
        // Stored as given, so callers need an absolute path: getClassObject refuses a relative
        // one.
        ok = ok && win::reg::setValue(inproc, QString(), modulePath);
        if (!cls.threadingModel.isEmpty())
            ok = ok && win::reg::setValue(inproc, QStringLiteral("ThreadingModel"), cls.threadingModel);
        if (!cls.typeLib.isNull())
            ok = ok && win::reg::setValue(classKey + QStringLiteral("\\TypeLib"), QString(),
                                          cls.typeLib.toString());
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT unregisterServerClass(const ServerClass& cls) {
    try {
        win::reg::deleteTree(kClsidRoot + cls.clsid.toString());
        // The check matters: with an empty name the key to delete would be the HKEY_CLASSES_ROOT
        // root itself.
        if (!cls.progId.isEmpty())
            win::reg::deleteTree(classesKey(cls.progId));
        if (!cls.versionIndependentProgId.isEmpty())
            win::reg::deleteTree(classesKey(cls.versionIndependentProgId));
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

// Opens the library apart from the shared map and without the mutex. The dlclose drops only the
// reference taken here, so a library that loadLibrary holds stays loaded.
HRESULT registerServer(const QString& path, bool unregister) {
    try {
        void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            qWarning("component server %s: %s", qPrintable(path), dlerror());
            return CO_E_DLLNOTFOUND;
        }
        const auto entry = reinterpret_cast<DllRegisterServerFn>(
            dlsym(h, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
        const HRESULT hr = entry ? entry() : CO_E_ERRORINDLL;
        dlclose(h);
        return hr;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT ensureServerRegistered(const QString& path, const Guid& clsid, const QString& progId) {
    try {
        const auto registered =
            win::reg::value(kClsidRoot + clsid.toString() + QStringLiteral("\\InprocServer32"));
        const QFileInfo mine(path);
        // mine.exists() is needed because canonicalFilePath is empty for a missing file, and two
        // missing files would compare equal.
        bool current = registered && QFileInfo(*registered).isAbsolute() && mine.exists() &&
                       QFileInfo(*registered).canonicalFilePath() == mine.canonicalFilePath();
        if (current && !progId.isEmpty()) {
            Guid id;
            current = clsidFromProgId(progId, id) == S_OK && id == clsid;
        }
        return current ? S_FALSE : registerServer(mine.absoluteFilePath());
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT useServerInProcess(const QString& path, const Guid& clsid, const QString& progId) {
    try {
        Library lib;
        {
            std::lock_guard lock(state().mutex);
            if (const HRESULT hr = loadLibrary(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), lib);
                FAILED(hr))
                return hr;
        }
        Ptr<IClassFactory> factory;
        // This one factory goes into the class table and answers later requests for clsid until it
        // is revoked or replaced.
        if (const HRESULT hr = lib.getClassObject(&clsid, &IClassFactory::iid, factory.putVoid()); FAILED(hr))
            return hr;
        return registerClass(clsid, progId, QString(), std::move(factory));
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The loader may report a relative name, which is resolved against the current directory at the
// time of the call. Empty when the address lies in no loaded module.
QString modulePath(const void* addressInModule) {
    Dl_info info{};
    if (!dladdr(addressInModule, &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

} // namespace com
