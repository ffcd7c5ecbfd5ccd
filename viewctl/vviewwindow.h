#pragma once
// The control's window: paints the control's composition, or while live the capture device's latest
// picture, and turns mouse input into the control's events and tracker drags. Owned by its Qt parent;
// tells the control when it goes. UI thread only.
#include "viewctl/geometry.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace vxvview {

class CVViewCtrl;

class VViewWindow final : public QWidget {
public:
    VViewWindow(CVViewCtrl* ctrl, QWidget* parent);
    ~VViewWindow() override;
    // The control is gone: the window stays blank.
    void detachControl() { m_ctrl = nullptr; }
    // What the capture library knows this window by.
    quintptr previewHandle() const { return m_previewHandle; }
    // A live picture is waiting (posted from the capture thread).
    void livePictureArrived();
    // Live capture ended: the last picture goes.
    void clearLivePicture();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Where a point lies on the tracker: -1 outside, 8 inside, 0..7 the handles (corners clockwise
    // from top-left, then the middles of top, right, bottom, left).
    int trackerHit(QPoint p) const;
    void updateTrackerCursor(QPoint p);

    CVViewCtrl* m_ctrl;
    quintptr m_previewHandle = 0;
    QImage m_livePicture;
    QRect m_liveRect; // where the library places the picture (empty: its own size at the origin)
    // The tooltip follows the pointer and shows after a short pause.
    QTimer m_tipTimer;
    QPoint m_tipAt;
    int m_dragHandle = -1; // -1: no drag
    QPoint m_dragStart;
    geo::Edges m_dragRect;
};

// The key and button flags of a mouse message: 1 left, 2 right, 4 Shift, 8 Ctrl, 16 middle.
int32_t mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

} // namespace vxvview
