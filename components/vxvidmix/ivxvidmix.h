#pragma once
// The interface of the outside video mixer VxVidMix as its callers use it (the view controller and
// the background image agent); the mixer stand-in implements it. Methods are in the order of the
// mixer's method table. Input pictures are picture objects; an in/out result is the caller's
// picture variable, which the mixer fills (releasing what it held) or draws into.
#include "platform/com/picture.h"

namespace vxvidmix {

struct IVxVidMix : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{850007CA-2A8C-4E39-AD25-6A9AAB870977}");
    using Base = com::IUnknown;

    virtual com::HRESULT InitByte(uint8_t value) = 0;
    virtual com::HRESULT InitFlagA(int32_t value) = 0;
    virtual com::HRESULT InitFlagB(int32_t value) = 0;
    virtual com::HRESULT InitFlagC(int32_t value) = 0;
    virtual com::HRESULT mixPictures(com::IPictureDisp* picture1, com::IPictureDisp* picture2,
                                     com::IUnknown** result) = 0;
    virtual com::HRESULT InitQuad1(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual com::HRESULT InitQuad2(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual com::HRESULT InitPair(int32_t a, int32_t b) = 0;
    virtual com::HRESULT Color(double value) = 0;
    virtual com::HRESULT Blend(double value) = 0;
    virtual com::HRESULT BlendAlg(int32_t value) = 0;
    virtual com::HRESULT InitValue(int32_t value) = 0;
    virtual com::HRESULT stroboNext(com::IPictureDisp* frame, com::IUnknown** output) = 0;
    virtual com::HRESULT makeBackgroundPicture(com::IPictureDisp* first, com::IPictureDisp* middle,
                                               com::IPictureDisp* last, com::IUnknown** result) = 0;
    virtual com::HRESULT stroboStart(com::IPictureDisp* frame, com::IUnknown** output,
                                     com::IPictureDisp* background, int32_t scale, int32_t numFraFill,
                                     uint8_t threshold) = 0;
};

} // namespace vxvidmix
