/*
 * Gives the control its face in Qt: a paint comes from the control's compose or, while live, from
 * the last picture taken out of the preview registry. Mouse input goes to the tracker while that
 * is active, or to the control as flagged calls in window pixels. A tracker drag is kept as a
 * handle, a starting point and a starting rectangle; moves work from these, and release or Escape
 * ends it. Either side can go first, so code that reaches the control tests m_ctrl, and the
 * destructor tells a control that is still there.
 */
#include "viewctl/vviewwindow.h"

#include "viewctl/livepreview.h"
#include "viewctl/vviewctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace vxvview {
namespace {

// Must equal the handle size in drawTracker, or the painted handles and those the mouse finds come
// apart.
constexpr int kHandle = 7; // handle size in window pixels

// The index i must be 0 to 7; the table turns it into a column and a row of the rectangle. For
// edges 10, 20, 110, 80 and handle 5 (right, middle) drawn inside, the result starts at 110 - 7 =
// 103 and 50 - 3 = 47.
QRect handleRect(const geo::Edges& r, int i, bool outside) {
    const int xs[3] = {r.left, (r.left + r.right) / 2, r.right};
    const int ys[3] = {r.top, (r.top + r.bottom) / 2, r.bottom};
    static const int pos[8][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
    const int x = xs[pos[i][0]], y = ys[pos[i][1]];
    // Handles lie outside the rectangle or inside it, by style.
    const int dx = outside ? (pos[i][0] == 0   ? -kHandle
                              : pos[i][0] == 2 ? 0
                                               : -kHandle / 2)
                           : (pos[i][0] == 0   ? 0
                              : pos[i][0] == 2 ? -kHandle
                                               : -kHandle / 2);
    const int dy = outside ? (pos[i][1] == 0   ? -kHandle
                              : pos[i][1] == 2 ? 0
                                               : -kHandle / 2)
                           : (pos[i][1] == 0   ? 0
                              : pos[i][1] == 2 ? -kHandle
                                               : -kHandle / 2);
    return QRect(x + dx, y + dy, kHandle, kHandle);
}

} // namespace

int32_t mouseFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    int32_t f = 0;
    if (b & Qt::LeftButton)
        f |= 1;
    if (b & Qt::RightButton)
        f |= 2;
    if (m & Qt::ShiftModifier)
        f |= 4;
    if (m & Qt::ControlModifier)
        f |= 8;
    if (b & Qt::MiddleButton)
        f |= 16;
    return f;
}

namespace {

// The flags of a press or a release: the button that changed counts as held (a release no longer
// lists it among the buttons).
int32_t buttonFlags(const QMouseEvent* e) {
    return mouseFlags(e->buttons() | e->button(), e->modifiers());
}

// Other buttons raise no event of their own; the middle one shows up only as a flag in the events
// of others.
bool reportedButton(Qt::MouseButton b) {
    return b == Qt::LeftButton || b == Qt::RightButton;
}

} // namespace

VViewWindow::VViewWindow(CVViewCtrl* ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl) {
    setObjectName(QStringLiteral("VxVView"));
    // The control paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves must arrive without a held button too, for the tracker cursor, the tooltip and the
    // control's move event.
    setMouseTracking(true);
    // The click that starts a drag also brings the keyboard focus, without which Escape could not
    // cancel it.
    setFocusPolicy(Qt::ClickFocus);
    resize(200, 200);
    m_previewHandle = preview::registerWindow(this);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(100);
    // Each move restarts the single-shot timer, so this runs 100 ms after the last one. The
    // control and its text are looked up only now, as both may have gone meanwhile. The one-pixel
    // rectangle makes the tip vanish once the pointer leaves that spot.
    connect(&m_tipTimer, &QTimer::timeout, this, [this] {
        if (m_ctrl && !m_ctrl->toolTipText().isEmpty())
            QToolTip::showText(mapToGlobal(m_tipAt), m_ctrl->toolTipText(), this,
                               QRect(m_tipAt, QSize(1, 1)));
    });
}

VViewWindow::~VViewWindow() {
    preview::unregisterWindow(m_previewHandle);
    if (m_ctrl)
        m_ctrl->onWindowDestroyed();
}

void VViewWindow::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!m_ctrl) {
        // Qt clears nothing under WA_OpaquePaintEvent, so even a window without a control has to
        // fill its area.
        p.fillRect(e->rect(), Qt::black);
        return;
    }
    p.setClipRegion(e->region());
    if (!m_ctrl->isLive()) {
        // Gets the whole window rectangle, not the exposed part, so the layout is the same for
        // every paint; the clip region alone limits what is touched.
        m_ctrl->compose(p, rect());
        return;
    }
    // The library shows the live picture in the rectangle it was given, whole and undistorted; the
    // control's background surrounds it.
    p.fillRect(rect(), m_ctrl->background());
    if (m_livePicture.isNull())
        return;
    const QRect area = m_liveRect.isEmpty() ? QRect(QPoint(0, 0), m_livePicture.size()) : m_liveRect;
    // A picture of 640 by 480 in an area of 400 by 400 becomes 400 by 300 and is moved down by
    // (400 - 300) / 2 = 50, leaving equal bands above and below.
    const QSize fitted = m_livePicture.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - fitted.width()) / 2,
                       area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, m_livePicture);
}

// The picture is taken over even when the control is not live, but only a live control needs a
// repaint for it.
void VViewWindow::livePictureArrived() {
    if (!preview::take(m_previewHandle, &m_livePicture, &m_liveRect))
        return;
    if (m_ctrl && m_ctrl->isLive())
        update();
}

void VViewWindow::clearLivePicture() {
    QImage picture;
    QRect rect;
    preview::take(m_previewHandle, &picture, &rect); // a picture still on its way
    m_livePicture = QImage();
    m_liveRect = QRect();
    update();
}

int VViewWindow::trackerHit(QPoint p) const {
    if (!m_ctrl || !m_ctrl->trackerActive())
        return -1;
    const geo::Edges r = m_ctrl->trackerRect();
    const int style = m_ctrl->trackerStyle();
    // Handles are tested before the body, because inside handles lie within the rectangle and
    // would otherwise always count as 8, a move of the whole.
    if (style & (8 | 16))
        for (int i = 0; i < 8; ++i)
            if (handleRect(r, i, style & 16).contains(p))
                return i;
    if (QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)).contains(p))
        return 8;
    return -1;
}

void VViewWindow::updateTrackerCursor(QPoint p) {
    static const Qt::CursorShape shapes[9] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                              Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
    // During a drag the grabbed handle decides the shape, even where the pointer has run off it.
    const int hit = m_dragHandle >= 0 ? m_dragHandle : trackerHit(p);
    if (hit >= 0)
        setCursor(shapes[hit]);
    else
        unsetCursor();
}

void VViewWindow::mousePressEvent(QMouseEvent* e) {
    if (!m_ctrl)
        return;
    const QPoint p = e->position().toPoint();
    // While the tracker is active a left press never reaches the control, not even one that misses
    // the rectangle; m_dragHandle is then -1 and no drag starts.
    if (e->button() == Qt::LeftButton && m_ctrl->trackerActive()) {
        // The tracker follows the mouse until the button is released.
        m_dragHandle = trackerHit(p);
        m_dragStart = p;
        m_dragRect = m_ctrl->trackerRect();
        return;
    }
    if (reportedButton(e->button()))
        m_ctrl->mouseDown(buttonFlags(e), p.x(), p.y());
}

void VViewWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_ctrl)
        return;
    const QPoint p = e->position().toPoint();
    // The handle is cleared before trackerCommitted is called, so whatever that sets off finds no
    // drag running. A release without a drag commits nothing.
    if (e->button() == Qt::LeftButton && m_ctrl->trackerActive()) {
        // A drag ends here; the tracker swallowed the button.
        if (std::exchange(m_dragHandle, -1) >= 0)
            m_ctrl->trackerCommitted();
        updateTrackerCursor(p);
        return;
    }
    if (reportedButton(e->button()))
        m_ctrl->mouseUp(buttonFlags(e), p.x(), p.y());
}

void VViewWindow::mouseMoveEvent(QMouseEvent* e) {
    if (!m_ctrl)
        return;
    const QPoint p = e->position().toPoint();
    if (m_dragHandle >= 0 && (e->buttons() & Qt::LeftButton) && m_ctrl->trackerActive()) {
        // The distance is measured from the press, not from the last move, and added to the
        // starting rectangle. Errors cannot pile up, and m_dragRect stays untouched for Escape.
        const QPoint d = p - m_dragStart;
        geo::Edges r = m_dragRect;
        // One row per handle, saying which of left, top, right and bottom follow the mouse. Handle
        // 5 moves the right edge only: dragged by (12, 5), a right edge of 110 becomes 122 and the
        // rest stays.
        static const int moves[9][4] = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 0},
                                        {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 1, 1}};
        const int* m = moves[m_dragHandle];
        r.left += m[0] * d.x();
        r.top += m[1] * d.y();
        r.right += m[2] * d.x();
        r.bottom += m[3] * d.y();
        // Dragging an edge past its opposite swaps the two, so the control gets ordered edges:
        // left 10 and right 110 moved by -130 give -20 and 10. The handle need not change, as the
        // next move starts from m_dragRect again.
        if (r.right < r.left)
            std::swap(r.left, r.right);
        if (r.bottom < r.top)
            std::swap(r.top, r.bottom);
        m_ctrl->trackerChanged(r);
        return;
    }
    if (m_ctrl->trackerActive())
        updateTrackerCursor(p);
    // The control's move event may run code that destroys this window or detaches the control, so
    // both are checked before a member is touched again.
    QPointer<VViewWindow> self(this);
    m_ctrl->mouseMove(mouseFlags(e->buttons(), e->modifiers()), p.x(), p.y());
    if (self && m_ctrl && !m_ctrl->toolTipText().isEmpty()) {
        m_tipAt = p;
        m_tipTimer.start();
    }
}

void VViewWindow::leaveEvent(QEvent* e) {
    // Otherwise a tip already timed would appear after the pointer has left the window.
    m_tipTimer.stop();
    QWidget::leaveEvent(e);
}

void VViewWindow::keyPressEvent(QKeyEvent* e) {
    // The mouse button may still be down. With the handle at -1 further moves no longer change the
    // rectangle, and the release that follows commits nothing.
    if (e->key() == Qt::Key_Escape && m_dragHandle >= 0 && m_ctrl) {
        // Cancelled: the rectangle goes back to where the drag began.
        m_dragHandle = -1;
        m_ctrl->trackerChanged(m_dragRect);
        update();
        return;
    }
    QWidget::keyPressEvent(e);
}

void VViewWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_ctrl)
        m_ctrl->onWindowResized();
}

} // namespace vxvview
