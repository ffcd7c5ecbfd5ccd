// The server library VXVView: its entry points, registration and component version log.
#include "platform/com/server.h"
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"
#include "viewctl/vviewctrl.h"

#include <QFile>

namespace vxvview {
namespace {

// The one module object of this library: DllGetClassObject hands it to the class objects it
// serves, and serverModule() gives the same one to the other sources.
com::Module g_module;

const com::ServerClass kControlClass{CLSID_VXVView,
                                     QString::fromLatin1(kClassDescription),
                                     QString::fromLatin1(kProgId),
                                     QString(),
                                     LIBID_VXVVIEWLib,
                                     QStringLiteral("Apartment")};
const com::ServerClass kPageClass{CLSID_VViewPropPage,
                                  QString::fromLatin1(kPropPageDescription),
                                  QString::fromLatin1(kPropPageProgId),
                                  QString(),
                                  com::GUID_NULL,
                                  QString()};

#ifndef VXVVIEW_FILE_VERSION_LS
// A build that passes no version logs 0.
#define VXVVIEW_FILE_VERSION_LS 0
#endif

// Records which build of this library the host loaded, for support, when "CheckLog" names an ini file.
void logComponentVersion() {
    // The value holds the path of the ini file. Without it the function leaves early, so logging
    // has to be switched on per user.
    const auto log = win::reg::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\VEXA\\Components"),
                                     QStringLiteral("CheckLog"));
    if (!log)
        return;
    // The host's executable becomes the section and this library's path the key, so one ini file
    // can hold several hosts side by side.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // The address of a function in this library leads to the library's own file, not to the
    // host's.
    const QString self = com::modulePath(reinterpret_cast<const void*>(&logComponentVersion));
    win::writePrivateProfileString(program, self, QString::number(int32_t(VXVVIEW_FILE_VERSION_LS)), *log);
}

// Runs while the library is being loaded, before the host can call an entry point. An exception
// that left it would end the host, so a failed log entry is dropped.
[[gnu::constructor]] void onLoad() {
    try {
        logComponentVersion();
    } catch (...) {
    }
}

} // namespace

com::Module& serverModule() {
    return g_module;
}

} // namespace vxvview

using namespace com;

VELMORA_COM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* riid, void** out) {
    if (!clsid || !riid || !out)
        return E_POINTER;
    *out = nullptr;
    if (*clsid != vxvview::CLSID_VXVView)
        return CLASS_E_CLASSNOTAVAILABLE;
    return serveClassObject<vxvview::CVViewCtrl>(vxvview::g_module, *riid, out);
}

VELMORA_COM_EXPORT HRESULT DllCanUnloadNow() {
    // Qt keeps the meta-data of widgets it has seen (styles, event filters, deferred deletions), so a
    // library whose windows were shown stays loaded.
    return S_FALSE;
}

VELMORA_COM_EXPORT HRESULT DllRegisterServer() {
    try {
        // The function's own address gives the path to write into the registry, wherever the
        // library was installed.
        const QString path = modulePath(reinterpret_cast<const void*>(&DllRegisterServer));
        const HRESULT hr = registerServerClass(vxvview::kControlClass, path);
        // The page follows only after the control succeeded; the caller gets the first failure
        // code.
        return FAILED(hr) ? hr : registerServerClass(vxvview::kPageClass, path);
    } catch (...) {
        // No C++ exception may cross the C entry point, so it becomes a result code.
        return SELFREG_E_CLASS;
    }
}

VELMORA_COM_EXPORT HRESULT DllUnregisterServer() {
    try {
        const HRESULT hr = unregisterServerClass(vxvview::kControlClass);
        return FAILED(hr) ? hr : unregisterServerClass(vxvview::kPageClass);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}
