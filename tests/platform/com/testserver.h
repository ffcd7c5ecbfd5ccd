#pragma once
// The interface and ids of the small server library the runtime tests load.
#include "platform/com/dispatch.h"

namespace testserver {

inline constexpr com::Guid kClsid = com::Guid::literal("{3C1D2A10-5B7E-4F1A-9C11-7A0B2C3D4E5F}");
inline constexpr char kProgId[] = "Velmora.TestThing.1";
inline constexpr char kVersionIndependentProgId[] = "Velmora.TestThing";

struct ITestThing : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{3C1D2A11-5B7E-4F1A-9C11-7A0B2C3D4E5F}");
    using Base = com::IUnknown;
    virtual int32_t answer() = 0;
};

} // namespace testserver
