// Saving what a view shows: the play ranges of a file (the replay control's merge-cut), the derived
// video frame by frame, a frame as a picture, a frame to the clipboard.
#include "app/services/endrequest.h"
#include "app/services/guard.h"
#include "app/services/m_file.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/replayerror.h"
#include "app/timeline/ctl.h"
#include "app/viewctrl/cvwctrl.h"
#include "app/viewctrl/cvwctrl_util.h"
#include "components/vxavi/mergecut.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/events.h"
#include "platform/com/picture.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QScopeGuard>
#include <cmath>

namespace {

constexpr int32_t kHourglass = 11;
constexpr int32_t kStrAlreadyOpen = 3235;

using cvwctrl_util::idxText;
using cvwctrl_util::replayOf;
using svc::need;
using svc::raiseNotSet;

com::Variant prop(com::IDispatch* d, const char* name) {
    com::Variant v;
    const com::HRESULT hr = com::getPropertyByName(d, QString::fromLatin1(name), v);
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("%1 failed").arg(QLatin1String(name)));
    return v;
}

// A member of the replay object that answers with a 32-bit result.
int32_t call(com::IDispatch* d, const char* name, std::initializer_list<com::Variant> args) {
    com::Variant r;
    const com::HRESULT hr = com::callMethodByName(
        d, QString::fromLatin1(name), std::span<const com::Variant>(args.begin(), args.size()), &r);
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("%1 failed").arg(QLatin1String(name)));
    int32_t rc = 0;
    r.to(rc);
    return rc;
}

// The name a frame is saved under: one whose extension is a picture type the program writes keeps
// it (the picture is written in that type); any other gets the default type's extension, so that no
// file holds other bytes than its name says.
QString pictureFileName(const QString& name, const QString& defaultExt) {
    const QByteArray ext = QFileInfo(name).suffix().toLower().toLatin1();
    if (!ext.isEmpty() && QImageWriter::supportedImageFormats().contains(ext))
        return name;
    return name + QLatin1Char('.') + defaultExt;
}

// The box text of a failed call of the replay object `d`, with the system's reason it kept.
QString failText(com::IDispatch* d, const char* what, int32_t r, const QString& file) {
    com::Variant reason;
    if (d && com::FAILED(com::getPropertyByName(d, QStringLiteral("AVIWriteError"), reason)))
        reason = com::Variant();
    return svc::replayErrorText(what, r, file, reason.toString());
}

// The hourglass on a control until the scope ends (or until released to a later event).
class BusyPointer {
public:
    explicit BusyPointer(forms::Control* c) : m_c(c) {
        if (m_c)
            m_c->setMousePointer(kHourglass);
    }
    ~BusyPointer() {
        if (m_c)
            m_c->setMousePointer(0);
    }
    // The pointer stays: someone else returns it.
    void release() { m_c = nullptr; }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    QPointer<forms::Control> m_c;
};

// The hourglass over the whole screen for a scope.
struct ScreenBusy {
    ScreenBusy() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~ScreenBusy() { QGuiApplication::restoreOverrideCursor(); }
    ScreenBusy(const ScreenBusy&) = delete;
    ScreenBusy& operator=(const ScreenBusy&) = delete;
};

} // namespace

// ---------------------------------------------------------------- the replay control's event

void CVwCtrl::m_vxAvi_connect() {
    const com::Ptr<com::IDispatch> sink =
        com::makeEventSink([this](com::DispId id, std::span<const com::Variant> args) {
            if (id != vxavi::DISPID_VXAVI_EVENT_AVIMERGECUTDONE)
                return;
            int32_t r = 0;
            if (!args.empty())
                args[0].to(r);
            m_vxAvi_AVIMergeCutDone(r);
        });
    if (m_vxAvi && com::FAILED(com::connectEvents(m_vxAvi.get(), sink.get(), &m_vxAviCookie)))
        m_vxAviCookie = 0;
}

void CVwCtrl::m_vxAvi_disconnect() {
    if (m_vxAvi && m_vxAviCookie)
        com::disconnectEvents(m_vxAvi.get(), m_vxAviCookie);
    m_vxAviCookie = 0;
}

void CVwCtrl::m_vxAvi_AVIMergeCutDone(int32_t result) {
    svc::guard("CVwCtrl.m_vxAvi_AVIMergeCutDone()", [&] {
        const auto pointerBack = qScopeGuard([&] {
            if (m_picPanel)
                m_picPanel->setMousePointer(m_VwAction == VWACTION_NONE ? 0 : 2);
        });
        // Stopped by the end of the program, which is closing it: nothing to tell.
        if (result == vxavi::kMergeAborted)
            return;
        // A failed write left no file: there is nothing to open.
        if (result < 0) {
            M_Msg::errMsg(QStringLiteral("CVwCtrl.m_vxAvi_AVIMergeCutDone()"),
                          failText(m_vxAvi.get(), "AVIMergeCut", result, m_fileNameSaved));
            return;
        }
        if (m_loadSaved)
            vws_vidLoadFile(m_fileNameSaved, m_aviModeSaved);
    });
}

// ---------------------------------------------------------------- saving a view

bool CVwCtrl::vw_fileOpen(const QString& target) const {
    for (int32_t i = 0; i < m_NumVws; ++i) {
        const CVw& v = vw(i);
        if (v.m_VwType == VWTYPE_FILE && vxavi::sameFile(v.m_AviFileName, target))
            return true;
    }
    return false;
}

void CVwCtrl::vw_save(int32_t idx, bool bSaveAs, bool bLoadSaved) {
    svc::guardX("CVwCtrl.vw_save()", idxText(idx), [&] {
        QString target;
        if (bSaveAs)
            target = M_File::dlgFileSave(m_frmParent, m_picPanel, m_LastPath, QString(),
                                         QStringLiteral("avi"), QString(), 2);
        else
            target = prop(replayOf(vw(idx)).get(), "FileName").toString();
        if (target.isEmpty())
            return;
        {
            BusyScope busy(*this);
            QCoreApplication::processEvents();
        }
        if (vw_fileOpen(target)) {
            M_Msg::msgUsr(M_Rc::getRcStr(kStrAlreadyOpen), 16);
            return;
        }
        CVw& v = vw(idx);
        m_loadSaved = bLoadSaved;
        m_fileNameSaved = target;
        int32_t mode = 0;
        prop(replayOf(v).get(), "AVIMode").to(mode);
        m_aviModeSaved = mode;
        const bool isNew = !M_File::existFile(target);
        bool ok = false;
        if (v.m_VwType == VWTYPE_FILE) {
            ok = vw_saveFileVw(idx, target);
        } else if (v.m_VwType == VWTYPE_VIDOP) {
            BusyPointer busy(m_picPanel);
            ok = vw_saveVidOpVw(idx, target);
            if (ok && m_loadSaved) {
                vws_vidLoadFile(target, 0);
                // Opening selected it already: it stays in the selection rather than toggling out.
                vw_select(m_NumVws - 1, true, true);
            }
        }
        if (isNew && !ok)
            M_File::rmFile(target);
    });
}

bool CVwCtrl::vw_saveFileVw(int32_t idx, const QString& sFileName) {
    return svc::guardX(
        "CVwCtrl.vw_saveFileVw()", idxText(idx),
        [&] {
            BusyPointer busy(m_picPanel);
            CVw& v = vw(idx);
            std::vector<int32_t> frames;
            {
                // Frame numbers count full frames. The view comes back in its whole mode word, with
                // its rotation and mirror, at the time it stood (full frames would snap a field to
                // the frame before).
                CTL& tl = need(v.m_TL.get());
                const int32_t word = v.m_AviMode;
                const bool fields = v.Fields();
                const double t = tl.m_Time;
                if (fields)
                    v.setFields(false);
                const auto back = qScopeGuard([&] {
                    if (!fields)
                        return;
                    v.reopenMode(word);
                    if (v.m_AviMode == word)
                        tl.time_goto(t);
                });
                const double rate = need(v.vxVVw()).AVIFrameRate();
                frames = tl.range_sel2fraNrs(1.0 / double(rate));
            }
            const std::vector<int32_t> cuts = M_Misc::fraNrs2vxAviMergeCutPointTupleArray(frames);
            com::SafeArray flags(com::VT_BOOL), sources(com::VT_BSTR), points(com::VT_I4);
            const QString name = prop(replayOf(v).get(), "FileName").toString();
            for (std::size_t k = 0; k < cuts.size(); ++k) {
                points.append(com::Variant(cuts[k]));
                flags.append(com::Variant(false));
            }
            for (std::size_t k = 0; k < cuts.size() / 2; ++k)
                sources.append(com::Variant(name));
            const int32_t r = call(
                &need(m_vxAvi.get()), "AVIMergeCut",
                {com::Variant(sources), com::Variant(sFileName), com::Variant(points), com::Variant(flags)});
            if (r < 0) {
                M_Msg::errMsg(QStringLiteral("CVwCtrl.vw_saveFileVw()"),
                              failText(m_vxAvi.get(), "AVIMergeCut", r, sFileName));
                return false;
            }
            // The hourglass stays until the merge-cut is done.
            busy.release();
            return true;
        },
        false);
}

bool CVwCtrl::vw_saveVidOpVw(int32_t idx, const QString& sFileName) {
    return svc::guardX(
        "CVwCtrl.vw_saveVidOpVw()", idxText(idx),
        [&] {
            const int32_t n = numVwsSrc();
            if (n < 1 || !vidOp_srcCountFits() || m_VwIdxOp < 0 || m_VidOpSrcRefused)
                return false;
            CVw& o = vw(m_VwIdxOp);
            FraNrs fraNrs;
            int32_t last = -1;
            for (int32_t j = 1; j <= n; ++j) {
                fraNrs.push_back(need(need(VwsSrc(j)).m_TL.get()).range_sel2fraNrs(1.0 / o.m_AviFrameRate));
                last = std::max(last, int32_t(fraNrs.back().size()) - 1);
            }
            const com::Ptr<com::IDispatch> avi = replayOf(o);
            int32_t r = call(avi.get(), "AVIWriteOpen",
                             {com::Variant(sFileName), com::Variant(o.m_AviWidth),
                              com::Variant(o.m_AviHeight), com::Variant(int32_t(100000)),
                              com::Variant(int32_t(std::lround(100000.0 * o.m_AviFrameRate)))});
            // Whatever ends the write early, the writer drops its file: handed nothing, it fails.
            bool open = true;
            const auto abandon = qScopeGuard([&] {
                if (!open)
                    return;
                call(avi.get(), "AVIWriteAppendFrame",
                     {com::Variant(com::Ptr<com::IDispatch>()), com::Variant(int32_t(0)),
                      com::Variant(int32_t(0))});
                call(avi.get(), "AVIWriteClose", {});
            });
            if (r < 0) {
                M_Msg::errMsg(QStringLiteral("CVwCtrl.vw_saveVidOpVw()"),
                              failText(avi.get(), "AVIWriteOpen", r, sFileName));
                return false;
            }
            const quintptr window = m_frmParent ? quintptr(m_frmParent->winId()) : 0;
            r = call(avi.get(), "AVIWriteCodec",
                     {com::Variant(int32_t(window)), com::Variant(o.m_picOp),
                      com::Variant(QStringLiteral("Codec"))});
            if (r < 0)
                return false;
            ScreenBusy busy;
            // A close waits for the save to end: its routines use what the close frees.
            BusyScope running(*this);
            if (m_VidOp == VIDOP_STROBO)
                m_StroboIs1stFra = true;
            for (int32_t i = 0; i <= last; ++i) {
                // The system ends the program: the file goes, and the close follows without waiting
                // for the remaining frames.
                if (svc::endRequested())
                    return false;
                // A failed render was reported once; the file goes.
                if (!vidOpOut_doSave(fraNrs, i))
                    return false;
                r = call(avi.get(), "AVIWriteAppendFrame",
                         {com::Variant(vw(m_VwIdxOp).m_picOp), com::Variant(int32_t(0)),
                          com::Variant(int32_t(0))});
                if (r < 0) {
                    M_Msg::errMsg(QStringLiteral("CVwCtrl.vw_saveVidOpVw()"),
                                  failText(avi.get(), "AVIWriteAppendFrame", r, sFileName));
                    return false;
                }
            }
            open = false;
            r = call(avi.get(), "AVIWriteClose", {});
            if (r < 0) {
                M_Msg::errMsg(QStringLiteral("CVwCtrl.vw_saveVidOpVw()"),
                              failText(avi.get(), "AVIWriteClose", r, sFileName));
                return false;
            }
            return true;
        },
        false);
}

// ---------------------------------------------------------------- frames

void CVwCtrl::vw_saveFrame() {
    svc::guard("CVwCtrl.vw_saveFrame()", [&] {
        if (m_VwIdxFocus < 0)
            return;
        const QString chosen = M_File::dlgFileSave(m_frmParent, m_picPanel, m_LastPath, QString(),
                                                   QStringLiteral("png"), QString(), 2);
        if (chosen.isEmpty())
            return;
        const QString file = pictureFileName(chosen, QStringLiteral("png"));
        if (vw_fileOpen(chosen) || vw_fileOpen(file)) {
            M_Msg::msgUsr(M_Rc::getRcStr(kStrAlreadyOpen), 16);
            return;
        }
        CVw& v = vw(m_VwIdxFocus);
        com::Ptr<com::IPictureDisp> picture;
        if (v.m_VwType == VWTYPE_FILE) {
            ViewControl& vv = need(v.vxVVw());
            picture = vv.Picture(vv.AVIFrame(), 100, true, true);
        } else if (v.m_VwType == VWTYPE_VIDOP) {
            picture = com::createPicture(need(v.m_imgVid).picture().toImage());
        } else {
            return;
        }
        const com::Ptr<com::IDispatch> avi = replayOf(v);
        const int32_t r = call(avi.get(), "SavePicture", {com::Variant(picture), com::Variant(file)});
        // A picture that could not be written is not reported as saved.
        if (r < 0)
            M_Msg::errMsg(QStringLiteral("CVwCtrl.vw_saveFrame()"),
                          failText(avi.get(), "SavePicture", r, file));
    });
}

void CVwCtrl::vw_copy2Clipboard() {
    svc::guard("CVwCtrl.vw_copy2Clipboard()", [&] {
        if (m_VwIdxFocus < 0)
            return;
        CVw& v = vw(m_VwIdxFocus);
        if (v.m_VwType == VWTYPE_FILE) {
            ViewControl& vv = need(v.vxVVw());
            const int32_t x = vv.HorizontalOffset(), y = vv.VerticalOffset(), z = vv.Zoom();
            const auto back = qScopeGuard([&] {
                vv.setHorizontalOffset(x);
                vv.setVerticalOffset(y);
                vv.setZoom(z);
            });
            vv.setHorizontalOffset(0);
            vv.setVerticalOffset(0);
            vv.setZoom(100);
            vv.Copy();
        } else if (v.m_VwType == VWTYPE_VIDOP) {
            QClipboard* cb = QGuiApplication::clipboard();
            cb->clear();
            cb->setImage(need(v.m_imgVid).picture().toImage());
        }
    });
}
