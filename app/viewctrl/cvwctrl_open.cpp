// Opening videos into new views, moving the time of the source views together, and the
// synchronisation points they share.
#include "app/services/guard.h"
#include "app/services/m_file.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "app/viewctrl/cvwctrl.h"
#include "components/vxavi/videoreader.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"

#include <algorithm>
#include <vector>

namespace {

using svc::need;

CTL& tlOf(CVw* v) {
    return need(need(v).m_TL.get());
}

} // namespace

static_assert(AVIMODE_FIELDS_IF_INTERLACED == vxavi::VXAVIMODE_FIELDS_IF_INTERLACED);

// Fields only where the video has them: a progressive file split into fields would show every
// picture twice at twice the rate.
void CVwCtrl::vidLoadFiles() {
    svc::guard("CVwCtrl.vidLoadFiles()", [&] {
        // The view control is found through the component store: without it no video can be shown,
        // which is said in words before a file is chosen in vain.
        if (const QString blocked = MMain::regStore_problemText(); !blocked.isEmpty()) {
            M_Msg::msgUsr(blocked, win::MB_ICONEXCLAMATION);
            return;
        }
        const QString filter = M_Rc::getRcStr(1027);
        const QString res = M_File::dlgFileOpen(m_frmParent, m_picPanel, m_LastPath, QString(), filter, 512);
        if (res.isEmpty())
            return;
        const QStringList parts = res.split(QChar(0));
        forms::PictureBox& panel = need(m_picPanel);
        panel.setMousePointer(11);
        if (parts.size() > 1) {
            QString dir = parts[0];
            if (!dir.endsWith(QLatin1Char('/')))
                dir += QLatin1Char('/');
            for (int i = 1; i < parts.size(); ++i)
                vws_vidLoadFile(dir + parts[i], AVIMODE_FIELDS_IF_INTERLACED);
        } else {
            vws_vidLoadFile(parts[0], AVIMODE_FIELDS_IF_INTERLACED);
        }
        if (m_picPanel)
            m_picPanel->setMousePointer(0);
    });
    // The pointer comes back even when a file failed on the way.
    if (m_picPanel)
        m_picPanel->setMousePointer(0);
}

namespace {

// A time command: the focused view joins the selection first when it is not in it, then `step` runs
// on the timeline of every source view (bAll) or of the focused view, with the latest of `end`
// among those timelines.
template <class End, class F> void timeCmd(CVwCtrl& c, const char* routine, bool bAll, End end, F&& step) {
    svc::guard(routine, [&] {
        if (!M_Misc::setLong_isElem(c.idxsSel(), c.m_VwIdxFocus))
            c.vw_select(c.m_VwIdxFocus, false, false);
        std::vector<CTL*> tls;
        if (bAll) {
            for (int32_t p = 1; p <= c.numVwsSrc(); ++p)
                tls.push_back(&tlOf(c.VwsSrc(p)));
        } else if (c.m_VwIdxFocus >= 0) {
            tls.push_back(&tlOf(c.Vws(c.m_VwIdxFocus)));
        }
        double latest = 0;
        for (size_t i = 0; i < tls.size(); ++i)
            latest = i == 0 ? end(*tls[i]) : std::max(latest, end(*tls[i]));
        for (CTL* tl : tls)
            step(*tl, latest);
        if (c.m_VidOp != VIDOP_NONE)
            c.vidOpOut_do();
    });
}

double axisEnd(const CTL& tl) {
    return tl.m_TimeMax;
}

double rangesEnd(const CTL& tl) {
    return tl.m_TimeRangesMax;
}

} // namespace

// Views that share the synchronised time stay in step: a view past its end shows its last frame
// while its time goes on with the others' (CTL::m_TimeSync), so the way back brings it into step.

void CVwCtrl::vidTimeGoto(double t, bool bAllSrcVws) {
    timeCmd(*this, "CVwCtrl.vidTimeGoto()", bAllSrcVws, axisEnd, [&](CTL& tl, double) { tl.time_goto(t); });
}

void CVwCtrl::vidTimeGotoRangesMin(bool bAllSrcVws) {
    timeCmd(*this, "CVwCtrl.vidTimeGotoRangesMin()", bAllSrcVws, rangesEnd,
            [](CTL& tl, double) { tl.time_goto(tl.m_TimeRangesMin); });
}

void CVwCtrl::vidTimeGotoRangesMax(bool bAllSrcVws) {
    // A view whose last range runs to its last frame goes, past it, to the latest end among the
    // views; one whose range ends earlier stops there, as its ranges say.
    timeCmd(*this, "CVwCtrl.vidTimeGotoRangesMax()", bAllSrcVws, rangesEnd, [](CTL& tl, double latest) {
        tl.time_goto(tl.m_TimeRangesMax >= tl.m_TimeMax ? latest : tl.m_TimeRangesMax);
    });
}

void CVwCtrl::vidTimeInc(double dt, bool bAllSrcVws) {
    // Steps go no further than the latest end among the views: the first step back always shows
    // another frame somewhere.
    timeCmd(*this, "CVwCtrl.vidTimeInc()", bAllSrcVws, axisEnd, [&](CTL& tl, double latest) {
        tl.time_goto(std::min(std::min(tl.m_TimeSync, latest) + dt, latest));
    });
}

bool CVwCtrl::syncPt_checkNew(double& tSync) {
    return svc::guard("CVwCtrl.syncPt_checkNew()", [&] {
        if (!M_Misc::setLong_isElem(m_IdxsSrc, m_VwIdxFocus))
            return false;
        const int32_t n = numVwsSrc();
        if (n < 2)
            return false;
        tSync = tlOf(VwsSrc(1)).m_Time;
        for (int32_t p = 2; p <= n; ++p)
            tSync = std::max(tSync, tlOf(VwsSrc(p)).m_Time);
        for (int32_t p = 1; p <= n; ++p) {
            CTL& tl = tlOf(VwsSrc(p));
            if (!tl.syncPt_checkNew(tSync, tl.time_adjust(tl.time_sync2vw(tl.m_Time))))
                return false;
        }
        return true;
    });
}

void CVwCtrl::syncPt_set() {
    svc::guard("CVwCtrl.syncPt_set()", [&] {
        double tSync = 0;
        if (!syncPt_checkNew(tSync))
            return;
        for (int32_t p = 1; p <= numVwsSrc(); ++p) {
            CTL& tl = tlOf(VwsSrc(p));
            tl.syncPt_set(tSync, tl.time_adjust(tl.time_sync2vw(tl.m_Time)));
        }
        if (m_VidOp != VIDOP_NONE)
            vidOpOut_do();
    });
}

void CVwCtrl::syncPt_rm() {
    svc::guard("CVwCtrl.syncPt_rm()", [&] {
        if (!M_Misc::setLong_isElem(m_IdxsSrc, m_VwIdxFocus))
            vw_select(m_VwIdxFocus, false, false);
        const int32_t id = tlOf(Vws(m_VwIdxFocus)).m_idSelItem;
        for (int32_t p = 1; p <= numVwsSrc(); ++p)
            tlOf(VwsSrc(p)).syncPt_rm(id);
        if (m_VidOp != VIDOP_NONE)
            vidOpOut_do();
    });
}

void CVwCtrl::syncPt_rmAll() {
    svc::guard("CVwCtrl.syncPt_rmAll()", [&] {
        if (!M_Misc::setLong_isElem(m_IdxsSrc, m_VwIdxFocus))
            vw_select(m_VwIdxFocus, false, false);
        for (int32_t p = 1; p <= numVwsSrc(); ++p)
            tlOf(VwsSrc(p)).syncPt_rmAll();
        if (m_VidOp != VIDOP_NONE)
            vidOpOut_do();
    });
}

void CVwCtrl::ctxTL_show(int32_t flags) {
    svc::guard("CVwCtrl.ctxTL_show()", [&] {
        m_CtxTLFlags = flags;
        ctx_show(QStringLiteral("_TL"));
    });
}
