// Any bytes as an AVI file whose index may have moved: the chunks found are the stream's, by position;
// placing packets on them (read where the chunks are, some left out or moved as the input's bytes say)
// keeps the packets' order and the frames rising, and gives back packets it cannot place untouched.
#include "components/vxavi/aviindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [&](int64_t at, uint8_t* to, int64_t n) -> int64_t {
        if (at < 0 || at > int64_t(size) || n < 0)
            return -1;
        const int64_t got = std::min<int64_t>(n, int64_t(size) - at);
        std::memcpy(to, data + at, size_t(got));
        return got;
    };
    const std::vector<vxavi::AviChunk> chunks = vxavi::findMovedIdx1(read, int64_t(size), 0, int64_t(size));
    for (size_t c = 1; c < chunks.size(); ++c)
        if (chunks[c].pos < chunks[c - 1].pos)
            std::abort();
    // Packets where the chunks are: byte k of the input says what happens to packet k.
    std::vector<vxavi::PacketIndex::Packet> got;
    int64_t moved = 0;
    for (size_t c = 0; c < chunks.size() && c < 4096; ++c) {
        const uint8_t say = size ? data[c % size] : 0;
        if (say % 7 == 1)
            continue; // lost
        if (say % 7 == 2)
            moved += say; // bytes cut out or repeated before it
        vxavi::PacketIndex::Packet p;
        p.pos = chunks[c].pos + moved;
        p.size = say % 7 == 3 ? 0 : 100;
        p.dts = p.pts = int64_t(got.size());
        got.push_back(p);
    }
    int whole = int(got.size());
    bool placed = false;
    const auto all = vxavi::placeByIndex(got, chunks, &whole, &placed);
    if (!placed) {
        if (all.size() != got.size() || whole != int(got.size()))
            std::abort();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].pos != got[i].pos || all[i].dts != got[i].dts)
                std::abort();
        return 0;
    }
    if (whole < 0 || whole > int(all.size()))
        std::abort();
    size_t next = 0; // the packets read come back in their order, some left out
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i].dts < all[i - 1].dts)
            std::abort();
        if (all[i].lost)
            continue;
        while (next < got.size() && got[next].pos != all[i].pos)
            ++next;
        if (next == got.size())
            std::abort();
        ++next;
    }
    return 0;
}
