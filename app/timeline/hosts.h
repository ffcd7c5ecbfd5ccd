#pragma once
// What a timeline and a view reach of the classes around them: the members the view controller
// publishes to its views and timelines, and the members of a view that its timeline reads and calls.
// The owners implement these; tests give small fakes. UI thread only.
#include <cstdint>

// View-controller modes.
constexpr int32_t VWCTRLMODE_PASSIVE = 0;
constexpr int32_t VWCTRLMODE_ACTIVE = 1;

// Derived-video operations.
constexpr int32_t VIDOP_NONE = 0;
constexpr int32_t VIDOP_MIX = 1;
constexpr int32_t VIDOP_SPLIT = 2;
constexpr int32_t VIDOP_STROBO = 3;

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
