/*
 * Keeps the array of views and the state that refers to it by index: the focus, the output view,
 * the selection and its subset of sources. Adding, removing or activating a view updates the
 * counts and the grid dimensions, from which vws_resize places the views in the panel. vw_unload
 * shifts later views down, so the indices held here are corrected in the same call. Public
 * commands run inside svc::guard or guardX under the routine's name, while vw() and
 * frmParent_ctrlsEnable raise to whichever routine called them. ctrls_load must come before work
 * on the panel or timer, and preTerminate before destruction.
 */
#include "app/viewctrl/cvwctrl.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_msg.h"
#include "app/viewctrl/cvwctrl_util.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <algorithm>

namespace {

// The space between neighbouring cells; the outer edge of the grid has none.
constexpr int32_t kGap = 10;

using cvwctrl_util::idxText;
using svc::need;
using svc::raiseNotSet;

} // namespace

// ---------------------------------------------------------------- life cycle

CVwCtrl::CVwCtrl() {
    vars_init();
}

CVwCtrl::~CVwCtrl() {
    if (!m_PreTerm) {
        M_Msg::errMsg(QStringLiteral("CVwCtrl.Class_Terminate()"), QStringLiteral("m_PreTerm = False"));
        preTerminate();
    }
}

void CVwCtrl::vars_init() {
    svc::guard("CVwCtrl.vars_init()", [&] {
        m_VwCtrlMode = VWCTRLMODE_ACTIVE;
        m_VidOp = VIDOP_NONE;
        m_Cntr = std::make_unique<C_HRCounter>();
        M_Misc::setLong_empty(m_IdxsSel);
        M_Misc::setLong_empty(m_IdxsSrc);
        // -1 stands for no view, both for the focus and for the output view.
        m_VwIdxFocus = -1;
        m_VwIdxOp = -1;
        m_StroboNumFraFill = 1;
        m_StroboThreshold = 10;
    });
}

void CVwCtrl::vars_free() {
    svc::guard("CVwCtrl.vars_free()", [&] {
        // The mixer references go before the settings windows, and the stopwatch last.
        m_VidMixer = nullptr;
        m_VidMixAgent = nullptr;
        // Let go first, so that the windows' own unload reaches nobody.
        if (frmPrpVidMix* d = m_frmPrpVidMix.get()) {
            m_frmPrpVidMix.reset();
            d->Unload();
        }
        if (frmPrpVidStrobo* d = m_frmPrpVidStrobo.get()) {
            m_frmPrpVidStrobo.reset();
            d->Unload();
        }
        if (m_Cntr) {
            // Without this call the stopwatch's destructor would report a missing preTerminate.
            m_Cntr->preTerminate();
            m_Cntr.reset();
        }
    });
}

void CVwCtrl::preTerminate() {
    svc::guard("CVwCtrl.preTerminate()", [&] {
        // No pass may run on what is torn down below.
        m_playTimer.reset();
        m_IsVidOperating = false;
        // The views go before the panel and the form reference they were loaded with. m_PreTerm is
        // set last and tells the destructor that nothing is left to do.
        vws_unload();
        ctrls_unload();
        vars_free();
        m_PreTerm = true;
    });
}

void CVwCtrl::ctrls_load(forms::Form* frm, forms::Control* cnt, forms::UniMenu* mnuParent) {
    svc::guard("CVwCtrl.ctrls_load()", [&] {
        // The form comes first because the panel and the timer are added to its controls, and the
        // panel precedes the timer because it is passed as the timer's container.
        m_frmParent = frm;
        m_mnuParent_load(mnuParent);
        m_picPanel_load(cnt);
        m_vxAvi_load();
        m_timEvTrigger_load();
    });
}

void CVwCtrl::ctrls_unload() {
    svc::guard("CVwCtrl.ctrls_unload()", [&] {
        // Undoes ctrls_load in reverse. m_frmParent is cleared last, as removing the timer and the
        // panel by name still needs the form.
        m_timEvTrigger_unload();
        m_vxAvi_unload();
        m_picPanel_unload();
        m_mnuParent_unload();
        m_frmParent = nullptr;
    });
}

void CVwCtrl::ctrls_resize() {
    svc::guard("CVwCtrl.ctrls_resize()", [&] { vws_resize(); });
}

void CVwCtrl::ctrls_setRcStr() {
    svc::guard("CVwCtrl.ctrls_setRcStr()", [&] {
        for (int32_t i = 0; i < m_NumVws; ++i)
            vw(i).ctrls_setRcStr();
        ctrls_editRcStr();
    });
}

// The argument has no effect: the pointer shape follows from whether a view action is set.
void CVwCtrl::ctrls_enable(bool) {
    svc::guard("CVwCtrl.ctrls_enable()",
               [&] { need(m_picPanel).setMousePointer(m_VwAction == VWACTION_NONE ? 0 : 2); });
}

void CVwCtrl::ctrls_visible(bool b) {
    svc::guard("CVwCtrl.ctrls_visible()", [&] { need(m_picPanel).setVisible(b); });
}

void CVwCtrl::m_picPanel_load(forms::Control* cont) {
    svc::guard("CVwCtrl.m_picPanel_load()", [&] {
        forms::Form& frm = need(m_frmParent);
        // The generated name is kept because m_picPanel_unload removes the control by name, not by
        // pointer.
        m_picPanelName = QStringLiteral("CVwCtrl_picPanel") + M_GUI::getId();
        m_picPanel = qobject_cast<forms::PictureBox*>(
            frm.controls().Add(QStringLiteral("VB.PictureBox"), m_picPanelName, cont));
        forms::PictureBox& p = need(m_picPanel);
        p.setAppearance(0);
        // Without a container the panel takes the form's own colour.
        p.setBackColor(cont ? cont->backColor() : frm.backColor());
        p.setBorderStyle(0);
        // A starting size until setXYWH or setWH gives the panel its real one.
        p.Move(0, 0, 500, 500);
        p.setScaleMode(3);
        p.setVisible(true);
    });
}

void CVwCtrl::m_picPanel_unload() {
    svc::guard("CVwCtrl.m_picPanel_unload()", [&] {
        if (m_frmParent && !m_picPanelName.isEmpty())
            M_GUI::frm_rmCtrl(m_frmParent, m_picPanelName, false);
        m_picPanelName.clear();
        m_picPanel = nullptr;
    });
}

void CVwCtrl::m_vxAvi_load() {
    svc::guard("CVwCtrl.m_vxAvi_load()", [&] {
        m_vxAviName = QStringLiteral("CVwCtrl_vxAvi_") + M_GUI::getId();
        com::Guid clsid;
        // If the class lookup fails, creation is skipped and hr keeps the lookup's code, so the
        // error raised below carries the code of the step that failed.
        com::HRESULT hr = com::clsidFromProgId(QString::fromLatin1(vxavi::kVxAVIProgId), clsid);
        if (com::SUCCEEDED(hr))
            m_vxAvi = com::createInstance<com::IDispatch>(clsid, &hr);
        if (!m_vxAvi)
            svc::raise(int32_t(hr), QStringLiteral("Cannot create ") + QLatin1String(vxavi::kVxAVIProgId));
        m_vxAvi_connect();
    });
}

void CVwCtrl::m_vxAvi_unload() {
    svc::guard("CVwCtrl.m_vxAvi_unload()", [&] {
        // Undoes m_vxAvi_connect while the control still exists, so it has to come before the
        // reference is released.
        m_vxAvi_disconnect();
        // A file still open for reading or writing is closed before the control goes.
        if (m_vxAvi) {
            com::callMethodByName(m_vxAvi.get(), QStringLiteral("AVIReadClose"));
            com::callMethodByName(m_vxAvi.get(), QStringLiteral("AVIWriteClose"));
        }
        m_vxAvi = nullptr;
        m_vxAviName.clear();
    });
}

void CVwCtrl::m_timEvTrigger_load() {
    svc::guard("CVwCtrl.m_timEvTrigger_load()", [&] {
        m_timEvTriggerName = QStringLiteral("CVwCtrl_timEvTrigger") + M_GUI::getId();
        m_timEvTrigger = qobject_cast<forms::FormTimer*>(
            need(m_frmParent).controls().Add(QStringLiteral("VB.Timer"), m_timEvTriggerName, m_picPanel));
        forms::FormTimer& t = need(m_timEvTrigger);
        // The timer stays idle until timEvTrigger_set gives it an interval and enables it.
        t.setEnabled(false);
        t.setInterval(0);
        // The timer is also the context object, so the connection ends with it. The lambda holds a
        // bare this, which is why the timer must be gone before the controller is.
        QObject::connect(&t, &forms::FormTimer::Timer, &t, [this] { m_timEvTrigger_Timer(); });
    });
}

void CVwCtrl::m_timEvTrigger_unload() {
    svc::guard("CVwCtrl.m_timEvTrigger_unload()", [&] {
        // Stopped first, so that no tick starts an action while the control is being removed.
        if (m_timEvTrigger)
            m_timEvTrigger->setEnabled(false);
        if (m_frmParent && !m_timEvTriggerName.isEmpty())
            M_GUI::frm_rmCtrl(m_frmParent, m_timEvTriggerName, false);
        m_timEvTriggerName.clear();
        m_timEvTrigger = nullptr;
    });
}

// Without a parent form this does nothing, which covers calls before ctrls_load and after
// ctrls_unload. A form that lacks FrmMainIface raises an error, which the calling routine's guard
// receives.
void CVwCtrl::frmParent_ctrlsEnable() {
    if (!m_frmParent)
        return;
    auto* f = dynamic_cast<FrmMainIface*>(m_frmParent);
    if (!f)
        svc::raise(win::ErrNoSuchMember, QStringLiteral("Object doesn't support this property or method"));
    f->ctrls_enable();
}

// ---------------------------------------------------------------- position and size

int32_t CVwCtrl::Top() const {
    return m_picPanel ? m_picPanel->top() : 0;
}

void CVwCtrl::addXY(int32_t dx, int32_t dy) {
    svc::guard("CVwCtrl.addXY()", [&] {
        forms::PictureBox& p = need(m_picPanel);
        // The sums are taken as double because adding two int32_t values near the limit would
        // overflow, which is undefined in C++; CLng then converts the result.
        p.Move(vb::CLng(double(p.left()) + dx), vb::CLng(double(p.top()) + dy));
    });
}

void CVwCtrl::setXY(int32_t X, int32_t Y) {
    svc::guard("CVwCtrl.setXY()", [&] { need(m_picPanel).Move(X, Y); });
}

void CVwCtrl::setXYWH(int32_t X, int32_t Y, int32_t w, int32_t h) {
    svc::guard("CVwCtrl.setXYWH()", [&] {
        // Negative sizes become 0, so a width of -5 is passed on as 0. The views are laid out
        // again afterwards, as their cells derive from the panel's size.
        need(m_picPanel).Move(X, Y, std::max(0, w), std::max(0, h));
        ctrls_resize();
    });
}

void CVwCtrl::setWH(int32_t w, int32_t h) {
    svc::guard("CVwCtrl.setWH()", [&] {
        forms::PictureBox& p = need(m_picPanel);
        p.setWidth(std::max(0, w));
        p.setHeight(std::max(0, h));
        ctrls_resize();
    });
}

// ---------------------------------------------------------------- views and lists

CVw& CVwCtrl::vw(int32_t idx) const {
    if (idx < 0 || idx >= int32_t(m_Vws.size()))
        svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
    return need(m_Vws[std::size_t(idx)].get());
}

// The outside counterpart of vw(): an index out of range is handled by the guard and yields
// nullptr, so callers have to test the result.
CVw* CVwCtrl::Vws(int32_t idx) const {
    return svc::guard(
        "CVwCtrl.Get.Vws()", [&] { return &vw(idx); }, nullptr);
}

int32_t CVwCtrl::numVwsSel() {
    return svc::guard("CVwCtrl.Get.numVwsSel()", [&] { return M_Misc::setLong_numElems(m_IdxsSel); });
}

CVw* CVwCtrl::VwsSel(int32_t idx) const {
    return svc::guard(
        "CVwCtrl.Get.VwsSel()",
        [&] {
            // Positions start at 1 and slot 0 holds no view. With two selected views the list has
            // size 3, and positions 1 and 2 are valid.
            if (idx < 1 || idx >= int32_t(m_IdxsSel.size()))
                svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
            return &vw(m_IdxsSel[std::size_t(idx)]);
        },
        nullptr);
}

int32_t CVwCtrl::numVwsSrc() const {
    return svc::guard("CVwCtrl.Get.numVwsSrc()", [&] { return M_Misc::setLong_numElems(m_IdxsSrc); });
}

CVw* CVwCtrl::VwsSrc(int32_t idx) const {
    return svc::guard(
        "CVwCtrl.Get.VwsSrc()",
        [&] {
            if (idx < 1 || idx >= int32_t(m_IdxsSrc.size()))
                svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
            return &vw(m_IdxsSrc[std::size_t(idx)]);
        },
        nullptr);
}

// Appends a view and then opens the file in it. With two views the count becomes 3 and the file
// goes to index 2; if it does not open, vws_setNum(2) removes that view again and the remaining
// ones are laid out anew.
void CVwCtrl::vws_vidLoadFile(const QString& vidFileName, int32_t nAviMode) {
    svc::guard("CVwCtrl.vws_vidLoadFile()", [&] {
        if (!vws_setNum(m_NumVws + 1))
            return;
        const int32_t idx = m_NumVws - 1;
        if (vw(idx).vidLoadFile(vidFileName, nAviMode, AVI_KEEP, AVI_KEEP, AVI_KEEP)) {
            // Placed in its cell before it is shown, so the view does not appear at a wrong
            // position first.
            ctrls_resize();
            vw(idx).ctrls_visible(true);
            vw_focus(idx);
            // A new view is not selected yet, so this toggling call adds it and leaves the other
            // selected views as they are.
            vw_select(idx, true, false);
        } else {
            vws_setNum(m_NumVws - 1);
            ctrls_resize();
        }
    });
}

void CVwCtrl::vws_setNumVwsXY() {
    svc::guard("CVwCtrl.vws_setNumVwsXY()", [&] {
        int32_t n = m_NumVwsActive;
        // Passive mode counts the views whether active or not, less the output view while a
        // derived video is on: five views with one output need four cells. It must match the
        // choice of views in vws_resize.
        if (m_VwCtrlMode != VWCTRLMODE_ACTIVE)
            n = m_VidOp == VIDOP_NONE ? m_NumVws : m_NumVws - 1;
        M_Misc::dimSqrXY(std::max(0, n), m_NumVwsX, m_NumVwsY);
    });
}

bool CVwCtrl::vws_setNum(int32_t n) {
    return svc::guard("CVwCtrl.vws_setNum()", [&] {
        // The count changes by one step at a time. Going down, n is also the index of the last
        // view: from 3 to 2 removes index 2. Any other n is refused with false.
        if (n == m_NumVws - 1) {
            vw_unload(n, false);
            return true;
        }
        if (n != m_NumVws + 1)
            return false;
        // A view that could not be made leaves no hole in the array.
        if (!vw_load(m_NumVws))
            return false;
        m_NumVws = n;
        ++m_NumVwsActive;
        vws_setNumVwsXY();
        return true;
    });
}

bool CVwCtrl::vw_load(int32_t idx) {
    return svc::guardX("CVwCtrl.vw_load()", idxText(idx), [&] {
        // Views can be appended only, so idx has to be the next free slot.
        if (idx != int32_t(m_Vws.size()))
            svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));
        std::unique_ptr<CVw> made = vwFactory ? vwFactory() : nullptr;
        // Checked before the array is touched, so a factory that returns nullptr leaves the array
        // as it was. The reference stays good after the push_back because the view lives on the
        // heap and only its pointer moves.
        CVw& v = need(made.get());
        m_Vws.push_back(std::move(made));
        v.ctrls_load(this, idx, m_frmParent, m_picPanel);
        v.ctrls_enable(false);
        // The setters reach existing views only, so a new one takes over the current action and
        // drawing settings here.
        v.setVwAction(m_VwAction);
        v.m_DrwColor = m_DrwColor;
        v.m_LineWidth = m_LineWidth;
        v.m_ShowMeasure = m_ShowMeasure;
        return true;
    });
}

void CVwCtrl::vws_unload() {
    svc::guard("CVwCtrl.vws_unload()", [&] {
        while (m_NumVws > 0) {
            const int32_t before = m_NumVws;
            // Index 0 is removed until none is left, since the rest move down each time. Forcing
            // it also removes the sources of a derived video.
            vw_unload(0, true);
            if (m_NumVws < before)
                continue;
            // A removal that failed must not keep shut-down going round: drop what is left.
            for (auto& v : m_Vws)
                if (v)
                    v->preTerminate();
            m_Vws.clear();
            m_NumVws = m_NumVwsActive = 0;
            m_VwIdxFocus = m_VwIdxOp = -1;
            M_Misc::setLong_empty(m_IdxsSel);
            M_Misc::setLong_empty(m_IdxsSrc);
            vws_setNumVwsXY();
        }
    });
}

void CVwCtrl::vws_resize() {
    svc::guard("CVwCtrl.vws_resize()", [&] {
        // An empty grid has no cells to compute, and the divisions below need at least one column
        // and one row.
        if (m_NumVws < 1 || m_NumVwsX < 1 || m_NumVwsY < 1)
            return;
        if (m_VwCtrlMode == VWCTRLMODE_ACTIVE && m_NumVwsActive == 0)
            return;
        forms::PictureBox& p = need(m_picPanel);
        const int32_t H = p.height();
        const int32_t W = p.width();
        // The gaps come off before the division: 500 wide with three columns leaves 480, so cells
        // are 160 wide and start at 0, 170 and 340. A remainder stays unused at the right edge.
        const int32_t cw = vb::intDiv(vb::CLng(double(W) - double(m_NumVwsX - 1) * kGap), m_NumVwsX);
        const int32_t ch = vb::intDiv(vb::CLng(double(H) - double(m_NumVwsY - 1) * kGap), m_NumVwsY);
        int32_t x = 0, y = 0, k = 0;
        for (int32_t i = 0; i < m_NumVws; ++i) {
            CVw& v = vw(i);
            // Passive mode lays out everything but the output view; active mode goes by each
            // view's own mode.
            const bool takesPart =
                m_VwCtrlMode == VWCTRLMODE_PASSIVE ? i != m_VwIdxOp : v.m_VwCtrlMode == VWCTRLMODE_ACTIVE;
            if (!takesPart)
                continue;
            v.setXYWH(x, y, cw, ch);
            ++k;
            // k counts placed views, not array indices, so skipped views leave no empty cell. With
            // three columns the row ends after the third and the sixth placed view.
            if (k % m_NumVwsX != 0) {
                x += cw + kGap;
            } else {
                x = 0;
                y += ch + kGap;
            }
        }
    });
}

// ---------------------------------------------------------------- one-view commands

bool CVwCtrl::vw_unload(int32_t idx, bool bForce) {
    // Removes a view and corrects what refers to views by index. Without bForce, a source of a
    // running derived video is kept and the result is false.
    return svc::guardX("CVwCtrl.vw_unload()", idxText(idx), [&] {
        CVw& gone = vw(idx);
        if (!bForce && m_VidOp != VIDOP_NONE && M_Misc::setLong_isElem(m_IdxsSrc, idx))
            return false;
        if (gone.m_VwType == VWTYPE_VIDOP)
            m_VwIdxOp = -1;
        if (gone.m_VwCtrlMode == VWCTRLMODE_ACTIVE)
            --m_NumVwsActive;
        // Out of the array first, so that whatever its clean-up reports the array stays whole.
        std::unique_ptr<CVw> v = std::move(m_Vws[std::size_t(idx)]);
        m_Vws.erase(m_Vws.begin() + idx);
        m_NumVws = int32_t(m_Vws.size());
        // Each later view learns its new index: removing 1 of 0 to 3 turns the old 2 and 3 into 1
        // and 2.
        for (int32_t i = idx; i < m_NumVws; ++i)
            vw(i).m_Idx = vb::CInt(i);
        v->preTerminate();
        v.reset();
        if (m_NumVws > 0) {
            // The focus stays with its view: a view removed before it moves it down by one.
            if (idx < m_VwIdxFocus) {
                --m_VwIdxFocus;
            } else if (idx == m_VwIdxFocus) {
                // The next view has moved into the freed index and takes the focus; if the last
                // one was removed, the new last one does. With focus on 3 of four views, removing
                // 3 moves it to 2.
                m_VwIdxFocus = std::min(m_VwIdxFocus, m_NumVws - 1);
                vw(m_VwIdxFocus).ctrls_focus(true);
            }
        } else {
            m_VwIdxFocus = -1;
        }
        vws_setNumVwsXY();
        // Both lists hold view indices, so they have to follow the shift as well.
        M_Misc::setLong_rmElemDecIdx(m_IdxsSel, idx);
        M_Misc::setLong_rmElemDecIdx(m_IdxsSrc, idx);
        // An output view at 3 becomes 2 when view 1 goes. If the output view itself was removed,
        // the index is already -1 and stays so.
        if (idx < m_VwIdxOp)
            --m_VwIdxOp;
        return true;
    });
}

void CVwCtrl::vw_active(int32_t idx, bool b) {
    svc::guardX("CVwCtrl.vw_active()", idxText(idx), [&] {
        CVw& v = vw(idx);
        if (b) {
            if (v.m_VwCtrlMode == VWCTRLMODE_ACTIVE)
                return;
            v.setVwCtrlMode(VWCTRLMODE_ACTIVE);
            // A file that no longer opens keeps the view passive; the count stays true.
            if (v.m_VwCtrlMode != VWCTRLMODE_ACTIVE)
                return;
            // The first call toggles and the second selects if needed, so the view ends up
            // selected whatever it was before. Its place among the sources is thereby decided
            // anew, now that it is active.
            vw_select(idx, true, false);
            vw_select(idx, true, true);
            ++m_NumVwsActive;
            vws_setNumVwsXY();
        } else {
            if (v.m_VwCtrlMode != VWCTRLMODE_ACTIVE)
                return;
            vw_select(idx, true, false);
            // The mode is read back afterwards, so the active count drops only if the view really
            // became passive.
            v.setVwCtrlMode(VWCTRLMODE_PASSIVE);
            if (v.m_VwCtrlMode == VWCTRLMODE_ACTIVE)
                return;
            --m_NumVwsActive;
            vws_setNumVwsXY();
            // Passive mode goes on showing the view, so hiding it and closing the gap is needed in
            // active mode alone.
            if (m_VwCtrlMode == VWCTRLMODE_ACTIVE) {
                v.ctrls_visible(false);
                ctrls_resize();
            }
        }
    });
}

// Shared body of the five mode commands; set names the CVw setter, and routine the command that
// errors carry. It passes true, so choosing a mode again does not switch it off, unlike the line
// and rotation commands. The view is resized before it is shown again.
void CVwCtrl::vw_setMode(int32_t idx, const char* routine, void (CVw::*set)(bool)) {
    svc::guardX(routine, idxText(idx), [&] {
        CVw& v = vw(idx);
        v.ctrls_visible(false);
        (v.*set)(true);
        v.ctrls_resize();
        v.ctrls_visible(true);
    });
}

void CVwCtrl::vw_fields(int32_t idx) {
    vw_setMode(idx, "CVwCtrl.vw_fields()", &CVw::setFields);
}
void CVwCtrl::vw_fullFrames(int32_t idx) {
    vw_setMode(idx, "CVwCtrl.vw_fullFrames()", &CVw::setFullframes);
}
void CVwCtrl::vw_jvc100(int32_t idx) {
    vw_setMode(idx, "CVwCtrl.vw_jvc100()", &CVw::setJVC100);
}
void CVwCtrl::vw_jvc100vert(int32_t idx) {
    vw_setMode(idx, "CVwCtrl.vw_jvc100vert()", &CVw::setJVC100Vert);
}
void CVwCtrl::vw_jvc200(int32_t idx) {
    vw_setMode(idx, "CVwCtrl.vw_jvc200()", &CVw::setJVC200);
}

void CVwCtrl::vw_linesHoriz(int32_t idx, int32_t nLines) {
    svc::guardX("CVwCtrl.vw_linesHoriz()", idxText(idx), [&] {
        CVw& v = vw(idx);
        // Choosing the number already in use removes the lines: 3 on a view with 3 gives 0.
        v.setNumHorizLines(vb::CInt(v.m_NumHorizLines == nLines ? 0 : nLines));
    });
}

void CVwCtrl::vw_linesVert(int32_t idx, int32_t nLines) {
    svc::guardX("CVwCtrl.vw_linesVert()", idxText(idx), [&] {
        CVw& v = vw(idx);
        v.setNumVertLines(vb::CInt(v.m_NumVertLines == nLines ? 0 : nLines));
    });
}

void CVwCtrl::vw_mirror(int32_t idx) {
    svc::guardX("CVwCtrl.vw_mirror()", idxText(idx), [&] {
        CVw& v = vw(idx);
        v.setMirror(!v.Mirror());
    });
}

void CVwCtrl::vw_rotate(int32_t idx, int32_t nAngle) {
    svc::guardX("CVwCtrl.vw_rotate()", idxText(idx), [&] {
        CVw& v = vw(idx);
        v.ctrls_visible(false);
        // The current angle chosen again turns the picture back to 0; another angle replaces it.
        v.setRotation(v.Rotation() == nAngle ? 0 : nAngle);
        v.ctrls_resize();
        v.ctrls_visible(true);
    });
}

void CVwCtrl::vw_origSize(int32_t idx) {
    svc::guardX("CVwCtrl.vw_origSize()", idxText(idx), [&] { vw(idx).m_vxVVw_zoom100(); });
}

void CVwCtrl::vw_resetOffsetAndZoom(int32_t idx) {
    svc::guardX("CVwCtrl.vw_resetOffsetAndZoom()", idxText(idx),
                [&] { vw(idx).m_vxVVw_resetOffsetAndZoom(); });
}

void CVwCtrl::vw_showAudioTrack(int32_t idx) {
    svc::guardX("CVwCtrl.vw_showAudioTrack()", idxText(idx), [&] {
        CVw& v = vw(idx);
        v.setShowAudioTrack(!v.ShowAudioTrack());
    });
}

void CVwCtrl::vw_focus(int32_t idx) {
    svc::guardX("CVwCtrl.vw_focus()", idxText(idx), [&] {
        // The keyboard focus is set even when idx already has the view focus, as another control
        // may have taken it. Passing -1 takes the view focus away without giving it to another
        // view.
        if (idx != -1) {
            CVw& v = vw(idx);
            if (v.m_picPanel && v.m_picPanel->visible() && v.m_picPanel->widget())
                v.m_picPanel->widget()->setFocus(Qt::MouseFocusReason);
        }
        if (idx == m_VwIdxFocus)
            return;
        // The old index is tested because it may be -1 or lie past the end of a shortened array.
        if (m_VwIdxFocus >= 0 && m_VwIdxFocus < m_NumVws)
            vw(m_VwIdxFocus).ctrls_focus(false);
        if (idx != -1)
            vw(idx).ctrls_focus(true);
        m_VwIdxFocus = idx;
        frmParent_ctrlsEnable();
    });
}

bool CVwCtrl::vw_shown(int32_t idx) const {
    if (idx < 0 || idx >= int32_t(m_Vws.size()) || !m_Vws[std::size_t(idx)])
        return false;
    const CVw& v = *m_Vws[std::size_t(idx)];
    if (m_VwCtrlMode != VWCTRLMODE_ACTIVE)
        return v.m_VwType == VWTYPE_FILE;
    // The sources behind the output view are active but hidden.
    return v.m_VwCtrlMode == VWCTRLMODE_ACTIVE && v.m_picPanel && v.m_picPanel->visible();
}

void CVwCtrl::vw_focusShown() {
    svc::guard("CVwCtrl.vw_focusShown()", [&] {
        // No focus at all is left as it is; only a focused view that is not shown hands it on.
        if (m_VwIdxFocus < 0 || vw_shown(m_VwIdxFocus))
            return;
        int32_t to = -1;
        for (std::size_t p = 1; p < m_IdxsSel.size() && to < 0; ++p)
            if (vw_shown(m_IdxsSel[p]))
                to = m_IdxsSel[p];
        for (int32_t i = 0; i < m_NumVws && to < 0; ++i)
            if (vw_shown(i))
                to = i;
        vw_focus(to);
    });
}

// Without bKeepSelection, idx becomes the sole selection, or -1 clears it. With bKeepSelection, an
// unselected view is added and a selected one removed, unless bKeepSelected protects it. The
// source list changes along with the selection and takes only views whose isSrc() is true.
void CVwCtrl::vw_select(int32_t idx, bool bKeepSelection, bool bKeepSelected) {
    svc::guardX("CVwCtrl.vw_select()", idxText(idx), [&] {
        if (!bKeepSelection) {
            // The chosen view keeps its flag, so a playing view chosen again plays on where it is.
            const M_Misc::SetLong was = m_IdxsSel;
            for (std::size_t p = 1; p < was.size(); ++p)
                if (was[p] != idx)
                    vw(was[p]).setSelected(false);
            M_Misc::setLong_empty(m_IdxsSel);
            M_Misc::setLong_empty(m_IdxsSrc);
            if (idx != -1) {
                CVw& v = vw(idx);
                M_Misc::setLong_insertElem(m_IdxsSel, idx);
                v.setSelected(true);
                if (v.isSrc())
                    M_Misc::setLong_insertElem(m_IdxsSrc, idx);
            }
        } else if (idx != -1) {
            CVw& v = vw(idx);
            if (!M_Misc::setLong_isElem(m_IdxsSel, idx)) {
                M_Misc::setLong_insertElem(m_IdxsSel, idx);
                v.setSelected(true);
                if (v.isSrc())
                    M_Misc::setLong_insertElem(m_IdxsSrc, idx);
            } else if (!bKeepSelected) {
                M_Misc::setLong_rmElem(m_IdxsSel, idx);
                v.setSelected(false);
                M_Misc::setLong_rmElem(m_IdxsSrc, idx);
            }
        }
        frmParent_ctrlsEnable();
        const bool op = m_VidOp == VIDOP_MIX || m_VidOp == VIDOP_SPLIT || m_VidOp == VIDOP_STROBO;
        // The preparation shows a black output; during playback too it is rendered at once, as a
        // pass renders only when a source shows another frame, and none may come (a source that has
        // ended, playback stopped or slow).
        if (op) {
            // The output's size and rate depend on the sources, so they are prepared again before
            // the frame is rendered.
            vidOp_reset();
            vidOpOut_do();
        }
        if (!m_IsVidOperating)
            return;
        // Playback ends when the new selection no longer suits it: a mix needs exactly two
        // sources, the stroboscope one, and anything else at least one. Deselecting one of two
        // mixed sources leaves n at 1 and clears the flag.
        const int32_t n = numVwsSrc();
        if ((m_VidOp == VIDOP_MIX && n != 2) || (m_VidOp == VIDOP_STROBO && n != 1) ||
            (m_VidOp != VIDOP_MIX && m_VidOp != VIDOP_STROBO && n == 0))
            m_IsVidOperating = false;
    });
}

void CVwCtrl::vw_select_mouseDwn(int32_t idx, int32_t nMouseBtn, int32_t nKeyMask) {
    svc::guardX("CVwCtrl.vw_select_mouseDwn()", idxText(idx), [&] {
        constexpr int32_t kRight = 2;
        // With this key bit clear, a click selects the view alone, except that the output view is
        // toggled so that its sources stay selected.
        if ((nKeyMask & 2) == 0) {
            if (nMouseBtn == kRight && M_Misc::setLong_isElem(m_IdxsSel, idx))
                return; // the selection stays for the context menu
            if (vw(idx).m_VwType == VWTYPE_VIDOP)
                vw_select(idx, true, false);
            else
                vw_select(idx, false, false);
        } else {
            // With the key bit set, other buttons toggle the view, while the right one adds it but
            // does not deselect it.
            vw_select(idx, true, nMouseBtn == kRight);
        }
    });
}

void CVwCtrl::setDrwColor(int32_t nColor) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVwCtrl.Let.DrwColor()", [&] {
        // Stored as well as passed on, because vw_load copies the value into views made later.
        m_DrwColor = nColor;
        for (int32_t i = 0; i < m_NumVws; ++i)
            vw(i).m_DrwColor = nColor;
    });
}

void CVwCtrl::setLineWidth(int32_t nWidth) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVwCtrl.Let.LineWidth()", [&] {
        m_LineWidth = nWidth;
        for (int32_t i = 0; i < m_NumVws; ++i)
            vw(i).m_LineWidth = nWidth;
    });
}

void CVwCtrl::setShowMeasurementsInAllFrames(bool b) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVwCtrl.Let.ShowMeasurementsInAllFrames()", [&] {
        m_ShowMeasure = b;
        for (int32_t i = 0; i < m_NumVws; ++i)
            vw(i).m_ShowMeasure = b;
    });
}

// ---------------------------------------------------------------- later commands

void CVwCtrl::startRepeat(int32_t action, int32_t button, int16_t shift, int32_t interval) {
    // The action, button and key state are stored before the timer is enabled, so the first tick
    // finds them in place.
    m_timAction = action;
    m_timButton = button;
    m_timShift = shift;
    timEvTrigger_set(interval, true);
}

void CVwCtrl::timEvTrigger_set(int32_t interval, bool enabled) {
    svc::guard("CVwCtrl.timEvTrigger_set()", [&] {
        forms::FormTimer& t = need(m_timEvTrigger);
        // The interval is set first, so an enabled timer does not start on the previous one.
        t.setInterval(interval);
        t.setEnabled(enabled);
    });
}

void CVwCtrl::vws_setVwAction(int32_t action) {
    svc::guard("CVwCtrl.vws_setVwAction()", [&] {
        // Choosing the current action again switches it off. The views get the resulting value
        // rather than the argument, so they agree with the controller.
        m_VwAction = action == m_VwAction ? VWACTION_NONE : action;
        for (int32_t i = 0; i < m_NumVws; ++i)
            vw(i).setVwAction(m_VwAction);
        frmParent_ctrlsEnable();
    });
}
