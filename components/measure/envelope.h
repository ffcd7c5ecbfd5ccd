#pragma once
// The min/max envelope of a sampled signal: a pyramid of block minima and maxima over the samples, so
// that the true minimum and maximum of any run of samples costs a few dozen reads however long the
// run is. A waveform of a long file paints from it in time proportional to its width.
// Immutable after construction (copies share the levels); may be read from any thread.
#include "components/measure/samples.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace measure {

struct MinMax {
    float min = 0;
    float max = 0;
};

// A channel of up to this many samples (87 s at 48 kHz, 16 MB of floats) keeps them, so its columns
// are exact to the sample; a longer one keeps only its envelope.
inline constexpr std::size_t kKeepSamples = std::size_t(1) << 22;

class Envelope {
public:
    // Blocks of this many samples (and of this many blocks on every further level).
    static constexpr std::size_t Fanout = 32;
    // Without its samples an envelope needs no level finer than one of this many blocks: a block is
    // then at most a sixteenth of a pixel column at 8192 columns.
    static constexpr std::size_t kMinBlocks = std::size_t(1) << 17;

    Envelope() = default;
    explicit Envelope(std::shared_ptr<const Samples> samples);
    // An envelope without samples from its finest level: the extremes of every `block` samples (a
    // power of Fanout; the last block may hold fewer), `count` samples in all; the blocks are cut
    // or padded with silence to the count.
    Envelope(std::vector<MinMax> blocks, std::size_t block, std::size_t count);

    std::size_t sampleCount() const { return m_count; }
    bool hasSamples() const { return m_samples != nullptr; }
    // The samples, when kept (null otherwise).
    const std::shared_ptr<const Samples>& samples() const { return m_samples; }
    // Samples a block of the finest level covers.
    std::size_t block() const;
    // The finest level (tests compare envelopes made in different ways).
    const std::vector<MinMax>& blocks() const;
    // The block that an envelope of n samples without them keeps as its finest: the coarsest power of
    // Fanout that still gives at least minBlocks blocks, and at least Fanout.
    static std::size_t blockFor(std::size_t n, std::size_t minBlocks = kMinBlocks);
    // The same envelope without the samples and without levels finer than blockFor: a sixteenth of
    // the samples' memory or far less, and every run is widened to whole blocks (a long track's
    // pixel column spans thousands of samples).
    Envelope withoutSamples(std::size_t minBlocks = kMinBlocks) const;
    // The extremes of samples [first, last); an empty or out-of-range run reads {0, 0}.
    MinMax range(std::size_t first, std::size_t last) const;
    // The samples that pixel column `column` of `columns` covers when the whole signal spans the
    // columns: [floor(c * n / columns), floor((c + 1) * n / columns)), at least one sample.
    static void columnSamples(std::size_t n, int columns, int column, std::size_t* first, std::size_t* last);
    // The extremes of every column, as columnSamples divides them.
    std::vector<MinMax> columns(int count) const;

    // One step of the fold every level is made of (the first value taken as it is).
    static void take(MinMax& acc, bool& any, const MinMax& v) {
        if (!any) {
            acc = v;
            any = true;
            return;
        }
        acc.min = std::min(acc.min, v.min);
        acc.max = std::max(acc.max, v.max);
    }

private:
    struct Levels {
        std::size_t block = Fanout; // samples per entry of v[0]
        // v[k + 1] holds one entry per Fanout entries of v[k], up to a level of at most Fanout.
        std::vector<std::vector<MinMax>> v;
    };
    static std::shared_ptr<const Levels> build(std::vector<MinMax> finest, std::size_t block);

    std::shared_ptr<const Samples> m_samples;
    std::shared_ptr<const Levels> m_levels;
    std::size_t m_count = 0;
};

// Folds samples that arrive in order into blocks of `block` samples (a power of Fanout), each exactly
// the entry an Envelope made from all the samples has on that level, so a long signal's envelope is
// made while it is decoded, without ever holding it. The first sample given starts a block.
class BlockBuilder {
public:
    explicit BlockBuilder(std::size_t block = Envelope::Fanout);

    // Adds samples; out(index, extremes) receives every block completed, indices from 0.
    template <class Out> void add(const float* s, std::size_t n, Out&& out) {
        constexpr std::size_t F = Envelope::Fanout;
        while (n > 0) {
            if (m_have == 0 && n >= F) {
                const auto [mn, mx] = std::minmax_element(s, s + F);
                push(MinMax{*mn, *mx}, 0, out);
                s += F;
                n -= F;
                continue;
            }
            const std::size_t k = std::min(n, F - m_have);
            std::copy(s, s + k, m_buf.data() + m_have);
            m_have += k;
            s += k;
            n -= k;
            if (m_have == F) {
                m_have = 0;
                const auto [mn, mx] = std::minmax_element(m_buf.data(), m_buf.data() + F);
                push(MinMax{*mn, *mx}, 0, out);
            }
        }
    }
    // Ends the signal: the last, partial block (if any) goes out.
    template <class Out> void finish(Out&& out) {
        if (m_have > 0) {
            const auto [mn, mx] = std::minmax_element(m_buf.data(), m_buf.data() + m_have);
            m_have = 0;
            push(MinMax{*mn, *mx}, 0, out);
        }
        for (std::size_t k = 0; k < m_depth; ++k) {
            if (m_count[k] == 0)
                continue;
            const MinMax v = m_acc[k];
            m_count[k] = 0;
            push(v, k + 1, out);
        }
    }
    // Blocks given out so far.
    std::size_t blocks() const { return m_next; }

private:
    // An entry of level `from` (0: Fanout samples) joins its group one level up, and so on to the top.
    template <class Out> void push(MinMax v, std::size_t from, Out& out) {
        for (std::size_t k = from; k < m_depth; ++k) {
            bool any = m_count[k] > 0;
            Envelope::take(m_acc[k], any, v);
            if (++m_count[k] < Envelope::Fanout)
                return;
            v = m_acc[k];
            m_count[k] = 0;
        }
        out(m_next++, v);
    }

    static constexpr std::size_t kMaxDepth = 8;
    std::array<float, Envelope::Fanout> m_buf{};
    std::size_t m_have = 0;
    std::size_t m_depth = 0; // folds above the first level
    std::array<MinMax, kMaxDepth> m_acc{};
    std::array<std::size_t, kMaxDepth> m_count{};
    std::size_t m_next = 0;
};

} // namespace measure
