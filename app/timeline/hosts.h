#pragma once
// What a timeline and a view reach of the classes around them: the view controller's state and
// commands that its views and timelines use, and what a timeline reads and calls of its view. Methods
// only: the state stays with its owner, which implements these; tests give small fakes. UI thread only.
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

// What views and timelines reach of the view controller.
class CVwCtrlIface {
public:
    virtual ~CVwCtrlIface() = default;

    // Which views the grid shows: only the active ones, or all of them (VWCTRLMODE_*).
    virtual int32_t VwCtrlMode() const = 0;
    // The derived video being made (VIDOP_*; the caption of the output view).
    virtual int32_t VidOp() const = 0;
    // The synchronised playback loop runs.
    virtual bool isVidOperating() const = 0;

    // Gives the view the focus.
    virtual void vw_focus(int32_t idx) = 0;
    // Number of selected views.
    virtual int32_t numVwsSel() = 0;
    // Whether a new synchronisation point may be set now; tSync receives its synchronised time.
    virtual bool syncPt_checkNew(double& tSync) = 0;

    // ---- what a view's mouse handling and a timeline's step buttons call
    // Starts the auto-repeat timer: every `interval` ms it repeats `action` (TIMACTION_*) with the
    // button and key state of the press that started it.
    virtual void startRepeat(int32_t action, int32_t button, int16_t shift, int32_t interval) = 0;
    // The auto-repeat timer: its interval in ms and whether it runs (a release stops it).
    virtual void timEvTrigger_set(int32_t interval, bool enabled) = 0;
    // A mouse press in the view: the controller selects or deselects views by button and keys.
    virtual void vw_select_mouseDwn(int32_t idx, int32_t button, int32_t shift) = 0;
    // Sets one view action for all views (the current one again gives VWACTION_NONE).
    virtual void vws_setVwAction(int32_t action) = 0;
    // Shows a context menu ("_Graphics", "_Vw"); returns after its command ran.
    virtual void ctx_show(const QString& key) = 0;

    // ---- what a timeline's buttons and events call
    // Moves all source views (bAllSrcVws) or the focused view to synchronised time t.
    virtual void vidTimeGoto(double t, bool bAllSrcVws) = 0;
    virtual void vidTimeInc(double dt, bool bAllSrcVws) = 0;
    virtual void vidTimeGotoRangesMin(bool bAllSrcVws) = 0;
    virtual void vidTimeGotoRangesMax(bool bAllSrcVws) = 0;
    // Starts (b) or stops synchronised playback; bLoop repeats the play ranges.
    virtual void vidOp_do(bool b, bool bLoop) = 0;
    virtual void vw_select(int32_t idx, bool bKeepSelection, bool bKeepSelected) = 0;
    // Shows the timeline context menu with the entries of `flags` (CTXTL_*); returns after its
    // command ran.
    virtual void ctxTL_show(int32_t flags) = 0;
    // The scaled playback time of the running loop's latest pass since its clock was last reset
    // (0 when nothing plays): a view that joins takes it as its start.
    virtual double vidPlay_elapsed() const = 0;
};

// What a timeline reaches of its view.
class CTLViewIface {
public:
    virtual ~CTLViewIface() = default;

    // The view's controller (nullptr before the view loaded its controls) and its index there.
    virtual CVwCtrlIface* VwCtrl() const = 0;
    virtual int16_t Idx() const = 0;
    // The video's frame count and rate (frames per second).
    virtual int32_t AviNumFrames() const = 0;
    virtual double AviFrameRate() const = 0;
    // The view takes part in the running playback.
    virtual bool IsVidPlaying() const = 0;
    virtual void setIsVidPlaying(bool b) = 0;
    // The audio diagram is shown under the timeline.
    virtual bool ShowAudioTrack() const = 0;

    // The file is shown as separate fields.
    virtual bool Fields() const = 0;
    // Shows a frame; true when the shown frame changed.
    virtual bool vidShowFra(int32_t fraNr) = 0;
    // Playback: shows the frame when its picture is made, else keeps the frame shown (the picture is
    // prepared meanwhile) and returns false; a frame before the one shown is shown at once.
    virtual bool vidPlayShowFra(int32_t fraNr) { return vidShowFra(fraNr); }
    // The frame the view control shows (its AVIFrame).
    virtual int32_t vxVVw_AVIFrame() const = 0;
    // Moves the audio diagram's time cursor (its CursorTime).
    virtual void vxDia_setCursorTime(float t) = 0;
};
