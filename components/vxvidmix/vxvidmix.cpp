/*
 * Turns pictures into new ones: a blend of two, a per-channel median of three, and a strobe trail
 * in which moving parts of successive frames pile up over a background. The free functions and
 * Stroboscope check their input, convert it to RGB32 and hand the pixels to the kernels, reporting
 * failure by an empty picture or false. The component wraps them as COM methods that read input
 * pictures into images and turn results into a picture or an error code. Blend settings persist
 * between calls and steer later mixes; stroboNext needs an earlier successful stroboStart.
 */
#include "components/vxvidmix/vxvidmix.h"

#include "components/vxvidmix/kernels.h"
#include "platform/com/factory.h"

#include <cmath>

namespace vxvidmix {
namespace {

// A picture already in RGB32 is returned as a shared copy, so only other formats pay for a
// conversion. A failed conversion gives a null image, which the callers test for.
QImage rgb32(const QImage& img) {
    return img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32);
}

// The kernels take their loop bounds from one picture and read the others at the same rows and
// columns, so a smaller partner would be read past its end.
bool sameSize(const QImage& a, const QImage& b) {
    return !a.isNull() && !b.isNull() && a.size() == b.size();
}

bool inUnitRange(double v) {
    return v >= 0.0 && v <= 1.0; // false for NaN
}

} // namespace

QImage blendPictures(const QImage& first, const QImage& second, BlendAlgorithm algorithm, double intensity,
                     double colorMatch) {
    // The range matters to the kernels: a weight outside 0..1 could push a channel past 255 or
    // below 0, and packing would spill it into the neighbouring channels.
    if (!sameSize(first, second) || !inUnitRange(intensity) || !inUnitRange(colorMatch))
        return {};
    const QImage a = rgb32(first), b = rgb32(second);
    QImage out(a.size(), QImage::Format_RGB32);
    if (a.isNull() || b.isNull() || out.isNull())
        return {};
    const float t = static_cast<float>(intensity);
    // The gains are measured on the whole pictures first, then eased by the intensity. At t = 0.25
    // a gain of 2 becomes 1 + 0.25 * 1 = 1.25 for the first picture and 1 + 0.75 * 1 = 1.75 for
    // the second.
    const detail::ColorGains gains = detail::gainsAtIntensity(detail::colorGains(a, b, colorMatch), t);
    switch (algorithm) {
    case BlendAlgorithm::GainMaxIntensity:
        detail::blendGain(a, b, out, t, gains, false);
        break;
    case BlendAlgorithm::GainMaxIntensitySaturation:
        detail::blendGain(a, b, out, t, gains, true);
        break;
    case BlendAlgorithm::LaplacePyramid:
        detail::blendPyramid(a, b, out, t, gains);
        break;
    default:
        return {};
    }
    return out;
}

// Takes the middle value of each channel, so something that covers a spot in only one of the three
// pictures drops out: 10, 200 and 12 give 12. Bad sizes and failed allocations both come back as
// an empty picture.
QImage medianPicture(const QImage& a, const QImage& b, const QImage& c) {
    if (!sameSize(a, b) || !sameSize(a, c))
        return {};
    const QImage A = rgb32(a), B = rgb32(b), C = rgb32(c);
    QImage out(A.size(), QImage::Format_RGB32);
    if (A.isNull() || B.isNull() || C.isNull() || out.isNull())
        return {};
    detail::median3(A, B, C, out);
    return out;
}

bool Stroboscope::start(const QImage& frame, const QImage& background, int opacity, int fillInterval,
                        int threshold) {
    // An interval below 1 would break the modulo in add, and an opacity above 1000 would overshoot
    // the frame's own value. Threshold 0 lays down any pixel that differs at all; 255 lays down
    // none, since no difference exceeds it.
    if (!sameSize(frame, background) || opacity < 0 || opacity > 1000 || fillInterval < 1 || threshold < 0 ||
        threshold > 255)
        return false;
    const QImage bg = rgb32(background);
    if (bg.isNull())
        return false;
    m_background = bg;
    m_accumulation = bg; // shared: every step writes a new picture, never into this one
    m_opacity = opacity;
    m_fillInterval = fillInterval;
    m_threshold = threshold;
    // Counting from 0 makes the starting frame itself part of the accumulation, whatever the
    // interval.
    m_frames = 0;
    add(frame);
    return !m_output.isNull();
}

bool Stroboscope::next(const QImage& frame) {
    if (!started() || frame.isNull() || frame.size() != m_background.size())
        return false;
    add(frame);
    return !m_output.isNull();
}

// Movement is judged against the fixed background, while the frame is laid over the accumulation.
// Every m_fillInterval-th result becomes the new accumulation: with 3, frames 0, 3 and 6 stay in
// the trail, and the frames between show only in their own output. If an allocation fails, the
// output is emptied and the count and accumulation stay as they were.
void Stroboscope::add(const QImage& frame) {
    const QImage f = rgb32(frame);
    QImage out(m_background.size(), QImage::Format_RGB32);
    if (f.isNull() || out.isNull()) {
        m_output = {};
        return;
    }
    detail::layOverMoving(f, m_background, m_accumulation, out, m_opacity, m_threshold);
    // A new picture each step: the one shown before stays as it was.
    if (m_frames++ % m_fillInterval == 0)
        m_accumulation = out;
    m_output = out;
}

namespace {

using namespace com;

// The mixer component. Every call comes from the thread that created it (the user-interface
// thread); the pixel work inside a call runs on the mixer's worker threads.
class VxVidMix final : public Object<IVxVidMix> {
public:
    // Set-up calls whose meaning the program does not reveal: the one configuration it sets is
    // accepted, anything else is refused rather than silently ignored.
    HRESULT InitByte(uint8_t value) override { return value == 0 ? S_OK : E_INVALIDARG; }
    HRESULT InitFlagA(int32_t value) override { return value == 1 ? S_OK : E_INVALIDARG; }
    HRESULT InitFlagB(int32_t value) override { return value == 1 ? S_OK : E_INVALIDARG; }
    HRESULT InitFlagC(int32_t value) override { return value == 1 ? S_OK : E_INVALIDARG; }
    HRESULT InitQuad1(int32_t a, int32_t b, int32_t c, int32_t d) override { return quad(a, b, c, d); }
    HRESULT InitQuad2(int32_t a, int32_t b, int32_t c, int32_t d) override { return quad(a, b, c, d); }
    HRESULT InitPair(int32_t a, int32_t b) override { return a == 0 && b == 0 ? S_OK : E_INVALIDARG; }
    HRESULT InitValue(int32_t value) override { return value == 0 ? S_OK : E_INVALIDARG; }

    HRESULT Color(double value) override { return setUnit(m_color, value); }
    HRESULT Blend(double value) override { return setUnit(m_blend, value); }
    // The number is checked before the cast, and a refused one leaves the earlier choice in force.
    HRESULT BlendAlg(int32_t value) override {
        if (value < 1 || value > 3)
            return E_INVALIDARG;
        m_algorithm = static_cast<BlendAlgorithm>(value);
        return S_OK;
    }

    HRESULT mixPictures(IPictureDisp* picture1, IPictureDisp* picture2, IUnknown** result) override {
        return guarded([&] {
            if (!result)
                return E_POINTER;
            QImage a, b;
            HRESULT hr = S_OK;
            if (FAILED(hr = image(picture1, a)) || FAILED(hr = image(picture2, b)))
                return hr;
            // Checked here as well as in blendPictures, so that a size mismatch gets its own error
            // code instead of looking like the empty result of a failed allocation.
            if (a.size() != b.size())
                return E_INVALIDARG;
            const QImage out = blendPictures(a, b, m_algorithm, m_blend, m_color);
            if (out.isNull())
                return E_OUTOFMEMORY;
            return fill(result, out);
        });
    }

    HRESULT makeBackgroundPicture(IPictureDisp* first, IPictureDisp* middle, IPictureDisp* last,
                                  IUnknown** result) override {
        return guarded([&] {
            if (!result)
                return E_POINTER;
            QImage a, b, c;
            HRESULT hr = S_OK;
            if (FAILED(hr = image(first, a)) || FAILED(hr = image(middle, b)) || FAILED(hr = image(last, c)))
                return hr;
            if (a.size() != b.size() || a.size() != c.size())
                return E_INVALIDARG;
            const QImage out = medianPicture(a, b, c);
            if (out.isNull())
                return E_OUTOFMEMORY;
            return fill(result, out);
        });
    }

    // The scale is the opacity per mille: at 500 a frame value of 200 over 100 gives 150. The
    // threshold needs no check, as a byte cannot leave 0..255.
    HRESULT stroboStart(IPictureDisp* frame, IUnknown** output, IPictureDisp* background, int32_t scale,
                        int32_t numFraFill, uint8_t threshold) override {
        return guarded([&] {
            if (!output)
                return E_POINTER;
            QImage f, bg;
            HRESULT hr = S_OK;
            if (FAILED(hr = image(frame, f)) || FAILED(hr = image(background, bg)))
                return hr;
            if (f.size() != bg.size() || scale < 0 || scale > 1000 || numFraFill < 1)
                return E_INVALIDARG;
            Stroboscope s;
            if (!s.start(f, bg, scale, numFraFill, threshold))
                return E_OUTOFMEMORY;
            // Only a complete start replaces the running accumulation.
            m_strobo = std::move(s);
            return drawInto(output, m_strobo.output());
        });
    }

    HRESULT stroboNext(IPictureDisp* frame, IUnknown** output) override {
        return guarded([&] {
            if (!output)
                return E_POINTER;
            // Tested before the frame is read, so a call without a start is told apart from a bad
            // picture.
            if (!m_strobo.started())
                return E_UNEXPECTED;
            QImage f;
            if (const HRESULT hr = image(frame, f); FAILED(hr))
                return hr;
            if (f.size() != m_strobo.output().size())
                return E_INVALIDARG;
            if (!m_strobo.next(f))
                return E_OUTOFMEMORY;
            return drawInto(output, m_strobo.output());
        });
    }

private:
    static HRESULT quad(int32_t a, int32_t b, int32_t c, int32_t d) {
        return a == 0 && b == 0 && c == 1 && d == 1 ? S_OK : E_INVALIDARG;
    }
    static HRESULT setUnit(double& member, double value) {
        if (!inUnitRange(value))
            return E_INVALIDARG;
        member = value;
        return S_OK;
    }
    // Exceptions must not cross the COM method boundary, so the method bodies that allocate run
    // inside this and end in an error code.
    template <class F> static HRESULT guarded(F&& f) noexcept {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    // The image of an input picture: E_POINTER for none, E_INVALIDARG for an empty one.
    static HRESULT image(IPictureDisp* picture, QImage& out) {
        if (!picture)
            return E_POINTER;
        HRESULT hr = S_OK;
        out = pictureImage(picture, &hr);
        if (FAILED(hr))
            return hr;
        return out.isNull() ? E_INVALIDARG : S_OK;
    }
    // A new picture into the caller's variable, releasing what it held.
    static HRESULT fill(IUnknown** result, const QImage& img) {
        // Created before the caller's variable is touched, so on failure it still holds its old
        // picture.
        Ptr<IPictureDisp> pic = createPicture(img);
        if (!pic)
            return E_OUTOFMEMORY;
        // Takes over the caller's reference without adding one; it is released on return, when the
        // variable already holds the new picture.
        Ptr<IUnknown> old = Ptr<IUnknown>::adopt(*result);
        *result = pic.detach();
        return S_OK;
    }
    // Draws into the caller's picture, so every holder of it sees the result; a variable without a
    // picture gets a new one.
    static HRESULT drawInto(IUnknown** output, const QImage& img) {
        if (Ptr<IPicture> pic = query<IPicture>(*output))
            return pic->setImage(img);
        return fill(output, img);
    }

    // The program's set-up values.
    double m_blend = 0.5, m_color = 0.5;
    BlendAlgorithm m_algorithm = BlendAlgorithm::GainMaxIntensity;
    Stroboscope m_strobo;
};

} // namespace

HRESULT registerVxVidMix() {
    return registerClass<VxVidMix>(CLSID_VxVidMix, QString::fromLatin1(kProgId),
                                   QString::fromLatin1(kVersionIndependentProgId));
}

} // namespace vxvidmix
