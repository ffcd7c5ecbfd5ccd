// Derived videos on real views over small generated videos: switching between the kinds, the output's
// size and rate, the split screen's cells, the blend through the mixer, the stroboscope through the
// agent, and what goes wrong on the way (sources of other sizes, a mixer that fails).
#include "app/viewctrl/cvwctrl.h"

#include "app/services/frmlng.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "components/vxvidmix/ivxvidmix.h"
#include "components/vxvidmix/vxvidmix.h"
#include "platform/com/factory.h"
#include "platform/com/server.h"
#include "platform/forms/kinds.h"
#include "platform/win/registry.h"
#include "resources/stringtable.h"
#include "tests/app/view/viewfakes.h"
#include "tests/app/viewctrl/vidoprig.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using vidoptest::Rig;

int (*const kChannels[])(QRgb) = {qRed, qGreen, qBlue};

TEST(VidOp, SwitchingBetweenTheKinds) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2, vidoptest::numbered("two.avi", 10, {64, 48}));
    // Press by press: the kind, the output view, the open dialogs, the number of views.
    const struct {
        int32_t press;
        int32_t op;
        int32_t idxOp;
        bool mixDlg, stroboDlg;
        int32_t views;
    } table[] = {
        {VIDOP_NONE, VIDOP_NONE, -1, false, false, 2},   // nothing to switch off
        {VIDOP_MIX, VIDOP_MIX, 2, true, false, 3},       // appended, its dialog opens
        {VIDOP_SPLIT, VIDOP_SPLIT, 2, false, false, 3},  // same output view, the mix dialog closed
        {VIDOP_STROBO, VIDOP_STROBO, 2, false, true, 3}, // the stroboscope's dialog opens
        {VIDOP_MIX, VIDOP_MIX, 2, true, false, 3},       // and closes again
        {VIDOP_MIX, VIDOP_NONE, -1, false, false, 2},    // the same button switches off
        {VIDOP_STROBO, VIDOP_STROBO, 2, false, true, 3}, {VIDOP_NONE, VIDOP_NONE, -1, false, false, 2},
    };
    for (const auto& row : table) {
        r.ctrl.setVidOp(row.press);
        EXPECT_EQ(r.ctrl.m_VidOp, row.op) << row.press;
        EXPECT_EQ(r.ctrl.m_VwIdxOp, row.idxOp) << row.press;
        EXPECT_EQ(bool(r.ctrl.m_frmPrpVidMix), row.mixDlg) << row.press;
        EXPECT_EQ(bool(r.ctrl.m_frmPrpVidStrobo), row.stroboDlg) << row.press;
        EXPECT_EQ(r.ctrl.m_NumVws, row.views) << row.press;
        if (row.idxOp >= 0) {
            EXPECT_EQ(r.ctrl.Vws(row.idxOp)->m_VwType, VWTYPE_VIDOP);
            EXPECT_TRUE(r.ctrl.Vws(row.idxOp)->m_imgVid->visible());
        }
    }
    // Both sources are shown again, in a grid of two.
    EXPECT_EQ(r.ctrl.m_NumVwsX, 2);
    EXPECT_TRUE(r.ctrl.Vws(0)->m_picPanel->visible());
    EXPECT_TRUE(r.ctrl.Vws(1)->m_picPanel->visible());
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// Beside the main window where the screen has room, else over its right edge below the toolbar and
// the logo, and always on the screen.
TEST(VidOp, ToolWindowsGoBesideTheMainWindowWhereTheScreenAllows) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize tool(220, 240);
    const struct {
        const char* what;
        QRect main;
        QRect screen;
        QPoint at;
    } cases[] = {
        {"room on the right", {100, 50, 910, 730}, screen, {1010, 50}},
        {"no room: over the right edge, from the views' top", {600, 50, 910, 730}, screen, {1290, 150}},
        {"maximised", {0, 0, 1600, 1000}, screen, {1380, 100}},
        {"low on the screen: lifted onto it", {100, 900, 910, 730}, screen, {1010, 760}},
        {"partly off the screen: moved onto it", {1000, 50, 910, 730}, screen, {1380, 150}},
        {"screen on the right of another", {1700, 50, 910, 730}, {1600, 0, 1920, 1080}, {2610, 50}},
        {"no screen known", {600, 50, 910, 730}, {}, {1510, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVwCtrl::toolWindowPos(c.main, tool, c.screen, c.main.top() + 100), c.at) << c.what;
}

TEST(VidOp, DialogsOpenBesideTheMainWindowWithTheOutputsCaption) {
    Rig r;
    r.form.move(40, 30);
    r.add(2, vidoptest::numbered("two.avi", 10, {64, 48}));
    r.ctrl.setVidOp(VIDOP_MIX);
    frmPrpVidMix* mix = r.ctrl.m_frmPrpVidMix.get();
    ASSERT_NE(mix, nullptr);
    EXPECT_TRUE(mix->isVisible());
    EXPECT_EQ(mix->pos(), CVwCtrl::toolWindowPos(r.form.frameGeometry(), mix->frameGeometry().size(),
                                                 r.form.screen()->availableGeometry(),
                                                 r.ctrl.m_picPanel->widget()->mapToGlobal(QPoint()).y()));
    EXPECT_EQ(mix->cptFrm()->caption(), QStringLiteral("<Mix>"));
    r.ctrl.setVidOp(VIDOP_STROBO);
    frmPrpVidStrobo* strobo = r.ctrl.m_frmPrpVidStrobo.get();
    ASSERT_NE(strobo, nullptr);
    EXPECT_EQ(strobo->cptFrm()->caption(), QStringLiteral("<Stroboscope>"));
    EXPECT_EQ(strobo->m_Threshold, 10);
    EXPECT_EQ(strobo->m_NumFraFill, 1);
}

QString labelText(forms::Form& dlg, const char* name) {
    return dlg.controls().Item(QString::fromLatin1(name))->get(QStringLiteral("Caption")).toString();
}

TEST(VidOp, ShownSettingsWindowsFollowALanguageChosenWhileTheyAreOpen) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    // As the program starts: the list holds the windows, not shown; the language dialog among them.
    MMain::iniFile = testsupport::hermeticRoot() + QStringLiteral("/vidop-lng.ini");
    MMain::frms = {};
    MMain::frms[4] = new frmPrpVidMix(&r.form);
    MMain::frms[5] = new frmPrpVidStrobo(&r.form);
    frmLng lng(&r.form);
    MMain::frms[2] = &lng;
    const auto choose = [&](const char* code) {
        lng.Load();
        forms::ListItems& items = lng.lvwLng()->listItems();
        for (int i = 1; i <= items.Count(); ++i)
            if (items.Item(i).Key() == QLatin1String(code))
                items.Item(i).setSelected(true);
        lng.btnOk()->userClick();
    };
    const auto text = [](int32_t id, int32_t offset) {
        return rc::StringTable::builtIn().get(id + offset).value_or(QStringLiteral("<none>"));
    };
    r.add(2, vidoptest::numbered("two.avi", 10, {64, 48}));
    M_Rc::rcOffset = 0;
    r.ctrl.setVidOp(VIDOP_MIX);
    frmPrpVidMix* mix = r.ctrl.m_frmPrpVidMix.get();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix, MMain::frms[4].data());
    EXPECT_EQ(labelText(*mix, "lblBlend"), text(3231, 0));
    for (const auto& [code, offset] : {std::pair{"FRA", 16000}, {"PTG", 8000}, {"CHS", 12000}}) {
        SCOPED_TRACE(code);
        choose(code);
        ASSERT_EQ(M_Rc::rcOffset, offset);
        EXPECT_TRUE(mix->isVisible());
        EXPECT_EQ(labelText(*mix, "lblBlend"), text(3231, offset));
        EXPECT_EQ(labelText(*mix, "lblVid2"), text(3233, offset));
    }
    // The stroboscope's window, opened the same way, follows too.
    r.ctrl.setVidOp(VIDOP_NONE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.ctrl.vw_select(0, false, false);
    r.ctrl.setVidOp(VIDOP_STROBO);
    frmPrpVidStrobo* strobo = r.ctrl.m_frmPrpVidStrobo.get();
    ASSERT_NE(strobo, nullptr);
    EXPECT_EQ(strobo, MMain::frms[5].data());
    EXPECT_EQ(labelText(*strobo, "lblThreshold"), text(3236, 12000));
    choose("DEU");
    EXPECT_EQ(labelText(*strobo, "lblNumFraFill"), text(1028, 0));
    EXPECT_EQ(labelText(*strobo, "lblThreshold"), text(3236, 0));
    choose("ESP");
    EXPECT_EQ(labelText(*strobo, "lblThreshold"), text(3236, 24000));
    r.ctrl.setVidOp(VIDOP_NONE);
    MMain::frms = {};
    M_Rc::rcOffset = 4000;
    M_Rc::qtTr_load();
    for (const auto& b : rec->boxes)
        ADD_FAILURE() << b.text.toStdString();
}

TEST(VidOp, ClosingADialogSwitchesItsKindOffOnce) {
    testsupport::ScopedMsgRecorder rec;
    for (const int32_t op : {VIDOP_MIX, VIDOP_STROBO}) {
        Rig r;
        r.add(op == VIDOP_MIX ? 2 : 1, vidoptest::numbered("two.avi", 10, {64, 48}));
        r.ctrl.setVidOp(op);
        QPointer<forms::Form> dlg = op == VIDOP_MIX
                                        ? static_cast<forms::Form*>(r.ctrl.m_frmPrpVidMix.get())
                                        : static_cast<forms::Form*>(r.ctrl.m_frmPrpVidStrobo.get());
        ASSERT_TRUE(dlg);
        int unloads = 0;
        if (auto* m = qobject_cast<frmPrpVidMix*>(dlg.data()))
            QObject::connect(m, &frmPrpVidMix::unload, [&] { ++unloads; });
        if (auto* s = qobject_cast<frmPrpVidStrobo*>(dlg.data()))
            QObject::connect(s, &frmPrpVidStrobo::unload, [&] { ++unloads; });
        const int refreshes = r.form.refreshes;
        dlg->close();
        EXPECT_EQ(unloads, 1) << op;
        EXPECT_EQ(r.ctrl.m_VidOp, VIDOP_NONE) << op;
        EXPECT_EQ(r.ctrl.m_VwIdxOp, -1) << op;
        EXPECT_GT(r.form.refreshes, refreshes) << op;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dlg) << op; // the closed window is gone
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, OutputTakesTheLargestSizeAndRateOfItsSources) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1, vidoptest::numbered("small25.avi", 10, {64, 48}, QStringLiteral("25")));
    r.add(1, vidoptest::numbered("large50.avi", 10, {80, 60}, QStringLiteral("50")));
    for (const int32_t op : {VIDOP_MIX, VIDOP_SPLIT}) {
        r.ctrl.setVidOp(op);
        EXPECT_EQ(r.ctrl.m_VidOpMaxWidth, 80);
        EXPECT_EQ(r.ctrl.m_VidOpMaxHeight, 60);
        EXPECT_DOUBLE_EQ(r.ctrl.m_VidOpMaxFraRate, 50);
        CVw& o = *r.ctrl.Vws(r.ctrl.m_VwIdxOp);
        EXPECT_EQ(o.m_AviWidth, 80);
        EXPECT_DOUBLE_EQ(o.m_AviFrameRate, 50);
        // Sources of two sizes blend into one picture of the output size.
        EXPECT_EQ(r.out().size(), QSize(80, 60)) << op;
        EXPECT_EQ(r.shown().size(), QSize(80, 60)) << op;
    }
    // A count that does not fit: black, 1 x 1, rate 0, nothing rendered.
    r.ctrl.setVidOp(VIDOP_STROBO);
    EXPECT_EQ(r.ctrl.m_VidOpMaxWidth, 1);
    EXPECT_EQ(r.ctrl.m_VidOpMaxHeight, 1);
    EXPECT_DOUBLE_EQ(r.ctrl.m_VidOpMaxFraRate, 0);
    EXPECT_EQ(r.out().size(), QSize(1, 1));
    EXPECT_EQ(r.out().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, SplitScreenCellsAndBlackWhereNoSourceIs) {
    testsupport::ScopedMsgRecorder rec;
    const QString file = vidoptest::numbered("split.avi", 12, {128, 96});
    {
        Rig r;
        r.add(3, file);
        for (int i = 0; i < 3; ++i)
            r.vv(i).setAVIFrame(4 + i);
        r.ctrl.setVidOp(VIDOP_SPLIT);
        EXPECT_EQ(r.ctrl.m_SplitNumX, 2);
        EXPECT_EQ(r.ctrl.m_SplitNumY, 2);
        EXPECT_EQ(r.ctrl.m_SplitOffsetY, 0);
        const QImage out = r.shown();
        ASSERT_EQ(out.size(), QSize(128, 96));
        EXPECT_EQ(testsupport::readFrameNumber(out, QRect(0, 0, 64, 48)), 4);
        EXPECT_EQ(testsupport::readFrameNumber(out, QRect(64, 0, 64, 48)), 5);
        EXPECT_EQ(testsupport::readFrameNumber(out, QRect(0, 48, 64, 48)), 6);
        EXPECT_EQ(vidoptest::countNot(out, QRect(64, 48, 64, 48), qRgb(0, 0, 0)), 0);
    }
    {
        // Two sources: one row, centred by (2 - 1) x (96 \ 2) \ 2 = 24.
        Rig r;
        r.add(2, file);
        r.vv(0).setAVIFrame(1);
        r.vv(1).setAVIFrame(9);
        r.ctrl.setVidOp(VIDOP_SPLIT);
        EXPECT_EQ(r.ctrl.m_SplitOffsetY, 24);
        const QImage out = r.shown();
        EXPECT_EQ(testsupport::readFrameNumber(out, QRect(0, 24, 64, 48)), 1);
        EXPECT_EQ(testsupport::readFrameNumber(out, QRect(64, 24, 64, 48)), 9);
        EXPECT_EQ(vidoptest::countNot(out, QRect(0, 0, 128, 24), qRgb(0, 0, 0)), 0);
        EXPECT_EQ(vidoptest::countNot(out, QRect(0, 72, 128, 24), qRgb(0, 0, 0)), 0);
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, BlendIntensityRunsFromTheFirstVideoToTheSecond) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2, vidoptest::numbered("blend.avi", 12, {64, 48}));
    r.vv(0).setAVIFrame(3);
    r.vv(1).setAVIFrame(12 - 1);
    r.ctrl.setVidOp(VIDOP_MIX);
    const QImage a = r.frame(0, 3), b = r.frame(1, 11);
    ASSERT_NE(a, b);
    for (int32_t alg = 1; alg <= 3; ++alg) {
        r.ctrl.m_frmPrpVidMix_params(alg, 0.0, 0.5);
        EXPECT_EQ(r.shown(), a) << alg;
        r.ctrl.m_frmPrpVidMix_params(alg, 1.0, 0.5);
        EXPECT_EQ(r.shown(), b) << alg;
        r.ctrl.m_frmPrpVidMix_params(alg, 0.5, 0.5);
        const QImage mid = r.shown();
        int outside = 0, differs = 0;
        for (int y = 0; y < mid.height(); ++y)
            for (int x = 0; x < mid.width(); ++x) {
                const QRgb m = mid.pixel(x, y), p = a.pixel(x, y), q = b.pixel(x, y);
                for (int (*ch)(QRgb) : kChannels)
                    if (ch(m) < std::min(ch(p), ch(q)) || ch(m) > std::max(ch(p), ch(q)))
                        ++outside;
                differs += (m != p && m != q) ? 1 : 0;
            }
        EXPECT_EQ(outside, 0) << alg;
        EXPECT_GT(differs, 0) << alg;
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, StroboscopeLaysOnlyPixelsBeyondTheThresholdOverTheBackground) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1, vidoptest::ball("ball.avi"));
    r.ctrl.setVidOp(VIDOP_STROBO);
    r.vv(0).setAVIFrame(1);
    r.ctrl.vidOpOut_do();
    const QImage out = r.shown();
    const QImage bg = vidoptest::ballScene();
    ASSERT_EQ(out.size(), bg.size());
    // The ball of frames 0 and 1, nothing else: not the ball of the middle frame (the background's
    // median dropped it), not the faint change below the threshold.
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const bool ball = vidoptest::ballRect(0).contains(x, y) || vidoptest::ballRect(1).contains(x, y);
            ASSERT_EQ(out.pixel(x, y), ball ? vidoptest::kBall : bg.pixel(x, y)) << x << "," << y;
        }
    // A new threshold starts again from the current frame over a new background.
    r.vv(0).setAVIFrame(2);
    r.ctrl.m_frmPrpVidStrobo_params(1, 2);
    const QImage again = r.shown();
    EXPECT_EQ(again.pixel(vidoptest::ballRect(2).center()), vidoptest::kBall);
    EXPECT_EQ(again.pixel(vidoptest::ballRect(0).center()), bg.pixel(vidoptest::ballRect(0).center()));
    // Below 2 the faint patch is moving: it is laid over.
    EXPECT_EQ(again.pixel(vidoptest::kFaint.center()), vidoptest::faintColour());
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, StroboscopeValuesOutsideTheMixersRangesAreClampedOnTheWay) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1, vidoptest::ball("ball.avi"));
    r.ctrl.setVidOp(VIDOP_STROBO);
    r.vv(0).setAVIFrame(3);
    r.ctrl.m_frmPrpVidStrobo_params(0, 300); // fill 1, threshold 255
    EXPECT_EQ(r.ctrl.m_StroboNumFraFill, 0);
    EXPECT_EQ(r.ctrl.m_StroboThreshold, 300);
    const QImage out = r.shown();
    // Nothing differs by more than 255: the background alone.
    EXPECT_EQ(out, vidoptest::ballScene());
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, BuffersFollowASourceThatIsRotated) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1, vidoptest::numbered("rot.avi", 10, {64, 48}));
    r.add(1, vidoptest::numbered("rot2.avi", 10, {64, 48}));
    r.ctrl.setVidOp(VIDOP_MIX);
    r.ctrl.vw_rotate(0, 90);
    ASSERT_EQ(r.ctrl.Vws(0)->m_AviWidth, 48);
    r.ctrl.vidOpOut_do();
    EXPECT_EQ(r.out().size(), QSize(64, 64));
    r.ctrl.setVidOp(VIDOP_STROBO);
    r.ctrl.vw_select(1, true, false); // the rotated one alone
    ASSERT_EQ(r.ctrl.numVwsSrc(), 1);
    r.ctrl.vidOpOut_do();
    EXPECT_EQ(r.out().size(), QSize(48, 64));
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// The output view as the user sees it: black over its whole picture area (it was the panel's grey with a
// one-pixel dot).
void expectBlackScreen(const vidoptest::Rig& r, int op) {
    CVw& o = *r.ctrl.Vws(r.ctrl.m_VwIdxOp);
    const QRect area = o.m_imgVid->widget()->geometry();
    EXPECT_EQ(area.width(), o.m_shpBrd->width() - 20) << op;
    EXPECT_GT(area.height(), o.m_shpBrd->height() / 2) << op;
    const QImage panel = o.m_picPanel->widget()->grab().toImage();
    for (const QPoint p :
         {area.topLeft(), area.center(), area.bottomRight(), area.topRight() + QPoint(-3, 3)})
        EXPECT_EQ(panel.pixel(p) & 0xFFFFFF, 0u) << op << " at " << p.x() << "," << p.y();
}

TEST(VidOp, WrongSourceCountsRenderNothingAndShowBlack) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(1, vidoptest::numbered("one.avi", 10, {64, 48}));
    r.ctrl.setVidOp(VIDOP_MIX);
    EXPECT_EQ(r.out().size(), QSize(1, 1));
    expectBlackScreen(r, VIDOP_MIX);
    r.add(1, vidoptest::numbered("one.avi", 10, {64, 48}));
    r.ctrl.setVidOp(VIDOP_STROBO);
    r.ctrl.vidOpOut_do();
    EXPECT_EQ(r.out().size(), QSize(1, 1));
    expectBlackScreen(r, VIDOP_STROBO);
    // A split without a selected source.
    r.ctrl.setVidOp(VIDOP_SPLIT);
    r.ctrl.vw_select(-1, false, false);
    EXPECT_EQ(r.out().size(), QSize(1, 1));
    expectBlackScreen(r, VIDOP_SPLIT);
    // With fitting sources the output has its own size again.
    r.ctrl.vw_select(0, false, false);
    EXPECT_EQ(r.ctrl.Vws(r.ctrl.m_VwIdxOp)->m_imgVid->widget()->size(), QSize(64, 48));
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// A selection changed while playback runs shows at once what it shows at rest: a pass renders only
// when a source shows another frame, and none may come (the new source has ended, playback stops).
TEST(VidOp, ASelectionChangedDuringPlaybackIsShownAtOnce) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(3, vidoptest::numbered("playing.avi", 12, {64, 48}));
    for (int i = 0; i < 3; ++i)
        r.ctrl.Vws(i)->m_TL->fra_goto(3 + 3 * i);
    // Per kind, the views playing alone first, then the selection changes: (view, keep the others).
    const struct {
        int32_t op;
        int first;
        std::vector<std::pair<int, bool>> changes;
    } table[] = {
        {VIDOP_SPLIT, 0, {{1, false}, {2, true}, {1, true}}},
        {VIDOP_STROBO, 0, {{2, false}}},
    };
    for (const auto& row : table) {
        r.ctrl.vw_select(row.first, false, false);
        r.ctrl.setVidOp(row.op);
        for (const auto& [idx, keep] : row.changes) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << row.op << ", view " << idx << (keep ? " toggled" : " alone"));
            r.ctrl.m_IsVidOperating = true;
            r.ctrl.vw_select(idx, keep, false);
            ASSERT_TRUE(r.ctrl.m_IsVidOperating);
            const QImage playing = r.shown();
            r.ctrl.m_IsVidOperating = false;
            r.ctrl.vidOp_reset();
            r.ctrl.vidOpOut_do();
            const QImage atRest = r.shown();
            EXPECT_GT(vidoptest::countNot(atRest, atRest.rect(), qRgb(0, 0, 0)), 0);
            EXPECT_TRUE(playing == atRest)
                << (vidoptest::countNot(playing, playing.rect(), qRgb(0, 0, 0)) == 0 ? "black"
                                                                                     : "another picture");
        }
        r.ctrl.setVidOp(VIDOP_NONE);
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// A mixer whose set-up fails half-way.
class HalfMixer final : public vidoptest::StubMixer {
public:
    static inline int made = 0;
    HalfMixer() { ++made; }
    com::HRESULT InitPair(int32_t, int32_t) override { return com::E_FAIL; }
};

TEST(VidOp, AMixerWhoseSetUpFailedIsNotUsed) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2, vidoptest::numbered("two.avi", 10, {64, 48}));
    ASSERT_EQ(com::registerClass<HalfMixer>(vxvidmix::CLSID_VxVidMix, QString::fromLatin1(vxvidmix::kProgId)),
              com::S_OK);
    r.ctrl.setVidOp(VIDOP_MIX);
    vxvidmix::registerVxVidMix();
    EXPECT_EQ(HalfMixer::made, 1);
    EXPECT_FALSE(r.ctrl.m_VidMixer);
    // One report; the renders have no mixer to use and draw nothing.
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("CVwCtrl.m_VidMixer_init()")));
    r.ctrl.vidOpOut_do();
    r.ctrl.m_frmPrpVidMix_params(2, 0.3, 0.5);
    EXPECT_EQ(rec->boxes.size(), 1u);
    // The next preparation makes a whole mixer, which then mixes.
    rec->boxes.clear();
    r.ctrl.vw_select(0, true, true);
    EXPECT_TRUE(r.ctrl.m_VidMixer);
    EXPECT_EQ(r.out().size(), QSize(64, 48));
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(VidOp, ASourceWithoutItsReplayObjectIsRefusedOnce) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2, vidoptest::numbered("two.avi", 10, {64, 48}));
    r.vv(1).AVIClose(); // as a frame file: the view control shows it without its replay object
    r.ctrl.setVidOp(VIDOP_SPLIT);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("frame file")));
    r.ctrl.vidOpOut_do();
    r.ctrl.vidOpOut_do();
    EXPECT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(vidoptest::countNot(r.out(), r.out().rect(), qRgb(0, 0, 0)), 0);
}

} // namespace
