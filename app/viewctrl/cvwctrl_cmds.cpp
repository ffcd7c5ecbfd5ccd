// The controller's mode, making views active or passive, closing the selected views, and the display
// commands that act on every selected source view.
#include "app/services/guard.h"
#include "app/timeline/ctl.h"
#include "app/viewctrl/cvwctrl.h"
#include "app/viewctrl/frmprpvidmix.h"
#include "app/viewctrl/frmprpvidstrobo.h"
#include "platform/forms/kinds.h"

#include <QScopeGuard>

namespace {

constexpr int kHourglass = 11;

using svc::need;

} // namespace

void CVwCtrl::setVwCtrlMode(int32_t nCtrlMode) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVwCtrl.Let.VwCtrlMode()", [&] {
        if (nCtrlMode == m_VwCtrlMode)
            return;
        m_VwCtrlMode = nCtrlMode;
        vws_setNumVwsXY();
        ctrls_visible(false);
        // A step that fails must not leave the whole view area hidden. The focus leaves a view the
        // new mode hides once the views are shown again.
        const auto show = qScopeGuard([&] {
            ctrls_visible(true);
            vw_focusShown();
        });
        const bool active = m_VwCtrlMode == VWCTRLMODE_ACTIVE;
        for (int32_t i = 0; i < m_NumVws; ++i) {
            CVw& v = *Vws(i);
            if (active) {
                if (v.m_VwCtrlMode == VWCTRLMODE_PASSIVE) {
                    v.ctrls_visible(false);
                } else if (v.m_VwType == VWTYPE_FILE) {
                    need(v.m_TL.get()).ctrls_visible(true);
                    v.ctrls_focus(v.m_Focus);
                } else if (v.m_VwType == VWTYPE_VIDOP) {
                    v.ctrls_visible(true);
                }
            } else if (v.m_VwType == VWTYPE_FILE) {
                need(v.m_TL.get()).ctrls_visible(false);
                v.ctrls_focus(v.m_Focus);
                v.ctrls_visible(true);
            } else if (v.m_VwType == VWTYPE_VIDOP) {
                v.ctrls_visible(false);
            }
        }
        if (m_VidOp == VIDOP_MIX && m_frmPrpVidMix)
            m_frmPrpVidMix->setVisible(active);
        else if (m_VidOp == VIDOP_STROBO && m_frmPrpVidStrobo)
            m_frmPrpVidStrobo->setVisible(active);
        ctrls_resize();
    });
}

void CVwCtrl::vws_active(bool b) {
    svc::guard("CVwCtrl.vws_active()", [&] {
        if (numVwsSel() == 0)
            return;
        forms::PictureBox& panel = need(m_picPanel);
        panel.setMousePointer(kHourglass);
        const bool hide = m_VwCtrlMode == VWCTRLMODE_ACTIVE && !b;
        if (hide)
            ctrls_visible(false);
        // The focus moves once the views are shown again, so that the keys follow it.
        const auto restore = qScopeGuard([&] {
            if (hide)
                ctrls_visible(true);
            panel.setMousePointer(0);
            vw_focusShown();
        });
        // From the end: a view made passive leaves the selection behind the positions still to come.
        // Only the views the user sees: a hidden view stays as it is.
        for (int32_t p = numVwsSel(); p >= 1; --p) {
            if (p >= int32_t(m_IdxsSel.size()))
                continue;
            const int32_t idx = m_IdxsSel[std::size_t(p)];
            if (Vws(idx)->m_VwType == VWTYPE_FILE && vw_shown(idx))
                vw_active(idx, b);
        }
    });
}

void CVwCtrl::vws_activeHideSrc() {
    svc::guard("CVwCtrl.vws_activeHideSrc()", [&] {
        const int32_t n = numVwsSrc();
        if (n == 0)
            return;
        forms::PictureBox& panel = need(m_picPanel);
        panel.setMousePointer(kHourglass);
        ctrls_visible(false);
        const auto restore = qScopeGuard([&] {
            ctrls_visible(true);
            panel.setMousePointer(0);
            vw_focusShown();
        });
        // Passive for the layout only: the grid leaves them out, then they are active again (still
        // hidden) and go on feeding the derived video.
        for (int32_t p = n; p >= 1; --p) {
            CVw& v = need(VwsSrc(p));
            v.ctrls_visible(false);
            v.m_VwCtrlMode = VWCTRLMODE_PASSIVE;
        }
        m_NumVwsActive -= n;
        vws_setNumVwsXY();
        ctrls_resize();
        for (int32_t p = n; p >= 1; --p)
            need(VwsSrc(p)).m_VwCtrlMode = VWCTRLMODE_ACTIVE;
        m_NumVwsActive += n;
        vws_setNumVwsXY();
    });
}

void CVwCtrl::vws_close() {
    svc::guard("CVwCtrl.vws_close()", [&] {
        if (numVwsSel() == 0)
            return;
        if (m_VwIdxOp != -1 && m_VwIdxFocus == m_VwIdxOp) {
            setVidOp(VIDOP_NONE);
            return;
        }
        forms::PictureBox& panel = need(m_picPanel);
        panel.setMousePointer(kHourglass);
        const bool hide = m_VwCtrlMode == VWCTRLMODE_ACTIVE;
        if (hide)
            ctrls_visible(false);
        const auto restore = qScopeGuard([&] {
            if (hide)
                ctrls_visible(true);
            panel.setMousePointer(0);
            ctrls_resize();
            vw_focusShown();
        });
        // A closed view leaves the selection, so the same position holds the next one; the output
        // view, the sources of a running derived video and the views the user does not see (passive
        // ones in active mode) stay.
        int32_t p = 1;
        while (p <= numVwsSel()) {
            const int32_t idx = m_IdxsSel[std::size_t(p)];
            if (Vws(idx)->m_Idx != m_VwIdxOp && vw_shown(idx) && vw_unload(idx, false))
                continue;
            ++p;
        }
    });
}

namespace {

// Runs the one-view command on every selected source view the user sees, with the hourglass
// meanwhile. A command that changes the sources' pictures (`picture`) renders the derived video again.
template <class F> void onSrcVws(CVwCtrl& c, const char* routine, F&& cmd, bool picture = false) {
    svc::guard(routine, [&] {
        forms::PictureBox& panel = need(c.m_picPanel);
        panel.setMousePointer(kHourglass);
        const auto restore = qScopeGuard([&] { panel.setMousePointer(0); });
        bool changed = false;
        for (int32_t p = 1; p <= c.numVwsSrc(); ++p) {
            const int32_t idx = c.idxsSrc()[std::size_t(p)];
            if (!c.vw_shown(idx))
                continue;
            cmd(idx);
            changed = true;
        }
        if (picture && changed)
            c.vidOp_srcChanged();
    });
}

} // namespace

void CVwCtrl::vws_fields() {
    onSrcVws(
        *this, "CVwCtrl.vws_fields()", [&](int32_t i) { vw_fields(i); }, true);
}
void CVwCtrl::vws_fullFrames() {
    onSrcVws(
        *this, "CVwCtrl.vws_fullFrames()", [&](int32_t i) { vw_fullFrames(i); }, true);
}
void CVwCtrl::vws_jvc100() {
    onSrcVws(
        *this, "CVwCtrl.vws_jvc100()", [&](int32_t i) { vw_jvc100(i); }, true);
}
void CVwCtrl::vws_jvc100vert() {
    onSrcVws(
        *this, "CVwCtrl.vws_jvc100vert()", [&](int32_t i) { vw_jvc100vert(i); }, true);
}
void CVwCtrl::vws_jvc200() {
    onSrcVws(
        *this, "CVwCtrl.vws_jvc200()", [&](int32_t i) { vw_jvc200(i); }, true);
}
void CVwCtrl::vws_linesHoriz(int32_t nLines) {
    onSrcVws(*this, "CVwCtrl.vws_linesHoriz()", [&](int32_t i) { vw_linesHoriz(i, nLines); });
}
void CVwCtrl::vws_linesVert(int32_t nLines) {
    onSrcVws(*this, "CVwCtrl.vws_linesVert()", [&](int32_t i) { vw_linesVert(i, nLines); });
}
void CVwCtrl::vws_mirror() {
    onSrcVws(
        *this, "CVwCtrl.vws_mirror()", [&](int32_t i) { vw_mirror(i); }, true);
}
void CVwCtrl::vws_origSize() {
    onSrcVws(*this, "CVwCtrl.vws_origSize()", [&](int32_t i) { vw_origSize(i); });
}
void CVwCtrl::vws_resetOffsetAndZoom() {
    onSrcVws(*this, "CVwCtrl.vws_resetOffsetAndZoom()", [&](int32_t i) { vw_resetOffsetAndZoom(i); });
}
void CVwCtrl::vws_rotate(int32_t nAngle) {
    onSrcVws(
        *this, "CVwCtrl.vws_rotate()", [&](int32_t i) { vw_rotate(i, nAngle); }, true);
}
void CVwCtrl::vws_showAudioTrack() {
    onSrcVws(*this, "CVwCtrl.vws_showAudioTrack()", [&](int32_t i) { vw_showAudioTrack(i); });
}
