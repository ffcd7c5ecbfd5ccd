// Property persistence of the view control: the property bag and the Save and Load stream records.
#include "platform/com/stream.h"
#include "viewctl/loadrecord.h"
#include "viewctl/vviewctrl.h"

#include <cmath>

namespace vxvview {

using com::Ptr;

namespace {

// Values from storage that would break the arithmetic of the view (a zoom of 0 divides by zero, a
// huge one allocates gigabytes) are refused: the value held stays.
bool zoomInRange(int32_t z) {
    return z >= kZoomMin && z <= kZoomMax;
}
// The same bounds that the interface states for the scroll offsets, in window pixels.
bool offsetInRange(int32_t o) {
    return o >= -1000 && o <= 4000;
}
bool penInRange(int32_t p) {
    return p >= 0 && p <= 9;
}

} // namespace

// A missing key takes its default, but a key whose value is out of range leaves the held value: no
// Zoom gives 100, a Zoom of 0 changes nothing. BackColor and Appearance have no fixed default and
// keep what the control holds.
HRESULT CVViewCtrl::LoadProperties(const QVariantMap& bag) {
    const auto i = [&](const char* key, int32_t def) {
        const QVariant v = bag.value(QString::fromLatin1(key));
        bool ok = false;
        // Text that is no number clears ok and yields the default. Reading 64 bits first lets a
        // colour stored unsigned, such as 2147483648, come through, and the cast turns it back
        // into the negative int32 that oleColor knows as a system colour.
        const int32_t r = int32_t(v.toLongLong(&ok));
        return v.isValid() && ok ? r : def;
    };
    const auto b = [&](const char* key, bool def) {
        const QVariant v = bag.value(QString::fromLatin1(key));
        return v.isValid() ? v.toBool() : def;
    };
    m_backColor = i("BackColor", m_backColor);
    m_appearance = i("Appearance", m_appearance);
    m_aviFrame = i("Frame", 0);
    if (const int32_t z = i("Zoom", 100); zoomInRange(z))
        m_zoom = z;
    if (const int32_t p = i("PenWidth", 5); penInRange(p))
        m_penWidth = p;
    if (const int32_t h = i("HorizontalOffset", 0); offsetInRange(h))
        m_h = h;
    if (const int32_t v = i("VerticalOffset", 0); offsetInRange(v))
        m_v = v;
    m_pointsVisible = b("PointsVisible", false);
    m_connectionsVisible = b("ConnectionsVisible", false);
    m_fireStatusEnabled = b("FireStatusEnabled", false);
    m_captureFrameRateStored = i("CaptureFrameRate", 25);
    {
        const QVariant v = bag.value(QStringLiteral("AVIFrameOffset"));
        m_aviFrameOffset = v.isValid() ? v.toFloat() : 0.0f;
        // An infinite or NaN offset would reach the conversion to a whole frame number in
        // drawStick, which has no defined result for it.
        if (!std::isfinite(m_aviFrameOffset))
            m_aviFrameOffset = 0;
    }
    m_toolTipText = bag.value(QStringLiteral("ToolTipText"), QString()).toString();
    m_overlayFlags = i("OverlayFlags", 0);
    m_overlayTransparentColor = i("OverlayTransparentColor", 0);
    m_updateFrame = b("UpdateFrame", true);
    m_lcid = 1031;
    // The values just taken from storage count as the saved state.
    m_modified = false;
    takeLanguageHandle();
    invalidate();
    return com::S_OK;
}

// The keys must stay spelled as in LoadProperties, or a stored value silently turns into its
// default there. Other entries already in the caller's map are left alone.
HRESULT CVViewCtrl::SaveProperties(QVariantMap* bag) {
    if (!bag)
        return com::E_POINTER;
    QVariantMap& m = *bag;
    m[QStringLiteral("BackColor")] = m_backColor;
    m[QStringLiteral("Appearance")] = m_appearance;
    m[QStringLiteral("Frame")] = m_aviFrame;
    m[QStringLiteral("Zoom")] = m_zoom;
    m[QStringLiteral("PenWidth")] = m_penWidth;
    m[QStringLiteral("HorizontalOffset")] = m_h;
    m[QStringLiteral("VerticalOffset")] = m_v;
    m[QStringLiteral("PointsVisible")] = m_pointsVisible;
    m[QStringLiteral("ConnectionsVisible")] = m_connectionsVisible;
    m[QStringLiteral("FireStatusEnabled")] = m_fireStatusEnabled;
    m[QStringLiteral("CaptureFrameRate")] = m_captureFrameRateStored;
    m[QStringLiteral("AVIFrameOffset")] = m_aviFrameOffset;
    m[QStringLiteral("ToolTipText")] = m_toolTipText;
    m[QStringLiteral("OverlayFlags")] = m_overlayFlags;
    m[QStringLiteral("OverlayTransparentColor")] = m_overlayTransparentColor;
    m[QStringLiteral("UpdateFrame")] = m_updateFrame;
    m[QStringLiteral("LCID")] = m_lcid;
    // Changed only after the bag has taken the old value, so the order of these two lines decides
    // what is stored.
    m_lcid = 1031;
    m_modified = false;
    takeLanguageHandle();
    return com::S_OK;
}

int32_t CVViewCtrl::save(com::IUnknown* stream) {
    if (!stream)
        return VV_E_NULLSTREAM;
    if (!com::query<com::IStream>(stream))
        return VV_E_NOSTREAM;
    return 0;
}

// Takes over a record that may break off early: r.fields says how many values were read, and a
// member changes only if its value was reached. Unlike LoadProperties it fills in no defaults, so
// the rest of the state stays as it was.
int32_t CVViewCtrl::load(com::IUnknown* stream) {
    if (!stream)
        return VV_E_NULLSTREAM;
    Ptr<com::IStream> s = com::query<com::IStream>(stream);
    if (!s)
        return VV_E_NOSTREAM;
    const LoadRecord r = readLoadRecord(s.get());
    // The stream reference is dropped here, before a video is opened below; the record has been
    // read out in full by then.
    s.reset();
    // Every value that was read goes into the state, in the record's order.
    const int n = r.fields;
    // The thresholds are positions in the record, and some positions have no member here. A record
    // of 7 values sets colours, frame, zoom and pen width but leaves both scroll offsets and all
    // that follows.
    if (n >= 2)
        m_backColor = r.backColor;
    if (n >= 3)
        m_appearance = r.appearance;
    if (n >= 5)
        m_aviFrame = r.frame;
    if (n >= 6 && zoomInRange(r.zoom))
        m_zoom = r.zoom;
    if (n >= 7 && penInRange(r.penWidth))
        m_penWidth = r.penWidth;
    if (n >= 8 && offsetInRange(r.horizontalOffset))
        m_h = r.horizontalOffset;
    if (n >= 9 && offsetInRange(r.verticalOffset))
        m_v = r.verticalOffset;
    if (n >= 10)
        m_pointsVisible = r.pointsVisible != 0;
    if (n >= 11)
        m_connectionsVisible = r.connectionsVisible != 0;
    if (n >= 12)
        m_captureFrameRateStored = r.captureFrameRate;
    if (n >= 13)
        m_fireStatusEnabled = r.statusEvents != 0;
    // A value that is not finite becomes 0 instead of keeping the held one, as in LoadProperties.
    if (n >= 14)
        m_aviFrameOffset = std::isfinite(r.timeOffset) ? r.timeOffset : 0.0f;
    if (n >= 15)
        m_overlayFlags = r.overlayFlags;
    if (n >= 16)
        m_overlayTransparentColor = r.transparentColor;
    if (n >= 18)
        m_updateFrame = r.updateFrame != 0;
    if (n >= 19)
        m_frozenFrame = r.frozenFrame;
    // Only a complete record opens its video, and does so last, when zoom, offsets and frame are
    // already in place. A shorter one leaves the current video alone.
    if (r.complete())
        aviOpen(r.file, r.aviMode);
    invalidate();
    return 0;
}

} // namespace vxvview
