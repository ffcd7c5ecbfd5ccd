#pragma once
// The video mixer stand-in "VxVidMix.VxVidMix.1": blending of two pictures, the background picture of
// three frames and the stroboscope, as picture operations on QImages and as the component that the
// view controller and the background image agent call (ivxvidmix.h). Engine code: QtGui only.
#include "components/vxvidmix/ivxvidmix.h"

#include <QImage>
#include <cstdint>

namespace vxvidmix {

inline constexpr com::Guid CLSID_VxVidMix = com::Guid::literal("{08B64BA6-0D1D-4301-9F8D-26CDFD2361E8}");
inline constexpr char kProgId[] = "VxVidMix.VxVidMix.1";
inline constexpr char kVersionIndependentProgId[] = "VxVidMix.VxVidMix";

// The values of BlendAlg, in the order the settings dialog names them.
enum class BlendAlgorithm : int32_t {
    GainMaxIntensity = 1,
    GainMaxIntensitySaturation = 2,
    LaplacePyramid = 3,
};

// Pictures of Format_RGB32 (others are converted). Null results: empty inputs or different sizes.

// The blend of `first` and `second` at `intensity` (0: `first` as it is, 1: `second` as it is; every
// channel of a value between lies between the two inputs' matched channels), after matching their
// colour balance towards the point `colorMatch` between them (0: the first's balance, 1: the second's).
QImage blendPictures(const QImage& first, const QImage& second, BlendAlgorithm algorithm, double intensity,
                     double colorMatch);

// Per pixel and channel the median of three pictures of one size: what one frame alone shows is gone.
QImage medianPicture(const QImage& a, const QImage& b, const QImage& c);

// The stroboscope: the background with the moving pixels (a channel differing from the background by
// more than the threshold) of every fillInterval-th frame laid over it, the current frame's on top.
// Not thread-safe; one owner.
class Stroboscope {
public:
    // opacity: per mille with which moving pixels cover what lies below (1000 replaces them).
    // False (and nothing changed) for empty pictures, different sizes or values out of range.
    bool start(const QImage& frame, const QImage& background, int opacity, int fillInterval, int threshold);
    // False when nothing was started or the frame's size is not the background's.
    bool next(const QImage& frame);
    bool started() const { return !m_accumulation.isNull(); }
    // The picture to show after the last start or next.
    QImage output() const { return m_output; }

private:
    void add(const QImage& frame);

    QImage m_background, m_accumulation, m_output;
    int m_opacity = 1000, m_fillInterval = 1, m_threshold = 0;
    int64_t m_frames = 0; // frames since start, the start frame included
};

// Registers the mixer's class in this process under its class id and ProgIDs. The program calls it
// once at start, before anything creates the mixer.
com::HRESULT registerVxVidMix();

} // namespace vxvidmix
