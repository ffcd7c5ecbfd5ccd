/*
 * Keeps a timeline control, the picture of its view and a time model of ranges, keyframes and
 * synchronisation points in step. Times on the axis are synchronised times; the view counts in its
 * own time, and fraNr2time and time2fraNr cross between the two by way of the synchronisation
 * points. Markers carry consecutive ids from a base for their kind, in the model's order, so
 * adding or removing one renumbers those behind it. ctrls_load or ctrls_attach has to come first,
 * then vidInit for each video, and preTerminate before destruction. Jumps go through time_goto or
 * fra_goto, which update picture, marker, caption and audio cursor together.
 */
#include "app/timeline/ctl.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kErrDivisionByZero = 11;
constexpr int32_t kRangeColor = M_Misc::RGB(110, 120, 140);

// A number in its default text: up to 15 significant digits.
QString numText(double v) {
    // The 'g' format writes its exponent in lower case, so 1e+20 is turned into 1E+20 below.
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1String("e+"), QLatin1String("E+")).replace(QLatin1String("e-"), QLatin1String("E-"));
    return s;
}

QString fmt3(double v) {
    return QString::number(v, 'f', 3);
}

using svc::raiseNotSet;

} // namespace

// ---------------------------------------------------------------- the time model's faults and grid

void CTL::Faults::fail(TimeFault f) const {
    // Division as the program computes it: by zero is an error, never an infinity.
    if (f == TimeFault::Overflow)
        svc::raise(win::ErrOverflow, QStringLiteral("Overflow"));
    // Any fault other than Overflow ends here, so a new kind needs a branch of its own above.
    svc::raise(kErrDivisionByZero, QStringLiteral("Division by zero"));
}

int32_t CTL::Faults::fixOverflow(double x) const {
    // Reports the overflow as the helper does everywhere else and goes on with its answer.
    return M_Misc::myFix(x);
}

// Reported but not raised: control returns to the model, which goes on with its calculation.
void CTL::Faults::orderError(bool fromSync, double t) const {
    M_Msg::errMsg(QLatin1String(fromSync ? "CTL.time_sync2vw(): t < .tSync: t = "
                                         : "CTL.time_vw2sync(): t < .tVw: t = ") +
                      numText(t),
                  QString());
}

// Gives the time model the frame grid of this view, with the synchronisation points already
// applied. It holds only a reference and is made as a temporary for one call, so the model must
// not keep it.
class CTL::Grid final : public FrameGrid {
public:
    explicit Grid(CTL& c) : c_(c) {}
    double fps() const override { return c_.fps(); }
    double fraNr2time(int32_t fraNr) const override { return c_.fraNr2time(fraNr); }
    int32_t time2fraNr(double t) const override { return c_.time2fraNr(t); }

private:
    CTL& c_;
};

CTL::CTL() {
    vars_init();
}

// A fallback for an owner that did not call preTerminate. The flag is set as its last step, so a
// run that broke off halfway is made up for here too.
CTL::~CTL() {
    if (!m_PreTerm) {
        M_Msg::errMsg(QStringLiteral("CTL.Class_Terminate()"), QStringLiteral("m_PreTerm = False"));
        preTerminate();
    }
}

// Clears the model only. Markers on the control are not touched, which is why preTerminate unloads
// the controls before it comes here.
void CTL::vars_init() {
    m_idSelItem = CTL_ID_NONE;
    m_model.rangeClear();
    m_model.syncPtClear();
    m_model.keyframeClear();
}

void CTL::vars_free() {
    vars_init();
}

// Access through vw() and tl() turns a view or control that is not there into a raised error
// instead of a null dereference.
CTLViewIface& CTL::vw() const {
    if (!m_Vw)
        raiseNotSet();
    return *m_Vw;
}

TimeLineControl& CTL::tl() const {
    if (!m_tl)
        raiseNotSet();
    return *m_tl;
}

// Asked of the view at each use and not stored, so a switch between frames and fields counts from
// the next calculation on.
double CTL::fps() const {
    return vw().AviFrameRate();
}

// ---------------------------------------------------------------- life cycle and layout

void CTL::preTerminate() {
    svc::guard("CTL.preTerminate()", [&] {
        ctrls_unload();
        vars_free();
        m_PreTerm = true;
    });
}

void CTL::ctrls_load(CTLViewIface* vw, forms::Form* frm, forms::Control* cont) {
    svc::guard("CTL.ctrls_load()", [&] {
        m_Vw = vw;
        m_frmParent = frm;
        if (!frm)
            raiseNotSet();
        forms::Controls& ctrls = frm->controls();

        // The name is kept because ctrls_unload removes the control from the form by it.
        m_picPanelName = QStringLiteral("CTL_picPanel_") + M_GUI::getId();
        auto* panel = qobject_cast<forms::PictureBox*>(
            ctrls.Add(QStringLiteral("VB.PictureBox"), m_picPanelName, cont));
        m_picPanel = panel;
        panel->setAppearance(0);
        panel->setBorderStyle(0);
        panel->setBackColor(cont ? cont->backColor() : frm->backColor());
        panel->setScaleMode(3);
        panel->Move(0, 0, 500, 41);
        panel->setVisible(true);

        m_vxTLName = QStringLiteral("CTL_vxTL_") + M_GUI::getId();
        m_vxTL = ctrls.Add(QString::fromLatin1(kVxTimeLineProgId), m_vxTLName, panel);
        // The control may offer the interface itself, or else gets an adapter. m_tl points to
        // either one without owning it; the adapter belongs to m_tlAdapter.
        if (auto* direct = dynamic_cast<TimeLineControl*>(m_vxTL)) {
            m_tl = direct;
        } else {
            m_tlAdapter = adaptTimeLineControl(m_vxTL);
            m_tl = m_tlAdapter.get();
        }
        if (!m_tl)
            svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
        m_tl->setBackColors(0, M_Misc::RGB(0, 10, 30));
        m_tl->setupBand(0, M_Misc::RGB(240, 240, 230));
        m_vxTL->Move(0, 0, 100, panel->height());
        // A provisional axis end, until vidInit sets the one of the video.
        m_tl->setTimeMax(10);
        m_vxTL->setVisible(true);
        // Connected after the set-up, so none of the calls above can reach a handler through these
        // connections.
        events_connect();
        btns_load();
    });
}

// Takes a control that someone else owns and must keep alive until ctrls_unload. No panel is made,
// so without an earlier ctrls_load the layout methods, such as ctrls_resize and Height, raise an
// error.
void CTL::ctrls_attach(CTLViewIface* vw, TimeLineControl* tl) {
    m_Vw = vw;
    m_tl = tl;
}

void CTL::ctrls_unload() {
    btns_unload();
    // The timeline goes before the panel, which is its container. After ctrls_attach alone there
    // is no form and there are no names, so nothing is removed.
    if (m_frmParent) {
        if (!m_vxTLName.isEmpty())
            M_GUI::frm_rmCtrl(m_frmParent, m_vxTLName, false);
        if (!m_picPanelName.isEmpty())
            M_GUI::frm_rmCtrl(m_frmParent, m_picPanelName, false);
    }
    m_vxTLName.clear();
    m_picPanelName.clear();
    // Cleared before the adapter is destroyed, as it may point into it.
    m_tl = nullptr;
    m_tlAdapter.reset();
    m_vxTL = nullptr;
    m_picPanel = nullptr;
    m_frmParent = nullptr;
    m_Vw = nullptr;
}

void CTL::ctrls_resize() {
    svc::guard("CTL.ctrls_resize()", [&] {
        if (!m_picPanel || !m_vxTL)
            raiseNotSet();
        btns_resize();
    });
}

void CTL::ctrls_enable(bool b) {
    svc::guard("CTL.ctrls_enable()", [&] {
        m_Enabled = b;
        btns_enable(b);
    });
}

void CTL::ctrls_setRcStr() {
    svc::guard("CTL.ctrls_setRcStr()",
               [&] { tl().setBandCaption(0, vxTLBand_captionTF(m_Time, vw().vxVVw_AVIFrame())); });
}

void CTL::ctrls_visible(bool b) {
    svc::guard("CTL.ctrls_visible()", [&] {
        if (!m_picPanel)
            raiseNotSet();
        m_picPanel->setVisible(b);
    });
}

int32_t CTL::Height() {
    return svc::guard("CTL.Get.Height()", [&] {
        if (!m_picPanel)
            raiseNotSet();
        return int32_t(m_picPanel->height());
    });
}

void CTL::setXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
    svc::guard("CTL.setXYWH()", [&] {
        if (!m_picPanel)
            raiseNotSet();
        // A negative size, as a very small window can produce, becomes 0.
        m_picPanel->Move(x, y, std::max(0, w), std::max(0, h));
        ctrls_resize();
    });
}

// ---------------------------------------------------------------- stop watch and context flags

double CTL::ClockTime() {
    return svc::guard("CTL.Get.ClockTime()", [&] { return m_model.clockReading(m_Time); });
}

void CTL::clock_init() {
    svc::guard("CTL.clock_init()", [&] {
        TimeLineControl& c = tl();
        // clockStart says whether a marker is still to be made. A clock that already runs starts
        // anew and its marker is only moved.
        if (!m_model.clockStart(m_Time)) {
            c.setItemTime(0, CTL_ID_CLOCK, float(m_ClockTime0));
        } else {
            c.addItem(0, CTL_ID_CLOCK, CTL_STYLE_CLOCK, float(m_ClockTime0));
            c.setItemCaption(0, CTL_ID_CLOCK, M_Rc::getRcStr(1315));
        }
    });
}

void CTL::clock_rm() {
    svc::guard("CTL.clock_rm()", [&] {
        if (m_NumClocks <= 0)
            return;
        // The id comes from the number of clocks, so the marker has to go before clockStop changes
        // the model.
        tl().removeItem(0, CTL_ID_CLOCK + m_NumClocks - 1);
        tl().refresh();
        m_model.clockStop();
    });
}

int32_t CTL::ctxTL_flags() {
    return svc::guard("CTL.ctxTL_flags()", [&] {
        int32_t flags = 0;
        int32_t fraNr = 0;
        // Every condition is evaluated, as the menu's checks have effects of their own (the
        // controller's check of a new point runs on every call).
        const bool kfNew = keyframe_checkNew(m_Time, fraNr);
        if (kfNew && m_NumKeyFrames < CTL_MAX_ITEMS)
            flags += CTXTL_KEYFRAME_SET;
        if (m_NumKeyFrames > 0)
            flags += CTXTL_KEYFRAME_DELALL;
        if (m_NumKeyFrames > 0 && keyframe_isId(m_idSelItem))
            flags += CTXTL_KEYFRAME_DEL;
        CVwCtrlIface* ctrl = vw().VwCtrl();
        if (!ctrl)
            raiseNotSet();
        const bool manySel = ctrl->numVwsSel() > 1;
        const bool room = m_NumSyncPts < CTL_MAX_ITEMS;
        double tSync = 0;
        const bool syncNew = ctrl->syncPt_checkNew(tSync);
        if (manySel && room && syncNew)
            flags += CTXTL_SYNCPT_SET;
        if (m_NumSyncPts > 0)
            flags += CTXTL_SYNCPT_DELALL;
        if (m_NumSyncPts > 0 && syncPt_isId(m_idSelItem))
            flags += CTXTL_SYNCPT_DEL;
        // Compared in single precision, as the control holds its times. Against the double, an
        // axis end of 9.52 that comes back as 9.5200005 would seem to lie past a range ending at
        // 9.52, and an insertion would be offered where there is no room.
        if (tl().timeMax() > float(m_TimeRangesMax))
            flags += CTXTL_RANGE_INSERT;
        // The only range cannot be deleted; range_rm refuses it as well.
        if (range_isId(m_idSelItem) && m_NumRanges > 1)
            flags += CTXTL_RANGE_DEL;
        if (m_NumClocks > 0)
            flags += CTXTL_CLOCK_DEL;
        return flags;
    });
}

// ---------------------------------------------------------------- navigation

QString CTL::vxTLBand_captionTF(double t, int32_t f) {
    return svc::guard("CTL.vxTLBand_captionTF()", [&] {
        return M_Rc::getRcStr(1020) + QLatin1Char(' ') + fmt3(t) + QStringLiteral("     ") +
               M_Rc::getRcStr(1006) + QLatin1Char(' ') + QString::number(f);
    });
}

// Works the frame number out from the time, while time_goto and fra_goto show the number the view
// reports.
QString CTL::vxTLBand_captionT(double t) {
    return svc::guard("CTL.vxTLBand_captionT()", [&] { return vxTLBand_captionTF(t, time2fraNr(t)); });
}

void CTL::time_goto(double t) {
    svc::guard("CTL.time_goto()", [&] {
        m_playHold = false;
        // m_TimeSync keeps the time asked for, even past the end of this view, while m_Time is
        // held on the axis. With an end of 9.52 a jump to 12 gives m_TimeSync 12 and m_Time 9.52,
        // so later steps stay level with longer views.
        m_TimeSync = t <= m_TimeMin ? m_TimeMin : t;
        m_Time = frameTime(t);
        CTLViewIface& v = vw();
        // The picture goes first: the caption below reads the frame number back from the view.
        v.vidShowFra(time2fraNr(m_Time));
        tl().setTime(m_Time);
        tl().setBandCaption(0, vxTLBand_captionTF(m_Time, v.vxVVw_AVIFrame()));
        btns_enable(true);
        if (v.ShowAudioTrack())
            v.vxDia_setCursorTime(tl().time());
    });
}

void CTL::time_inc(double dt) {
    // From the time the view was sent to, which a view past its end has not reached.
    svc::guard("CTL.time_inc()", [&] { time_goto(m_TimeSync + dt); });
}

void CTL::fra_goto(int32_t fraNum) {
    svc::guard("CTL.fra_goto()", [&] {
        CTLViewIface& v = vw();
        v.vidShowFra(fraNum);
        m_Time = fraNr2time(fraNum);
        // Asking for a frame gives up a time past the end that an earlier jump left, so the next
        // time_inc counts from this frame.
        m_TimeSync = m_Time;
        m_playHold = false;
        tl().setTime(m_Time);
        tl().setBandCaption(0, vxTLBand_captionTF(m_Time, v.vxVVw_AVIFrame()));
        btns_enable(true);
        // A frame step moves the audio cursor too, or it would show another time than the picture.
        if (v.ShowAudioTrack())
            v.vxDia_setCursorTime(tl().time());
    });
}

void CTL::fra_inc(int32_t dFraNum) {
    svc::guard("CTL.fra_inc()", [&] {
        const int32_t f = vw().vxVVw_AVIFrame();
        // Added in double, where two int32_t values cannot overflow.
        fra_goto(vb::CLng(double(f) + double(dFraNum)));
    });
}

// ---------------------------------------------------------------- keyframes

bool CTL::keyframe_isId(int32_t nId) {
    // The kind of a marker is told from its id alone. The block of one kind ends where the next
    // begins, so each must be large enough for CTL_MAX_ITEMS ids.
    return nId >= CTL_ID_KEYFRAME && nId < CTL_ID_SYNCPT;
}

bool CTL::syncPt_isId(int32_t nId) {
    return nId >= CTL_ID_SYNCPT && nId < CTL_ID_CLOCK;
}

bool CTL::range_isId(int32_t nId) {
    return nId >= CTL_ID_RANGE && nId < CTL_ID_END;
}

bool CTL::keyframe_checkNew(double t, int32_t& fraNr) {
    return svc::guard("CTL.keyframe_checkNew()", [&] {
        // With no room left fraNr is not written, so a caller may use it only after a true answer.
        if (!m_model.keyframeRoom())
            return false;
        fraNr = time2fraNr(t);
        return m_model.keyframeAccepts(fraNr);
    });
}

QString CTL::keyframe_captionTF(double t, int32_t fraNr) {
    return svc::guard("CTL.keyframe_captionTF()", [&] {
        return M_Rc::getRcStr(1082) + QStringLiteral(":   ") + M_Rc::getRcStr(1020) + QLatin1Char(' ') +
               fmt3(t) + QStringLiteral("   ") + M_Rc::getRcStr(1006) + QLatin1Char(' ') +
               QString::number(fraNr);
    });
}

void CTL::keyframe_set(double t) {
    svc::guard("CTL.keyframe_set()", [&] {
        int32_t fraNr = 0;
        if (!keyframe_checkNew(t, fraNr))
            return;
        // The model comes first because the id is taken from the count that includes the new
        // keyframe: the first one gets CTL_ID_KEYFRAME itself. Ids follow the order of setting,
        // not of time.
        m_model.keyframeAdd(fraNr);
        const int32_t id = CTL_ID_KEYFRAME + m_NumKeyFrames - 1;
        tl().addItem(0, id, CTL_STYLE_KEYFRAME, float(t));
        tl().setItemCaption(0, id, keyframe_captionTF(t, fraNr));
        tl().refresh();
    });
}

void CTL::keyframe_rm(int32_t nId) {
    svc::guard("CTL.keyframe_rm()", [&] {
        if (!keyframe_isId(nId))
            return;
        tl().removeItem(0, nId);
        // Counts upwards, so each marker takes the id just freed. When the middle one of three is
        // removed, base + 2 becomes base + 1. The model follows after the loop, whose end is the
        // old count.
        for (int32_t id = nId + 1; id <= CTL_ID_KEYFRAME + m_NumKeyFrames - 1; ++id)
            tl().setItemId(0, id, id - 1);
        m_model.keyframeRemove(std::size_t(nId - CTL_ID_KEYFRAME));
        m_idSelItem = CTL_ID_NONE;
        tl().refresh();
    });
}

void CTL::keyframe_rmAll() {
    svc::guard("CTL.keyframe_rmAll()", [&] {
        for (int32_t id = CTL_ID_KEYFRAME; id <= CTL_ID_KEYFRAME + m_NumKeyFrames - 1; ++id)
            tl().removeItem(0, id);
        // Not before the loop, which takes its end from the model's count.
        m_model.keyframeClear();
        m_idSelItem = CTL_ID_NONE;
        tl().refresh();
    });
}

void CTL::keyframe_update() {
    svc::guard("CTL.keyframe_update()", [&] {
        // Keyframes are stored as frame numbers, so a change of the synchronisation points moves
        // their markers but not the frames they stand for.
        for (int32_t k = 0; k < m_NumKeyFrames; ++k) {
            const int32_t f = keyframes()[std::size_t(k)];
            const double t = adjustKeepingFrame(fraNr2time(f));
            tl().setItemTime(0, CTL_ID_KEYFRAME + k, float(t));
            tl().setItemCaption(0, CTL_ID_KEYFRAME + k, keyframe_captionTF(t, f));
        }
    });
}

// ---------------------------------------------------------------- synchronisation points

bool CTL::syncPt_checkNew(double tSync, double tVw) {
    return svc::guard("CTL.syncPt_checkNew()", [&] {
        // An ordinary refusal is silent; only a second point at the same time is reported as an
        // error.
        switch (m_model.syncPtCheck(tSync, tVw)) {
        case TimeModel::SyncCheck::Accepted:
            return true;
        case TimeModel::SyncCheck::Refused:
            break;
        case TimeModel::SyncCheck::SameTime:
            M_Msg::errMsg(QStringLiteral("CTL.syncPt_checkNew(): m_vxTL: Ex"), QString());
            break;
        }
        return false;
    });
}

QString CTL::syncPt_caption(double t) {
    return svc::guard("CTL.syncPt_caption()", [&] {
        return M_Rc::getRcStr(1320) + QStringLiteral(":   ") + M_Rc::getRcStr(1020) + QLatin1Char(' ') +
               fmt3(t) + QStringLiteral("   ") + M_Rc::getRcStr(1006) + QLatin1Char(' ') +
               QString::number(time2fraNr(t));
    });
}

void CTL::syncPt_set(double tSync, double tVw) {
    svc::guard("CTL.syncPt_set()", [&] {
        // The count before the insertion, which bounds the renumbering below.
        const int32_t n = m_NumSyncPts;
        // The ranges go back to view time while the old points still apply, and vw2syncTime brings
        // them forward with the new ones. If the points changed first, the edges would be
        // converted with a mapping they were not made with.
        sync2vwTime();
        // Its 1-based position, as the markers' ids count.
        const int32_t i = int32_t(m_model.syncPtInsert(tSync, tVw)) + 1;
        // Runs from the highest id down, so no two markers share one on the way. With three points
        // and a new one in position 2, base + 2 becomes base + 3 and base + 1 becomes base + 2,
        // which leaves base + 1 for the new marker.
        for (int32_t id = CTL_ID_SYNCPT + n - 1; id >= CTL_ID_SYNCPT + i - 1; --id)
            tl().setItemId(0, id, id + 1);
        const int32_t id = CTL_ID_SYNCPT + i - 1;
        tl().addItem(0, id, CTL_STYLE_SYNCPT, float(tSync));
        tl().setItemCaption(0, id, syncPt_caption(tSync));
        vw2syncTime();
        // Comes after vw2syncTime, as the jump is limited by the axis end worked out there.
        time_goto(tSync);
        tl().refresh();
    });
}

void CTL::syncPt_rm(int32_t nId) {
    svc::guard("CTL.syncPt_rm()", [&] {
        if (!syncPt_isId(nId))
            return;
        tl().removeItem(0, nId);
        for (int32_t id = nId + 1; id <= CTL_ID_SYNCPT + m_NumSyncPts - 1; ++id)
            tl().setItemId(0, id, id - 1);
        // The same bracket as in syncPt_set: out of the old mapping, change the points, into the
        // new one. The renumbering above has to come before the removal because it uses the old
        // count.
        sync2vwTime();
        m_model.syncPtRemove(std::size_t(nId - CTL_ID_SYNCPT));
        vw2syncTime();
        m_idSelItem = CTL_ID_NONE;
        tl().refresh();
        // The axis may have become shorter or shifted, so the current time is fitted to it and the
        // picture shown again.
        time_goto(time_adjust(m_Time));
    });
}

void CTL::syncPt_rmAll() {
    svc::guard("CTL.syncPt_rmAll()", [&] {
        sync2vwTime();
        for (int32_t id = CTL_ID_SYNCPT; id <= CTL_ID_SYNCPT + m_NumSyncPts - 1; ++id)
            tl().removeItem(0, id);
        m_model.syncPtClear();
        vw2syncTime();
        m_idSelItem = CTL_ID_NONE;
        tl().refresh();
        time_goto(time_adjust(m_Time));
    });
}

void CTL::sync2vwTime() {
    svc::guard("CTL.sync2vwTime()", [&] {
        // The first frame lies at 0, so the last of 239 frames at 25 a second lies at 238 / 25 =
        // 9.52. The end is in view time until vw2syncTime replaces it.
        m_TimeMax = m_model.divide(double(vw().AviNumFrames()) - 1, fps());
        tl().setTimeMax(m_TimeMax);
        range_sync2vwTime();
    });
}

void CTL::vw2syncTime() {
    svc::guard("CTL.vw2syncTime()", [&] {
        const int32_t last = vb::CLng(double(vw().AviNumFrames()) - 1);
        const double tLast = time_vw2sync(m_model.divide(double(last), fps()));
        // On the grid, unless the grid point falls into the frame before: a point whose offset is no
        // whole number of frames would otherwise take the last frame off the axis and the ranges.
        m_TimeMax = time_adjust_1(tLast);
        if (time2fraNr(m_TimeMax) < last)
            m_TimeMax = tLast;
        tl().setTimeMax(m_TimeMax);
        // Keyframes and ranges come after the new axis end, because adjustKeepingFrame limits
        // their times by m_TimeMax.
        keyframe_update();
        range_vw2syncTime();
    });
}

void CTL::rangeBounds_update() {
    // A timeline without ranges (a one-frame video) keeps bounds 0 rather than failing here.
    if (m_NumRanges < 1) {
        m_TimeRangesMin = 0;
        m_TimeRangesMax = 0;
        return;
    }
    // Holds only while the ranges are in order of time: the first gives the lower bound and the
    // last the upper.
    m_TimeRangesMin = ranges().front().tStart;
    m_TimeRangesMax = ranges().back().tEnd;
}

void CTL::range_sync2vwTime() {
    svc::guard("CTL.range_sync2vwTime()", [&] {
        for (int32_t k = 0; k < m_NumRanges; ++k) {
            TLRange r = ranges()[std::size_t(k)];
            r.tStart = time_sync2vw(r.tStart);
            r.tEnd = time_sync2vw(r.tEnd);
            m_model.rangeSet(std::size_t(k), r);
            // The third argument names the edge, 1 for the start and 2 for the end. The control
            // gets a single-precision copy; the model keeps the double.
            tl().setRangeTime(0, CTL_ID_RANGE + k, 1, float(r.tStart));
            tl().setRangeTime(0, CTL_ID_RANGE + k, 2, float(r.tEnd));
        }
        rangeBounds_update();
    });
}

void CTL::range_vw2syncTime() {
    svc::guard("CTL.range_vw2syncTime()", [&] {
        for (int32_t k = 0; k < m_NumRanges; ++k) {
            TLRange r = ranges()[std::size_t(k)];
            // Only this direction fits the edges to the grid and the axis. In view time they are
            // an intermediate state, and rounding there would add a second error.
            r.tStart = adjustKeepingFrame(time_vw2sync(r.tStart));
            r.tEnd = adjustKeepingFrame(time_vw2sync(r.tEnd));
            m_model.rangeSet(std::size_t(k), r);
            tl().setRangeTime(0, CTL_ID_RANGE + k, 1, float(r.tStart));
            tl().setRangeTime(0, CTL_ID_RANGE + k, 2, float(r.tEnd));
        }
        rangeBounds_update();
    });
}

// ---------------------------------------------------------------- reset, ranges, set-up

void CTL::reset() {
    svc::guard("CTL.reset()", [&] {
        // The points go first: that recomputes m_TimeMax without them, and range_reset stretches
        // the remaining range to it.
        syncPt_rmAll();
        keyframe_rmAll();
        range_reset();
    });
}

void CTL::range_add() {
    svc::guard("CTL.range_add()", [&] {
        // Once the last range reaches the axis end there is nothing left to add. A video of one
        // frame, whose axis has no length, gets no range for the same reason.
        if (m_NumRanges >= CTL_MAX_ITEMS || !(m_TimeRangesMax < m_TimeMax))
            return;
        const double frame = m_model.divide(1, fps());
        // Starts one frame behind the last range, so no frame belongs to both. At 25 frames a
        // second a range ending at 4.00 is followed by one starting at 4.04.
        const double tStart = m_NumRanges == 0 ? m_TimeMin : m_TimeRangesMax + frame;
        const double tEnd = m_TimeMax;
        m_model.rangeAppend(TLRange{tStart, tEnd});
        tl().addRange(0, CTL_ID_RANGE + m_NumRanges - 1, kRangeColor, float(tStart), float(tEnd));
        if (m_NumRanges == 1)
            m_TimeRangesMin = tStart;
        m_TimeRangesMax = tEnd;
        tl().refresh();
    });
}

void CTL::range_rm() {
    svc::guard("CTL.range_rm()", [&] {
        if (!range_isId(m_idSelItem) || m_NumRanges < 2)
            return;
        tl().removeRange(0, m_idSelItem);
        for (int32_t id = m_idSelItem + 1; id <= CTL_ID_RANGE + m_NumRanges - 1; ++id)
            tl().setRangeId(0, id, id - 1);
        m_model.rangeRemove(std::size_t(m_idSelItem - CTL_ID_RANGE));
        rangeBounds_update();
        // Cleared only now, as all the steps above work from the selected id.
        m_idSelItem = CTL_ID_NONE;
        tl().refresh();
    });
}

void CTL::range_reset() {
    svc::guard("CTL.range_reset()", [&] {
        // A one-frame video has no range and gets none here either: there is no marker to reset.
        if (m_NumRanges < 1) {
            m_idSelItem = CTL_ID_NONE;
            return;
        }
        // The marker of the first range stays and is stretched below; those from the second on are
        // removed.
        for (int32_t k = 2; k <= m_NumRanges; ++k)
            tl().removeRange(0, CTL_ID_RANGE + k - 1);
        m_model.rangeResetTo(TLRange{m_TimeMin, m_TimeMax});
        rangeBounds_update();
        m_idSelItem = CTL_ID_NONE;
        tl().setRangeTime(0, CTL_ID_RANGE, 1, float(ranges().front().tStart));
        tl().setRangeTime(0, CTL_ID_RANGE, 2, float(ranges().front().tEnd));
        tl().refresh();
    });
}

int32_t CTL::rangeIdx_now(double t) {
    return svc::guard("CTL.rangeIdx_now()", [&] {
        // The model counts from 0 and the callers here from 1, so index 0 becomes 1. A negative
        // answer, for no range, is passed on unchanged.
        const int32_t k = m_model.rangeAt(t);
        return k < 0 ? k : k + 1;
    });
}

int32_t CTL::rangeIdx_next(double t) {
    return svc::guard("CTL.rangeIdx_next()", [&] {
        // Counts from 1 as well; callers take 1 off before they index ranges().
        const int32_t k = m_model.rangeAfter(t);
        return k < 0 ? k : k + 1;
    });
}

double CTL::range_selTime2absTime(double ts) {
    return svc::guard("CTL.range_selTime2absTime()",
                      [&] { return m_model.selTime2absTime(Grid(*this), ts, m_TimeRangesMin); });
}

std::vector<int32_t> CTL::range_sel2fraNrs(double dt) {
    std::vector<int32_t> frames;
    svc::guard("CTL.range_sel2fraNrs()", [&] {
        TimeModel::Samples s = m_model.sel2fraNrs(Grid(*this), dt, m_TimeRangesMin);
        // Taken over before the report, so the frames found before the step stopped advancing are
        // still returned.
        frames = std::move(s.frames);
        if (s.stalledAt)
            M_Msg::errMsg(QStringLiteral("CTL.range_sel2fraNrs()"),
                          QStringLiteral("t = tOld = ") + numText(*s.stalledAt) + QStringLiteral("; dt = ") +
                              numText(dt));
    });
    return frames;
}

void CTL::vidInit() {
    svc::guard("CTL.vidInit()", [&] {
        CTLViewIface& v = vw();
        // Kept for goBack, which has to know whether the view stood past its former end.
        const double oldMax = m_TimeMax;
        m_TimeMin = 0;
        m_TimeMax = fraNr2time(vb::CLng(double(v.AviNumFrames()) - 1));
        tl().setTimeMin(m_TimeMin);
        tl().setTimeMax(m_TimeMax);
        // Moves only the end of the last range and the stored upper bound; its start stays.
        auto clampLast = [&] {
            TLRange last = ranges().back();
            last.tEnd = m_TimeMax;
            m_model.rangeSet(ranges().size() - 1, last);
            m_TimeRangesMax = m_TimeMax;
            tl().setRangeTime(0, CTL_ID_RANGE + m_NumRanges - 1, 2, float(m_TimeMax));
        };
        // Back to the frame shown, in the frame that holds it now (fields 2k and 2k + 1 are frame k,
        // frame k is field 2k): from a thousandth of a frame into it, as rates come in single
        // precision and field 10 at 59.94 fields a second would otherwise fall a hair before frame 5
        // at 29.97, and every round trip would lose a frame.
        // A view that other views had taken past its end stays at their time.
        const auto goBack = [&] {
            if (m_TimeSync > oldMax) {
                time_goto(m_TimeSync);
                return;
            }
            time_goto(m_Time + TimeModel::frameNudge(fps()));
            // time_goto left the nudged time here. Back on the time of the frame, the nudges
            // cannot add up over repeated switches.
            m_TimeSync = m_Time;
        };
        // The first video: one range over the whole axis, as far as range_add finds room for it.
        if (m_NumRanges == 0) {
            range_add();
            time_goto(m_TimeRangesMin);
        } else if (ranges().back().tEnd > m_TimeMax) {
            clampLast();
            goBack();
        } else if (v.Fields() && ranges().back().tEnd >= m_TimeMax - m_model.divide(1, fps())) {
            clampLast();
            goBack();
        } else {
            goBack();
        }
        m_Enabled = true;
    });
}

// ---------------------------------------------------------------- time arithmetic

double CTL::time_adjust_1(double t) {
    return svc::guard(
        "CTL.time_adjust_1()", [&] { return m_model.snapDown(t, fps()); }, t);
}

double CTL::time_adjust(double t) {
    return svc::guard(
        "CTL.time_adjust()",
        [&] {
            // The limits are returned as they are and not snapped, since vw2syncTime may have set
            // an axis end that lies off the grid.
            if (t <= m_TimeMin)
                return m_TimeMin;
            if (t >= m_TimeMax)
                return m_TimeMax;
            return time_adjust_1(t);
        },
        t);
}

double CTL::adjustKeepingFrame(double t) {
    const double snapped = time_adjust(t);
    // A mapped time need not lie on the grid; snapped down into the frame before, it would move a
    // range edge or a keyframe marker off its frame.
    if (t > m_TimeMin && t < m_TimeMax && time2fraNr(snapped) != time2fraNr(t))
        return t;
    return snapped;
}

double CTL::frameTime(double t) {
    if (t <= m_TimeMin)
        return m_TimeMin;
    if (t >= m_TimeMax)
        return m_TimeMax;
    // Without a usable rate there is no grid, so the time is passed through. Written as a
    // negation, the test also catches a rate that is not a number.
    if (!(fps() > 0))
        return t;
    const double onFrame = std::max(fraNr2time(time2fraNr(t)), m_TimeMin);
    // A time that is its frame's but for the last bits of the arithmetic stays as it is: range edges
    // are compared with it exactly.
    return std::abs(t - onFrame) <= 1e-9 ? t : onFrame;
}

double CTL::eventTime(float t) {
    const double d = M_Misc::s2d(t);
    const double f = fps();
    // Rounds to the nearest frame, where time2fraNr cuts off: the single-precision copy may lie a
    // hair below the time of its frame.
    const double n = std::nearbyint(time_sync2vw(d) * f);
    // Keeps out a missing rate and a frame number too large for int32_t, infinity and not-a-number
    // included, before the cast below.
    if (!(f > 0) || !(std::abs(n) < 2147483647.0))
        return d;
    const double onFrame = fraNr2time(int32_t(n));
    // The exact time is taken only if it gives the very single that the control sent. At 25 frames
    // a second 9.5200005 leads to frame 238 and back to 9.52; a time between two frames is
    // returned as it came.
    return float(onFrame) == t ? onFrame : d;
}

double CTL::fraNr2time(int32_t fraNr) {
    return svc::guard("CTL.fraNr2time()", [&] { return time_vw2sync(m_model.divide(double(fraNr), fps())); });
}

int32_t CTL::time2fraNr(double t) {
    // Goes to view time first and then cuts off the fraction: without synchronisation points 9.53
    // at 25 frames a second is 238.25, so frame 238.
    return svc::guard("CTL.time2fraNr()", [&] { return m_model.fix(time_sync2vw(t) * fps()); });
}

double CTL::time_sync2vw(double t) {
    return svc::guard(
        "CTL.time_sync2vw()", [&] { return m_model.sync2vw(t); }, t);
}

double CTL::time_vw2sync(double t) {
    return svc::guard(
        "CTL.time_vw2sync()", [&] { return m_model.vw2sync(t); }, t);
}

// ---------------------------------------------------------------- playback

void CTL::vidPlay_init() {
    svc::guard("CTL.vidPlay_init()", [&] {
        // Ranges of no length (a one-frame video) have nothing to play: a repeating loop would
        // restart on every pass.
        if (!vidPlay_canPlay())
            return;
        m_playHold = false;
        // Sets the offset that is corrected below, so it has to run first.
        vidPlay_timeStart();
        // A view that joins a running loop starts where it stands, not ahead by the time the
        // others have already played.
        if (const CVwCtrlIface* c = vw().VwCtrl())
            m_VidPlayTimeOffset -= c->vidPlay_elapsed();
        btns_enable(false);
        vw().setIsVidPlaying(true);
        // Has to follow btns_enable(false), which would otherwise switch this button off again.
        btn_enable(BtnPlay, true);
    });
}

void CTL::vidPlay_timeStart() {
    svc::guard("CTL.vidPlay_timeStart()", [&] {
        const int32_t k = rangeIdx_now(m_Time);
        if (k < 0) {
            const int32_t next = rangeIdx_next(m_Time);
            // Between two ranges playback starts with the next one; behind the last it starts over
            // with the first.
            time_goto(next > 0 ? ranges()[std::size_t(next - 1)].tStart : m_TimeRangesMin);
        } else if (m_Time == ranges()[std::size_t(k - 1)].tEnd && rangeIdx_next(m_Time) < 0) {
            // At the very end of the last range nothing is left to play. The exact comparison
            // works because frameTime leaves a time that already matches its frame untouched.
            time_goto(m_TimeRangesMin);
        }
        // Inside a range the time the view was sent to lies in the frame shown; playback going on
        // from it keeps views at other frame rates on one time.
        m_VidPlayTimeOffset = m_TimeSync;
    });
}

void CTL::vidPlay_hold() {
    svc::guard("CTL.vidPlay_hold()", [&] {
        // Makes counter plus offset equal to the present m_TimeSync. At 12 with 3 seconds played
        // the offset is 9, so vidPlay_follow sets 13 when the counter reaches 4.
        m_VidPlayTimeOffset = m_TimeSync;
        if (const CVwCtrlIface* c = vw().VwCtrl())
            m_VidPlayTimeOffset -= c->vidPlay_elapsed();
        m_playHold = true;
        btns_enable(false);
    });
}

void CTL::vidPlay_follow(double tCntr) {
    // Only a held view follows, and never backwards. time_goto, fra_goto and vidPlay_init end the
    // hold.
    if (m_playHold)
        m_TimeSync = std::max(m_TimeSync, tCntr + m_VidPlayTimeOffset);
}

// ---------------------------------------------------------------- events of the control

void CTL::m_vxTL_RangeChanged(int32_t band, int32_t index, int32_t what, float tS0, float tE0,
                              int32_t flags) {
    svc::guard("CTL.m_vxTL_RangeChanged()", [&] {
        // Events without a time or for an index past the known ranges are dropped before they
        // change the focus.
        if (tS0 == CTL_NO_TIME || tE0 == CTL_NO_TIME || index >= m_NumRanges)
            return;
        CTLViewIface& v = vw();
        if (!v.VwCtrl())
            raiseNotSet();
        v.VwCtrl()->vw_focus(v.Idx());
        double tS = eventTime(tS0);
        double tE = eventTime(tE0);
        // The index is the control's own position, so the range is found through its id. k counts
        // from 1, and an id outside the block of known ranges raises an error.
        const int32_t id = tl().rangeIdAt(band, index);
        const int32_t k = id - CTL_ID_RANGE + 1;
        if (k < 1 || k > m_NumRanges)
            svc::raise(win::ErrSubscript, QStringLiteral("Subscript out of range"));

        // The edge not dragged keeps its time: the control's Single copy of it may lie past the axis
        // end (9.52 comes back as 9.5200005), and playback would never reach it.
        if (what == 1)
            tE = ranges()[std::size_t(k - 1)].tEnd;
        else if (what == 2)
            tS = ranges()[std::size_t(k - 1)].tStart;
        // The dragged edge may go as far as the axis or, where there is a neighbour, to one frame
        // short of it.
        double tLo = m_TimeMin;
        double tHi = m_TimeMax;
        if (m_NumRanges > 1) {
            if (k > 1)
                tLo = ranges()[std::size_t(k - 2)].tEnd + m_model.divide(1, fps());
            if (k < m_NumRanges)
                tHi = ranges()[std::size_t(k)].tStart - m_model.divide(1, fps());
        }
        if (what == 1) {
            // A start dragged past the end stops on it, leaving a range of no length; the end is
            // treated alike below.
            if (tS > tE)
                tS = tE;
            else if (tS < tLo)
                tS = tLo;
            else
                tS = time_adjust(tS);
        } else if (what == 2) {
            if (tS > tE)
                tE = tS;
            else if (tE > tHi)
                tE = tHi;
            else
                tE = time_adjust(tE);
        } else if (what == 3) {
            // A range moved as a whole keeps its length when it meets a limit: with a lower limit
            // of 4.04, a range dragged to 3.00 to 5.00 becomes 4.04 to 6.04.
            const double d = tE - tS;
            if (tS < tLo) {
                tS = tLo;
                tE = tLo + d;
            } else if (tE > tHi) {
                tS = tHi - d;
                tE = tHi;
            } else {
                tS = time_adjust(tS);
                tE = time_adjust(tE);
            }
        }

        const int32_t fS = time2fraNr(tS);
        const int32_t fE = time2fraNr(tE);
        m_model.rangeSet(std::size_t(k - 1), TLRange{tS, tE});
        // The corrected times go back to the control, which still shows the edges where the mouse
        // left them.
        tl().setRangeTime(band, id, 1, float(tS));
        tl().setRangeTime(band, id, 2, float(tE));
        // Both tests hold when there is only one range, so it sets both bounds.
        if (id == CTL_ID_RANGE)
            m_TimeRangesMin = tS;
        if (id == CTL_ID_RANGE + m_NumRanges - 1)
            m_TimeRangesMax = tE;

        // Bits 2 and 4 show the frame at the moved edge, the start when the whole range moves,
        // without changing m_Time. Bit 8 brings back the picture and caption of m_Time.
        if (flags & (2 | 4)) {
            if (what == 1 || what == 3) {
                v.vidShowFra(fS);
                tl().setBandCaption(band, vxTLBand_captionTF(tS, v.vxVVw_AVIFrame()));
            } else if (what == 2) {
                v.vidShowFra(fE);
                tl().setBandCaption(band, vxTLBand_captionTF(tE, v.vxVVw_AVIFrame()));
            }
        } else if (flags & 8) {
            v.vidShowFra(time2fraNr(m_Time));
            tl().setBandCaption(band, vxTLBand_captionTF(m_Time, v.vxVVw_AVIFrame()));
        }
        // An edit may leave the current time outside every range, and playback then stops.
        if (v.IsVidPlaying() && rangeIdx_now(m_Time) == -1)
            v.setIsVidPlaying(false);
        m_idSelItem = id;
    });
}
