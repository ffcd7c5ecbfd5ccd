// The view as the output view of a derived video: a still image of the controller's output picture
// in place of the view control and the timeline.
#include "app/services/guard.h"
#include "app/view/cvw.h"
#include "platform/com/dispatch.h"
#include "platform/com/picture.h"
#include "platform/forms/kinds.h"

namespace {

using svc::need;

void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

} // namespace

void CVw::vidOp_reset(int32_t nWidth, int32_t nHeight, double nFraRate) {
    svc::guardX(
        "CVw.vidOp_reset()", [&] { return idxText(); },
        [&] {
            m_VwType = VWTYPE_VIDOP;
            need(m_vxVVw).setVisible(false);
            need(m_TL.get()).ctrls_visible(false);
            m_lblFile_setCaption();
            forms::Image& img = need(m_imgVid);
            img.setVisible(true);
            const com::Ptr<com::IDispatch> avi = need(m_vv).AVI();
            if (!avi)
                svc::raiseNotSet();
            const com::Variant args[] = {com::Variant(nWidth), com::Variant(nHeight),
                                         com::Variant(int32_t(0)), com::Variant(int32_t(24))};
            com::Variant pic;
            check(com::callMethodByName(avi.get(), QStringLiteral("CreatePicture"), args, &pic));
            com::Ptr<com::IPictureDisp> picture;
            check(pic.to(picture));
            m_picOp = picture;
            img.setPicture(QPixmap::fromImage(com::pictureImage(m_picOp.get())));
            m_AviFrameRate = nFraRate;
            if (nWidth != m_AviWidth || nHeight != m_AviHeight) {
                m_AviWidth = nWidth;
                m_AviHeight = nHeight;
                ctrls_resize();
            }
        });
}

void CVw::reopenMode(int32_t word) {
    // The drawings come back exactly as they were before the switch.
    reopen(word, "CVw.reopenMode()", true);
}
