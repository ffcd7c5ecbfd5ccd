// Derived videos: the output view, its rendering through the mixer (mix, stroboscope) or by drawing
// each source into its cell (split), switching between the kinds, and the settings dialogs' events.
#include "agent/vxagent.h"
#include "app/services/guard.h"
#include "app/services/m_msg.h"
#include "app/services/mmain.h"
#include "app/viewctrl/cvwctrl.h"
#include "app/viewctrl/cvwctrl_util.h"
#include "components/vxvidmix/ivxvidmix.h"
#include "platform/com/factory.h"
#include "platform/com/picture.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>
#include <optional>

namespace {

// The pointer number BusyPointer hands to a control while the strobe background is built.
constexpr int32_t kHourglass = 11;
constexpr const char* kMixerProgId = "VxVidMix.VxVidMix.1";

using cvwctrl_util::replayOf;
using svc::need;
using svc::raiseNotSet;

// A failed result leaves through svc::raise with the HRESULT as its number and the call's name in
// the text, so callers can write COM calls one after another without testing each.
void check(com::HRESULT hr, const char* what) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("%1 failed").arg(QLatin1String(what)));
}

// The mixer is held as a plain IUnknown and asked for its interface at each use; an empty member
// and an object without that interface end in the same "not set" error, so callers get a usable
// pointer or none at all.
com::Ptr<vxvidmix::IVxVidMix> mixerOf(const com::Ptr<com::IUnknown>& m) {
    com::Ptr<vxvidmix::IVxVidMix> p = m ? m.query<vxvidmix::IVxVidMix>() : nullptr;
    if (!p)
        raiseNotSet();
    return p;
}

// Reads through late binding by name. A value that does not convert to a number raises as well, so
// a 0 returned here is the property's own.
int32_t intProp(com::IDispatch* d, const char* name) {
    com::Variant v;
    check(com::getPropertyByName(d, QString::fromLatin1(name), v), name);
    int32_t n = 0;
    check(v.to(n), name);
    return n;
}

// Each side is at least 1, because a QImage of width or height 0 is a null image that cannot be
// filled or drawn on.
QImage blackImage(int32_t w, int32_t h) {
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

// A missing picture gives the invalid QSize(), which equals no real size, so the comparisons in
// srcBuffer and vidOp_followSources treat "no picture" as "wrong size".
QSize pictureSize(const com::Ptr<com::IPictureDisp>& p) {
    return p ? com::pictureImage(p.get()).size() : QSize();
}

// Draws the whole frame of the source's replay object at the zoom to (x, y) of the target picture.
void drawFrame(com::IDispatch* replay, int32_t frame, const com::Ptr<com::IPictureDisp>& target, int32_t zoom,
               int32_t x, int32_t y) {
    // The part drawn is the full frame: its corner is 0, 0 and its extent is the frame size the
    // replay object reports now. A negative frame number is drawn as frame 0.
    const int32_t fw = intProp(replay, "FrameWidth");
    const int32_t fh = intProp(replay, "FrameHeight");
    const com::Variant args[] = {com::Variant(target),     com::Variant(std::max(0, frame)),
                                 com::Variant(zoom),       com::Variant(int32_t(0)),
                                 com::Variant(int32_t(0)), com::Variant(fw),
                                 com::Variant(fh),         com::Variant(x),
                                 com::Variant(y)};
    com::Variant r;
    check(com::callMethodByName(replay, QStringLiteral("DrawFramePart"), args, &r), "DrawFramePart");
    int32_t rc = 0;
    // The call can succeed while its return value reports a failure below zero; a return value
    // that is not a number is passed over.
    if (com::SUCCEEDED(r.to(rc)) && rc < 0)
        svc::raise(rc, QStringLiteral("DrawFramePart() = %1").arg(rc));
}

// The control gets a pixmap made from the picture, so drawing into the same picture again shows
// only after another call.
void showPicture(CVw& out, const com::Ptr<com::IPictureDisp>& pic) {
    forms::Image& img = need(out.m_imgVid);
    img.setPicture(QPixmap::fromImage(com::pictureImage(pic.get())));
    if (QWidget* w = img.widget())
        w->update();
}

// The source's frame buffer at the output size: sources of other sizes lie at the top left on black,
// and a buffer follows its source through a change of mode or rotation.
com::Ptr<com::IPictureDisp> srcBuffer(CVw& src, QSize size, QSize frame) {
    // There are three cases: a buffer of another size is replaced, one of the right size is
    // blacked when the frame does not fill it, and otherwise it is reused as it is because the
    // frame covers it. Without the blacking, a source turned from 640 x 480 to 480 x 640 in a 640
    // x 640 buffer would keep old pixels at its right.
    if (pictureSize(src.m_picOp) != size)
        src.m_picOp = com::createPicture(blackImage(size.width(), size.height()));
    else if (frame != size)
        need(src.m_picOp.query<com::IPicture>().get()).setImage(blackImage(size.width(), size.height()));
    return src.m_picOp;
}

// Shows the hourglass on a control while it lives; the pointer before comes back on every way out.
class BusyPointer {
public:
    // A null control is allowed and makes the object do nothing.
    explicit BusyPointer(forms::Control* c) : m_c(c) {
        if (m_c) {
            m_was = m_c->mousePointer();
            m_c->setMousePointer(kHourglass);
        }
    }
    ~BusyPointer() {
        if (m_c)
            m_c->setMousePointer(m_was);
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    // Watched through QPointer, so a control destroyed in the meantime is not touched by the
    // destructor.
    QPointer<forms::Control> m_c;
    int m_was = 0;
};

} // namespace

// vidOp_reset asks this before it measures the sources; with a count that does not fit, the output
// stays at 1 x 1 with frame rate 0.
bool CVwCtrl::vidOp_srcCountFits() const {
    const int32_t n = numVwsSrc();
    switch (m_VidOp) {
    case VIDOP_MIX:
        return n == 2;
    case VIDOP_STROBO:
        return n == 1;
    case VIDOP_SPLIT:
        return n >= 1;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- switching

void CVwCtrl::setVidOp(int32_t nVidOp) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVwCtrl.Let.VidOp()", [&] {
        // Off while already off must leave early, or the branch below would lay out and focus the
        // views for no change.
        if (m_VidOp == VIDOP_NONE && nVidOp == VIDOP_NONE)
            return;
        // Runs while m_VidOp still names the old kind, as that tells which dialog is open; split
        // has none.
        if (m_VidOp == VIDOP_MIX)
            vidOp_dlgClose(m_frmPrpVidMix);
        else if (m_VidOp == VIDOP_STROBO)
            vidOp_dlgClose(m_frmPrpVidStrobo);
        // Choosing the running kind switches it off: mix during mix gives none, split during mix
        // gives split. The dialogs' unload handlers rely on this to end their kind.
        m_VidOp = nVidOp == m_VidOp ? VIDOP_NONE : nVidOp;
        if (m_VidOp == VIDOP_NONE) {
            if (m_VwIdxOp > -1)
                vw_unload(m_VwIdxOp, false);
            // In active mode the views that are active themselves get their controls shown again.
            if (m_VwCtrlMode == VWCTRLMODE_ACTIVE)
                for (int32_t i = 0; i < m_NumVws; ++i)
                    if (vw(i).m_VwCtrlMode == VWCTRLMODE_ACTIVE)
                        vw(i).ctrls_visible(true);
            ctrls_resize();
            vw_focusShown();
            return;
        }
        // The output view is appended behind the existing ones: with 2 views the count becomes 3
        // and the output's index 2. If that fails, the old count is restored and the kind goes
        // back to none, so m_VidOp is not left on without an output view.
        if (m_VwIdxOp < 0) {
            const int32_t was = m_NumVws;
            if (!vws_setNum(was + 1)) {
                vws_setNum(was);
                m_VidOp = VIDOP_NONE;
                ctrls_resize();
                return;
            }
            m_VwIdxOp = m_NumVws - 1;
            vidOp_reset();
            ctrls_resize();
            vw(m_VwIdxOp).ctrls_visible(true);
        } else {
            // Going from one kind to another keeps the output view and only prepares it anew.
            vidOp_reset();
        }
        vidOpOut_do();
    });
}

template <class Dlg> void CVwCtrl::vidOp_dlgClose(DlgMember<Dlg>& member) {
    // Let go first, so that the dialog's unload reaches nobody.
    if (Dlg* d = member.get()) {
        member.reset();
        d->Unload();
        // Deleted from the event loop and not here, so that any code of the dialog still on the
        // call stack can finish.
        d->deleteLater();
    }
}

namespace {

// The settings windows' entries in the program's list of windows.
constexpr std::size_t frmsIdx(const frmPrpVidMix*) {
    return 4;
}
// vidOp_dlgOpen passes a null pointer of the dialog's type: the type picks the number and the
// pointer is never read.
constexpr std::size_t frmsIdx(const frmPrpVidStrobo*) {
    return 5;
}

} // namespace

template <class Dlg> Dlg* CVwCtrl::vidOp_dlgOpen(DlgMember<Dlg>& member) {
    forms::Form& main = need(m_frmParent);
    // The list's window is the one a language change re-captions, so it is the one shown: the unused
    // one there is taken, or a new one takes its place in the list.
    QPointer<QObject>& entry = MMain::frms[frmsIdx(static_cast<Dlg*>(nullptr))];
    auto* d = qobject_cast<Dlg*>(entry.data());
    // An entry is taken only when it has the right type, is not loaded and belongs to this main
    // window; a dialog in the middle of its Unload still counts as loaded and is left alone.
    if (!d || d->loaded() || d->parentWidget() != &main) {
        d = new Dlg(&main);
        entry = d;
    }
    // Load works out the dialog's values from its sliders, and vidOp_reset reads them as soon as
    // this method returns.
    d->Load();
    if (forms::Label* lbl = vw(m_VwIdxOp).m_lblFile)
        need(d->cptFrm()).setCaption(lbl->caption());
    d->Show();
    const QScreen* screen = main.screen();
    const QWidget* panel = m_picPanel ? m_picPanel->widget() : nullptr;
    const int32_t viewsTop = panel ? panel->mapToGlobal(QPoint(0, 0)).y() : main.geometry().top();
    // Placed after Show, because frameGeometry includes the window manager's frame only once the
    // window is on the screen.
    d->move(toolWindowPos(main.frameGeometry(), d->frameGeometry().size(),
                          screen ? screen->availableGeometry() : QRect(), viewsTop));
    member.set(d);
    return d;
}

// Puts the tool window right of the main window or, if it would stick out, inside its right edge
// at the height of the views. QRect::right() is the last pixel, hence the +1 and -1. Example: the
// main window ends at 1699, the tool is 300 wide and the screen ends at 1919; 1700 + 300 - 1 =
// 1999 is too far, so x becomes 1700 - 300 = 1400.
QPoint CVwCtrl::toolWindowPos(const QRect& mainFrame, const QSize& tool, const QRect& screen,
                              int32_t viewsTop) {
    QPoint at(mainFrame.right() + 1, mainFrame.top());
    if (screen.isValid() && at.x() + tool.width() - 1 > screen.right())
        at = QPoint(mainFrame.right() + 1 - tool.width(), viewsTop);
    // Without a known screen there is nothing to keep the window within.
    if (!screen.isValid())
        return at;
    // On the screen, its top left first when the window is larger than the screen.
    at.setX(std::max(std::min(at.x(), screen.right() + 1 - tool.width()), screen.left()));
    at.setY(std::max(std::min(at.y(), screen.bottom() + 1 - tool.height()), screen.top()));
    return at;
}

// ---------------------------------------------------------------- preparing

void CVwCtrl::vidOp_srcChanged() {
    svc::guard("CVwCtrl.vidOp_srcChanged()", [&] {
        if (m_VidOp == VIDOP_NONE || m_VwIdxOp < 0)
            return;
        // The stroboscope's background and trail are of the old pictures: it starts again.
        if (m_VidOp == VIDOP_STROBO)
            m_StroboIs1stFra = true;
        // No measuring is needed here, since each renderer calls vidOp_followSources first.
        vidOpOut_do();
    });
}

// Measures the sources, resets the output view and gets the mixer and dialog of the current kind
// ready. Rendering is left to the callers; vidOp_followSources calls this from inside a renderer.
void CVwCtrl::vidOp_reset() {
    svc::guard("CVwCtrl.vidOp_reset()", [&] {
        if (m_VwIdxOp < 0)
            return;
        // The start values also serve a source count that does not fit; a refusal from an earlier
        // preparation is forgotten, so changed sources get a new chance.
        m_VidOpMaxWidth = 1;
        m_VidOpMaxHeight = 1;
        m_VidOpMaxFraRate = 0;
        m_VidOpSrcRefused = false;
        const bool fits = vidOp_srcCountFits();
        if (fits) {
            for (int32_t i = 1; i <= numVwsSrc(); ++i) {
                CVw& v = need(VwsSrc(i));
                // Width and height are maximised apart from each other: 640 x 480 with 480 x 640
                // gives an output of 640 x 640, larger than either source.
                m_VidOpMaxWidth = std::max(m_VidOpMaxWidth, v.m_AviWidth);
                m_VidOpMaxHeight = std::max(m_VidOpMaxHeight, v.m_AviHeight);
                m_VidOpMaxFraRate = std::max(m_VidOpMaxFraRate, v.m_AviFrameRate);
            }
        }
        vw(m_VwIdxOp).vidOp_reset(m_VidOpMaxWidth, m_VidOpMaxHeight, m_VidOpMaxFraRate);
        if (fits) {
            // Frame files have no replay object open: the mixer has nothing to draw from them.
            for (int32_t i = 1; i <= numVwsSrc(); ++i) {
                CVw& v = need(VwsSrc(i));
                if (intProp(replayOf(v).get(), "IsOpen") == 0) {
                    // With this flag set, all three renderers return before drawing; the first
                    // frame file found is enough, so the user gets one message.
                    m_VidOpSrcRefused = true;
                    M_Msg::msgUsr(QStringLiteral("A frame file cannot be the source of a derived video: ") +
                                      v.m_AviFileName,
                                  16);
                    break;
                }
            }
        }
        switch (m_VidOp) {
        case VIDOP_MIX:
            // Mix and stroboscope share one mixer, made at the first need and kept when the kind
            // changes.
            if (!m_VidMixer)
                m_VidMixer_init();
            if (!m_frmPrpVidMix) {
                frmPrpVidMix* d = vidOp_dlgOpen(m_frmPrpVidMix);
                // A mixer that could not be made was reported; the next preparation tries again.
                if (!m_VidMixer)
                    break;
                const com::Ptr<vxvidmix::IVxVidMix> mix = mixerOf(m_VidMixer);
                // Opening the dialog emits no params, and the mixer may still hold the settings of
                // an earlier dialog, so the values are handed over here. With the dialog already
                // open, later changes arrive through m_frmPrpVidMix_params.
                check(mix->BlendAlg(d->m_BlendAlg), "BlendAlg");
                check(mix->Color(d->m_Color), "Color");
                check(mix->Blend(d->m_Blend), "Blend");
            }
            break;
        case VIDOP_SPLIT: {
            M_Misc::dimSqrXY(numVwsSrc(), m_SplitNumX, m_SplitNumY);
            // Both cell sides are the output's divided by m_SplitNumX, so a grid with fewer rows
            // than columns leaves height over, and half of it goes above. Example: 2 columns, 1
            // row and height 480 give (2 - 1) * 240 / 2 = 120.
            m_SplitOffsetY = m_SplitNumX >= 1
                                 ? vb::intDiv(vb::CLng(double(m_SplitNumX - m_SplitNumY) *
                                                       vb::intDiv(m_VidOpMaxHeight, m_SplitNumX)),
                                              2)
                                 : 0;
            break;
        }
        case VIDOP_STROBO:
            if (!m_VidMixer)
                m_VidMixer_init();
            // A new preparation may mean another picture size, so the trail starts over;
            // vidOpOut_stroboDo reads the flag after vidOp_followSources and sees this in the same
            // call.
            m_StroboIs1stFra = true;
            if (!m_frmPrpVidStrobo) {
                frmPrpVidStrobo* d = vidOp_dlgOpen(m_frmPrpVidStrobo);
                // Here the values go from the controller to the dialog, the opposite of the mix:
                // they live in this class and outlast the dialog.
                d->Threshold(m_StroboThreshold);
                d->NumFraFill(m_StroboNumFraFill);
            }
            break;
        default:
            break;
        }
    });
}

void CVwCtrl::m_VidMixer_init() {
    svc::guard("CVwCtrl.m_VidMixer_init()", [&] {
        // Kept only when the whole set-up succeeded: a half set-up mixer is never used.
        com::HRESULT hr = com::E_FAIL;
        com::Guid clsid;
        // The class is looked up by its name at run time, so a mixer that is not registered fails
        // here under that name.
        check(com::clsidFromProgId(QString::fromLatin1(kMixerProgId), clsid), kMixerProgId);
        const com::Ptr<vxvidmix::IVxVidMix> mix = com::createInstance<vxvidmix::IVxVidMix>(clsid, &hr);
        check(hr, kMixerProgId);
        check(mix->InitFlagA(1), "InitFlagA");
        check(mix->InitFlagB(1), "InitFlagB");
        check(mix->InitFlagC(1), "InitFlagC");
        check(mix->InitByte(0), "InitByte");
        check(mix->InitQuad1(0, 0, 1, 1), "InitQuad1");
        check(mix->InitQuad2(0, 0, 1, 1), "InitQuad2");
        check(mix->InitPair(0, 0), "InitPair");
        check(mix->InitValue(0), "InitValue");
        // These three match the start positions of the mix dialog's sliders.
        check(mix->Blend(0.5), "Blend");
        check(mix->BlendAlg(1), "BlendAlg");
        check(mix->Color(0.5), "Color");
        // The agent is made before either member is assigned, so its failure leaves both as they
        // were.
        const com::Ptr<com::IUnknown> agent =
            com::createInstance<vxagent::IVxVidMixAgent>(vxagent::CLSID_VxVidMixAgent, &hr);
        check(hr, vxagent::kProgId);
        m_VidMixer = mix;
        m_VidMixAgent = agent;
    });
}

// Detects sources whose size changed since the last preparation, for instance by a rotation, and
// an output picture that is missing or of another size. The renderers call it after checking
// m_VwIdxOp, which is used here as a valid index.
void CVwCtrl::vidOp_followSources() {
    int32_t w = 1, h = 1;
    for (int32_t i = 1; i <= numVwsSrc(); ++i) {
        CVw& v = need(VwsSrc(i));
        w = std::max(w, v.m_AviWidth);
        h = std::max(h, v.m_AviHeight);
    }
    if (w != m_VidOpMaxWidth || h != m_VidOpMaxHeight ||
        pictureSize(vw(m_VwIdxOp).m_picOp) != QSize(m_VidOpMaxWidth, m_VidOpMaxHeight))
        vidOp_reset();
}

// ---------------------------------------------------------------- rendering

void CVwCtrl::vidOpOut_do() {
    switch (m_VidOp) {
    case VIDOP_MIX:
        vidOpOut_mix();
        break;
    case VIDOP_SPLIT:
        vidOpOut_split();
        break;
    case VIDOP_STROBO:
        vidOpOut_strobo();
        break;
    default:
        break;
    }
}

void CVwCtrl::vidOpOut_mix() {
    svc::guard("CVwCtrl.vidOpOut_mix()", [&] { vidOpOut_mixDo({}, false); });
}

void CVwCtrl::vidOpOut_split() {
    svc::guard("CVwCtrl.vidOpOut_split()", [&] { vidOpOut_splitDo({}, false); });
}

void CVwCtrl::vidOpOut_strobo() {
    svc::guard("CVwCtrl.vidOpOut_strobo()", [&] { vidOpOut_stroboDo({}, false); });
}

// Renders output frame i for a save. A source with fewer frames stays on its last one, and one
// with an empty list uses frame 0: with lists of 3 and 5 entries and i = 4, the indices are 2 and
// 4.
bool CVwCtrl::vidOpOut_doSave(const FraNrs& fraNrs, int32_t i) {
    std::vector<int32_t> frames;
    for (const auto& list : fraNrs)
        frames.push_back(list.empty() ? 0 : list[std::min<std::size_t>(std::size_t(i), list.size() - 1)]);
    // The guard's fallback is false, so an error raised while rendering reaches the caller as a
    // failed save step.
    const auto run = [&](const char* label, void (CVwCtrl::*r)(const std::vector<int32_t>&, bool)) {
        return svc::guard(
            label,
            [&] {
                (this->*r)(frames, true);
                return true;
            },
            false);
    };
    switch (m_VidOp) {
    case VIDOP_MIX:
        return run("CVwCtrl.vidOpOut_mixSave()", &CVwCtrl::vidOpOut_mixDo);
    case VIDOP_SPLIT:
        return run("CVwCtrl.vidOpOut_splitSave()", &CVwCtrl::vidOpOut_splitDo);
    case VIDOP_STROBO:
        return run("CVwCtrl.vidOpOut_stroboSave()", &CVwCtrl::vidOpOut_stroboDo);
    default:
        return false;
    }
}

// frames: one frame number per source for a save; empty: each source's current frame.
void CVwCtrl::vidOpOut_mixDo(const std::vector<int32_t>& frames, bool save) {
    // These cases end silently; a refused source and a mixer that could not be made were reported
    // during preparation.
    if (numVwsSrc() != 2 || m_VwIdxOp < 0 || m_VidOpSrcRefused || !m_VidMixer)
        return;
    vidOp_followSources();
    // Read only after vidOp_followSources, which may have changed both numbers.
    const QSize size(m_VidOpMaxWidth, m_VidOpMaxHeight);
    com::Ptr<com::IPictureDisp> pics[2];
    for (int32_t j = 1; j <= 2; ++j) {
        CVw& src = need(VwsSrc(j));
        const com::Ptr<com::IDispatch> replay = replayOf(src);
        const QSize frame(intProp(replay.get(), "FrameWidth"), intProp(replay.get(), "FrameHeight"));
        pics[j - 1] = srcBuffer(src, size, frame);
        // Sources count from 1, the frame list from 0. A save uses the given numbers and does not
        // move the source's view.
        const int32_t f = save ? frames.at(std::size_t(j - 1)) : need(src.vxVVw()).AVIFrame();
        drawFrame(replay.get(), f, pics[j - 1], 100, 0, 0);
    }
    com::Ptr<com::IUnknown> result;
    check(mixerOf(m_VidMixer)->mixPictures(pics[0].get(), pics[1].get(), result.put()), "mixPictures");
    com::Ptr<com::IPictureDisp> out = result ? result.query<com::IPictureDisp>() : nullptr;
    if (!out)
        raiseNotSet();
    CVw& o = vw(m_VwIdxOp);
    // The mixer returns a new picture, which replaces the old one; in a save it is left in m_picOp
    // and not displayed.
    o.m_picOp = out;
    if (!save)
        showPicture(o, out);
}

void CVwCtrl::vidOpOut_splitDo(const std::vector<int32_t>& frames, bool save) {
    const int32_t n = numVwsSrc();
    if (n < 1 || m_VwIdxOp < 0 || m_VidOpSrcRefused)
        return;
    vidOp_followSources();
    CVw& o = vw(m_VwIdxOp);
    for (int32_t i = 1; i <= n; ++i) {
        CVw& src = need(VwsSrc(i));
        const com::Ptr<com::IDispatch> replay = replayOf(src);
        int32_t col = 0, row = 0;
        M_Misc::posSqrXY(i, m_SplitNumX, col, row);
        // The height is divided by the number of columns too, so cells keep the output's
        // proportions: 640 x 480 with 2 columns gives cells of 320 x 240.
        const int32_t zoom = M_Misc::getZoom(
            vb::intDiv(m_VidOpMaxWidth, m_SplitNumX), vb::intDiv(m_VidOpMaxHeight, m_SplitNumX),
            intProp(replay.get(), "FrameWidth"), intProp(replay.get(), "FrameHeight"));
        // Multiplying before dividing keeps the remainder: column 3 of 3 at width 101 starts at
        // 202 / 3 = 67, not at 2 * 33 = 66. The product is formed as a double, so it cannot
        // overflow an int32_t on the way.
        const int32_t x = vb::intDiv(vb::CLng(double(col - 1) * m_VidOpMaxWidth), m_SplitNumX);
        const int32_t y =
            vb::intDiv(vb::CLng(double(row - 1) * m_VidOpMaxHeight), m_SplitNumX) + m_SplitOffsetY;
        const int32_t f = save ? frames.at(std::size_t(i - 1)) : need(src.vxVVw()).AVIFrame();
        drawFrame(replay.get(), f, o.m_picOp, zoom, x, y);
    }
    if (!save)
        showPicture(o, o.m_picOp);
}

void CVwCtrl::vidOpOut_stroboDo(const std::vector<int32_t>& frames, bool save) {
    if (numVwsSrc() != 1 || m_VwIdxOp < 0 || m_VidOpSrcRefused || !m_VidMixer)
        return;
    vidOp_followSources();
    CVw& src = need(VwsSrc(1));
    CVw& o = vw(m_VwIdxOp);
    const com::Ptr<com::IDispatch> replay = replayOf(src);
    const QSize size(m_VidOpMaxWidth, m_VidOpMaxHeight);
    const QSize frame(intProp(replay.get(), "FrameWidth"), intProp(replay.get(), "FrameHeight"));
    const com::Ptr<com::IPictureDisp> pic = srcBuffer(src, size, frame);
    drawFrame(replay.get(), save ? frames.at(0) : need(src.vxVVw()).AVIFrame(), pic, 100, 0, 0);
    const com::Ptr<vxvidmix::IVxVidMix> mix = mixerOf(m_VidMixer);
    {
        // The output picture goes in as the in/out variable: the mixer draws into it.
        com::IUnknown* out = o.m_picOp ? o.m_picOp.query<com::IUnknown>().detach() : nullptr;
        // detach passed the reference to the raw pointer, which the mixer may exchange. The guard
        // takes back whatever is there on every way out, so an error neither leaks the picture nor
        // leaves m_picOp empty.
        const auto keepOut = qScopeGuard([&] {
            com::Ptr<com::IUnknown> held;
            held.attach(out);
            o.m_picOp = held ? held.query<com::IPictureDisp>() : nullptr;
        });
        if (m_StroboIs1stFra) {
            // Optional, so that a save leaves the pointer alone; it ends with this block.
            std::optional<BusyPointer> busy;
            if (!save)
                busy.emplace(m_picPanel);
            const com::Ptr<vxagent::IVxVidMixAgent> agent =
                m_VidMixAgent ? m_VidMixAgent.query<vxagent::IVxVidMixAgent>() : nullptr;
            com::Ptr<com::IUnknown> background;
            check(need(agent.get()).buildBackgroundImage(replay.get(), mix.get(), background.put()),
                  "buildBackgroundImage");
            const com::Ptr<com::IPictureDisp> bg =
                background ? background.query<com::IPictureDisp>() : nullptr;
            // The mixer takes a fill of at least 1 and a threshold of one byte; the dialog may hand on less.
            check(mix->stroboStart(pic.get(), &out, bg.get(), 1000, std::max(1, m_StroboNumFraFill),
                                   uint8_t(std::clamp(m_StroboThreshold, 0, 255))),
                  "stroboStart");
            // Reached only when the start succeeded; after an error the next call starts again.
            m_StroboIs1stFra = false;
        } else {
            // Continues on the output picture of the call before, so m_picOp must survive between
            // calls and the frames must come in order.
            check(mix->stroboNext(pic.get(), &out), "stroboNext");
        }
    }
    // Stands outside the block above because m_picOp is empty until keepOut has run.
    if (!save)
        showPicture(o, o.m_picOp);
}

// ---------------------------------------------------------------- dialog events

void CVwCtrl::m_frmPrpVidMix_params(int32_t nBlendAlg, double nBlend, double nColor) {
    svc::guard("CVwCtrl.m_frmPrpVidMix_params()", [&] {
        if (!m_VidMixer)
            return;
        const com::Ptr<vxvidmix::IVxVidMix> mix = mixerOf(m_VidMixer);
        check(mix->BlendAlg(nBlendAlg), "BlendAlg");
        check(mix->Blend(nBlend), "Blend");
        check(mix->Color(nColor), "Color");
        // While m_IsVidOperating is set, only the mixer's settings change and no picture is drawn
        // from here.
        if (!m_IsVidOperating)
            vidOpOut_do();
    });
}

void CVwCtrl::m_frmPrpVidMix_unload() {
    svc::guard("CVwCtrl.m_frmPrpVidMix_unload()", [&] {
        // The dialog is unloading itself: let go of it, so that switching off does not unload it again.
        frmPrpVidMix* d = m_frmPrpVidMix.get();
        m_frmPrpVidMix.reset();
        if (d)
            d->deleteLater();
        // Naming the running kind switches it off; with the member already empty, vidOp_dlgClose
        // finds no dialog.
        if (m_VidOp == VIDOP_MIX)
            setVidOp(VIDOP_MIX);
        frmParent_ctrlsEnable();
    });
}

void CVwCtrl::m_frmPrpVidStrobo_params(int32_t nNumFraFill, int32_t nThreshold) {
    svc::guard("CVwCtrl.m_frmPrpVidStrobo_params()", [&] {
        // The mixer receives these two only in stroboStart, so a change takes effect by starting
        // over, whereas the mix settings go to the mixer directly.
        m_StroboNumFraFill = nNumFraFill;
        m_StroboThreshold = nThreshold;
        m_StroboIs1stFra = true;
        if (!m_IsVidOperating)
            vidOpOut_do();
    });
}

void CVwCtrl::m_frmPrpVidStrobo_unload() {
    svc::guard("CVwCtrl.m_frmPrpVidStrobo_unload()", [&] {
        frmPrpVidStrobo* d = m_frmPrpVidStrobo.get();
        m_frmPrpVidStrobo.reset();
        // The dialog is still inside its own Unload here, so it may only be deleted later.
        if (d)
            d->deleteLater();
        if (m_VidOp == VIDOP_STROBO)
            setVidOp(VIDOP_STROBO);
        frmParent_ctrlsEnable();
    });
}
