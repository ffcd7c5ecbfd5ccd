/*
 * Gives a QWidget the face of a form control: properties reachable by name or dispatch id,
 * geometry, colours, pointer shapes and mouse signals. A control starts without a widget, and
 * setWidget must supply one before anything that goes through w() can work. From then on the
 * control watches the widget as an event filter and turns its mouse and resize events into
 * signals. Detaching ends this for good: signals stop and the widget is hidden and disabled, but
 * it is deleted only with the control.
 */
#include "platform/forms/control.h"
#include "platform/forms/picture.h"

#include "platform/forms/raise.h"

#include <QApplication>
#include <QCursor>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <initializer_list>

namespace forms {
using detail::fail;
using detail::noSuchMember;

namespace {

// The bits of `flags` that are set, as the program numbers them (1, 2, 4 in the order given).
template <class Flags, class Flag> int vbBits(Flags flags, std::initializer_list<Flag> order) {
    // The bit moves on for each list entry, set or not, so the position in the list fixes the
    // value: left and middle button together give 1 | 4 = 5.
    int r = 0, bit = 1;
    for (Flag f : order) {
        if (flags & f)
            r |= bit;
        bit <<= 1;
    }
    return r;
}

int vbButton(Qt::MouseButtons b) {
    return vbBits(b, {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton});
}

int vbShift(Qt::KeyboardModifiers m) {
    return vbBits(m, {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier});
}

} // namespace

// With the top bit set, the low byte picks a system colour, so 0x80000005 is the palette's Base.
// Otherwise red is the lowest byte: 0x0000FF is pure red. System colours are resolved from the
// application palette at the time of the call.
QColor toQColor(int32_t color) {
    if (color & int32_t(0x80000000)) {
        const QPalette pal = QApplication::palette();
        switch (color & 0xFF) {
        case 0x05:
            return pal.color(QPalette::Base);
        case 0x08:
            return pal.color(QPalette::Text);
        case 0x11:
            return pal.color(QPalette::Disabled, QPalette::Text);
        case 0x02: // active caption
            return pal.color(QPalette::Highlight);
        case 0x09: // its text
            return pal.color(QPalette::HighlightedText);
        case 0x0F:
        default:
            return pal.color(QPalette::Button);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Inverse of toQColor for plain colours only; alpha is dropped, and a system colour comes back as
// its resolved RGB. Red 255, green 128, blue 0 gives 255 + 32768 = 33023.
int32_t fromQColor(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

Control::Control(const ControlInit& init, QString typeName)
    : m_name(init.name), m_progId(init.progId), m_typeName(std::move(typeName)), m_form(init.form) {}

Control::~Control() {
    // The widget goes with the control; a container's widget may have taken it along already.
    delete m_widget.data();
}

void Control::setWidget(QWidget* widget) {
    m_widget = widget;
    widget->setObjectName(m_name);
    widget->installEventFilter(this);
    widget->setAutoFillBackground(true);
    // Closing the window must not destroy it, because the control deletes the widget itself.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // A control added at run time stays invisible until its owner shows it.
    widget->hide();
}

// m_widget turns null when a parent widget has deleted the window, so later use raises an error
// instead of touching freed memory.
QWidget& Control::w() const {
    if (!m_widget)
        fail(win::ErrObjectRequired, QStringLiteral("The control's window no longer exists: ") + m_name);
    return *m_widget;
}

// Uses the meta-object of the actual class, so properties declared by derived controls count too.
// The name must match in case.
bool Control::hasMember(const QString& member) const {
    return metaObject()->indexOfProperty(member.toLatin1().constData()) >= 0;
}

QVariant Control::get(const QString& member) const {
    // property() returns an invalid QVariant for an unknown name, which would look like an empty
    // value; the check turns it into an error.
    if (!hasMember(member))
        noSuchMember(member);
    return property(member.toLatin1().constData());
}

void Control::set(const QString& member, const QVariant& value) {
    // Goes through the meta-property because setProperty would quietly create a dynamic property
    // for an unknown name, and its result could not tell a read-only property from a value of the
    // wrong type.
    const int idx = metaObject()->indexOfProperty(member.toLatin1().constData());
    if (idx < 0)
        noSuchMember(member);
    const QMetaProperty p = metaObject()->property(idx);
    if (!p.isWritable())
        fail(383, QStringLiteral("Property is read-only: ") + member);
    if (!p.write(this, value))
        fail(win::ErrTypeMismatch, QStringLiteral("Type mismatch: ") + member);
}

QString Control::knownMemberOfDispId(int32_t dispId) const {
    QString m = memberOfDispId(dispId);
    // The unsigned cast prints negative ids as eight hex digits: -515 shows as 0xfffffdfd.
    if (m.isEmpty())
        noSuchMember(QStringLiteral("dispatch id 0x") + QString::number(uint32_t(dispId), 16));
    return m;
}

void Control::setByDispId(int32_t dispId, const QVariant& value) {
    set(knownMemberOfDispId(dispId), value);
}

QVariant Control::getByDispId(int32_t dispId) const {
    return get(knownMemberOfDispId(dispId));
}

bool Control::visible() const {
    // isHidden reports the control's own setting, so a control meant to be shown counts as visible
    // even while its form is not on screen.
    return !w().isHidden();
}
void Control::setVisible(bool v) {
    w().setVisible(v && !m_detached);
}
bool Control::enabled() const {
    return w().isEnabled();
}
void Control::setEnabled(bool e) {
    w().setEnabled(e);
}
int Control::left() const {
    return w().x();
}
int Control::top() const {
    return w().y();
}
int Control::width() const {
    return w().width();
}
int Control::height() const {
    return w().height();
}
void Control::setLeft(int v) {
    Move(v, top());
}
void Control::setTop(int v) {
    Move(left(), v);
}
void Control::setWidth(int v) {
    Move(left(), top(), v, height());
}
void Control::setHeight(int v) {
    Move(left(), top(), width(), v);
}

// A negative width or height keeps the current one: Move(10, 20, -1, 50) on a 100 by 30 control
// makes it 100 by 50. Positions have no such value, since negative coordinates are valid.
void Control::Move(int left, int top, int width, int height) {
    QWidget& wd = w();
    wd.setGeometry(left, top, width < 0 ? wd.width() : width, height < 0 ? wd.height() : height);
}

void Control::ZOrder(int position) {
    if (position == 0)
        w().raise();
    else
        w().lower();
}

QString Control::toolTipText() const {
    return w().toolTip();
}
void Control::setToolTipText(const QString& t) {
    w().setToolTip(t);
}

void Control::setBackColor(int c) {
    m_backColor = c;
    QPalette pal = w().palette();
    pal.setColor(QPalette::Window, toQColor(c));
    pal.setColor(QPalette::Button, toQColor(c));
    w().setPalette(pal);
}

void Control::setMousePointer(int p) {
    m_mousePointer = p;
    // Without an icon, 99 falls through to the last branch and the widget takes its parent's
    // cursor.
    if (p == 99 && !m_mouseIcon.isNull()) {
        const QPoint spot = cursorHotSpot(m_mouseIcon);
        w().setCursor(QCursor(m_mouseIcon, spot.x(), spot.y()));
    } else if (p == 1) {
        w().setCursor(Qt::ArrowCursor);
    } else if (p == 2) {
        w().setCursor(Qt::CrossCursor);
    } else if (p == 11) {
        w().setCursor(Qt::WaitCursor);
    } else {
        w().unsetCursor();
    }
}

void Control::setMouseIcon(const QPixmap& icon) {
    m_mouseIcon = icon;
    // Applies the pointer again, so the icon and pointer 99 may be set in either order.
    setMousePointer(m_mousePointer);
}

void Control::detach() {
    m_detached = true;
    blockSignals(true);
    if (m_widget) {
        m_widget->removeEventFilter(this);
        m_widget->hide();
        m_widget->setEnabled(false);
    }
}

bool Control::eventFilter(QObject* obj, QEvent* ev) {
    if (obj != m_widget || m_detached)
        return QObject::eventFilter(obj, ev);
    switch (ev->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(ev);
        const QPointF p = me->position();
        // Remembers which presses were seen here; the release needs this to decide on Click.
        m_buttonsDown |= vbButton(me->button());
        emit MouseDown(vbButton(me->button()), vbShift(me->modifiers()), float(p.x()), float(p.y()));
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(ev);
        const QPointF p = me->position();
        emit MouseMove(vbButton(me->buttons()), vbShift(me->modifiers()), float(p.x()), float(p.y()));
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(ev);
        const QPointF p = me->position();
        const int b = vbButton(me->button());
        const bool wasDown = (m_buttonsDown & b) != 0;
        m_buttonsDown &= ~b;
        // Keep the widget alive across the handlers: one of them may remove this control.
        QPointer<Control> self(this);
        emit MouseUp(b, vbShift(me->modifiers()), float(p.x()), float(p.y()));
        // self is tested before any member is read, because a MouseUp handler may have deleted
        // this control. Click needs a left press seen here and a release inside the widget:
        // dragging out to x = -3 gives MouseUp alone.
        if (self && !m_detached && m_clickOnRelease && wasDown && b == 1 && m_widget &&
            m_widget->rect().contains(p.toPoint()))
            emit Click();
        break;
    }
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click is a press too: a button that acts on the press (a
        // step) acts on each. It raises no Click on its release; DblClick stands for that.
        auto* me = static_cast<QMouseEvent*>(ev);
        const QPointF p = me->position();
        QPointer<Control> self(this);
        // m_buttonsDown is deliberately not set here. The first release cleared the bit, so the
        // second finds wasDown false and the sequence is MouseDown, MouseUp, Click, MouseDown,
        // DblClick, MouseUp.
        emit MouseDown(vbButton(me->button()), vbShift(me->modifiers()), float(p.x()), float(p.y()));
        if (!self)
            return false;
        if (!m_detached)
            emit DblClick();
        break;
    }
    case QEvent::Resize:
        emit Resize();
        break;
    default:
        break;
    }
    // The base returns false, so the widget still handles the event itself; the filter only
    // observes.
    return QObject::eventFilter(obj, ev);
}

} // namespace forms
