// Every time a view shows, steps from and hands on is its frame's own: after playback, after a click on
// the timeline, and across a change between fields and full frames.
#include "app/viewctrl/cvwctrl.h"

#include "tests/app/viewctrl/playrig.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <gtest/gtest.h>

using namespace playtest;

namespace {

// An interlaced numbered video: field i shows number i.
QString interlacedClip(const QString& rate, const char* order) {
    const QString path = testsupport::hermeticRoot() +
                         QStringLiteral("/woven_%1_%2.mkv").arg(QString(rate).replace('/', '_'), order);
    if (!QFileInfo::exists(path)) {
        testsupport::VideoSpec woven;
        woven.frames = 240;
        woven.rate = rate;
        woven.outputArgs = {"-c:v", "ffv1", "-field_order", order};
        const bool bottomFirst = QLatin1String(order) == QLatin1String("bb");
        woven.frame = [bottomFirst](int k) {
            const QImage first = testsupport::numberedFrame(2 * k, {64, 48});
            const QImage second = testsupport::numberedFrame(2 * k + 1, {64, 48});
            return bottomFirst ? testsupport::interlaceFields(second, first)
                               : testsupport::interlaceFields(first, second);
        };
        EXPECT_EQ(testsupport::makeVideo(path, woven), QString());
    }
    return path;
}

// The caption of frame f at `fps` as the timeline words it.
std::string captionOf(int f, double fps) {
    return QStringLiteral("Time %1     Frame %2").arg(f / fps, 0, 'f', 3).arg(f).toStdString();
}

struct RateCase {
    const char* name;
    QString rate;
    int32_t mode; // 1: separate fields of an interlaced file
};

// Playback stopped at several moments, then steps both ways, a stop watch over them and a click on
// the timeline: the caption always says the frame's own time, and the stop watch reads k periods.
TEST(FrameTimes, AfterPlaybackEveryStepShowsItsFramesTime) {
    const RateCase rates[] = {{"25", QStringLiteral("25"), 0},
                              {"29.97", QStringLiteral("30000/1001"), 0},
                              {"59.94", QStringLiteral("60000/1001"), 0},
                              {"fields of 29.97", QStringLiteral("30000/1001"), 1}};
    const double stops[] = {1.3, 2.989, 1.466, 0.517};
    for (const RateCase& rc : rates) {
        Rig r;
        const QString file = rc.mode == 1 ? interlacedClip(rc.rate, "tt") : clip(8, rc.rate);
        r.ctrl.vws_vidLoadFile(file, rc.mode);
        ASSERT_EQ(r.ctrl.m_NumVws, 1) << rc.name;
        CTL& tl = r.tl(0);
        const double fps = r.ctrl.Vws(0)->m_AviFrameRate;
        auto expectOnGrid = [&](const char* what) {
            const int f = r.frame(0);
            EXPECT_NEAR(tl.m_Time, f / fps, 1e-9) << rc.name << ", " << what << ", frame " << f;
            EXPECT_EQ(control(tl).Band(0)->caption().toStdString(), captionOf(f, fps))
                << rc.name << ", " << what;
        };
        for (double stop : stops) {
            SCOPED_TRACE(std::string(rc.name) + ", stopped at " + std::to_string(stop));
            r.ctrl.vidTimeGotoRangesMin(true);
            press(tl, CTL::BtnPlay, 1);
            ASSERT_TRUE(r.ctrl.m_IsVidOperating);
            r.pass(stop);
            press(tl, CTL::BtnPlay, 1);
            ASSERT_FALSE(r.ctrl.m_IsVidOperating);
            expectOnGrid("stopped");
            const int stoppedAt = r.frame(0);
            for (int k = 0; k < 3; ++k) {
                tl.m_picStepForward_do(0);
                expectOnGrid("step forward");
            }
            EXPECT_EQ(r.frame(0), stoppedAt + 3);
            for (int k = 0; k < 5; ++k) {
                tl.m_picStepBack_do(0);
                expectOnGrid("step back");
            }
            EXPECT_EQ(r.frame(0), stoppedAt - 2);

            // A stop watch started here reads k periods after k steps and after a click k frames on.
            const int f0 = r.frame(0);
            tl.clock_init();
            for (int k = 1; k <= 12; ++k) {
                tl.m_picStepForward_do(0);
                EXPECT_NEAR(tl.ClockTime(), k / fps, 1e-9) << k;
            }
            tl.m_picStepBack_do(0);
            EXPECT_NEAR(tl.ClockTime(), 11 / fps, 1e-9);
            emit control(tl).TimeChanged(float((f0 + 12.4) / fps));
            EXPECT_EQ(r.frame(0), f0 + 12);
            EXPECT_NEAR(tl.ClockTime(), 12 / fps, 1e-9);
            expectOnGrid("clicked");
            // A keyframe set here lies on the frame's time.
            tl.keyframe_set(tl.m_Time);
            EXPECT_EQ(tl.keyframes().back(), f0 + 12);
            tl.clock_rm();
            tl.keyframe_rmAll();
        }
    }
}

// Views at other rates keep one synchronised time: each shows its own frame's time, and stepping
// them together from a stop never drifts apart.
TEST(FrameTimes, ViewsAtOtherRatesKeepOneTimeAndEachItsFramesTime) {
    Rig r;
    r.add(clip(6, QStringLiteral("25")));
    r.add(clip(6, QStringLiteral("30000/1001")));
    const double fps[] = {r.ctrl.Vws(0)->m_AviFrameRate, r.ctrl.Vws(1)->m_AviFrameRate};
    press(r.tl(0), CTL::BtnPlay, 1);
    r.pass(1.3);
    press(r.tl(0), CTL::BtnPlay, 1);
    ASSERT_FALSE(r.ctrl.m_IsVidOperating);
    for (int k = 0; k < 30; ++k) {
        r.tl(0).m_picStepForward_do(0);
        for (int i = 0; i < 2; ++i) {
            const int f = r.frame(i);
            ASSERT_NEAR(r.tl(i).m_Time, f / fps[i], 1e-9) << i << " " << k;
            ASSERT_EQ(control(r.tl(i)).Band(0)->caption().toStdString(), captionOf(f, fps[i]))
                << i << " " << k;
        }
        // Both show the frame of one time: 1.3 s and k + 1 periods of the first view.
        const double t = 1.3 + (k + 1) / fps[0];
        EXPECT_EQ(r.frame(0), int(std::floor(t * fps[0] + 1e-9))) << k;
        EXPECT_EQ(r.frame(1), int(std::floor(t * fps[1] + 1e-9))) << k;
    }
}

// Fields 2k and 2k + 1 are frame k, frame k is field 2k, and going back and forth never moves.
TEST(FrameTimes, FieldsAndFullFramesRoundTrip) {
    for (const QString& rate : {QStringLiteral("25"), QStringLiteral("30000/1001")}) {
        for (const char* order : {"tt", "bb"}) {
            SCOPED_TRACE(rate.toStdString() + ", " + order);
            Rig r;
            r.ctrl.vws_vidLoadFile(interlacedClip(rate, order), 1);
            ASSERT_EQ(r.ctrl.m_NumVws, 1);
            CVw& v = *r.ctrl.Vws(0);
            ASSERT_TRUE(v.Fields());
            for (int field : {10, 11, 12, 17, 20, 28, 29, 119}) {
                r.ctrl.vidTimeGotoRangesMin(true);
                for (int k = 0; k < field; ++k)
                    r.tl(0).m_picStepForward_do(0);
                ASSERT_EQ(r.frame(0), field);
                v.setFullframes(true);
                EXPECT_EQ(r.frame(0), field / 2) << "field " << field;
                EXPECT_EQ(control(r.tl(0)).Band(0)->caption().toStdString(),
                          captionOf(field / 2, v.m_AviFrameRate));
                v.setFields(true);
                EXPECT_EQ(r.frame(0), field / 2 * 2) << "field " << field;
            }
            // Frame 10 and back, five times over.
            v.setFullframes(true);
            r.ctrl.vidTimeGoto(r.tl(0).fraNr2time(10), true);
            for (int k = 0; k < 5; ++k) {
                v.setFields(true);
                ASSERT_EQ(r.frame(0), 20) << k;
                v.setFullframes(true);
                ASSERT_EQ(r.frame(0), 10) << k;
            }
        }
    }
}

} // namespace
