#pragma once
// The background image agent: one class, VxVidMixAgent, with one operation that builds a stroboscope
// background picture from the first, middle and last frame of a video. Created by class id.
#include "platform/com/unknown.h"

namespace vxagent {

inline constexpr com::Guid CLSID_VxVidMixAgent = com::Guid::literal("{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF}");
inline constexpr char kProgId[] = "VxAgent.VxVidMixAgent.1";
inline constexpr char kVersionIndependentProgId[] = "VxAgent.VxVidMixAgent";
inline constexpr char kClassDescription[] = "VxVidMixAgent Class";

// Type library VXAGENTLib ("VxAgent 1.0 Type Library", version 1.0). Type libraries have no
// meaning here: the id is kept and written as the class's "TypeLib" value, nothing else.
inline constexpr com::Guid LIBID_VXAGENTLib = com::Guid::literal("{7FE4B640-C1DE-4B19-AA07-C06D4A7A3658}");
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

// "IVxVidMixAgent Interface"
struct IVxVidMixAgent : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{D6E2C246-958B-4BE0-A078-1C6F2AA62E50}");
    using Base = com::IUnknown;

    // "method buildBackgroundImage": vxAvi is a replay object whose IDispatch offers NumberOfFrames
    // and PicturePart, vxVidMix the video mixer; picdispret is the caller's picture variable, which
    // the mixer fills with the background picture.
    virtual com::HRESULT buildBackgroundImage(com::IUnknown* vxAvi, com::IUnknown* vxVidMix,
                                              com::IUnknown** picdispret) = 0;
};

} // namespace vxagent
