// The whole program driven as a person would: the main window started as the program starts it, two
// videos opened through the File menu, synchronised, played, stepped, drawn on, calibrated and
// measured, blended, saved and re-captioned, then closed; the files written and the values shown are
// checked afterwards. Every question a person answers goes through the replaceable presenters.
#include "app/mainwnd/frmmain.h"
#include "app/mainwnd/termclose.h"
#include "app/services/frmlng.h"
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/services/qtmsgbox.h"
#include "app/timeline/ctl.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmprpgraphobj.h"
#include "app/view/m_vxgs.h"
#include "app/viewctrl/frmprpvidmix.h"
#include "app/viewctrl/frmprpvidstrobo.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxdia/vxdiactrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/picture.h"
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "tests/app/timeline/dragranges.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Stands in for the person at the screen: picks files, pop-up entries by key (only one that is
// shown and enabled, as a person can) and answers modal windows with clicks on them.
class Person final : public forms::DialogPresenter {
public:
    forms::UniMenu* menu = nullptr;
    std::deque<QStringList> files;
    std::vector<forms::FileDialogRequest> fileRequests;
    std::deque<QString> picks;
    std::vector<QStringList> shownMenus;
    std::deque<std::function<void(QWidget&)>> windows;

    std::optional<QStringList> fileDialog(const forms::FileDialogRequest& r) override {
        fileRequests.push_back(r);
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << r.title.toStdString();
            return std::nullopt;
        }
        QStringList a = files.front();
        files.pop_front();
        return a;
    }
    std::optional<int32_t> colorDialog(int32_t, int32_t, QWidget*) override {
        ADD_FAILURE() << "unexpected colour dialog";
        return std::nullopt;
    }
    QAction* popupMenu(QMenu& shown) override {
        QStringList names;
        for (QAction* a : shown.actions())
            if (a->isVisible() && !a->isSeparator())
                names << a->text();
        shownMenus.push_back(names);
        if (picks.empty()) {
            ADD_FAILURE() << "unexpected pop-up menu";
            return nullptr;
        }
        const QString key = picks.front();
        picks.pop_front();
        // An empty pick: the person closes the menu without a choice.
        if (key.isEmpty())
            return nullptr;
        forms::MenuItem* it = menu ? menu->Menus().find(key) : nullptr;
        if (!it || !it->Visible() || !it->Enabled()) {
            ADD_FAILURE() << "entry not offered: " << key.toStdString();
            return nullptr;
        }
        return it->action();
    }
    void modalWindow(QWidget& window, QWidget*) override {
        if (windows.empty()) {
            ADD_FAILURE() << "unexpected modal window: " << window.windowTitle().toStdString();
            return;
        }
        auto a = std::move(windows.front());
        windows.pop_front();
        a(window);
    }
};

// The stopwatch's clock, moved by the test.
class HandClock final : public HRClock {
public:
    uint64_t now = 1000;
    uint64_t counts() override { return now; }
    uint64_t countsPerSec() override { return 1000000; }
    void advance(double s) { now += uint64_t(std::llround(s * 1e6)); }
};

// Lets the event loop run until `done` holds, at most `rounds` times.
bool settleUntil(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds && !done(); ++i)
        QTest::qWait(5);
    return done();
}

QString videoFile(const QString& name, int frames, QSize size) {
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    testsupport::VideoSpec spec;
    spec.frames = frames;
    spec.size = size;
    const QString err = testsupport::makeVideo(path, spec);
    return err.isEmpty() ? path : QString();
}

void click(QWidget* w, QPoint at = {}, Qt::MouseButton b = Qt::LeftButton,
           Qt::KeyboardModifiers m = Qt::NoModifier) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, b, m, at.isNull() ? w->rect().center() : at);
}

// The program as main() puts it together, with the person and the hand clock in place.
class Program {
public:
    Program() {
        M_Rc::rcOffset = 4000;
        measure::registerMeasureClasses();
        vxavi::registerVxAVICtrl();
        vxvidmix::registerVxVidMix();
        vxtimeline::registerVxTimeLineCtrl();
        vxdia::registerVxDiaCtrl();
        win::reg::setStorePath(testsupport::hermeticRoot() + QStringLiteral("/registry.tsv"));
        registered = com::registerServer(QString::fromUtf8(VXAGENT_PATH)) == com::S_OK &&
                     com::registerServer(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/VXVView.so")) == com::S_OK;
        m_prevControls = forms::installComponentControls();
        auto p = std::make_unique<Person>();
        person = p.get();
        m_prevDialogs = forms::setDialogPresenter(std::move(p));
        MMain::frmsFactory[0] = [] { return new frmMain; };
        MMain::frmsFactory[2] = [] { return new frmLng(mainWindow()); };
        MMain::frmsFactory[4] = [] { return new frmPrpVidMix(mainWindow()); };
        MMain::frmsFactory[5] = [] { return new frmPrpVidStrobo(mainWindow()); };
    }
    ~Program() {
        delete MMain::frms[0].data();
        // The next program starts as for a new user again, in English.
        if (!MMain::iniFile.isEmpty())
            QFile::remove(MMain::iniFile);
        MMain::frms = {};
        MMain::frmsFactory = {};
        MMain::vxData = {};
        forms::setDialogPresenter(std::move(m_prevDialogs));
        forms::setComponentControlFactory(m_prevControls);
        M_Rc::rcOffset = 0;
    }
    static QWidget* mainWindow() { return qobject_cast<QWidget*>(MMain::frms[0].data()); }
    frmMain* main() const { return qobject_cast<frmMain*>(MMain::frms[0].data()); }

    // Opens the File menu and clicks the entry.
    void fileMenu(const char* key) {
        SCOPED_TRACE(key);
        frmMain& f = *main();
        forms::MenuItem& top = f.m_mnuMain->Menus().Item(QStringLiteral("frmMain_File"));
        QMenu* file = top.subMenu();
        ASSERT_NE(file, nullptr);
        // A click on the menu bar's File title, as a person with the mouse does.
        auto* bar = f.findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top.action()).center());
        ASSERT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 2000));
        QAction* a = f.m_mnuMain->Menus().Item(QLatin1String(key)).action();
        ASSERT_TRUE(a->isEnabled()) << key;
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(a).center());
        settleUntil([file] { return !file->isVisible(); }, 100);
        // The offscreen platform makes a pop-up's window the focus window late, when it has closed
        // again, and keeps it there; a window manager gives the focus back to the main window.
        QCoreApplication::processEvents();
        if (f.m_isLoaded && QGuiApplication::focusWindow() != f.windowHandle()) {
            f.windowHandle()->requestActivate();
            EXPECT_TRUE(QTest::qWaitFor([&f] { return QGuiApplication::focusWindow() == f.windowHandle(); }));
        }
    }

    bool registered = false;
    testsupport::ScopedMsgRecorder boxes;
    Person* person = nullptr;

private:
    forms::ControlFactory m_prevControls;
    std::unique_ptr<forms::DialogPresenter> m_prevDialogs;
};

CVw& view(frmMain& f, int i) {
    return *f.m_VwCtrl->Vws(i);
}
int frameOf(frmMain& f, int i) {
    return view(f, i).vxVVw_AVIFrame();
}
QWidget* videoWidget(frmMain& f, int i) {
    return view(f, i).m_vxVVw->widget();
}
QWidget* timelineButton(frmMain& f, int i, CTL::Btn b) {
    return view(f, i).m_TL->btn(b)->widget();
}
// The window point over a frame point of view i.
QPoint at(frmMain& f, int i, double fx, double fy) {
    ViewControl& vv = *view(f, i).vxVVw();
    const double z = vv.Zoom() / 100.0, c = vv.Zoom() > 100 ? 0.5 : 0.0;
    return {int(std::lround((fx + c) * z - vv.HorizontalOffset())),
            int(std::lround((fy + c) * z - vv.VerticalOffset()))};
}
// The number the picture of view i shows, read from the screen.
int shownNumber(frmMain& f, int i) {
    ViewControl& vv = *view(f, i).vxVVw();
    const QSize size(vv.AVIWidth() * vv.Zoom() / 100, vv.AVIHeight() * vv.Zoom() / 100);
    return testsupport::readFrameNumber(videoWidget(f, i)->grab().toImage().copy(
        QRect(QPoint(-vv.HorizontalOffset(), -vv.VerticalOffset()), size)));
}
// Drags the start or end handle of the play range on view i's timeline to time t.
void dragRangeEdge(frmMain& f, int i, bool start, double t) {
    auto* c = qobject_cast<vxtimeline::VxTimeLineCtrl*>(view(f, i).m_TL->m_vxTL);
    ASSERT_NE(c, nullptr);
    QWidget* w = c->widget();
    const auto want = start ? vxtimeline::Hit::RangeStart : vxtimeline::Hit::RangeEnd;
    QPoint from(-1, -1);
    for (int y = 0; y < w->height() && from.x() < 0; ++y)
        for (int x = 0; x < w->width(); ++x)
            if (c->hitAt(x, y).kind == want) {
                from = {x, y};
                break;
            }
    ASSERT_GE(from.x(), 0) << "no handle";
    const QPoint to(int(std::lround(c->axis().x(t))), from.y());
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (QPoint p : {(from + to) / 2, to}) {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}
// A left drag; the keys held at the press and the moves, and at the release.
void drag(frmMain& f, int i, QPointF a, QPointF b, Qt::KeyboardModifiers held = Qt::NoModifier,
          Qt::KeyboardModifiers atRelease = Qt::NoModifier) {
    QWidget* w = videoWidget(f, i);
    const QPoint pa = at(f, i, a.x(), a.y()), pb = at(f, i, b.x(), b.y());
    QTest::mousePress(w, Qt::LeftButton, held, pa);
    for (QPoint p : {(pa + pb) / 2, pb}) {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, held);
        QCoreApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, atRelease, pb);
}
int32_t itemCount(CVw& v) {
    int32_t n = 0;
    v.vxGis()->ObjectCount(&n);
    return n;
}
QString lastItemText(CVw& v) {
    com::Ptr<measure::IGraphicItem> gi;
    v.vxGis()->ItemAt(itemCount(v), &gi);
    QString t;
    if (gi)
        gi->get_ItemText(&t);
    return t;
}

// The largest difference of one colour channel between two pictures of one size (255 otherwise).
int maxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

constexpr QSize kSizeA{160, 120}, kSizeB{128, 96};
constexpr int kFramesA = 50, kFramesB = 40;

TEST(EndToEnd, APersonAnalysesTwoVideos) {
    const QString a = videoFile(QStringLiteral("jump_a.mp4"), kFramesA, kSizeA);
    const QString b = videoFile(QStringLiteral("jump_b.mp4"), kFramesB, kSizeB);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString out = testsupport::hermeticRoot() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString aviOut = out + QStringLiteral("/range_b.avi"),
                  pngOut = out + QStringLiteral("/frame_a.png");

    Program p;
    ASSERT_TRUE(p.registered);
    ASSERT_TRUE(MMain::Main());
    frmMain* fp = p.main();
    ASSERT_NE(fp, nullptr);
    frmMain& f = *fp;
    p.person->menu = f.m_mnuMain;
    f.resize(1000, 760);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    auto clock = std::make_shared<HandClock>();
    f.m_VwCtrl->m_Cntr->setClock(clock);

    // ---- File > Open video: both files in one choice.
    p.person->files.push_back({a, b});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 2);
    EXPECT_EQ(view(f, 0).m_AviFileName, a);
    EXPECT_EQ(view(f, 1).m_AviFileName, b);
    // Progressive files open in full frames: 25 pictures a second.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frameOf(f, i), 0);
        EXPECT_EQ(view(f, i).vxVVw()->AVIFrameRate(), 25.0f);
    }

    // ---- B alone forward two frames (a click selects it only), then A joins the selection and a
    // synchronisation point is set from A's timeline menu: B's frame 2 goes with A's frame 0.
    click(videoWidget(f, 1));
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 1);
    for (int i = 0; i < 2; ++i)
        click(timelineButton(f, 1, CTL::BtnStepForward));
    EXPECT_EQ(frameOf(f, 1), 2);
    EXPECT_EQ(frameOf(f, 0), 0);
    click(videoWidget(f, 0), {}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 2);
    const std::size_t syncA = view(f, 0).m_TL->syncPts().size(), syncB = view(f, 1).m_TL->syncPts().size();
    p.person->picks.push_back(QStringLiteral("CVwCtrl_TL_SyncPt_Set"));
    QWidget* tlA = view(f, 0).m_TL->m_vxTL->widget();
    click(tlA, {tlA->width() / 3, tlA->height() / 2}, Qt::RightButton);
    EXPECT_TRUE(p.person->picks.empty());
    EXPECT_EQ(view(f, 0).m_TL->syncPts().size(), syncA + 1);
    EXPECT_EQ(view(f, 1).m_TL->syncPts().size(), syncB + 1);

    // ---- Play with A's Play button, 0.4 s on the clock (ten frames), pause: both moved on.
    click(timelineButton(f, 0, CTL::BtnPlay));
    ASSERT_TRUE(f.m_VwCtrl->m_IsVidOperating);
    clock->advance(0.4);
    EXPECT_TRUE(settleUntil([&] { return frameOf(f, 0) == 10; }));
    click(timelineButton(f, 0, CTL::BtnPlay));
    EXPECT_FALSE(f.m_VwCtrl->m_IsVidOperating);
    EXPECT_EQ(frameOf(f, 0), 10);
    EXPECT_EQ(frameOf(f, 1), 12);

    // ---- Two steps forward, one back, on both.
    click(timelineButton(f, 0, CTL::BtnStepForward));
    click(timelineButton(f, 0, CTL::BtnStepForward));
    click(timelineButton(f, 0, CTL::BtnStepBack));
    EXPECT_EQ(frameOf(f, 0), 11);
    EXPECT_EQ(frameOf(f, 1), 13);

    // ---- A at its original size, then a line drawn on it with the draw bar.
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_View_OrigSize"));
    click(videoWidget(f, 0), at(f, 0, 4, 4), Qt::RightButton);
    EXPECT_EQ(view(f, 0).vxVVw()->Zoom(), 100);
    click(f.m_chkTbMainDraw->widget());
    ASSERT_TRUE(f.m_picBgTbDraw->visible());
    click(f.m_chkTbDrawLine->widget());
    EXPECT_EQ(view(f, 0).VwAction(), VWACTION_LINE);
    const int32_t before = itemCount(view(f, 0));
    drag(f, 0, {10, 100}, {60, 100});
    EXPECT_EQ(itemCount(view(f, 0)), before + 1);

    // ---- Measure a distance: asked to calibrate first, 5 cm on a vertical line of 80 pixels, then a
    // line of 120 pixels reads 7.50 cm.
    click(f.m_chkTbMainMeasure->widget());
    ASSERT_TRUE(f.m_picBgTbMeasure->visible());
    click(f.m_chkTbMeasureDist->widget());
    EXPECT_EQ(view(f, 0).VwAction(), VWACTION_DIST);
    p.boxes->answers = {win::IDYES};
    p.person->windows.push_back([](QWidget& w) {
        auto& dlg = dynamic_cast<frmCalibDist&>(w);
        dlg.txtCalibDist->setText(QStringLiteral("5"));
        dlg.cboAspectRatio->setListIndex(M_GUI::cboUni_str2idx(dlg.cboAspectRatio, QStringLiteral("1:1")));
        click(dlg.btnOk->widget());
    });
    click(videoWidget(f, 0), at(f, 0, 20, 20));
    EXPECT_TRUE(p.person->windows.empty());
    drag(f, 0, {20, 20}, {20, 100});
    ASSERT_FALSE(p.boxes->boxes.empty());
    EXPECT_EQ(p.boxes->boxes.back().text, QStringLiteral("Calibration successful. You can measure now."));
    EXPECT_TRUE(view(f, 0).m_vxCal2D);
    drag(f, 0, {30, 20}, {126, 92});
    EXPECT_EQ(lastItemText(view(f, 0)), QStringLiteral("7.50 cm"));

    // ---- Blend the two with the Mix button: the tool put down and its bar closed (derived videos
    // wait for that), B added to the selection again.
    click(f.m_chkTbMeasureDist->widget());
    EXPECT_EQ(view(f, 0).VwAction(), VWACTION_NONE);
    click(f.m_chkTbMainMeasure->widget());
    if (f.m_picBgTbDraw->visible())
        click(f.m_chkTbMainDraw->widget());
    EXPECT_FALSE(f.m_picBgTbMeasure->visible());
    EXPECT_FALSE(f.m_picBgTbDraw->visible());
    click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 2);
    click(f.m_chkTbMainMix->widget());
    EXPECT_EQ(f.m_VwCtrl->VidOp(), VIDOP_MIX);
    EXPECT_EQ(f.m_chkTbMainMix->value(), 1);
    ASSERT_GE(f.m_VwCtrl->m_VwIdxOp, 0);
    CVw& mix = view(f, f.m_VwCtrl->m_VwIdxOp);
    EXPECT_EQ(mix.m_VwType, VWTYPE_VIDOP);
    const QImage blend = mix.m_imgVid->picture().toImage();
    EXPECT_EQ(blend.width(), kSizeA.width());
    // The mix keeps the brighter of the two at each point: the blocks of A's frame 11 and of B's
    // frame 13 together.
    EXPECT_EQ(testsupport::readFrameNumber(blend), 11 | 13);

    // ---- A's shown frame as PNG with File > Save as.
    click(videoWidget(f, 0), at(f, 0, 150, 10));
    ASSERT_EQ(f.m_VwCtrl->m_VwIdxFocus, 0);
    const int shownA = frameOf(f, 0);
    p.person->files.push_back({pngOut});
    p.fileMenu("frmMain_File_SaveAs");
    // What the screen shows of A, drawings included: at its original size the frame starts at minus
    // the offsets.
    ViewControl& vvA = *view(f, 0).vxVVw();
    const QImage shownImage = videoWidget(f, 0)->grab().toImage().copy(QRect(
        QPoint(-vvA.HorizontalOffset(), -vvA.VerticalOffset()), QSize(vvA.AVIWidth(), vvA.AVIHeight())));
    EXPECT_EQ(shownA, 11);

    // ---- B's play range narrowed on its timeline to 0.4 s .. 1.2 s, the frames at its ends looked at
    // with the Beginning and End buttons, and the range saved as AVI from B's menu.
    dragRangeEdge(f, 1, true, 0.4);
    dragRangeEdge(f, 1, false, 1.2);
    click(timelineButton(f, 1, CTL::BtnBeginning));
    const int firstB = shownNumber(f, 1);
    click(timelineButton(f, 1, CTL::BtnEnd));
    const int lastB = shownNumber(f, 1);
    EXPECT_NEAR(firstB, 10, 1);
    EXPECT_NEAR(lastB, 30, 1);
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_SaveAs"));
    p.person->files.push_back({aviOut});
    click(videoWidget(f, 1), videoWidget(f, 1)->rect().center(), Qt::RightButton);
    EXPECT_TRUE(settleUntil([&] { return QFileInfo::exists(aviOut); }, 2000));

    // ---- File > Language: German, OK.
    p.person->windows.push_back([](QWidget& w) {
        auto& dlg = dynamic_cast<frmLng&>(w);
        QListWidget& list = dlg.lvwLng()->list();
        QListWidgetItem* deu = nullptr;
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->text() == QStringLiteral("DEU"))
                deu = list.item(i);
        ASSERT_NE(deu, nullptr);
        click(list.viewport(), list.visualItemRect(deu).center());
        click(dlg.btnOk()->widget());
    });
    p.fileMenu("frmMain_File_Lng");
    EXPECT_TRUE(p.person->windows.empty());
    EXPECT_EQ(f.m_mnuMain->Menus().Item(QStringLiteral("frmMain_File")).Caption(), QStringLiteral("&Datei"));
    EXPECT_EQ(f.m_chkTbMainOpen->toolTipText(), QStringLiteral("Video öffnen"));
    EXPECT_EQ(f.m_mnuMain->Menus().Item(QStringLiteral("CVwCtrl_TL_SyncPt")).Caption(),
              QStringLiteral("Synchronisationspunkt"));

    // ---- Quit, answering the question.
    const std::size_t asked = p.boxes->boxes.size();
    p.boxes->answers = {win::IDYES};
    p.fileMenu("frmMain_File_Exit");
    ASSERT_EQ(p.boxes->boxes.size(), asked + 1);
    EXPECT_EQ(p.boxes->boxes.back().text, QStringLiteral("Wollen Sie das Programm wirklich beenden?"));
    EXPECT_TRUE(settleUntil([&] { return !f.m_isLoaded; }));
    // Nothing went wrong on the way.
    for (const auto& box : p.boxes->boxes)
        EXPECT_NE(box.style & 0xF0, win::MB_ICONERROR) << box.text.toStdString();

    // ---- The files: the saved range holds B's frames from the range's first to its last; the PNG is
    // the shown frame.
    auto replay = com::make<vxavi::VxAVICtrl>();
    ASSERT_GE(replay->aviReadOpen(aviOut, 0), 0);
    EXPECT_EQ(replay->numberOfFrames(), lastB - firstB + 1);
    EXPECT_EQ(replay->frameWidth(), kSizeB.width());
    EXPECT_EQ(replay->frameHeight(), kSizeB.height());
    EXPECT_EQ(testsupport::readFrameNumber(replay->reader().frame(0)), firstB);
    EXPECT_EQ(testsupport::readFrameNumber(replay->reader().frame(replay->numberOfFrames() - 1)), lastB);
    replay->aviReadClose();
    const QImage png(pngOut);
    ASSERT_FALSE(png.isNull());
    // Only the smoothing of the label's letters may differ between the screen and the file.
    EXPECT_LE(maxDifference(png, shownImage), 32);
}

vxtimeline::VxTimeLineCtrl& timeline(frmMain& f, int i) {
    return *qobject_cast<vxtimeline::VxTimeLineCtrl*>(view(f, i).m_TL->m_vxTL);
}
// A point of view i's timeline strip where the control finds `kind` (of item `index`).
QPoint onTimeline(frmMain& f, int i, vxtimeline::Hit::Kind kind, int index = -1) {
    vxtimeline::VxTimeLineCtrl& c = timeline(f, i);
    for (int y = c.widget()->height() - 1; y >= 0; --y)
        for (int x = 0; x < c.widget()->width(); ++x) {
            const vxtimeline::Hit h = c.hitAt(x, y);
            if (h.kind == kind && (index < 0 || h.index == index))
                return {x, y};
        }
    ADD_FAILURE() << "nothing of kind " << int(kind) << " on the timeline";
    return {};
}
// Grabs a range's bracket in the top of the strip, above the range bar, and drags it to time t.
void dragBracket(frmMain& f, int i, int range, bool start, double t) {
    vxtimeline::VxTimeLineCtrl& c = timeline(f, i);
    const vxtimeline::Range& r = c.Band(0)->model().range(range);
    const QRectF upright =
        vxtimeline::rangeBracket(c.layout(), 0, c.axis().x(start ? r.start : r.end), start).upright;
    const QPoint from(int(upright.left()), int(upright.top()) + 1);
    ASSERT_LT(from.y(), c.layout().rangeBar(0).top());
    const QPoint to(int(std::lround(c.axis().x(t))), from.y());
    QWidget* w = c.widget();
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (QPoint p : {(from + to) / 2, to}) {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// Two views side by side; the person works on A's timeline while B has the focus, clicking from one
// view's timeline to the other's: what they ask for happens on the timeline they click.
TEST(EndToEnd, ThePersonWorksOnTheTimelineTheyClick) {
    const QString a = videoFile(QStringLiteral("tl_a.mp4"), 100, kSizeB);
    const QString b = videoFile(QStringLiteral("tl_b.mp4"), 100, kSizeB);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QString saved = testsupport::hermeticRoot() + QStringLiteral("/tl_ranges.avi");
    Program p;
    ASSERT_TRUE(p.registered);
    ASSERT_TRUE(MMain::Main());
    frmMain& f = *p.main();
    p.person->menu = f.m_mnuMain;
    f.resize(1000, 760);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    p.person->files.push_back({a, b});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 2);
    CTL& tlA = *view(f, 0).m_TL;
    CTL& tlB = *view(f, 1).m_TL;
    QWidget* wA = timeline(f, 0).widget();
    const auto focusB = [&] {
        click(videoWidget(f, 1));
        ASSERT_EQ(f.m_VwCtrl->m_VwIdxFocus, 1);
    };
    // A's menu from a right click on its range, one entry chosen.
    const auto onARange = [&](int range, const char* entry) {
        p.person->picks.push_back(QLatin1String(entry));
        click(wA, onTimeline(f, 0, vxtimeline::Hit::RangeBody, range), Qt::RightButton);
        EXPECT_TRUE(p.person->picks.empty()) << entry;
        EXPECT_EQ(f.m_VwCtrl->m_VwIdxFocus, 0) << entry;
    };

    // ---- A keyframe set from A's range lands on A.
    focusB();
    onARange(0, "CVwCtrl_TL_Keyframe_Set");
    EXPECT_EQ(tlA.m_NumKeyFrames, 1);
    EXPECT_EQ(tlB.m_NumKeyFrames, 0);

    // ---- A click on the axis at the labelled tick 2.0 goes to 2.0: frame 50.
    focusB();
    click(wA, QPoint(int(std::lround(timeline(f, 0).axis().x(2.0))), 3));
    EXPECT_EQ(tlA.m_Time, 2.0);
    EXPECT_EQ(frameOf(f, 0), 50);

    // ---- A's range shortened by its end bracket grabbed above the bar, a second range inserted from
    // the menu, deleted, inserted again and its start dragged on: two ranges on A, one on B.
    focusB();
    dragBracket(f, 0, 0, false, 1.5);
    EXPECT_EQ(f.m_VwCtrl->m_VwIdxFocus, 0);
    EXPECT_NEAR(tlA.m_TimeRangesMax, 1.5, 0.021);
    focusB();
    onARange(0, "CVwCtrl_TL_Range_Insert");
    ASSERT_EQ(tlA.m_NumRanges, 2);
    focusB();
    onARange(1, "CVwCtrl_TL_Range_Del");
    ASSERT_EQ(tlA.m_NumRanges, 1);
    focusB();
    onARange(0, "CVwCtrl_TL_Range_Insert");
    ASSERT_EQ(tlA.m_NumRanges, 2);
    dragBracket(f, 0, 1, true, 2.5);
    EXPECT_NEAR(tlA.ranges()[1].tStart, 2.5, 0.021);
    EXPECT_EQ(tlB.m_NumRanges, 1);
    EXPECT_EQ(tlB.m_TimeRangesMax, tlB.m_TimeMax);

    // ---- A's two ranges saved from its menu: every frame of both, once.
    const std::vector<int32_t> want = tltest::everyFrame(tltest::rangeFrames(tlA));
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_SaveAs"));
    p.person->files.push_back({saved});
    click(videoWidget(f, 0), videoWidget(f, 0)->rect().center(), Qt::RightButton);
    EXPECT_TRUE(settleUntil([&] { return f.m_VwCtrl->m_NumVws == 3; }, 2000));

    // ---- Keyframe > Delete all and Reset from A's range with B focused: A's go, B keeps its own.
    focusB();
    click(timelineButton(f, 1, CTL::BtnStepForward));
    p.person->picks.push_back(QStringLiteral("CVwCtrl_TL_Keyframe_Set"));
    click(timeline(f, 1).widget(), onTimeline(f, 1, vxtimeline::Hit::RangeBody), Qt::RightButton);
    ASSERT_EQ(tlB.m_NumKeyFrames, 1);
    focusB();
    onARange(0, "CVwCtrl_TL_Keyframe_DelAll");
    EXPECT_EQ(tlA.m_NumKeyFrames, 0);
    EXPECT_EQ(tlB.m_NumKeyFrames, 1);
    focusB();
    onARange(1, "CVwCtrl_TL_Reset");
    EXPECT_EQ(tlA.m_NumRanges, 1);
    EXPECT_EQ(tlA.m_TimeRangesMax, tlA.m_TimeMax);
    EXPECT_EQ(tlB.m_NumKeyFrames, 1);

    // ---- The stop watch started on A where a keyframe is: the dial and the diamond both show.
    click(f.m_chkTbMainMeasure->widget());
    click(f.m_chkTbMeasureClock->widget());
    click(videoWidget(f, 0), at(f, 0, 20, 20));
    ASSERT_EQ(tlA.m_NumClocks, 1);
    onARange(0, "CVwCtrl_TL_Keyframe_Set");
    ASSERT_EQ(tlA.m_NumKeyFrames, 1);
    const std::vector<vxtimeline::MarkerPlace> places = vxtimeline::placeMarkers(
        timeline(f, 0).layout(), timeline(f, 0).axis(), timeline(f, 0).Band(0)->model(), 0);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_TRUE(places[0].inLane && places[1].inLane);
    const QImage strip = wA->grab().toImage();
    const auto shows = [&](const vxtimeline::MarkerPlace& pl, QColor c) {
        for (int x = int(pl.x) - 3; x <= int(pl.x) + 3; ++x) {
            const QColor px = strip.pixelColor(x, int((pl.top + pl.bottom) / 2));
            if (std::abs(px.red() - c.red()) + std::abs(px.green() - c.green()) +
                    std::abs(px.blue() - c.blue()) <
                60)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(shows(places[0], QColor(70, 200, 110))); // the dial, added first
    EXPECT_TRUE(shows(places[1], QColor(250, 196, 40))); // the diamond

    p.boxes->answers = {win::IDYES};
    p.fileMenu("frmMain_File_Exit");
    EXPECT_TRUE(settleUntil([&] { return !f.m_isLoaded; }));
    for (const auto& box : p.boxes->boxes)
        EXPECT_NE(box.style & 0xF0, win::MB_ICONERROR) << box.text.toStdString();

    // The saved file: every frame of A's ranges once.
    auto replay = com::make<vxavi::VxAVICtrl>();
    ASSERT_GE(replay->aviReadOpen(saved, 0), 0);
    ASSERT_EQ(replay->numberOfFrames(), int(want.size()));
    for (int i = 0; i < replay->numberOfFrames(); ++i)
        EXPECT_EQ(testsupport::readFrameNumber(replay->reader().frame(i)), want[std::size_t(i)]) << i;
    replay->aviReadClose();
}

// A runner crossing a still field, for pictures a person looks at.
QString runnerFile(const QString& name, QColor shirt, int startX) {
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    testsupport::VideoSpec spec;
    spec.frames = 60;
    spec.size = {320, 240};
    spec.frame = [shirt, startX](int n) {
        QImage img(320, 240, QImage::Format_RGB32);
        QPainter p(&img);
        p.fillRect(img.rect(), QColor(70, 120, 60));
        p.fillRect(QRect(0, 0, 320, 90), QColor(150, 190, 230));
        p.setBrush(shirt);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(startX + n * 4, 150 - (n % 10) * 3), 12, 24);
        return img;
    };
    return testsupport::makeVideo(path, spec).isEmpty() ? path : QString();
}

// Not a check: with VELMORA_SHOT_DIR set, saves the window as a person leaves it after opening four
// videos, drawing and measuring on one and blending two, and again in German.
TEST(EndToEnd, Shots) {
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VELMORA_SHOT_DIR not set";
    testsupport::VideoSpec numbered;
    numbered.frames = 60;
    numbered.size = {320, 240};
    const QString n25 = testsupport::hermeticRoot() + QStringLiteral("/shot25.mp4");
    const QString n30 = testsupport::hermeticRoot() + QStringLiteral("/shot30.mp4");
    ASSERT_TRUE(testsupport::makeVideo(n25, numbered).isEmpty());
    numbered.rate = QStringLiteral("30");
    ASSERT_TRUE(testsupport::makeVideo(n30, numbered).isEmpty());
    const QString red = runnerFile(QStringLiteral("shot_red.mp4"), QColor(230, 60, 40), 20);
    const QString blue = runnerFile(QStringLiteral("shot_blue.mp4"), QColor(40, 80, 230), 70);
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());

    Program p;
    ASSERT_TRUE(p.registered);
    ASSERT_TRUE(MMain::Main());
    frmMain& f = *p.main();
    p.person->menu = f.m_mnuMain;
    f.resize(1000, 760);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    p.person->files.push_back({red, blue, n25, n30});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 4);
    // Forward a little on all four.
    click(videoWidget(f, 0));
    for (int i = 0; i < 4; ++i)
        click(videoWidget(f, i), {}, Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier);
    for (int i = 0; i < 12; ++i)
        click(timelineButton(f, 0, CTL::BtnStepForward));
    // A line and a circle on the red runner, then a calibrated distance.
    click(videoWidget(f, 0));
    click(f.m_chkTbMainDraw->widget());
    click(f.m_chkTbDrawLine->widget());
    drag(f, 0, {20, 200}, {300, 200});
    click(f.m_chkTbDrawCircle->widget());
    drag(f, 0, {80, 140}, {110, 170});
    click(f.m_chkTbMainMeasure->widget());
    click(f.m_chkTbMeasureDist->widget());
    p.boxes->answers = {win::IDYES};
    p.person->windows.push_back([](QWidget& w) {
        auto& dlg = dynamic_cast<frmCalibDist&>(w);
        dlg.txtCalibDist->setText(QStringLiteral("2"));
        dlg.cboAspectRatio->setListIndex(M_GUI::cboUni_str2idx(dlg.cboAspectRatio, QStringLiteral("1:1")));
        click(dlg.btnOk->widget());
    });
    click(videoWidget(f, 0), at(f, 0, 20, 100));
    drag(f, 0, {20, 100}, {20, 200});
    drag(f, 0, {60, 120}, {250, 180});
    QTest::qWait(200);
    f.grab().save(dir + QStringLiteral("/e2e_four_drawn.png"));
    // The bars closed, the two runners blended.
    click(f.m_chkTbMeasureDist->widget());
    click(f.m_chkTbMainMeasure->widget());
    if (f.m_picBgTbDraw->visible())
        click(f.m_chkTbMainDraw->widget());
    click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
    click(f.m_chkTbMainMix->widget());
    EXPECT_EQ(f.m_VwCtrl->VidOp(), VIDOP_MIX);
    QTest::qWait(300);
    f.grab().save(dir + QStringLiteral("/e2e_blend.png"));
    if (QWidget* d = f.m_VwCtrl->m_frmPrpVidMix.get())
        d->grab().save(dir + QStringLiteral("/e2e_blend_dialog.png"));
    p.person->windows.push_back([](QWidget& w) {
        auto& dlg = dynamic_cast<frmLng&>(w);
        QListWidget& list = dlg.lvwLng()->list();
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->text() == QStringLiteral("DEU"))
                click(list.viewport(), list.visualItemRect(list.item(i)).center());
        click(dlg.btnOk()->widget());
    });
    p.fileMenu("frmMain_File_Lng");
    QTest::qWait(200);
    f.grab().save(dir + QStringLiteral("/e2e_german.png"));
    p.boxes->answers = {win::IDYES};
    p.fileMenu("frmMain_File_Exit");
}

// ---- The toolbar and the views follow every command.

// The program started, shown and active, with one person at it.
frmMain& startShown(Program& p) {
    EXPECT_TRUE(p.registered);
    EXPECT_TRUE(MMain::Main());
    frmMain& f = *p.main();
    p.person->menu = f.m_mnuMain;
    f.resize(1000, 760);
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    return f;
}

// The main bar's buttons that are enabled, and those pressed.
QString mainBar(frmMain& f, bool pressed) {
    const std::pair<const char*, forms::UniCheck*> buttons[] = {
        {"Open", f.m_chkTbMainOpen},       {"Switch", f.m_chkTbMainSwitch}, {"Split", f.m_chkTbMainSplit},
        {"Mix", f.m_chkTbMainMix},         {"Strobo", f.m_chkTbMainStrobo}, {"Draw", f.m_chkTbMainDraw},
        {"Measure", f.m_chkTbMainMeasure}, {"RmLast", f.m_chkTbMainRmLast}, {"RmAll", f.m_chkTbMainRmAll},
    };
    QStringList out;
    for (const auto& [name, b] : buttons)
        if (pressed ? b->value() == 1 : b->enabled())
            out << QLatin1String(name);
    return out.join(QLatin1Char(' '));
}

bool shownOnScreen(frmMain& f, int i) {
    return view(f, i).m_picPanel->widget()->isVisible();
}

void noErrorBoxes(Program& p) {
    for (const auto& box : p.boxes->boxes)
        ADD_FAILURE() << "box: " << box.text.toStdString();
}

// Every click on the timeline acts, on what lies under it: two quick clicks on Step forward (Qt sends
// the second press as a double click) step twice, and Range > Delete from a click inside a range,
// above its bar, deletes that range, not the one whose edge was dragged before.
TEST(EndToEnd, TheTimelineActsOnEveryClickOnWhatIsUnderIt) {
    const QString a = videoFile(QStringLiteral("clicks.mp4"), 100, kSizeB);
    ASSERT_FALSE(a.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    CTL& tl = *view(f, 0).m_TL;

    QWidget* step = timelineButton(f, 0, CTL::BtnStepForward);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        const QPointF at = QRectF(step->rect()).center();
        QMouseEvent e(t, at, step->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(step, &e);
    }
    EXPECT_EQ(frameOf(f, 0), 2);

    dragBracket(f, 0, 0, false, 2.0);
    const double end = tl.m_TimeRangesMax;
    ASSERT_NEAR(end, 2.0, 0.021);
    vxtimeline::VxTimeLineCtrl& c = timeline(f, 0);
    const QPoint inside(int(std::lround(c.axis().x(3.0))), int(c.layout().band(0).top()) + 2);
    ASSERT_LT(inside.y(), c.layout().rangeBar(0).top());
    p.person->picks.push_back(QStringLiteral("CVwCtrl_TL_Range_Insert"));
    click(c.widget(), inside, Qt::RightButton);
    ASSERT_EQ(tl.m_NumRanges, 2);
    p.person->picks.push_back(QStringLiteral("CVwCtrl_TL_Range_Del"));
    click(c.widget(), inside, Qt::RightButton);
    EXPECT_TRUE(p.person->picks.empty());
    ASSERT_EQ(tl.m_NumRanges, 1);
    EXPECT_EQ(tl.ranges()[0].tStart, 0.0);
    EXPECT_EQ(tl.ranges()[0].tEnd, end);
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// The number the output view shows on the screen.
int outputNumber(frmMain& f) {
    CVw& out = view(f, f.m_VwCtrl->m_VwIdxOp);
    const QImage shown = out.m_imgVid->widget()->grab().toImage();
    return testsupport::readFrameNumber(
        shown.scaled(out.m_imgVid->picture().size()).convertToFormat(QImage::Format_RGB32));
}

// Five views, one of them chosen, by a click or by Ctrl+clicks taking the others away: the split
// screen shows its frame as soon as it is switched on.
TEST(EndToEnd, ASplitScreenShowsItsSourceAtOnce) {
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << videoFile(QStringLiteral("five%1.mp4").arg(i), 20, i % 2 ? kSizeA : kSizeB);
    for (bool byCtrl : {false, true}) {
        SCOPED_TRACE(byCtrl);
        Program p;
        frmMain& f = startShown(p);
        p.person->files.push_back(files);
        p.fileMenu("frmMain_File_OpenVideo");
        ASSERT_EQ(f.m_VwCtrl->m_NumVws, 5);
        for (int i = 0; i < 3; ++i)
            click(timelineButton(f, 0, CTL::BtnStepForward));
        const int chosen = byCtrl ? 4 : 2;
        if (byCtrl) {
            for (int i = 0; i < 4; ++i)
                click(videoWidget(f, i), {}, Qt::LeftButton, Qt::ControlModifier);
        } else {
            click(videoWidget(f, chosen));
        }
        click(timelineButton(f, chosen, CTL::BtnStepForward));
        ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 1);
        ASSERT_EQ(frameOf(f, chosen), 4);
        click(f.m_chkTbMainSplit->widget());
        ASSERT_GE(f.m_VwCtrl->m_VwIdxOp, 0);
        EXPECT_EQ(outputNumber(f), 4);
        noErrorBoxes(p);
        p.boxes->answers = {win::IDYES};
        f.unloadFor(frmMain::vbAppWindows);
    }
}

// A split screen whose source is chosen while playback runs shows it at once, though no source
// shows another frame afterwards: the person clicks the view whose video has ended (playback stops),
// then presses Play on a view that is not chosen (it is chosen alone) while the clock stands still.
TEST(EndToEnd, ASplitScreenShowsASourceChosenDuringPlaybackAtOnce) {
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << videoFile(QStringLiteral("playing%1.mp4").arg(i), i == 4 ? 10 : 40, i % 2 ? kSizeA : kSizeB);
    Program p;
    frmMain& f = startShown(p);
    auto clock = std::make_shared<HandClock>();
    f.m_VwCtrl->m_Cntr->setClock(clock);
    p.person->files.push_back(files);
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 5);
    click(f.m_chkTbMainSplit->widget());
    ASSERT_GE(f.m_VwCtrl->m_VwIdxOp, 0);
    click(timelineButton(f, 0, CTL::BtnPlay));
    clock->advance(0.6);
    ASSERT_TRUE(settleUntil([&] { return frameOf(f, 0) == 15; }));
    ASSERT_EQ(frameOf(f, 4), 9);

    click(videoWidget(f, 4));
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 1);
    EXPECT_EQ(outputNumber(f), 9);
    EXPECT_TRUE(settleUntil([&] { return !f.m_VwCtrl->m_IsVidOperating; }));
    EXPECT_EQ(outputNumber(f), 9);

    click(timelineButton(f, 1, CTL::BtnPlay));
    ASSERT_TRUE(f.m_VwCtrl->m_IsVidOperating);
    ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), 1);
    EXPECT_EQ(outputNumber(f), 15);
    click(timelineButton(f, 1, CTL::BtnPlay));
    EXPECT_FALSE(f.m_VwCtrl->m_IsVidOperating);
    EXPECT_EQ(outputNumber(f), 15);
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// However the last views are closed, nothing is left to undo, erase or measure, and the buttons the
// person clicks anyway stay up.
TEST(EndToEnd, ClosingTheLastViewsLeavesNothingToUndoOrMeasure) {
    const QString a = videoFile(QStringLiteral("close_a.mp4"), 10, kSizeA);
    const QString b = videoFile(QStringLiteral("close_b.mp4"), 10, kSizeB);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    const struct {
        const char* way;
        std::function<void(Program&, frmMain&)> close;
    } ways[] = {
        {"File > Close", [](Program& p, frmMain&) { p.fileMenu("frmMain_File_Close"); }},
        {"Ctrl+W", [](Program&, frmMain& f) { QTest::keyClick(&f, Qt::Key_W, Qt::ControlModifier); }},
        {"view menu > Close",
         [](Program& p, frmMain& f) {
             p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_Close"));
             click(videoWidget(f, 1), {}, Qt::RightButton);
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        Program p;
        frmMain& f = startShown(p);
        p.person->files.push_back({a, b});
        p.fileMenu("frmMain_File_OpenVideo");
        ASSERT_EQ(f.m_VwCtrl->m_NumVws, 2);
        // A line on the second, the tool put down again, then both chosen.
        click(videoWidget(f, 1));
        click(f.m_chkTbMainDraw->widget());
        click(f.m_chkTbDrawLine->widget());
        drag(f, 1, {10, 50}, {60, 50});
        click(f.m_chkTbDrawLine->widget());
        click(f.m_chkTbMainDraw->widget());
        ASSERT_EQ(mainBar(f, false),
                  QStringLiteral("Open Switch Split Mix Strobo Draw Measure RmLast RmAll"));
        click(videoWidget(f, 0));
        click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
        ASSERT_EQ(f.m_VwCtrl->numVwsSel(), 2);

        w.close(p, f);
        ASSERT_EQ(f.m_VwCtrl->m_NumVws, 0);
        EXPECT_EQ(mainBar(f, false), QStringLiteral("Open Switch Split Mix Strobo Draw"));
        EXPECT_FALSE(f.m_mnuMain->Menus().Item(QStringLiteral("frmMain_File_SaveAs")).Enabled());
        EXPECT_FALSE(f.m_mnuMain->Menus().Item(QStringLiteral("frmMain_File_Close")).Enabled());
        click(f.m_chkTbMainRmLast->widget());
        click(f.m_chkTbMainMeasure->widget());
        EXPECT_FALSE(f.m_picBgTbMeasure->visible());
        EXPECT_EQ(mainBar(f, true), QString());
        EXPECT_EQ(mainBar(f, false), QStringLiteral("Open Switch Split Mix Strobo Draw"));
        noErrorBoxes(p);
        p.boxes->answers = {win::IDYES};
        f.unloadFor(frmMain::vbAppWindows);
    }
}

// Views made passive leave the screen and take the focus with them only to a view still shown:
// Ctrl+S saves what that view shows, and with no view shown there is nothing to save or measure.
TEST(EndToEnd, TheFocusLeavesViewsMadePassive) {
    QStringList files;
    for (const char* n : {"passive_a.mp4", "passive_b.mp4", "passive_c.mp4"})
        files << videoFile(QLatin1String(n), 20, kSizeA);
    ASSERT_FALSE(files.contains(QString()));
    const QString png = testsupport::hermeticRoot() + QStringLiteral("/passive_c.png");
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back(files);
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 3);
    // C four frames on, then A and B chosen and made passive from B's menu.
    click(videoWidget(f, 2));
    for (int i = 0; i < 4; ++i)
        click(timelineButton(f, 2, CTL::BtnStepForward));
    click(videoWidget(f, 0));
    click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(f.m_VwCtrl->m_VwIdxFocus, 1);
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_Passive"));
    click(videoWidget(f, 1), {}, Qt::RightButton);
    EXPECT_FALSE(shownOnScreen(f, 0));
    EXPECT_FALSE(shownOnScreen(f, 1));
    ASSERT_EQ(f.m_VwCtrl->m_VwIdxFocus, 2);
    EXPECT_TRUE(f.m_chkTbMainMeasure->enabled());
    // The keys follow the focus: the arrow steps C.
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(view(f, 2).m_picPanel->widget()->isAncestorOf(keys) ||
                keys == view(f, 2).m_picPanel->widget());
    const int before = frameOf(f, 2);
    QTest::keyClick(keys, Qt::Key_Right);
    EXPECT_EQ(frameOf(f, 2), before + 1);
    p.person->files.push_back({png});
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(p.person->files.empty());
    EXPECT_EQ(testsupport::readFrameNumber(QImage(png)), frameOf(f, 2));

    // C too: no view is shown, none focused; Ctrl+S asks for no file.
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_Passive"));
    click(videoWidget(f, 2), {}, Qt::RightButton);
    EXPECT_FALSE(shownOnScreen(f, 2));
    EXPECT_EQ(f.m_VwCtrl->m_VwIdxFocus, -1);
    EXPECT_EQ(mainBar(f, false), QStringLiteral("Open Switch Split Mix Strobo Draw"));
    EXPECT_FALSE(f.m_mnuMain->Menus().Item(QStringLiteral("frmMain_File_SaveAs")).Enabled());
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(p.person->fileRequests.size(), 2u); // the open and the one save
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// The view that had the keys keeps them after any command of its context menu, and a menu closed
// without a choice: the arrows, pressed as a person presses them (to the window, which hands them to
// the widget with the focus), go on stepping it (after a video mode they stepped no more until the
// view was clicked: the focus had gone to a toolbar button).
TEST(EndToEnd, TheViewKeepsTheKeysAfterAContextMenuCommand) {
    const QString file = videoFile(QStringLiteral("keys_after_menu.mp4"), 40, kSizeA);
    ASSERT_FALSE(file.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({file});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    click(videoWidget(f, 0));
    for (const char* entry :
         {"CVwCtrl_Vw_VideoMode_Fields", "CVwCtrl_Vw_VideoMode_FullFrames", "CVwCtrl_Vw_VideoMode_JVC100",
          "CVwCtrl_Vw_VideoMode_FullFrames", "CVwCtrl_Vw_View_Mirror", "CVwCtrl_Vw_View_Rotate_90",
          "CVwCtrl_Vw_View_ResetOffsetAndZoom", ""}) {
        SCOPED_TRACE(entry);
        p.person->picks.push_back(QLatin1String(entry));
        click(videoWidget(f, 0), {}, Qt::RightButton);
        EXPECT_TRUE(p.person->picks.empty());
        QWidget* keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        EXPECT_TRUE(keys == view(f, 0).m_picPanel->widget() ||
                    view(f, 0).m_picPanel->widget()->isAncestorOf(keys))
            << keys->metaObject()->className() << " " << keys->objectName().toStdString();
        const int before = frameOf(f, 0);
        QTest::keyClick(f.windowHandle(), Qt::Key_Right);
        EXPECT_EQ(frameOf(f, 0), before + 1);
        QTest::keyClick(f.windowHandle(), Qt::Key_Left);
        EXPECT_EQ(frameOf(f, 0), before);
    }
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// Views chosen while all were shown and made passive stay when the chosen views are closed in active
// mode: Ctrl+W closes what the person sees.
TEST(EndToEnd, CtrlWClosesOnlyTheChosenViewsOnTheScreen) {
    QStringList files;
    for (const char* n : {"shown_a.mp4", "shown_b.mp4", "shown_c.mp4"})
        files << videoFile(QLatin1String(n), 10, kSizeA);
    ASSERT_FALSE(files.contains(QString()));
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back(files);
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 3);
    // A alone made passive; its focus goes to a view still shown.
    click(videoWidget(f, 0));
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_Passive"));
    click(videoWidget(f, 0), {}, Qt::RightButton);
    EXPECT_FALSE(shownOnScreen(f, 0));
    EXPECT_TRUE(shownOnScreen(f, f.m_VwCtrl->m_VwIdxFocus));
    // All shown: A and C chosen; back in active mode A is hidden again.
    click(f.m_chkTbMainSwitch->widget());
    ASSERT_EQ(f.m_VwCtrl->m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    click(view(f, 0).m_picPanel->widget());
    click(view(f, 2).m_picPanel->widget(), {}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(f.m_VwCtrl->numVwsSel(), 2);
    click(f.m_chkTbMainSwitch->widget());
    ASSERT_EQ(f.m_VwCtrl->m_VwCtrlMode, VWCTRLMODE_ACTIVE);
    EXPECT_FALSE(shownOnScreen(f, 0));
    EXPECT_EQ(f.m_VwCtrl->m_VwIdxFocus, 2);

    QTest::keyClick(&f, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 2);
    EXPECT_EQ(view(f, 0).m_AviFileName, files[0]);
    EXPECT_EQ(view(f, 0).m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    EXPECT_EQ(view(f, 1).m_AviFileName, files[1]);
    EXPECT_EQ(f.m_VwCtrl->m_VwIdxFocus, 1);
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// A flip or a rotation of a source from the view menu shows in the derived video at once, and its
// settings window opens beside the main window's views, never over the logo.
TEST(EndToEnd, DerivedVideosFollowTheirSourcesPictures) {
    const QString a = videoFile(QStringLiteral("derived_a.mp4"), 10, kSizeA);
    const QString b = videoFile(QStringLiteral("derived_b.mp4"), 10, kSizeB);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a, b});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 2);
    // Both on to a frame whose blocks a flip moves (frame 0 is all black).
    click(videoWidget(f, 0));
    click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
    for (int i = 0; i < 6; ++i)
        click(timelineButton(f, 0, CTL::BtnStepForward));
    ASSERT_EQ(frameOf(f, 1), 6);
    // The view menu acts on every chosen source: both turn, and the larger, A, gives the size.
    const QSize rotated(kSizeA.height(), kSizeA.width());
    const struct {
        const char* kind;
        forms::UniCheck* frmMain::*button;
        int sources;
        QWidget* (*dialog)(CVwCtrl&);
    } kinds[] = {
        {"mix", &frmMain::m_chkTbMainMix, 2, [](CVwCtrl& c) -> QWidget* { return c.m_frmPrpVidMix.get(); }},
        {"split", &frmMain::m_chkTbMainSplit, 2, [](CVwCtrl&) -> QWidget* { return nullptr; }},
        {"stroboscope", &frmMain::m_chkTbMainStrobo, 1,
         [](CVwCtrl& c) -> QWidget* { return c.m_frmPrpVidStrobo.get(); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        click(videoWidget(f, 0));
        if (k.sources == 2)
            click(videoWidget(f, 1), {}, Qt::LeftButton, Qt::ControlModifier);
        ASSERT_EQ(f.m_VwCtrl->numVwsSrc(), k.sources);
        click((f.*k.button)->widget());
        ASSERT_GE(f.m_VwCtrl->m_VwIdxOp, 0);
        CVw& out = view(f, f.m_VwCtrl->m_VwIdxOp);
        const auto shown = [&out] { return out.m_imgVid->picture().toImage(); };
        const QImage first = shown();
        if (QWidget* d = k.dialog(*f.m_VwCtrl)) {
            const QWidget* logo = f.m_picCmpyLogo->widget();
            EXPECT_FALSE(d->frameGeometry().intersects(QRect(logo->mapToGlobal(QPoint()), logo->size())));
        }
        const auto fromMenu = [&](const char* entry) {
            p.person->picks.push_back(QLatin1String(entry));
            click(videoWidget(f, 0), {}, Qt::RightButton);
            EXPECT_TRUE(p.person->picks.empty()) << entry;
        };
        fromMenu("CVwCtrl_Vw_View_Mirror");
        EXPECT_GT(maxDifference(shown(), first), 64);
        fromMenu("CVwCtrl_Vw_View_Mirror");
        EXPECT_EQ(maxDifference(shown(), first), 0);
        fromMenu("CVwCtrl_Vw_View_Rotate_90");
        EXPECT_EQ(shown().size(), rotated);
        fromMenu("CVwCtrl_Vw_View_Rotate_90");
        EXPECT_EQ(maxDifference(shown(), first), 0);
        click((f.*k.button)->widget());
        EXPECT_EQ(f.m_VwCtrl->m_VwIdxOp, -1);
    }
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// Qt's own dialogs and modal windows, left waiting as for a person who is away; pop-up entries still
// come from the person.
class Unanswered final : public forms::DialogPresenter {
public:
    explicit Unanswered(Person& p) : m_p(p) { forms::setQtDialogsWithoutScreen(true); }
    ~Unanswered() override { forms::setQtDialogsWithoutScreen(false); }
    // A file the person picked beforehand is taken; otherwise the dialog waits.
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest& r) override {
        return m_p.files.empty() ? m_qt.fileDialog(r) : m_p.fileDialog(r);
    }
    std::optional<int32_t> colorDialog(int32_t c, int32_t flags, QWidget* owner) override {
        return m_qt.colorDialog(c, flags, owner);
    }
    QAction* popupMenu(QMenu& menu) override { return m_p.popupMenu(menu); }

private:
    Person& m_p;
    forms::QtDialogPresenter m_qt;
};

// The system's close request (a signal) once a window waits for a person; notes whether it was the
// expected one. A window still open long after is noted and closed, so that the test ends.
class SignalWhileWaiting {
public:
    SignalWhileWaiting(int sig, std::function<bool(QWidget*)> expected) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, sig, expected] {
            QWidget* w = QApplication::activeModalWidget();
            if (!raised) {
                if (!w)
                    return;
                raised = true;
                expectedWindow = expected(w);
                m_since.start();
                ::raise(sig);
            } else if (w && m_since.elapsed() > 3000) {
                stillWaiting = true;
                w->hide();
            }
        });
        m_timer.start(20);
    }
    bool raised = false;
    bool expectedWindow = false;
    bool stillWaiting = false;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

template <class W> bool isA(QWidget* w) {
    return dynamic_cast<W*>(w) != nullptr;
}

TEST(EndToEnd, ClosingWhileAWindowWaitsClosesItAndThenTheProgram) {
    const QString clip = videoFile(QStringLiteral("close_clip.mp4"), 10, kSizeB);
    const QString empty = testsupport::hermeticRoot() + QStringLiteral("/close_empty.avi");
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    struct Case {
        const char* what;
        int sig;
        std::function<bool(QWidget*)> waits; // the kind of window
        std::function<void(Program&, frmMain&)> act;
    };
    const Case cases[] = {
        {"File > Open", SIGTERM, isA<QFileDialog>,
         [](Program& p, frmMain&) { p.fileMenu("frmMain_File_OpenVideo"); }},
        {"the view's Save as", SIGHUP, isA<QFileDialog>,
         [](Program& p, frmMain& f) {
             p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_SaveAs"));
             click(videoWidget(f, 0), videoWidget(f, 0)->rect().center(), Qt::RightButton);
         }},
        {"the error box of an empty file", SIGTERM, isA<QMessageBox>,
         [&](Program& p, frmMain&) {
             p.person->files.push_back({empty});
             auto boxes = win::setMessageBoxPresenter(std::make_unique<svc::QtMessageBoxPresenter>());
             p.fileMenu("frmMain_File_OpenVideo");
             win::setMessageBoxPresenter(std::move(boxes));
         }},
        {"the calibration dialog", SIGTERM, isA<frmCalibDist>,
         [](Program& p, frmMain& f) {
             click(f.m_chkTbMainMeasure->widget());
             click(f.m_chkTbMeasureDist->widget());
             p.boxes->answers = {win::IDYES}; // calibrate first
             click(videoWidget(f, 0), at(f, 0, 20, 20));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        ASSERT_TRUE(p.registered);
        ASSERT_TRUE(MMain::Main());
        frmMain& f = *p.main();
        p.person->menu = f.m_mnuMain;
        mainwnd::closeOnTerminationSignals(&f);
        p.person->files.push_back({clip});
        p.fileMenu("frmMain_File_OpenVideo");
        ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);

        auto prev = forms::setDialogPresenter(std::make_unique<Unanswered>(*p.person));
        {
            SignalWhileWaiting sig(c.sig, c.waits);
            // Returns once the window closed under it; the routine that opened it ran to its end.
            c.act(p, f);
            ASSERT_TRUE(sig.raised);
            EXPECT_TRUE(sig.expectedWindow);
            EXPECT_FALSE(sig.stillWaiting);
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(settleUntil([&] { return !f.m_isLoaded; }));
        EXPECT_EQ(f.m_VwCtrl, nullptr);
        EXPECT_FALSE(f.isVisible());
        forms::setDialogPresenter(std::move(prev));
    }
}

// The system ends the program (SIGTERM, the terminal's SIGHUP, Ctrl+C's SIGINT) while the view's Save
// as copies its play range on the merge-cut's thread: the copy stops, the program closes without a box,
// and nothing is left under the target's name or beside it; a file there before keeps its bytes.
TEST(EndToEnd, EndingTheProgramDuringARangeSaveLeavesTheTargetAsItWas) {
    const QString clip = videoFile(QStringLiteral("ending_clip.mp4"), 150, kSizeB);
    ASSERT_FALSE(clip.isEmpty());
    const QString folder = testsupport::hermeticRoot() + QStringLiteral("/ending-save");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        int sig;
        bool existed;
    } cases[] = {{SIGTERM, false}, {SIGHUP, true}, {SIGINT, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.existed ? ", existing target" : ""));
        const QString target = folder + QStringLiteral("/saved.avi");
        QFile::remove(target);
        if (c.existed) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        Program p;
        ASSERT_TRUE(p.registered);
        ASSERT_TRUE(MMain::Main());
        frmMain& f = *p.main();
        p.person->menu = f.m_mnuMain;
        mainwnd::closeOnTerminationSignals(&f);
        p.person->files.push_back({clip});
        p.fileMenu("frmMain_File_OpenVideo");
        ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
        p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_SaveAs"));
        p.person->files.push_back({target});
        // The save returns once the copy has started; it runs on while the signal comes.
        click(videoWidget(f, 0), videoWidget(f, 0)->rect().center(), Qt::RightButton);
        ASSERT_EQ(::raise(c.sig), 0);
        EXPECT_TRUE(settleUntil([&] { return !f.m_isLoaded; }));
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(p.boxes->boxes.empty()) << p.boxes->boxes.front().text.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  c.existed ? QStringList{QStringLiteral("saved.avi")} : QStringList());
        if (c.existed) {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("kept"));
        }
    }
}

// Started under a file size limit (ulimit -f) the program is not ended by the system when a save
// passes it: the save fails, its box says why, and the program with its view goes on.
TEST(EndToEnd, ASaveBeyondTheFileSizeLimitSaysSoAndTheProgramGoesOn) {
    const QString clip = videoFile(QStringLiteral("limit_clip.mp4"), 40, kSizeB);
    ASSERT_FALSE(clip.isEmpty());
    const QString target = testsupport::hermeticRoot() + QStringLiteral("/limited.avi");
    // As a program starts: SIGXFSZ ends it unless the program itself says otherwise.
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    std::signal(SIGXFSZ, SIG_DFL);
    mainwnd::ignoreFileSizeSignal();
    Program p;
    ASSERT_TRUE(p.registered);
    ASSERT_TRUE(MMain::Main());
    frmMain& f = *p.main();
    p.person->menu = f.m_mnuMain;
    p.person->files.push_back({clip});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    {
        rlimit old = {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit lower = old;
        lower.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_SaveAs"));
        p.person->files.push_back({target});
        click(videoWidget(f, 0), videoWidget(f, 0)->rect().center(), Qt::RightButton);
        EXPECT_TRUE(settleUntil([&] { return !p.boxes->boxes.empty(); }, 4000));
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    ::sigaction(SIGXFSZ, &before, nullptr);
    ASSERT_EQ(p.boxes->boxes.size(), 1u);
    EXPECT_TRUE(
        p.boxes->boxes[0].text.endsWith(target + QStringLiteral("\r\nThe file is larger than the system "
                                                                "allows. (AVIMergeCut() = -12)")))
        << p.boxes->boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(f.m_isLoaded);
    EXPECT_EQ(f.m_VwCtrl->m_NumVws, 1);
}

// ---- Drawing as a person draws.

com::Ptr<measure::IGraphicItem> itemAt(CVw& v, int32_t i) {
    com::Ptr<measure::IGraphicItem> gi;
    v.vxGis()->ItemAt(i, &gi);
    return gi;
}

// A person at the main window typing: key presses go to the window system's focused window.
void typeKeys(frmMain& f, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, f.windowHandle(), Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
}
void typeKey(frmMain& f, Qt::Key k, const QString& text = {}) {
    QTest::sendKeyEvent(QTest::Click, f.windowHandle(), k, text, Qt::NoModifier);
}
// What an input method does with text composed in it (as Chinese is typed): it asks the focused
// object whether it takes such text and, if so, hands it over as a commit string.
bool imeTakes() {
    QObject* o = QGuiApplication::focusObject();
    if (!o)
        return false;
    QInputMethodQueryEvent q(Qt::ImEnabled);
    QCoreApplication::sendEvent(o, &q);
    return q.value(Qt::ImEnabled).toBool();
}
void imeCommit(const QString& preedit, const QString& commit) {
    QObject* o = QGuiApplication::focusObject();
    ASSERT_NE(o, nullptr);
    QInputMethodEvent composing(preedit, {});
    QCoreApplication::sendEvent(o, &composing);
    QInputMethodEvent done;
    done.setCommitString(commit);
    QCoreApplication::sendEvent(o, &done);
}

// Draw > T, a click on the video, then typing at the window: letters, an umlaut and an input method's
// Chinese go in, Backspace takes the last character back, Enter or Escape ends the text, and the
// keys after it go to the window again.
TEST(EndToEnd, TheTextToolTakesWhatIsTyped) {
    const QString a = videoFile(QStringLiteral("text_a.mp4"), 10, kSizeA);
    ASSERT_FALSE(a.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    CVw& v = view(f, 0);
    click(f.m_chkTbMainDraw->widget());
    click(f.m_chkTbDrawText->widget());
    ASSERT_EQ(v.VwAction(), VWACTION_TEXT);
    EXPECT_FALSE(imeTakes());

    const int32_t before = itemCount(v);
    click(videoWidget(f, 0), at(f, 0, 20, 30));
    ASSERT_EQ(itemCount(v), before + 1);
    EXPECT_EQ(lastItemText(v), QStringLiteral("|"));
    typeKeys(f, QStringLiteral("abc"));
    typeKey(f, Qt::Key_Adiaeresis, QStringLiteral("ä"));
    ASSERT_TRUE(imeTakes());
    imeCommit(QStringLiteral("xigai"), QStringLiteral("膝盖"));
    EXPECT_EQ(lastItemText(v), QStringLiteral("abcä膝盖|"));
    typeKey(f, Qt::Key_Backspace);
    EXPECT_EQ(lastItemText(v), QStringLiteral("abcä膝|"));
    // The arrows do not step the video while a text is typed, and type nothing.
    const int frame = frameOf(f, 0);
    typeKey(f, Qt::Key_Right);
    EXPECT_EQ(frameOf(f, 0), frame);
    EXPECT_EQ(lastItemText(v), QStringLiteral("abcä膝|"));
    typeKey(f, Qt::Key_Return);
    EXPECT_EQ(lastItemText(v), QStringLiteral("abcä膝"));
    EXPECT_FALSE(v.m_IsTextInput);
    EXPECT_FALSE(imeTakes());
    // The text is done: further keys change it no more, and the arrows step again.
    typeKeys(f, QStringLiteral("x"));
    typeKey(f, Qt::Key_Backspace);
    EXPECT_EQ(lastItemText(v), QStringLiteral("abcä膝"));
    typeKey(f, Qt::Key_Right);
    EXPECT_EQ(frameOf(f, 0), frame + 1);

    // Escape ends a text too; one ended with nothing typed disappears.
    click(videoWidget(f, 0), at(f, 0, 20, 60));
    typeKeys(f, QStringLiteral("Hip"));
    typeKey(f, Qt::Key_Escape);
    EXPECT_EQ(lastItemText(v), QStringLiteral("Hip"));
    click(videoWidget(f, 0), at(f, 0, 20, 90));
    EXPECT_EQ(itemCount(v), before + 3);
    typeKey(f, Qt::Key_Escape);
    EXPECT_EQ(itemCount(v), before + 2);
    EXPECT_EQ(v.VwAction(), VWACTION_TEXT);
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// A line, rectangle, circle or free-hand stroke whose left button is released while Ctrl or Shift is
// still held is finished like any other: the next tool and a right click keep it.
TEST(EndToEnd, DrawingsReleasedWithAKeyHeldAreKept) {
    const QString a = videoFile(QStringLiteral("keys_a.mp4"), 10, kSizeA);
    ASSERT_FALSE(a.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    CVw& v = view(f, 0);
    click(f.m_chkTbMainDraw->widget());
    const struct {
        const char* tool;
        forms::UniCheck* frmMain::*button;
        int32_t action;
    } tools[] = {
        {"line", &frmMain::m_chkTbDrawLine, VWACTION_LINE},
        {"rectangle", &frmMain::m_chkTbDrawRect, VWACTION_RECT},
        {"circle", &frmMain::m_chkTbDrawCircle, VWACTION_CIRCLE},
        {"free hand", &frmMain::m_chkTbDrawFreehand, VWACTION_FREEHAND},
    };
    const struct {
        const char* keys;
        Qt::KeyboardModifiers held, atRelease;
    } holds[] = {
        {"Ctrl at the release", Qt::NoModifier, Qt::ControlModifier},
        {"Shift at the release", Qt::NoModifier, Qt::ShiftModifier},
        {"Ctrl all along", Qt::ControlModifier, Qt::ControlModifier},
        {"Ctrl and Shift at the release", Qt::NoModifier, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const auto& t : tools)
        for (const auto& h : holds) {
            SCOPED_TRACE(std::string(t.tool) + ", " + h.keys);
            click((f.*t.button)->widget());
            ASSERT_EQ(v.VwAction(), t.action);
            const int32_t before = itemCount(v);
            drag(f, 0, {20, 20}, {90, 70}, h.held, h.atRelease);
            const int32_t drawn = itemCount(v);
            ASSERT_GT(drawn, before);
            // Its end lies where the button was released.
            float x = 0, y = 0;
            itemAt(v, drawn)->get_PointX(t.action == VWACTION_CIRCLE ? 0 : 1, &x);
            itemAt(v, drawn)->get_PointY(t.action == VWACTION_CIRCLE ? 0 : 1, &y);
            EXPECT_NEAR(x, t.action == VWACTION_CIRCLE ? 55 : 90, 1.0);
            EXPECT_NEAR(y, t.action == VWACTION_CIRCLE ? 45 : 70, 1.0);
            // Another tool, the tool put down, a right click (the view menu closed unused): all kept.
            click(f.m_chkTbDrawCross->widget());
            click(f.m_chkTbDrawCross->widget());
            p.person->picks.push_back(QString());
            click(videoWidget(f, 0), at(f, 0, 150, 110), Qt::RightButton);
            EXPECT_EQ(itemCount(v), drawn);
            // The view chosen alone again for the next case (Ctrl clicks toggle it).
            if (!v.m_Selected)
                click(view(f, 0).m_picPanel->widget(), {2, 2});
        }
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// The stop watch's properties: the dialog opens without an error box and shows the clock's frames,
// colour and text size; OK without a change changes nothing; the frame boxes take whole frame
// numbers only.
TEST(EndToEnd, TheStopWatchsPropertiesKeepIt) {
    const QString a = videoFile(QStringLiteral("clock_a.mp4"), 10, kSizeA);
    ASSERT_FALSE(a.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    CVw& v = view(f, 0);
    click(f.m_chkTbMainMeasure->widget());
    click(f.m_chkTbMeasureClock->widget());
    ASSERT_EQ(v.VwAction(), VWACTION_CLOCK);
    click(videoWidget(f, 0), at(f, 0, 30, 40));
    ASSERT_TRUE(v.m_vxGiClock);
    click(f.m_chkTbMeasureClock->widget());
    measure::IGraphicItem& clock = *v.m_vxGiClock;
    struct State {
        int32_t style = 0, color = 0, first = 0, last = 0, drawn = 0;
        QString text;
        bool operator==(const State&) const = default;
    };
    const auto state = [&clock] {
        State st;
        clock.get_Style(&st.style);
        clock.get_ItemColor(&st.color);
        clock.get_FirstFrame(&st.first);
        clock.get_LastFrame(&st.last);
        clock.get_DrawnFrame(&st.drawn);
        clock.get_ItemText(&st.text);
        return st;
    };
    const State was = state();
    EXPECT_EQ(was.style / 256, 18);

    const auto properties = [&](std::function<void(frmPrpGraphObj&)> act) {
        p.person->picks.push_back(QStringLiteral("CVwCtrl_Graphics_Properties"));
        p.person->windows.push_back([act](QWidget& w) { act(dynamic_cast<frmPrpGraphObj&>(w)); });
        click(videoWidget(f, 0), at(f, 0, 40, 48), Qt::RightButton);
        EXPECT_TRUE(p.person->picks.empty());
        EXPECT_TRUE(p.person->windows.empty());
    };
    properties([&](frmPrpGraphObj& dlg) {
        EXPECT_EQ(dlg.txtFirstFrame->text(), QStringLiteral("0"));
        EXPECT_EQ(dlg.txtLastFrame->text(), QString::number(v.vxVVw()->AVINumberOfFrames() - 1));
        EXPECT_EQ(dlg.shpColor->backColor(), was.color);
        EXPECT_EQ(dlg.cboTextSize->text(), QStringLiteral("18"));
        EXPECT_TRUE(dlg.cboTextSize->enabled());
        EXPECT_FALSE(dlg.cboLineWidth->enabled());
        EXPECT_FALSE(dlg.cboAngle->enabled());
        // No fraction of a frame in either box: the message, nothing applied.
        for (forms::UniText* box : {dlg.txtFirstFrame, dlg.txtLastFrame}) {
            const QString keep = box->text();
            box->setText(QStringLiteral("2.5"));
            click(dlg.btnOK->widget());
            ASSERT_FALSE(p.boxes->boxes.empty());
            EXPECT_EQ(p.boxes->boxes.back().text, QStringLiteral("For 2.5 a number has to be entered."));
            EXPECT_EQ(p.boxes->boxes.back().style, win::MB_ICONERROR);
            p.boxes->boxes.clear();
            EXPECT_EQ(state(), was);
            box->setText(keep);
        }
        click(dlg.btnOK->widget());
    });
    EXPECT_EQ(state(), was);
    noErrorBoxes(p);
    // A size chosen in the dialog is kept the same way.
    properties([&](frmPrpGraphObj& dlg) {
        dlg.cboTextSize->setListIndex(30 - 5);
        click(dlg.btnOK->widget());
    });
    EXPECT_EQ(state().style, 30 * 256);
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// Guide lines divide the picture as it is shown: 3 horizontal and 2 vertical lines on a 640x360 view
// stay evenly spread over its whole width and height after a turn, a mirror and a change of mode.
TEST(EndToEnd, GuideLinesDivideThePictureAsShown) {
    const QString a = videoFile(QStringLiteral("guides_a.mp4"), 6, {640, 360});
    ASSERT_FALSE(a.isEmpty());
    Program p;
    frmMain& f = startShown(p);
    p.person->files.push_back({a});
    p.fileMenu("frmMain_File_OpenVideo");
    ASSERT_EQ(f.m_VwCtrl->m_NumVws, 1);
    CVw& v = view(f, 0);
    const auto fromMenu = [&](const QString& entry) {
        p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_View_") + entry);
        click(videoWidget(f, 0), {}, Qt::RightButton);
        EXPECT_TRUE(p.person->picks.empty()) << entry.toStdString();
    };
    fromMenu(QStringLiteral("HorizLine_3"));
    fromMenu(QStringLiteral("VertLine_2"));
    // Every guide line runs across the whole shown picture, at an even share of it.
    const auto expectEven = [&](const char* after) {
        SCOPED_TRACE(after);
        ViewControl& vv = *v.vxVVw();
        const double w = vv.AVIWidth(), h = vv.AVIHeight();
        int horiz = 0, vert = 0;
        for (int32_t i = 1; i <= itemCount(v); ++i) {
            const auto gi = itemAt(v, i);
            int32_t id = -1;
            gi->get_ID(&id);
            if (id != GID_HORIZLINES && id != GID_VERTLINES)
                continue;
            const bool hz = id == GID_HORIZLINES;
            const int k = ++(hz ? horiz : vert);
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            gi->get_PointX(0, &x0);
            gi->get_PointY(0, &y0);
            gi->get_PointX(1, &x1);
            gi->get_PointY(1, &y1);
            if (hz) {
                EXPECT_FLOAT_EQ(y0, float(k * h / 4)) << k;
                EXPECT_FLOAT_EQ(y1, y0);
                EXPECT_FLOAT_EQ(x0, 0);
                EXPECT_FLOAT_EQ(x1, float(w - 1));
            } else {
                EXPECT_FLOAT_EQ(x0, float(k * w / 3)) << k;
                EXPECT_FLOAT_EQ(x1, x0);
                EXPECT_FLOAT_EQ(y0, 0);
                EXPECT_FLOAT_EQ(y1, float(h - 1));
            }
        }
        EXPECT_EQ(horiz, 3);
        EXPECT_EQ(vert, 2);
        EXPECT_EQ(v.m_NumHorizLines, 3);
        EXPECT_EQ(v.m_NumVertLines, 2);
    };
    expectEven("set");
    fromMenu(QStringLiteral("Rotate_90"));
    ASSERT_EQ(v.vxVVw()->AVIWidth(), 360);
    expectEven("a quarter turn");
    fromMenu(QStringLiteral("Mirror"));
    expectEven("a mirror");
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_VideoMode_FullFrames"));
    click(videoWidget(f, 0), {}, Qt::RightButton);
    expectEven("full frames");
    fromMenu(QStringLiteral("Rotate_270"));
    expectEven("three quarter turns");
    p.person->picks.push_back(QStringLiteral("CVwCtrl_Vw_VideoMode_JVC100"));
    click(videoWidget(f, 0), {}, Qt::RightButton);
    expectEven("four pictures a frame");
    noErrorBoxes(p);
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

// Starts the program for a person whose configuration file holds this locale id, at the size the
// main window opens with.
frmMain& startIn(Program& p, int32_t lcid) {
    const QString folder = win::specialFolder(win::CSIDL_APPDATA) + QStringLiteral("/Vexa/Velmora");
    EXPECT_TRUE(QDir().mkpath(folder));
    QFile ini(folder + QStringLiteral("/velmora.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nLCID=" + QByteArray::number(lcid) + "\n");
    ini.close();
    EXPECT_TRUE(MMain::Main());
    frmMain& f = *p.main();
    p.person->menu = f.m_mnuMain;
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    return f;
}

// The status under each timeline shows whole with six or seven views of a long video in the
// languages with the longest words, at the size the main window opens with.
TEST(EndToEnd, TheTimelineStatusShowsWholeInAFullGrid) {
    const QString clip = videoFile(QStringLiteral("grid.mp4"), 5, kSizeB);
    ASSERT_FALSE(clip.isEmpty());
    const struct {
        int32_t lcid;
        const char* status; // at the last frame of a 4000 s video at 25 frames a second
    } languages[] = {{2070, "Tempo 3999.960 Imagem 99999"}, {1034, "Tiempo 3999.960 Fotograma 99999"}};
    for (const auto& l : languages) {
        for (int n : {6, 7}) {
            SCOPED_TRACE(std::to_string(l.lcid) + ", " + std::to_string(n) + " views");
            Program p;
            frmMain& f = startIn(p, l.lcid);
            p.person->files.push_back(QStringList(n, clip));
            p.fileMenu("frmMain_File_OpenVideo");
            ASSERT_EQ(f.m_VwCtrl->m_NumVws, n);
            for (int i = 0; i < n; ++i) {
                CTL& tl = *view(f, i).m_TL;
                auto* c = qobject_cast<vxtimeline::VxTimeLineCtrl*>(tl.m_vxTL);
                ASSERT_NE(c, nullptr);
                c->Band(0)->BandCaption(1, tl.vxTLBand_captionTF(3999.96, 99999));
                const vxtimeline::VxTimeLineCtrl::Caption shown = c->captionLaidOut();
                EXPECT_EQ(shown.text.toStdString(), l.status) << "view " << i;
                EXPECT_GE(shown.font.pixelSize(), vxtimeline::VxTimeLineCtrl::MinCaptionPixels);
                EXPECT_LE(QFontMetrics(shown.font).horizontalAdvance(shown.text), int(shown.room.width()));
            }
            noErrorBoxes(p);
            p.boxes->answers = {win::IDYES};
            f.unloadFor(frmMain::vbAppWindows);
        }
    }
}

// A component store that cannot be read leaves no way to show a video: the person is told so once
// at start and again, instead of a file dialog, when they try to open one; nothing else is shown.
TEST(EndToEnd, AStoreThatCannotBeReadIsSaidInsteadOfOpeningVideos) {
    Program p;
    const QString store = testsupport::hermeticRoot() + QStringLiteral("/unreadable-registry.tsv");
    ASSERT_TRUE(QDir().mkpath(store)); // a folder where the file should be
    win::reg::setStorePath(store);
    frmMain& f = startIn(p, 1033);
    const QString sentence = QStringLiteral("Videos cannot be shown until the settings file is repaired.\n") +
                             store + QStringLiteral(": not a regular file");
    p.fileMenu("frmMain_File_OpenVideo");
    click(f.m_chkTbMainOpen->widget());
    EXPECT_TRUE(p.person->fileRequests.empty());
    EXPECT_EQ(f.m_VwCtrl->m_NumVws, 0);
    ASSERT_EQ(p.boxes->boxes.size(), 3u);
    for (const auto& box : p.boxes->boxes) {
        EXPECT_EQ(box.text, sentence);
        EXPECT_EQ(box.style, win::MB_ICONEXCLAMATION);
    }
    p.boxes->answers = {win::IDYES};
    f.unloadFor(frmMain::vbAppWindows);
}

} // namespace
