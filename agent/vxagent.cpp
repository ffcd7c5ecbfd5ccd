// The in-process server VxAgent with its one class VxVidMixAgent.
#include "agent/vxagent.h"

#include "components/vxvidmix/ivxvidmix.h"
#include "platform/com/server.h"
#include "platform/win/userlocale.h"

#include <array>

namespace vxagent {
namespace {

using namespace com;

// Builds a background picture by reading three frames of a video object through properties looked
// up by name and passing them to a mixer object, which fills the caller's variable. A host gets
// the class from DllGetClassObject. The agent objects and the exported functions share g_module,
// which DllCanUnloadNow asks whether the library may go. The two registration functions work from
// the one description in kServerClass.
Module g_module;

const ServerClass kServerClass{CLSID_VxVidMixAgent,
                               QString::fromLatin1(kClassDescription),
                               QString::fromLatin1(kProgId),
                               QString::fromLatin1(kVersionIndependentProgId),
                               LIBID_VXAGENTLib,
                               {}};

// Keeps no state between calls; every call comes from the creating thread.
class VxVidMixAgent final : public Object<IVxVidMixAgent> {
public:
    explicit VxVidMixAgent(Module& m) : m_lock(m) {}

    // No exception leaves through the interface: running out of memory keeps its own code, and
    // anything else thrown becomes E_UNEXPECTED.
    HRESULT buildBackgroundImage(IUnknown* vxAvi, IUnknown* vxVidMix, IUnknown** picdispret) override {
        try {
            return build(vxAvi, vxVidMix, picdispret);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    // Whatever was obtained is released on every return (the smart pointers).
    static HRESULT build(IUnknown* vxAvi, IUnknown* vxVidMix, IUnknown** picdispret) {
        // picdispret is not written before the mixer call at the end, so an earlier failure leaves
        // the caller's variable as it was.
        if (!vxAvi || !vxVidMix || !picdispret)
            return E_POINTER;
        HRESULT hr = S_OK;
        Ptr<IDispatch> avi = query<IDispatch>(vxAvi, &hr);
        if (!avi)
            return hr;

        const int32_t lcid = win::userDefaultLCID();
        DispId idCount = DISPID_UNKNOWN;
        if (FAILED(hr = idOfName(avi.get(), QStringLiteral("NumberOfFrames"), idCount, lcid)))
            return hr;
        Variant count;
        if (FAILED(hr = getProperty(avi.get(), idCount, count)))
            return hr;
        int32_t n = 0;
        if (FAILED(hr = count.to(n)))
            return hr;
        // A video without frames has no first or last frame to ask for.
        if (n <= 0)
            return E_INVALIDARG;

        DispId idPicture = DISPID_UNKNOWN;
        if (FAILED(hr = idOfName(avi.get(), QStringLiteral("PicturePart"), idPicture, lcid)))
            return hr;

        // Frames count from zero and the half rounds down: 10 frames give 0, 5 and 9, two give 0,
        // 1 and 1, and a single frame is used three times.
        const std::array<int32_t, 3> frames{0, n / 2, n - 1};
        std::array<Ptr<IPictureDisp>, 3> pictures;
        for (size_t i = 0; i < frames.size(); ++i) {
            Variant result;
            if (FAILED(hr = getProperty(avi.get(), idPicture, result,
                                        {Variant(frames[i]), Variant(100), Variant(0), Variant(0), Variant(0),
                                         Variant(0)})))
                return hr;
            Ptr<IUnknown> obj;
            if (FAILED(hr = result.to(obj)))
                return hr;
            // The conversion can succeed and still yield no object; returning hr here would then
            // report success without a picture.
            if (!obj)
                return E_POINTER;
            pictures[i] = query<IPictureDisp>(obj.get(), &hr);
            if (!pictures[i])
                return hr;
        }

        Ptr<vxvidmix::IVxVidMix> mixer = query<vxvidmix::IVxVidMix>(vxVidMix, &hr);
        if (!mixer)
            return hr;
        // The mixer gets plain pointers; the array holds the references until the call has
        // returned.
        if (FAILED(hr = mixer->makeBackgroundPicture(pictures[0].get(), pictures[1].get(), pictures[2].get(),
                                                     picdispret)))
            return hr;
        return S_OK;
    }

    // A member, so the module stays locked for as long as the object lives.
    ModuleLock m_lock;
};

} // namespace
} // namespace vxagent

using namespace com;

VELMORA_COM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* riid, void** out) {
    if (!clsid || !riid || !out)
        return E_POINTER;
    *out = nullptr;
    // The result is already null here, so a caller asking for another class finds no stale
    // pointer.
    if (*clsid != vxagent::CLSID_VxVidMixAgent)
        return CLASS_E_CLASSNOTAVAILABLE;
    return serveClassObject<vxagent::VxVidMixAgent>(vxagent::g_module, *riid, out);
}

VELMORA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return vxagent::g_module.canUnloadNow();
}

VELMORA_COM_EXPORT HRESULT DllRegisterServer() {
    try {
        // The address of a function in this library makes the path that of the library, not of the
        // program that loaded it.
        return registerServerClass(vxagent::kServerClass,
                                   modulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

VELMORA_COM_EXPORT HRESULT DllUnregisterServer() {
    try {
        return unregisterServerClass(vxagent::kServerClass);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}
