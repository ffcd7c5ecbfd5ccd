/*
 * Builds a pyramid of block minima and maxima over a signal and answers range queries from it. The
 * constructor fills level 0 from the samples and each further level from the one below. range
 * reads single entries only at the uneven ends of a run and climbs a level for the middle, while
 * columns asks it once per pixel column with the bounds from columnSamples.
 */
#include "components/vxdia/envelope.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace vxdia {

namespace {

// The first value replaces acc instead of being compared with it; otherwise the zeros acc starts
// with would count, and a signal between 0.2 and 0.5 would get the minimum 0.
void take(MinMax& acc, bool& any, const MinMax& v) {
    if (!any) {
        acc = v;
        any = true;
        return;
    }
    acc.min = std::min(acc.min, v.min);
    acc.max = std::max(acc.max, v.max);
}

} // namespace

Envelope::Envelope(std::shared_ptr<const measure::Samples> samples) : m_samples(std::move(samples)) {
    if (!m_samples)
        return;
    m_count = m_samples->size();
    const measure::Samples& s = *m_samples;
    // Level 0 from the samples, every further level from the one below, until a level is no longer
    // than one block.
    const std::size_t n = s.size();
    if (n == 0)
        return;
    // Rounded up, so a partial last block gets its own entry: 70 samples make 3 blocks, the last
    // covering samples 64 to 69.
    std::vector<MinMax> level((n + Fanout - 1) / Fanout);
    auto blocks = [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            const auto first = s.begin() + std::ptrdiff_t(b * Fanout);
            const auto last = s.begin() + std::ptrdiff_t(std::min(n, (b + 1) * Fanout));
            const auto [mn, mx] = std::minmax_element(first, last);
            level[b] = MinMax{*mn, *mx};
        }
    };
    // A long track's first level is most of the work: a few threads share it.
    const std::size_t threads =
        n < (std::size_t(1) << 22) ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> helpers;
    // Share 0 is left to this thread. Each share ends where the next begins, so no two threads
    // write the same entry and no lock is needed; all must be joined before level is moved away.
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(blocks, level.size() * t / threads, level.size() * (t + 1) / threads);
    blocks(0, level.size() / threads);
    for (std::thread& h : helpers)
        h.join();
    m_levels.push_back(std::move(level));
    // 100000 samples give levels of 3125, 98 and 4 entries.
    while (m_levels.back().size() > Fanout) {
        const std::vector<MinMax>& below = m_levels.back();
        std::vector<MinMax> up((below.size() + Fanout - 1) / Fanout);
        for (std::size_t b = 0; b < up.size(); ++b) {
            MinMax acc;
            bool any = false;
            for (std::size_t i = b * Fanout; i < std::min(below.size(), (b + 1) * Fanout); ++i)
                take(acc, any, below[i]);
            up[b] = acc;
        }
        // This may reallocate m_levels and leave the reference below dangling, so it comes after
        // the last read through it.
        m_levels.push_back(std::move(up));
    }
}

// m_count stays, so range still clips to the true length and columns divides the signal as before.
Envelope Envelope::withoutSamples() const {
    Envelope e = *this;
    e.m_samples.reset();
    return e;
}

MinMax Envelope::range(std::size_t first, std::size_t last) const {
    const std::size_t n = sampleCount();
    last = std::min(last, n);
    if (first >= last)
        return {};
    MinMax acc;
    bool any = false;
    if (!m_samples) {
        // Whole blocks only; the last block may be a partial one.
        first -= first % Fanout;
        last = (last + Fanout - 1) / Fanout * Fanout;
    }
    // Null without samples. Both ends are then multiples of Fanout, so the two loops below do not
    // run and never read through it.
    const float* s = m_samples ? m_samples->data() : nullptr;
    // Samples up to the first block edge and from the last one, then the same one level up, so each
    // level reads fewer than 2 * Fanout entries.
    while (first < last && first % Fanout != 0) {
        const float v = s[first++];
        take(acc, any, {v, v});
    }
    while (first < last && last % Fanout != 0) {
        const float v = s[--last];
        take(acc, any, {v, v});
    }
    // With samples, range(30, 100) has by now read 30, 31 and 96 to 99 singly; blocks 1 and 2
    // remain, as a = 1 and b = 3.
    std::size_t a = first / Fanout, b = last / Fanout;
    for (std::size_t lv = 0; lv < m_levels.size() && a < b; ++lv) {
        const std::vector<MinMax>& level = m_levels[lv];
        const bool top = lv + 1 == m_levels.size();
        if (top) {
            for (std::size_t i = a; i < b; ++i)
                take(acc, any, level[i]);
            break;
        }
        while (a < b && a % Fanout != 0)
            take(acc, any, level[a++]);
        while (a < b && b % Fanout != 0)
            take(acc, any, level[--b]);
        // If entries remain, both ends are now multiples of Fanout and the division loses nothing.
        a /= Fanout;
        b /= Fanout;
    }
    return acc;
}

// With n = 10 and 4 columns, column 1 covers samples 2 to 4. With more columns than samples,
// neighbours share one: for n = 3 and 10 columns, column 4 starts and ends at 1 and is widened to
// [1, 2).
void Envelope::columnSamples(std::size_t n, int columns, int column, std::size_t* first, std::size_t* last) {
    if (columns <= 0 || n == 0) {
        *first = *last = 0;
        return;
    }
    const auto at = [&](int c) { return std::size_t(uint64_t(n) * uint64_t(c) / uint64_t(columns)); };
    *first = std::min(at(column), n - 1);
    *last = std::max(at(column + 1), *first + 1);
}

std::vector<MinMax> Envelope::columns(int count) const {
    std::vector<MinMax> out(std::size_t(std::max(count, 0)));
    const std::size_t n = sampleCount();
    if (n == 0)
        return out;
    for (int c = 0; c < count; ++c) {
        std::size_t a = 0, b = 0;
        columnSamples(n, count, c, &a, &b);
        out[std::size_t(c)] = range(a, b);
    }
    return out;
}

} // namespace vxdia
