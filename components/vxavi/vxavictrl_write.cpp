// The writing members of the replay control. Placeholders until the AVI writer lands: every call
// reports that writing is not available, and closing with nothing open succeeds.
#include "components/vxavi/vxavictrl.h"

namespace vxavi {

struct VxAVICtrl::WriteState {};

void VxAVICtrl::WriteStateDeleter::operator()(WriteState* s) const {
    delete s;
}

VxAVICtrl::WriteState& VxAVICtrl::write() {
    if (!m_write)
        m_write.reset(new WriteState);
    return *m_write;
}

int32_t VxAVICtrl::aviWriteOpen(const QString&, int32_t, int32_t, int32_t, int32_t) {
    return VXAVI_E_NOTBUILT;
}

int32_t VxAVICtrl::aviWriteClose() {
    return 0;
}

int32_t VxAVICtrl::aviWriteAppendFrame(const com::Variant&, int32_t, int32_t) {
    return VXAVI_E_NOTBUILT;
}

int32_t VxAVICtrl::aviWriteCodec(int32_t, const com::Variant&, const QString&) {
    return VXAVI_E_NOTBUILT;
}

int32_t VxAVICtrl::aviMergeCut(const com::Variant&, const QString&, const com::Variant&,
                               const com::Variant&) {
    return VXAVI_E_NOTBUILT;
}

} // namespace vxavi
