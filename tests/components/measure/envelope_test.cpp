// The min/max envelope: columns hold the true extremes of their samples, an envelope without its
// samples reads whole blocks, and one made block by block while a signal streams in is the one made
// from all of it.
#include "components/measure/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

using namespace measure;

std::shared_ptr<const measure::Samples> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    auto v = std::make_shared<measure::Samples>(n);
    for (float& s : *v)
        s = d(gen);
    return v;
}

MinMax bruteForce(const measure::Samples& s, std::size_t a, std::size_t b) {
    const auto [mn, mx] = std::minmax_element(s.begin() + std::ptrdiff_t(a), s.begin() + std::ptrdiff_t(b));
    return {*mn, *mx};
}

// Every column's extremes equal those of its samples read one by one, for signals of one to several
// pyramid levels and for more columns than samples.
TEST(EnvelopeTest, ColumnsHoldTheTrueExtremesOfTheirSamples) {
    const std::size_t sizes[] = {1, 31, 32, 33, 1000, 32 * 32 + 5, 100003, 1 << 20};
    const int widths[] = {1, 7, 640, 1921};
    unsigned seed = 1;
    for (std::size_t n : sizes) {
        const auto s = noise(n, seed++);
        const Envelope env(s);
        ASSERT_EQ(env.sampleCount(), n);
        for (int w : widths) {
            const std::vector<MinMax> cols = env.columns(w);
            ASSERT_EQ(cols.size(), std::size_t(w));
            for (int c = 0; c < w; ++c) {
                std::size_t a = 0, b = 0;
                Envelope::columnSamples(n, w, c, &a, &b);
                ASSERT_LT(a, b);
                ASSERT_LE(b, n);
                const MinMax want = bruteForce(*s, a, b);
                ASSERT_EQ(cols[std::size_t(c)].min, want.min) << n << " " << w << " " << c;
                ASSERT_EQ(cols[std::size_t(c)].max, want.max) << n << " " << w << " " << c;
            }
        }
    }
}

TEST(EnvelopeTest, ArbitraryRunsAndTheirEdges) {
    const auto s = noise(50000, 7);
    const Envelope env(s);
    std::mt19937 gen(3);
    for (int k = 0; k < 2000; ++k) {
        std::size_t a = gen() % 50000, b = gen() % 50001;
        if (a > b)
            std::swap(a, b);
        if (a == b)
            continue;
        const MinMax got = env.range(a, b), want = bruteForce(*s, a, b);
        ASSERT_EQ(got.min, want.min) << a << " " << b;
        ASSERT_EQ(got.max, want.max) << a << " " << b;
    }
    // A single spike anywhere shows in the column that holds it.
    auto spiky = std::make_shared<measure::Samples>(300000, 0.f);
    (*spiky)[123457] = 0.9f;
    (*spiky)[299999] = -0.8f;
    const std::vector<MinMax> cols = Envelope(spiky).columns(500);
    EXPECT_EQ(cols[std::size_t(123457 * 500 / 300000)].max, 0.9f);
    EXPECT_EQ(cols[499].min, -0.8f);
    EXPECT_EQ(
        std::count_if(cols.begin(), cols.end(), [](const MinMax& m) { return m.max != 0 || m.min != 0; }), 2);

    EXPECT_EQ(env.range(10, 10).max, 0.f);       // empty run
    EXPECT_EQ(env.range(60000, 70000).min, 0.f); // beyond the end
    EXPECT_EQ(Envelope().columns(3).size(), 3u);
}

// Without its samples an envelope reads whole blocks: each run's extremes are those of the blocks it
// touches, so a column still shows every peak inside it. A long one keeps coarser blocks only.
TEST(EnvelopeTest, WithoutSamplesReadsWholeBlocks) {
    const struct {
        std::size_t n, minBlocks, block;
    } cases[] = {
        {1, Envelope::kMinBlocks, 32},
        {33, Envelope::kMinBlocks, 32},
        {100003, Envelope::kMinBlocks, 32},
        {100003, 64, 1024},   // 98 blocks of 1024
        {100003, 99, 32},     // would be too few
        {1 << 20, 16, 32768}, // 32 blocks of 32768
    };
    for (const auto& c : cases) {
        const std::size_t n = c.n;
        const auto s = noise(n, unsigned(n));
        const Envelope full(s);
        const Envelope lean = full.withoutSamples(c.minBlocks);
        EXPECT_FALSE(lean.hasSamples());
        ASSERT_EQ(lean.sampleCount(), n);
        ASSERT_EQ(lean.block(), c.block) << n << " " << c.minBlocks;
        EXPECT_EQ(lean.blocks().size(), (n + c.block - 1) / c.block);
        const std::size_t F = c.block;
        std::mt19937 gen(unsigned(n) + 1);
        for (int k = 0; k < 500; ++k) {
            std::size_t a = gen() % n, b = gen() % (n + 1);
            if (a > b)
                std::swap(a, b);
            if (a == b)
                continue;
            const MinMax got = lean.range(a, b);
            const MinMax want = bruteForce(*s, a / F * F, std::min(n, (b + F - 1) / F * F));
            ASSERT_EQ(got.min, want.min) << n << " " << a << " " << b;
            ASSERT_EQ(got.max, want.max) << n << " " << a << " " << b;
        }
    }
}

TEST(EnvelopeTest, BlockForALongSignalKeepsEnoughBlocks) {
    const struct {
        std::size_t n, block;
    } cases[] = {
        {0, 32},
        {1000, 32},
        {std::size_t(1) << 22, 32},          // kept signals
        {(std::size_t(1) << 27) - 1024, 32}, // 131071 blocks of 1024 would be too few
        {std::size_t(1) << 27, 1024},        // 131072
        {std::size_t(3600) * 48000, 1024},   // an hour at 48 kHz
        {std::size_t(5400) * 48000, 1024},   // an hour and a half
        {std::size_t(1) << 32, 32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Envelope::blockFor(c.n), c.block) << c.n;
}

bool same(const MinMax& a, const MinMax& b) {
    return std::memcmp(&a, &b, sizeof a) == 0; // NaN included
}

// Blocks made while the samples stream in, in runs of any length, are those of the envelope made
// from all the samples: on every level, with a partial last block, and with a NaN or two in the
// signal (whose handling depends on the order of the fold).
TEST(EnvelopeTest, BlocksMadeWhileStreamingEqualThoseOfTheWholeSignal) {
    const struct {
        std::size_t n, minBlocks;
        bool nans;
    } cases[] = {
        {1, Envelope::kMinBlocks, false},     {31, Envelope::kMinBlocks, false},
        {100003, Envelope::kMinBlocks, true}, {100003, 64, true},
        {(1 << 20) + 77, 16, true},           {32 * 1024, 16, false},
    };
    for (const auto& c : cases) {
        auto s = std::make_shared<Samples>(*noise(c.n, unsigned(c.n) + 9));
        if (c.nans) {
            (*s)[0] = std::nanf("");
            (*s)[c.n / 2] = std::nanf("");
            (*s)[c.n / 2 + 1000] = std::nanf("");
        }
        const Envelope whole = Envelope(std::shared_ptr<const Samples>(s)).withoutSamples(c.minBlocks);
        BlockBuilder builder(whole.block());
        std::vector<MinMax> blocks;
        auto out = [&](std::size_t i, const MinMax& v) {
            ASSERT_EQ(i, blocks.size());
            blocks.push_back(v);
        };
        std::mt19937 gen(unsigned(c.n));
        for (std::size_t at = 0; at < c.n;) {
            const std::size_t run = std::min<std::size_t>(c.n - at, gen() % 3000 + 1);
            builder.add(s->data() + at, run, out);
            at += run;
        }
        builder.finish(out);
        ASSERT_EQ(blocks.size(), whole.blocks().size()) << c.n;
        for (std::size_t i = 0; i < blocks.size(); ++i)
            ASSERT_TRUE(same(blocks[i], whole.blocks()[i])) << c.n << " " << i;
        const Envelope streamed(blocks, whole.block(), c.n);
        for (int w : {1, 7, 1921}) {
            const std::vector<MinMax> a = streamed.columns(w), b = whole.columns(w);
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(same(a[std::size_t(x)], b[std::size_t(x)])) << c.n << " " << w << " " << x;
        }
    }
}

} // namespace
