#include "components/vxavi/aviindex.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vxavi {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool tagIs(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// A hostile header could list chunks without end; real files have a few dozen.
constexpr int kMaxHeaderChunks = 4096;
constexpr int64_t kBlock = int64_t(1) << 20;
constexpr int64_t kMaxIdx1 = int64_t(256) << 20;

// The n-th stream's first chunk time (strh dwStart, in samples where a sample size is given, as
// FFmpeg counts it); false when the header does not describe a video stream there.
bool videoStart(const AviReadAt& read, int64_t from, int64_t end, int stream, int64_t* start) {
    int strl = 0;
    uint8_t h[12];
    for (int chunks = 0; from + 12 <= end && chunks < kMaxHeaderChunks; ++chunks) {
        if (read(from, h, 12) != 12)
            return false;
        const int64_t size = le32(h + 4);
        if (tagIs(h, "LIST") && tagIs(h + 8, "strl") && strl++ == stream) {
            for (int64_t at = from + 12; at + 8 <= from + 8 + size && chunks < kMaxHeaderChunks; ++chunks) {
                if (read(at, h, 8) != 8)
                    return false;
                const int64_t sub = le32(h + 4);
                if (tagIs(h, "strh")) {
                    uint8_t strh[48];
                    if (sub < 48 || read(at + 8, strh, 48) != 48 || !tagIs(strh, "vids"))
                        return false;
                    const int32_t sampleSize = int32_t(le32(strh + 44));
                    *start = int64_t(le32(strh + 28)) * std::max(1, sampleSize);
                    return true;
                }
                at += 8 + sub + (sub & 1);
            }
            return false;
        }
        from += 8 + size + (size & 1);
    }
    return false;
}

// The idx1 chunk's position: where the header says, else the last one in the file's last `reach`
// bytes whose entries fit in the file. -1 when there is none.
int64_t idx1At(const AviReadAt& read, int64_t fileSize, int64_t expected, int64_t moviPos, int64_t reach) {
    auto fits = [&](int64_t at) {
        uint8_t h[8];
        if (at < moviPos || read(at, h, 8) != 8 || !tagIs(h, "idx1"))
            return false;
        const int64_t size = le32(h + 4);
        return size >= 16 && size % 16 == 0 && size <= kMaxIdx1 && at + 8 + size <= fileSize;
    };
    if (fits(expected))
        return expected;
    const int64_t floor = std::max(moviPos, fileSize - reach);
    std::vector<uint8_t> block(size_t(std::clamp<int64_t>(fileSize - floor, 0, kBlock) + 3));
    for (int64_t end = fileSize; end > floor;) {
        const int64_t from = std::max(floor, end - kBlock);
        const int64_t n = std::min(end + 3, fileSize) - from; // 3 bytes into the block after
        if (read(from, block.data(), n) != n)
            return -1;
        for (int64_t i = n - 4; i >= 0; --i)
            if (block[size_t(i)] == 'i' && tagIs(&block[size_t(i)], "idx1") && fits(from + i))
                return from + i;
        end = from;
    }
    return -1;
}

} // namespace

std::vector<AviChunk> findMovedIdx1(const AviReadAt& read, int64_t fileSize, int stream, int64_t reach) {
    uint8_t h[12];
    if (stream < 0 || stream > 99 || read(0, h, 12) != 12 || !tagIs(h, "RIFF") || !tagIs(h + 8, "AVI "))
        return {};
    // The header's chunks up to the movi list; its size is what it was when the file was written.
    int64_t at = 12, moviPos = -1, moviSize = 0, start = -1;
    for (int chunks = 0; at + 12 <= fileSize && moviPos < 0 && chunks < kMaxHeaderChunks; ++chunks) {
        if (read(at, h, 12) != 12)
            return {};
        const int64_t size = le32(h + 4);
        if (tagIs(h, "LIST") && tagIs(h + 8, "hdrl") &&
            !videoStart(read, at + 12, at + 8 + size, stream, &start))
            return {};
        if (tagIs(h, "LIST") && tagIs(h + 8, "movi")) {
            moviPos = at + 8; // the list type's position, where idx1 offsets count from
            moviSize = size;
        }
        at += 8 + size + (size & 1);
    }
    if (moviPos < 0 || start < 0)
        return {};
    const int64_t idx1 = idx1At(read, fileSize, moviPos + moviSize + (moviSize & 1), moviPos, reach);
    if (idx1 < 0)
        return {};
    if (read(idx1 + 4, h, 4) != 4)
        return {};
    const int64_t size = le32(h);
    std::vector<uint8_t> entries(static_cast<size_t>(size));
    if (read(idx1 + 8, entries.data(), size) != size)
        return {};
    // Offsets count from the movi list's type unless the first one lies past it (from the file's start).
    const int64_t base = le32(entries.data() + 8) >= uint64_t(moviPos) ? 0 : moviPos;
    std::vector<AviChunk> chunks;
    int64_t frame = start, lastPos = -1;
    for (int64_t e = 0; e + 16 <= size; e += 16) {
        const uint8_t* p = entries.data() + e;
        // The stream's number as FFmpeg reads it, its palette changes left out.
        if (unsigned(p[0] - '0') * 10 + unsigned(p[1] - '0') != unsigned(stream) ||
            (p[2] == 'p' && p[3] == 'c'))
            continue;
        const int64_t pos = base + le32(p + 8) + 8, length = le32(p + 12);
        if (length > 0 && pos != lastPos)
            chunks.push_back({pos, frame});
        lastPos = pos;
        ++frame; // a video chunk is one frame, an empty one too
    }
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

std::vector<PacketIndex::Packet> placeByIndex(std::vector<PacketIndex::Packet> got,
                                              const std::vector<AviChunk>& chunks, int* wholeEnd,
                                              bool* placed) {
    using Packet = PacketIndex::Packet;
    if (placed)
        *placed = false;
    if (chunks.empty() || got.empty())
        return got;
    const int n = int(got.size());
    auto chunkAt = [&](int64_t pos) {
        const auto at = std::lower_bound(chunks.begin(), chunks.end(), AviChunk{pos, 0});
        return at != chunks.end() && at->pos == pos ? int(at - chunks.begin()) : -1;
    };
    // Chunks by the distance to the next one listed: two packets read one after the other, that far
    // apart, may be those chunks at another offset.
    std::unordered_map<int64_t, std::vector<int>> byGap;
    auto offsetFrom = [&](int i, int64_t next) -> std::pair<bool, int64_t> {
        if (i + 1 >= n)
            return {false, 0};
        if (byGap.empty())
            for (int c = 0; c + 1 < int(chunks.size()); ++c)
                byGap[chunks[c + 1].pos - chunks[c].pos].push_back(c);
        const auto same = byGap.find(got[i + 1].pos - got[i].pos);
        if (same == byGap.end())
            return {false, 0};
        const std::vector<int>& cs = same->second;
        // The offset at which this packet and the next few lie on chunks of rising frames.
        auto agrees = [&](int64_t shift) {
            int64_t last = INT64_MIN;
            for (int k = i, checked = 0; k < n && checked < 4; ++k) {
                const int c = chunkAt(got[k].pos + shift);
                if (c < 0 && got[k].size == 0)
                    continue;
                if (c < 0 || chunks[c].frame <= last)
                    return false;
                last = chunks[c].frame;
                ++checked;
            }
            return true;
        };
        // The nearest frames to the one expected first (a repeat goes back, a cut forwards).
        auto hi = std::lower_bound(cs.begin(), cs.end(), next,
                                   [&](int c, int64_t f) { return chunks[c].frame < f; });
        auto lo = hi;
        for (int tried = 0; tried < 64 && (lo != cs.begin() || hi != cs.end()); ++tried) {
            const bool up = lo == cs.begin() || (hi != cs.end() && chunks[*hi].frame - next <=
                                                                       next - chunks[*std::prev(lo)].frame);
            const int c = up ? *hi++ : *--lo;
            const int64_t shift = chunks[c].pos - got[i].pos;
            if (agrees(shift))
                return {true, shift};
        }
        return {false, 0};
    };

    std::vector<int64_t> frame(size_t(n), 0);
    std::vector<char> keep(size_t(n), 0), read(chunks.size(), 0);
    int64_t shift = 0, last = INT64_MIN;
    int onIndex = 0, withData = 0;
    bool timesGiven = true; // the demuxer times every packet (else the decoder orders the pictures)
    for (int i = 0; i < n; ++i) {
        const Packet& p = got[i];
        if (p.dts == PacketIndex::kNoTime)
            return got;
        withData += p.size > 0;
        int c = chunkAt(p.pos + shift);
        if (c < 0 && p.size == 0) {
            if (last == INT64_MIN)
                return got;
            frame[i] = ++last; // an empty chunk: the index leaves it out
            keep[i] = 1;
            continue;
        }
        if (c < 0 || (!read[c] && chunks[c].frame <= last)) {
            const auto [found, to] = offsetFrom(i, last == INT64_MIN ? 0 : last + 1);
            if (!found) {
                // A chunk the index numbers otherwise; data it does not list, taken for a chunk in
                // damaged data, or beyond its last chunk: the index ends before the stream does.
                if (c >= 0 || p.pos + shift > chunks.back().pos)
                    return got;
                continue;
            }
            shift = to;
            c = chunkAt(p.pos + shift);
        }
        if (read[c])
            continue; // a chunk read before: repeated bytes
        if (chunks[c].frame <= last)
            return got; // the index numbers the chunks otherwise than the file has them
        read[c] = 1;
        frame[i] = last = chunks[c].frame;
        keep[i] = 1;
        onIndex += p.size > 0;
        timesGiven = timesGiven && p.pts != PacketIndex::kNoTime;
    }
    if (2 * onIndex < withData)
        return got;

    std::vector<Packet> lost;
    for (size_t c = 0; c < chunks.size(); ++c)
        if (!read[c]) {
            Packet q;
            q.pos = chunks[c].pos;
            q.dts = chunks[c].frame;
            q.pts = timesGiven ? q.dts : PacketIndex::kNoTime;
            q.size = 1;
            q.lost = true;
            lost.push_back(q);
        }
    std::sort(lost.begin(), lost.end(), [](const Packet& a, const Packet& b) { return a.dts < b.dts; });
    std::vector<Packet> all;
    all.reserve(got.size() + lost.size());
    const int whole = *wholeEnd;
    size_t l = 0;
    for (int i = 0; i < n; ++i) {
        if (keep[i]) {
            for (; l < lost.size() && lost[l].dts < frame[i]; ++l)
                all.push_back(lost[l]);
            Packet q = got[i];
            const int64_t by = frame[i] - q.dts;
            q.dts += by;
            if (q.pts != PacketIndex::kNoTime)
                q.pts += by;
            all.push_back(q);
        }
        if (i + 1 == whole)
            *wholeEnd = int(all.size());
    }
    all.insert(all.end(), lost.begin() + std::ptrdiff_t(l), lost.end());
    if (placed)
        *placed = true;
    return all;
}

} // namespace vxavi
