#pragma once
// An AVI file's own index (idx1, OpenDML) as the frame numbers of a stream's chunks: after damaged
// data FFmpeg's demuxer numbers the chunks it finds on from the last one before, and a file with bytes
// cut out or repeated moves its index where the demuxer does not look for it.
//
// Threads: plain functions of their arguments.
#include "components/vxavi/packetindex.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vxavi {

// A chunk the index lists: where its data starts (after the 8-byte chunk header) and its time in the
// stream's time base (its place among the stream's chunks, empty ones counted).
struct AviChunk {
    int64_t pos = 0;
    int64_t frame = 0;
    friend bool operator<(const AviChunk& a, const AviChunk& b) { return a.pos < b.pos; }
    friend bool operator==(const AviChunk&, const AviChunk&) = default;
};

// Fills `to` with up to `n` bytes of the file from `at`; the count read, less at the end, -1 on an error.
using AviReadAt = std::function<int64_t(int64_t at, uint8_t* to, int64_t n)>;

// The chunks of stream `stream` (with data) that the file's idx1 lists, by position, when the index
// is not where the file's header says: the movi list's size is the size it had before bytes were cut
// out or repeated. The idx1 is looked for in the last `reach` bytes of the file (it is the last chunk
// of a file under 1 GB). Empty when there is none, or for a stream whose chunks are not one a frame.
std::vector<AviChunk> findMovedIdx1(const AviReadAt& read, int64_t fileSize, int stream, int64_t reach);

// The stream's packets as read (`got`, in decode order) placed by the index (`chunks`, by position):
// each packet's times become its chunk's, and a chunk the index lists that was never read becomes a
// lost packet at its place. Where the packets stop agreeing with the index (bytes cut out or
// repeated), the index is followed on at the one constant offset at which the next packets agree with
// it again: packets it places on chunks already read (a repeat) and packets it does not list (data
// taken for a chunk) are left out. Where the demuxer gives presentation times a lost packet takes its
// chunk's time as one. `wholeEnd` (packets up to the last whole one) follows the packets. *`placed`
// (may be null) says whether the index placed them; when it does not fit (fewer than half the packets
// on it, packets beyond its last chunk, or without decode times) `got` comes back as it was.
std::vector<PacketIndex::Packet> placeByIndex(std::vector<PacketIndex::Packet> got,
                                              const std::vector<AviChunk>& chunks, int* wholeEnd,
                                              bool* placed = nullptr);

} // namespace vxavi
