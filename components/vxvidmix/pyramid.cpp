// Laplacian pyramid fusion. Levels hold four floats a pixel (blue, green, red, unused) so that every
// pixel is one vector. Reduce: separable [1 3 3 1]/8 at half-pixel phase; expand: bilinear at the
// same phase. Any expand reconstructs exactly (each detail level is what its expand missed), so the
// pair is chosen for speed. The full-size level is never stored: one pass computes both details,
// fuses them and adds the expanded fused level 1.
#include "components/vxvidmix/bands.h"
#include "components/vxvidmix/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vxvidmix::detail {
namespace {

constexpr int kMaxLevels = 6;
constexpr int kMinLevelSize = 8;
// Detail below about one grey level weighs like the plain blend.
constexpr float kDetailFloor = 1.0f;

struct Level {
    int w = 0, h = 0;
    std::vector<float> px; // 4 floats a pixel, row after row

    void resize(int width, int height) {
        w = width;
        h = height;
        px.resize(size_t(w) * h * 4);
    }
    float* row(int y) { return px.data() + size_t(y) * w * 4; }
    const float* row(int y) const { return px.data() + size_t(y) * w * 4; }
};

// Kept between calls (per thread), so that a frame costs no page faults for fresh buffers.
struct Workspace {
    Level g1[kMaxLevels + 1], g2[kMaxLevels + 1]; // Gaussian levels 1..n
    Level l[kMaxLevels + 1];                      // fused details 1..n-1, then the rebuilt levels
};

// The four source rows of a reduced row i: 2i-1 .. 2i+2, clamped.
inline int clampRow(int y, int h) {
    return std::clamp(y, 0, h - 1);
}

// Horizontal half of reduce: a vertically reduced row v of width w to width (w+1)/2. The edges
// clamp; the loop between them has none, so that it vectorises.
void reduceRow(const float* v, int w, float* out) {
    const int cw = (w + 1) / 2;
    auto at = [&](int j) {
        const float* a = v + 4 * std::clamp(2 * j - 1, 0, w - 1);
        const float* b = v + 4 * std::min(2 * j, w - 1);
        const float* c = v + 4 * std::min(2 * j + 1, w - 1);
        const float* d = v + 4 * std::min(2 * j + 2, w - 1);
        for (int k = 0; k < 4; ++k)
            out[4 * j + k] = (a[k] + 3.0f * (b[k] + c[k]) + d[k]) * 0.125f;
    };
    at(0);
    const int inner = std::max(1, (w - 1) / 2); // first j whose 2j + 2 passes the last pixel
    for (int j = 1; j < inner; ++j) {
        const float* a = v + 4 * (2 * j - 1);
        for (int k = 0; k < 4; ++k)
            out[4 * j + k] = (a[k] + 3.0f * (a[4 + k] + a[8 + k]) + a[12 + k]) * 0.125f;
    }
    for (int j = inner; j < cw; ++j)
        at(j);
}

// Level 1 straight from the picture, the colour gains applied on the way (after the sums: they are
// linear, and values above 255 do no harm in a float level). The vertical sums add blue and red in
// the two 16-bit halves of one word (at most 8 x 255 each), so the loop stays on whole pixels.
void reduceFromPicture(const QImage& img, const std::array<float, 3>& gain, Level& dst) {
    const int width = img.width(), h = img.height();
    dst.resize((width + 1) / 2, (h + 1) / 2);
    forEachBand(dst.h, [&](int i0, int i1) {
        const int w = width; // locals: stores through float pointers must not reload them
        const float g0 = gain[0] * 0.125f, g1 = gain[1] * 0.125f, g2 = gain[2] * 0.125f;
        std::vector<float> v(size_t(w) * 4);
        for (int i = i0; i < i1; ++i) {
            const uint32_t* r0 = reinterpret_cast<const uint32_t*>(img.constScanLine(clampRow(2 * i - 1, h)));
            const uint32_t* r1 = reinterpret_cast<const uint32_t*>(img.constScanLine(clampRow(2 * i, h)));
            const uint32_t* r2 = reinterpret_cast<const uint32_t*>(img.constScanLine(clampRow(2 * i + 1, h)));
            const uint32_t* r3 = reinterpret_cast<const uint32_t*>(img.constScanLine(clampRow(2 * i + 2, h)));
            float* o = v.data();
            for (int x = 0; x < w; ++x) {
                constexpr uint32_t kBlueRed = 0x00FF00FFu;
                const uint32_t br =
                    (r0[x] & kBlueRed) + 3 * ((r1[x] & kBlueRed) + (r2[x] & kBlueRed)) + (r3[x] & kBlueRed);
                const uint32_t gr = ((r0[x] >> 8) & 0xFF) +
                                    3 * (((r1[x] >> 8) & 0xFF) + ((r2[x] >> 8) & 0xFF)) +
                                    ((r3[x] >> 8) & 0xFF);
                o[4 * x + 0] = float(int32_t(br & 0xFFFF)) * g0;
                o[4 * x + 1] = float(int32_t(gr)) * g1;
                o[4 * x + 2] = float(int32_t(br >> 16)) * g2;
                o[4 * x + 3] = 0.0f;
            }
            reduceRow(v.data(), w, dst.row(i));
        }
    });
}

void reduce(const Level& src, Level& dst) {
    dst.resize((src.w + 1) / 2, (src.h + 1) / 2);
    forEachBand(dst.h, [&](int i0, int i1) {
        std::vector<float> v(size_t(src.w) * 4);
        for (int i = i0; i < i1; ++i) {
            const float* r0 = src.row(clampRow(2 * i - 1, src.h));
            const float* r1 = src.row(clampRow(2 * i, src.h));
            const float* r2 = src.row(clampRow(2 * i + 1, src.h));
            const float* r3 = src.row(clampRow(2 * i + 2, src.h));
            for (int k = 0; k < src.w * 4; ++k)
                v[k] = (r0[k] + 3.0f * (r1[k] + r2[k]) + r3[k]) * 0.125f;
            reduceRow(v.data(), src.w, dst.row(i));
        }
    });
}

// The vertical half of expanding to fine row y: fine row y lies at coarse position y/2 - 1/4, so it
// takes 3/4 of the nearer coarse row and 1/4 of the other. v has the coarse width.
void verticalRow(const Level& c, int y, float* v) {
    const int i = y / 2;
    const float* near = c.row(std::min(i, c.h - 1));
    const float* far = c.row(clampRow((y & 1) ? i + 1 : i - 1, c.h));
    const int n = c.w * 4;
    for (int k = 0; k < n; ++k)
        v[k] = 0.75f * near[k] + 0.25f * far[k];
}

// Row y of the coarse level expanded to a fine level of width fw: v is scratch of the coarse width.
void expandRow(const Level& c, int y, int fw, float* v, float* out) {
    verticalRow(c, y, v);
    // Likewise across: fine pixels 2j and 2j+1 lean on coarse j-1 and j+1.
    const int cw = c.w;
    auto at = [&](int x) {
        const int j = std::min(x / 2, cw - 1);
        const int o = std::clamp((x & 1) ? j + 1 : j - 1, 0, cw - 1);
        for (int k = 0; k < 4; ++k)
            out[4 * x + k] = 0.75f * v[4 * j + k] + 0.25f * v[4 * o + k];
    };
    for (int x = 0; x < std::min(2, fw); ++x)
        at(x);
    const int inner = std::min(cw - 1, fw / 2); // pairs 2j, 2j+1 with both neighbours inside
    for (int j = 1; j < inner; ++j) {
        const float* m = v + 4 * j;
        float* o = out + 8 * j;
        for (int k = 0; k < 4; ++k) {
            o[k] = 0.75f * m[k] + 0.25f * m[k - 4];
            o[4 + k] = 0.75f * m[k] + 0.25f * m[k + 4];
        }
    }
    for (int x = 2 * std::max(1, inner); x < fw; ++x)
        at(x);
}

// The detail of larger magnitude gains weight: w runs from 0 at t = 0 to 1 at t = 1.
inline void fuseDetail(const float* a, const float* b, float t, float* out) {
    const float ma = std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]) + kDetailFloor;
    const float mb = std::fabs(b[0]) + std::fabs(b[1]) + std::fabs(b[2]) + kDetailFloor;
    const float w = t * mb / ((1.0f - t) * ma + t * mb);
    for (int k = 0; k < 4; ++k)
        out[k] = a[k] + w * (b[k] - a[k]);
}

// The fused detail of one level: each picture's fine level minus its coarse level expanded, fused.
void fusedDetail(const Level& fine1, const Level& coarse1, const Level& fine2, const Level& coarse2, float t,
                 Level& dst) {
    dst.resize(fine1.w, fine1.h);
    forEachBand(fine1.h, [&](int y0, int y1) {
        const int w = fine1.w;
        std::vector<float> v(size_t(coarse1.w) * 4), e1(size_t(w) * 4), e2(size_t(w) * 4);
        for (int y = y0; y < y1; ++y) {
            expandRow(coarse1, y, w, v.data(), e1.data());
            expandRow(coarse2, y, w, v.data(), e2.data());
            const float* f1 = fine1.row(y);
            const float* f2 = fine2.row(y);
            float* d = dst.row(y);
            for (int x = 0; x < w; ++x) {
                float d1[4], d2[4];
                for (int k = 0; k < 4; ++k) {
                    d1[k] = f1[4 * x + k] - e1[4 * x + k];
                    d2[k] = f2[4 * x + k] - e2[4 * x + k];
                }
                fuseDetail(d1, d2, t, d + 4 * x);
            }
        }
    });
}

// The coarsest level: the brighter picture gains weight, as in the gain blends.
void fuseBase(Level& a, const Level& b, float t) {
    forEachBand(a.h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* pa = a.row(y);
            const float* pb = b.row(y);
            for (int x = 0; x < a.w; ++x) {
                float* p = pa + 4 * x;
                const float* q = pb + 4 * x;
                const float ia = 1.0f + 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
                const float ib = 1.0f + 0.114f * q[0] + 0.587f * q[1] + 0.299f * q[2];
                const float w = t * ib / ((1.0f - t) * ia + t * ib);
                for (int k = 0; k < 4; ++k)
                    p[k] += w * (q[k] - p[k]);
            }
        }
    });
}

// level += coarse expanded.
void addExpanded(Level& level, const Level& coarse) {
    forEachBand(level.h, [&](int y0, int y1) {
        std::vector<float> v(size_t(coarse.w) * 4), e(size_t(level.w) * 4);
        for (int y = y0; y < y1; ++y) {
            expandRow(coarse, y, level.w, v.data(), e.data());
            float* d = level.row(y);
            for (int k = 0; k < level.w * 4; ++k)
                d[k] += e[k];
        }
    });
}

inline void unpackGained(uint32_t p, const std::array<float, 3>& g, float* out) {
    out[0] = std::min(255.0f, float(int32_t(p & 0xFF)) * g[0]);
    out[1] = std::min(255.0f, float(int32_t((p >> 8) & 0xFF)) * g[1]);
    out[2] = std::min(255.0f, float(int32_t((p >> 16) & 0xFF)) * g[2]);
    out[3] = 0.0f;
}

} // namespace

void blendPyramid(const QImage& first, const QImage& second, QImage& out, float t, const ColorGains& g) {
    thread_local Workspace ws;
    const int w = first.width(), h = first.height();
    reduceFromPicture(first, g.first, ws.g1[1]);
    reduceFromPicture(second, g.second, ws.g2[1]);
    int top = 1;
    while (top < kMaxLevels && std::min(ws.g1[top].w, ws.g1[top].h) > kMinLevelSize) {
        reduce(ws.g1[top], ws.g1[top + 1]);
        reduce(ws.g2[top], ws.g2[top + 1]);
        ++top;
    }
    for (int i = 1; i < top; ++i)
        fusedDetail(ws.g1[i], ws.g1[i + 1], ws.g2[i], ws.g2[i + 1], t, ws.l[i]);
    // Rebuild the fused pyramid down to level 1: its base is the fused coarsest level.
    Level& base = ws.l[top];
    base = ws.g1[top];
    fuseBase(base, ws.g2[top], t);
    for (int i = top - 1; i >= 1; --i)
        addExpanded(ws.l[i], ws.l[i + 1]);

    // Full size: both details, fused, plus the rebuilt level 1 expanded; clamped between the inputs.
    // The three expansions are formed pixel by pixel from their vertically blended coarse rows, so
    // no full-size row is written and read again.
    const Level& g1 = ws.g1[1];
    const Level& g2 = ws.g2[1];
    const Level& r1 = ws.l[1];
    forEachBand(h, [&, width = w](int y0, int y1) {
        const int w = width, cw = g1.w;
        const std::array<float, 3> ga = g.first, gb = g.second;
        std::vector<float> v1(size_t(cw) * 4), v2(size_t(cw) * 4), vr(size_t(cw) * 4);
        for (int y = y0; y < y1; ++y) {
            verticalRow(g1, y, v1.data());
            verticalRow(g2, y, v2.data());
            verticalRow(r1, y, vr.data());
            const uint32_t* pa = reinterpret_cast<const uint32_t*>(first.constScanLine(y));
            const uint32_t* pb = reinterpret_cast<const uint32_t*>(second.constScanLine(y));
            uint32_t* po = reinterpret_cast<uint32_t*>(out.scanLine(y));
            // Fine pixel x: 3/4 of coarse j = x/2 and 1/4 of its neighbour n on x's side.
            auto put = [&](int x, int j, int n) {
                float a[4], b[4], da[4], db[4], f[4];
                unpackGained(pa[x], ga, a);
                unpackGained(pb[x], gb, b);
                for (int k = 0; k < 4; ++k) {
                    da[k] = a[k] - (0.75f * v1[4 * j + k] + 0.25f * v1[4 * n + k]);
                    db[k] = b[k] - (0.75f * v2[4 * j + k] + 0.25f * v2[4 * n + k]);
                }
                fuseDetail(da, db, t, f);
                uint32_t px = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    const float e = 0.75f * vr[4 * j + k] + 0.25f * vr[4 * n + k];
                    const float o = std::clamp(f[k] + e, std::min(a[k], b[k]), std::max(a[k], b[k]));
                    px |= uint32_t(int32_t(o + 0.5f)) << (8 * k);
                }
                po[x] = px;
            };
            auto edge = [&](int x) {
                const int j = std::min(x / 2, cw - 1);
                put(x, j, std::clamp((x & 1) ? j + 1 : j - 1, 0, cw - 1));
            };
            for (int x = 0; x < std::min(2, w); ++x)
                edge(x);
            const int inner = std::min(cw - 1, w / 2);
            for (int j = 1; j < inner; ++j) {
                put(2 * j, j, j - 1);
                put(2 * j + 1, j, j + 1);
            }
            for (int x = 2 * std::max(1, inner); x < w; ++x)
                edge(x);
        }
    });
}

} // namespace vxvidmix::detail
