// The whole program driven as a person would: the main window started as the program starts it, two
// videos opened through the File menu, synchronised, played, stepped, drawn on, calibrated and
// measured, blended, saved and re-captioned, then closed; the files written and the values shown are
// checked afterwards. Every question a person answers goes through the replaceable presenters.
#include "app/mainwnd/frmmain.h"
#include "app/services/frmlng.h"
#include "app/services/m_gui.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/timeline/ctl.h"
#include "app/view/frmcalibdist.h"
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
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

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
void drag(frmMain& f, int i, QPointF a, QPointF b) {
    QWidget* w = videoWidget(f, i);
    const QPoint pa = at(f, i, a.x(), a.y()), pb = at(f, i, b.x(), b.y());
    QTest::mousePress(w, Qt::LeftButton, {}, pa);
    for (QPoint p : {(pa + pb) / 2, pb}) {
        QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, pb);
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

} // namespace
