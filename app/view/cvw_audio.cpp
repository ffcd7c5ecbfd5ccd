// The view's audio track: a diagram of the file's channels between the video and the timeline.
#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/view/cvw.h"
#include "components/vxdia/vxdiactrl.h"
#include "platform/com/factory.h"
#include "platform/com/hresult.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"

#include <vector>

namespace {

using svc::need;

void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), com::hresultText(hr), QStringLiteral("VxAudioReader"));
}

} // namespace

void CVw::m_vxDia_load(forms::Controls& ctrls, forms::PictureBox& panel) {
    m_vxDiaName = QStringLiteral("CVw_vxDia_") + M_GUI::getId();
    m_vxDia = ctrls.Add(QString::fromLatin1(kVxDiaProgId), m_vxDiaName, &panel);
    forms::Control& dia = need(m_vxDia);
    dia.setHeight(100);
    dia.setByDispId(18, 0);
    for (int id : {20, 2, 4, 3, 71, 10, 12, 11})
        dia.setByDispId(id, true);
    dia.setByDispId(72, false);
    dia.setVisible(false);
    dia.Move(3, 0);
    m_ShowAudioTrack = false;
}

void CVw::m_vxDia_resize() {
    svc::guardX(
        "CVw.m_vxDia_resize()", [&] { return QStringLiteral("m_Idx = ") + QString::number(m_Idx); },
        [&] {
            if (need(m_VwCtrl).VwCtrlMode() != VWCTRLMODE_ACTIVE || !isFile() ||
                m_VwCtrlMode != VWCTRLMODE_ACTIVE || !m_ShowAudioTrack)
                return;
            forms::Control& dia = need(m_vxDia);
            CTL& tl = need(m_TL.get());
            const int32_t h = dia.height();
            // Directly above the timeline, its right edge one pixel beyond the timeline control's.
            dia.Move(dia.left(), need(m_picPanel).scaleHeight() - tl.Height() - h,
                     std::max(0, need(tl.m_vxTL).width() - dia.left() + 1), h);
        });
}

void CVw::setShowAudioTrack(bool b) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    const bool ok = svc::guard("CVw.Let.ShowAudioTrack()", [&] {
        if (b == m_ShowAudioTrack)
            return true;
        if (b && !m_IsAudioLoaded && !m_vxDia_readTrack())
            return true;
        m_ShowAudioTrack = b;
        need(m_vxDia).setVisible(b);
        ctrls_resize();
        return true;
    });
    if (!ok) {
        m_ShowAudioTrack = false;
        if (m_vxDia)
            m_vxDia->setVisible(false);
    }
}

// Reads every channel into the diagram. False (after the message) when the file has no audio track,
// one that cannot be read or decoded, or the reader cannot open it; raises on any later failure.
bool CVw::m_vxDia_readTrack() {
    com::HRESULT hr = com::S_OK;
    auto reader = com::createInstance<measure::IVxAudioReader>(measure::CLSID_VxAudioReader, &hr);
    check(hr);
    hr = need(reader.get()).OpenFile(m_AviFileName);
    if (com::FAILED(hr)) {
        QString title;
        if (hr == measure::VXAUDIO_E_NOAUDIO) {
            M_Msg::msgUsr(M_Rc::getRcStr(3245), win::MB_OK, title);
        } else if (hr == measure::VXAUDIO_E_BADTRACK) {
            // A track is there: saying there is none would send the person looking for another.
            M_Msg::msgUsr(M_Rc::getRcStr(3341), win::MB_ICONEXCLAMATION, title);
        } else {
            win::err() = win::ErrState{int32_t(hr), QStringLiteral("VxAudioReader"), com::hresultText(hr), 0};
            QString msg = M_Rc::getRcStr(3246);
            M_Msg::errMsgUsr(msg, win::MB_OK, title);
            win::err().clear();
        }
        m_ShowAudioTrack = false;
        need(m_vxDia).setVisible(false);
        return false;
    }
    auto* dia = dynamic_cast<vxdia::VxDiaCtrl*>(&need(m_vxDia));
    if (!dia)
        svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
    int32_t n = 0;
    check(reader->get_ChannelCount(&n));
    // Every channel is read before the first goes into the diagram, so a failure part way adds
    // nothing that the next show would add a second time.
    std::vector<com::Ptr<measure::IVexaData>> channels;
    for (int32_t i = 0; i < n; ++i) {
        com::Ptr<measure::IVexaData> data;
        hr = need(MMain::vxData.get()).NewData(-1, 1, &data);
        if (com::SUCCEEDED(hr))
            hr = reader->ReadChannel(&need(data.get()), i);
        // A track too long for the memory left, or one whose sound does not decode (a codec or
        // codec settings no decoder takes), is said in words; the next show tries again.
        if (hr == com::E_OUTOFMEMORY || hr == measure::VXAUDIO_E_BADTRACK) {
            channels.clear();
            reader->CloseFile();
            QString title;
            M_Msg::msgUsr(M_Rc::getRcStr(hr == com::E_OUTOFMEMORY ? 3323 : 3341), win::MB_ICONEXCLAMATION,
                          title);
            m_ShowAudioTrack = false;
            need(m_vxDia).setVisible(false);
            return false;
        }
        check(hr);
        channels.push_back(std::move(data));
    }
    for (const auto& data : channels)
        dia->AddData(data.get());
    check(reader->CloseFile());
    m_IsAudioLoaded = true;
    return true;
}
