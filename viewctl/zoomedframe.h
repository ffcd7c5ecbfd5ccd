#pragma once
// Draws a frame zoomed and scrolled exactly where the mouse mapping puts it. UI thread (any painter).
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>

namespace vxvview {

// Window pixel (x, y) of `area` shows frame pixel (floor((x + h) * 100 / zoom), floor((y + v) * 100 /
// zoom)), whole-number arithmetic at every zoom, so the picture lies where the mouse events say it does.
// Pixels of `area` outside the frame are left as they are.
void paintZoomedFrame(QPainter& p, const QImage& frame, int32_t zoom, int32_t h, int32_t v,
                      const QRect& area);

} // namespace vxvview
