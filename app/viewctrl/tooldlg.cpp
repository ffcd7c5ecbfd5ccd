/*
 * Gives tool windows their controls, texts and caption bar. captionBar_attach takes the system
 * frame off a window and hangs one event filter on the window, which paints the border, and one on
 * the caption, which drags the window and places the close button. Each filter is a child of the
 * widget it watches, so Qt deletes it along with that widget.
 */
#include "app/viewctrl/tooldlg.h"

#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/kinds.h"

#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace viewctrl {
namespace {

// Without group separators 1234 reads 1234, not 1,234 or 1.234, while the decimal sign stays the
// locale's.
QLocale userLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

// Moves the window while the caption is dragged and keeps the close button at its right end.
class CaptionDrag final : public QObject {
public:
    CaptionDrag(QWidget& window, QWidget& caption, QToolButton& close)
        : QObject(&caption), m_window(window), m_close(close) {}

protected:
    bool eventFilter(QObject*, QEvent* ev) override {
        switch (ev->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            place();
            break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(ev);
            if (me->button() != Qt::LeftButton)
                break;
            // The window manager moves it where it can; otherwise the window follows the mouse.
            QWindow* h = m_window.windowHandle();
            // startSystemMove returns false where the platform cannot do it, and only then do the
            // move events below shift the window.
            m_dragging = !(h && h->startSystemMove());
            // Pressed at (500, 300) with the window at (480, 290), the offset is (20, 10); a move
            // to (510, 305) then puts the window at (490, 295).
            m_offset = me->globalPosition().toPoint() - m_window.pos();
            return true;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                m_window.move(static_cast<QMouseEvent*>(ev)->globalPosition().toPoint() - m_offset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    void place() {
        auto* caption = static_cast<QWidget*>(parent());
        // A caption 200 wide and 18 high gets a 16 pixel button at x 183, one pixel clear of the
        // top, right and bottom.
        const int side = caption->height() - 2;
        m_close.setGeometry(caption->width() - side - 1, 1, side, side);
    }

    QWidget& m_window;
    QToolButton& m_close;
    QPoint m_offset;
    bool m_dragging = false;
};

// Draws the thin border a window without a title bar still needs.
class Border final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(obj);
            // The painter closes with this block, before the widget's own paint handler can open
            // one on the same widget.
            QPainter p(w);
            p.setPen(w->palette().color(QPalette::Dark));
            p.drawRect(w->rect().adjusted(0, 0, -1, -1));
        }
        return false;
    }
};

} // namespace

forms::Control* addCtrl(forms::Form& form, const char* progId, const char* name, const QRect& px,
                        forms::Control* container) {
    forms::Control* c =
        form.controls().Add(QString::fromLatin1(progId), QString::fromLatin1(name), container);
    c->Move(px.x(), px.y(), px.width(), px.height());
    c->setVisible(true);
    return c;
}

// The Tag must be set before the call; a Tag that is no number counts as id 0.
void setDesignText(forms::Control& ctl) {
    ctl.set(QStringLiteral("Caption"), M_Rc::getRcStr(ctl.tag().toInt()));
}

QString numText(double v) {
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written 0.3.
    return userLocale().toString(v, 'g', 15);
}

QString numText(int32_t v) {
    return userLocale().toString(v);
}

void captionBar_attach(forms::Form& window, forms::UniCaption& cpt) {
    // Changing the flags hides a window that is already shown, so the bar is to be attached before
    // the first show.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setContentsMargins(1, 1, 1, 1);
    window.installEventFilter(new Border(&window));
    QWidget* bar = cpt.widget();
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(window.style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // close() sends a close event, so a window's closeEvent runs for this button too.
    QObject::connect(close, &QToolButton::clicked, &window, &QWidget::close);
    bar->installEventFilter(new CaptionDrag(window, *bar, *close));
}

} // namespace viewctrl
