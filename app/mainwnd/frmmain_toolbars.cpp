// The main window's toolbar family: the main bar with the playback-speed slider, the draw and measure
// bars, and their buttons from one table.
#include "app/mainwnd/frmmain.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "platform/forms/kinds.h"

namespace {

// The main bar's buttons end at the right edge of RmAll (548 + 66); the slider follows 10 pixels on.
constexpr int32_t kRmAllRight = 548 + 66;
// Side of a square button in pixels. The main bar's PictureBox is created 66 high to match; the
// Draw and Measure bars are 40 high to match kBarButton.
constexpr int32_t kMainButton = 66;
constexpr int32_t kBarButton = 40;
constexpr int32_t kGap = 10;

using svc::need;

} // namespace

// One row of the button table: what the family of routines of one button needs.
struct frmMain::TbButton {
    // bar_load, bar_unload and bar_enable take these values as plain int. barOf treats whatever is
    // neither Main nor Draw as Measure, so a new bar needs its own branch there.
    enum Bar { Main, Draw, Measure };
    // Selector: pressed while the controller's view action or derived video is its own; OneShot:
    // pressed only during its click; Switch, DrawBar, MeasureBar: see chk_enable.
    enum Kind { OneShot, Selector, Switch, DrawBar, MeasureBar };
    // What must hold for the button to be usable; chk_condition decides it. NoBar means that
    // neither the Draw nor the Measure bar is visible, and Focus alone does not ask for the active
    // mode.
    enum Cond { NoBar, NoBarActive, Active, ActiveFocus, ActiveFocusItems, Always, Focus };
    const char* name; // the member's name without "m_"
    // Points at the window's own pointer for this button, so the shared routines can fill it on
    // load, use it on refresh and null it on unload.
    forms::UniCheck* frmMain::*chk;
    QString frmMain::*id;
    Bar bar;
    int32_t gap; // pixels before the button
    const char* tag;
    const char* pic;
    Kind kind;
    Cond cond;
    bool vidOp;             // a selector of the derived video, not of the view action
    // Compared with m_VidOp when vidOp is set, otherwise with m_VwAction. Rows of the other kinds
    // carry 0 here, and it is not read for them.
    int32_t sel;            // the selector's value
    // Null for a Selector, whose click goes straight to the controller. A row of another kind must
    // name a routine, because chk_Click calls it without a test.
    void (frmMain::*act)(); // the click's action of the other kinds
};

// The table is built on the first call and lives until the program ends. That matters: chk_load
// stores a reference to a row in the click connection. The order of the rows within a bar also
// sets the buttons' positions from left to right, so moving a row moves its button.
const std::vector<frmMain::TbButton>& frmMain::tbButtons() {
    using T = TbButton;
    // In the order of creation and refresh, bar by bar.
    static const std::vector<T> rows = {
        {"chkTbMainOpen", &frmMain::m_chkTbMainOpen, &frmMain::m_idChkTbMainOpen, T::Main, 0, "1911", "open",
         T::OneShot, T::NoBar, false, 0, &frmMain::m_chkTbMainOpen_do},
        {"chkTbMainSwitch", &frmMain::m_chkTbMainSwitch, &frmMain::m_idChkTbMainSwitch, T::Main, 0, "3160",
         "switch", T::Switch, T::NoBar, false, 0, &frmMain::m_chkTbMainSwitch_do},
        {"chkTbMainSplit", &frmMain::m_chkTbMainSplit, &frmMain::m_idChkTbMainSplit, T::Main, kGap, "3158",
         "vidSplit", T::Selector, T::NoBarActive, true, VIDOP_SPLIT, nullptr},
        {"chkTbMainMix", &frmMain::m_chkTbMainMix, &frmMain::m_idChkTbMainMix, T::Main, 0, "3159", "vidMix",
         T::Selector, T::NoBarActive, true, VIDOP_MIX, nullptr},
        {"chkTbMainStrobo", &frmMain::m_chkTbMainStrobo, &frmMain::m_idChkTbMainStrobo, T::Main, 0, "2500",
         "vidStrobo", T::Selector, T::NoBarActive, true, VIDOP_STROBO, nullptr},
        {"chkTbMainDraw", &frmMain::m_chkTbMainDraw, &frmMain::m_idChkTbMainDraw, T::Main, kGap, "1017",
         "draw", T::DrawBar, T::Active, false, 0, &frmMain::m_chkTbMainDraw_do},
        {"chkTbMainMeasure", &frmMain::m_chkTbMainMeasure, &frmMain::m_idChkTbMainMeasure, T::Main, 0, "3216",
         "measure", T::MeasureBar, T::ActiveFocus, false, 0, &frmMain::m_chkTbMainMeasure_do},
        {"chkTbMainRmLast", &frmMain::m_chkTbMainRmLast, &frmMain::m_idChkTbMainRmLast, T::Main, 0, "1175",
         "rmLast", T::OneShot, T::ActiveFocusItems, false, 0, &frmMain::m_chkTbMainRmLast_do},
        {"chkTbMainRmAll", &frmMain::m_chkTbMainRmAll, &frmMain::m_idChkTbMainRmAll, T::Main, 0, "1074",
         "rmAll", T::OneShot, T::ActiveFocusItems, false, 0, &frmMain::m_chkTbMainRmAll_do},
        {"chkTbDrawLineColor", &frmMain::m_chkTbDrawLineColor, &frmMain::m_idChkTbDrawLineColor, T::Draw, 0,
         "1075", "colorLine", T::OneShot, T::Always, false, 0, &frmMain::m_chkTbDrawLineColor_do},
        {"chkTbDrawLineWidth", &frmMain::m_chkTbDrawLineWidth, &frmMain::m_idChkTbDrawLineWidth, T::Draw, 0,
         "2100", "widthLine", T::OneShot, T::Always, false, 0, &frmMain::m_chkTbDrawLineWidth_do},
        {"chkTbDrawText", &frmMain::m_chkTbDrawText, &frmMain::m_idChkTbDrawText, T::Draw, 0, "1212", "text",
         T::Selector, T::Focus, false, VWACTION_TEXT, nullptr},
        {"chkTbDrawFreehand", &frmMain::m_chkTbDrawFreehand, &frmMain::m_idChkTbDrawFreehand, T::Draw, 0,
         "1071", "freehand", T::Selector, T::Focus, false, VWACTION_FREEHAND, nullptr},
        {"chkTbDrawLine", &frmMain::m_chkTbDrawLine, &frmMain::m_idChkTbDrawLine, T::Draw, 0, "1077", "line",
         T::Selector, T::Focus, false, VWACTION_LINE, nullptr},
        {"chkTbDrawRect", &frmMain::m_chkTbDrawRect, &frmMain::m_idChkTbDrawRect, T::Draw, 0, "1073", "rect",
         T::Selector, T::Focus, false, VWACTION_RECT, nullptr},
        {"chkTbDrawCircle", &frmMain::m_chkTbDrawCircle, &frmMain::m_idChkTbDrawCircle, T::Draw, 0, "1072",
         "circle", T::Selector, T::Focus, false, VWACTION_CIRCLE, nullptr},
        {"chkTbDrawCross", &frmMain::m_chkTbDrawCross, &frmMain::m_idChkTbDrawCross, T::Draw, 0, "1194",
         "cross", T::Selector, T::Focus, false, VWACTION_CROSS, nullptr},
        {"chkTbMeasureDist", &frmMain::m_chkTbMeasureDist, &frmMain::m_idChkTbMeasureDist, T::Measure, 0,
         "1011", "distance", T::Selector, T::Focus, false, VWACTION_DIST, nullptr},
        {"chkTbMeasureAngle3Pt", &frmMain::m_chkTbMeasureAngle3Pt, &frmMain::m_idChkTbMeasureAngle3Pt,
         T::Measure, 0, "1010", "angle3Pt", T::Selector, T::Focus, false, VWACTION_ANGLE3P, nullptr},
        {"chkTbMeasureAngleHoriz", &frmMain::m_chkTbMeasureAngleHoriz, &frmMain::m_idChkTbMeasureAngleHoriz,
         T::Measure, 0, "1012", "angleHoriz", T::Selector, T::Focus, false, VWACTION_ANGLEH, nullptr},
        {"chkTbMeasureAngleVert", &frmMain::m_chkTbMeasureAngleVert, &frmMain::m_idChkTbMeasureAngleVert,
         T::Measure, 0, "1013", "angleVert", T::Selector, T::Focus, false, VWACTION_ANGLEV, nullptr},
        {"chkTbMeasureAngle2Line", &frmMain::m_chkTbMeasureAngle2Line, &frmMain::m_idChkTbMeasureAngle2Line,
         T::Measure, 0, "3217", "angle2Line", T::Selector, T::Focus, false, VWACTION_ANGLE2L, nullptr},
        {"chkTbMeasureClock", &frmMain::m_chkTbMeasureClock, &frmMain::m_idChkTbMeasureClock, T::Measure, 0,
         "1315", "clock", T::Selector, T::Focus, false, VWACTION_CLOCK, nullptr},
    };
    return rows;
}

forms::PictureBox* frmMain::barOf(const TbButton& t) const {
    return t.bar == TbButton::Main   ? m_picBgTbMain
           : t.bar == TbButton::Draw ? m_picBgTbDraw
                                     : m_picBgTbMeasure;
}

// A bar that is not loaded, or is already unloaded, has a null pointer and counts as closed, so
// this can be asked at any stage of loading.
bool frmMain::noBarOpen() const {
    return !(m_picBgTbDraw && m_picBgTbDraw->visible()) && !(m_picBgTbMeasure && m_picBgTbMeasure->visible());
}

// Gives null without a controller or when the focus index is negative, so the index handed to Vws
// is at least 0.
CVw* frmMain::focusedVw() const {
    if (!m_VwCtrl || m_VwCtrl->m_VwIdxFocus < 0)
        return nullptr;
    return m_VwCtrl->Vws(m_VwCtrl->m_VwIdxFocus);
}

// Hiding a hidden bar or showing a shown one causes no resize, so callers may ask for the same
// state twice. Showing always brings the bar to the front, even if it was visible before.
void frmMain::bar_show(forms::PictureBox* bar, bool show) {
    forms::PictureBox& b = need(bar);
    // Has to be read before setVisible, otherwise the comparison would find no change and the
    // views would keep their old room.
    const bool changed = b.visible() != show;
    b.setVisible(show);
    if (show)
        b.ZOrder(0);
    // The views make room below a shown bar and take it back when it closes.
    if (changed && m_isLoaded && m_VwCtrl)
        m_VwCtrl_resize();
}

// Creates the buttons of one bar from position from up to (not including) to.
void frmMain::bar_load(int bar, int from, int to) {
    // Counts rows of the wanted bar alone, not rows of the table. For the Draw bar, 0 to 2
    // therefore means LineColor and LineWidth, although nine main bar rows come before them. An
    // upper bound of 99 simply means "to the end".
    int pos = 0;
    for (const TbButton& t : tbButtons())
        if (t.bar == bar) {
            if (pos >= from && pos < to)
                chk_load(t);
            ++pos;
        }
}

// Goes through the table backwards, so the buttons are removed in the reverse of the order in
// which they were created.
void frmMain::bar_unload(int bar) {
    const auto& rows = tbButtons();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (it->bar == bar)
            chk_unload(*it);
}

// False switches the bar's buttons off; true lets each one follow its own condition, so a button
// may stay disabled after a call with true.
void frmMain::bar_enable(int bar, bool b) {
    for (const TbButton& t : tbButtons())
        if (t.bar == bar)
            chk_enable(t, b);
}

// The order counts: the bar is the parent of the buttons and the slider, and the slider takes its
// place from the right edge of RmAll. The width comes last, cut from the provisional 724 to the
// slider's right edge: RmAll ends at 614, the slider starts at 624 and is 66 wide, which gives
// 690.
void frmMain::tbMain_load() {
    svc::guard("frmMain.tbMain_load()", [&] {
        m_picBgTbMain_load();
        bar_load(TbButton::Main, 0, 99);
        m_sldTbMainVidSpeed_load();
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        need(m_picBgTbMain).setWidth(s.left() + s.width());
    });
}

// Children go before their parent: first the slider, then the buttons, then the bar itself.
void frmMain::tbMain_unload() {
    svc::guard("frmMain.tbMain_unload()", [&] {
        m_sldTbMainVidSpeed_unload();
        bar_unload(TbButton::Main);
        m_picTbMain_unload();
    });
}

void frmMain::tbMain_enable(bool b) {
    svc::guard("frmMain.tbMain_enable()", [&] {
        bar_enable(TbButton::Main, b);
        m_sldTbMainVidSpeed_enable(b);
    });
}

// Needs the main bar loaded first, since the Draw bar is placed below it. The bar is then narrowed
// to its last button: eight buttons of 40 pixels without gaps give 320. A button added after Cross
// would be cut off unless the width is taken from the new last one.
void frmMain::tbDraw_load() {
    svc::guard("frmMain.tbDraw_load()", [&] {
        m_picBgTbDraw_load();
        bar_load(TbButton::Draw, 0, 2);
        // The menu that the LineWidth button opens is loaded right after that button, which is why
        // the bar's buttons are created in two ranges.
        m_mnuMain_ctx_load(QStringLiteral("LineWidth"));
        bar_load(TbButton::Draw, 2, 99);
        forms::UniCheck& last = need(m_chkTbDrawCross);
        forms::PictureBox& bar = need(m_picBgTbDraw);
        bar.setWidth(last.left() + last.width());
        // Hidden directly and not through bar_show, so loading the bar does not start a resize of
        // the views.
        bar.setVisible(false);
    });
}

void frmMain::tbDraw_unload() {
    svc::guard("frmMain.tbDraw_unload()", [&] {
        bar_unload(TbButton::Draw);
        m_picTbDraw_unload();
    });
}

void frmMain::tbDraw_enable(bool b) {
    svc::guard("frmMain.tbDraw_enable()", [&] { bar_enable(TbButton::Draw, b); });
}

void frmMain::tbMeasure_settle(bool b) {
    svc::guard("frmMain.tbMeasure_settle()", [&] {
        // A measure bar that its button's refresh will close is closed first, so that Open, Switch
        // and the derived videos, refreshed before that button, already see no bar open.
        if (!m_picBgTbMeasure || !m_picBgTbMeasure->visible())
            return;
        // With b false the bar is closed whatever the state; with b true it stays open as long as
        // the mode is active and a view has the focus. The button's pressed look is left alone
        // here: chk_enable clears it later, and its own bar_show then finds the bar already hidden
        // and does not resize again.
        for (const TbButton& t : tbButtons())
            if (t.kind == TbButton::MeasureBar && !(b && chk_condition(t)))
                bar_show(m_picBgTbMeasure, false);
    });
}

// Built like the Draw bar: six buttons of 40 pixels give a width of 240, taken from Clock, which
// must therefore remain the last row of this bar.
void frmMain::tbMeasure_load() {
    svc::guard("frmMain.tbMeasure_load()", [&] {
        m_picBgTbMeasure_load();
        bar_load(TbButton::Measure, 0, 99);
        forms::UniCheck& last = need(m_chkTbMeasureClock);
        forms::PictureBox& bar = need(m_picBgTbMeasure);
        bar.setWidth(last.left() + last.width());
        bar.setVisible(false);
    });
}

void frmMain::tbMeasure_unload() {
    svc::guard("frmMain.tbMeasure_unload()", [&] {
        bar_unload(TbButton::Measure);
        m_picTbMeasure_unload();
    });
}

void frmMain::tbMeasure_enable(bool b) {
    svc::guard("frmMain.tbMeasure_enable()", [&] { bar_enable(TbButton::Measure, b); });
}

void frmMain::m_picBgTbMain_load() {
    svc::guard("frmMain.m_picBgTbMain_load()", [&] {
        // The generated id is kept because unloading removes the control by id, not by pointer.
        m_idPicBgTbMain = QStringLiteral("frmMain_picBgTbMain_") + M_GUI::getId();
        // The cast gives null if the added control is of another type, so the pointer goes through
        // need before its first use.
        m_picBgTbMain = qobject_cast<forms::PictureBox*>(
            controls().Add(QStringLiteral("VB.PictureBox"), m_idPicBgTbMain));
        forms::PictureBox& p = need(m_picBgTbMain);
        forms::Line& top = need(m_linTop);
        p.setBackColor(forms::SysColorButtonFace);
        p.setBorderStyle(0);
        // Sits 3 pixels below the window's top line, counting the line's thickness. The width is
        // provisional until tbMain_load knows where the slider ends.
        p.Move(5, top.y1() + top.borderWidth() + 3, 724, 66);
        // Scale mode 3 is pixels, so the positions of the buttons and the slider on the bar are
        // pixel values.
        p.setScaleMode(3);
        p.setVisible(true);
    });
}

void frmMain::m_picTbMain_unload() {
    svc::guard("frmMain.m_picTbMain_unload()", [&] {
        rmCtrl(m_idPicBgTbMain);
        m_picBgTbMain = nullptr;
    });
}

void frmMain::m_picBgTbDraw_load() {
    svc::guard("frmMain.m_picBgTbDraw_load()", [&] {
        m_idPicBgTbDraw = QStringLiteral("frmMain_picBgTbDraw_") + M_GUI::getId();
        m_picBgTbDraw = qobject_cast<forms::PictureBox*>(
            controls().Add(QStringLiteral("VB.PictureBox"), m_idPicBgTbDraw));
        forms::PictureBox& p = need(m_picBgTbDraw);
        forms::PictureBox& main = need(m_picBgTbMain);
        p.setBackColor(M_Misc::RGB(218, 218, 218));
        p.setBorderStyle(0);
        // Shares its row, 3 pixels below the main bar, with the Measure bar. Once narrowed, Draw
        // covers 229 to 549 and Measure 334 to 574, so the two would overlap; the click routines
        // close one before they open the other.
        p.Move(229, main.top() + main.height() + 3, 724, 40);
        p.setScaleMode(3);
        p.setVisible(true);
    });
}

void frmMain::m_picTbDraw_unload() {
    svc::guard("frmMain.m_picTbDraw_unload()", [&] {
        rmCtrl(m_idPicBgTbDraw);
        // From here on noBarOpen counts this bar as closed instead of reading a removed control.
        m_picBgTbDraw = nullptr;
    });
}

void frmMain::m_picBgTbMeasure_load() {
    svc::guard("frmMain.m_picBgTbMeasure_load()", [&] {
        m_idPicBgTbMeasure = QStringLiteral("frmMain_picBgTbMeasure_") + M_GUI::getId();
        m_picBgTbMeasure = qobject_cast<forms::PictureBox*>(
            controls().Add(QStringLiteral("VB.PictureBox"), m_idPicBgTbMeasure));
        forms::PictureBox& p = need(m_picBgTbMeasure);
        forms::PictureBox& main = need(m_picBgTbMain);
        p.setBackColor(M_Misc::RGB(218, 218, 218));
        p.setBorderStyle(0);
        p.Move(334, main.top() + main.height() + 3, 724, 40);
        p.setScaleMode(3);
        p.setVisible(true);
    });
}

void frmMain::m_picTbMeasure_unload() {
    svc::guard("frmMain.m_picTbMeasure_unload()", [&] {
        rmCtrl(m_idPicBgTbMeasure);
        m_picBgTbMeasure = nullptr;
    });
}

namespace {
// Builds the name given to the guard, for example "frmMain.m_chkTbMainOpen_load()". The result
// must outlive the use of its constData(): a temporary lasts for a single guard call, while
// chk_Click needs the name twice and stores it.
QByteArray routine(const char* member, const char* what) {
    return QByteArray("frmMain.m_") + member + '_' + what + "()";
}
} // namespace

// Works out the position from the table, not from the neighbouring control, so it does not depend
// on other buttons being loaded. For Split on the main bar: Open and Switch add 66 each, its own
// gap adds 10, so it starts at 142.
void frmMain::chk_load(const TbButton& t) {
    svc::guard(routine(t.name, "load").constData(), [&] {
        const int32_t size = t.bar == TbButton::Main ? kMainButton : kBarButton;
        // Left: the right edge of the button before it on its bar, plus its gap.
        int32_t left = 0;
        for (const TbButton& o : tbButtons()) {
            // The row is recognised by its address, so t must be a reference into tbButtons().
            // With a copy the loop would not stop and would add up the whole bar.
            if (&o == &t)
                break;
            if (o.bar == t.bar)
                left += size + o.gap;
        }
        left += t.gap;
        QString& id = this->*t.id;
        id = QStringLiteral("frmMain_") + QLatin1String(t.name) + QLatin1Char('_') + M_GUI::getId();
        // A reference to the window's member, so the assignment below fills the member itself and
        // not a local pointer.
        forms::UniCheck*& member = this->*t.chk;
        member = qobject_cast<forms::UniCheck*>(
            controls().Add(QStringLiteral("UniToolboxVB.UniCheck"), id, &need(barOf(t))));
        forms::UniCheck& c = need(member);
        // The lambda keeps a reference to the row, which is valid because the table is static.
        // With the window as context, Qt drops the connection when the window is destroyed.
        connect(&c, &forms::Control::Click, this, [this, &t] { chk_Click(t); });
        c.setAppearance(1);
        c.setBackColor(M_Misc::RGB(225, 225, 225));
        c.setCaption(QString());
        c.Move(left, 0, size, size);
        c.setByDispId(forms::UniCheck::DispIdButtonStyle, 1);
        c.setTag(QLatin1String(t.tag));
        c.setVisible(true);
        chk_setPic(t, 0);
    });
}

// The pointer is cleared together with the removal, so the window keeps no pointer to a control
// that is gone.
void frmMain::chk_unload(const TbButton& t) {
    svc::guard(routine(t.name, "unload").constData(), [&] {
        rmCtrl(this->*t.id);
        this->*t.chk = nullptr;
    });
}

// Picture set 0 is the one defined here; for another idx the four names are passed on empty. For
// "open" on the main bar it gives open.bmp and open_dis.bmp, with the normal picture used again as
// the hot one. The smaller bars use .ico files with a hot variant of their own.
void frmMain::chk_setPic(const TbButton& t, int32_t idx) {
    svc::guard(routine(t.name, "setPic").constData(), [&] {
        QString folder, normal, disabled, hot;
        if (idx == 0) {
            const QString pic = QLatin1String(t.pic);
            if (t.bar == TbButton::Main) {
                folder = QStringLiteral("Img\\_60x59");
                normal = pic + QStringLiteral(".bmp");
                disabled = pic + QStringLiteral("_dis.bmp");
                hot = normal;
            } else {
                folder = QStringLiteral("Img\\_32x32");
                normal = pic + QStringLiteral(".ico");
                disabled = pic + QStringLiteral("_dis.ico");
                // The freehand picture's hot variant is spelt with a capital H.
                hot = (pic == QLatin1String("freehand") ? QStringLiteral("freeHand") : pic) +
                      QStringLiteral("_hot.ico");
            }
        }
        M_GUI::chkUni_setPic(this->*t.chk, folder, normal, disabled, hot);
    });
}

// The single rule for whether a button may be used. The refresh, the click and tbMeasure_settle
// all ask it, so they cannot disagree. The controller is required even for Always, because it is
// fetched before the switch.
bool frmMain::chk_condition(const TbButton& t) {
    const CVwCtrl& c = need(m_VwCtrl.get());
    const bool active = c.m_VwCtrlMode == VWCTRLMODE_ACTIVE;
    const bool focus = c.m_VwIdxFocus >= 0;
    switch (t.cond) {
    case TbButton::NoBar:
        return noBarOpen();
    case TbButton::NoBarActive:
        return active && noBarOpen();
    case TbButton::Active:
        return active;
    case TbButton::ActiveFocus:
        return active && focus;
    case TbButton::ActiveFocusItems: {
        if (!active || !focus)
            return false;
        CVw* v = c.Vws(c.m_VwIdxFocus);
        // Starts at 0, so a focused view that is missing or has no vxGis counts as having nothing
        // to remove.
        int32_t n = 0;
        if (v && v->vxGis())
            v->vxGis()->ObjectCount(&n);
        return n >= 1;
    }
    case TbButton::Always:
        return true;
    case TbButton::Focus:
        return focus;
    }
    // Reached only by a value outside the enum, which leaves the button off.
    return false;
}

// First narrows b from "the window allows it" to "this button is usable now", then sets the
// pressed look from the narrowed value. What is pressed depends on the kind.
void frmMain::chk_enable(const TbButton& t, bool b) {
    svc::guard(routine(t.name, "enable").constData(), [&] {
        if (b)
            b = chk_condition(t);
        forms::UniCheck& c = need(this->*t.chk);
        if (c.enabled() != b)
            c.setEnabled(b);
        const CVwCtrl& vc = need(m_VwCtrl.get());
        switch (t.kind) {
        case TbButton::Selector:
            // Reads as (b and value equals sel) ? 1 : 0, so a disabled selector is shown released.
            // With m_VidOp at VIDOP_MIX and the buttons usable, Mix gets 1 while Split and Strobo
            // get 0; this is how choosing one releases the others.
            M_GUI::chkUni_setValue(&c, b && (t.vidOp ? vc.m_VidOp : vc.m_VwAction) == t.sel ? 1 : 0);
            break;
        // Pressed stands for the passive mode. While the button is disabled its last look is kept.
        case TbButton::Switch:
            if (b)
                M_GUI::chkUni_setValue(&c, vc.m_VwCtrlMode == VWCTRLMODE_PASSIVE ? 1 : 0);
            break;
        // Losing the active mode or the focus also closes the bar. While the condition holds,
        // nothing is changed here, and the pressed look stays as the last click left it.
        case TbButton::MeasureBar:
            if (!b) {
                bar_show(m_picBgTbMeasure, false);
                M_GUI::chkUni_setValue(&c, 0);
            }
            break;
        // The refresh does not touch the value of these kinds; chk_Click sets it after the action.
        case TbButton::OneShot:
        case TbButton::DrawBar:
            break;
        }
    });
}

// Runs in two guarded steps: the action, if the state allows it, then the correction of the
// button's look. They are separate so that the second also follows a refusal or a failure of the
// first. The test of m_isLoaded between them must stay ahead of any use of the controls.
void frmMain::chk_Click(const TbButton& t) {
    // The program's own change of the value raises the click too.
    if (M_GUI::bChkUniSetValue)
        return;
    const QByteArray name = routine(t.name, "Click");
    svc::guard(name.constData(), [&] {
        // A click that the state no longer allows (a change the buttons have not followed yet) is
        // refused: it does nothing.
        if (!chk_condition(t))
            return;
        // A selector's click sets its value and does not toggle it: clicking the one already
        // chosen sends the same value again, and the refresh shows it pressed.
        if (t.kind == TbButton::Selector) {
            CVwCtrl& c = need(m_VwCtrl.get());
            if (t.vidOp)
                c.setVidOp(t.sel);
            else
                c.vws_setVwAction(t.sel);
        } else {
            (this->*t.act)();
        }
    });
    // A dialog or pop-up of the action may have outlived the window: touch nothing then.
    if (!m_isLoaded)
        return;
    // Refused, failed or done, the click leaves no button pressed on its own.
    svc::guard(name.constData(), [&] {
        forms::UniCheck* c = this->*t.chk;
        switch (t.kind) {
        case TbButton::OneShot:
            M_GUI::chkUni_setValue(c, 0);
            break;
        case TbButton::Switch:
            // The look is taken from the mode actually reached, not from the click, so if the mode
            // did not change the button goes back to where it was.
            M_GUI::chkUni_setValue(c, need(m_VwCtrl.get()).m_VwCtrlMode == VWCTRLMODE_PASSIVE ? 1 : 0);
            break;
        case TbButton::DrawBar:
            M_GUI::chkUni_setValue(c, need(m_picBgTbDraw).visible() ? 1 : 0);
            break;
        case TbButton::MeasureBar:
            M_GUI::chkUni_setValue(c, need(m_picBgTbMeasure).visible() ? 1 : 0);
            break;
        case TbButton::Selector:
            break; // the refresh sets it from the controller
        }
        // Comes after the button's own value is settled, because the action may have changed what
        // other buttons depend on: opening a bar, for example, makes the NoBar condition of Open
        // and Switch fail.
        ctrls_enable(true);
    });
}

void frmMain::m_chkTbMainOpen_do() {
    need(m_VwCtrl.get()).vidLoadFiles();
}

// Toggles between the two modes; a mode other than active leads to active.
void frmMain::m_chkTbMainSwitch_do() {
    CVwCtrl& c = need(m_VwCtrl.get());
    c.setVwCtrlMode(c.m_VwCtrlMode == VWCTRLMODE_ACTIVE ? VWCTRLMODE_PASSIVE : VWCTRLMODE_ACTIVE);
}

// Toggles the Draw bar. An open Measure bar is closed first and its button released here, since
// chk_Click corrects only the button that was clicked. With Measure open, a first click swaps the
// bars and a second one closes Draw.
void frmMain::m_chkTbMainDraw_do() {
    if (need(m_picBgTbMeasure).visible()) {
        bar_show(m_picBgTbMeasure, false);
        M_GUI::chkUni_setValue(m_chkTbMainMeasure, 0);
    }
    bar_show(m_picBgTbDraw, !need(m_picBgTbDraw).visible());
}

// The mirror image of the Draw routine; a change to how the bars replace each other belongs in
// both.
void frmMain::m_chkTbMainMeasure_do() {
    if (need(m_picBgTbDraw).visible()) {
        bar_show(m_picBgTbDraw, false);
        M_GUI::chkUni_setValue(m_chkTbMainDraw, 0);
    }
    bar_show(m_picBgTbMeasure, !need(m_picBgTbMeasure).visible());
}

// chk_Click has already checked the condition ActiveFocusItems, which requires a focused view with
// at least one object.
void frmMain::m_chkTbMainRmLast_do() {
    need(focusedVw()).graphObj_rmLast();
}

void frmMain::m_chkTbMainRmAll_do() {
    need(focusedVw()).graphObj_rmAll();
}

// The controller holds the line colour; its present value is handed to the dialog, and the result
// is stored through the setter.
void frmMain::m_chkTbDrawLineColor_do() {
    CVwCtrl& c = need(m_VwCtrl.get());
    c.setDrwColor(M_Misc::dlgColorSelect(this, c.m_picPanel, c.m_DrwColor));
}

// Relies on the menu loaded by tbDraw_load under the same name.
void frmMain::m_chkTbDrawLineWidth_do() {
    m_mnuMain_ctx_show(QStringLiteral("LineWidth"));
}

// ---------------------------------------------------------------- speed slider

void frmMain::m_sldTbMainVidSpeed_load() {
    svc::guard("frmMain.m_sldTbMainVidSpeed_load()", [&] {
        m_idSldTbMainVidSpeed = QStringLiteral("frmMain_sldTbMainVidSpeed_") + M_GUI::getId();
        m_sldTbMainVidSpeed = qobject_cast<forms::Slider*>(
            controls().Add(QStringLiteral("MSComctlLib.Slider"), m_idSldTbMainVidSpeed, m_picBgTbMain));
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        // Scroll comes while the thumb is being dragged and Change when the value changes; both
        // lead to the same routine, so the text follows the drag.
        connect(&s, &forms::Slider::Change, this, &frmMain::m_sldTbMainVidSpeed_Change);
        connect(&s, &forms::Slider::Scroll, this, &frmMain::m_sldTbMainVidSpeed_Change);
        s.setMax(14);
        s.setMin(1);
        // 10 pixels after RmAll.
        const int32_t left =
            m_chkTbMainRmAll ? m_chkTbMainRmAll->left() + m_chkTbMainRmAll->width() : kRmAllRight;
        // With RmAll loaded at 548 and 66 wide, this gives 624. The constant leads to the same
        // place when the button is missing.
        s.Move(left + kGap, 0, 66, 20);
        s.setByDispId(forms::Slider::DispIdLargeChange, 1);
        s.setByDispId(forms::Slider::DispIdTickStyle, 3);
        // Set after the range, so that 5 lies within it. It stands for the factor 1: 14 - 5 + 1 is
        // 10, and (10 - 10) / 2 + 1 is 1.
        s.setValue(5);
        s.setVisible(true);
    });
}

void frmMain::m_sldTbMainVidSpeed_unload() {
    svc::guard("frmMain.m_sldTbMainVidSpeed_unload()", [&] {
        rmCtrl(m_idSldTbMainVidSpeed);
        m_sldTbMainVidSpeed = nullptr;
    });
}

void frmMain::m_sldTbMainVidSpeed_enable(bool b) {
    svc::guard("frmMain.m_sldTbMainVidSpeed_enable()", [&] {
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        if (s.enabled() != b)
            s.setEnabled(b);
    });
}

// Turns the slider's position into a speed factor, with the scale reversed: the lowest position is
// the fastest. Below 1 the factor moves in steps of 0.1, from there on in steps of 0.5. Position
// 14 gives 0.1, 6 gives 0.9, 5 gives 1, 4 gives 1.5 and 1 gives 3. The formula takes its upper end
// from the slider's maximum, so changing that maximum shifts all the factors. The 0 passed to the
// guard as fallback is not a factor the slider itself can give.
float frmMain::m_sldTbMainVidSpeed_valScale() {
    return svc::guard(
        "frmMain.m_sldTbMainVidSpeed_valScale()",
        [&] {
            const forms::Slider& s = need(m_sldTbMainVidSpeed);
            const double p = double(s.max()) - s.value() + 1;
            return float(p < 10 ? p / 10 : (p - 10) / 2 + 1);
        },
        0.0f);
}

// Puts the same factor text on the slider and in its tooltip; the slider's value is not changed,
// so this does not set off another change.
void frmMain::m_sldTbMainVidSpeed_Change() {
    svc::guard("frmMain.m_sldTbMainVidSpeed_Change()", [&] {
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        s.setText(factorText(m_sldTbMainVidSpeed_valScale()));
        s.setToolTipText(s.text());
    });
}
