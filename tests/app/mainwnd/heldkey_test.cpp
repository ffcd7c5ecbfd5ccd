// A held arrow key in the main window. The window system repeats it every 40 ms whether or not the
// last step is shown: repeats that came while a step was being made are dropped, so that letting go
// ends the stepping at once and the views stepped together end on one time.
#include "app/mainwnd/frmmain.h"

#include "app/mainwnd/heldkey.h"
#include "app/services/m_rc.h"
#include "app/view/cvw.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A view whose every new picture takes `pictureMs` on the test's clock: a slow reader.
class SlowVw final : public CVw {
public:
    qint64* now = nullptr;
    qint64 pictureMs = 0;
    std::vector<qint64>* shown = nullptr; // when each picture of the first view started
    bool vidShowFra(int32_t f) override {
        const qint64 start = *now;
        const bool changed = CVw::vidShowFra(f);
        if (changed) {
            *now += pictureMs;
            if (shown)
                shown->push_back(start);
        }
        return changed;
    }
};

struct Key {
    QEvent::Type type;
    bool repeat;
    quint64 stamp;
};

} // namespace

TEST(HeldKey, RepeatsThatCameDuringAStepAreDroppedAndTheReleaseEndsTheStepping) {
    vwtest::Registered reg;
    vxavi::registerVxAVICtrl();
    M_Rc::rcOffset = 4000;
    const QString file = vwtest::video(QStringLiteral("held_100.mp4"), 100);
    constexpr qint64 kPressed = 100000, kFirstRepeat = 660, kRepeat = 40;
    constexpr int kRepeats = 40;
    constexpr qint64 kReleased = kPressed + kFirstRepeat + kRepeats * kRepeat;
    // Three views stepped together; a picture of each takes this long.
    for (const qint64 pictureMs : {3, 100}) {
        testsupport::ScopedMsgRecorder rec;
        qint64 now = kPressed;
        std::vector<qint64> steps;
        {
            frmMain f;
            f.m_heldKey.setClock([&] { return now; });
            f.m_VwCtrl->vwFactory = [&, first = true]() mutable {
                auto v = std::make_unique<SlowVw>();
                v->now = &now;
                v->pictureMs = pictureMs;
                v->shown = first ? &steps : nullptr;
                first = false;
                return v;
            };
            for (int i = 0; i < 3; ++i)
                f.m_VwCtrl->vws_vidLoadFile(file, 0);
            ASSERT_EQ(f.m_VwCtrl->m_NumVws, 3);
            for (int i = 0; i < 3; ++i)
                f.m_VwCtrl->vw_select(i, true, true);
            f.m_VwCtrl->vw_focus(0);
            f.m_VwCtrl->vidTimeGoto(3.0, true);
            f.show();
            steps.clear();
            QWidget* view = f.m_VwCtrl->Vws(0)->m_picPanel->widget();
            // Each event comes at its time and waits while a step before it is being made.
            auto deliver = [&](Key k) {
                QKeyEvent e(k.type, Qt::Key_Left, Qt::NoModifier, QString(), k.repeat);
                e.setTimestamp(k.stamp);
                now = std::max(now, qint64(k.stamp));
                QCoreApplication::sendEvent(view, &e);
            };
            deliver({QEvent::KeyPress, false, kPressed});
            for (int k = 0; k < kRepeats; ++k)
                deliver({QEvent::KeyPress, true, quint64(kPressed + kFirstRepeat + k * kRepeat)});
            deliver({QEvent::KeyRelease, false, kReleased});

            int afterRelease = 0;
            for (const qint64 at : steps)
                afterRelease += at >= kReleased;
            const int frame = f.m_VwCtrl->Vws(0)->vxVVw_AVIFrame();
            if (pictureMs * 3 < kRepeat) {
                EXPECT_EQ(int(steps.size()), 1 + kRepeats) << "a step shorter than the repeat drops none";
            } else {
                EXPECT_LE(afterRelease, 1) << pictureMs << " ms a picture";
                // The key still steps at the pace the pictures come.
                EXPECT_GE(int(steps.size()), int((kReleased - kPressed) / (3 * pictureMs)) - 1);
            }
            EXPECT_EQ(frame, 75 - int(steps.size()));
            for (int i = 1; i < 3; ++i) {
                EXPECT_EQ(f.m_VwCtrl->Vws(i)->vxVVw_AVIFrame(), frame) << "view " << i;
                EXPECT_EQ(f.m_VwCtrl->Vws(i)->m_TL->m_Time, f.m_VwCtrl->Vws(0)->m_TL->m_Time) << "view " << i;
            }
            f.unloadFor(frmMain::vbAppWindows);
        }
        EXPECT_TRUE(rec->boxes.empty());
    }
    M_Rc::rcOffset = 0;
}
