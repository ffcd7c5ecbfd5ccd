#pragma once
// What a timeline and a view reach of the classes around them: the members the view controller
// publishes to its views and timelines, and the members of a view that its timeline reads and calls.
// The owners implement these; tests give small fakes. UI thread only.
#include <QString>
#include <cstdint>

// View-controller modes.
constexpr int32_t VWCTRLMODE_PASSIVE = 0;
constexpr int32_t VWCTRLMODE_ACTIVE = 1;

// Derived-video operations.
constexpr int32_t VIDOP_NONE = 0;
constexpr int32_t VIDOP_MIX = 1;
constexpr int32_t VIDOP_SPLIT = 2;
constexpr int32_t VIDOP_STROBO = 3;

// What the controller's auto-repeat timer repeats.
constexpr int32_t TIMACTION_STEPBACK = 0;
constexpr int32_t TIMACTION_STEPFORWARD = 1;
constexpr int32_t TIMACTION_ZOOMIN = 2;
constexpr int32_t TIMACTION_ZOOMOUT = 3;

// View actions: what a left press in a view draws or measures. 11-13, 15, 16, 18 and 20 are the
// later clicks of the angles.
constexpr int32_t VWACTION_NONE = 0;
constexpr int32_t VWACTION_FREEHAND = 1;
constexpr int32_t VWACTION_LINE = 2;
constexpr int32_t VWACTION_CIRCLE = 3;
constexpr int32_t VWACTION_RECT = 4;
constexpr int32_t VWACTION_TEXT = 5;
constexpr int32_t VWACTION_CROSS = 6;
constexpr int32_t VWACTION_CLOCK = 7;
constexpr int32_t VWACTION_CALIB = 8;
constexpr int32_t VWACTION_ANGLE2L = 10;
constexpr int32_t VWACTION_ANGLE2L_2 = 11;
constexpr int32_t VWACTION_ANGLE2L_3 = 12;
constexpr int32_t VWACTION_ANGLE2L_4 = 13;
constexpr int32_t VWACTION_ANGLE3P = 14;
constexpr int32_t VWACTION_ANGLE3P_2 = 15;
constexpr int32_t VWACTION_ANGLE3P_3 = 16;
constexpr int32_t VWACTION_ANGLEH = 17;
constexpr int32_t VWACTION_ANGLEH_2 = 18;
constexpr int32_t VWACTION_ANGLEV = 19;
constexpr int32_t VWACTION_ANGLEV_2 = 20;
constexpr int32_t VWACTION_DIST = 22;

// The view controller's members that views and timelines use.
class CVwCtrlIface {
public:
    virtual ~CVwCtrlIface() = default;

    // Which views the grid shows: only the active ones, or all of them.
    int32_t m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    // The derived video being made (caption of the output view).
    int32_t m_VidOp = VIDOP_NONE;
    // The synchronised playback loop runs.
    bool m_IsVidOperating = false;

    // Gives the view the focus.
    virtual void vw_focus(int32_t idx) = 0;
    // Number of selected views.
    virtual int32_t numVwsSel() = 0;
    // Whether a new synchronisation point may be set now; tSync receives its synchronised time.
    virtual bool syncPt_checkNew(double& tSync) = 0;

    // ---- what a view's mouse handling calls
    // What the auto-repeat timer repeats (TIMACTION_*), with the button and key state of its press.
    int32_t m_timAction = TIMACTION_STEPBACK;
    int32_t m_timButton = 0;
    int16_t m_timShift = 0;
    // The auto-repeat timer: its interval in ms and whether it runs.
    virtual void timEvTrigger_set(int32_t interval, bool enabled) = 0;
    // A mouse press in the view: the controller selects or deselects views by button and keys.
    virtual void vw_select_mouseDwn(int32_t idx, int32_t button, int32_t shift) = 0;
    // Sets one view action for all views (the current one again gives VWACTION_NONE).
    virtual void vws_setVwAction(int32_t action) = 0;
    // Shows a context menu ("_Graphics", "_Vw"); returns after its command ran.
    virtual void ctx_show(const QString& key) = 0;

    // ---- what a timeline's buttons and events call; a host without playback does nothing
    // Moves all source views (bAllSrcVws) or the focused view to synchronised time t.
    virtual void vidTimeGoto(double /*t*/, bool /*bAllSrcVws*/) {}
    virtual void vidTimeInc(double /*dt*/, bool /*bAllSrcVws*/) {}
    virtual void vidTimeGotoRangesMin(bool /*bAllSrcVws*/) {}
    virtual void vidTimeGotoRangesMax(bool /*bAllSrcVws*/) {}
    // Starts (b) or stops synchronised playback; bLoop repeats the play ranges.
    virtual void vidOp_do(bool /*b*/, bool /*bLoop*/) {}
    virtual void vw_select(int32_t /*idx*/, bool /*bKeepSelection*/, bool /*bKeepSelected*/) {}
    // Shows the timeline context menu with the entries of `flags` (CTXTL_*); returns after its
    // command ran.
    virtual void ctxTL_show(int32_t /*flags*/) {}
    // The scaled playback time of the running loop's latest pass since its clock was last reset
    // (0 when nothing plays): a view that joins takes it as its start.
    virtual double vidPlay_elapsed() const { return 0; }
};

// The main window's members that views call.
class FrmMainIface {
public:
    virtual ~FrmMainIface() = default;
    // Recomputes the enabled and pressed state of every menu entry and toolbar button.
    virtual void ctrls_enable() = 0;
};

// The view's members that its timeline reads and calls.
class CTLViewIface {
public:
    virtual ~CTLViewIface() = default;

    CVwCtrlIface* m_VwCtrl = nullptr;
    int16_t m_Idx = 0;
    int32_t m_AviNumFrames = 0;
    double m_AviFrameRate = 0;
    // The view takes part in the running playback.
    bool m_IsVidPlaying = false;
    bool m_ShowAudioTrack = false;

    // The file is shown as separate fields.
    virtual bool Fields() const = 0;
    // Shows a frame; true when the shown frame changed.
    virtual bool vidShowFra(int32_t fraNr) = 0;
    // The frame the view control shows (its AVIFrame).
    virtual int32_t vxVVw_AVIFrame() const = 0;
    // Moves the audio diagram's time cursor (its CursorTime).
    virtual void vxDia_setCursorTime(float t) = 0;
};
