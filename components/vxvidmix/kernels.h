#pragma once
// The pixel loops behind vxvidmix.h. Pictures here are Format_RGB32 of one size, checked by the caller.
#include <QImage>
#include <array>

namespace vxvidmix::detail {

// Per-channel gains (blue, green, red: the byte order of an RGB32 pixel) that move each picture's
// colour balance to the point `colorMatch` between the two; {1, 1, 1} where a picture is black.
struct ColorGains {
    std::array<float, 3> first{1, 1, 1}, second{1, 1, 1};
};
ColorGains colorGains(const QImage& first, const QImage& second, double colorMatch);

// Gains as applied at an intensity: the first picture's at full strength when the second fully
// shows, none at intensity 0 (and the reverse), so either end shows its picture untouched.
ColorGains gainsAtIntensity(const ColorGains& g, float intensity);

void blendGain(const QImage& first, const QImage& second, QImage& out, float intensity, const ColorGains& g,
               bool keepSaturation);
void blendPyramid(const QImage& first, const QImage& second, QImage& out, float intensity,
                  const ColorGains& g);

} // namespace vxvidmix::detail

namespace vxvidmix::detail {

void median3(const QImage& a, const QImage& b, const QImage& c, QImage& out);

// Lays the pixels of `frame` that differ from `background` by more than `threshold` (largest channel
// difference) over `below` into `out`, covering them by opacity per mille.
void layOverMoving(const QImage& frame, const QImage& background, const QImage& below, QImage& out,
                   int opacity, int threshold);

} // namespace vxvidmix::detail
