#pragma once
// Picture objects that cross every component boundary: IPicture gives the image, IPictureDisp is the
// same object seen through automation (Type, Width and Height in HIMETRIC at 96 dots per inch).
// The image is a QImage (implicitly shared, so handing it on copies nothing until someone paints).
// Whoever obtains a picture releases it (Ptr does). User-interface thread only.
#include "platform/com/dispatch.h"

#include <QImage>

namespace com {

struct IPicture : IUnknown {
    static constexpr Guid iid = Guid::literal("{7BF80980-BF32-101A-8BBB-00AA00300CAB}");
    using Base = IUnknown;

    virtual QImage image() const noexcept = 0;
    // Replaces the picture's image; everyone holding the picture sees the new one.
    virtual HRESULT setImage(const QImage& image) noexcept = 0;
};

struct IPictureDisp : IDispatch {
    static constexpr Guid iid = Guid::literal("{7BF80981-BF32-101A-8BBB-00AA00300CAB}");
    using Base = IDispatch;
};

inline constexpr DispId DISPID_PICT_TYPE = 3;
inline constexpr DispId DISPID_PICT_WIDTH = 4;
inline constexpr DispId DISPID_PICT_HEIGHT = 5;
inline constexpr int32_t PICTYPE_NONE = 0;
inline constexpr int32_t PICTYPE_BITMAP = 1;

// A new picture holding the image (a null image makes an empty picture of type PICTYPE_NONE).
// Null only when memory runs out.
Ptr<IPictureDisp> createPicture(const QImage& image = QImage()) noexcept;

// The image of a picture object (any interface of it); a null image with E_NOINTERFACE when the
// object is no picture, E_POINTER for null.
QImage pictureImage(IUnknown* picture, HRESULT* hr = nullptr) noexcept;

// Pixels to HIMETRIC (0.01 mm) at 96 dots per inch, as picture sizes are given.
constexpr int32_t pixelsToHimetric(int32_t px) {
    return static_cast<int32_t>((static_cast<int64_t>(px) * 2540 + 48) / 96);
}

} // namespace com
