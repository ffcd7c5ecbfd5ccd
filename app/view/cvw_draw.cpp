// The view's drawing and measuring: the mouse state machine, calibration, guide lines, the stop
// watch and the commands on drawn objects.
#include "app/services/guard.h"
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "app/view/cvw.h"
#include "app/view/frmcalibdist.h"
#include "app/view/frmmainiface.h"
#include "app/view/frmprpgraphobj.h"
#include "app/view/m_vxgs.h"
#include "components/measure/shapes.h"
#include "platform/com/picture.h"
#include "platform/forms/componentcontrol.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"
#include "platform/win/msgbox.h"
#include "viewctl/vxvview.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace M_VxGS;

namespace {

constexpr int kPress = 0, kMove = 1, kRelease = 2;

using svc::need;

void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

int32_t round0(double v) {
    return vb::CLng(v);
}

// Text that may go into a drawn text: printable, typed without Ctrl, Alt or Meta (those are the
// window's shortcuts and access keys).
bool typedText(const QKeyEvent* ke) {
    if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = ke->text();
    if (t.isEmpty())
        return false;
    for (char32_t c : t.toUcs4())
        if (!QChar::isPrint(c))
            return false;
    return true;
}

bool endsText(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The keys and input-method text of the view's panel, which the view controller focuses on every
// press in the view (keys of its children that they leave unused pass through it too). While a
// text is typed they edit it; otherwise they go on to the window.
class KeyFilter final : public QObject {
public:
    struct Hooks {
        std::function<bool()> typing;
        std::function<void(const QString&)> type;
        std::function<void()> end;
        std::function<QRect()> caret;
    };
    KeyFilter(QObject* parent, Hooks h) : QObject(parent), m_h(std::move(h)) {}

protected:
    bool eventFilter(QObject*, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::ShortcutOverride: {
            // Typed characters and the keys that edit or end the text are the text's.
            auto* ke = static_cast<QKeyEvent*>(ev);
            if (!m_h.typing() || !(typedText(ke) || ke->key() == Qt::Key_Backspace || endsText(ke->key())))
                return false;
            ev->accept();
            return true;
        }
        case QEvent::KeyPress: {
            if (!m_h.typing())
                return false;
            auto* ke = static_cast<QKeyEvent*>(ev);
            if (ke->key() == Qt::Key_Backspace)
                m_h.type(QString(QChar(8)));
            else if (endsText(ke->key()))
                m_h.end();
            else if (typedText(ke))
                m_h.type(ke->text());
            else
                return false;
            return true;
        }
        case QEvent::InputMethod: {
            if (!m_h.typing())
                return false;
            // What an input method composes arrives as its commit string.
            auto* ime = static_cast<QInputMethodEvent*>(ev);
            if (!ime->commitString().isEmpty())
                m_h.type(ime->commitString());
            ev->accept();
            return true;
        }
        case QEvent::InputMethodQuery: {
            if (!m_h.typing())
                return false;
            auto* q = static_cast<QInputMethodQueryEvent*>(ev);
            if (q->queries() & Qt::ImEnabled)
                q->setValue(Qt::ImEnabled, true);
            // The input method's window opens beside the text.
            if (q->queries() & Qt::ImCursorRectangle)
                q->setValue(Qt::ImCursorRectangle, m_h.caret());
            if (q->queries() & Qt::ImHints)
                q->setValue(Qt::ImHints, int(Qt::ImhNone));
            q->accept();
            return true;
        }
        default:
            return false;
        }
    }

private:
    Hooks m_h;
};

// The first state of an angle action, for any of its states.
int32_t angleFirstState(int32_t a) {
    if (a >= VWACTION_ANGLE2L && a <= VWACTION_ANGLE2L_4)
        return VWACTION_ANGLE2L;
    if (a >= VWACTION_ANGLE3P && a <= VWACTION_ANGLE3P_3)
        return VWACTION_ANGLE3P;
    if (a >= VWACTION_ANGLEH && a <= VWACTION_ANGLEH_2)
        return VWACTION_ANGLEH;
    if (a >= VWACTION_ANGLEV && a <= VWACTION_ANGLEV_2)
        return VWACTION_ANGLEV;
    return a;
}

} // namespace

// ---------------------------------------------------------------- events

void CVw::vxVVw_connect() {
    if (auto* cc = qobject_cast<forms::ComponentControl*>(m_vxVVw)) {
        QObject::connect(cc, &forms::ComponentControl::ComponentEvent, cc,
                         [this](int dispId, const QVariantList& a) {
                             if (a.size() < 5)
                                 return;
                             const int32_t f = a[0].toInt(), x = a[1].toInt(), y = a[2].toInt();
                             const double fx = a[3].toDouble(), fy = a[4].toDouble();
                             switch (dispId) {
                             case vxvview::DISPID_VVE_SPECIALMOUSEDOWN:
                                 vxVVw_SpecialMouseDown(f, x, y, fx, fy);
                                 break;
                             case vxvview::DISPID_VVE_SPECIALMOUSEMOVE:
                                 vxVVw_SpecialMouseMove(f, x, y, fx, fy);
                                 break;
                             case vxvview::DISPID_VVE_SPECIALMOUSEUP:
                                 vxVVw_SpecialMouseUp(f, x, y, fx, fy);
                                 break;
                             default:
                                 break;
                             }
                         });
    }
    if (m_picPanel && m_picPanel->widget()) {
        KeyFilter::Hooks h;
        h.typing = [this] { return m_VwAction == VWACTION_TEXT && m_IsTextInput && m_vxGiDrw; };
        h.type = [this](const QString& s) {
            for (QChar c : s)
                vw_keyPress(int16_t(c.unicode()));
        };
        h.end = [this] { textEnd(); };
        h.caret = [this] { return textCaretRect(); };
        m_keyFilter = new KeyFilter(m_picPanel->widget(), std::move(h));
        m_picPanel->widget()->installEventFilter(m_keyFilter);
    }
    for (forms::Control* c :
         {static_cast<forms::Control*>(m_picPanel), static_cast<forms::Control*>(m_imgVid)})
        if (c)
            QObject::connect(c, &forms::Control::MouseDown, c,
                             [this](int b, int s, float x, float y) { outside_MouseDown(b, s, x, y); });
}

void CVw::vxVVw_SpecialMouseDown(int32_t nFlags, int32_t x, int32_t y, double fx, double fy) {
    vw_mouseDwn(true, nFlags & 3, vb::intDiv(nFlags, 4), x, y, fx, fy);
}

void CVw::vxVVw_SpecialMouseMove(int32_t nFlags, int32_t x, int32_t y, double fx, double fy) {
    vw_mouseMv(nFlags, x, y, fx, fy);
}

void CVw::vxVVw_SpecialMouseUp(int32_t nFlags, int32_t x, int32_t y, double fx, double fy) {
    vw_mouseUp(nFlags, x, y, fx, fy);
}

void CVw::outside_MouseDown(int32_t button, int32_t shift, float x, float y) {
    vw_mouseDwn(false, button, shift, round0(x), round0(y), -1, -1);
}

void CVw::textInput_set(bool on) {
    // Switching the input method off hands over what it still composes, while the text takes it.
    if (m_picPanel && m_picPanel->widget())
        m_picPanel->widget()->setAttribute(Qt::WA_InputMethodEnabled, on);
    m_IsTextInput = on;
    if (on && m_picPanel && m_picPanel->widget() && QGuiApplication::focusObject() == m_picPanel->widget())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

QRect CVw::textCaretRect() const {
    if (!m_vv || !m_vxGiDrw || !m_vxVVw || !m_vxVVw->widget())
        return {};
    float fx = 0, fy = 0;
    int32_t style = 0;
    m_vxGiDrw->get_PointX(0, &fx);
    m_vxGiDrw->get_PointY(0, &fy);
    m_vxGiDrw->get_Style(&style);
    const double z = m_vv->Zoom() / 100.0;
    const QPoint origin = m_vxVVw->widget()->pos();
    const int x = int(std::lround(fx * z)) - m_vv->HorizontalOffset() + origin.x();
    const int y = int(std::lround(fy * z)) - m_vv->VerticalOffset() + origin.y();
    return {x, y, 1, std::max(1, style / 256)};
}

void CVw::textEnd() {
    svc::guardX(
        "CVw.textEnd()", [&] { return idxText(); },
        [&] {
            graphObj_finalDrw();
            if (auto* main = dynamic_cast<FrmMainIface*>(m_frmParent))
                main->ctrls_enable();
        });
}

void CVw::vw_keyPress(int16_t ch) {
    svc::guardX(
        "CVw.vw_keyPress()", [&] { return idxText(); },
        [&] {
            if (m_VwAction != VWACTION_TEXT || !m_IsTextInput || !m_vxGiDrw)
                return;
            vxGi_update_VXGS_TYPE_TEXT(ch, m_vxGiDrw.get());
            need(m_vv).QuickRefresh();
        });
}

// ---------------------------------------------------------------- the state machine

bool CVw::isVwActionAngle(int32_t action) {
    return action >= VWACTION_ANGLE2L && action <= VWACTION_ANGLEV_2;
}

void CVw::setVwAction(int32_t nAction) {
    // A property setter reports as the property's Let procedure, the name the error boxes use.
    svc::guard("CVw.Let.VwAction()", [&] {
        graphObj_finalDrw();
        m_VwAction = nAction;
    });
}

void CVw::graphObj_finalDrw() {
    svc::guardX(
        "CVw.graphObj_finalDrw()", [&] { return idxText(); },
        [&] {
            if (!m_vxGiDrw) {
                if (m_vxAngleDrw) {
                    M_Msg::errMsg(QStringLiteral("CVw.graphObj_finalDrw()"),
                                  idxText() + QStringLiteral("m_vxAngleDrw <> Nothing"));
                    m_vxAngleDrw = nullptr;
                }
                if (m_vxDistDrw) {
                    M_Msg::errMsg(QStringLiteral("CVw.graphObj_finalDrw()"),
                                  idxText() + QStringLiteral("m_vxDistDrw <> Nothing"));
                    m_vxDistDrw = nullptr;
                }
                return;
            }
            if (m_VwAction == VWACTION_TEXT) {
                textInput_set(false);
                vxGi_final(VXGS_TYPE_TEXT, m_vxGis.get(), m_vxGiDrw.get(), 0, 0);
                m_vxGiDrw = nullptr;
                m_vxAngleDrw = nullptr;
                m_vxDistDrw = nullptr;
                need(m_vv).QuickRefresh();
            } else {
                drw_discard();
            }
        });
}

void CVw::drw_discard() {
    if (m_vxGiDrw) {
        int32_t id = -1;
        check(m_vxGiDrw->get_ID(&id));
        check(m_vxGis->RemoveObject(id));
        vxAngle_rmId(m_vxAngles.get(), id);
        vxDist_rmId(m_vxDists.get(), id);
        if (id == m_gidCalibNew)
            m_gidCalibNew = -1;
    }
    m_vxGiDrw = nullptr;
    m_vxAngleDrw = nullptr;
    m_vxDistDrw = nullptr;
    textInput_set(false);
    m_VwAction = angleFirstState(m_VwAction);
    if (m_vv)
        m_vv->QuickRefresh();
}

void CVw::vw_mouseDwn(bool inVideo, int32_t button, int32_t shift, int32_t x, int32_t y, double fx,
                      double fy) {
    svc::guardX(
        "CVw.vw_mouseDwn()", [&] { return idxText(); },
        [&] {
            CVwCtrlIface& ctrl = need(m_VwCtrl);
            ctrl.vw_focus(m_Idx);
            ctrl.vw_select_mouseDwn(m_Idx, button, shift);
            m_MouseX = x;
            m_MouseY = y;
            if (m_VwAction == VWACTION_NONE && shift == 3) {
                ctrl.vw_select_mouseDwn(m_Idx, button, shift);
                m_ZoomX = x;
                m_ZoomY = y;
                if (button == 1)
                    m_vxVVw_zoomIn();
                else if (button == 2)
                    m_vxVVw_zoomOut();
                else
                    return;
                ctrl.startRepeat(button == 1 ? TIMACTION_ZOOMIN : TIMACTION_ZOOMOUT, button, int16_t(shift),
                                 200);
                return;
            }
            if (button == 2) {
                ctrl.vws_setVwAction(VWACTION_NONE);
                showCtx(inVideo, x, y, fx, fy);
                return;
            }
            // Shift with the left button pans (the moves do it): it starts no object.
            if (button != 1 || !inVideo || (shift & 1))
                return;
            // A reference line needs the calibration the dialog set up; measuring needs a
            // calculated one.
            const bool calibMissing = m_VwAction == VWACTION_CALIB ? !m_vxCal2DNew : !m_vxCal2D;
            if (m_VwAction >= VWACTION_CALIB && calibMissing) {
                QString title;
                const int32_t r =
                    M_Msg::msgUsr(M_Rc::getRcStr(2968) + QStringLiteral("\r\n") + M_Rc::getRcStr(2969),
                                  win::MB_YESNO | win::MB_ICONQUESTION, title);
                if (r == win::IDYES)
                    calibrate();
                return;
            }
            act(kPress, fx, fy);
            need(m_vv).QuickRefresh();
        });
}

void CVw::vw_mouseMv(int32_t flags, int32_t x, int32_t y, double fx, double fy) {
    svc::guardX(
        "CVw.vw_mouseMv()", [&] { return idxText(); },
        [&] {
            if (flags == 5) {
                m_vxVVw_mvOffset(m_MouseX - x, m_MouseY - y);
                m_MouseX = x;
                m_MouseY = y;
                return;
            }
            if (m_vxGiDrw && (flags == 1 || isVwActionAngle(m_VwAction))) {
                act(kMove, fx, fy);
                need(m_vv).QuickRefresh();
            }
        });
}

void CVw::vw_mouseUp(int32_t flags, int32_t, int32_t, double fx, double fy) {
    svc::guardX(
        "CVw.vw_mouseUp()", [&] { return idxText(); },
        [&] {
            need(m_VwCtrl).timEvTrigger_set(0, false);
            // The left button's release finishes the object whatever keys are still held.
            if (!m_vxGiDrw || (flags & 3) != 1)
                return;
            act(kRelease, fx, fy);
            need(m_vv).QuickRefresh();
            if (auto* main = dynamic_cast<FrmMainIface*>(m_frmParent))
                main->ctrls_enable();
        });
}

// Where a press, a move or a release falls, in the forms the drawing states take it.
struct CVw::DrawAt {
    int what = kPress;
    double fx = 0, fy = 0; // frame pixels
    double nx = 0, ny = 0; // normalised to the frame
    int32_t ix = 0, iy = 0;
    int32_t w = 0, h = 0;
    int32_t frame = 0, count = 0;
    // The frames an object drawn now shows on: all of them while measurements are shown throughout.
    int32_t first = 0, last = 0;
};

void CVw::act(int what, double fx, double fy) {
    ViewControl& vv = need(m_vv);
    DrawAt p;
    p.what = what;
    p.fx = fx;
    p.fy = fy;
    p.frame = vv.AVIFrame();
    p.count = vv.AVINumberOfFrames();
    p.first = m_ShowMeasure ? 0 : p.frame;
    p.last = m_ShowMeasure ? p.count - 1 : p.frame;
    p.w = vv.AVIWidth();
    p.h = vv.AVIHeight();
    p.nx = fx / p.w;
    p.ny = fy / p.h;
    p.ix = round0(fx);
    p.iy = round0(fy);

    // The clicks of an angle act on the press; their releases do nothing.
    if (isVwActionAngle(m_VwAction) && what == kRelease)
        return;
    switch (m_VwAction) {
    case VWACTION_FREEHAND:
        return drw_stroke(VXGS_TYPE_FREEHAND, p);
    case VWACTION_LINE:
        return drw_stroke(VXGS_TYPE_LINE, p);
    case VWACTION_CIRCLE:
        return drw_box(VXGS_TYPE_CIRCLE, p);
    case VWACTION_RECT:
        return drw_box(VXGS_TYPE_RECT, p);
    case VWACTION_TEXT:
        return drw_text(p);
    case VWACTION_CROSS:
        return drw_cross(p);
    case VWACTION_CLOCK:
        return drw_clock(p);
    case VWACTION_CALIB:
        return drw_calib(p);
    case VWACTION_ANGLE2L:
        return drw_angleStart(VXGS_ANGLE_2L, p);
    case VWACTION_ANGLE3P:
        return drw_angleStart(VXGS_ANGLE_3P, p);
    case VWACTION_ANGLEH:
        return drw_angleStart(VXGS_ANGLE_H, p);
    case VWACTION_ANGLEV:
        return drw_angleStart(VXGS_ANGLE_V, p);
    case VWACTION_ANGLE2L_2:
        return drw_angleNext(VXGS_ANGLE_2L, 1, VWACTION_ANGLE2L_3, p);
    case VWACTION_ANGLE2L_3:
        return drw_angle2LSecondLine(p);
    case VWACTION_ANGLE2L_4:
        return drw_angleLast(VXGS_ANGLE_2L, 3, p);
    case VWACTION_ANGLE3P_2:
        return drw_angleNext(VXGS_ANGLE_3P, 1, VWACTION_ANGLE3P_3, p);
    case VWACTION_ANGLE3P_3:
        return drw_angleLast(VXGS_ANGLE_3P, 2, p);
    case VWACTION_ANGLEH_2:
        return drw_angleLast(VXGS_ANGLE_H, 1, p);
    case VWACTION_ANGLEV_2:
        return drw_angleLast(VXGS_ANGLE_V, 1, p);
    case VWACTION_DIST:
        return drw_dist(p);
    default:
        return;
    }
}

void CVw::drw_new(int32_t type, const DrawAt& p) {
    m_vxGiDrw = vxGi_new(type, m_vxGis.get(), p.fx, p.fy, m_DrwColor, m_LineWidth, p.frame, p.first, p.last,
                         -1, false);
}

void CVw::drw_update(int32_t type, const DrawAt& p) {
    vxGi_update(type, m_vxGis.get(), m_vxGiDrw, p.ix, p.iy, QString());
}

// Free hand and line: every move adds to the item; the release ends it at its point.
void CVw::drw_stroke(int32_t type, const DrawAt& p) {
    if (p.what == kPress) {
        drw_new(type, p);
    } else if (p.what == kMove) {
        drw_update(type, p);
    } else {
        vxGi_final(type, m_vxGis.get(), m_vxGiDrw.get(), p.fx, p.fy);
        m_vxGiDrw = nullptr;
    }
}

// Circle and rectangle: spanned from the press to the pointer.
void CVw::drw_box(int32_t type, const DrawAt& p) {
    if (p.what == kPress) {
        drw_new(type, p);
    } else {
        drw_update(type, p);
        if (p.what == kRelease)
            m_vxGiDrw = nullptr;
    }
}

// A press ends the text being typed and starts a new one there; the keys fill it.
void CVw::drw_text(const DrawAt& p) {
    if (p.what != kPress)
        return;
    if (m_IsTextInput && m_vxGiDrw) {
        textInput_set(false);
        vxGi_final(VXGS_TYPE_TEXT, m_vxGis.get(), m_vxGiDrw.get(), p.fx, p.fy);
    }
    drw_new(VXGS_TYPE_TEXT, p);
    textInput_set(true);
}

void CVw::drw_cross(const DrawAt& p) {
    if (p.what == kPress)
        drw_new(VXGS_TYPE_CROSS, p);
    else if (p.what == kRelease)
        m_vxGiDrw = nullptr;
}

// The one stop watch of the view moves to the press, on every frame.
void CVw::drw_clock(const DrawAt& p) {
    if (p.what != kPress)
        return;
    m_vxGiClock = nullptr;
    graphObj_rmId(GID_CLOCK);
    m_vxGiClock = vxGi_new(VXGS_TYPE_CLOCK, m_vxGis.get(), p.fx, p.fy, m_DrwColor, m_LineWidth, p.frame, 0,
                           p.count - 1, GID_CLOCK, true);
    clock_fit();
    need(m_TL.get()).clock_init();
}

// The stop watch is placed at the click, but its reading must be read whole: near the right or bottom
// edge it moves left or up until all of it lies in the picture. Checked again with every reading, as
// one before its start is wider and a text keeps its window size at any zoom.
void CVw::clock_fit() {
    measure::IGraphicItem& gi = need(m_vxGiClock.get());
    ViewControl& vv = need(m_vv);
    QString text;
    int32_t style = 0;
    float x = 0, y = 0;
    check(gi.get_ItemText(&text));
    check(gi.get_Style(&style));
    check(gi.get_PointX(0, &x));
    check(gi.get_PointY(0, &y));
    const measure::PointD to =
        measure::textInside(text, style, {x, y}, vv.AVIWidth(), vv.AVIHeight(), vv.Zoom() / 100.0);
    if (float(to.x) == x && float(to.y) == y)
        return;
    for (int32_t i : {0, 1}) {
        check(gi.put_PointX(i, float(to.x)));
        check(gi.put_PointY(i, float(to.y)));
    }
}

// The reference line of the calibration the dialog prepared.
void CVw::drw_calib(const DrawAt& p) {
    if (p.what == kPress) {
        // The new line gets its own id: the current line stays until the new calibration holds.
        m_vxGiDrw = vxGi_new(VXGS_TYPE_CALIB, m_vxGis.get(), p.fx, p.fy, m_DrwColor, m_LineWidth, p.frame,
                             p.first, p.last, -1, false);
        check(need(m_vxGiDrw.get()).get_ID(&m_gidCalibNew));
        check(need(m_vxCal2DNew.get()).put_PointX(0, float(p.nx)));
        check(m_vxCal2DNew->put_PointY(0, float(p.ny)));
    } else if (p.what == kMove) {
        Ptr<measure::IGraphicItem> none;
        vxGi_update(VXGS_TYPE_CALIB, m_vxGis.get(), none, p.ix, p.iy, QString());
    } else {
        drw_calibEnd(p);
    }
}

// The release calculates the new calibration; the view keeps it only when that succeeds.
void CVw::drw_calibEnd(const DrawAt& p) {
    measure::IGraphicItemList* gis = m_vxGis.get();
    vxGi_final(VXGS_TYPE_CALIB, gis, nullptr, p.fx, p.fy);
    measure::ICal2D& cal = need(m_vxCal2DNew.get());
    check(cal.put_PointX(1, float(p.nx)));
    check(cal.put_PointY(1, float(p.ny)));
    int32_t r = -1;
    check(cal.Calculate(&r));
    QString title;
    if (r == 0) {
        m_vxCal2D = m_vxCal2DNew;
        if (m_gidCalib >= 0 && m_gidCalib != m_gidCalibNew)
            check(gis->RemoveObject(m_gidCalib));
        m_gidCalib = m_gidCalibNew;
        M_Msg::msgUsr(M_Rc::getRcStr(1041), win::MB_ICONINFORMATION, title);
    } else {
        // The view keeps the calibration (and reference line) it had.
        M_Msg::msgUsr(M_Rc::getRcStr(1043), win::MB_ICONINFORMATION, title);
        check(gis->RemoveObject(m_gidCalibNew));
    }
    m_vxCal2DNew = nullptr;
    m_gidCalibNew = -1;
    m_vxGiDrw = nullptr;
    m_VwAction = m_VwActionSave;
    m_VwActionSave = VWACTION_NONE;
}

// The first click of an angle: its label item and the angle, both at the click; then its next state.
void CVw::drw_angleStart(int32_t kind, const DrawAt& p) {
    if (p.what != kPress)
        return;
    drw_new(kind, p);
    int32_t id = -1;
    check(need(m_vxGiDrw.get()).get_ID(&id));
    m_vxAngleDrw = vxAngle_new(kind, m_vxAngles.get(), m_vxGraphics.get(), m_vxCal2D.get(), p.nx, p.ny,
                               m_DrwColor, p.frame, p.first, p.last, false, id);
    m_VwAction += 1;
}

// A point between the first and the last follows the pointer; the click places it.
void CVw::drw_angleNext(int32_t kind, int32_t point, int32_t next, const DrawAt& p) {
    vxAngle_update(kind, m_vxAngleDrw.get(), point, p.nx, p.ny);
    if (p.what == kPress)
        m_VwAction = next;
}

// Two lines: the click that starts the second line places both of its points.
void CVw::drw_angle2LSecondLine(const DrawAt& p) {
    if (p.what != kPress)
        return;
    vxAngle_update(VXGS_ANGLE_2L, m_vxAngleDrw.get(), 2, p.nx, p.ny);
    vxAngle_update(VXGS_ANGLE_2L, m_vxAngleDrw.get(), 3, p.nx, p.ny);
    m_VwAction = VWACTION_ANGLE2L_4;
}

// The last point follows the pointer with the angle's value in its label; the click ends the angle,
// and the next click starts another.
void CVw::drw_angleLast(int32_t kind, int32_t point, const DrawAt& p) {
    vxAngle_update(kind, m_vxAngleDrw.get(), point, p.nx, p.ny);
    int32_t lx = 0, ly = 0;
    vxAngle_getLblXY(kind, m_vxAngleDrw.get(), p.w, p.h, lx, ly);
    float v = 0;
    check(need(m_vxAngleDrw.get()).get_Value(&v));
    vxGi_update(kind, m_vxGis.get(), m_vxGiDrw, lx, ly, M_VxGS::angleLabel(v));
    if (p.what == kPress) {
        m_vxGiDrw = nullptr;
        m_vxAngleDrw = nullptr;
        m_VwAction = angleFirstState(m_VwAction);
    }
}

// A distance from the press to the pointer, its value in a label at its middle.
void CVw::drw_dist(const DrawAt& p) {
    if (p.what == kPress) {
        drw_new(VXGS_TYPE_DIST, p);
        int32_t id = -1;
        check(need(m_vxGiDrw.get()).get_ID(&id));
        m_vxDistDrw = vxDist_new(VXGS_DIST_CALIB, m_vxDists.get(), m_vxGraphics.get(), m_vxCal2D.get(), p.nx,
                                 p.ny, m_DrwColor, p.frame, p.first, p.last, id);
        return;
    }
    vxDist_update(m_vxDistDrw.get(), p.nx, p.ny);
    float px = 0, py = 0, v = 0;
    check(need(m_vxDistDrw.get()).get_PointX(0, &px));
    check(m_vxDistDrw->get_PointY(0, &py));
    // A distance without a calculated calibration has no value; its label stays empty.
    QString text;
    if (com::SUCCEEDED(m_vxDistDrw->get_Value(&v))) {
        QString unit;
        if (m_vxCal2D)
            check(m_vxCal2D->get_UnitName(&unit));
        text = M_VxGS::distLabel(v, unit);
    }
    vxGi_update(VXGS_TYPE_DIST, m_vxGis.get(), m_vxGiDrw, round0((double(px) * p.w + p.fx) / 2 - 30),
                round0((double(py) * p.h + p.fy) / 2), text);
    if (p.what == kRelease) {
        m_vxGiDrw = nullptr;
        m_vxDistDrw = nullptr;
    }
}

void CVw::showCtx(bool inVideo, int32_t, int32_t, double fx, double fy) {
    svc::guardX(
        "CVw.showCtx()", [&] { return idxText(); },
        [&] {
            CVwCtrlIface& ctrl = need(m_VwCtrl);
            if (inVideo) {
                m_gidHit = graphObj_idHit(fx, fy);
                if (m_gidHit != -1) {
                    ctrl.ctx_show(QStringLiteral("_Graphics"));
                    return;
                }
            }
            ctrl.ctx_show(QStringLiteral("_Vw"));
        });
}

int32_t CVw::graphObj_idHit(double fx, double fy) {
    return svc::guardX(
        "CVw.graphObj_idHit()", [&] { return idxText(); },
        [&] {
            ViewControl& vv = need(m_vv);
            int32_t id = vxGi_idHit(m_vxGis.get(), &vv, fx, fy);
            if (id >= 0)
                return id;
            const double nx = fx / vv.AVIWidth(), ny = fy / vv.AVIHeight();
            id = vxAngle_idHit(m_vxAngles.get(), &vv, nx, ny);
            if (id >= 0)
                return id;
            id = vxDist_idHit(m_vxDists.get(), &vv, nx, ny);
            return id >= 0 ? id : -1;
        });
}

// ---------------------------------------------------------------- calibration

void CVw::frmCalib_show() {
    svc::guard("CVw.frmCalib_show()", [&] {
        check(need(m_vxGis.get()).MarkItems(100001, true));
        if (m_vv)
            m_vv->QuickRefresh();
        frmCalibDist dlg;
        m_frmCalibDist = &dlg;
        if (m_vv)
            dlg.setVideo(videoPixelAspect(), m_vv->AVIWidth(), m_vv->AVIHeight());
        dlg.onOk = [this](double d, int32_t u, double a) { m_frmCalibDist_Ok(d, u, a); };
        forms::dialogPresenter().modalWindow(dlg, m_frmParent);
        m_frmCalibDist = nullptr;
        check(m_vxGis->MarkItems(100001, false));
        if (m_vv)
            m_vv->QuickRefresh();
    });
}

double CVw::videoPixelAspect() {
    // The replay object knows the shape of the shown pixels; a source that cannot tell has square ones.
    com::Variant v;
    const com::Ptr<com::IDispatch> avi = m_vv ? m_vv->AVI() : nullptr;
    if (!avi || com::FAILED(com::getPropertyByName(avi.get(), QStringLiteral("AVIPixelAspect"), v)))
        return 1.0;
    const double a = v.toDouble();
    return a > 0 && std::isfinite(a) ? a : 1.0;
}

void CVw::m_frmCalibDist_Ok(double nCalibDist, int32_t nCalibUnit, double nCalibAspectRatio) {
    svc::guard("CVw.m_frmCalibDist_Ok()", [&] {
        m_CalibDist = nCalibDist;
        m_CalibUnit = nCalibUnit;
        m_CalibAspectRatio = nCalibAspectRatio;
    });
}

void CVw::calibrate() {
    svc::guard("CVw.calibrate()", [&] {
        frmCalib_show();
        if (m_CalibAspectRatio > 0 && m_CalibDist > 0) {
            com::Ptr<measure::ICal2D> cal;
            check(need(m_vxCal2Ds.get()).NewCal2D(&cal));
            check(need(cal.get()).put_Unit(1, m_CalibUnit));
            check(cal->put_AspectRatio(float(m_CalibAspectRatio)));
            check(cal->put_Distance(0, m_CalibDist));
            // Positions are normalised to the frame the control shows: the calibration needs its
            // size to measure true lengths and angles on pixels that are not square.
            ViewControl& vv = need(m_vv);
            check(cal->put_FrameWidth(vv.AVIWidth()));
            check(cal->put_FrameHeight(vv.AVIHeight()));
            m_vxCal2DNew = cal;
            m_VwActionSave = m_VwAction != VWACTION_CALIB ? m_VwAction : VWACTION_NONE;
            m_VwAction = VWACTION_CALIB;
        } else {
            QString title = M_Msg::appTitle();
            M_Msg::msgUsr(M_Rc::getRcStr(1043), win::MB_ICONINFORMATION, title);
        }
    });
}

// ---------------------------------------------------------------- guide lines, commands, stop watch

void CVw::setGuideLines(int32_t id, int32_t n, const char* routine) {
    svc::guardX(
        routine, [&] { return idxText(); },
        [&] {
            ViewControl& vv = need(m_vv);
            const int32_t W = vv.AVIWidth(), H = vv.AVIHeight(), F = vv.AVINumberOfFrames();
            check(need(m_vxGis.get()).RemoveObject(id));
            const bool horiz = id == GID_HORIZLINES;
            (horiz ? m_NumHorizLines : m_NumVertLines) = 0;
            for (int32_t i = 1; i <= n; ++i) {
                const double x = horiz ? 0.0 : double(i) * W / (n + 1);
                const double y = horiz ? double(i) * H / (n + 1) : 0.0;
                auto gi = vxGi_new(VXGS_TYPE_LINE, m_vxGis.get(), x, y, m_DrwColor, m_LineWidth, 0, 0, F - 1,
                                   id, false);
                need(gi.get());
                check(gi->put_PointX(1, float(horiz ? W - 1 : x)));
                check(gi->put_PointY(1, float(horiz ? y : H - 1)));
            }
            (horiz ? m_NumHorizLines : m_NumVertLines) = n > 0 ? n : 0;
            vv.QuickRefresh();
        });
}

void CVw::setNumHorizLines(int16_t nLines) {
    setGuideLines(GID_HORIZLINES, nLines, "CVw.Let.NumHorizLines()");
}

void CVw::setNumVertLines(int16_t nLines) {
    setGuideLines(GID_VERTLINES, nLines, "CVw.Let.NumVertLines()");
}

void CVw::graphObj_rmAll() {
    svc::guardX(
        "CVw.graphObj_rmAll()", [&] { return idxText(); },
        [&] {
            // Nothing half drawn may refer to what goes now.
            drw_discard();
            check(need(m_vxGis.get()).RemoveAll());
            vxAngle_rmAll(m_vxAngles.get());
            vxDist_rmAll(m_vxDists.get());
            need(m_vv).QuickRefresh();
            m_NumHorizLines = 0;
            m_NumVertLines = 0;
            need(m_TL.get()).clock_rm();
            m_vxGiClock = nullptr;
            // The calibration stays; its reference line, being drawn items, is gone.
        });
}

void CVw::graphObj_rmId(int32_t nId) {
    svc::guardX(
        "CVw.graphObj_rmId()", [&] { return idxText(); },
        [&] {
            if (nId < 0)
                return;
            check(need(m_vxGis.get()).RemoveObject(nId));
            vxAngle_rmId(m_vxAngles.get(), nId);
            vxDist_rmId(m_vxDists.get(), nId);
            if (nId == GID_CLOCK) {
                need(m_TL.get()).clock_rm();
                m_vxGiClock = nullptr;
            } else if (nId == GID_HORIZLINES) {
                m_NumHorizLines = 0;
            } else if (nId == GID_VERTLINES) {
                m_NumVertLines = 0;
            }
            need(m_vv).QuickRefresh();
        });
}

void CVw::graphObj_rmLast() {
    svc::guardX(
        "CVw.graphObj_rmLast()", [&] { return idxText(); },
        [&] {
            // An object in progress is the latest one: undo drops it and nothing else.
            if (m_vxGiDrw) {
                drw_discard();
                return;
            }
            graphObj_rmId(vxGi_idLast(m_vxGis.get()));
        });
}

void CVw::graphObj_showPrp() {
    svc::guardX(
        "CVw.graphObj_showPrp()", [&] { return idxText(); },
        [&] {
            if (m_gidHit < 0)
                return;
            frmPrpGraphObj dlg;
            m_frmPrpGraphObj = &dlg;
            dlg.vars_set(m_vv, m_vxGis.get(), m_vxAngles.get(), m_vxDists.get(), m_vxCal2D.get(), nullptr,
                         m_gidHit);
            forms::dialogPresenter().modalWindow(dlg, m_frmParent);
            m_frmPrpGraphObj = nullptr;
        });
}

void CVw::clock_update(double t) {
    svc::guardX(
        "CVw.clock_update()", [&] { return idxText(); },
        [&] {
            const float s = float(vb::Round(t, 3));
            check(need(m_vxGiClock.get()).put_ItemText(M_Misc::formatTime(s)));
            clock_fit();
            need(m_vv).QuickRefresh();
        });
}
