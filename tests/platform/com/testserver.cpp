// A server library with one class, registered and created by the runtime tests.
#include "tests/platform/com/testserver.h"

#include "platform/com/server.h"

namespace {

using namespace com;

// Passed to serveClassObject, used by each TestThing to build its lock, and asked by
// DllCanUnloadNow, so all three work on the same module state.
Module g_module;

class TestThing final : public Dispatchable<TestThing, testserver::ITestThing, IDispatch> {
public:
    explicit TestThing(Module& m) : m_lock(m) {}
    static const DispatchTable<TestThing>& dispatchTable() {
        using T = DispatchTable<TestThing>;
        // Built on the first call and shared by all instances, so the table must hold nothing that
        // belongs to one object.
        static const T table{T::property("Answer", 1, &TestThing::answer)};
        return table;
    }
    int32_t answer() override { return 42; }

private:
    // Held as a member so that the lock lasts as long as the object.
    ModuleLock m_lock;
};

const ServerClass kClass{testserver::kClsid,
                         QStringLiteral("TestThing Class"),
                         QString::fromLatin1(testserver::kProgId),
                         QString::fromLatin1(testserver::kVersionIndependentProgId),
                         Guid::literal("{3C1D2A12-5B7E-4F1A-9C11-7A0B2C3D4E5F}"),
                         {}};

} // namespace

VELMORA_COM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* riid, void** out) {
    // Checked before anything is written through out; after that, an unknown class id leaves the
    // caller a null pointer.
    if (!clsid || !riid || !out)
        return E_POINTER;
    *out = nullptr;
    if (*clsid != testserver::kClsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return serveClassObject<TestThing>(g_module, *riid, out);
}

VELMORA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return g_module.canUnloadNow();
}

VELMORA_COM_EXPORT HRESULT DllRegisterServer() {
    // The function's own address lies in this library, which tells modulePath which loaded module
    // is meant.
    return registerServerClass(kClass, modulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

VELMORA_COM_EXPORT HRESULT DllUnregisterServer() {
    return unregisterServerClass(kClass);
}
