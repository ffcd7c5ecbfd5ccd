/*
 * Builds a pyramid of block extremes and answers minimum and maximum queries from it. Both
 * constructors prepare a finest level, from samples or from ready blocks, and build folds it
 * upwards. range then reads single entries only at the ragged ends of a run and climbs a level for
 * the middle, and columns calls it once per pixel column. withoutSamples drops the samples and the
 * levels that are finer than needed. The levels are shared between copies, so nothing may change
 * them once they are built.
 */
#include "components/measure/envelope.h"

#include <cstdint>
#include <thread>

namespace measure {

std::shared_ptr<const Envelope::Levels> Envelope::build(std::vector<MinMax> finest, std::size_t block) {
    auto levels = std::make_shared<Levels>();
    levels->block = block;
    levels->v.push_back(std::move(finest));
    // Every further level from the one below, until a level is no longer than one block.
    while (levels->v.back().size() > Fanout) {
        const std::vector<MinMax>& below = levels->v.back();
        // Rounded up so that a partial last group gets an entry: 1000 entries fold into 32, which
        // ends the loop.
        std::vector<MinMax> up((below.size() + Fanout - 1) / Fanout);
        for (std::size_t b = 0; b < up.size(); ++b) {
            MinMax acc;
            bool any = false;
            for (std::size_t i = b * Fanout; i < std::min(below.size(), (b + 1) * Fanout); ++i)
                take(acc, any, below[i]);
            up[b] = acc;
        }
        // Growing the outer vector may move its elements, so the reference below must not be used
        // after this.
        levels->v.push_back(std::move(up));
    }
    return levels;
}

Envelope::Envelope(std::shared_ptr<const Samples> samples) : m_samples(std::move(samples)) {
    if (!m_samples)
        return;
    m_count = m_samples->size();
    const Samples& s = *m_samples;
    const std::size_t n = s.size();
    if (n == 0)
        return;
    std::vector<MinMax> level((n + Fanout - 1) / Fanout);
    // Each block index belongs to one thread, so the writes need no lock. The rounded-up block
    // count leaves at least one sample in every block, which the dereferences below rely on.
    auto blocks = [&](std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < to; ++b) {
            const auto first = s.begin() + std::ptrdiff_t(b * Fanout);
            const auto last = s.begin() + std::ptrdiff_t(std::min(n, (b + 1) * Fanout));
            const auto [mn, mx] = std::minmax_element(first, last);
            level[b] = MinMax{*mn, *mx};
        }
    };
    // A long signal's first level is most of the work: a few threads share it.
    const std::size_t threads =
        n < (std::size_t(1) << 22) ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    // The calling thread takes the first slice itself. With 131072 blocks and four threads each
    // slice is 32768 blocks.
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(blocks, level.size() * t / threads, level.size() * (t + 1) / threads);
    blocks(0, level.size() / threads);
    // Joined before level is moved away, as the helpers write into it.
    for (std::thread& h : helpers)
        h.join();
    m_levels = build(std::move(level), Fanout);
}

Envelope::Envelope(std::vector<MinMax> blocks, std::size_t block, std::size_t count) : m_count(count) {
    if (count == 0)
        return;
    blocks.resize((count + block - 1) / block);
    m_levels = build(std::move(blocks), block);
}

std::size_t Envelope::block() const {
    return m_levels ? m_levels->block : Fanout;
}

const std::vector<MinMax>& Envelope::blocks() const {
    static const std::vector<MinMax> none;
    return m_levels ? m_levels->v.front() : none;
}

std::size_t Envelope::blockFor(std::size_t n, std::size_t minBlocks) {
    minBlocks = std::max<std::size_t>(minBlocks, 2);
    std::size_t block = Fanout;
    // The first test keeps the next block size within n. For 2^28 samples and 2^17 minimum blocks,
    // 1024 gives 262144 blocks and is accepted; 32768 would give only 8192, so 1024 stays.
    while (block <= n / Fanout && (n + block * Fanout - 1) / (block * Fanout) >= minBlocks)
        block *= Fanout;
    return block;
}

Envelope Envelope::withoutSamples(std::size_t minBlocks) const {
    Envelope e;
    e.m_count = m_count;
    e.m_levels = m_levels;
    const std::size_t want = blockFor(m_count, minBlocks);
    // Already coarse enough, or empty: the result simply shares the existing levels.
    if (!m_levels || m_levels->block >= want)
        return e;
    // Works on a copy because other envelopes may share these levels. Each erased level makes the
    // next one the finest, with blocks 32 times as long; one level is always kept.
    auto coarse = std::make_shared<Levels>(*m_levels);
    while (coarse->block < want && coarse->v.size() > 1) {
        coarse->v.erase(coarse->v.begin());
        coarse->block *= Fanout;
    }
    e.m_levels = std::move(coarse);
    return e;
}

MinMax Envelope::range(std::size_t first, std::size_t last) const {
    const std::size_t n = sampleCount();
    last = std::min(last, n);
    if (first >= last || !m_levels)
        return {};
    MinMax acc;
    bool any = false;
    const std::size_t unit = m_levels->block;
    if (!m_samples) {
        // Whole blocks only; the last block may be a partial one.
        first -= first % unit;
        // With blocks of 32, samples 40 to 50 widen to 32 to 64. last may now pass the sample
        // count, but last / unit still stays within the finest level, whose size is rounded up the
        // same way.
        last = (last + unit - 1) / unit * unit;
    } else {
        // Samples up to the first block edge and from the last one (with samples the finest level is
        // one of Fanout samples).
        const float* s = m_samples->data();
        // For samples 30 to 100 these two loops read 30, 31 and 96 to 99, which leaves blocks 1
        // and 2 to the levels. A run inside one block is used up here, so a equals b below.
        while (first < last && first % Fanout != 0) {
            const float v = s[first++];
            take(acc, any, {v, v});
        }
        while (first < last && last % Fanout != 0) {
            const float v = s[--last];
            take(acc, any, {v, v});
        }
    }
    // Then the same on each level, one up at a time, so each level reads fewer than 2 * Fanout
    // entries.
    std::size_t a = first / unit, b = last / unit;
    const auto& levels = m_levels->v;
    for (std::size_t lv = 0; lv < levels.size() && a < b; ++lv) {
        const std::vector<MinMax>& level = levels[lv];
        // Nothing lies above the top level, so the rest is read directly; build keeps that level
        // to at most Fanout entries.
        if (lv + 1 == levels.size()) {
            for (std::size_t i = a; i < b; ++i)
                take(acc, any, level[i]);
            break;
        }
        // Blocks 30 to 70 read 30, 31 and 64 to 69 here; the remaining 32 to 64 are exactly entry
        // 1 one level up, so the divisions below lose nothing.
        while (a < b && a % Fanout != 0)
            take(acc, any, level[a++]);
        while (a < b && b % Fanout != 0)
            take(acc, any, level[--b]);
        a /= Fanout;
        b /= Fanout;
    }
    return acc;
}

void Envelope::columnSamples(std::size_t n, int columns, int column, std::size_t* first, std::size_t* last) {
    if (columns <= 0 || n == 0) {
        *first = *last = 0;
        return;
    }
    // Multiplies before dividing, so neighbouring columns meet without gaps: 1000 samples in 3
    // columns split at 333 and 666. With more columns than samples, neighbours repeat a sample,
    // and the clamps below keep each run non-empty and inside the signal.
    const auto at = [&](int c) { return std::size_t(uint64_t(n) * uint64_t(c) / uint64_t(columns)); };
    *first = std::min(at(column), n - 1);
    *last = std::max(at(column + 1), *first + 1);
}

std::vector<MinMax> Envelope::columns(int count) const {
    // A negative count gives an empty result, and an empty signal gives count entries of {0, 0}.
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

// Counts the folds above the first level: 0 for a block of 32, 1 for 1024, 2 for 32768. The cap
// keeps push inside its fixed arrays.
BlockBuilder::BlockBuilder(std::size_t block) {
    for (std::size_t b = Envelope::Fanout; b < block && m_depth < kMaxDepth; b *= Envelope::Fanout)
        ++m_depth;
}

} // namespace measure
