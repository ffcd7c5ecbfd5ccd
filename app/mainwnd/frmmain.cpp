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
#include <algorithm>
#include <charconv>

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://www.vexa.example/"
#endif

namespace {

constexpr int32_t kMinWidth = 910;
constexpr int32_t kMinHeight = 700;
constexpr int32_t kWhite = M_Misc::RGB(255, 255, 255);
constexpr int32_t kPointerHand = 99;
constexpr int32_t kPointerHourglass = 11;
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
        e->accept();
        if (m_heldKey.take(e->isAutoRepeat(), e->timestamp())) {
            vidStep(e->key() == Qt::Key_Left ? -1 : 1);
            m_heldKey.stepped();
        }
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
        // Below the main bar, and below a shown draw or measure bar: a bar over the views hid the
        // captions of those under it (the file name and the selection's highlight).
        const forms::PictureBox& main = need(m_picBgTbMain);
        int32_t top = main.top() + main.height() + 3;
        for (const forms::PictureBox* bar : {m_picBgTbDraw, m_picBgTbMeasure})
            if (bar && bar->visible())
                top = std::max(top, bar->top() + bar->height() + 3);
        c.setXYWH(main.left(), top, m_scaleWidth - 10, vb::CLng(double(need(m_linBtm).y1()) - top - 5));
    });
}

void frmMain::m_VwCtrl_setRcStr() {
    svc::guard("frmMain.m_VwCtrl_setRcStr()", [&] {
        if (m_VwCtrl)
            m_VwCtrl->ctrls_setRcStr();
    });
}
