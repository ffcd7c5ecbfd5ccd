/*
 * Implements a picture object around one QImage, reachable directly through IPicture or as
 * read-only Type, Width and Height through the dispatch table. Sizes are computed from the current
 * image at each call, so they follow setImage.
 */
#include "platform/com/picture.h"

namespace com {
namespace {

class Picture final : public Dispatchable<Picture, IPictureDisp, IPicture> {
public:
    explicit Picture(const QImage& img) : m_image(img) {}

    static const DispatchTable<Picture>& dispatchTable() {
        using T = DispatchTable<Picture>;
        static const T table{
            T::property("Type", DISPID_PICT_TYPE, &Picture::type),
            T::property("Width", DISPID_PICT_WIDTH, &Picture::width),
            T::property("Height", DISPID_PICT_HEIGHT, &Picture::height),
        };
        return table;
    }

    QImage image() const noexcept override { return m_image; }
    HRESULT setImage(const QImage& image) noexcept override {
        m_image = image;
        return S_OK;
    }

private:
    int32_t type() const { return m_image.isNull() ? PICTYPE_NONE : PICTYPE_BITMAP; }
    // 96 pixels give 2540; a null image has width 0 and gives 0, since 48 / 96 truncates.
    int32_t width() const { return pixelsToHimetric(m_image.width()); }
    int32_t height() const { return pixelsToHimetric(m_image.height()); }

    QImage m_image;
};

} // namespace

Ptr<IPictureDisp> createPicture(const QImage& image) noexcept {
    try {
        // Allocation may throw, and an exception leaving a noexcept function would end the
        // program.
        return make<Picture>(image);
    } catch (...) {
        return {};
    }
}

QImage pictureImage(IUnknown* picture, HRESULT* hr) noexcept {
    HRESULT h = S_OK;
    Ptr<IPicture> p = query<IPicture>(picture, &h);
    if (hr)
        *hr = h;
    return p ? p->image() : QImage();
}

} // namespace com
