#include "app/mainwnd/frmmain.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "platform/win/msgbox.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <charconv>

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://www.vexa.example/"
#endif

namespace {

constexpr int32_t kErrObjectNotSet = 91;
constexpr int32_t kMinWidth = 910;
constexpr int32_t kMinHeight = 700;
constexpr int32_t kWhite = M_Misc::RGB(255, 255, 255);
// The main bar's buttons end at the right edge of RmAll (548 + 66); the slider follows 10 pixels on.
constexpr int32_t kRmAllRight = 548 + 66;
constexpr int32_t kPointerHand = 99;
constexpr int32_t kPointerHourglass = 11;

template <class T> T& need(T* p) {
    if (!p)
        svc::raise(kErrObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
    return *p;
}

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
    m_unloadMode = mode;
    close();
    m_unloadMode = vbFormControlMenu;
}

void frmMain::closeEvent(QCloseEvent* e) {
    if (!m_isLoaded) {
        e->accept();
        return;
    }
    if (!m_closeConfirmed) {
        const bool cancel = Form_QueryUnload(m_unloadMode);
        // The system may have closed the window while the question was open.
        if (!m_isLoaded) {
            e->accept();
            return;
        }
        if (cancel) {
            e->ignore();
            return;
        }
        m_closeConfirmed = true;
    }
    if (m_VwCtrl && m_VwCtrl->busy()) {
        // A loop of the controller runs under this close: stop it and close once it has returned.
        m_VwCtrl->m_IsVidOperating = false;
        e->ignore();
        closeWhenIdle();
        return;
    }
    Form_Unload();
    e->accept();
}

void frmMain::closeWhenIdle() {
    QTimer::singleShot(10, this, [this] {
        if (m_VwCtrl && m_VwCtrl->busy())
            closeWhenIdle();
        else
            close();
    });
}

void frmMain::resizeEvent(QResizeEvent* e) {
    forms::Form::resizeEvent(e);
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

// ---------------------------------------------------------------- main bar and speed slider

void frmMain::tbMain_load() {
    svc::guard("frmMain.tbMain_load()", [&] {
        m_picBgTbMain_load();
        m_sldTbMainVidSpeed_load();
        forms::Slider& s = need(m_sldTbMainVidSpeed);
        need(m_picBgTbMain).setWidth(s.left() + s.width());
    });
}

void frmMain::tbMain_unload() {
    svc::guard("frmMain.tbMain_unload()", [&] {
        m_sldTbMainVidSpeed_unload();
        m_picTbMain_unload();
    });
}

void frmMain::tbMain_enable(bool b) {
    svc::guard("frmMain.tbMain_enable()", [&] { m_sldTbMainVidSpeed_enable(b); });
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
        s.Move(kRmAllRight + 10, 0, 66, 20);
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
