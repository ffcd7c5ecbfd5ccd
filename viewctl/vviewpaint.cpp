// Composition of the view: the frame or the derived picture, the overlay, the stick figures, the
// calibration figures, the measurements and the tracker.
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "viewctl/vviewctrl.h"
#include "viewctl/vviewutil.h"
#include "viewctl/zoomedframe.h"

#include <QPainter>
#include <cmath>

namespace vxvview {

using com::Ptr;
using com::Variant;

namespace {

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5)
// alone would turn -2.5 into -2. Used for the frame offset, so a negative offset shifts the figure
// as far as the same positive one.
int32_t roundAway(double x) {
    return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

// Callers preset both coordinates to -1e9 before a read, so a value the data object left alone, or
// one it set to -1e9 or lower, counts as missing. Both coordinates must be present; a NaN fails
// the comparison and counts as missing too.
bool hasPosition(double x, double y) {
    return x > -1e9 && y > -1e9;
}

// The picture's image with the transparent colour made see-through.
QImage masked(const QImage& img, QRgb transparent) {
    // The conversion fixes the layout to one 32-bit QRgb per pixel, which the scan line cast below
    // relies on, and gives the image an alpha channel to clear.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        // Colours are compared without their alpha byte, because opaque pixels carry 0xFF there. A
        // match becomes 0, which is fully transparent; every other pixel keeps its value.
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF))
                line[x] = 0;
    }
    return out;
}

} // namespace

// The order of the calls is the stacking order, later ones covering earlier ones. The overlay goes
// either under the lines or over them, by overlayLast. With VXOVL_ONLY the frame gives way to the
// bare overlay, but lines and tracker are still painted if asked for.
void CVViewCtrl::compose(QPainter& p, const QRect& rect, const ComposeOptions& o) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (o.background)
        p.fillRect(rect, oleColor(m_backColor));
    const bool only = m_overlayFlags & VXOVL_ONLY;
    if (only) {
        drawOverlayAlone(p);
    } else {
        drawCurrentFrame(p, rect);
        if (o.overlay && !o.overlayLast && (m_overlayFlags & VXOVL_SHOW))
            drawTransparentOverlay(p);
    }
    if (o.lines) {
        // The 2D figure lies under the 3D one, while for the calibrations the 3D figure is painted
        // first and the 2D one covers it.
        drawStick(p, false);
        drawStick(p, true);
        drawCalibration(p, true);
        drawCalibration(p, false);
        drawMeasurements(p, rect);
    }
    // Left out under VXOVL_ONLY, since drawOverlayAlone has already put the same picture down.
    if (o.overlay && o.overlayLast && !only && (m_overlayFlags & VXOVL_SHOW))
        drawTransparentOverlay(p);
    if (o.tracker && m_tracker.active)
        drawTracker(p);
    p.restore();
}

void CVViewCtrl::drawCurrentFrame(QPainter& p, const QRect& rect) {
    if (!m_open)
        return;
    const int32_t f = shownFrame();
    // Every source is zoomed here, in whole numbers, so the picture lies where the mouse events put
    // it: the replay control's own zoomed drawing samples pixel middles and parts from the mapping at
    // zooms that are not whole multiples of 100.
    const auto part = [&](com::IDispatch* d, int32_t frame) {
        // Asks for the whole frame at 100 percent from its top-left corner; paintZoomedFrame below
        // gets the zoom and the scroll offsets.
        return get(d, vxavi::DISPID_VXAVI_PICTUREPART,
                   {Variant(frame), Variant(int32_t(100)), Variant(int32_t(0)), Variant(int32_t(0)),
                    Variant(m_videoW), Variant(m_videoH)});
    };
    QImage img;
    // Mixing applies to source kind 1 alone. Both videos are fetched at full size, the second one
    // shifted by syncFrame: with syncFrame 12, frame 30 of the first meets frame 42 of the second.
    // The array holds the main video first, then the mixed one.
    if (m_mix.active && m_sourceKind == 1) {
        com::SafeArray pics(com::VT_VARIANT);
        pics.append(part(avi(), f));
        pics.append(part(aviMix(), m_mix.syncFrame + f));
        const Variant mixed = call(aviMix(), vxavi::DISPID_VXAVI_MIXPICTURE,
                                   {Variant(m_mix.background), Variant(pics), Variant(), Variant(m_mix.flags),
                                    Variant(m_mix.threshold), Variant(m_mix.color)});
        img = com::pictureImage(mixed.get<Ptr<com::IUnknown>>().get());
    } else if (m_sourceKind == 1) {
        img = com::pictureImage(part(avi(), f).get<Ptr<com::IUnknown>>().get());
    } else {
        img = m_frameImage;
    }
    paintZoomedFrame(p, img, m_zoom, m_h, m_v, rect);
}

// Shows the overlay opaque in place of the frame, without its transparent colour and without
// m_overlayX and m_overlayY. Scroll offsets are window pixels and are not scaled, while the size
// is: at zoom 50 an overlay 640 wide covers 320 pixels.
void CVViewCtrl::drawOverlayAlone(QPainter& p) {
    const QImage img = com::pictureImage(m_overlay.get());
    if (img.isNull())
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (m_zoom == 100)
        p.drawImage(QPoint(-m_h, -m_v), img);
    else
        p.drawImage(QRect(-m_h, -m_v, m_overlayW * m_zoom / 100, m_zoom * m_overlayH / 100), img);
    p.restore();
}

// Builds a layer as large as the zoomed video, filled with the transparent colour, paints the
// overlay into it and then masks that colour out. The layer therefore also cuts off whatever part
// of the overlay reaches beyond the video's size.
void CVViewCtrl::drawTransparentOverlay(QPainter& p) {
    const QImage img = com::pictureImage(m_overlay.get());
    if (img.isNull())
        return;
    // The key goes through oleColor like any other colour, so a system colour (top bit set) masks
    // the fixed grey F0F0F0.
    const QRgb transparent = oleColor(m_overlayTransparentColor).rgb();
    // The overlay's position is in window pixels and does not grow with the zoom: at position 20
    // and scroll 50 the layer starts at -30 whatever the zoom is.
    const int px = m_overlayX - m_h, py = m_overlayY - m_v;
    QImage layer;
    if (m_zoom == 100) {
        // The overlay over the video's extent; what lies beyond the picture is see-through.
        layer = QImage(m_videoW, m_videoH, QImage::Format_RGB32);
        if (layer.isNull())
            return;
        layer.fill(transparent);
        QPainter lp(&layer);
        lp.drawImage(0, 0, img);
    } else {
        layer = QImage(m_zoom * m_videoW / 100, m_zoom * m_videoH / 100, QImage::Format_RGB32);
        // A whole-number size can fall to zero, as for a video 64 wide at zoom 1 (64 / 100 is 0).
        // QImage is then null, as it is when the memory cannot be had, and a painter must not be
        // opened on it.
        if (layer.isNull())
            return;
        layer.fill(transparent);
        QPainter lp(&layer);
        // Smoothing stays off because it would blend edge pixels with the fill, and masked() takes
        // out exact matches only, which would leave a coloured fringe. Without VXOVL_STRETCH the
        // overlay keeps its own size at every zoom.
        if (m_overlayFlags & VXOVL_STRETCH) {
            lp.setRenderHint(QPainter::SmoothPixmapTransform, false);
            lp.drawImage(QRect(0, 0, m_zoom * m_overlayW / 100, m_overlayH * m_zoom / 100), img);
        } else {
            lp.drawImage(0, 0, img);
        }
    }
    p.drawImage(px, py, masked(layer, transparent));
}

// Gathers everything paintStick needs into a StickFigure, from the raw data or the 3D data. Each
// kind needs its own switch and source: m_draw3D with m_cal3D, or m_drawStick with m_rawDatas.
// Lacking these, a specification or a frame, nothing is drawn.
void CVViewCtrl::drawStick(QPainter& p, bool threeD) {
    if (m_aviFrame < 0 || !m_specification)
        return;
    if (threeD ? !(m_draw3D && m_cal3D) : !(m_drawStick && m_rawDatas))
        return;
    // Only the 3D figure takes the lock, but the guard lives at function level so that it is held
    // until paintStick has returned. The raw pointers put into the figure then stay valid while
    // another thread wants to replace m_datas3D.
    std::unique_lock<std::mutex> guard(m_drawLock, std::defer_lock);
    if (threeD) {
        guard.lock();
        // Tested after locking, because the 3D data can be set from another thread.
        if (!m_datas3D)
            return;
        // Made at the first 3D paint, given the calibration held at that time, and kept for later
        // paints.
        if (!m_projection) {
            m_projection = com::createInstance<measure::IProjection3D>(measure::CLSID_Projection3D);
            if (!m_projection)
                return;
            m_projection->SetCalibration(0, m_cal3D.get());
        }
    }
    const float rate = aviFrameRate();
    StickFigure f;
    f.threeD = threeD;
    f.specification = m_specification.get();
    f.data = threeD ? m_datas3D.get() : m_rawDatas.get();
    f.projection = m_projection.get();
    // The time offset becomes whole frames: at rate 50 and offset 0.25 it is 12.5, rounded to 13,
    // so frame 100 reads index 113. The time below is then 113 / 50 = 2.26. Without a positive
    // rate the index itself serves as the time, which avoids a division by zero.
    f.c = m_aviFrame + roundAway(double(rate) * m_aviFrameOffset);
    f.t = rate > 0 ? f.c / double(rate) : f.c;
    f.points = m_pointsVisible;
    f.connections = m_connectionsVisible;
    f.penWidth = m_penWidth;
    f.zoom = m_zoom;
    // The view is copied into the lambda, so the mapping does not depend on this control's members
    // while the figure is painted.
    const geo::View w = view();
    f.at = [w](double x, double y) {
        return QPoint(geo::windowPixel(geo::toWindowX(w, x)), geo::windowPixel(geo::toWindowY(w, y)));
    };
    paintStick(p, f);
}

// Reads nothing but the StickFigure, so one routine serves both 2D and 3D. Connections are painted
// first and the point crosses over them.
void CVViewCtrl::paintStick(QPainter& p, const StickFigure& f) {
    // Window position of a point id, or nothing.
    const auto position = [&](int32_t id, bool always3D, QPoint& at) {
        // The presets make a read that succeeds without giving coordinates count as no position.
        double x = -1e9, y = -1e9, z = 0, value = 0;
        HRESULT hr;
        if (!f.threeD) {
            hr = f.data->Point2D(id, f.c, &x, &y, nullptr, &value);
        } else {
            // 3D data is read by time, 2D data by index. At a time of zero or less the connection
            // ends fall back to the index, while the crosses, which pass always3D, still ask by
            // time.
            hr = (always3D || f.t > 0) ? f.data->Point3D(id, f.t, &x, &y, &z, &value)
                                       : f.data->Point2D(id, f.c, &x, &y, &z, &value);
            // Only a found position is projected, from space to picture coordinates. The test
            // after this block then checks the projected result as well, so a failed projection
            // drops the point.
            if (com::SUCCEEDED(hr) && hasPosition(x, y)) {
                double ix = 0, iy = 0;
                hr = f.projection->ProjectPoint(0, x, y, z, &ix, &iy, &value);
                x = ix;
                y = iy;
            }
        }
        if (com::FAILED(hr) || !hasPosition(x, y))
            return false;
        at = f.at(x, y);
        return true;
    };

    p.save();
    p.setBrush(Qt::NoBrush);
    if (f.connections) {
        int32_t count = 0;
        f.specification->get_ConnectionCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t p1 = 0, p2 = 0, color = 0;
            f.specification->get_ConnectionPoint1(i, &p1);
            f.specification->get_ConnectionPoint2(i, &p2);
            f.specification->get_ConnectionColor(i, &color);
            QPoint a, b;
            // Without its first point a connection is skipped whole, circle or line; a line needs
            // its second point too.
            if (!position(p1, false, a))
                continue;
            p.setPen(QPen(oleColor(color), f.penWidth));
            if (p2 >= 0) {
                if (position(p2, false, b))
                    p.drawLine(a, b);
            } else {
                // A negative second point is no id but the radius of a circle around the first:
                // -20 at zoom 150 gives -20 * 150 / -100 = 30 window pixels. The 64-bit product
                // cannot overflow before the division.
                const int r = int(int64_t(p2) * f.zoom / -100);
                p.drawEllipse(QRect(a.x() - r, a.y() - r, 2 * r, 2 * r));
            }
        }
    }
    if (f.points) {
        p.setPen(QPen(Qt::red, 1));
        int32_t count = 0;
        f.specification->get_PointCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            f.specification->get_PointID(i, &id);
            QPoint a;
            if (!position(id, true, a))
                continue;
            p.drawLine(a.x(), a.y() - 2, a.x(), a.y() + 2);
            p.drawLine(a.x() - 2, a.y(), a.x() + 2, a.y());
        }
    }
    p.restore();
}

// Draws the figure that the calibration object itself carries. Its connections name points by id
// while positions are read by index, hence the two lookups below.
void CVViewCtrl::drawCalibration(QPainter& p, bool threeD) {
    if (m_aviFrame < 0 || (threeD ? !(m_drawCalib3D && m_cal3D) : !(m_drawCalib2D && m_cal2D)))
        return;
    Ptr<measure::IPointSpec> figure;
    if (threeD)
        m_cal3D->get_CalSpecification(&figure);
    else
        m_cal2D->get_CalSpecification(&figure);
    if (!figure)
        return;
    const geo::View w = view();
    // With test set, a point also needs real coordinates; otherwise the result code alone decides.
    // Connections pass true, the crosses false.
    const auto byIndex = [&](int32_t index, QPoint& at, bool test) {
        double x = -1e9, y = -1e9;
        HRESULT hr;
        if (threeD) {
            hr = m_cal3D->PointPosition(index, &x, &y);
        } else {
            // The 2D calibration hands out floats. 1e9 is exact in a float, so an untouched preset
            // widens to exactly -1e9 and hasPosition still refuses it.
            float fx = -1e9f, fy = -1e9f;
            hr = m_cal2D->get_PointX(index, &fx);
            if (com::SUCCEEDED(hr))
                hr = m_cal2D->get_PointY(index, &fy);
            x = fx;
            y = fy;
        }
        if (com::FAILED(hr) || (test && !hasPosition(x, y)))
            return false;
        at = QPoint(geo::windowPixel(geo::toWindowX(w, x)), geo::windowPixel(geo::toWindowY(w, y)));
        return true;
    };
    // The index starts at -1, so a lookup that succeeds without setting one is refused instead of
    // reading point 0.
    const auto byId = [&](int32_t id, QPoint& at) {
        int32_t index = -1;
        return com::SUCCEEDED(figure->get_PointIndex(id, &index)) && index >= 0 && byIndex(index, at, true);
    };
    p.save();
    p.setBrush(Qt::NoBrush);
    if (m_connectionsVisible) {
        int32_t count = 0;
        figure->get_ConnectionCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t p1 = 0, p2 = 0, color = 0;
            figure->get_ConnectionPoint1(i, &p1);
            figure->get_ConnectionPoint2(i, &p2);
            figure->get_ConnectionColor(i, &color);
            QPoint a, b;
            if (!byId(p1, a))
                continue;
            p.setPen(QPen(oleColor(color), m_penWidth));
            if (p2 >= 0) {
                if (byId(p2, b))
                    p.drawLine(a, b);
            } else {
                // The same radius rule as in paintStick: -10 at zoom 50 gives 5 pixels.
                const int r = int(int64_t(p2) * m_zoom / -100);
                p.drawEllipse(QRect(a.x() - r, a.y() - r, 2 * r, 2 * r));
            }
        }
    }
    if (m_pointsVisible) {
        p.setPen(QPen(Qt::red, 1));
        int32_t count = 0;
        figure->get_PointCount(&count);
        for (int32_t i = 0; i < count; ++i) {
            QPoint a;
            if (!byIndex(i, a, false))
                continue;
            // These crosses run from -2 to +1, one pixel shorter per arm than those of the stick
            // figure.
            p.drawLine(a.x(), a.y() - 2, a.x(), a.y() + 1);
            p.drawLine(a.x() - 2, a.y(), a.x() + 1, a.y());
        }
    }
    p.restore();
}

void CVViewCtrl::drawMeasurements(QPainter& p, const QRect& rect) {
    if (m_aviFrame < 0)
        return;
    const QSize e = extent();
    const double z = m_zoom / 100.0;
    int32_t drawn = 0;
    // The collections clip to the rectangle they get: the whole paint area, so a measurement shows
    // wherever the zoomed and scrolled frame puts it.
    if (m_angles)
        m_angles->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1,
                        e.width(), e.height(), z, m_h, m_v, &drawn);
    // QRect's right() and bottom() name the last pixel inside, so one is added to pass the edge
    // after it: a rectangle 200 wide at 0 has right() 199 and hands over 200.
    if (m_distances)
        m_distances->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1,
                           e.width(), e.height(), z, m_h, m_v, &drawn);
    if (m_items) {
        // Under the same lock as the capture thread's painting of the items into live pictures.
        std::lock_guard<std::mutex> guard(m_drawLock);
        m_items->Paint(m_aviFrame, &p, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1, m_videoW,
                       m_videoH, z, m_h, m_v, &drawn);
    }
}

// The tracker rectangle is already in window pixels, so neither zoom nor scroll enters here.
void CVViewCtrl::drawTracker(QPainter& p) {
    const geo::Edges& r = m_tracker.rect;
    // The right and bottom edges are exclusive, while this QRect constructor takes the last pixel
    // inside: edges 10 and 30 give the pixels 10 to 29.
    const QRect box(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    p.save();
    p.setBrush(Qt::NoBrush);
    if (m_tracker.style & 32)
        p.fillRect(box, QBrush(Qt::black, Qt::BDiagPattern));
    // The wide hatched border (4) wins over the dotted line (2) when both bits are set.
    if (m_tracker.style & 4)
        p.setPen(QPen(QBrush(Qt::black, Qt::BDiagPattern), 5));
    else
        p.setPen(QPen(Qt::black, 1, (m_tracker.style & 2) ? Qt::DotLine : Qt::SolidLine));
    p.drawRect(box);
    // Bit 16 puts the handles outside and wins over bit 8, which puts them inside.
    if (m_tracker.style & (8 | 16)) {
        const bool outside = m_tracker.style & 16;
        constexpr int k = 7;
        const int xs[3] = {r.left, (r.left + r.right) / 2, r.right};
        const int ys[3] = {r.top, (r.top + r.bottom) / 2, r.bottom};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (i == 1 && j == 1)
                    continue;
                // Places a handle by its column. With edges 10 and 110, outside handles start at
                // 3, 57 and 110, inside ones at 10, 57 and 103; the middle shift is -7 / 2 = -3.
                // handleRect in vviewwindow.cpp does the same sums for the mouse, so both must
                // change together.
                const int dx = outside ? (i == 0   ? -k
                                          : i == 2 ? 0
                                                   : -k / 2)
                                       : (i == 0   ? 0
                                          : i == 2 ? -k
                                                   : -k / 2);
                const int dy = outside ? (j == 0   ? -k
                                          : j == 2 ? 0
                                                   : -k / 2)
                                       : (j == 0   ? 0
                                          : j == 2 ? -k
                                                   : -k / 2);
                p.fillRect(QRect(xs[i] + dx, ys[j] + dy, k, k), Qt::black);
            }
    }
    p.restore();
}

} // namespace vxvview
