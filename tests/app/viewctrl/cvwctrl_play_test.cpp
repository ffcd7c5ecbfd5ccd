// Synchronised playback, time navigation and synchronisation points on real views over numbered
// videos, with a clock the tests move by hand; and the timeline's buttons and events driving them.
#include "app/viewctrl/cvwctrl.h"

#include "app/services/m_misc.h"
#include "app/services/m_rc.h"
#include "components/vxavi/videoreader.h"

#include "platform/forms/dialogs.h"
#include "platform/forms/kinds.h"
#include "platform/forms/picture.h"
#include "tests/app/timeline/dragranges.h"
#include "tests/app/view/viewfakes.h"
#include "tests/app/viewctrl/playrig.h"
#include "tests/app/viewctrl/vidoprig.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace playtest;

TEST(Playback, SourcesStopAtTheirOwnEndOrAllRestartWithRepeat) {
    for (bool loop : {false, true}) {
        Rig r;
        r.add(clip(2));
        r.add(clip(5));
        r.ctrl.vidOp_do(true, loop);
        ASSERT_TRUE(r.ctrl.m_IsVidOperating);
        EXPECT_TRUE(r.plays(0) && r.plays(1));
        EXPECT_FALSE(r.tl(0).btnEnabled(CTL::BtnStepForward)); // the buttons rest while playing
        EXPECT_TRUE(r.tl(0).btnEnabled(CTL::BtnPlay));
        r.pass(1.01);
        EXPECT_EQ(r.frame(0), 25);
        EXPECT_EQ(r.frame(1), 25);
        r.pass(1.0); // 2.01: the first is at its end
        if (!loop) {
            EXPECT_FALSE(r.plays(0));
            EXPECT_EQ(r.tl(0).m_Time, r.tl(0).m_TimeRangesMax);
            EXPECT_EQ(r.frame(0), 49);
            EXPECT_EQ(r.frame(1), 50);
            r.pass(2.0);
            EXPECT_EQ(r.frame(0), 49);
            EXPECT_EQ(r.frame(1), 100);
            EXPECT_TRUE(r.ctrl.m_IsVidOperating);
            r.pass(1.0); // 5.01: the second is at its end, and playback ends
            EXPECT_EQ(r.frame(1), 124);
            EXPECT_FALSE(r.ctrl.m_IsVidOperating);
            EXPECT_FALSE(r.plays(1));
            EXPECT_TRUE(r.tl(1).btnEnabled(CTL::BtnStepBack));
        } else {
            // Both restart from their range starts.
            EXPECT_EQ(r.frame(0), 0);
            EXPECT_EQ(r.frame(1), 0);
            r.pass(0.5);
            EXPECT_EQ(r.frame(0), 12);
            EXPECT_EQ(r.frame(1), 12);
            EXPECT_TRUE(r.ctrl.m_IsVidOperating);
            r.ctrl.vidOp_do(false);
            EXPECT_FALSE(r.ctrl.m_IsVidOperating);
            EXPECT_FALSE(r.plays(0) || r.plays(1));
        }
    }
}

TEST(Playback, SpeedChangeKeepsThePositionContinuous) {
    Rig r;
    r.add(clip(5));
    r.ctrl.vidOp_do(true);
    r.pass(1.01);
    EXPECT_EQ(r.frame(0), 25);
    r.form.speed = 0.5;
    r.pass(0.0);
    EXPECT_EQ(r.frame(0), 25); // no jump where the factor changed
    r.pass(1.0);
    EXPECT_EQ(r.frame(0), 37); // half a second further, not one
    r.form.speed = 2;
    r.pass(0.0);
    r.pass(0.5);
    EXPECT_EQ(r.frame(0), 62);
}

TEST(Playback, GapsBetweenRangesAreJumped) {
    Rig r;
    r.add(clip(4));
    CTL& tl = r.tl(0);
    // Ranges (0, 1) and (2, 3.96).
    tl.m_vxTL_RangeChanged(0, 0, 2, 0.f, 1.f, 8);
    tl.range_add();
    tl.m_vxTL_RangeChanged(0, 1, 1, 2.f, 3.96f, 8);
    ASSERT_EQ(tl.m_NumRanges, 2);
    ASSERT_DOUBLE_EQ(tl.ranges()[1].tStart, 2.0);
    r.ctrl.vidOp_do(true);
    r.pass(1.0);
    EXPECT_DOUBLE_EQ(tl.m_Time, 1.0);
    // Range 1's last frame has had its period: range 2 starts with its first frame.
    r.pass(0.04);
    EXPECT_DOUBLE_EQ(tl.m_Time, 2.0);
    EXPECT_EQ(r.frame(0), 50);
    EXPECT_DOUBLE_EQ(tl.m_VidPlayTimeOffset, 0.96);
    r.pass(0.04);
    EXPECT_EQ(r.frame(0), 51);
    // A fast pass over the rest stops at the end of the last range.
    r.pass(5.0);
    EXPECT_DOUBLE_EQ(tl.m_Time, tl.m_TimeRangesMax);
    EXPECT_FALSE(r.ctrl.m_IsVidOperating);
}

TEST(Playback, EveryFrameOfEveryRangeIsShownOnce) {
    const struct {
        const char* rate;
        tltest::FrameRanges ranges;
    } cases[] = {
        {"25", {{25, 125}, {174, 200}}},
        {"25", {{10, 20}, {40, 50}, {90, 99}}},
        {"25", {{10, 20}, {21, 30}}}, // adjacent
        {"30000/1001", {{30, 150}, {208, 239}}},
        {"30000/1001", {{10, 20}, {40, 50}, {91, 99}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Rig r;
        r.add(clip(8.4, QString::fromLatin1(c.rate)));
        CTL& tl = r.tl(0);
        tltest::dragRangesTo(tl, c.ranges);
        ASSERT_EQ(tltest::rangeFrames(tl), c.ranges);
        tl.time_goto(tl.m_TimeRangesMin);
        std::vector<int32_t> shown{r.frame(0)};
        r.ctrl.vidOp_do(true);
        // Passes a third of a frame apart: no frame can fall between two of them.
        const double step = (tl.fraNr2time(1) - tl.fraNr2time(0)) / 3;
        for (int i = 0; i < 3000 && r.ctrl.m_IsVidOperating; ++i) {
            r.pass(step);
            if (r.frame(0) != shown.back())
                shown.push_back(r.frame(0));
        }
        EXPECT_FALSE(r.ctrl.m_IsVidOperating);
        EXPECT_EQ(shown, tltest::everyFrame(c.ranges));
    }
}

TEST(Playback, ViewSelectedWhilePlayingJoinsAtItsCurrentTime) {
    Rig r;
    for (int i = 0; i < 3; ++i)
        r.add(clip(5));
    r.ctrl.vw_focus(0);
    r.ctrl.vw_select(0, false, false);
    r.ctrl.vw_select(1, true, false);
    r.ctrl.vidOp_do(true);
    r.pass(2.01);
    EXPECT_EQ(r.frame(0), 50);
    EXPECT_EQ(r.frame(2), 0);
    r.ctrl.vw_select(2, true, false);
    EXPECT_TRUE(r.plays(2));
    r.pass(0.0);
    EXPECT_EQ(r.frame(2), 0); // not 2 s ahead
    r.pass(0.4);
    EXPECT_EQ(r.frame(2), 10);
    EXPECT_EQ(r.frame(0), 60);
}

TEST(Playback, SourceThatCannotPlayNeverSpinsTheRepeat) {
    Rig r;
    r.add(clip(0.04)); // one frame: a range of no length
    r.add(clip(2));
    r.ctrl.vidOp_do(true, true);
    ASSERT_TRUE(r.ctrl.m_IsVidOperating);
    EXPECT_FALSE(r.plays(0));
    r.pass(0.5);
    r.pass(0.5);
    EXPECT_EQ(r.frame(1), 25); // the other one advances
    r.pass(1.0);
    EXPECT_EQ(r.frame(1), 0); // and restarts at its own end
    r.pass(0.2);
    EXPECT_EQ(r.frame(1), 5);

    // Alone it cannot start at all, repeated or not.
    Rig one;
    one.add(clip(0.04));
    one.ctrl.vidOp_do(true, true);
    EXPECT_FALSE(one.ctrl.m_IsVidOperating);
    EXPECT_FALSE(one.plays(0));
}

TEST(Playback, FailedStartAndErrorInAPassLeaveNothingPlaying) {
    Rig r;
    for (int i = 0; i < 3; ++i)
        r.add(clip(2));
    // The mix needs exactly two sources.
    r.ctrl.m_VidOp = VIDOP_MIX;
    r.ctrl.vidOp_do(true);
    EXPECT_FALSE(r.ctrl.m_IsVidOperating);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(r.plays(i));
        EXPECT_TRUE(r.tl(i).btnEnabled(CTL::BtnPlay)) << i;
    }
    r.ctrl.m_VidOp = VIDOP_NONE;

    r.ctrl.vidOp_do(true);
    r.pass(0.5);
    testsupport::ScopedMsgRecorder rec;
    r.clock->fail = true;
    r.ctrl.vidOp_pass();
    EXPECT_EQ(rec->boxes.size(), 1u);
    EXPECT_FALSE(r.ctrl.m_IsVidOperating);
    EXPECT_FALSE(r.ctrl.busy());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(r.plays(i));
        EXPECT_TRUE(r.tl(i).btnEnabled(CTL::BtnEnd)) << i;
        EXPECT_EQ(r.frame(i), 12);
    }
}

TEST(Playback, ModalWindowPausesPlayback) {
    Rig r;
    r.add(clip(5));
    r.ctrl.vidOp_do(true);
    r.pass(1.01);
    r.modal = true;
    r.pass(2.0);
    EXPECT_EQ(r.frame(0), 25);
    r.modal = false;
    r.pass(0.3); // the first pass after it starts the clock again where the view stands
    EXPECT_EQ(r.frame(0), 25);
    r.pass(0.4);
    EXPECT_EQ(r.frame(0), 35);
}

TEST(Stopwatch, NeverBelowZeroAndCountsConvertUnsigned) {
    EXPECT_EQ(C_HRCounter::D(0xFFFFFFFFull), 4294967295.0);
    EXPECT_EQ(C_HRCounter::D(0x100000000ull), 4294967296.0);
    EXPECT_EQ(C_HRCounter::D(0xFFFFFFFFFFFFFFFFull), 18446744073709551615.0);
    auto clock = std::make_shared<FakeClock>();
    clock->perRead = 500; // calibration measures 0.5 ms per reading
    C_HRCounter c(clock);
    clock->perRead = 0;
    c.reset();
    EXPECT_EQ(c.runtime(), 0.0);
    clock->advance(1.0);
    EXPECT_NEAR(c.runtime(), 0.9995, 1e-12);
    c.preTerminate();

    // A start right on a frame does not show the frame before it.
    Rig r;
    r.add(clip(2));
    r.ctrl.m_Cntr->setClock(clock);
    clock->perRead = 0;
    r.ctrl.vidTimeGoto(1.0, true);
    ASSERT_EQ(r.frame(0), 25);
    r.ctrl.vidOp_do(true);
    r.ctrl.vidOp_pass();
    EXPECT_EQ(r.frame(0), 25);
}

// The synchronised time of views at 25, 29.97 and 50 fps after a point set on the second, sent to 0.5 s:
// the point lies at the time of the frame it shows there, frame 14.
TEST(Sync, FramesFollowTheSynchronisedTimeAndThePoints) {
    Rig r;
    const double fps[] = {25, 30000.0 / 1001, 50};
    r.add(clip(4, QStringLiteral("25")));
    r.add(clip(4, QStringLiteral("30000/1001")));
    r.add(clip(4, QStringLiteral("50")));
    r.ctrl.vw_focus(1);
    r.ctrl.vidTimeGoto(0.5, false); // only the focused view
    EXPECT_EQ(r.frame(0), 0);
    EXPECT_EQ(r.frame(1), 14);
    double tSync = 0;
    ASSERT_TRUE(r.ctrl.syncPt_checkNew(tSync));
    const double tS = 14 / r.ctrl.Vws(1)->m_AviFrameRate;
    EXPECT_NEAR(tSync, tS, 1e-12);
    r.ctrl.syncPt_set();
    const double tVw[] = {0, 14 / fps[1], 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(r.tl(i).m_NumSyncPts, 1);
        EXPECT_NEAR(r.tl(i).syncPts()[0].tVw, tVw[i], 1e-6) << i;
        EXPECT_NEAR(r.tl(i).syncPts()[0].tSync, tS, 1e-12) << i;
    }
    // Each view says the time of its own frame: within a frame below the common time.
    auto check = [&](double T, const char* when) {
        for (int i = 0; i < 3; ++i) {
            const int expected = int(std::floor((T - tS + tVw[i]) * fps[i] + 1e-7));
            EXPECT_EQ(r.frame(i), expected) << when << " " << i;
            EXPECT_NEAR(r.tl(i).m_Time, tS + (expected / fps[i] - tVw[i]), 1e-6) << when << " " << i;
        }
    };
    check(tS, "set");
    r.ctrl.vidOp_do(true);
    r.pass(1.01);
    check(tS + 1.01, "played");
    EXPECT_EQ(r.frame(1), 44);
    r.ctrl.vidOp_do(false);
    check(tS + 1.01, "paused");
    r.ctrl.vw_focus(2);
    for (int i = 0; i < 7; ++i)
        r.ctrl.vidTimeInc(1 / fps[2], true);
    check(tS + 1.01 + 7 / fps[2], "stepped");
    r.ctrl.vidTimeInc(-3 / fps[0], true);
    check(tS + 1.01 + 7 / fps[2] - 3 / fps[0], "stepped back");
    r.ctrl.vidOp_do(true);
    r.pass(0.333);
    r.ctrl.vidOp_do(false);
    check(tS + 1.01 + 7 / fps[2] - 3 / fps[0] + 0.333, "played again");

    // Removing the point the user clicked takes it from every source.
    r.tl(2).m_idSelItem = CTL_ID_SYNCPT;
    r.ctrl.syncPt_rm();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.tl(i).m_NumSyncPts, 0) << i;
}

// A point is refused when it would run a view backwards, after the points as well as before them.
TEST(Sync, APointThatRunsAViewBackwardsIsRefused) {
    for (const auto& rates : {std::pair{QStringLiteral("25"), QStringLiteral("30000/1001")},
                              std::pair{QStringLiteral("30000/1001"), QStringLiteral("25")}}) {
        Rig r;
        r.add(clip(10, rates.first));
        r.add(clip(10, rates.second));
        r.ctrl.vidTimeGoto(5.0, true);
        r.ctrl.syncPt_set();
        ASSERT_EQ(r.tl(0).m_NumSyncPts, 1);
        ASSERT_EQ(r.tl(1).m_NumSyncPts, 1);
        const auto place = [&](double t0, double t1) {
            r.ctrl.vw_focus(1);
            r.ctrl.vidTimeGoto(t1, false);
            r.ctrl.vw_focus(0);
            r.ctrl.vidTimeGoto(t0, false);
        };
        // View 2 at 3.0 s pairs an earlier frame with 8.0 s than the point at 5.0 s does.
        place(8.0, 3.0);
        double tSync = 0;
        EXPECT_FALSE(r.ctrl.syncPt_checkNew(tSync)) << rates.first.toStdString();
        EXPECT_EQ(r.tl(0).ctxTL_flags() & CTXTL_SYNCPT_SET, 0);
        r.ctrl.syncPt_set();
        EXPECT_EQ(r.tl(0).m_NumSyncPts, 1);
        EXPECT_EQ(r.tl(1).m_NumSyncPts, 1);
        // Ahead of the point it is accepted, and stepping then never runs a view back.
        place(8.0, 6.0);
        ASSERT_TRUE(r.ctrl.syncPt_checkNew(tSync)) << rates.first.toStdString();
        r.ctrl.syncPt_set();
        ASSERT_EQ(r.tl(1).m_NumSyncPts, 2);
        r.ctrl.vidTimeGoto(6.5, true);
        int last[] = {r.frame(0), r.frame(1)};
        for (int k = 0; k < 50; ++k) {
            r.ctrl.vidTimeInc(0.02, true);
            for (int i = 0; i < 2; ++i) {
                EXPECT_GE(r.frame(i), last[i]) << i << " " << r.tl(i).m_Time;
                last[i] = r.frame(i);
            }
        }
    }
}

// Views that share the synchronised time show its frames after steps, jumps and plays, also past
// the end of the shorter one.
TEST(Sync, ViewsStayInStepPastTheEndOfAShorterOne) {
    const QString r25 = QStringLiteral("25"), r2997 = QStringLiteral("30000/1001");
    for (const auto& rates : {std::pair{r25, r25}, std::pair{r2997, r2997}, std::pair{r25, r2997}}) {
        const QString label = rates.first + QLatin1Char('/') + rates.second;
        Rig r;
        auto fpsOf = [](const QString& rate) { return rate == QStringLiteral("25") ? 25.0 : 30000.0 / 1001; };
        const double fps[] = {fpsOf(rates.first), fpsOf(rates.second)};
        r.add(clip(3.98, rates.first));
        r.add(clip(6, rates.second));
        r.ctrl.vw_focus(1);
        const double dt = 1 / fps[1];
        // T is the synchronised time both views must show.
        double T = 0;
        auto inStep = [&](const char* when) {
            for (int i = 0; i < 2; ++i) {
                const int32_t last = r.ctrl.Vws(i)->m_AviNumFrames - 1;
                EXPECT_EQ(r.frame(i), std::min(M_Misc::myFix(T * fps[i]), last))
                    << label.toStdString() << " " << when << " view " << i << " T " << T;
            }
        };
        for (int k = 0; k < 200; ++k)
            r.ctrl.vidTimeInc(dt, true);
        // Steps end at the longer view's end: the shorter shows its last frame.
        T = r.tl(1).m_TimeMax;
        inStep("200 forward");
        for (int k = 0; k < 149; ++k) {
            r.ctrl.vidTimeInc(-dt, true);
            T += -dt;
        }
        inStep("149 back");
        // The end button takes both to the latest end, and back again in step.
        r.ctrl.vidTimeGotoRangesMax(true);
        T = r.tl(1).m_TimeMax;
        inStep("end");
        for (int k = 0; k < 60; ++k) {
            r.ctrl.vidTimeInc(-dt, true);
            T += -dt;
        }
        inStep("back from the end");
        // Playing on from past the shorter one's end: it keeps its last frame and its time.
        r.ctrl.vidTimeGoto(4.5, true);
        T = 4.5;
        inStep("jump past the end");
        r.ctrl.vidOp_do(true);
        EXPECT_TRUE(r.plays(1));
        EXPECT_FALSE(r.plays(0));
        r.pass(0.7);
        r.ctrl.vidOp_do(false);
        T = 5.2;
        EXPECT_NEAR(r.tl(1).m_TimeSync, T, 1e-9);
        T = r.tl(1).m_TimeSync;
        inStep("played past the end");
        for (int k = 0; k < 40; ++k) {
            r.ctrl.vidTimeInc(-dt, true);
            T += -dt;
        }
        inStep("back after playing");
        // Playing from the start: the shorter one ends on the way and comes back in step.
        r.ctrl.vidTimeGotoRangesMin(true);
        r.ctrl.vidOp_do(true);
        r.pass(3.0);
        r.pass(1.5);
        EXPECT_FALSE(r.plays(0));
        r.ctrl.vidOp_do(false);
        T = r.tl(1).m_TimeSync;
        EXPECT_NEAR(T, 4.5, 1e-9);
        inStep("played from the start");
        for (int k = 0; k < 25; ++k) {
            r.ctrl.vidTimeInc(-dt, true);
            T += -dt;
        }
        inStep("back after playing from the start");
        // From where both stand at their ends, playback starts again at the beginning for both.
        r.ctrl.vidTimeGotoRangesMax(true);
        r.ctrl.vidOp_do(true);
        r.pass(0.5);
        T = 0.5;
        inStep("played from the end");
        r.ctrl.vidOp_do(false);
    }
}

TEST(Sync, NeedsTwoSourcesWithTheFocusedAmongThem) {
    Rig r;
    r.add(clip(2));
    double t = -1;
    EXPECT_FALSE(r.ctrl.syncPt_checkNew(t));
    r.ctrl.syncPt_set();
    EXPECT_EQ(r.tl(0).m_NumSyncPts, 0);
    r.add(clip(2));
    r.ctrl.vw_select(1, true, false); // takes view 1 out of the selection
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 1);
    EXPECT_FALSE(r.ctrl.syncPt_checkNew(t));
}

// Answers the open dialog with a list of files, or cancels.
class FilePresenter final : public forms::DialogPresenter {
public:
    std::optional<QStringList> answer;
    std::vector<forms::FileDialogRequest> asked;
    std::optional<QStringList> fileDialog(const forms::FileDialogRequest& req) override {
        asked.push_back(req);
        return answer;
    }
    std::optional<int32_t> colorDialog(int32_t, int32_t, QWidget*) override { return std::nullopt; }
    QAction* popupMenu(QMenu&) override { return nullptr; }
};

TEST(Open, SeveralFilesFromTheDialogBecomeViewsInOrder) {
    Rig r;
    const QString a = clip(2), b = clip(4), c = clip(5);
    auto owned = std::make_unique<FilePresenter>();
    FilePresenter& p = *owned;
    auto prev = forms::setDialogPresenter(std::move(owned));
    p.answer = QStringList{c, a, QFileInfo(a).absolutePath() + QStringLiteral("/missing.mp4"), b};
    testsupport::ScopedMsgRecorder rec;
    r.ctrl.vidLoadFiles();
    ASSERT_EQ(r.ctrl.m_NumVws, 3); // the missing one leaves no view
    EXPECT_EQ(rec->boxes.size(), 1u);
    // Progressive files open in full frames.
    EXPECT_EQ(r.ctrl.Vws(0)->m_AviNumFrames, 125);
    EXPECT_EQ(r.ctrl.Vws(1)->m_AviNumFrames, 50);
    EXPECT_EQ(r.ctrl.Vws(2)->m_AviNumFrames, 100);
    EXPECT_EQ(r.ctrl.Vws(0)->m_AviMode, 0);
    ASSERT_EQ(p.asked.size(), 1u);
    EXPECT_TRUE(p.asked[0].filter.startsWith(QStringLiteral("All supported media formats|")));
    EXPECT_NE(p.asked[0].flags & forms::OFN_ALLOWMULTISELECT, 0);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
    // One file comes as its full path; a cancel opens nothing.
    p.answer = QStringList{b};
    r.ctrl.vidLoadFiles();
    EXPECT_EQ(r.ctrl.m_NumVws, 4);
    p.answer.reset();
    r.ctrl.vidLoadFiles();
    EXPECT_EQ(r.ctrl.m_NumVws, 4);
    forms::setDialogPresenter(std::move(prev));
}

// A 3840 x 2160 video of two nearly empty frames (tiny to store and quick to decode), copied n times.
QStringList largeVideos(int n) {
    const QString dir = testsupport::hermeticRoot() + QStringLiteral("/uhd");
    QDir().mkpath(dir);
    const QString first = dir + QStringLiteral("/uhd0.mp4");
    if (!QFileInfo::exists(first)) {
        const QString err = testsupport::runFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=gray:s=3840x2160:r=25"), QStringLiteral("-frames:v"),
             QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
             QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"), first});
        if (!err.isEmpty())
            qFatal("ffmpeg: %s", qPrintable(err));
    }
    QStringList files{first};
    for (int i = 1; i < n; ++i) {
        files << dir + QStringLiteral("/uhd%1.mp4").arg(i);
        if (!QFileInfo::exists(files.back()))
            QFile::copy(first, files.back());
    }
    return files;
}

// Every view of a batch opens fitted into its cell, also where the fitted zoom is a few percent: nine
// 4K views in three rows fit at 5 % (views 7 to 9 showed a corner at 100 %, the others were cut).
TEST(Open, EveryViewOfABatchOfLargeVideosIsFitted) {
    Rig r;
    auto owned = std::make_unique<FilePresenter>();
    FilePresenter& p = *owned;
    auto prev = forms::setDialogPresenter(std::move(owned));
    p.answer = largeVideos(9);
    testsupport::ScopedMsgRecorder rec;
    r.ctrl.vidLoadFiles();
    forms::setDialogPresenter(std::move(prev));
    ASSERT_EQ(r.ctrl.m_NumVws, 9);
    EXPECT_TRUE(rec->boxes.empty());
    for (int i = 0; i < 9; ++i) {
        CVw& v = *r.ctrl.Vws(i);
        EXPECT_EQ(v.m_AviZoom, AVIZOOM_FIT);
        const int32_t uw = v.m_shpBrd->width() - 20;
        const int32_t uh = v.m_shpBrd->height() - v.m_lblFile->height() / 2 - 8;
        const int32_t z = std::min({uw * 100 / 3840, uh * 100 / 2160, 100});
        ASSERT_GT(z, 0);
        EXPECT_LT(z, 6);
        // The control shows the whole picture at that zoom, in a window of the picture's size.
        EXPECT_EQ(v.vxVVw()->Zoom(), z) << "view " << i;
        EXPECT_EQ(v.vxVVw()->HorizontalOffset(), 0);
        EXPECT_EQ(v.vxVVw()->VerticalOffset(), 0);
        EXPECT_EQ(v.m_vxVVw->width(), int(std::lround(z * 38.4))) << "view " << i;
        EXPECT_EQ(v.m_vxVVw->height(), int(std::lround(z * 21.6))) << "view " << i;
        EXPECT_LE(v.m_vxVVw->width(), uw);
        EXPECT_LE(v.m_vxVVw->height(), uh);
    }
}

TEST(Open, TheFirstFilterEntryOffersEveryContainerTheEngineOpens) {
    // A short video in each container (where this FFmpeg can write it), opened by the engine and
    // offered by the first entry of the open dialog, whatever the case of its name.
    const QString all = forms::qtNameFilters(M_Rc::getRcStr(1027)).front();
    const QString patterns = all.mid(all.lastIndexOf(QLatin1Char('(')) + 1).chopped(1);
    std::vector<QRegularExpression> offered;
    for (const QString& p : patterns.split(QLatin1Char(' ')))
        offered.emplace_back(QRegularExpression::wildcardToRegularExpression(p));
    const auto isOffered = [&](const QString& name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const QRegularExpression& re) { return re.match(name).hasMatch(); });
    };
    const QString mpeg2 = QStringLiteral("mpeg2video");
    const struct {
        const char* ext;
        QStringList args; // codec and muxer
    } containers[] = {
        {"mp4", {"-c:v", "mpeg4"}},
        {"m4v", {"-c:v", "mpeg4"}},
        {"mkv", {"-c:v", "mpeg4"}},
        {"webm", {"-c:v", "libvpx"}},
        {"mts", {"-c:v", mpeg2, "-f", "mpegts"}},
        {"m2ts", {"-c:v", mpeg2, "-f", "mpegts"}},
        {"m2t", {"-c:v", mpeg2, "-f", "mpegts"}},
        {"ts", {"-c:v", mpeg2, "-f", "mpegts"}},
        {"tod", {"-c:v", mpeg2, "-f", "mpegts"}},
        {"3gp", {"-c:v", "h263"}},
        {"3g2", {"-c:v", "h263"}},
        {"mxf", {"-c:v", mpeg2}},
        {"flv", {"-c:v", "flv1"}},
        {"f4v", {"-c:v", "libx264"}},
        {"ogv", {"-c:v", "libtheora"}},
        {"nut", {"-c:v", "mpeg4"}},
        {"vob", {"-c:v", mpeg2, "-f", "vob"}},
        {"mod", {"-c:v", mpeg2, "-f", "vob"}},
        {"m2v", {"-c:v", mpeg2, "-f", "mpeg2video"}},
        {"y4m", {"-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe"}},
        {"ivf", {"-c:v", "libvpx", "-f", "ivf"}},
        {"rm", {"-c:v", "rv10", "-f", "rm"}},
        {"rmvb", {"-c:v", "rv10", "-f", "rm"}},
        {"wtv", {"-c:v", mpeg2, "-f", "wtv"}},
        {"dvr-ms", {"-c:v", "wmv2", "-f", "asf"}},
        {"divx", {"-c:v", "mpeg4", "-f", "avi"}},
        {"mjpeg", {"-c:v", "mjpeg", "-f", "mjpeg"}},
        {"mjpg", {"-c:v", "mjpeg", "-f", "mjpeg"}},
        {"mpeg", {"-c:v", mpeg2, "-f", "vob"}},
        {"mov", {"-c:v", "mpeg4"}},
        {"wmv", {"-c:v", "wmv2"}},
        {"avi", {"-c:v", "mpeg4"}},
        {"dv", {"-c:v", "dvvideo", "-s", "720x576", "-pix_fmt", "yuv420p"}},
    };
    const QString dir = testsupport::hermeticRoot() + QStringLiteral("/containers");
    ASSERT_TRUE(QDir().mkpath(dir));
    int opened = 0;
    for (const auto& c : containers) {
        const QString ext = QString::fromLatin1(c.ext);
        SCOPED_TRACE(c.ext);
        EXPECT_TRUE(isOffered(QStringLiteral("clip.") + ext));
        EXPECT_TRUE(isOffered(QStringLiteral("CLIP.") + ext.toUpper()));
        const QString file = dir + QStringLiteral("/clip.") + ext;
        const QStringList args =
            QStringList{"-f", "lavfi", "-i", "testsrc=size=128x96:rate=25", "-frames:v", "5"} + c.args +
            QStringList{file};
        if (!testsupport::runFfmpeg(args).isEmpty())
            continue; // this FFmpeg cannot write it
        vxavi::VideoReader reader;
        EXPECT_EQ(reader.open(file), vxavi::VXAVI_OK);
        EXPECT_GT(reader.frameCount(), 0);
        ++opened;
    }
    EXPECT_GE(opened, 20);
    // The named modern containers have an entry of their own, the second.
    const QStringList pairs = M_Rc::getRcStr(1027).split(QLatin1Char('|'));
    ASSERT_GE(pairs.size(), 4);
    EXPECT_EQ(pairs[3], QStringLiteral("*.mp4;*.m4v;*.mkv;*.webm;*.mts;*.m2ts;*.ts;*.3gp;*.mxf"));
}

// ---------------------------------------------------------------- the timeline's buttons and events

// The picture a timeline button shows.
QImage btnPicture(const CTL& tl, CTL::Btn b) {
    return tl.btn(b)->picture().toImage();
}
QImage imgFile(const char* file) {
    return forms::LoadPicture(forms::programPath(QStringLiteral("Img\\_24x24\\") + QLatin1String(file)))
        .toImage();
}

// A short and a long video play, with the blend or without; the short one ends and holds while the
// long one plays on; then the short one's selection changes by clicks on its view. Whenever a view is
// out of playback its buttons are those of its time: the play picture, not the pause one, and start,
// step and end as far as its time lets them.
TEST(TimelineControl, AViewThatHeldPastItsEndGetsItsButtonsBackWhenItsSelectionChanges) {
    vidoptest::Registered mixer;
    using B = CTL::Btn;
    // (view, with Ctrl) clicks, and whether playback goes on after them.
    const struct {
        const char* name;
        int32_t op;
        std::vector<std::pair<int, bool>> clicks;
        bool playsOn;
    } cases[] = {
        {"blend, Ctrl+click on the short one twice", VIDOP_MIX, {{1, true}, {1, true}}, false},
        {"blend, Ctrl+click on the short one", VIDOP_MIX, {{1, true}}, false},
        {"blend, click on the long one", VIDOP_MIX, {{0, false}}, false},
        {"no blend, Ctrl+click on the short one", VIDOP_NONE, {{1, true}}, true},
        {"no blend, click on the long one", VIDOP_NONE, {{0, false}}, true},
    };
    const QImage play = imgFile("play.bmp"), pause = imgFile("pause.bmp");
    ASSERT_NE(play, pause);
    // play, start, back, forward, end
    const std::vector<bool> atEnd{true, true, true, false, false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.add(clip(0.8));
        r.add(clip(0.2));
        auto states = [&](int i) {
            std::vector<bool> s;
            for (int b = 0; b < CTL::BtnCount; ++b)
                s.push_back(r.tl(i).btnEnabled(B(b)));
            return s;
        };
        if (c.op != VIDOP_NONE) {
            r.ctrl.setVidOp(c.op);
            ASSERT_EQ(r.ctrl.m_VidOp, c.op);
        }
        press(r.tl(0), CTL::BtnPlay, 1);
        ASSERT_TRUE(r.ctrl.m_IsVidOperating);
        EXPECT_EQ(btnPicture(r.tl(1), CTL::BtnPlay), pause);
        r.pass(0.4);
        // The short one holds at its end: nothing of it shows it playing.
        ASSERT_TRUE(r.plays(0));
        ASSERT_FALSE(r.plays(1));
        ASSERT_TRUE(r.tl(1).vidPlay_holds());
        EXPECT_NE(btnPicture(r.tl(1), CTL::BtnPlay), pause);
        EXPECT_EQ(states(1), std::vector<bool>(CTL::BtnCount, false));
        for (const auto& [idx, ctrlKey] : c.clicks) {
            r.ctrl.vw_focus(idx);
            r.ctrl.vw_select_mouseDwn(idx, 1, ctrlKey ? 2 : 0);
            r.pass(0.01);
        }
        EXPECT_EQ(r.ctrl.m_IsVidOperating, c.playsOn);
        EXPECT_FALSE(r.plays(1));
        EXPECT_FALSE(r.tl(1).vidPlay_holds());
        EXPECT_EQ(r.frame(1), 4);
        EXPECT_EQ(btnPicture(r.tl(1), CTL::BtnPlay), play);
        EXPECT_EQ(states(1), atEnd);
        r.ctrl.vidOp_do(false);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(btnPicture(r.tl(i), CTL::BtnPlay), play) << i;
            EXPECT_TRUE(r.tl(i).btnEnabled(CTL::BtnBeginning)) << i;
        }
        EXPECT_EQ(states(1), atEnd);
    }
}

// The open command splits a file into fields only where the file has fields; the view keeps the
// word it was opened in, and the menu still switches either way.
TEST(Open, FieldsOnlyWhereTheVideoHasFields) {
    Rig r;
    const QString progressive = clip(10);
    testsupport::VideoSpec woven;
    woven.frames = 10;
    woven.outputArgs = {"-c:v", "ffv1", "-field_order", "tt"};
    woven.frame = [](int k) {
        return testsupport::interlaceFields(testsupport::numberedFrame(2 * k, {64, 48}),
                                            testsupport::numberedFrame(2 * k + 1, {64, 48}));
    };
    const QString interlaced = testsupport::hermeticRoot() + QStringLiteral("/open_interlaced.mkv");
    ASSERT_EQ(testsupport::makeVideo(interlaced, woven), QString());
    auto owned = std::make_unique<FilePresenter>();
    FilePresenter& p = *owned;
    auto prev = forms::setDialogPresenter(std::move(owned));
    p.answer = QStringList{progressive, interlaced};
    r.ctrl.vidLoadFiles();
    forms::setDialogPresenter(std::move(prev));
    ASSERT_EQ(r.ctrl.m_NumVws, 2);
    struct Row {
        int32_t mode, frames;
        double rate;
    };
    const Row rows[] = {{0, 250, 25.0}, {1, 20, 50.0}};
    for (int i = 0; i < 2; ++i) {
        CVw& v = *r.ctrl.Vws(i);
        EXPECT_EQ(v.m_AviMode, rows[i].mode) << i;
        EXPECT_EQ(v.m_AviNumFrames, rows[i].frames) << i;
        EXPECT_DOUBLE_EQ(v.m_AviFrameRate, rows[i].rate) << i;
    }
    // Ten steps move ten frames of the file, 0.4 s on.
    CTL& tl = r.tl(0);
    for (int k = 0; k < 10; ++k) {
        press(tl, CTL::BtnStepForward, 1);
        emit tl.btn(CTL::BtnStepForward)->MouseUp(1, 0, 1, 1);
    }
    EXPECT_EQ(r.frame(0), 10);
    EXPECT_NEAR(tl.m_Time, 0.4, 1e-9);
    // The view menu still switches either way.
    r.ctrl.Vws(0)->setFields(true);
    EXPECT_EQ(r.ctrl.Vws(0)->m_AviNumFrames, 500);
    r.ctrl.Vws(1)->setFullframes(true);
    EXPECT_EQ(r.ctrl.Vws(1)->m_AviNumFrames, 10);
    EXPECT_EQ(r.ctrl.Vws(1)->m_AviMode, 0);
}

TEST(TimelineControl, ButtonStatesFollowTheTime) {
    Rig r;
    r.add(clip(2));
    r.add(clip(0.04));
    CTL& tl = r.tl(0);
    using B = CTL::Btn;
    auto states = [&](CTL& t) {
        std::vector<bool> s;
        for (int b = 0; b < CTL::BtnCount; ++b)
            s.push_back(t.btnEnabled(B(b)));
        return s;
    };
    // play, start, back, forward, end
    EXPECT_EQ(states(tl), (std::vector<bool>{true, false, false, true, true}));
    r.ctrl.vidTimeGoto(1.0, true);
    EXPECT_EQ(states(tl), (std::vector<bool>{true, true, true, true, true}));
    r.ctrl.vidTimeGotoRangesMax(true);
    EXPECT_EQ(states(tl), (std::vector<bool>{true, true, true, false, false}));
    // One frame: no play, start or end.
    EXPECT_EQ(states(r.tl(1)), (std::vector<bool>{false, false, false, false, false}));
    EXPECT_FALSE(tl.btn(B::BtnPlay)->picture().isNull());
}

TEST(TimelineControl, ButtonsAndEventsDriveTheViews) {
    Rig r;
    r.add(clip(2));
    r.add(clip(4));
    CTL& tl = r.tl(0);
    r.ctrl.vw_focus(1);

    emit control(tl).TimeChanged(1.0f);
    EXPECT_EQ(r.ctrl.m_VwIdxFocus, 0);
    EXPECT_EQ(r.frame(0), 25);
    EXPECT_EQ(r.frame(1), 25);

    press(tl, CTL::BtnStepForward, 1);
    EXPECT_EQ(r.frame(0), 26);
    EXPECT_EQ(r.frame(1), 26);
    EXPECT_EQ(r.ctrl.m_timAction, TIMACTION_STEPFORWARD);
    forms::FormTimer* timer = nullptr;
    for (forms::Control* c : r.form.controls())
        if (auto* t = qobject_cast<forms::FormTimer*>(c))
            timer = t;
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->enabled());
    EXPECT_EQ(timer->interval(), 200);
    emit timer->Timer(); // held: repeats every 10 ms
    EXPECT_EQ(r.frame(0), 27);
    EXPECT_EQ(timer->interval(), 10);
    emit tl.btn(CTL::BtnStepForward)->MouseUp(2, 0, 1, 1);
    EXPECT_FALSE(timer->enabled());
    press(tl, CTL::BtnStepBack, 1);
    EXPECT_EQ(r.frame(0), 26);
    EXPECT_EQ(r.ctrl.m_timAction, TIMACTION_STEPBACK);
    press(tl, CTL::BtnStepBack, 2); // left button only
    EXPECT_EQ(r.frame(0), 26);

    press(tl, CTL::BtnEnd, 1);
    EXPECT_EQ(r.frame(0), 49);
    EXPECT_EQ(r.frame(1), 99);
    press(tl, CTL::BtnBeginning, 1);
    EXPECT_EQ(r.frame(0), 0);

    // Right click: repeated playback; left click on the playing view stops it.
    press(tl, CTL::BtnPlay, 2);
    EXPECT_TRUE(r.ctrl.m_IsVidOperating);
    r.pass(2.5);
    EXPECT_TRUE(r.ctrl.m_IsVidOperating); // restarted, not ended
    press(tl, CTL::BtnPlay, 1);
    EXPECT_FALSE(r.ctrl.m_IsVidOperating);

    // While the others play, the play button of a view outside selects it.
    r.ctrl.vw_select(0, false, false);
    press(tl, CTL::BtnPlay, 1);
    ASSERT_TRUE(r.plays(0));
    press(r.tl(1), CTL::BtnPlay, 1, 2);
    EXPECT_TRUE(r.plays(1));
    EXPECT_TRUE(r.ctrl.m_IsVidOperating);
    r.ctrl.vidOp_do(false);

    // A marker click with the left button goes to its time and opens no menu.
    r.ctrl.vidTimeGotoRangesMin(true);
    tl.keyframe_set(1.2);
    emit control(tl).ItemClicked(0, 0, 48, 1.2f);
    EXPECT_EQ(r.frame(0), 30);
    EXPECT_EQ(tl.m_idSelItem, CTL_ID_NONE);
    // Dragging the keyframe moves it to the frame under the pointer.
    emit control(tl).ItemChanged(0, 0, 0.5f);
    EXPECT_EQ(tl.keyframes()[0], 12);
    EXPECT_EQ(control(tl).Band(0)->model().marker(0).time, 0.48f);
    // A right click on a range opens the menu with the range's flags.
    emit control(tl).RangeClicked(0, 0, 16, 3, 1.0f);
    EXPECT_EQ(r.ctrl.ctxTLFlags() & CTXTL_RANGE_DEL, 0);
    EXPECT_NE(r.ctrl.ctxTLFlags() & CTXTL_KEYFRAME_DELALL, 0);
    EXPECT_EQ(tl.m_idSelItem, CTL_ID_NONE);
    // No time: nothing moves.
    emit control(tl).TimeChanged(CTL_NO_TIME);
    EXPECT_EQ(r.frame(0), 30);
}

} // namespace
