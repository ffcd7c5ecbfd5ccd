/*
 * Runs one video view on a form: its panel with border, caption, video control, still picture and
 * timeline, and the file shown in it. ctrls_load builds the controls, vidLoadFile opens a file and
 * copies its data into the members, and the resize steps lay everything out from the border. A
 * change of mode, mirroring or rotation opens the file again through reopen. A passive view closes
 * its video and shows a still picture instead. preTerminate must run before destruction; it takes
 * down the controls first and then the measuring objects they point to.
 */
#include "app/view/cvw.h"

#include "app/services/guard.h"
#include "app/services/m_gui.h"
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/services/replayerror.h"
#include "platform/com/factory.h"
#include "platform/com/picture.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "viewctl/vxvview.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace {

// Added to the mode word for AVIOpen. Since it is added and not or-ed, the word handed in must not
// hold it yet: 131072 + 131072 would give 262144, a different bit.
constexpr int32_t kModeOpenFlag = 131072;
constexpr int32_t kRotationMask = 16775423; // every bit but the three rotation bits, and no high byte
// Single bits above the low byte of the mode word. The low byte holds the way the file is read,
// which Fields, JVC100 and the like compare after masking with 0xFF.
constexpr int32_t kRotate90 = 256, kRotate180 = 512, kRotate270 = 1024, kFlip = 2048;

constexpr int32_t kColorFocus = M_Misc::RGB(0, 102, 204);
constexpr int32_t kColorPassive = M_Misc::RGB(120, 120, 140);
constexpr int32_t kColorActive = M_Misc::RGB(60, 138, 216);
constexpr int32_t kSelBack = M_Misc::RGB(248, 242, 180);
constexpr int32_t kSelFore = M_Misc::RGB(90, 70, 70);
constexpr int32_t kUnselFore = M_Misc::RGB(110, 110, 130);

using svc::need;
using svc::raiseNotSet;

int32_t round0(double v) {
    return vb::CLng(v);
}

// a + b as a 32-bit Long: leaving the range is an overflow error.
int32_t addL(int32_t a, int32_t b) {
    // A double holds the sum of two 32-bit numbers exactly, so the addition cannot wrap before
    // CLng tests the range.
    return vb::CLng(double(a) + double(b));
}

// The word a file was opened in. With the flag of our engine the replay object chose fields or full
// frames by the file; a frame file, which it does not read, takes full frames.
int32_t openedMode(ViewControl& vv, int32_t asked) {
    if (!(asked & AVIMODE_FIELDS_IF_INTERLACED))
        return asked;
    const com::Ptr<com::IDispatch> avi = vv.AVI();
    com::Variant open, mode;
    // A missing object, a failing property or a closed file falls through to the last line, which
    // answers the asked word without the flag.
    if (avi && com::SUCCEEDED(com::getPropertyByName(avi.get(), QStringLiteral("IsOpen"), open)) &&
        open.toBool() && com::SUCCEEDED(com::getPropertyByName(avi.get(), QStringLiteral("AVIMode"), mode)))
        return mode.toInt32();
    return asked & ~AVIMODE_FIELDS_IF_INTERLACED;
}

// Turns a failed COM result into a raised error, which ends the guarded body it is called from.
// Success codes other than S_OK pass.
void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

} // namespace

CVw::CVw() {
    vars_init();
}

CVw::~CVw() {
    // The owner is expected to have called preTerminate. If it has not, this is reported and the
    // clean-up is done here, so the controls do not stay behind on the form.
    if (!m_PreTerm) {
        M_Msg::errMsg(QStringLiteral("CVw.Class_Terminate()"), QStringLiteral("m_PreTerm = False"));
        preTerminate();
    }
}

QString CVw::idxText() const {
    return QStringLiteral("m_Idx = ") + QString::number(m_Idx);
}

void CVw::vars_init() {
    svc::guard("CVw.vars_init()", [&] {
        m_VwCtrlMode = VWCTRLMODE_ACTIVE;
        m_VwType = VWTYPE_NONE;
        m_LineWidth = 1;
        m_VwAction = 0;
        m_VwActionSave = 0;
        m_gidCalib = -1;
        m_gidHit = -1;
        com::HRESULT hr = com::S_OK;
        m_vxCal2Ds = com::createInstance<measure::ICalibFactory>(measure::CLSID_CalibFactory, &hr);
        check(hr);
        m_vxGis = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList, &hr);
        check(hr);
        m_vxGraphics = com::createInstance<measure::IStillContainer>(measure::CLSID_StillContainer, &hr);
        check(hr);
        // The two lists belong to the still container, so it has to exist before they can be
        // fetched. They stay the same objects until vars_free and are shared with the view control
        // and the label placement.
        check(m_vxGraphics->get_DistanceList(&m_vxDists));
        check(m_vxGraphics->get_AngleList(&m_vxAngles));
        // The item list places the measurements' labels beside their lines and arcs.
        if (auto labels = m_vxGis.query<measure::IFigureLabels>())
            check(labels->SetFigures(m_vxAngles.get(), m_vxDists.get()));
        m_vxGiClock = nullptr;
    });
}

// Counterpart of vars_init. The links between the objects are cut before the objects are released,
// and the null tests let it run after a vars_init that stopped halfway.
void CVw::vars_free() {
    svc::guard("CVw.vars_free()", [&] {
        m_VwCtrl = nullptr;
        m_modeUndo = nullptr;
        if (m_vxCal2Ds)
            m_vxCal2Ds->CloseFactory();
        m_vxCal2Ds = nullptr;
        m_vxCal2D = nullptr;
        m_vxGiClock = nullptr;
        // The item list was given the raw pointers of both lists, so it has to let go of them
        // before they are emptied and released below.
        if (auto labels = m_vxGis.query<measure::IFigureLabels>())
            labels->SetFigures(nullptr, nullptr);
        if (m_vxGis)
            m_vxGis->RemoveAll();
        m_vxGis = nullptr;
        m_vxGiDrw = nullptr;
        m_vxGraphics = nullptr;
        // Empties a list from its end, because removing an object moves up those behind it. With
        // three objects it removes 3, 2 and 1; counting upwards would skip some. The positions
        // start at 1, and n stays 0 when the count call writes nothing.
        auto clear = [](com::Ptr<measure::IStillList>& list) {
            if (!list)
                return;
            int32_t n = 0;
            list->ObjectCount(&n);
            for (int32_t i = n; i >= 1; --i)
                list->RemoveObject(i);
            list = nullptr;
        };
        clear(m_vxDists);
        m_vxDistDrw = nullptr;
        clear(m_vxAngles);
        m_vxAngleDrw = nullptr;
        m_picOp = nullptr;
    });
}

void CVw::preTerminate() {
    svc::guard("CVw.preTerminate()", [&] {
        // The controls go first: the view control still holds raw pointers to the lists that
        // vars_free releases.
        ctrls_unload();
        vars_free();
        // Tells the destructor that the clean-up is done.
        m_PreTerm = true;
    });
}

// ---------------------------------------------------------------- controls

void CVw::ctrls_load(CVwCtrlIface* pVwCtrl, int32_t nIdx, forms::Form* frm, forms::Control* cont) {
    svc::guardX(
        "CVw.ctrls_load()", [&] { return idxText(); },
        [&] {
            // The owner and the form are kept as plain pointers and not owned; both must stay
            // alive until ctrls_unload clears them.
            m_VwCtrl = pVwCtrl;
            m_Idx = vb::CInt(nIdx);
            m_frmParent = frm;
            forms::Controls& ctrls = need(frm).controls();
            const int32_t back = cont ? cont->backColor() : frm->backColor();

            // The controls are created by name, and the names are kept because ctrls_unload
            // removes the controls by them. The id at the end keeps several views on one form
            // apart.
            m_picPanelName = QStringLiteral("CVw_picPanel_") + M_GUI::getId();
            m_picPanel = qobject_cast<forms::PictureBox*>(
                ctrls.Add(QStringLiteral("VB.PictureBox"), m_picPanelName, cont));
            forms::PictureBox& panel = need(m_picPanel);
            panel.setAppearance(0);
            panel.setBackColor(back);
            panel.setBorderStyle(0);
            // A provisional size; the real one comes with setXYWH or setWH, which also lay out the
            // contents.
            panel.Move(0, 0, 500, 500);
            panel.setScaleMode(3);
            panel.setVisible(false);

            m_shpBrdName = QStringLiteral("CVw_shpBrd_") + M_GUI::getId();
            // The border and the controls after it get the panel as their container, so moving or
            // hiding the panel takes them along and their positions count from its corner.
            m_shpBrd =
                qobject_cast<forms::Shape*>(ctrls.Add(QStringLiteral("VB.Shape"), m_shpBrdName, &panel));
            forms::Shape& brd = need(m_shpBrd);
            brd.setBackStyle(0);
            brd.setBorderColor(forms::SysColorGrayText);
            brd.setBorderWidth(1);
            brd.setVisible(true);
            brd.ZOrder(0);

            m_lblFileName = QStringLiteral("CVw_lblFile_") + M_GUI::getId();
            m_lblFile = qobject_cast<forms::Label*>(
                ctrls.Add(QStringLiteral("UniToolbox.UniLabel.10"), m_lblFileName, &panel));
            forms::Label& lbl = need(m_lblFile);
            lbl.setBackColor(panel.backColor());
            lbl.setBorderStyle(1);
            lbl.setAutoSize(true);
            // Stands in until a file or a video operation gives the caption: view 3 shows <3>.
            lbl.setCaption(QStringLiteral("<") + QString::number(m_Idx) + QStringLiteral(">"));
            lbl.setEnabled(true);
            lbl.setFontName(QStringLiteral("Tahoma"));
            lbl.setFontSize(10);
            lbl.setForeColor(forms::SysColorGrayText);
            lbl.setVisible(true);

            m_imgVidName = QStringLiteral("CVw_imgVid_") + M_GUI::getId();
            m_imgVid =
                qobject_cast<forms::Image*>(ctrls.Add(QStringLiteral("VB.Image"), m_imgVidName, &panel));
            forms::Image& img = need(m_imgVid);
            img.setAppearance(0);
            img.setStretch(true);
            img.setVisible(false);

            m_vxVVwName = QStringLiteral("CVw_vxVVw_") + M_GUI::getId();
            m_vxVVw = ctrls.Add(QString::fromLatin1(kVXVViewProgId), m_vxVVwName, &panel);
            // The control may implement ViewControl itself or need an adapter. Either way the rest
            // of the class works through m_vv, which owns nothing; m_vvAdapter owns the adapter if
            // there is one.
            if (auto* direct = dynamic_cast<ViewControl*>(m_vxVVw)) {
                m_vv = direct;
            } else {
                m_vvAdapter = adaptViewControl(m_vxVVw);
                m_vv = m_vvAdapter.get();
            }
            // Reached when the control could not be created as well as when no adapter fits it.
            // Without m_vv nothing below can work, so loading ends here.
            if (!m_vv)
                svc::raise(win::ErrTypeMismatch, QStringLiteral("Type mismatch"));
            m_vv->setBackColor(0);
            m_vv->setLCID(M_Rc::lcid_shown());
            m_vxVVw->setVisible(true);
            // Hands over raw pointers to the objects made in vars_init. ctrls_unload takes them
            // back with nulls before vars_free releases the objects.
            m_vv->setCollections(m_vxGis.get(), m_vxDists.get(), m_vxAngles.get());
            vxVVw_connect();

            m_vxDia_load(ctrls, panel);

            // The timeline comes last, when the panel and the view control it works with through
            // this view are in place.
            m_TL = std::make_unique<CTL>();
            m_TL->ctrls_load(this, m_frmParent, &panel);
        });
}

void CVw::ctrls_unload() {
    svc::guardX(
        "CVw.ctrls_unload()", [&] { return idxText(); },
        [&] {
            // Takes down in the reverse order of loading: the timeline first, as it refers back to
            // this view, then the controls on the panel, and the panel last. The tests for null
            // and for empty names allow a second call.
            if (m_TL) {
                m_TL->preTerminate();
                m_TL.reset();
            }
            // Clearing the name afterwards makes a repeated unload skip the control instead of
            // looking for one that is gone.
            auto remove = [&](QString& name) {
                if (m_frmParent && !name.isEmpty())
                    M_GUI::frm_rmCtrl(m_frmParent, name, false);
                name.clear();
            };
            m_keyFilter = nullptr;
            remove(m_vxDiaName);
            m_vxDia = nullptr;
            if (m_vv) {
                // The file is closed and the lists are taken back while the control still exists.
                m_vv->AVIClose();
                m_vv->setCollections(nullptr, nullptr, nullptr);
            }
            // m_vv points either to the control or to the adapter, so it is cleared before both of
            // them go.
            m_vv = nullptr;
            m_vvAdapter.reset();
            remove(m_vxVVwName);
            m_vxVVw = nullptr;
            remove(m_imgVidName);
            m_imgVid = nullptr;
            remove(m_lblFileName);
            m_lblFile = nullptr;
            remove(m_shpBrdName);
            m_shpBrd = nullptr;
            remove(m_picPanelName);
            m_picPanel = nullptr;
            // Cleared after the last removal, because remove needs the form.
            m_frmParent = nullptr;
            m_VwCtrl = nullptr;
        });
}

// Answers 0 before the label exists, so the layout can be computed without it.
int32_t CVw::labelHeight() const {
    return m_lblFile ? m_lblFile->height() : 0;
}

// The width left for a picture inside the border, with a margin of 20 in all: a border 300 wide
// leaves 280. A narrow border gives a negative number, which the callers must limit.
int32_t CVw::usableWidth() const {
    return round0(double(need(m_shpBrd).width()) - 20);
}

// The label covers the upper edge of the border with its lower half, so that half is taken off
// along with a margin of 8. A border 200 high and a label 17 high leave 200 - 8 - 8 = 184. This
// too can be negative.
int32_t CVw::usableHeight() const {
    return round0(double(need(m_shpBrd).height()) - double(vb::intDiv(labelHeight(), 2)) - 8);
}

// The border goes first, since the label, the view control and the still picture take their places
// from it.
void CVw::ctrls_resize() {
    // Each step reports its own failure; the later ones still run.
    m_shpBrd_resize();
    m_lblFile_resize();
    m_vxVVw_resize();
    m_imgVid_resize();
    m_TL_resize();
    m_vxDia_resize();
}

void CVw::m_shpBrd_resize() {
    svc::guardX(
        "CVw.m_shpBrd_resize()", [&] { return idxText(); },
        [&] {
            forms::PictureBox& panel = need(m_picPanel);
            forms::Shape& brd = need(m_shpBrd);
            const int32_t W = panel.scaleWidth();
            const int32_t H = panel.scaleHeight();
            // Puts the border's upper edge at half the label's height, so that it runs behind the
            // middle of the label: a label 17 high gives 9.
            const int32_t top = vb::intDiv(labelHeight(), 2) + 1;
            int32_t h = H - top;
            // Two modes play a part here: the owner's, asked through m_VwCtrl, and this view's own
            // in m_VwCtrlMode. While the owner is active, a file view leaves room below the border
            // for the timeline and, if shown, the audio track. With a panel 400 high, top 9,
            // timeline 60 and track 50, the border gets 281.
            if (need(m_VwCtrl).VwCtrlMode() == VWCTRLMODE_ACTIVE && isFile()) {
                const int32_t D = m_ShowAudioTrack && m_vxDia ? m_vxDia->height() : 0;
                h = H - top - need(m_TL.get()).Height() - D;
            }
            // A panel smaller than what it holds gets an empty border, never a negative size.
            brd.Move(0, top, std::max(0, W), std::max(0, h));
            if (m_VwCtrlMode == VWCTRLMODE_ACTIVE) {
                brd.setBorderWidth(3);
                // The thicker line needs room on both sides, so the border moves in by one at the
                // left and the right: from left 0 and width 300 to left 1 and width 298.
                brd.Move(brd.left() + 1, brd.top() - 1, std::max(0, brd.width() - 2), brd.height());
            } else {
                brd.setBorderWidth(1);
            }
            // The focus colour wins over the mode; without the focus, the mode decides between the
            // other two.
            brd.setBorderColor(m_Focus ? kColorFocus
                                       : (m_VwCtrlMode != VWCTRLMODE_ACTIVE ? kColorPassive : kColorActive));
        });
}

void CVw::m_lblFile_resize() {
    svc::guardX(
        "CVw.m_lblFile_resize()", [&] { return idxText(); },
        [&] {
            forms::Label& lbl = need(m_lblFile);
            forms::Shape& brd = need(m_shpBrd);
            if (lbl.width() >= brd.width()) {
                // Too wide: the middle of the name gives way, so its start and its extension stay
                // readable; the tool tip keeps the full path.
                const QString text = lbl.caption();
                const QFontMetrics fm(lbl.widget()->font());
                // What the label adds around its text. A label 220 wide with a text of 210 has a
                // frame of 10, so a border of 200 leaves 200 - 10 - 1 = 189 for the text, and the
                // label ends up narrower than the border.
                const int32_t frame = lbl.width() - fm.horizontalAdvance(text);
                const int32_t room = std::max(0, brd.width() - frame - 1);
                lbl.setCaption(fm.elidedText(text, Qt::ElideMiddle, room));
                // The label's own measure can differ from that of the font metrics. A second pass
                // takes off the excess and one more: a label still 203 wide in a border of 200
                // gets 189 - 4 = 185 for its text.
                if (lbl.width() >= brd.width() && room > 0)
                    lbl.setCaption(
                        fm.elidedText(text, Qt::ElideMiddle, room - (lbl.width() - brd.width() + 1)));
            }
            if (m_Selected) {
                lbl.setBorderStyle(1);
                lbl.setBackColor(kSelBack);
                lbl.setForeColor(kSelFore);
            } else {
                lbl.setBorderStyle(0);
                // An unselected label takes the panel's colour, so it looks transparent and still
                // hides the border line behind it.
                lbl.setBackColor(need(m_picPanel).backColor());
                lbl.setForeColor(kUnselFore);
            }
            // Centring comes last because the label sizes itself, and both the caption and the
            // border style can change its width. A label of 120 on a border at 1 with width 298
            // lands at 1 + 89 = 90.
            lbl.Move(brd.left() + vb::intDiv(round0(double(brd.width()) - lbl.width()), 2), 0);
        });
}

void CVw::m_vxVVw_resize() {
    svc::guardX(
        "CVw.m_vxVVw_resize()", [&] { return idxText(); },
        [&] {
            if (!isFile() || m_VwCtrlMode != VWCTRLMODE_ACTIVE)
                return;
            // Sets the size of the window, which the centring below reads, so it has to come
            // first.
            m_vxVVw_zoom();
            forms::Control& vv = need(m_vxVVw);
            forms::Shape& brd = need(m_shpBrd);
            const int32_t lh2 = vb::intDiv(labelHeight(), 2);
            // Vertically the picture is centred in the part of the border below the label. With
            // top 8, height 280, a label 16 high and a window 200 high, it lands at 8 + 8 + (280 -
            // 8 - 200) / 2 = 52.
            vv.Move(brd.left() + vb::intDiv(round0(double(brd.width()) - vv.width()), 2),
                    brd.top() + lh2 + vb::intDiv(round0(double(brd.height()) - lh2 - vv.height()), 2));
        });
}

void CVw::m_imgVid_resize() {
    svc::guardX(
        "CVw.m_imgVid_resize()", [&] { return idxText(); },
        [&] {
            const bool ctrlActive = need(m_VwCtrl).VwCtrlMode() == VWCTRLMODE_ACTIVE;
            const bool active = m_VwCtrlMode == VWCTRLMODE_ACTIVE;
            // The still picture has a place in two cases: a file view that is passive together
            // with its owner, and an active output of a video operation under an active owner. In
            // other cases it stays where it is.
            if (!((!ctrlActive && !active && isFile()) || (ctrlActive && active && m_VwType == VWTYPE_VIDOP)))
                return;
            if (m_AviWidth <= 0 || m_AviHeight <= 0)
                return;
            // The picture is shrunk to fit but not enlarged beyond 100 percent; the lower limit
            // catches the negative room of a tiny border.
            const int32_t z = std::max(
                0, std::min(M_Misc::getZoom(usableWidth(), usableHeight(), m_AviWidth, m_AviHeight), 100));
            forms::Image& img = need(m_imgVid);
            forms::Shape& brd = need(m_shpBrd);
            int32_t w = round0(double(z) * m_AviWidth / 100);
            int32_t h = round0(double(z) * m_AviHeight / 100);
            // An output without fitting sources has no size (1 x 1, black): it shows as a black screen
            // over the whole area, not as a dot.
            if (m_VwType == VWTYPE_VIDOP && m_AviWidth == 1 && m_AviHeight == 1) {
                w = std::max(0, usableWidth());
                h = std::max(0, usableHeight());
            }
            // The same centring as in m_vxVVw_resize, so the still picture and the video it
            // replaces share their middle.
            const int32_t lh2 = vb::intDiv(labelHeight(), 2);
            img.Move(brd.left() + vb::intDiv(round0(double(brd.width()) - w), 2),
                     brd.top() + lh2 + vb::intDiv(round0(double(brd.height()) - lh2 - h), 2), w, h);
        });
}

void CVw::m_TL_resize() {
    svc::guardX(
        "CVw.m_TL_resize()", [&] { return idxText(); },
        [&] {
            if (need(m_VwCtrl).VwCtrlMode() != VWCTRLMODE_ACTIVE || m_VwCtrlMode != VWCTRLMODE_ACTIVE ||
                !isFile())
                return;
            forms::PictureBox& panel = need(m_picPanel);
            CTL& tl = need(m_TL.get());
            const int32_t T = tl.Height();
            // The timeline fills the bottom of the panel over its full width: height 60 in a panel
            // of 400 puts it at 340. m_shpBrd_resize subtracts the same Height(), which keeps the
            // border clear of it.
            tl.setXYWH(0, panel.scaleHeight() - T, panel.scaleWidth(), T);
        });
}

void CVw::ctrls_enable(bool b) {
    svc::guard("CVw.ctrls_enable()", [&] {
        need(m_TL.get()).ctrls_enable(b);
        // Set after the timeline has taken the change, so an error raised there leaves the old
        // state standing.
        m_Enabled = b;
    });
}

void CVw::ctrls_focus(bool b) {
    svc::guard("CVw.ctrls_focus()", [&] {
        m_Focus = b;
        ctrls_highlight();
    });
}

// The colours are set in the two resize steps, so a change of focus or selection simply runs them
// again. The border goes first, as the label is placed on it.
void CVw::ctrls_highlight() {
    svc::guard("CVw.ctrls_highlight()", [&] {
        m_shpBrd_resize();
        m_lblFile_resize();
    });
}

void CVw::ctrls_setRcStr() {
    svc::guard("CVw.ctrls_setRcStr()", [&] {
        need(m_TL.get()).ctrls_setRcStr();
        need(m_vv).setLCID(M_Rc::lcid_shown());
    });
}

// Showing or hiding the panel is enough, as the other controls lie on it and keep their own
// visibility.
void CVw::ctrls_visible(bool b) {
    svc::guardX(
        "CVw.ctrls_visible()", [&] { return idxText(); }, [&] { need(m_picPanel).setVisible(b); });
}

void CVw::addXY(int32_t dx, int32_t dy) {
    svc::guard("CVw.addXY()", [&] {
        forms::PictureBox& p = need(m_picPanel);
        // Both sums are formed before the panel moves, so an overflow leaves it where it was.
        p.Move(addL(p.left(), dx), addL(p.top(), dy));
    });
}

void CVw::setXY(int32_t nX, int32_t nY) {
    // No new layout is needed: the contents are placed relative to the panel, and its size stays
    // the same.
    svc::guard("CVw.setXY()", [&] { need(m_picPanel).Move(nX, nY); });
}

void CVw::setXYWH(int32_t nX, int32_t nY, int32_t nW, int32_t nH) {
    svc::guard("CVw.setXYWH()", [&] {
        // A negative size is taken as 0, so a form that is too small ends in an empty panel.
        need(m_picPanel).Move(nX, nY, std::max(0, nW), std::max(0, nH));
        ctrls_resize();
    });
}

void CVw::setWH(int32_t nW, int32_t nH) {
    svc::guard("CVw.setWH()", [&] {
        forms::PictureBox& p = need(m_picPanel);
        p.Move(p.left(), p.top(), std::max(0, nW), std::max(0, nH));
        ctrls_resize();
    });
}

// Stays true while the view is passive, since the mode changes but the type does not. Use isSrc
// where the video itself has to be open.
bool CVw::isFile() const {
    return m_VwType == VWTYPE_FILE;
}

// A passive file view does not count as a source: its video is closed and just the still picture
// is left.
bool CVw::isSrc() const {
    return m_VwCtrlMode == VWCTRLMODE_ACTIVE && m_VwType == VWTYPE_FILE;
}

// ---------------------------------------------------------------- file, modes, caption

bool CVw::vidLoadFile(const QString& sFileName, int32_t nAviMode, int32_t nAviOffsetX, int32_t nAviOffsetY,
                      int32_t nAviZoom) {
    // Opens the file and takes over its data. When AVIOpen answers anything but 0, the result is
    // false and no member has changed yet; reopen relies on this to bring back the old file.
    return svc::guard("CVw.vidLoadFile()", [&] {
        ViewControl& vv = need(m_vv);
        const int32_t r = vv.AVIOpen(sFileName, addL(nAviMode, kModeOpenFlag));
        if (r != 0) {
            // Skips the message when the control has already shown one for this file and result,
            // so the user does not see two.
            if (!vxvview::aviOpenShownItself(sFileName, r))
                M_Msg::errMsg(QStringLiteral("CVw.vidLoadFile()"),
                              svc::replayErrorText("AVIOpen", r, sFileName));
            return false;
        }
        // Keeps the word the file was really opened in, which can differ from the asked one.
        // reopen compares against it to tell whether a change is needed.
        m_AviMode = openedMode(vv, nAviMode);
        m_AviFileName = vv.AVIFilename();
        m_AviNumFrames = vv.AVINumberOfFrames();
        m_AviFrameRate = M_Misc::s2d(vv.AVIFrameRate());
        m_AviWidth = vv.AVIWidth();
        m_AviHeight = vv.AVIHeight();
        // AVI_KEEP takes the offset the control has now; another value replaces it. Either way the
        // member and the control are set to the same number below.
        m_AviOffsetX = nAviOffsetX != AVI_KEEP ? nAviOffsetX : vv.HorizontalOffset();
        m_AviOffsetY = nAviOffsetY != AVI_KEEP ? nAviOffsetY : vv.VerticalOffset();
        m_AviZoom = nAviZoom;
        vv.setHorizontalOffset(m_AviOffsetX);
        vv.setVerticalOffset(m_AviOffsetY);
        // Set before the caption, because m_lblFile_setCaption chooses the text by the type.
        m_VwType = VWTYPE_FILE;
        m_lblFile_setCaption();
        need(m_TL.get()).vidInit();
        vv.QuickRefresh();
        // The timeline shows while the owner is active, whatever the mode of this view.
        m_TL->ctrls_visible(need(m_VwCtrl).VwCtrlMode() == VWCTRLMODE_ACTIVE);
        return true;
    });
}

void CVw::m_lblFile_setCaption() {
    svc::guard("CVw.m_lblFile_setCaption()", [&] {
        forms::Label& lbl = need(m_lblFile);
        if (m_VwType == VWTYPE_FILE) {
            const QString path = need(m_vv).AVIFilename();
            // The label shows the bare name, so a path ending in clips/run1.avi reads run1.avi;
            // the tool tip has the whole path.
            lbl.setCaption(QFileInfo(path).fileName());
            lbl.setToolTipText(path);
        } else if (m_VwType == VWTYPE_VIDOP) {
            const int32_t op = need(m_VwCtrl).VidOp();
            QString caption;
            switch (op) {
            case VIDOP_MIX:
                caption = QStringLiteral("<Mix>");
                break;
            case VIDOP_SPLIT:
                caption = QStringLiteral("<Split>");
                break;
            case VIDOP_STROBO:
                caption = QStringLiteral("<Stroboscope>");
                break;
            default:
                // An unknown operation is reported but still gets a caption, so the label does not
                // keep the name of an earlier file.
                M_Msg::errMsg(QStringLiteral("CVw.m_lblFile_setCaption()"),
                              QStringLiteral("m_VidOp = ") + QString::number(op));
                caption = QStringLiteral("<?>");
            }
            lbl.setCaption(caption);
            // An output has no file, so the tool tip of an earlier one is removed.
            lbl.setToolTipText(QString());
        }
    });
}

void CVw::vidShowInfoMsg() {
    svc::guardX(
        "CVw.vidShowInfoMsg()", [&] { return idxText(); },
        [&] {
            if (m_VwType != VWTYPE_FILE)
                return;
            const QString crlf = QStringLiteral("\r\n");
            // The length in seconds is worked out from the number of frames and the rate: 250
            // frames at 25 per second show as 10.000.
            const QString text = m_AviFileName + crlf + crlf + M_Rc::getRcStr(1028) + QStringLiteral(": ") +
                                 QString::number(m_AviNumFrames) + crlf + M_Rc::getRcStr(1029) +
                                 QString::number(m_AviFrameRate, 'f', 3) + crlf + M_Rc::getRcStr(1030) +
                                 QString::number(double(m_AviNumFrames) / m_AviFrameRate, 'f', 3) +
                                 M_Rc::getRcStr(1021) + crlf + M_Rc::getRcStr(2417) +
                                 QString::number(m_AviWidth) + crlf + M_Rc::getRcStr(2418) +
                                 QString::number(m_AviHeight);
            QString title;
            M_Msg::msgUsr(text, 0, title);
        });
}

bool CVw::vidShowFra(int32_t fraNr) {
    return svc::guard("CVw.vidShowFra()", [&] {
        ViewControl& vv = need(m_vv);
        const int32_t n = vv.AVINumberOfFrames();
        // A frame outside the file is moved to the nearest end: with 100 frames, -5 becomes 0 and
        // 120 becomes 99.
        if (fraNr < 0)
            fraNr = 0;
        if (fraNr >= n)
            fraNr = n - 1;
        // False means that nothing new was shown, which includes asking for the frame already on
        // screen. The stop watch is then left alone too.
        if (vv.AVIFrame() == fraNr)
            return false;
        vv.setAVIFrame(fraNr);
        if (m_vxGiClock && m_TL) {
            // The timeline may move its time before or after the frame: the stop watch reads the
            // time of the frame shown.
            CTL& tl = *m_TL;
            // If the timeline's time falls on this frame, its own clock reading is used. Otherwise
            // the reading is the frame's time less the start of the clock: a frame at 2.0 s with
            // the clock started at 0.5 s reads 1.5.
            clock_update(tl.time2fraNr(tl.m_Time) == fraNr ? tl.ClockTime()
                                                           : tl.fraNr2time(fraNr) - tl.m_ClockTime0);
        }
        return true;
    });
}

// A pass of playback never waits for a picture: a view whose next picture is not made yet keeps the
// one it shows, and its reader catches up meanwhile, so one late view does not hold the others.
bool CVw::vidPlayShowFra(int32_t fraNr) {
    bool ready = true;
    const bool ok = svc::guard("CVw.vidShowFra()", [&] {
        ViewControl& vv = need(m_vv);
        // The upper limit is held at 0 or more because std::clamp needs its limits in order, and a
        // file without frames would give -1.
        const int32_t f = std::clamp(fraNr, 0, std::max(0, vv.AVINumberOfFrames() - 1));
        // Just a step forwards can find its picture missing; the current frame and earlier ones
        // count as ready without asking.
        ready = f <= vv.AVIFrame() || vv.AVIFrameReady(f);
        return true;
    });
    // After an error in the test above, the frame is not tried, so the same trouble is not
    // reported twice. The result is also false when the frame is already on screen.
    return ok && ready && vidShowFra(fraNr);
}

void CVw::reopen(int32_t word, const char* routine, bool back) {
    svc::guardX(
        routine, [&] { return idxText(); },
        [&] {
            // The control takes its mode when it opens a file, so a change means opening again. An
            // unchanged word is left out, which spares the user a needless reload.
            if (word == m_AviMode)
                return;
            // Taken down before vidLoadFile, which overwrites the mode and the size; the graphic
            // objects need the old values to follow the picture.
            const int32_t oldMode = m_AviMode;
            const int32_t frame = vxVVw_AVIFrame();
            const int32_t oldW = m_AviWidth, oldH = m_AviHeight;
            if (vidLoadFile(m_AviFileName, word, m_AviOffsetX, m_AviOffsetY, m_AviZoom)) {
                // An earlier attempt that failed altogether may have hidden the control, so it is
                // shown again here if the view is active.
                need(m_vxVVw).setVisible(m_VwCtrlMode == VWCTRLMODE_ACTIVE);
                m_vxVVw_resize();
                graphObj_followMode(oldMode, oldW, oldH, back);
                return;
            }
            // The control may have let the old file go: open it again as the view still describes
            // it, so view, timeline and control agree.
            ViewControl& vv = need(m_vv);
            if (vv.AVIOpen(m_AviFileName, addL(oldMode, kModeOpenFlag)) == 0) {
                vv.setHorizontalOffset(m_AviOffsetX);
                vv.setVerticalOffset(m_AviOffsetY);
                // The new opening does not know the frame shown before, so it is set again if
                // there was one.
                if (frame >= 0)
                    vv.setAVIFrame(frame);
                m_vxVVw_resize();
                vv.QuickRefresh();
                return;
            }
            // The file cannot be opened at all any more: the control shows nothing, so the view
            // offers no picture and takes no timeline input until a mode is set that opens again.
            need(m_vxVVw).setVisible(false);
            need(m_TL.get()).ctrls_enable(false);
        });
}

// The low byte of the mode word is a number and not a set of bits: 0 is full frames, 1 fields, 3
// to 5 the JVC ways. It must be compared as a whole, since 5 also has bit 1 set.
bool CVw::Fields() const {
    return (m_AviMode & 0xFF) == 1;
}
// This setter and those for the other ways of reading hand over a whole word, without the mirror
// and rotation bits: a word of 2049, fields and mirrored, becomes 0 when fields are turned off.
void CVw::setFields(bool b) {
    reopen(b ? 1 : 0, "CVw.Let.Fields()");
}
bool CVw::Fullframes() const {
    return (m_AviMode & 0xFF) == 0;
}
void CVw::setFullframes(bool) {
    reopen(0, "CVw.Let.FullFrames()");
}
bool CVw::JVC100() const {
    return (m_AviMode & 0xFF) == 3;
}
void CVw::setJVC100(bool b) {
    reopen(b ? 3 : 0, "CVw.Let.JVC100()");
}
bool CVw::JVC100Vert() const {
    return (m_AviMode & 0xFF) == 4;
}
void CVw::setJVC100Vert(bool b) {
    reopen(b ? 4 : 0, "CVw.Let.JVC100Vert()");
}
bool CVw::JVC200() const {
    return (m_AviMode & 0xFF) == 5;
}
void CVw::setJVC200(bool b) {
    reopen(b ? 5 : 0, "CVw.Let.JVC200()");
}
bool CVw::Mirror() const {
    return (m_AviMode & kFlip) != 0;
}
// Changes the one mirror bit and keeps the rest of the word: 1 becomes 2049 and back again.
void CVw::setMirror(bool b) {
    reopen(b ? (m_AviMode | kFlip) : (m_AviMode & ~kFlip), "CVw.Mirror()");
}
// setRotation sets at most one of the three bits, so the order of the tests does not matter for
// words made there.
int32_t CVw::Rotation() const {
    if (m_AviMode & kRotate90)
        return 90;
    if (m_AviMode & kRotate180)
        return 180;
    if (m_AviMode & kRotate270)
        return 270;
    return 0;
}
void CVw::setRotation(int32_t degrees) {
    // The old rotation is cleared first, so that two bits cannot be set together. A word of 2305
    // (fields, 90 degrees, mirrored) becomes 2049 and, for 180 degrees, 2561. Degrees other than
    // the three below leave the picture upright.
    int32_t word = m_AviMode & kRotationMask;
    if (degrees == 90)
        word |= kRotate90;
    else if (degrees == 180)
        word |= kRotate180;
    else if (degrees == 270)
        word |= kRotate270;
    reopen(word, "CVw.Let.Rotation()");
}

// ---------------------------------------------------------------- zoom and pan

void CVw::m_vxVVw_zoom() {
    svc::guardX(
        "CVw.m_vxVVw_zoom()", [&] { return idxText(); },
        [&] {
            // Sets the control's zoom and the size of its window but leaves the window's corner
            // where it is; m_vxVVw_resize calls this first and then centres the window.
            ViewControl& vv = need(m_vv);
            forms::Control& win = need(m_vxVVw);
            const int32_t aw = vv.AVIWidth();
            const int32_t ah = vv.AVIHeight();
            const int32_t uw = usableWidth();
            const int32_t uh = usableHeight();
            if (m_AviZoom == AVIZOOM_FIT) {
                // Never below the control's least zoom, which it would refuse and keep an older one.
                const int32_t fit = aw > 0 && ah > 0 ? M_Misc::getZoom(uw, uh, aw, ah) : 0;
                vv.setZoom(std::clamp(fit, VXVVIEW_ZOOM_MIN, 100));
                // The window holds the picture at the zoom the control shows.
                const int32_t z = vv.Zoom();
                // At a zoom of 33, a picture of 720 x 576 gets a window of 238 x 190.
                win.Move(win.left(), win.top(), std::max(0, round0(double(z) * aw / 100)),
                         std::max(0, round0(double(z) * ah / 100)));
                return;
            }
            const int32_t Z = m_AviZoom;
            const int32_t w = round0(double(Z) * aw / 100);
            const int32_t h = round0(double(Z) * ah / 100);
            // Read before the new zoom is set, because the current offset is measured in the old
            // one.
            const int32_t z0 = vv.Zoom();
            vv.setZoom(Z);
            // The picture point under the zoom point stays put; the offset never leaves the picture.
            auto follow = [&](ZoomAnchor& a, int32_t offset, int32_t point, int32_t size, int32_t usable) {
                int32_t o = offset;
                if (z0 > 0) {
                    // a.frame is the picture point under the zoom point, in unzoomed pixels. It is
                    // worked out anew only if offset, point or zoom differ from what the last call
                    // left, so rounding does not add up over many steps. Offset 100 and point 150
                    // at zoom 100 give 250; at zoom 110 the offset becomes 275 - 150 = 125.
                    if (a.offset != offset || a.point != point || a.zoom != z0)
                        a.frame = double(addL(offset, point)) * 100.0 / z0;
                    o = round0(a.frame * Z / 100.0 - point);
                }
                // A picture 1100 wide in a room of 600 can be moved by 0 to 500; one that fits
                // gets 0.
                o = std::clamp(o, 0, std::max(0, size - usable));
                a.offset = o;
                a.point = point;
                a.zoom = Z;
                return o;
            };
            int32_t cw = w, ch = h;
            // Only a picture wider than the room is cut to it and gets an offset; one that fits
            // keeps its own width. The height is treated the same way on its own.
            if (w > uw) {
                cw = uw;
                m_AviOffsetX = follow(m_anchorX, m_AviOffsetX, m_ZoomX, w, uw);
                vv.setHorizontalOffset(m_AviOffsetX);
                // The control has the last word on the offset. If it changes the number, the next
                // call of follow sees the difference and finds its picture point anew.
                m_AviOffsetX = vv.HorizontalOffset();
            }
            if (h > uh) {
                ch = uh;
                m_AviOffsetY = follow(m_anchorY, m_AviOffsetY, m_ZoomY, h, uh);
                vv.setVerticalOffset(m_AviOffsetY);
                m_AviOffsetY = vv.VerticalOffset();
            }
            win.Move(win.left(), win.top(), std::max(0, cw), std::max(0, ch));
        });
}

void CVw::m_vxVVw_resetOffsetAndZoom() {
    svc::guard("CVw.m_vxVVw_resetOffsetAndZoom()", [&] {
        ViewControl& vv = need(m_vv);
        m_AviOffsetX = 0;
        m_AviOffsetY = 0;
        // The offsets are cleared here, in the members and in the control, because the fitting
        // branch of m_vxVVw_zoom does not touch them.
        vv.setHorizontalOffset(0);
        vv.setVerticalOffset(0);
        m_AviZoom = AVIZOOM_FIT;
        m_vxVVw_resize();
    });
}

void CVw::m_vxVVw_zoom100() {
    svc::guardX(
        "CVw.m_vxVVw_zoom100()", [&] { return idxText(); },
        [&] {
            ViewControl& vv = need(m_vv);
            // Switches between 100 percent and fitting; from any other zoom it goes to 100 first.
            m_AviZoom = m_AviZoom == 100 ? AVIZOOM_FIT : 100;
            // m_vxVVw_zoom starts from these zeros. Coming from zoom 50 with the zoom point at
            // 150, it holds picture point 300 and moves the offset to 150, as far as the picture
            // reaches.
            m_AviOffsetX = 0;
            m_AviOffsetY = 0;
            vv.setHorizontalOffset(0);
            vv.setVerticalOffset(0);
            m_vxVVw_resize();
        });
}

void CVw::m_vxVVw_step(int32_t dz, const char* routine) {
    svc::guardX(
        routine, [&] { return idxText(); },
        [&] {
            // While fitting, m_AviZoom is a marker and not a percentage, so the step starts from
            // the zoom the control shows: a picture fitted at 47 goes to 48. The view stops
            // fitting from then on.
            const int32_t z = m_AviZoom == AVIZOOM_FIT ? need(m_vv).Zoom() : m_AviZoom;
            // The control refuses zooms outside its range; stepping stops at its limits so the view's
            // zoom and the control's never part.
            m_AviZoom = std::clamp(addL(z, dz), VXVVIEW_ZOOM_MIN, VXVVIEW_ZOOM_MAX);
            m_vxVVw_resize();
        });
}

void CVw::m_vxVVw_zoomIn() {
    m_vxVVw_step(1, "CVw.m_vxVVw_zoomIn()");
}

void CVw::m_vxVVw_zoomOut() {
    m_vxVVw_step(-1, "CVw.m_vxVVw_zoomOut()");
}

void CVw::m_vxVVw_mvOffset(int32_t dx, int32_t dy) {
    svc::guardX(
        "CVw.m_vxVVw_mvOffset()", [&] { return idxText(); },
        [&] {
            ViewControl& vv = need(m_vv);
            forms::Control& win = need(m_vxVVw);
            const int32_t z = vv.Zoom();
            // No further than the zoomed picture reaches beyond the window.
            const int32_t maxX = std::max(0, round0(double(z) * vv.AVIWidth() / 100) - win.width());
            const int32_t maxY = std::max(0, round0(double(z) * vv.AVIHeight() / 100) - win.height());
            // A picture 720 wide at zoom 200 is 1440 wide and reaches 840 beyond a window of 600,
            // so an offset of 800 moved by 100 stops at 840.
            m_AviOffsetX = std::clamp(addL(m_AviOffsetX, dx), 0, maxX);
            m_AviOffsetY = std::clamp(addL(m_AviOffsetY, dy), 0, maxY);
            vv.setHorizontalOffset(m_AviOffsetX);
            vv.setVerticalOffset(m_AviOffsetY);
            // Read back so that the members agree with what the control accepted.
            m_AviOffsetX = vv.HorizontalOffset();
            m_AviOffsetY = vv.VerticalOffset();
        });
}

// ---------------------------------------------------------------- view mode and selection

void CVw::setVwCtrlMode(int32_t m) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVw.Let.VwCtrlMode()", [&] {
        // Only a file view changes its mode here; an output of a video operation ignores the call.
        if (m_VwType != VWTYPE_FILE || m == m_VwCtrlMode)
            return;
        ViewControl& vv = need(m_vv);
        forms::Image& img = need(m_imgVid);
        m_VwCtrlMode = m;
        if (m != VWCTRLMODE_ACTIVE) {
            // The still picture has to be taken before AVIClose, while the control still has a
            // frame to give.
            const com::Ptr<com::IPictureDisp> still = vv.Picture(0, 100, false, false);
            img.setPicture(QPixmap::fromImage(com::pictureImage(still.get())));
            vv.AVIClose();
            need(m_vxVVw).setVisible(false);
            img.setVisible(true);
            // This picture was made by the replay object of the file just closed, so it is
            // released as well.
            m_picOp = nullptr;
        } else {
            need(m_vxVVw).setVisible(true);
            // The stored mode, offsets and zoom go back in, so the view returns as it was left.
            if (vidLoadFile(m_AviFileName, m_AviMode, m_AviOffsetX, m_AviOffsetY, m_AviZoom)) {
                // The still picture goes once the video is open; if opening fails, it is still
                // there to be shown.
                img.setPicture(QPixmap());
                img.setVisible(false);
            } else {
                // Without its video the view cannot be active: it stays passive with its still picture.
                m_VwCtrlMode = VWCTRLMODE_PASSIVE;
                need(m_vxVVw).setVisible(false);
            }
        }
        // The mode decides the border's width and colour and which of the controls get a place, so
        // the whole view is laid out again.
        ctrls_resize();
        ctrls_highlight();
    });
}

void CVw::setSelected(bool b) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVw.Let.Selected()", [&] {
        if (b == m_Selected)
            return;
        m_Selected = b;
        // Comes before the test for a source, so a passive view or an output shows its selection
        // as well.
        ctrls_highlight();
        if (!isSrc())
            return;
        CVwCtrlIface& ctrl = need(m_VwCtrl);
        CTL& tl = need(m_TL.get());
        if (b) {
            const com::Ptr<com::IDispatch> avi = need(m_vv).AVI();
            // A selected source must be able to supply a picture for the video operation, so a
            // missing replay object is an error here.
            if (!avi)
                raiseNotSet();
            com::Variant fw, fh, pic;
            check(com::getPropertyByName(avi.get(), QStringLiteral("FrameWidth"), fw));
            check(com::getPropertyByName(avi.get(), QStringLiteral("FrameHeight"), fh));
            const com::Variant args[] = {fw, fh, com::Variant(int32_t(0)), com::Variant(int32_t(24))};
            check(com::callMethodByName(avi.get(), QStringLiteral("CreatePicture"), args, &pic));
            com::Ptr<com::IPictureDisp> picture;
            check(pic.to(picture));
            // Kept once all the calls above have succeeded, so a failure on the way leaves m_picOp
            // as it was.
            m_picOp = picture;
            // A view selected while the operation is running joins its playback; one that already
            // plays is not started again.
            if (ctrl.isVidOperating() && !m_IsVidPlaying)
                tl.vidPlay_init();
        } else {
            m_picOp = nullptr;
            // Leaving playback, playing or holding past its end, it shows the frame of its time. The
            // loop's end reaches only the sources it still has, so this is the held view's only way out.
            if (ctrl.isVidOperating() && (m_IsVidPlaying || tl.vidPlay_holds())) {
                // Cleared before the timeline settles, and also so that the test at the end lets
                // the buttons come back.
                m_IsVidPlaying = false;
                tl.vidPlay_settle();
            }
        }
        // Outside playback its buttons follow its time, whichever way the selection went (a timeline
        // that takes no input keeps them off).
        if (!m_IsVidPlaying && !tl.vidPlay_holds())
            tl.btns_enable(tl.m_Enabled);
    });
}

// ---------------------------------------------------------------- what the timeline asks

int32_t CVw::vxVVw_AVIFrame() const {
    // Raises an error when the view control is not loaded.
    return need(m_vv).AVIFrame();
}

void CVw::vxDia_setCursorTime(float t) {
    // The property is set by its number and takes a double, so the Single is widened first.
    need(m_vxDia).setByDispId(19, double(t));
}
