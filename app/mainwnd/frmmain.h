#pragma once
// The main window: the File menu and the line-width pop-up, frame lines, the main bar with the
// playback-speed slider, the draw and measure bars, the logo, and the view controller below the main
// bar; the one state refresh of every button and menu entry; the question before the program closes.
// UI thread only.
#include "app/mainwnd/heldkey.h"
#include "app/view/frmmainiface.h"
#include "app/viewctrl/cvwctrl.h"
#include "platform/forms/form.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace forms {
class Line;
class PictureBox;
class MenuItem;
class Slider;
class UniCheck;
class UniMenu;
} // namespace forms

class frmMain final : public forms::Form, public FrmMainIface {
    Q_OBJECT

public:
    // Why the window closes: the close box, the program itself, the session ending, the system
    // ending the program. The last two close without the question.
    enum UnloadMode : int32_t {
        vbFormControlMenu = 0,
        vbFormCode = 1,
        vbAppWindows = 2,
        vbAppTaskManager = 3
    };

    // Builds the window with its controls (the load handler); it is shown by its owner.
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    forms::UniMenu* m_mnuMain = nullptr;
    forms::Line* m_linTop = nullptr;
    forms::Line* m_linBtm = nullptr;
    forms::PictureBox* m_picBgTbMain = nullptr;
    forms::PictureBox* m_picBgTbDraw = nullptr;
    forms::PictureBox* m_picBgTbMeasure = nullptr;
    forms::PictureBox* m_picCmpyLogo = nullptr;
    forms::Slider* m_sldTbMainVidSpeed = nullptr;
    // The toolbar buttons, in the order of creation of each bar.
    forms::UniCheck *m_chkTbMainOpen = nullptr, *m_chkTbMainSwitch = nullptr, *m_chkTbMainSplit = nullptr,
                    *m_chkTbMainMix = nullptr, *m_chkTbMainStrobo = nullptr, *m_chkTbMainDraw = nullptr,
                    *m_chkTbMainMeasure = nullptr, *m_chkTbMainRmLast = nullptr, *m_chkTbMainRmAll = nullptr;
    forms::UniCheck *m_chkTbDrawLineColor = nullptr, *m_chkTbDrawLineWidth = nullptr,
                    *m_chkTbDrawText = nullptr, *m_chkTbDrawFreehand = nullptr, *m_chkTbDrawLine = nullptr,
                    *m_chkTbDrawRect = nullptr, *m_chkTbDrawCircle = nullptr, *m_chkTbDrawCross = nullptr;
    forms::UniCheck *m_chkTbMeasureDist = nullptr, *m_chkTbMeasureAngle3Pt = nullptr,
                    *m_chkTbMeasureAngleHoriz = nullptr, *m_chkTbMeasureAngleVert = nullptr,
                    *m_chkTbMeasureAngle2Line = nullptr, *m_chkTbMeasureClock = nullptr;
    std::unique_ptr<CVwCtrl> m_VwCtrl;
    // The arrow keys' repeats while a step is made are dropped (heldkey.h).
    HeldKeyPacer m_heldKey;
    QString m_idLinTop, m_idLinBtm, m_idPicCmpyLogo, m_idPicBgTbMain, m_idPicBgTbDraw, m_idPicBgTbMeasure,
        m_idSldTbMainVidSpeed;
    QString m_idChkTbMainOpen, m_idChkTbMainSwitch, m_idChkTbMainSplit, m_idChkTbMainMix, m_idChkTbMainStrobo,
        m_idChkTbMainDraw, m_idChkTbMainMeasure, m_idChkTbMainRmLast, m_idChkTbMainRmAll;
    QString m_idChkTbDrawLineColor, m_idChkTbDrawLineWidth, m_idChkTbDrawText, m_idChkTbDrawFreehand,
        m_idChkTbDrawLine, m_idChkTbDrawRect, m_idChkTbDrawCircle, m_idChkTbDrawCross;
    QString m_idChkTbMeasureDist, m_idChkTbMeasureAngle3Pt, m_idChkTbMeasureAngleHoriz,
        m_idChkTbMeasureAngleVert, m_idChkTbMeasureAngle2Line, m_idChkTbMeasureClock;
    bool m_isLoaded = false;
    int32_t m_scaleWidth = 0;
    int32_t m_scaleHeight = 0;
    int32_t m_minWidth = 0;
    int32_t m_minHeight = 0;

    Q_INVOKABLE void ctrls_setRcStr();
    Q_INVOKABLE void ctrls_resize();
    Q_INVOKABLE void ctrls_enable(bool b);
    void ctrls_enable() override { ctrls_enable(true); }
    void ctrls_editRcStr() {}
    // The speed factor of the slider's position: 3.0 down to 0.1, 1.0 in the middle position.
    float m_sldTbMainVidSpeed_valScale() override;
    // Shows the pop-up menu "frmMain_<key>" with its marks; returns when it closes.
    void m_mnuMain_ctx_show(const QString& key);

    // Asks the window to close for a reason (UnloadMode).
    void unloadFor(int32_t mode);

    // The maker's web address the logo shows and opens (a build setting).
    static QString webAddress();
    // Opens a web address with the desktop's handler; tests replace it. Returns the previous one.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static UrlOpener setUrlOpener(UrlOpener opener);
    // The factor as the slider shows it: the shortest decimal that reads back as the same Single.
    static QString factorText(float factor);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Form_Load();
    // True cancels the close.
    bool Form_QueryUnload(int32_t mode);
    void Form_Unload();
    void vars_init();
    void vars_free() {}
    void ctrls_load();
    void ctrls_unload();
    void m_mnuMain_load();
    void m_mnuMain_unload() {}
    void m_mnuMain_enable(bool b);
    void m_mnuMain_ctx_load(const QString& key);
    void m_mnuMain_ctx_enable(const QString& fullKey, bool b);
    void m_mnuMain_MenuSelect(forms::MenuItem* item);
    // One frame back (-1) or forward (1) on the source views.
    void vidStep(int dir);
    void m_linTop_load();
    void m_linTop_unload();
    void m_linTop_resize();
    void m_linBtm_load();
    void m_linBtm_unload();
    void m_linBtm_resize();
    void tbMain_load();
    void tbMain_unload();
    void tbMain_enable(bool b);
    void tbDraw_load();
    void tbDraw_unload();
    void tbDraw_enable(bool b);
    void tbMeasure_load();
    void tbMeasure_unload();
    void tbMeasure_enable(bool b);
    // Closes the measure bar ahead of a refresh that disables its button.
    void tbMeasure_settle(bool b);
    void m_picBgTbMain_load();
    void m_picTbMain_unload();
    void m_picBgTbDraw_load();
    void m_picTbDraw_unload();
    void m_picBgTbMeasure_load();
    void m_picTbMeasure_unload();
    // The family of routines every toolbar button has, driven by its row of the button table.
    struct TbButton;
    static const std::vector<TbButton>& tbButtons();
    void bar_load(int bar, int from, int to);
    void bar_unload(int bar);
    void bar_enable(int bar, bool b);
    void chk_load(const TbButton& t);
    void chk_unload(const TbButton& t);
    void chk_enable(const TbButton& t, bool b);
    void chk_setPic(const TbButton& t, int32_t idx = 0);
    void chk_Click(const TbButton& t);
    bool chk_condition(const TbButton& t);
    bool noBarOpen() const;
    forms::PictureBox* barOf(const TbButton& t) const;
    // Click actions of the buttons that do more than set a view action or a derived video.
    void m_chkTbMainOpen_do();
    void m_chkTbMainSwitch_do();
    void m_chkTbMainDraw_do();
    void m_chkTbMainMeasure_do();
    void m_chkTbMainRmLast_do();
    void m_chkTbMainRmAll_do();
    void m_chkTbDrawLineColor_do();
    void m_chkTbDrawLineWidth_do();
    void bar_show(forms::PictureBox* bar, bool show);
    CVw* focusedVw() const;
    // Whether File > Save as has a picture to save: the focused view is shown with its picture.
    bool frameSavable() const;
    void m_sldTbMainVidSpeed_load();
    void m_sldTbMainVidSpeed_unload();
    void m_sldTbMainVidSpeed_enable(bool b);
    void m_sldTbMainVidSpeed_Change();
    void m_picCmpyLogo_load();
    void m_picCmpyLogo_unload();
    void m_picCmpyLogo_resize();
    void m_picCmpyLogo_Click();
    void m_VwCtrl_load();
    void m_VwCtrl_unload();
    void m_VwCtrl_resize();
    void m_VwCtrl_setRcStr();
    void rmCtrl(QString& name);
    // Whether something runs under a close: a loop of the controller, or a dialog, box or pop-up
    // (with the routine that opened it) waiting for a person.
    bool closeMustWait() const;
    // Closes once nothing runs under the close any more; windows that wait for a person meanwhile
    // are closed as they come.
    void closeWhenIdle();

    int32_t m_unloadMode = vbFormControlMenu;
    bool m_closeConfirmed = false;
    bool m_closeWaiting = false;
    bool m_inCloseEvent = false;
};
