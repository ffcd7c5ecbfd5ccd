// Synchronised playback of all source views under one clock. Playback runs in passes from a timer
// of the event loop: a pass never waits in a loop of its own, so a window that closes between passes
// frees nothing a pass still uses, and a modal window pauses playback instead of running under it.
#include "app/services/guard.h"
#include "app/services/m_misc.h"
#include "app/view/frmmainiface.h"
#include "app/viewctrl/cvwctrl.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <QApplication>
#include <QWidget>

namespace {

constexpr int kPassMs = 2;       // between passes without a derived video
constexpr int kModalPollMs = 50; // while a modal window holds playback

using svc::need;

// Whether a modal window was shown while it watched (the events it sees go on unchanged).
class ModalShown final : public QObject {
public:
    ModalShown() { qApp->installEventFilter(this); }
    ~ModalShown() override { qApp->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            const auto* w = static_cast<QWidget*>(o);
            seen = seen || (w->isWindow() && w->isModal());
        }
        return false;
    }
};

} // namespace

double CVwCtrl::speedFactor() {
    auto* f = dynamic_cast<FrmMainIface*>(&need(m_frmParent));
    if (!f)
        svc::raise(win::ErrNoSuchMember, QStringLiteral("Object doesn't support this property or method"));
    return double(f->m_sldTbMainVidSpeed_valScale());
}

double CVwCtrl::vidPlay_elapsed() const {
    return m_IsVidOperating ? m_playElapsed : 0;
}

void CVwCtrl::vidOp_do(bool b, bool bLoop) {
    const bool ok = svc::guard("CVwCtrl.vidOp_do()", [&] {
        if (b == m_IsVidOperating)
            return true;
        m_IsVidOperating = b;
        if (!M_Misc::setLong_isElem(m_IdxsSel, m_VwIdxFocus))
            vw_select(m_VwIdxFocus, false, false);
        const int32_t n = numVwsSrc();
        const bool fits = n >= 1 && (m_VidOp != VIDOP_MIX || n == 2) && (m_VidOp != VIDOP_STROBO || n == 1);
        if (!m_IsVidOperating || !fits) {
            // A start that cannot play leaves nothing believing it plays.
            vidOp_end();
            return true;
        }
        m_playLoop = bLoop;
        m_playSpeed = speedFactor();
        m_playElapsed = 0;
        // Playback from the end starts again at the beginning; but while some source plays on from
        // where it stands, one at or past its end keeps its last frame and goes on in step.
        bool inside = false;
        for (int32_t p = 1; p <= n; ++p) {
            const CTL& tl = need(VwsSrc(p)->m_TL.get());
            inside = inside || (tl.vidPlay_canPlay() && !tl.vidPlay_atEnd());
        }
        bool any = false;
        for (int32_t p = 1; p <= n; ++p) {
            CVw& v = *VwsSrc(p);
            CTL& tl = need(v.m_TL.get());
            if (inside && tl.vidPlay_atEnd())
                tl.vidPlay_hold();
            else
                tl.vidPlay_init();
            any = any || v.m_IsVidPlaying;
        }
        if (!any) {
            vidOp_end();
            return true;
        }
        need(m_Cntr.get()).reset();
        if (!m_playTimer) {
            m_playTimer = std::make_unique<QTimer>();
            m_playTimer->setTimerType(Qt::PreciseTimer);
            QObject::connect(m_playTimer.get(), &QTimer::timeout, [this] { vidOp_pass(); });
        }
        m_playTimer->start(m_VidOp == VIDOP_NONE ? kPassMs : 0);
        frmParent_ctrlsEnable();
        return true;
    });
    if (!ok && m_IsVidOperating)
        vidOp_end();
}

void CVwCtrl::vidOp_end() {
    // The playback loop runs as timer passes and their end; their errors name the loop, vidOp_do.
    svc::guard("CVwCtrl.vidOp_do()", [&] {
        if (m_playTimer)
            m_playTimer->stop();
        m_IsVidOperating = false;
        m_playElapsed = 0;
        m_playRebase = false;
        bool settled = false;
        // Every view that took part ends here, also one that left the sources on the way (the stop
        // chooses a focused view outside the selection alone): none keeps its pause button.
        for (int32_t i = 0; i < m_NumVws; ++i) {
            CVw& v = vw(i);
            CTL* tl = v.m_TL.get();
            if (!tl || (!M_Misc::setLong_isElem(m_IdxsSrc, i) && !v.m_IsVidPlaying && !tl->vidPlay_holds()))
                continue;
            v.m_IsVidPlaying = false;
            settled = tl->vidPlay_settle() || settled;
            tl->btns_enable(true);
        }
        if (settled && m_VidOp != VIDOP_NONE)
            vidOpOut_do();
        frmParent_ctrlsEnable();
    });
}

void CVwCtrl::vidPlay_rebase() {
    // The playing views take where they stand as their new start and the clock starts again at 0:
    // nothing jumps.
    m_playElapsed = 0;
    for (int32_t p = 1; p <= numVwsSrc(); ++p) {
        CVw& v = *VwsSrc(p);
        CTL& tl = need(v.m_TL.get());
        if (v.m_IsVidPlaying)
            tl.vidPlay_init();
        else if (tl.vidPlay_holds())
            tl.vidPlay_hold();
    }
    need(m_Cntr.get()).reset();
}

void CVwCtrl::vidOp_pass() {
    if (m_inPass) {
        // A message box inside a pass runs the event loop: the time it stood open is not played.
        m_playRebase = true;
        return;
    }
    if (!m_IsVidOperating) {
        vidOp_end();
        return;
    }
    const bool modal = modalOpen ? modalOpen() : QApplication::activeModalWidget() != nullptr;
    if (modal) {
        m_playRebase = true;
        if (m_playTimer)
            m_playTimer->setInterval(kModalPollMs);
        return;
    }
    BusyScope busy(*this);
    m_inPass = true;
    bool stop = false;
    // The playback loop runs as timer passes and their end; their errors name the loop, vidOp_do.
    const bool ok = svc::guard("CVwCtrl.vidOp_do()", [&] {
        if (m_playRebase) {
            m_playRebase = false;
            vidPlay_rebase();
        }
        const double t = m_playSpeed * need(m_Cntr.get()).runtime();
        m_playElapsed = t;
        bool shown = false, ended = false, playing = false;
        for (int32_t p = 1; p <= numVwsSrc(); ++p) {
            CVw& v = *VwsSrc(p);
            if (!v.m_IsVidPlaying) {
                need(v.m_TL.get()).vidPlay_follow(t);
                continue;
            }
            if (need(v.m_TL.get()).vidPlay_timeCntr(t))
                shown = true;
            if (v.m_IsVidPlaying)
                playing = true;
            else
                ended = true;
        }
        // The derived video changes only when a source's frame did.
        if (shown && m_VidOp != VIDOP_NONE)
            vidOpOut_do();
        if (m_playLoop && ended) {
            m_playElapsed = 0;
            playing = false;
            for (int32_t p = 1; p <= numVwsSrc(); ++p) {
                CVw& v = *VwsSrc(p);
                CTL& tl = need(v.m_TL.get());
                tl.time_goto(tl.m_TimeRangesMin);
                tl.vidPlay_init();
                playing = playing || v.m_IsVidPlaying;
            }
            need(m_Cntr.get()).reset();
        }
        if (!playing || !m_IsVidOperating) {
            stop = true;
            return true;
        }
        const double s = speedFactor();
        if (s != m_playSpeed) {
            m_playSpeed = s;
            vidPlay_rebase();
        }
        if (m_playTimer)
            m_playTimer->setInterval(m_VidOp == VIDOP_NONE ? kPassMs : 0);
        return true;
    });
    m_inPass = false;
    // An error inside a pass ends playback with the buttons and flags as after a normal end.
    if (!ok || stop)
        vidOp_end();
}

void CVwCtrl::m_timEvTrigger_Timer() {
    svc::guard("CVwCtrl.m_timEvTrigger_Timer()", [&] {
        forms::FormTimer& t = need(m_timEvTrigger);
        // A message that opened under the held button took its release: the hold is over.
        if (modalOpen ? modalOpen() : QApplication::activeModalWidget() != nullptr) {
            t.setEnabled(false);
            return;
        }
        t.setInterval(10);
        if (m_timAction == TIMACTION_ZOOMIN || m_timAction == TIMACTION_ZOOMOUT) {
            // Zooming repeats until the release, whatever the zoom reaches.
            if (m_VwIdxFocus >= 0) {
                CVw& v = vw(m_VwIdxFocus);
                if (m_timAction == TIMACTION_ZOOMIN)
                    v.m_vxVVw_zoomIn();
                else
                    v.m_vxVVw_zoomOut();
            }
            return;
        }
        if (m_timAction != TIMACTION_STEPBACK && m_timAction != TIMACTION_STEPFORWARD)
            return;
        // A step that took longer than the interval leaves the button's release waiting behind this
        // tick: it is handled first, so that letting go never costs another step. A box shown
        // meanwhile took the release, as one open now does.
        {
            BusyScope busy(*this);
            ModalShown watch;
            QCoreApplication::processEvents();
            if (watch.seen || !t.enabled() ||
                (modalOpen ? modalOpen() : QApplication::activeModalWidget() != nullptr)) {
                t.setEnabled(false);
                return;
            }
        }
        if (m_VwIdxFocus < 0) {
            t.setEnabled(false);
            return;
        }
        CTL& tl = need(vw(m_VwIdxFocus).m_TL.get());
        const bool back = m_timAction == TIMACTION_STEPBACK;
        // Repeating ends at either end of the timeline.
        if (!tl.btnEnabled(back ? CTL::BtnStepBack : CTL::BtnStepForward)) {
            t.setEnabled(false);
            return;
        }
        if (back)
            tl.m_picStepBack_do(m_timShift);
        else
            tl.m_picStepForward_do(m_timShift);
    });
}
