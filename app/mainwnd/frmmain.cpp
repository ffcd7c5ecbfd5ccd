#include "app/mainwnd/frmmain.h"

#include "app/services/frmlng.h"
#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "platform/win/msgbox.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <charconv>

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://www.vexa.example/"
#endif

namespace {

constexpr int32_t kMinWidth = 910;
constexpr int32_t kMinHeight = 700;
constexpr int32_t kWhite = M_Misc::RGB(255, 255, 255);
// The main bar's buttons end at the right edge of RmAll (548 + 66); the slider follows 10 pixels on.
constexpr int32_t kRmAllRight = 548 + 66;
constexpr int32_t kPointerHand = 99;
constexpr int32_t kPointerHourglass = 11;
constexpr int32_t kMainButton = 66;
constexpr int32_t kBarButton = 40;
constexpr int32_t kGap = 10;
constexpr int32_t kNumLineWidths = 8;

using svc::need;

bool openWithDesktop(const QUrl& url) {
    // Only a web page: the address is handed to the desktop's handler, never to a shell.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(url);
}

frmMain::UrlOpener& urlOpener() {
    static frmMain::UrlOpener o = openWithDesktop;
    return o;
}

} // namespace

QString frmMain::webAddress() {
    return QStringLiteral(VELMORA_WEB_ADDRESS);
}

frmMain::UrlOpener frmMain::setUrlOpener(UrlOpener opener) {
    UrlOpener prev = std::move(urlOpener());
    urlOpener() = opener ? std::move(opener) : UrlOpener(openWithDesktop);
    return prev;
}

QString frmMain::factorText(float factor) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, factor);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s;
}

// ---------------------------------------------------------------- load and unload

frmMain::frmMain(QWidget* parent) : forms::Form(parent) {
    // The menu control is the one control the window has before it loads.
    m_mnuMain = qobject_cast<forms::UniMenu*>(
        controls().Add(QStringLiteral("UniToolbox.UniMenu.10"), QStringLiteral("m_mnuMain")));
    setTag(QStringLiteral("3139"));
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { unloadFor(vbAppWindows); });
#endif
    Form_Load();
}

frmMain::~frmMain() {
    if (m_isLoaded)
        Form_Unload();
}

void frmMain::Form_Load() {
    svc::guard("frmMain.Form_Load()", [&] {
        setBackColor(M_Misc::RGB(227, 227, 227));
        setCaption(QStringLiteral("Vexa Velmora"));
        setFont(QFont(QStringLiteral("Tahoma"), 10));
        // A missing icon is reported and the window is built all the same.
        svc::guard("frmMain.Form_Load()", [&] {
            const QString icon = forms::programPath(QStringLiteral("Img\\_32x32\\velmora_256.ico"));
            forms::LoadPicture(icon);
            setWindowIcon(QIcon(icon));
        });
        vars_init();
        ctrls_load();
        ctrls_setRcStr();
        ctrls_enable(true);
        resize(kMinWidth, kMinHeight);
        // Smaller, the layout would stop following and cut off the logo, the views and the grid; a
        // screen smaller than that still holds the whole window.
        QSize least(kMinWidth, kMinHeight);
        if (const QScreen* s = screen())
            least = least.boundedTo(s->availableGeometry().size());
        setMinimumSize(least);
        m_isLoaded = true;
    });
}

bool frmMain::Form_QueryUnload(int32_t mode) {
    return svc::guard("frmMain.Form_QueryUnload()", [&] {
        if (mode == vbAppWindows || mode == vbAppTaskManager)
            return false;
        QString title;
        return M_Msg::msgUsr(M_Rc::getRcStr(3249), win::MB_YESNO | win::MB_ICONEXCLAMATION, title) !=
               win::IDYES;
    });
}

void frmMain::Form_Unload() {
    svc::guard("frmMain.Form_Unload()", [&] {
        m_isLoaded = false;
        MMain::frms_unload();
        ctrls_unload();
        vars_free();
    });
}

void frmMain::unloadFor(int32_t mode) {
    if (m_inCloseEvent) {
        // A close is being asked already (Qt ignores a close inside a close): the system's close
        // needs no answer, so the question goes and the window closes once the asking has returned.
        if (mode == vbAppWindows || mode == vbAppTaskManager) {
            m_closeConfirmed = true;
            forms::closeWaitingWindows();
            closeWhenIdle();
        }
        return;
    }
    m_unloadMode = mode;
    close();
    m_unloadMode = vbFormControlMenu;
}

void frmMain::closeEvent(QCloseEvent* e) {
    if (!m_isLoaded) {
        e->accept();
        return;
    }
    e->ignore();
    if (!m_closeConfirmed) {
        m_inCloseEvent = true;
        const bool cancel = Form_QueryUnload(m_unloadMode);
        m_inCloseEvent = false;
        // The system may have closed the window while the question was open.
        if (!m_isLoaded) {
            e->accept();
            return;
        }
        // A close of the system during the question holds whatever the answer was.
        if (cancel && !m_closeConfirmed)
            return;
        m_closeConfirmed = true;
    }
    if (closeMustWait()) {
        // Stop what runs under this close and close what waits for a person; the window closes
        // once each of their routines has returned, so nothing they use is freed under them.
        if (m_VwCtrl)
            m_VwCtrl->m_IsVidOperating = false;
        forms::closeWaitingWindows();
        closeWhenIdle();
        return;
    }
    Form_Unload();
    e->accept();
}

bool frmMain::closeMustWait() const {
    return (m_VwCtrl && m_VwCtrl->busy()) || forms::windowWaiting();
}

void frmMain::closeWhenIdle() {
    if (m_closeWaiting)
        return;
    m_closeWaiting = true;
    QTimer::singleShot(10, this, [this] {
        m_closeWaiting = false;
        if (!closeMustWait()) {
            close();
            return;
        }
        forms::closeWaitingWindows();
        closeWhenIdle();
    });
}

void frmMain::resizeEvent(QResizeEvent* e) {
    forms::Form::resizeEvent(e);
    // Qt's resize event stands in for the window's Form_Resize handler, whose name errors carry.
    svc::guard("frmMain.Form_Resize()", [&] {
        if (!m_isLoaded || isMinimized())
            return;
        const QRect outer = frameGeometry();
        if (outer.width() >= m_minWidth)
            m_scaleWidth = scaleWidth();
        if (outer.height() >= m_minHeight)
            m_scaleHeight = scaleHeight();
        if (!(scaleWidth() != m_scaleWidth && scaleHeight() != m_scaleHeight))
            ctrls_resize();
    });
}

void frmMain::vars_init() {
    svc::guard("frmMain.vars_init()", [&] {
        m_scaleWidth = scaleWidth();
        m_scaleHeight = scaleHeight();
        // Pixels here: the window's outer size in the unit Qt gives it.
        m_minWidth = kMinWidth;
        m_minHeight = kMinHeight;
    });
}

void frmMain::ctrls_load() {
    // Each control reports its own failure; the ones after it are still built.
    m_mnuMain_load();
    m_linTop_load();
    m_linBtm_load();
    tbMain_load();
    tbDraw_load();
    tbMeasure_load();
    m_picCmpyLogo_load();
    m_VwCtrl_load();
}

void frmMain::ctrls_unload() {
    m_VwCtrl_unload();
    m_picCmpyLogo_unload();
    tbMeasure_unload();
    tbDraw_unload();
    tbMain_unload();
    m_linBtm_unload();
    m_linTop_unload();
    m_mnuMain_unload();
}

void frmMain::ctrls_resize() {
    m_linTop_resize();
    m_linBtm_resize();
    m_picCmpyLogo_resize();
    m_VwCtrl_resize();
}

void frmMain::ctrls_setRcStr() {
    svc::guard("frmMain.ctrls_setRcStr()", [&] {
        M_GUI::frm_setRcStr(this);
        m_VwCtrl_setRcStr();
        ctrls_editRcStr();
    });
}

void frmMain::ctrls_enable(bool b) {
    svc::guard("frmMain.ctrls_enable()", [&] {
        tbMeasure_settle(b);
        m_mnuMain_enable(b);
        tbMain_enable(b);
        tbDraw_enable(b);
        tbMeasure_enable(b);
        if (m_VwCtrl)
            m_VwCtrl->ctrls_enable(true);
    });
}

void frmMain::rmCtrl(QString& name) {
    if (!name.isEmpty())
        M_GUI::frm_rmCtrl(this, name, false);
    name.clear();
}

// ---------------------------------------------------------------- frame lines

void frmMain::m_linTop_load() {
    svc::guard("frmMain.m_linTop_load()", [&] {
        m_idLinTop = QStringLiteral("frmMain_linTop_") + M_GUI::getId();
        m_linTop = qobject_cast<forms::Line*>(controls().Add(QStringLiteral("VB.Line"), m_idLinTop));
        forms::Line& l = need(m_linTop);
        l.setBorderColor(kWhite);
        l.setBorderWidth(3);
        l.setVisible(true);
        l.setX1(0);
        l.setX2(100);
        l.setY1(2);
        l.setY2(2);
    });
}

void frmMain::m_linTop_unload() {
    svc::guard("frmMain.m_linTop_unload()", [&] {
        rmCtrl(m_idLinTop);
        m_linTop = nullptr;
    });
}

void frmMain::m_linTop_resize() {
    svc::guard("frmMain.m_linTop_resize()", [&] { need(m_linTop).setX2(m_scaleWidth); });
}

void frmMain::m_linBtm_load() {
    svc::guard("frmMain.m_linBtm_load()", [&] {
        m_idLinBtm = QStringLiteral("frmMain_linBtm_") + M_GUI::getId();
        m_linBtm = qobject_cast<forms::Line*>(controls().Add(QStringLiteral("VB.Line"), m_idLinBtm));
        forms::Line& l = need(m_linBtm);
        l.setBorderColor(kWhite);
        l.setBorderWidth(3);
        l.setVisible(true);
        l.setX1(0);
    });
}

void frmMain::m_linBtm_unload() {
    svc::guard("frmMain.m_linBtm_unload()", [&] {
        rmCtrl(m_idLinBtm);
        m_linBtm = nullptr;
    });
}

void frmMain::m_linBtm_resize() {
    svc::guard("frmMain.m_linBtm_resize()", [&] {
        forms::Line& l = need(m_linBtm);
        l.setY1(m_scaleHeight - 3);
        l.setY2(m_scaleHeight - 3);
        l.setX2(m_scaleWidth);
    });
}

// ---------------------------------------------------------------- main menu and line-width pop-up

void frmMain::m_mnuMain_load() {
    svc::guard("frmMain.m_mnuMain_load()", [&] {
        struct Entry {
            const char* key;
            const char* caption;
            const char* parent;
            const char* tag;
            // A desktop's usual key for the command; the menu's texts carry its access keys.
            const char* shortcut;
        };
        static const Entry entries[] = {
            {"_File", "File", nullptr, "1100", nullptr},
            {"_File_OpenVideo", "OpenVideo", "_File", "1911", "Ctrl+O"},
            {"_File_SaveAs", "SaveAs", "_File", "1044", "Ctrl+S"},
            {"_File_Close", "Close", "_File", "1901", "Ctrl+W"},
            {"_File_Brd1", "-", "_File", nullptr, nullptr},
            {"_File_Lng", "Lng", "_File", "1614", nullptr},
            {"_File_Brd2", "-", "_File", nullptr, nullptr},
            {"_File_Exit", "Exit", "_File", "1108", "Ctrl+Q"},
        };
        forms::MenuItems& menus = need(m_mnuMain).Menus();
        const QString owner = QStringLiteral("frmMain");
        for (const Entry& e : entries) {
            forms::MenuItem& it = menus.Add(owner + QLatin1String(e.key), QLatin1String(e.caption),
                                            e.parent ? owner + QLatin1String(e.parent) : QString());
            if (e.tag)
                it.Tag = QLatin1String(e.tag);
            if (e.shortcut)
                it.action()->setShortcut(QKeySequence(QLatin1String(e.shortcut)));
        }
        connect(m_mnuMain, &forms::UniMenu::MenuSelect, this, &frmMain::m_mnuMain_MenuSelect,
                Qt::UniqueConnection);
    });
}

void frmMain::m_mnuMain_enable(bool) {
    svc::guard("frmMain.m_mnuMain_enable()", [&] {
        forms::MenuItems& menus = need(m_mnuMain).Menus();
        const bool any = need(m_VwCtrl.get()).m_NumVws >= 1;
        menus.Item(QStringLiteral("frmMain_File_SaveAs")).setEnabled(any && frameSavable());
        menus.Item(QStringLiteral("frmMain_File_Close")).setEnabled(any);
    });
}

void frmMain::m_mnuMain_ctx_load(const QString& key) {
    svc::guard("frmMain.m_mnuMain_ctx_load()", [&] {
        forms::MenuItems& menus = need(m_mnuMain).Menus();
        const QString root = QStringLiteral("frmMain_") + key;
        // The root only carries the pop-up; it never shows in the menu bar.
        menus.Add(root, key).setVisible(false);
        for (int n = 1; n <= kNumLineWidths; ++n)
            menus.Add(root + QLatin1Char('_') + QString::number(n), QString::number(n), root);
    });
}

void frmMain::m_mnuMain_ctx_enable(const QString& fullKey, bool) {
    svc::guard("frmMain.m_mnuMain_ctx_enable()", [&] {
        if (fullKey != QLatin1String("frmMain_LineWidth"))
            return;
        forms::MenuItems& menus = need(m_mnuMain).Menus();
        const int32_t width = need(m_VwCtrl.get()).m_LineWidth;
        for (int n = 1; n <= kNumLineWidths; ++n)
            menus.Item(fullKey + QLatin1Char('_') + QString::number(n)).setChecked(width == n);
    });
}

void frmMain::m_mnuMain_ctx_show(const QString& key) {
    svc::guard("frmMain.m_mnuMain_ctx_show()", [&] {
        const QString fullKey = QStringLiteral("frmMain_") + key;
        m_mnuMain_ctx_enable(fullKey, true);
        need(m_mnuMain).PopupMenu(fullKey);
    });
}

void frmMain::m_mnuMain_MenuSelect(forms::MenuItem* item) {
    svc::guard("frmMain.m_mnuMain_MenuSelect()", [&] {
        // A pop-up whose window closed while it was open chooses nothing.
        if (!m_isLoaded)
            return;
        const QString key = need(item).Key();
        const auto is = [&key](const char* k) { return key == QLatin1String(k); };
        if (is("frmMain_File_Exit")) {
            unloadFor(vbFormCode);
        } else if (is("frmMain_File_Lng")) {
            need(qobject_cast<frmLng*>(MMain::frms[2].data())).showModal(this);
        } else if (is("frmMain_File_OpenVideo")) {
            need(m_VwCtrl.get()).vidLoadFiles();
        } else if (is("frmMain_File_SaveAs")) {
            if (frameSavable())
                need(m_VwCtrl.get()).vw_saveFrame();
        } else if (is("frmMain_File_Close")) {
            need(m_VwCtrl.get()).vws_close();
        } else {
            int n = kNumLineWidths;
            while (n >= 1 && key != QStringLiteral("frmMain_LineWidth_") + QString::number(n))
                --n;
            // The view controller's context-menu entries: it handles them and refreshes itself.
            if (n < 1)
                return;
            need(m_VwCtrl.get()).setLineWidth(n);
        }
        // Every command ends with the one refresh (a dialog may have outlived the window).
        if (m_isLoaded)
            ctrls_enable(true);
    });
}

bool frmMain::frameSavable() const {
    // A hidden view or a passive one (its control closed) would give a black picture.
    const CVw* v = focusedVw();
    return v && m_VwCtrl->vw_shown(m_VwCtrl->m_VwIdxFocus) &&
           (v->m_VwType == VWTYPE_VIDOP || v->m_VwCtrlMode == VWCTRLMODE_ACTIVE);
}

void frmMain::keyPressEvent(QKeyEvent* e) {
    // Left and Right step one frame when the focused control leaves them unused (a slider, the menu
    // bar, the buttons and a text being typed keep theirs).
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && mods == Qt::NoModifier) {
        vidStep(e->key() == Qt::Key_Left ? -1 : 1);
        e->accept();
        return;
    }
    forms::Form::keyPressEvent(e);
}

void frmMain::vidStep(int dir) {
    svc::guard("frmMain.vidStep()", [&] {
        if (!m_isLoaded || !m_VwCtrl || m_VwCtrl->m_IsVidOperating)
            return;
        // One frame of the focused view, on all source views, as its timeline's step buttons do.
        const CVw* v = focusedVw();
        // A text being typed keeps the arrows to itself.
        if (!v || v->m_AviFrameRate <= 0 || v->m_IsTextInput)
            return;
        m_VwCtrl->vidTimeInc(dir / v->m_AviFrameRate, true);
        if (m_isLoaded)
            ctrls_enable(true);
    });
}

// ---------------------------------------------------------------- toolbars

// One row of the button table: what the family of routines of one button needs.
struct frmMain::TbButton {
    enum Bar { Main, Draw, Measure };
    // Selector: pressed while the controller's view action or derived video is its own; OneShot:
    // pressed only during its click; Switch, DrawBar, MeasureBar: see chk_enable.
    enum Kind { OneShot, Selector, Switch, DrawBar, MeasureBar };
    enum Cond { NoBar, NoBarActive, Active, ActiveFocus, ActiveFocusItems, Always, Focus };
    const char* name; // the member's name without "m_"
    forms::UniCheck* frmMain::*chk;
    QString frmMain::*id;
    Bar bar;
    int32_t gap; // pixels before the button
    const char* tag;
    const char* pic;
    Kind kind;
    Cond cond;
    bool vidOp;             // a selector of the derived video, not of the view action
    int32_t sel;            // the selector's value
    void (frmMain::*act)(); // the click's action of the other kinds
};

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

bool frmMain::noBarOpen() const {
    return !(m_picBgTbDraw && m_picBgTbDraw->visible()) && !(m_picBgTbMeasure && m_picBgTbMeasure->visible());
}

CVw* frmMain::focusedVw() const {
    if (!m_VwCtrl || m_VwCtrl->m_VwIdxFocus < 0)
        return nullptr;
    return m_VwCtrl->Vws(m_VwCtrl->m_VwIdxFocus);
}

void frmMain::bar_show(forms::PictureBox* bar, bool show) {
    forms::PictureBox& b = need(bar);
    b.setVisible(show);
    // The bar lies over the top of the views; it stays in front of them while shown.
    if (show)
        b.ZOrder(0);
}

// Creates the buttons of one bar from position from up to (not including) to.
void frmMain::bar_load(int bar, int from, int to) {
    int pos = 0;
    for (const TbButton& t : tbButtons())
        if (t.bar == bar) {
            if (pos >= from && pos < to)
                chk_load(t);
            ++pos;
        }
}

void frmMain::bar_unload(int bar) {
    const auto& rows = tbButtons();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (it->bar == bar)
            chk_unload(*it);
}

void frmMain::bar_enable(int bar, bool b) {
    for (const TbButton& t : tbButtons())
        if (t.bar == bar)
            chk_enable(t, b);
}

void frmMain::tbMain_load() {
    svc::guard("frmMain.tbMain_load()", [&] {
        m_picBgTbMain_load();
        bar_load(TbButton::Main, 0, 99);
        m_sldTbMainVidSpeed_load();
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        need(m_picBgTbMain).setWidth(s.left() + s.width());
    });
}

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

void frmMain::tbDraw_load() {
    svc::guard("frmMain.tbDraw_load()", [&] {
        m_picBgTbDraw_load();
        bar_load(TbButton::Draw, 0, 2);
        m_mnuMain_ctx_load(QStringLiteral("LineWidth"));
        bar_load(TbButton::Draw, 2, 99);
        forms::UniCheck& last = need(m_chkTbDrawCross);
        forms::PictureBox& bar = need(m_picBgTbDraw);
        bar.setWidth(last.left() + last.width());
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
        for (const TbButton& t : tbButtons())
            if (t.kind == TbButton::MeasureBar && !(b && chk_condition(t)))
                bar_show(m_picBgTbMeasure, false);
    });
}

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
        m_idPicBgTbMain = QStringLiteral("frmMain_picBgTbMain_") + M_GUI::getId();
        m_picBgTbMain = qobject_cast<forms::PictureBox*>(
            controls().Add(QStringLiteral("VB.PictureBox"), m_idPicBgTbMain));
        forms::PictureBox& p = need(m_picBgTbMain);
        forms::Line& top = need(m_linTop);
        p.setBackColor(forms::SysColorButtonFace);
        p.setBorderStyle(0);
        p.Move(5, top.y1() + top.borderWidth() + 3, 724, 66);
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
        p.Move(229, main.top() + main.height() + 3, 724, 40);
        p.setScaleMode(3);
        p.setVisible(true);
    });
}

void frmMain::m_picTbDraw_unload() {
    svc::guard("frmMain.m_picTbDraw_unload()", [&] {
        rmCtrl(m_idPicBgTbDraw);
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
QByteArray routine(const char* member, const char* what) {
    return QByteArray("frmMain.m_") + member + '_' + what + "()";
}
} // namespace

void frmMain::chk_load(const TbButton& t) {
    svc::guard(routine(t.name, "load").constData(), [&] {
        const int32_t size = t.bar == TbButton::Main ? kMainButton : kBarButton;
        // Left: the right edge of the button before it on its bar, plus its gap.
        int32_t left = 0;
        for (const TbButton& o : tbButtons()) {
            if (&o == &t)
                break;
            if (o.bar == t.bar)
                left += size + o.gap;
        }
        left += t.gap;
        QString& id = this->*t.id;
        id = QStringLiteral("frmMain_") + QLatin1String(t.name) + QLatin1Char('_') + M_GUI::getId();
        forms::UniCheck*& member = this->*t.chk;
        member = qobject_cast<forms::UniCheck*>(
            controls().Add(QStringLiteral("UniToolboxVB.UniCheck"), id, &need(barOf(t))));
        forms::UniCheck& c = need(member);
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

void frmMain::chk_unload(const TbButton& t) {
    svc::guard(routine(t.name, "unload").constData(), [&] {
        rmCtrl(this->*t.id);
        this->*t.chk = nullptr;
    });
}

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
    return false;
}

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
            M_GUI::chkUni_setValue(&c, b && (t.vidOp ? vc.m_VidOp : vc.m_VwAction) == t.sel ? 1 : 0);
            break;
        case TbButton::Switch:
            if (b)
                M_GUI::chkUni_setValue(&c, vc.m_VwCtrlMode == VWCTRLMODE_PASSIVE ? 1 : 0);
            break;
        case TbButton::MeasureBar:
            if (!b) {
                bar_show(m_picBgTbMeasure, false);
                M_GUI::chkUni_setValue(&c, 0);
            }
            break;
        case TbButton::OneShot:
        case TbButton::DrawBar:
            break;
        }
    });
}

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
        ctrls_enable(true);
    });
}

void frmMain::m_chkTbMainOpen_do() {
    need(m_VwCtrl.get()).vidLoadFiles();
}

void frmMain::m_chkTbMainSwitch_do() {
    CVwCtrl& c = need(m_VwCtrl.get());
    c.setVwCtrlMode(c.m_VwCtrlMode == VWCTRLMODE_ACTIVE ? VWCTRLMODE_PASSIVE : VWCTRLMODE_ACTIVE);
}

void frmMain::m_chkTbMainDraw_do() {
    if (need(m_picBgTbMeasure).visible()) {
        bar_show(m_picBgTbMeasure, false);
        M_GUI::chkUni_setValue(m_chkTbMainMeasure, 0);
    }
    bar_show(m_picBgTbDraw, !need(m_picBgTbDraw).visible());
}

void frmMain::m_chkTbMainMeasure_do() {
    if (need(m_picBgTbDraw).visible()) {
        bar_show(m_picBgTbDraw, false);
        M_GUI::chkUni_setValue(m_chkTbMainDraw, 0);
    }
    bar_show(m_picBgTbMeasure, !need(m_picBgTbMeasure).visible());
}

void frmMain::m_chkTbMainRmLast_do() {
    need(focusedVw()).graphObj_rmLast();
}

void frmMain::m_chkTbMainRmAll_do() {
    need(focusedVw()).graphObj_rmAll();
}

void frmMain::m_chkTbDrawLineColor_do() {
    CVwCtrl& c = need(m_VwCtrl.get());
    c.setDrwColor(M_Misc::dlgColorSelect(this, c.m_picPanel, c.m_DrwColor));
}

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
        connect(&s, &forms::Slider::Change, this, &frmMain::m_sldTbMainVidSpeed_Change);
        connect(&s, &forms::Slider::Scroll, this, &frmMain::m_sldTbMainVidSpeed_Change);
        s.setMax(14);
        s.setMin(1);
        // 10 pixels after RmAll.
        const int32_t left =
            m_chkTbMainRmAll ? m_chkTbMainRmAll->left() + m_chkTbMainRmAll->width() : kRmAllRight;
        s.Move(left + kGap, 0, 66, 20);
        s.setByDispId(forms::Slider::DispIdLargeChange, 1);
        s.setByDispId(forms::Slider::DispIdTickStyle, 3);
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

void frmMain::m_sldTbMainVidSpeed_Change() {
    svc::guard("frmMain.m_sldTbMainVidSpeed_Change()", [&] {
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        s.setText(factorText(m_sldTbMainVidSpeed_valScale()));
        s.setToolTipText(s.text());
    });
}

// ---------------------------------------------------------------- logo

void frmMain::m_picCmpyLogo_load() {
    svc::guard("frmMain.m_picCmpyLogo_load()", [&] {
        m_idPicCmpyLogo = QStringLiteral("frmMain_picCmpyLogo_") + M_GUI::getId();
        m_picCmpyLogo = qobject_cast<forms::PictureBox*>(
            controls().Add(QStringLiteral("VB.PictureBox"), m_idPicCmpyLogo));
        forms::PictureBox& p = need(m_picCmpyLogo);
        forms::Line& top = need(m_linTop);
        p.setAppearance(0);
        p.setBorderStyle(0);
        p.setBackColor(M_Misc::RGB(225, 225, 225));
        p.setAutoSize(true);
        // The cursor and the picture are installation data: a missing one is reported on its own,
        // and the logo keeps its place and its click.
        svc::guard("frmMain.m_picCmpyLogo_load()", [&] {
            p.setMouseIcon(forms::LoadPicture(forms::programPath(QStringLiteral("Img\\Cur\\hand.cur"))));
            p.setMousePointer(kPointerHand);
        });
        p.Move(0, top.y1() + top.borderWidth() + 3);
        p.setToolTipText(webAddress());
        svc::guard("frmMain.m_picCmpyLogo_load()", [&] {
            p.setPicture(forms::LoadPicture(forms::programPath(QStringLiteral("Img\\vexaLogo_Velmora.gif"))));
        });
        connect(&p, &forms::Control::Click, this, &frmMain::m_picCmpyLogo_Click);
        connect(&p, &forms::Control::Resize, this, &frmMain::m_picCmpyLogo_resize);
        p.setVisible(true);
    });
}

void frmMain::m_picCmpyLogo_unload() {
    svc::guard("frmMain.m_picCmpyLogo_unload()", [&] {
        rmCtrl(m_idPicCmpyLogo);
        m_picCmpyLogo = nullptr;
    });
}

void frmMain::m_picCmpyLogo_resize() {
    svc::guard("frmMain.m_picCmpyLogo_resize()", [&] {
        forms::PictureBox& p = need(m_picCmpyLogo);
        p.setLeft(m_scaleWidth - p.width() - 5);
    });
}

void frmMain::m_picCmpyLogo_Click() {
    svc::guard("frmMain.m_picCmpyLogo_Click()", [&] {
        forms::PictureBox& p = need(m_picCmpyLogo);
        p.setMousePointer(kPointerHourglass);
        urlOpener()(QUrl(webAddress(), QUrl::StrictMode));
        QPointer<forms::PictureBox> logo(&p);
        QTimer::singleShot(300, this, [logo] {
            if (logo && !logo->detached())
                logo->setMousePointer(kPointerHand);
        });
    });
}

// ---------------------------------------------------------------- view controller

void frmMain::m_VwCtrl_load() {
    svc::guard("frmMain.m_VwCtrl_load()", [&] {
        m_VwCtrl = std::make_unique<CVwCtrl>();
        m_VwCtrl->ctrls_load(this, nullptr, m_mnuMain);
        forms::PictureBox& bar = need(m_picBgTbMain);
        m_VwCtrl->setXY(bar.left(), bar.top() + bar.height() + 3);
        m_VwCtrl->setDrwColor(MMain::drwColorDefault);
        m_VwCtrl->setLineWidth(1);
    });
}

void frmMain::m_VwCtrl_unload() {
    svc::guard("frmMain.m_VwCtrl_unload()", [&] {
        if (!m_VwCtrl)
            return;
        m_VwCtrl->preTerminate();
        m_VwCtrl.reset();
    });
}

void frmMain::m_VwCtrl_resize() {
    svc::guard("frmMain.m_VwCtrl_resize()", [&] {
        CVwCtrl& c = need(m_VwCtrl.get());
        c.setWH(m_scaleWidth - 10, vb::CLng(double(need(m_linBtm).y1()) - c.Top() - 5));
    });
}

void frmMain::m_VwCtrl_setRcStr() {
    svc::guard("frmMain.m_VwCtrl_setRcStr()", [&] {
        if (m_VwCtrl)
            m_VwCtrl->ctrls_setRcStr();
    });
}
