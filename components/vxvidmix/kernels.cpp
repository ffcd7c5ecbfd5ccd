// Pixel loops over whole rows of 32-bit pixels, written so that the compiler vectorises them (no
// branches or calls inside the inner loops) and run over row bands on the mixer's threads.
#include "components/vxvidmix/kernels.h"

#include "components/vxvidmix/bands.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace vxvidmix::detail {
namespace {

const uint32_t* row(const QImage& img, int y) {
    return reinterpret_cast<const uint32_t*>(img.constScanLine(y));
}
uint32_t* row(QImage& img, int y) {
    return reinterpret_cast<uint32_t*>(img.scanLine(y));
}

// Channel c (0 blue, 1 green, 2 red) of an RGB32 pixel. Conversions go through int32_t: the vector
// units convert signed integers only, so unsigned ones would keep the loop from vectorising.
inline float channel(uint32_t p, int c) {
    return static_cast<float>(static_cast<int32_t>((p >> (8 * c)) & 0xFFu));
}

inline uint32_t pack(float b, float g, float r) {
    const auto u8 = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v + 0.5f)); };
    return 0xFF000000u | (u8(r) << 16) | (u8(g) << 8) | u8(b);
}

// Brightness plus one, so that black pictures still weigh something.
inline float intensity(float b, float g, float r) {
    return 1.0f + 0.114f * b + 0.587f * g + 0.299f * r;
}

// How much a pixel's colourfulness (largest minus smallest channel) weighs beside its brightness.
constexpr float kSaturationWeight = 2.0f;

template <bool KeepSaturation>
void blendRow(const uint32_t* pa, const uint32_t* pb, uint32_t* po, int n, float t, const ColorGains& g) {
    const float u = 1.0f - t;
    const float ga0 = g.first[0], ga1 = g.first[1], ga2 = g.first[2];
    const float gb0 = g.second[0], gb1 = g.second[1], gb2 = g.second[2];
    for (int x = 0; x < n; ++x) {
        const uint32_t a = pa[x], b = pb[x];
        const float a0 = std::min(255.0f, channel(a, 0) * ga0), a1 = std::min(255.0f, channel(a, 1) * ga1),
                    a2 = std::min(255.0f, channel(a, 2) * ga2);
        const float b0 = std::min(255.0f, channel(b, 0) * gb0), b1 = std::min(255.0f, channel(b, 1) * gb1),
                    b2 = std::min(255.0f, channel(b, 2) * gb2);
        // The brighter picture gains weight (and, keeping saturation, the more colourful one): w runs
        // from 0 at t = 0 to 1 at t = 1, and each pixel is a mix of the two, so nothing leaves them.
        float ia = intensity(a0, a1, a2), ib = intensity(b0, b1, b2);
        if constexpr (KeepSaturation) {
            ia += kSaturationWeight * (std::max(a0, std::max(a1, a2)) - std::min(a0, std::min(a1, a2)));
            ib += kSaturationWeight * (std::max(b0, std::max(b1, b2)) - std::min(b0, std::min(b1, b2)));
        }
        const float w = t * ib / (u * ia + t * ib);
        const float o0 = a0 + w * (b0 - a0), o1 = a1 + w * (b1 - a1), o2 = a2 + w * (b2 - a2);
        po[x] = pack(o0, o1, o2);
    }
}

} // namespace

ColorGains colorGains(const QImage& first, const QImage& second, double colorMatch) {
    // Channel sums of both pictures, band by band.
    std::array<int64_t, 6> sums{};
    std::mutex lock; // guards sums
    const int w = first.width();
    forEachBand(first.height(), [&](int y0, int y1) {
        std::array<int64_t, 6> s{};
        for (int y = y0; y < y1; ++y) {
            const uint32_t* pa = row(first, y);
            const uint32_t* pb = row(second, y);
            uint32_t r[6] = {};
            for (int x = 0; x < w; ++x) {
                r[0] += pa[x] & 0xFF;
                r[1] += (pa[x] >> 8) & 0xFF;
                r[2] += (pa[x] >> 16) & 0xFF;
                r[3] += pb[x] & 0xFF;
                r[4] += (pb[x] >> 8) & 0xFF;
                r[5] += (pb[x] >> 16) & 0xFF;
            }
            for (int i = 0; i < 6; ++i)
                s[i] += r[i];
        }
        std::lock_guard g(lock);
        for (int i = 0; i < 6; ++i)
            sums[i] += s[i];
    });
    ColorGains g;
    const double pixels = double(w) * first.height();
    std::array<double, 3> balanceA{}, balanceB{};
    const double meanA = (sums[0] + sums[1] + sums[2]) / (3 * pixels);
    const double meanB = (sums[3] + sums[4] + sums[5]) / (3 * pixels);
    if (meanA < 1 || meanB < 1) // a black picture has no balance to match
        return g;
    for (int c = 0; c < 3; ++c) {
        balanceA[c] = sums[c] / pixels / meanA;
        balanceB[c] = sums[3 + c] / pixels / meanB;
    }
    // Limited to a factor of 4 either way: a channel a picture lacks is not blown up from noise.
    auto gain = [](double target, double own) {
        return static_cast<float>(own > 0 ? std::clamp(target / own, 0.25, 4.0) : 4.0);
    };
    for (int c = 0; c < 3; ++c) {
        const double target = (1 - colorMatch) * balanceA[c] + colorMatch * balanceB[c];
        g.first[c] = gain(target, balanceA[c]);
        g.second[c] = gain(target, balanceB[c]);
    }
    return g;
}

ColorGains gainsAtIntensity(const ColorGains& g, float t) {
    ColorGains r;
    for (int c = 0; c < 3; ++c) {
        r.first[c] = 1.0f + t * (g.first[c] - 1.0f);
        r.second[c] = 1.0f + (1.0f - t) * (g.second[c] - 1.0f);
    }
    return r;
}

void blendGain(const QImage& first, const QImage& second, QImage& out, float t, const ColorGains& g,
               bool keepSaturation) {
    const int w = first.width();
    forEachBand(first.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            if (keepSaturation)
                blendRow<true>(row(first, y), row(second, y), row(out, y), w, t, g);
            else
                blendRow<false>(row(first, y), row(second, y), row(out, y), w, t, g);
        }
    });
}

void median3(const QImage& a, const QImage& b, const QImage& c, QImage& out) {
    const int width = a.width() * 4;
    forEachBand(a.height(), [&](int y0, int y1) {
        const int n = width; // a local: the byte stores below could alias a captured one
        for (int y = y0; y < y1; ++y) {
            const uint8_t* pa = a.constScanLine(y);
            const uint8_t* pb = b.constScanLine(y);
            const uint8_t* pc = c.constScanLine(y);
            uint8_t* po = out.scanLine(y);
            for (int x = 0; x < n; ++x) {
                const uint8_t lo = std::min(pa[x], pb[x]), hi = std::max(pa[x], pb[x]);
                po[x] = std::max(lo, std::min(hi, pc[x]));
            }
        }
    });
}

void layOverMoving(const QImage& frame, const QImage& background, const QImage& below, QImage& out,
                   int opacity, int threshold) {
    const int width = frame.width();
    forEachBand(frame.height(), [&](int y0, int y1) {
        const int w = width;
        const int32_t op = opacity, thr = threshold;
        for (int y = y0; y < y1; ++y) {
            const uint32_t* pf = row(frame, y);
            const uint32_t* pg = row(background, y);
            const uint32_t* pb = row(below, y);
            uint32_t* po = row(out, y);
            for (int x = 0; x < w; ++x) {
                const uint32_t f = pf[x], g = pg[x], b = pb[x];
                int32_t diff = 0;
                uint32_t mixed = 0xFF000000u;
                for (int c = 0; c < 24; c += 8) {
                    const int32_t fc = int32_t((f >> c) & 0xFF), gc = int32_t((g >> c) & 0xFF),
                                  bc = int32_t((b >> c) & 0xFF);
                    diff = std::max(diff, std::abs(fc - gc));
                    // Rounded to nearest; exact at 1000 (the frame) and 0 (what lies below).
                    const int32_t d = (fc - bc) * op;
                    const int32_t step = (d + (d >= 0 ? 500 : -500)) / 1000;
                    mixed |= uint32_t(bc + step) << c;
                }
                po[x] = diff > thr ? mixed : (b | 0xFF000000u);
            }
        }
    });
}

} // namespace vxvidmix::detail
