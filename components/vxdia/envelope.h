#pragma once
// The min/max envelope of a sampled signal: a pyramid of block minima and maxima over the samples, so
// that the true minimum and maximum of any run of samples costs a few dozen reads however long the
// run is. A waveform of a long file paints from it in time proportional to its width. No widgets.
// Immutable after construction; may be read from any thread.
#include "components/measure/samples.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace vxdia {

struct MinMax {
    float min = 0;
    float max = 0;
};

class Envelope {
public:
    // Blocks of this many samples (and of this many blocks on every further level).
    static constexpr std::size_t Fanout = 32;

    Envelope() = default;
    explicit Envelope(std::shared_ptr<const measure::Samples> samples);

    std::size_t sampleCount() const { return m_count; }
    // The same envelope without the samples: about a sixteenth of their memory, and every run is
    // widened to whole blocks of Fanout samples (a long track's pixel column spans thousands).
    Envelope withoutSamples() const;
    bool hasSamples() const { return m_samples != nullptr; }
    // The extremes of samples [first, last); an empty or out-of-range run reads {0, 0}.
    MinMax range(std::size_t first, std::size_t last) const;
    // The samples that pixel column `column` of `columns` covers when the whole signal spans the
    // columns: [floor(c * n / columns), floor((c + 1) * n / columns)), at least one sample.
    static void columnSamples(std::size_t n, int columns, int column, std::size_t* first, std::size_t* last);
    // The extremes of every column, as columnSamples divides them.
    std::vector<MinMax> columns(int count) const;

private:
    std::shared_ptr<const measure::Samples> m_samples;
    std::size_t m_count = 0;
    // m_levels[0] holds one entry per Fanout samples, m_levels[k] one per Fanout entries of level k-1.
    std::vector<std::vector<MinMax>> m_levels;
};

} // namespace vxdia
