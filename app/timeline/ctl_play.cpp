// The timeline's play, start, step and end buttons, the events of its timeline control, and its step
// in the playback loop. Every user action goes to the view controller; the timeline never moves its
// own time in answer to a click.
#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "app/timeline/ctl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"

namespace {

struct BtnInfo {
    const char* role;
    const char* on;
    const char* off;
    int fromRight; // button widths from the panel's right edge
};

const BtnInfo kBtns[CTL::BtnCount] = {
    {"_picPlay_", "play.bmp", "play_dis.bmp", 5},
    {"_picBeginning_", "gotoStart.bmp", "gotoStart_dis.bmp", 4},
    {"_picStepBack_", "stepLft.bmp", "stepLft_dis.bmp", 3},
    {"_picStepForward_", "stepRgt.bmp", "stepRgt_dis.bmp", 2},
    {"_picEnd_", "gotoEnd.bmp", "gotoEnd_dis.bmp", 1},
};

const char* const kEnableName[CTL::BtnCount] = {"CTL.m_picPlay_enable()", "CTL.m_picBeginning_enable()",
                                                "CTL.m_picStepBack_enable()", "CTL.m_picStepForward_enable()",
                                                "CTL.m_picEnd_enable()"};
const char* const kDownName[CTL::BtnCount] = {"CTL.m_picPlay_MouseDown()", "CTL.m_picBeginning_MouseDown()",
                                              "CTL.m_picStepBack_MouseDown()",
                                              "CTL.m_picStepForward_MouseDown()", "CTL.m_picEnd_MouseDown()"};

QString btnPicture(const char* file) {
    return forms::programPath(QStringLiteral("Img\\_24x24\\") + QLatin1String(file));
}

} // namespace

CVwCtrlIface& CTL::ctrl() const {
    CVwCtrlIface* c = vw().VwCtrl();
    if (!c)
        svc::raiseNotSet();
    return *c;
}

// ---------------------------------------------------------------- buttons

void CTL::btns_load() {
    forms::Controls& ctrls = m_frmParent->controls();
    for (int b = 0; b < BtnCount; ++b) {
        m_btnNames[b] = QStringLiteral("CTL") + QLatin1String(kBtns[b].role) + M_GUI::getId();
        auto* p = qobject_cast<forms::PictureBox*>(
            ctrls.Add(QStringLiteral("VB.PictureBox"), m_btnNames[b], m_picPanel));
        m_btns[b] = p;
        if (!p)
            svc::raiseNotSet();
        p->setAppearance(0);
        p->setBorderStyle(0);
        p->setScaleMode(3);
        p->setTop((m_picPanel->height() - p->height()) / 2);
        p->setAutoSize(true);
        p->setVisible(true);
        const Btn which = Btn(b);
        QObject::connect(
            p, &forms::Control::MouseDown, p,
            [this, which](int button, int shift, float, float) { btn_MouseDown(which, button, shift); });
        QObject::connect(p, &forms::Control::MouseUp, p, [this, which](int button, int shift, float, float) {
            btn_MouseUp(which, button, shift);
        });
        // A new button is disabled and shows its disabled picture.
        m_btnEnabled[b] = true;
        btn_enable(which, false);
    }
}

void CTL::btns_unload() {
    for (int b = BtnCount - 1; b >= 0; --b) {
        if (m_frmParent && !m_btnNames[b].isEmpty())
            M_GUI::frm_rmCtrl(m_frmParent, m_btnNames[b], false);
        m_btnNames[b].clear();
        m_btns[b] = nullptr;
    }
}

void CTL::btns_resize() {
    const int32_t w = m_picPanel->scaleWidth();
    const int32_t playW = m_btns[BtnPlay] ? m_btns[BtnPlay]->width() : 0;
    m_vxTL->setWidth(std::max(0, w - 5 * playW));
    for (int b = 0; b < BtnCount; ++b)
        if (forms::PictureBox* p = m_btns[b])
            p->setLeft(w - kBtns[b].fromRight * p->width());
}

void CTL::btn_enable(Btn b, bool on) {
    svc::guard(kEnableName[b], [&] {
        if (b != BtnPlay && m_btnEnabled[b] == on)
            return;
        m_btnEnabled[b] = on;
        forms::PictureBox* p = m_btns[b];
        if (!p)
            return;
        const char* file = kBtns[b].off;
        if (on)
            file = b == BtnPlay && m_Vw && m_Vw->IsVidPlaying() ? "pause.bmp" : kBtns[b].on;
        p->setPicture(forms::LoadPicture(btnPicture(file)));
    });
}

void CTL::m_picStepBack_enable(bool b) {
    btn_enable(BtnStepBack, b);
}

void CTL::btns_enable(bool b) {
    svc::guard("CTL.btns_enable()", [&] {
        if (!b) {
            for (int i = 0; i < BtnCount; ++i)
                btn_enable(Btn(i), false);
            return;
        }
        const float tMin = tl().timeMin();
        const float tMax = tl().timeMax();
        const float t = tl().time();
        btn_enable(BtnStepBack, tMin < t);
        btn_enable(BtnStepForward, t < tMax);
        auto three = [&](bool play, bool start, bool end) {
            btn_enable(BtnPlay, play);
            btn_enable(BtnBeginning, start);
            btn_enable(BtnEnd, end);
        };
        if (m_TimeRangesMin == m_TimeRangesMax)
            three(false, false, false);
        else if (float(m_TimeRangesMin) == t)
            three(true, false, true);
        else if (float(m_TimeRangesMax) == t)
            three(true, true, false);
        else if (!vw().IsVidPlaying())
            three(true, true, true);
    });
}

void CTL::m_picStepBack_do(int16_t) {
    svc::guard("CTL.m_picStepBack_do()", [&] { ctrl().vidTimeInc(-1.0 / fps(), true); });
}

void CTL::m_picStepForward_do(int16_t) {
    svc::guard("CTL.m_picStepForward_do()", [&] { ctrl().vidTimeInc(1.0 / fps(), true); });
}

void CTL::btn_MouseDown(Btn b, int32_t button, int32_t shift) {
    svc::guard(kDownName[b], [&] {
        constexpr int32_t kLeft = 1, kRight = 2;
        CTLViewIface& v = vw();
        CVwCtrlIface& c = ctrl();
        // Any press on the timeline focuses its view, whichever button it acts on.
        c.vw_focus(v.Idx());
        switch (b) {
        case BtnBeginning:
        case BtnEnd:
            if (button != kLeft)
                return;
            if (b == BtnBeginning)
                c.vidTimeGotoRangesMin(true);
            else
                c.vidTimeGotoRangesMax(true);
            return;
        case BtnPlay:
            if (button != kLeft && button != kRight)
                return;
            if (!c.isVidOperating() || v.IsVidPlaying())
                c.vidOp_do(!c.isVidOperating(), button == kRight);
            else if (shift == 2)
                c.vw_select(v.Idx(), true, true);
            else
                c.vw_select(v.Idx(), false, false);
            return;
        case BtnStepBack:
        case BtnStepForward:
            if (button != kLeft)
                return;
            if (b == BtnStepBack)
                m_picStepBack_do(int16_t(shift));
            else
                m_picStepForward_do(int16_t(shift));
            c.startRepeat(b == BtnStepBack ? TIMACTION_STEPBACK : TIMACTION_STEPFORWARD, button,
                          int16_t(shift), 200);
            return;
        case BtnCount:
            return;
        }
    });
}

void CTL::btn_MouseUp(Btn b, int32_t, int32_t) {
    if (b != BtnStepBack && b != BtnStepForward)
        return;
    svc::guard(b == BtnStepBack ? "CTL.m_picStepBack_MouseUp()" : "CTL.m_picStepForward_MouseUp()", [&] {
        CVwCtrlIface& c = ctrl();
        c.vw_focus(vw().Idx());
        c.timEvTrigger_set(0, false);
    });
}

// ---------------------------------------------------------------- events of the control

void CTL::events_connect() {
    // A press anywhere on the strip focuses the view before the control acts on it, so that the
    // timeline menu's commands, which act on the focused view, reach the view that was clicked.
    for (forms::Control* on : {static_cast<forms::Control*>(m_picPanel), m_vxTL})
        if (on)
            QObject::connect(
                on, &forms::Control::MouseDown, on,
                [this](int button, int shift, float x, float y) { m_vxTL_MouseDown(button, shift, x, y); });
    auto* c = qobject_cast<vxtimeline::VxTimeLineCtrl*>(m_vxTL);
    if (!c)
        return;
    QObject::connect(c, &vxtimeline::VxTimeLineCtrl::TimeChanged, c,
                     [this](float t) { m_vxTL_TimeChanged(t); });
    QObject::connect(c, &vxtimeline::VxTimeLineCtrl::ItemChanged, c,
                     [this](int band, int index, float t) { m_vxTL_ItemChanged(band, index, t); });
    QObject::connect(
        c, &vxtimeline::VxTimeLineCtrl::ItemClicked, c,
        [this](int band, int index, int flags, float t) { m_vxTL_ItemClicked(band, index, flags, t); });
    QObject::connect(c, &vxtimeline::VxTimeLineCtrl::RangeChanged, c,
                     [this](int band, int index, int what, float s, float e, int flags) {
                         m_vxTL_RangeChanged(band, index, what, s, e, flags);
                     });
    QObject::connect(c, &vxtimeline::VxTimeLineCtrl::RangeClicked, c,
                     [this](int band, int index, int flags, int part, float t) {
                         m_vxTL_RangeClicked(band, index, flags, part, t);
                     });
    QObject::connect(
        c, &vxtimeline::VxTimeLineCtrl::BandClicked, c,
        [this](int band, int shift, float t, int code) { m_vxTL_BandClicked(band, shift, t, code); });
}

void CTL::m_vxTL_MouseDown(int32_t, int32_t, float, float) {
    svc::guard("CTL.m_vxTL_MouseDown()", [&] { ctrl().vw_focus(vw().Idx()); });
}

void CTL::m_vxTL_TimeChanged(float t) {
    svc::guard("CTL.m_vxTL_TimeChanged()", [&] {
        if (t == CTL_NO_TIME || !m_Enabled)
            return;
        CVwCtrlIface& c = ctrl();
        c.vw_focus(vw().Idx());
        // The pointer's time goes to the nearest frame: a pixel rounded a hair before a frame's time
        // would otherwise land one frame early.
        const double f = fps();
        c.vidTimeGoto(time_adjust(M_Misc::s2d(t) + (f > 0 ? 0.5 / f : 0)), true);
    });
}

void CTL::m_vxTL_ItemChanged(int32_t band, int32_t index, float t0) {
    svc::guard("CTL.m_vxTL_ItemChanged()", [&] {
        if (t0 == CTL_NO_TIME || !m_Enabled)
            return;
        ctrl().vw_focus(vw().Idx());
        const double t = time_adjust(eventTime(t0));
        const int32_t id = tl().itemIdAt(band, index);
        m_idSelItem = id;
        if (keyframe_isId(id)) {
            const int32_t f = time2fraNr(t);
            if (std::size_t(id) < keyframes().size())
                m_model.keyframeSet(std::size_t(id), f);
            tl().setItemTime(band, id, float(t));
            tl().setItemCaption(band, id, keyframe_captionTF(t, f));
        }
        m_idSelItem = CTL_ID_NONE;
    });
}

void CTL::m_vxTL_ItemClicked(int32_t band, int32_t index, int32_t flags, float t0) {
    svc::guard("CTL.m_vxTL_ItemClicked()", [&] {
        if (t0 == CTL_NO_TIME || !m_Enabled || vw().IsVidPlaying())
            return;
        CVwCtrlIface& c = ctrl();
        c.vw_focus(vw().Idx());
        m_idSelItem = tl().itemIdAt(band, index);
        if (flags & 32)
            c.vidTimeGoto(time_adjust(eventTime(t0)), true);
        else if (flags & 16)
            c.ctxTL_show(ctxTL_flags());
        m_idSelItem = CTL_ID_NONE;
    });
}

void CTL::m_vxTL_RangeClicked(int32_t band, int32_t index, int32_t, int32_t, float t0) {
    svc::guard("CTL.m_vxTL_RangeClicked()", [&] {
        if (t0 == CTL_NO_TIME || !m_Enabled || ctrl().isVidOperating())
            return;
        ctrl().vw_focus(vw().Idx());
        m_idSelItem = tl().rangeIdAt(band, index);
        ctrl().ctxTL_show(ctxTL_flags());
        m_idSelItem = CTL_ID_NONE;
    });
}

void CTL::m_vxTL_BandClicked(int32_t, int32_t, float, int32_t code) {
    svc::guard("CTL.m_vxTL_BandClicked()", [&] {
        if (vw().IsVidPlaying() || !m_Enabled)
            return;
        CVwCtrlIface& c = ctrl();
        c.vw_focus(vw().Idx());
        if (code != 16)
            return;
        // No marker or range lies under the click: an id left from an earlier drag must not reach
        // the menu's commands (Range > Delete would remove the range dragged last).
        m_idSelItem = CTL_ID_NONE;
        c.ctxTL_show(ctxTL_flags());
    });
}

// ---------------------------------------------------------------- playback step

bool CTL::vidPlay_settle() {
    bool changed = false;
    svc::guard("CTL.vidPlay_settle()", [&] {
        // Out of playback nothing holds: the view's time stays where it followed the clock to.
        m_playHold = false;
        if (m_Vw && vw().vxVVw_AVIFrame() != time2fraNr(m_Time))
            changed = vw().vidShowFra(time2fraNr(m_Time));
        return true;
    });
    return changed;
}

bool CTL::vidPlay_timeCntr(double tCntr) {
    bool shown = false;
    const bool ok = svc::guard("CTL.vidPlay_timeCntr()", [&] {
        CTLViewIface& v = vw();
        double tNew = frameTime(tCntr + m_VidPlayTimeOffset);
        double tCur = m_Time;
        // Ranges by the frames they hold: an edge may lie inside its frame, and a time snapped to the
        // start of that frame still shows a frame of the range.
        const auto rangeOf = [&](double t, bool after) -> int32_t {
            const int32_t f = time2fraNr(t);
            for (int32_t k = 1; k <= m_NumRanges; ++k) {
                const TLRange& r = ranges()[std::size_t(k - 1)];
                const int32_t first = time2fraNr(r.tStart);
                if (after ? f < first : first <= f && f <= time2fraNr(r.tEnd))
                    return k;
            }
            return int32_t(-1);
        };
        // Every gap between two ranges passed since the last step is jumped, however many. A range's
        // last frame lasts its whole period before the gap, so the next range starts with its first
        // frame (measuring the gap from the range's end itself skipped that frame).
        for (;;) {
            int32_t k = rangeOf(tCur, false);
            if (k < 0)
                k = 1;
            const int32_t lastFrame = time2fraNr(ranges()[std::size_t(k - 1)].tEnd);
            if (time2fraNr(tNew) <= lastFrame)
                break;
            const int32_t n = rangeOf(tCur, true);
            if (n < 0) {
                tNew = m_TimeRangesMax;
                break;
            }
            const double gap = ranges()[std::size_t(n - 1)].tStart - fraNr2time(lastFrame + 1);
            m_VidPlayTimeOffset += gap;
            tNew += gap;
            tCur = ranges()[std::size_t(n - 1)].tStart;
        }
        // The grid of synchronised time is the frames' own only without synchronisation points. The
        // end of the ranges stays as it is: playback ends on reaching it.
        if (tNew < m_TimeRangesMax)
            tNew = frameTime(tNew);
        if (tNew != m_Time) {
            m_Time = tNew;
            shown = v.vidPlayShowFra(time2fraNr(m_Time));
            tl().setTime(m_Time);
            tl().setBandCaption(0, vxTLBand_captionT(m_Time));
            if (v.ShowAudioTrack())
                v.vxDia_setCursorTime(tl().time());
        } else if (v.vxVVw_AVIFrame() != time2fraNr(m_Time)) {
            shown = v.vidPlayShowFra(time2fraNr(m_Time)); // its picture was not made in the last pass
        }
        // Unsnapped: the views of a playback keep one time, whatever their frame rates.
        m_TimeSync = tCntr + m_VidPlayTimeOffset;
        if (m_Time >= m_TimeRangesMax) {
            v.setIsVidPlaying(false);
            const int32_t last = time2fraNr(m_Time);
            m_Time = m_TimeRangesMax;
            tl().setTime(m_Time);
            // The last frame is shown however long its picture takes.
            if (v.vxVVw_AVIFrame() != last)
                shown = v.vidShowFra(last) || shown;
            // Past its end the view keeps its last frame and its time goes on with the others'; its
            // buttons rest as those of a view that held from the start (no pause button of a view
            // that no longer plays).
            m_playHold = true;
            btns_enable(false);
        }
        return true;
    });
    // A step that failed takes the view out of playback, so the loop ends once no other view plays.
    if (!ok && m_Vw)
        m_Vw->setIsVidPlaying(false);
    return ok && shown;
}
