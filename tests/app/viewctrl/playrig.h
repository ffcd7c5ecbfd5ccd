/*
 * Runs a view controller over real video files while the test alone decides how much time has
 * passed. The rig puts its own counter into the controller, and each pass moves that counter on
 * before one operating pass runs, so the frame a view reaches follows from the seconds asked for.
 * Button presses and timeline signals go in through the real controls, by way of the helpers at
 * the end.
 */
#pragma once
// Real views over numbered videos in a view controller, with a clock the tests move by hand.
#include "app/viewctrl/cvwctrl.h"

#include "app/services/m_rc.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxtimeline/vxtimelinectrl.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"

#include <cmath>
#include <memory>

namespace playtest {

class FakeClock final : public HRClock {
public:
    uint64_t now = 1000;
    // Counts every reading adds (to give calibration a cost).
    uint64_t perRead = 0;
    bool fail = false;
    uint64_t counts() override {
        if (fail)
            svc::raise(6, QStringLiteral("Overflow"));
        now += perRead;
        return now;
    }
    uint64_t countsPerSec() override { return 1000000; }
    // One count is a microsecond, so 1.3 s adds 1300000 counts; rounding keeps a product just
    // under a whole number from losing one.
    void advance(double s) { now += uint64_t(std::llround(s * 1e6)); }
};

// A main window with the speed slider's factor.
class SpeedForm final : public forms::Form, public FrmMainIface {
public:
    float speed = 1;
    void ctrls_enable() override {}
    float m_sldTbMainVidSpeed_valScale() override { return speed; }
};

struct Registered : vwtest::Registered {
    Registered() { vxavi::registerVxAVICtrl(); }
};

inline QString clip(double seconds, const QString& rate = QStringLiteral("25")) {
    const QStringList q = rate.split(QLatin1Char('/'));
    const double fps = q.size() == 2 ? q[0].toDouble() / q[1].toDouble() : rate.toDouble();
    // 8 s at 30000/1001 is 239.76 and gives 240 frames, where truncation would give 239.
    const int frames = int(std::lround(seconds * fps));
    return vwtest::video(QStringLiteral("play_%1_%2.mp4").arg(frames).arg(QString(rate).replace('/', '_')),
                         frames, rate);
}

struct Rig : Registered {
    Rig() {
        M_Rc::rcOffset = 4000;
        form.resize(1200, 800);
        ctrl.ctrls_load(&form, nullptr, nullptr);
        ctrl.setXYWH(0, 0, 1000, 600);
        ctrl.m_Cntr->setClock(clock);
        ctrl.modalOpen = [this] { return modal; };
    }
    ~Rig() {
        ctrl.preTerminate();
        // rcOffset outlives the rig, so it goes back to 0 for later tests.
        M_Rc::rcOffset = 0;
    }
    void add(const QString& file) { ctrl.vws_vidLoadFile(file, 0); }
    CTL& tl(int i) { return *ctrl.Vws(i)->m_TL; }
    int frame(int i) { return ctrl.Vws(i)->vxVVw_AVIFrame(); }
    bool plays(int i) { return ctrl.Vws(i)->m_IsVidPlaying; }
    // Moves the clock on and runs one pass.
    void pass(double s) {
        clock->advance(s);
        ctrl.vidOp_pass();
    }

    // Declared before ctrl, so the flag that modalOpen reads and the form are destroyed after it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    bool modal = false;
    SpeedForm form;
    CVwCtrl ctrl;
};

inline vxtimeline::VxTimeLineCtrl& control(CTL& tl) {
    return *qobject_cast<vxtimeline::VxTimeLineCtrl*>(tl.m_vxTL);
}

inline void press(CTL& tl, CTL::Btn b, int button, int shift = 0) {
    emit tl.btn(b)->MouseDown(button, shift, 1, 1);
}

} // namespace playtest
