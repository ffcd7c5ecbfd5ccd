#pragma once
// The timeline of one view: its position in the synchronised time of all views and the bounds of its
// axis; its play ranges, synchronisation points, keyframes and stop watch, and the arithmetic between
// synchronised time, the view's own time and frame numbers, are its time model's (timemodel.h), which
// it shows on a timeline control. UI thread only.
#include "app/timeline/hosts.h"
#include "app/timeline/timemodel.h"
#include "app/timeline/tlcontrol.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace forms {
class Control;
class Form;
class PictureBox;
} // namespace forms

// Item ids: each band runs from its start up to the next band's start (ranges below 4000000).
constexpr int32_t CTL_ID_NONE = -1;
constexpr int32_t CTL_ID_KEYFRAME = 0;
constexpr int32_t CTL_ID_SYNCPT = 1000000;
constexpr int32_t CTL_ID_CLOCK = 2000000;
constexpr int32_t CTL_ID_RANGE = 3000000;
constexpr int32_t CTL_ID_END = 4000000;
// No band holds more items than this.
constexpr int32_t CTL_MAX_ITEMS = TimeModel::kMaxItems;

constexpr int32_t CTL_STYLE_KEYFRAME = 8710;
constexpr int32_t CTL_STYLE_SYNCPT = 10245;
constexpr int32_t CTL_STYLE_CLOCK = 10249;
// The time an event of the control carries when it carries none.
constexpr float CTL_NO_TIME = -1e9f;

// Timeline context flags, one bit per entry of the timeline context menu.
constexpr int32_t CTXTL_CLOCK_DEL = 1;
constexpr int32_t CTXTL_KEYFRAME_SET = 2;
constexpr int32_t CTXTL_KEYFRAME_DEL = 4;
constexpr int32_t CTXTL_KEYFRAME_DELALL = 8;
constexpr int32_t CTXTL_RANGE_INSERT = 16;
constexpr int32_t CTXTL_RANGE_DEL = 32;
constexpr int32_t CTXTL_SYNCPT_SET = 64;
constexpr int32_t CTXTL_SYNCPT_DEL = 128;
constexpr int32_t CTXTL_SYNCPT_DELALL = 256;

inline constexpr const char* kVxTimeLineProgId = "VXTIMELINE.VxTimeLineCtrl.1";

// A member whose value the time model holds: it reads like the number it names and cannot disagree
// with the model's lists.
template <class T> class TLModelValue {
public:
    using Getter = T (TimeModel::*)() const;
    TLModelValue(const TimeModel& m, Getter g) : m_(m), g_(g) {}
    TLModelValue(const TLModelValue&) = delete;
    TLModelValue& operator=(const TLModelValue&) = delete;
    operator T() const { return (m_.*g_)(); }
    friend std::ostream& operator<<(std::ostream& os, const TLModelValue& v) { return os << T(v); }

private:
    const TimeModel& m_;
    Getter g_;
};

class CTL {
    // The model's faults as this program reports them (first, so that the model can use it).
    class Faults final : public TimeModelFaults {
    public:
        [[noreturn]] void fail(TimeFault f) const override;
        int32_t fixOverflow(double x) const override;
        void orderError(bool fromSync, double t) const override;
    };
    Faults m_faults;
    TimeModel m_model{&m_faults};

public:
    CTL();
    // Reports a release without preTerminate and then runs it.
    ~CTL();
    CTL(const CTL&) = delete;
    CTL& operator=(const CTL&) = delete;

    // ---- public state, read and written by the view and the view controller
    CTLViewIface* m_Vw = nullptr;
    bool m_Enabled = false;
    int32_t m_idSelItem = CTL_ID_NONE;
    // Synchronised seconds, like every time below except where said. The time of the frame shown (of
    // its field in fields mode), so that what the caption, a stop watch, a keyframe or a range take
    // from it is the frame's own time.
    double m_Time = 0;
    // The synchronised time the view was last sent to (or played to). It runs on past m_TimeMax
    // while other views go on beyond this view's end, the view showing its last frame meanwhile, so
    // that steps back from there bring it into step with them again; and it is not snapped to this
    // view's frame grid, so views at other frame rates keep one time and step together.
    double m_TimeSync = 0;
    double m_TimeMin = 0;
    double m_TimeMax = 0;
    // The counts, the stop watch's presence (0 or 1) and its start are the time model's.
    const TLModelValue<int32_t> m_NumRanges{m_model, &TimeModel::numRanges};
    double m_TimeRangesMin = 0;
    double m_TimeRangesMax = 0;
    const TLModelValue<int32_t> m_NumSyncPts{m_model, &TimeModel::numSyncPts};
    const TLModelValue<int32_t> m_NumKeyFrames{m_model, &TimeModel::numKeyFrames};
    const TLModelValue<int32_t> m_NumClocks{m_model, &TimeModel::numClocks};
    const TLModelValue<double> m_ClockTime0{m_model, &TimeModel::clockTime0};
    double m_VidPlayTimeOffset = 0;
    forms::Form* m_frmParent = nullptr;
    forms::PictureBox* m_picPanel = nullptr;
    // The timeline control as a control of the form (the view reads its width).
    forms::Control* m_vxTL = nullptr;

    // ---- life cycle and layout
    void preTerminate();
    void ctrls_load(CTLViewIface* vw, forms::Form* frm, forms::Control* cont);
    // Works on a timeline control that is not a control of a form (tests, embedding).
    void ctrls_attach(CTLViewIface* vw, TimeLineControl* tl);
    void ctrls_resize();
    void ctrls_enable(bool b);
    void ctrls_setRcStr();
    void ctrls_visible(bool b);
    void btns_enable(bool b = true);
    int32_t Height();
    void setXYWH(int32_t x, int32_t y, int32_t w, int32_t h);

    // ---- stop watch, context flags
    double ClockTime();
    void clock_init();
    void clock_rm();
    int32_t ctxTL_flags();

    // ---- navigation
    void fra_goto(int32_t fraNum);
    void fra_inc(int32_t dFraNum);
    void time_goto(double t);
    void time_inc(double dt);

    // ---- keyframes
    bool keyframe_checkNew(double t, int32_t& fraNr);
    void keyframe_set(double t);
    QString keyframe_captionTF(double t, int32_t fraNr);
    void keyframe_rm(int32_t nId);
    void keyframe_rmAll();
    static bool keyframe_isId(int32_t nId);
    static bool range_isId(int32_t nId);
    static bool syncPt_isId(int32_t nId);

    // ---- ranges, set-up, reset
    void vidInit();
    void reset();
    void range_add();
    void range_rm();
    void range_reset();
    int32_t rangeIdx_now(double t);
    int32_t rangeIdx_next(double t);
    // Every frame of the ranges once, sampled every dt seconds of selected time.
    std::vector<int32_t> range_sel2fraNrs(double dt);
    double range_selTime2absTime(double t);

    // ---- synchronisation points
    void syncPt_set(double tSync, double tVw);
    bool syncPt_checkNew(double tSync, double tVw);
    QString syncPt_caption(double t);
    void syncPt_rm(int32_t nId);
    void syncPt_rmAll();

    // ---- time arithmetic
    double time_adjust(double t);
    double time_adjust_1(double t);
    double fraNr2time(int32_t fraNr);
    int32_t time2fraNr(double t);
    double time_sync2vw(double t);
    double time_vw2sync(double t);

    // ---- playback
    void vidPlay_init();
    void vidPlay_timeStart();
    // One pass of the playback loop: tCntr scaled seconds since the loop's clock was reset. True
    // when the view shows another frame.
    bool vidPlay_timeCntr(double tCntr);
    // Whether the view has anything to play (ranges of some length).
    bool vidPlay_canPlay() const { return m_NumRanges > 0 && m_TimeRangesMax > m_TimeRangesMin; }
    // Whether a view that can play stands at or past the end of its last play range.
    bool vidPlay_atEnd() const { return vidPlay_canPlay() && m_TimeSync >= m_TimeRangesMax; }
    // The view takes part in playback without playing: it keeps its last frame while its time
    // follows the loop's clock (a view that reached its end, or one past it while others play on).
    void vidPlay_hold();
    bool vidPlay_holds() const { return m_playHold; }
    // One pass of the playback loop for a view that holds.
    void vidPlay_follow(double tCntr);
    // When playback stops: the view shows the frame of its time, however long its picture takes (a
    // pass shows a frame only once its picture is made). True when the shown frame changed.
    bool vidPlay_settle();

    // ---- buttons (ctl_play.cpp)
    enum Btn { BtnPlay, BtnBeginning, BtnStepBack, BtnStepForward, BtnEnd, BtnCount };
    // Whether a button is enabled; the buttons exist only on a form, their states always.
    bool btnEnabled(Btn b) const { return m_btnEnabled[b]; }
    forms::PictureBox* btn(Btn b) const { return m_btns[b]; }
    void m_picStepBack_enable(bool b);
    void m_picStepBack_do(int16_t nShift);
    void m_picStepForward_do(int16_t nShift);
    // A press or release of a button with the mouse button (1 left, 2 right) and the shift state.
    void btn_MouseDown(Btn b, int32_t button, int32_t shift);
    void btn_MouseUp(Btn b, int32_t button, int32_t shift);

    // ---- events of the timeline control (ctl_play.cpp)
    // A mouse press on the timeline control or its panel, before the control handles it.
    void m_vxTL_MouseDown(int32_t button, int32_t shift, float x, float y);
    void m_vxTL_TimeChanged(float t);
    void m_vxTL_ItemChanged(int32_t band, int32_t index, float t);
    void m_vxTL_ItemClicked(int32_t band, int32_t index, int32_t flags, float t);
    void m_vxTL_RangeClicked(int32_t band, int32_t index, int32_t flags, int32_t part, float t);
    void m_vxTL_BandClicked(int32_t band, int32_t shift, float t, int32_t code);

    // ---- the time model and read access to its lists (0-based: an item's position is its id
    // minus its band's start)
    const TimeModel& model() const { return m_model; }
    const std::vector<TLRange>& ranges() const { return m_model.ranges(); }
    const std::vector<TLSyncPt>& syncPts() const { return m_model.syncPts(); }
    const std::vector<int32_t>& keyframes() const { return m_model.keyframes(); }
    // The control the timeline draws on, or nullptr before ctrls_load.
    TimeLineControl* timeLineControl() const { return m_tl; }

    // The user moved an edge (what 1 start, 2 end) or the whole (3) of range `index` on `band`.
    void m_vxTL_RangeChanged(int32_t band, int32_t index, int32_t what, float tS, float tE, int32_t flags);

    QString vxTLBand_captionTF(double t, int32_t f);
    QString vxTLBand_captionT(double t);

private:
    void vars_init();
    void vars_free();
    void ctrls_unload();
    void keyframe_update();
    void sync2vwTime();
    void vw2syncTime();
    void range_sync2vwTime();
    void range_vw2syncTime();
    void rangeBounds_update();
    // This timeline's frame grid for the model's range algorithms: every conversion reports its own
    // faults, as the routines it calls do.
    class Grid;
    // The time of the frame the view shows at t (on the axis): what it says and measures from, while
    // m_TimeSync keeps the time all views share.
    double frameTime(double t);
    // time_adjust, unless that moves the time into another frame.
    double adjustKeepingFrame(double t);
    // A time an event of the control carries, which the control keeps as a Single: the frame time whose
    // Single it is, when there is one. Widened alone it may fall a hair before that frame (at 29.97
    // frames a second the Single of frame 209's time comes back in frame 208).
    double eventTime(float t);
    // Buttons and events (ctl_play.cpp).
    void btns_load();
    void btns_unload();
    void btns_resize();
    void btn_enable(Btn b, bool on);
    void events_connect();
    CVwCtrlIface& ctrl() const;

    CTLViewIface& vw() const;
    TimeLineControl& tl() const;
    double fps() const;

    bool m_PreTerm = false;
    // The view holds in playback (vidPlay_hold).
    bool m_playHold = false;
    QString m_picPanelName;
    QString m_vxTLName;

    TimeLineControl* m_tl = nullptr;
    std::unique_ptr<TimeLineControl> m_tlAdapter;

    forms::PictureBox* m_btns[BtnCount] = {};
    QString m_btnNames[BtnCount];
    bool m_btnEnabled[BtnCount] = {};
};
