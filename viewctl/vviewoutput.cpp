// Picture output of the view: drawing into a caller's painter, the clipboard copy and the pictures of
// a frame.
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "viewctl/vviewctrl.h"
#include "viewctl/vviewutil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

namespace vxvview {

using com::Ptr;
using com::Variant;

int32_t CVViewCtrl::draw(QPainter* p, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (m_live || !p || !p->isActive())
        return 0;
    const QSize e = extent();
    const int32_t z = geo::fitZoom(r - l, b - t, e.width(), e.height());
    // A rectangle too small for one percent shows nothing rather than divide by a zoom of 0.
    if (z < 1)
        return 0;
    const int32_t saved = std::exchange(m_zoom, z);
    p->save();
    p->translate(l, t);
    p->setClipRect(QRect(0, 0, r - l, b - t), Qt::IntersectClip);
    compose(*p, QRect(0, 0, r - l, b - t));
    p->restore();
    m_zoom = saved;
    return 0;
}

bool CVViewCtrl::copy() {
    if (!m_open)
        return false;
    QImage img(m_videoW * m_zoom / 100, m_videoH * m_zoom / 100, QImage::Format_RGB32);
    if (img.isNull())
        return false;
    {
        QPainter p(&img);
        compose(p, img.rect());
    }
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb)
        return false;
    cb->setImage(img);
    // The clipboard may refuse the picture: then the copy failed.
    const QMimeData* data = cb->mimeData();
    return data && data->hasImage();
}

com::Ptr<com::IUnknown> CVViewCtrl::picture(int32_t frame, int32_t zoom, bool lines, bool overlay) {
    // A zoom below one percent has no picture (and would divide by zero afterwards).
    if (zoom < 1)
        return {};
    const bool only = m_overlayFlags & VXOVL_ONLY;
    const int64_t w = int64_t(zoom) * (only ? m_overlayW : m_videoW) / 100;
    const int64_t h = int64_t(zoom) * (only ? m_overlayH : m_videoH) / 100;
    if (w < 1 || h < 1 || w > 32767 || h > 32767)
        return {};
    QImage img(int(w), int(h), QImage::Format_RGB32);
    if (img.isNull())
        return {};
    img.fill(Qt::black);
    const int32_t savedFrame = m_aviFrame, savedZoom = m_zoom, savedH = m_h, savedV = m_v;
    const QImage savedFrameImage = m_frameImage;
    m_aviFrame = frame;
    m_zoom = zoom;
    m_h = m_v = 0;
    if (m_sourceKind == 2 && m_open)
        loadFrameFileImage(shownFrame());
    {
        QPainter p(&img);
        ComposeOptions o;
        o.background = false;
        o.lines = lines;
        o.overlay = overlay;
        o.tracker = false;
        o.overlayLast = true;
        compose(p, img.rect(), o);
    }
    m_aviFrame = savedFrame;
    m_zoom = savedZoom;
    m_h = savedH;
    m_v = savedV;
    m_frameImage = savedFrameImage;
    return Ptr<com::IUnknown>(com::createPicture(img));
}

com::Ptr<com::IUnknown> CVViewCtrl::picturePart(int32_t frame, int32_t zoom, int32_t l, int32_t t, int32_t w,
                                                int32_t h) {
    if (!m_open)
        return {};
    if (m_sourceKind == 1)
        return get(avi(), vxavi::DISPID_VXAVI_PICTUREPART,
                   {Variant(frame), Variant(zoom), Variant(l), Variant(t), Variant(w), Variant(h)})
            .get<Ptr<com::IUnknown>>();
    // A frame file's frames come from the file, as the replay control's would.
    const QImage grey = m_frameFile.readFrame(frame);
    if (grey.isNull() || zoom < 1)
        return {};
    QRect part = (l == 0 && t == 0 && w == 0 && h == 0) ? grey.rect() : QRect(l, t, w, h);
    if (part.width() < 1 || part.height() < 1)
        return {};
    const int64_t ow = int64_t(part.width()) * zoom / 100, oh = int64_t(part.height()) * zoom / 100;
    if (ow < 1 || oh < 1 || ow > 32767 || oh > 32767)
        return {};
    QImage img(int(ow), int(oh), QImage::Format_RGB32);
    img.fill(oleColor(m_backColor));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(0, 0, ow, oh), grey, QRectF(part));
    }
    return Ptr<com::IUnknown>(com::createPicture(img));
}

} // namespace vxvview
