// The main window: layout, the speed slider, the state refresh, the question before closing and the
// ways of closing without it, and a window built without its picture files.
#include "app/mainwnd/frmmain.h"

#include "app/mainwnd/termclose.h"
#include "app/services/endrequest.h"
#include "app/services/mmain.h"
#include "app/view/m_vxgs.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

namespace {

struct Registered : vwtest::Registered {
    Registered() {
        vxavi::registerVxAVICtrl();
        M_Rc::rcOffset = 4000;
    }
    ~Registered() { M_Rc::rcOffset = 0; }
};

void settle(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// Shows the window with a client area (below the menu bar) of w x h and lets the layout run.
void showAt(frmMain& f, int w, int h) {
    f.show();
    settle();
    f.resize(w, h + f.height() - f.scaleHeight());
    settle();
}

// A second window of the list that notes whether the view controller still existed when it closed.
class OtherWindow final : public QWidget {
public:
    explicit OtherWindow(frmMain& main) : m_main(main) {}
    bool closed = false;
    bool ctrlAtClose = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        closed = true;
        ctrlAtClose = m_main.m_VwCtrl != nullptr;
        QWidget::closeEvent(e);
    }

private:
    frmMain& m_main;
};

TEST(FrmMain, LayoutFollowsTheWindowDownToItsMinimumSize) {
    Registered reg;
    frmMain f;
    showAt(f, 1000, 800);
    ASSERT_TRUE(f.m_isLoaded);
    EXPECT_EQ(f.m_scaleWidth, 1000);
    EXPECT_EQ(f.m_scaleHeight, 800);
    EXPECT_EQ(f.m_linTop->x2(), 1000);
    EXPECT_EQ(f.m_linTop->y1(), 2);
    EXPECT_EQ(f.m_linBtm->y1(), 797);
    EXPECT_EQ(f.m_linBtm->x2(), 1000);
    EXPECT_EQ(f.m_picBgTbMain->widget()->geometry(), QRect(5, 8, 690, 66));
    EXPECT_EQ(f.m_picCmpyLogo->left() + f.m_picCmpyLogo->width(), 995);
    EXPECT_EQ(f.m_picCmpyLogo->top(), 8);
    // The views area: from y 77 to 5 pixels above the bottom line, 5 pixels in from either side.
    EXPECT_EQ(f.m_VwCtrl->m_picPanel->widget()->geometry(), QRect(5, 77, 990, 797 - 77 - 5));

    // The window does not become smaller than its layout needs, 910 x 700, unless the screen is
    // smaller: then the layout stops following in that direction and nothing moves.
    const QSize screen = f.screen()->availableGeometry().size();
    const QSize least = QSize(910, 700).boundedTo(screen);
    EXPECT_EQ(f.minimumSize(), least);
    f.resize(40, 20);
    settle();
    EXPECT_EQ(f.size(), least);
    const int bottom = least.height() - (f.height() - f.scaleHeight()) - 3;
    if (least.height() == 700) {
        EXPECT_EQ(f.m_linBtm->y1(), bottom);
    }
    // A screen narrower than the layout leaves the controls where they were.
    EXPECT_EQ(f.m_linTop->x2(), least.width() == 910 ? 910 : 1000);
    EXPECT_EQ(f.m_VwCtrl->m_picPanel->height(), f.m_linBtm->y1() - 77 - 5);
    // Wider again: the logo, the lines and the views follow.
    showAt(f, 1200, 800);
    EXPECT_EQ(f.m_linTop->x2(), 1200);
    EXPECT_EQ(f.m_picCmpyLogo->left() + f.m_picCmpyLogo->width(), 1195);
    EXPECT_EQ(f.m_VwCtrl->m_picPanel->width(), 1190);
    testsupport::ScopedMsgRecorder rec;
    f.unloadFor(frmMain::vbAppWindows);
}

TEST(FrmMain, SpeedFactorForEveryPosition) {
    Registered reg;
    frmMain f;
    forms::Slider& s = *f.m_sldTbMainVidSpeed;
    EXPECT_EQ(s.value(), 5);
    EXPECT_EQ(s.min(), 1);
    EXPECT_EQ(s.max(), 14);
    // The two properties set by dispatch id: one step per page, no ticks in the 20 pixels.
    EXPECT_EQ(s.largeChange(), 1);
    EXPECT_EQ(s.tickStyle(), 3);
    EXPECT_EQ(s.slider().tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(s.widget()->geometry(), QRect(624, 0, 66, 20));
    const struct {
        int value;
        double factor;
        const char* text;
    } cases[] = {{1, 3.0, "3"},    {2, 2.5, "2.5"},  {3, 2.0, "2"},    {4, 1.5, "1.5"}, {5, 1.0, "1"},
                 {6, 0.9, "0.9"},  {7, 0.8, "0.8"},  {8, 0.7, "0.7"},  {9, 0.6, "0.6"}, {10, 0.5, "0.5"},
                 {11, 0.4, "0.4"}, {12, 0.3, "0.3"}, {13, 0.2, "0.2"}, {14, 0.1, "0.1"}};
    for (const auto& c : cases) {
        s.setValue(c.value);
        EXPECT_EQ(f.m_sldTbMainVidSpeed_valScale(), float(c.factor)) << c.value;
        EXPECT_EQ(s.text(), QLatin1String(c.text)) << c.value;
        EXPECT_EQ(s.toolTipText(), QLatin1String(c.text));
    }
    // The playback loop asks for it through the window's interface.
    s.setValue(5);
    EXPECT_EQ(static_cast<FrmMainIface&>(f).m_sldTbMainVidSpeed_valScale(), 1.0f);
    testsupport::ScopedMsgRecorder rec;
    f.unloadFor(frmMain::vbAppWindows);
}

// The stopwatch's clock, moved by the test.
class HandClock final : public HRClock {
public:
    uint64_t now = 1000;
    uint64_t counts() override { return now; }
    uint64_t countsPerSec() override { return 1000000; }
};

TEST(FrmMain, TheSpeedSliderActsOnRunningPlayback) {
    Registered reg;
    frmMain f;
    auto clock = std::make_shared<HandClock>();
    CVwCtrl& ctrl = *f.m_VwCtrl;
    ctrl.m_Cntr->setClock(clock);
    ctrl.vws_vidLoadFile(vwtest::video(QStringLiteral("speed.mp4"), 100), 0);
    const auto pass = [&](double s) {
        clock->now += uint64_t(s * 1e6);
        ctrl.vidOp_pass();
    };
    const auto frame = [&] { return ctrl.Vws(0)->vxVVw_AVIFrame(); };
    ctrl.vidOp_do(true);
    ASSERT_TRUE(ctrl.m_IsVidOperating);
    pass(0.41);
    EXPECT_EQ(frame(), 10);
    f.m_sldTbMainVidSpeed->setValue(10); // 0.5
    pass(0);
    pass(0.8);
    EXPECT_EQ(frame(), 20);             // 0.4 s of video in 0.8 s
    f.m_sldTbMainVidSpeed->setValue(1); // 3
    pass(0);
    pass(0.4);
    EXPECT_EQ(frame(), 50);
    ctrl.vidOp_do(false);
    testsupport::ScopedMsgRecorder rec;
    f.unloadFor(frmMain::vbAppWindows);
}

TEST(FrmMain, RefreshEnablesTheSliderAndSetsTheViewsPointer) {
    Registered reg;
    frmMain f;
    EXPECT_TRUE(f.m_sldTbMainVidSpeed->enabled());
    f.ctrls_enable(false);
    EXPECT_FALSE(f.m_sldTbMainVidSpeed->enabled());
    f.ctrls_enable(true);
    EXPECT_TRUE(f.m_sldTbMainVidSpeed->enabled());
    f.m_VwCtrl->vws_setVwAction(VWACTION_CIRCLE); // the controller refreshes the window
    EXPECT_EQ(f.m_VwCtrl->m_picPanel->mousePointer(), 2);
    EXPECT_EQ(f.m_VwCtrl->m_LineWidth, 1);
    EXPECT_EQ(f.m_VwCtrl->m_DrwColor, MMain::drwColorDefault);
    // A language change re-captions the window by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(&f, "ctrls_setRcStr"));
    EXPECT_TRUE(QMetaObject::invokeMethod(&f, "ctrls_resize"));
    EXPECT_EQ(f.caption(), QStringLiteral("Vexa Velmora"));
    testsupport::ScopedMsgRecorder rec;
    f.unloadFor(frmMain::vbAppWindows);
}

TEST(FrmMain, ClosingAsksAndUnloadsInOrder) {
    Registered reg;
    testsupport::ScopedMsgRecorder rec;
    frmMain f;
    OtherWindow other(f);
    MMain::frms[0] = &f;
    MMain::frms[1] = &other;
    showAt(f, 1000, 800);
    f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);

    rec->answers = {win::IDNO};
    f.close();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, QStringLiteral("Do you really want to exit?"));
    EXPECT_EQ(rec->boxes[0].style, 52);
    EXPECT_TRUE(f.m_isLoaded);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.m_VwCtrl->m_NumVws, 1);

    rec->answers = {win::IDYES};
    f.close();
    EXPECT_EQ(rec->boxes.size(), 2u);
    EXPECT_FALSE(f.m_isLoaded);
    EXPECT_TRUE(other.closed);
    EXPECT_TRUE(other.ctrlAtClose); // the other windows go first, then the controls
    EXPECT_EQ(f.m_VwCtrl, nullptr);
    ASSERT_EQ(f.controls().Count(), 1); // the menu, placed before the window loaded
    EXPECT_EQ(f.controls().at(0), f.m_mnuMain);
    MMain::frms = {};
}

TEST(FrmMain, SystemEndsTheProgramWithoutTheQuestion) {
    Registered reg;
    testsupport::ScopedMsgRecorder rec;
    {
        frmMain f;
        showAt(f, 1000, 800);
        f.unloadFor(frmMain::vbAppWindows);
        EXPECT_FALSE(f.m_isLoaded);
    }
    // The system's request, the terminal's hang-up, and Ctrl+C in the terminal that started it.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        frmMain f;
        showAt(f, 1000, 800);
        mainwnd::closeOnTerminationSignals(&f);
        ASSERT_EQ(::raise(sig), 0);
        // Known at once to a routine that holds the UI thread (a derived save), before the loop runs.
        EXPECT_TRUE(svc::endRequested());
        QElapsedTimer t;
        t.start();
        while (f.m_isLoaded && t.elapsed() < 5000)
            settle(10);
        EXPECT_FALSE(f.m_isLoaded);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(rec->boxes.empty());
        EXPECT_FALSE(svc::endRequested()); // taken up by the close
    }
}

// The handler leaves errno as the code it interrupted had it, also when its own write fails: signals
// come faster than the loop takes them up, and the pipe to the loop is full.
TEST(FrmMain, TheSignalHandlerKeepsErrno) {
    Registered reg;
    testsupport::ScopedMsgRecorder rec;
    frmMain f;
    showAt(f, 1000, 800);
    mainwnd::closeOnTerminationSignals(&f);
    int changed = 0;
    for (int i = 0; i < 20000 && !changed; ++i) {
        errno = ERANGE;
        ASSERT_EQ(::raise(SIGTERM), 0);
        if (errno != ERANGE)
            changed = i + 1;
    }
    EXPECT_EQ(changed, 0) << "errno " << errno << " after signal " << changed;
    // The loop still takes the request up and closes the window.
    QElapsedTimer t;
    t.start();
    while (f.m_isLoaded && t.elapsed() < 5000)
        settle(10);
    EXPECT_FALSE(f.m_isLoaded);
    EXPECT_TRUE(rec->boxes.empty());
}

// Answers the question only after the system has closed the window underneath it.
class SystemClosesDuringTheQuestion final : public win::MessageBoxPresenter {
public:
    explicit SystemClosesDuringTheQuestion(frmMain& f) : m_f(f) {}
    int boxes = 0;
    int32_t show(const QString&, int32_t, const QString&) override {
        ++boxes;
        m_f.unloadFor(frmMain::vbAppTaskManager);
        return win::IDYES;
    }

private:
    frmMain& m_f;
};

TEST(FrmMain, SystemClosingDuringTheQuestionUnloadsOnce) {
    Registered reg;
    frmMain f;
    showAt(f, 1000, 800);
    f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);
    auto* presenter = new SystemClosesDuringTheQuestion(f);
    auto prev = win::setMessageBoxPresenter(std::unique_ptr<win::MessageBoxPresenter>(presenter));
    f.close();
    EXPECT_EQ(presenter->boxes, 1);
    EXPECT_FALSE(f.m_isLoaded);
    EXPECT_EQ(f.m_VwCtrl, nullptr);
    EXPECT_FALSE(f.isVisible());
    win::setMessageBoxPresenter(std::move(prev));
}

TEST(FrmMain, ClosingWhileTheControllerRunsWaitsForIt) {
    Registered reg;
    testsupport::ScopedMsgRecorder rec;
    frmMain f;
    showAt(f, 1000, 800);
    f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("clip.mp4")), 1);
    {
        CVwCtrl::BusyScope running(*f.m_VwCtrl);
        f.m_VwCtrl->m_IsVidOperating = true;
        rec->answers = {win::IDYES};
        f.close();
        // Still there under the running loop, which is told to stop.
        ASSERT_TRUE(f.m_isLoaded);
        ASSERT_NE(f.m_VwCtrl, nullptr);
        EXPECT_FALSE(f.m_VwCtrl->m_IsVidOperating);
        EXPECT_EQ(f.m_VwCtrl->m_NumVws, 1);
        settle(30);
        EXPECT_TRUE(f.m_isLoaded);
    }
    settle(50);
    EXPECT_FALSE(f.m_isLoaded);
    EXPECT_EQ(f.m_VwCtrl, nullptr);
    EXPECT_EQ(rec->boxes.size(), 1u); // asked once
}

TEST(FrmMain, MissingPicturesLeaveAWholeWindow) {
    Registered reg;
    QTemporaryDir empty;
    forms::setProgramFolderOverride(empty.path());
    testsupport::ScopedMsgRecorder rec;
    {
        frmMain f;
        EXPECT_TRUE(f.m_isLoaded);
        ASSERT_NE(f.m_VwCtrl, nullptr);
        EXPECT_NE(f.m_sldTbMainVidSpeed, nullptr);
        ASSERT_NE(f.m_picCmpyLogo, nullptr);
        EXPECT_TRUE(f.m_picCmpyLogo->visible());
        EXPECT_EQ(f.m_picCmpyLogo->toolTipText(), frmMain::webAddress());
        showAt(f, 1000, 800);
        EXPECT_EQ(f.m_VwCtrl->m_picPanel->widget()->geometry(), QRect(5, 77, 990, 715));
        f.unloadFor(frmMain::vbAppWindows);
    }
    forms::setProgramFolderOverride(std::nullopt);
    // The icon, the pictures of each of the 23 buttons, the cursor and the logo, each once.
    ASSERT_EQ(rec->boxes.size(), 26u);
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("frmMain.Form_Load()")));
    for (std::size_t i = 1; i <= 23; ++i)
        EXPECT_TRUE(rec->boxes[i].text.contains(QStringLiteral("M_GUI.chkUni_setPic()"))) << i;
    EXPECT_TRUE(rec->boxes[24].text.contains(QStringLiteral("frmMain.m_picCmpyLogo_load()")));
    EXPECT_TRUE(rec->boxes[25].text.contains(QStringLiteral("frmMain.m_picCmpyLogo_load()")));
}

TEST(FrmMain, LogoOpensTheWebAddressThroughTheDesktop) {
    Registered reg;
    std::vector<QUrl> opened;
    auto prev = frmMain::setUrlOpener([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    frmMain f;
    showAt(f, 1000, 800);
    EXPECT_EQ(f.m_picCmpyLogo->mousePointer(), 99);
    EXPECT_FALSE(f.m_picCmpyLogo->picture().isNull());
    emit f.m_picCmpyLogo->Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), frmMain::webAddress());
    EXPECT_EQ(f.m_picCmpyLogo->mousePointer(), 11);
    settle(400);
    EXPECT_EQ(f.m_picCmpyLogo->mousePointer(), 99);
    frmMain::setUrlOpener(prev);
    testsupport::ScopedMsgRecorder rec;
    f.unloadFor(frmMain::vbAppWindows);
}

TEST(FrmMain, PicturesFromTheBuildTreeOrAnInstallation) {
    QTemporaryDir root;
    const QString built = root.path() + QStringLiteral("/build/bin");
    const QString bin = root.path() + QStringLiteral("/usr/bin");
    const QString share = root.path() + QStringLiteral("/usr/share/velmora");
    ASSERT_TRUE(QDir().mkpath(built + QStringLiteral("/Img")));
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_EQ(forms::programFolderFor(built), built);
    EXPECT_EQ(forms::programFolderFor(bin), bin); // nothing installed yet
    ASSERT_TRUE(QDir().mkpath(share + QStringLiteral("/Img")));
    EXPECT_EQ(forms::programFolderFor(bin), share);
}

// Not a check: with VELMORA_SHOT_DIR set, saves the window with 0, 1, 4 and 9 views of the real view
// control, and four views playing, for a person to look at.
TEST(FrmMain, Shots) {
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VELMORA_SHOT_DIR not set";
    Registered reg;
    ASSERT_FALSE(com::FAILED(com::registerServer(QCoreApplication::applicationDirPath() + "/VXVView.so")));
    const forms::ControlFactory previous = forms::installComponentControls();
    forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), {});
    const QString file = vwtest::video(QStringLiteral("shot.mp4"), 50, QStringLiteral("25"), {320, 240});
    for (int n : {0, 1, 4, 9}) {
        frmMain f;
        showAt(f, 1000, 760);
        for (int i = 0; i < n; ++i)
            f.m_VwCtrl->vws_vidLoadFile(file, 1);
        if (n > 1)
            f.m_VwCtrl->vw_select(1, false, false);
        settle(200);
        f.grab().save(dir + QStringLiteral("/main_%1.png").arg(n));
        if (n == 0)
            continue;
        // The draw bar with a tool chosen and a line drawn, then the measure bar.
        CVw* v = f.m_VwCtrl->Vws(f.m_VwCtrl->m_VwIdxFocus);
        M_VxGS::vxGi_new(VXGS_TYPE_LINE, v->vxGis(), 40, 40, 0x00FFFF, 3, 0, 0, 49, -1, false);
        f.m_VwCtrl->vw_focus(f.m_VwCtrl->m_VwIdxFocus);
        f.ctrls_enable(true);
        f.m_chkTbMainDraw->userClick();
        f.m_chkTbDrawCircle->userClick();
        settle(100);
        f.grab().save(dir + QStringLiteral("/main_%1_draw.png").arg(n));
        f.m_chkTbMainMeasure->userClick();
        f.m_chkTbMeasureAngle3Pt->userClick();
        settle(100);
        f.grab().save(dir + QStringLiteral("/main_%1_measure.png").arg(n));
        testsupport::ScopedMsgRecorder rec;
        f.unloadFor(frmMain::vbAppWindows);
    }
    {
        // Four videos at 25 and 30 fps playing together, 1.5 s after the start.
        frmMain f;
        showAt(f, 1000, 760);
        for (int i = 0; i < 4; ++i)
            f.m_VwCtrl->vws_vidLoadFile(vwtest::video(QStringLiteral("shot_play%1.mp4").arg(i), 150,
                                                      i % 2 ? QStringLiteral("30") : QStringLiteral("25"),
                                                      {320, 240}),
                                        0);
        settle(200);
        f.m_VwCtrl->vidOp_do(true);
        settle(1500);
        f.grab().save(dir + QStringLiteral("/main_playing.png"));
        f.m_VwCtrl->vidOp_do(false);
        testsupport::ScopedMsgRecorder rec;
        f.unloadFor(frmMain::vbAppWindows);
    }
    forms::registerControlFactory(QString::fromLatin1(kVXVViewProgId), [](const forms::ControlInit& init) {
        return new vwtest::ReaderViewCtl(init);
    });
    forms::setComponentControlFactory(previous);
}

} // namespace
