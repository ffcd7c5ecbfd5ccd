#pragma once
// The view controller: the views of the main window in a near-square grid inside its panel, the
// focused view, the selection and the selected source views, the state of the derived video, the
// drawing settings every view receives, and the commands that act on one view. UI thread only.
#include "app/services/m_misc.h"
#include "app/timeline/hosts.h"
#include "app/view/cvw.h"
#include "app/view/frmmainiface.h"
#include "app/viewctrl/c_hrcounter.h"
#include "app/viewctrl/vwctrldlgs.h"
#include "platform/com/dispatch.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace forms {
class Form;
class FormTimer;
class MenuItem;
class PictureBox;
class UniMenu;
} // namespace forms

class CVwCtrl final : public CVwCtrlIface, public CVwCtrlDlgIface {
public:
    CVwCtrl();
    // Reports a release without preTerminate and then runs it.
    ~CVwCtrl() override;
    CVwCtrl(const CVwCtrl&) = delete;
    CVwCtrl& operator=(const CVwCtrl&) = delete;

    // ---- public state
    int32_t m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    QString m_LastPath;
    int32_t m_NumVws = 0;
    int32_t m_NumVwsActive = 0;
    int32_t m_NumVwsX = 0;
    int32_t m_NumVwsY = 0;
    int32_t m_VwIdxFocus = -1;
    int32_t m_VwIdxOp = -1;
    int32_t m_VidOp = VIDOP_NONE;
    bool m_IsVidOperating = false;
    std::unique_ptr<C_HRCounter> m_Cntr;
    int32_t m_VidOpMaxWidth = 0;
    int32_t m_VidOpMaxHeight = 0;
    double m_VidOpMaxFraRate = 0;
    com::Ptr<com::IUnknown> m_VidMixer;
    com::Ptr<com::IUnknown> m_VidMixAgent;
    int32_t m_SplitNumX = 0;
    int32_t m_SplitNumY = 0;
    int32_t m_SplitOffsetY = 0;
    int32_t m_StroboNumFraFill = 1;
    int32_t m_StroboThreshold = 10;
    bool m_StroboIs1stFra = false;
    QString m_fileNameSaved;
    int32_t m_aviModeSaved = 0;
    bool m_loadSaved = false;
    int32_t m_VwAction = VWACTION_NONE;
    int32_t m_DrwColor = 0;
    int32_t m_LineWidth = 0;
    bool m_ShowMeasure = false;
    // What the auto-repeat timer repeats (TIMACTION_*), with the button and key state of its press.
    int32_t m_timAction = TIMACTION_STEPBACK;
    int32_t m_timButton = 0;
    int16_t m_timShift = 0;
    forms::Form* m_frmParent = nullptr;
    forms::PictureBox* m_picPanel = nullptr;
    // The settings windows of the mix and the stroboscope while those are on.
    DlgMember<frmPrpVidMix> m_frmPrpVidMix{*this};
    DlgMember<frmPrpVidStrobo> m_frmPrpVidStrobo{*this};

    // Makes the object of each new view; tests replace it. A view it cannot make (nullptr) is
    // never added.
    std::function<std::unique_ptr<CVw>()> vwFactory = [] { return std::make_unique<CVw>(); };

    // ---- life cycle and controls
    void vars_init();
    void vars_free();
    // Builds the context menu on mnuParent, the panel in cnt (the form itself when null), the replay
    // control and the timer.
    void ctrls_load(forms::Form* frm, forms::Control* cnt, forms::UniMenu* mnuParent);
    void ctrls_unload();
    void ctrls_resize();
    void ctrls_setRcStr();
    void ctrls_editRcStr() {}
    void ctrls_enable(bool b = true);
    void ctrls_visible(bool b = true);
    void preTerminate();

    // ---- position and size of the panel
    int32_t Top() const;
    void addXY(int32_t dx, int32_t dy);
    void setXY(int32_t X, int32_t Y);
    void setXYWH(int32_t X, int32_t Y, int32_t w, int32_t h);
    void setWH(int32_t w, int32_t h);

    // ---- views and view lists
    CVw* Vws(int32_t idx) const;
    int32_t numVwsSel() override;
    // The selected (source) view at a 1-based position of the list.
    CVw* VwsSel(int32_t idx) const;
    int32_t numVwsSrc() const;
    CVw* VwsSrc(int32_t idx) const;
    const M_Misc::SetLong& idxsSel() const { return m_IdxsSel; }
    const M_Misc::SetLong& idxsSrc() const { return m_IdxsSrc; }
    void vws_vidLoadFile(const QString& vidFileName, int32_t nAviMode);
    void vws_setNumVwsXY();

    // ---- one-view commands
    bool vw_unload(int32_t idx, bool bForce = false);
    void vw_active(int32_t idx, bool b);
    void vw_fields(int32_t idx);
    void vw_fullFrames(int32_t idx);
    void vw_jvc100(int32_t idx);
    void vw_jvc100vert(int32_t idx);
    void vw_jvc200(int32_t idx);
    void vw_linesHoriz(int32_t idx, int32_t nLines);
    void vw_linesVert(int32_t idx, int32_t nLines);
    void vw_mirror(int32_t idx);
    void vw_rotate(int32_t idx, int32_t nAngle);
    void vw_origSize(int32_t idx);
    void vw_resetOffsetAndZoom(int32_t idx);
    void vw_showAudioTrack(int32_t idx);
    void vw_focus(int32_t idx) override;
    // Whether view idx is on the screen: in active mode an active view not hidden behind the output
    // view, in passive mode every file view.
    bool vw_shown(int32_t idx) const;
    // A focused view that left the screen hands the focus on: to the first shown selected view, else
    // the first shown view, else none.
    void vw_focusShown();
    void vw_select(int32_t idx, bool bKeepSelection, bool bKeepSelected) override;
    void vw_select_mouseDwn(int32_t idx, int32_t nMouseBtn, int32_t nKeyMask) override;
    void setDrwColor(int32_t nColor);
    void setLineWidth(int32_t nWidth);
    void setShowMeasurementsInAllFrames(bool b);

    // ---- opening, time navigation, synchronisation points (cvwctrl_open.cpp)
    void vidLoadFiles();
    void vidTimeGoto(double t, bool bAllSrcVws = false) override;
    void vidTimeGotoRangesMin(bool bAllSrcVws = false) override;
    void vidTimeGotoRangesMax(bool bAllSrcVws = false) override;
    void vidTimeInc(double dt, bool bAllSrcVws = false) override;
    bool syncPt_checkNew(double& tSync) override;
    void syncPt_set();
    void syncPt_rm();
    void syncPt_rmAll();
    void ctxTL_show(int32_t flags) override;
    int32_t ctxTLFlags() const { return m_CtxTLFlags; }

    // ---- synchronised playback (cvwctrl_play.cpp)
    // Starts (b) or stops playback of all source views; bLoop repeats the play ranges. Playback runs
    // in passes from a timer of the event loop, never in a loop of its own.
    void vidOp_do(bool b, bool bLoop = false) override;
    // One pass of playback; the timer calls it, tests call it after moving their clock.
    void vidOp_pass();
    double vidPlay_elapsed() const override;
    bool isVidOperating() const override { return m_IsVidOperating; }
    // Playback is paused while a modal window is open; tests replace the check.
    std::function<bool()> modalOpen;

    // ---- members that later commands fill in
    void startRepeat(int32_t action, int32_t button, int16_t shift, int32_t interval) override;
    void timEvTrigger_set(int32_t interval, bool enabled) override;
    void vws_setVwAction(int32_t action) override;
    void ctx_show(const QString& key) override;
    void m_frmPrpVidMix_params(int32_t nBlendAlg, double nBlend, double nColor) override;
    void m_frmPrpVidMix_unload() override;
    void m_frmPrpVidStrobo_params(int32_t nNumFraFill, int32_t nThreshold) override;
    void m_frmPrpVidStrobo_unload() override;

    // ---- modes and commands on several views (cvwctrl_cmds.cpp)
    // Shows the active views only (VWCTRLMODE_ACTIVE) or every file view (VWCTRLMODE_PASSIVE).
    int32_t VwCtrlMode() const override { return m_VwCtrlMode; }
    void setVwCtrlMode(int32_t nCtrlMode);
    void vws_active(bool b);
    // Leaves the output view alone in the grid while the sources stay active and feed it.
    void vws_activeHideSrc();
    void vws_close();
    // Display commands on every selected source view.
    void vws_fields();
    void vws_fullFrames();
    void vws_jvc100();
    void vws_jvc100vert();
    void vws_jvc200();
    void vws_linesHoriz(int32_t nLines);
    void vws_linesVert(int32_t nLines);
    void vws_mirror();
    void vws_origSize();
    void vws_resetOffsetAndZoom();
    void vws_rotate(int32_t nAngle);
    void vws_showAudioTrack();

    // ---- context menus (cvwctrl_ctx.cpp)
    // True: sets the entries of the view or timeline menu from the focused view or the timeline's
    // flags; false: hides the entry.
    void m_mnuParent_enable(const QString& mnuKey, bool b);
    void m_mnuParent_MenuClick(forms::MenuItem* item);

    // ---- derived videos (cvwctrl_vidop.cpp)
    int32_t VidOp() const override { return m_VidOp; }
    // Switches a derived video on, over to another kind, or off (the current kind again).
    void setVidOp(int32_t nVidOp);
    // Size and rate of the output from the sources; the current kind prepared (its dialog opened).
    void vidOp_reset();
    // The render step: the output frame from the sources' current frames. Playback calls it on every
    // pass that changed a source frame; time commands, selection and the settings dialogs after
    // every change.
    void vidOpOut_do();
    void m_VidMixer_init();
    void vidOpOut_mix();
    void vidOpOut_split();
    void vidOpOut_strobo();
    // Whether the selected sources fit the current kind (mix 2, stroboscope 1, split 1 or more).
    bool vidOp_srcCountFits() const;
    // A source's picture changed (mode, flip, rotation): the output is rendered from it again.
    void vidOp_srcChanged();
    // Where a settings window of size `tool` goes: beside the main window's frame when the screen has
    // room there, else over the main window's right edge from the views' top (global y `viewsTop`);
    // always on the screen.
    static QPoint toolWindowPos(const QRect& mainFrame, const QSize& tool, const QRect& screen,
                                int32_t viewsTop);

    // ---- saving (cvwctrl_save.cpp)
    void vw_save(int32_t idx, bool bSaveAs, bool bLoadSaved = false);
    bool vw_saveFileVw(int32_t idx, const QString& sFileName);
    bool vw_saveVidOpVw(int32_t idx, const QString& sFileName);
    void vw_saveFrame();
    // Whether a view has the file open, whatever name leads to it (a link, "..", another spelling).
    bool vw_fileOpen(const QString& target) const;
    void vw_copy2Clipboard();
    // The replay control finished a merge-cut.
    void m_vxAvi_AVIMergeCutDone(int32_t result);
    // The controller's own replay control (tests watch its merge-cuts).
    com::IDispatch* vxAvi() const { return m_vxAvi.get(); }

    // A routine that yields to the message loop holds the controller busy; the main window does not
    // tear it down under such a routine.
    bool busy() const { return m_busy > 0; }
    class BusyScope {
    public:
        explicit BusyScope(CVwCtrl& c) : m_c(c) { ++m_c.m_busy; }
        ~BusyScope() { --m_c.m_busy; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CVwCtrl& m_c;
    };

private:
    // One list of frame numbers per source (in source-list order) for a derived video being saved.
    using FraNrs = std::vector<std::vector<int32_t>>;
    // Renders output frame i of a save; false after the failure was reported.
    bool vidOpOut_doSave(const FraNrs& fraNrs, int32_t i);
    // The renderers, live (frames empty: the sources' current frames) or for saving.
    void vidOpOut_mixDo(const std::vector<int32_t>& frames, bool save);
    void vidOpOut_splitDo(const std::vector<int32_t>& frames, bool save);
    void vidOpOut_stroboDo(const std::vector<int32_t>& frames, bool save);
    // Opens the settings dialog of the kind (at the main window's right edge, with the output
    // view's caption) and holds it.
    template <class Dlg> Dlg* vidOp_dlgOpen(DlgMember<Dlg>& member);
    template <class Dlg> void vidOp_dlgClose(DlgMember<Dlg>& member);
    // Prepares again when a source's size changed since (mode change, rotation).
    void vidOp_followSources();
    void m_vxAvi_connect();
    void m_vxAvi_disconnect();
    bool vws_setNum(int32_t n);
    bool vw_load(int32_t idx);
    void vws_unload();
    void vws_resize();
    void m_picPanel_load(forms::Control* cont);
    void m_picPanel_unload();
    void m_vxAvi_load();
    void m_vxAvi_unload();
    void m_timEvTrigger_load();
    void m_timEvTrigger_unload();
    void m_mnuParent_load(forms::UniMenu* mnu);
    void m_mnuParent_unload();
    // The main window's state refresh, by name.
    void frmParent_ctrlsEnable();
    CVw& vw(int32_t idx) const;
    // Sets one video mode of a view: hidden while its file reopens.
    void vw_setMode(int32_t idx, const char* routine, void (CVw::*set)(bool));

    bool m_PreTerm = false;
    std::vector<std::unique_ptr<CVw>> m_Vws;
    M_Misc::SetLong m_IdxsSel;
    M_Misc::SetLong m_IdxsSrc;
    int32_t m_CtxTLFlags = 0;
    QString m_picPanelName;
    QString m_vxAviName;
    QString m_timEvTriggerName;
    forms::UniMenu* m_mnuParent = nullptr;
    QMetaObject::Connection m_mnuParentClick;
    // The replay control that copies time ranges; it has no window.
    com::Ptr<com::IDispatch> m_vxAvi;
    forms::FormTimer* m_timEvTrigger = nullptr;
    int m_busy = 0;

    // Playback (cvwctrl_play.cpp): the repeat flag, the speed factor in use, the scaled time of the
    // latest pass, and the timer that runs the passes.
    bool m_playLoop = false;
    double m_playSpeed = 1;
    double m_playElapsed = 0;
    bool m_inPass = false;
    bool m_playRebase = false;
    std::unique_ptr<QTimer> m_playTimer;
    void vidOp_end();
    void vidPlay_rebase();
    double speedFactor();
    void m_timEvTrigger_Timer();
    // A source has no replay object open (a frame file): derived videos render nothing.
    bool m_VidOpSrcRefused = false;
    uint32_t m_vxAviCookie = 0;
};
