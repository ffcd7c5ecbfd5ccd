// An AVI file's index alone: how it places the packets a demuxer read, where the file lost chunks, had
// bytes cut out or repeated, or holds data it does not list; and where it is found when the file's
// header no longer says.
#include "components/vxavi/aviindex.h"

#include <QByteArray>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using vxavi::AviChunk;
using vxavi::PacketIndex;

namespace {

// Where chunk k's data lies: chunks of growing sizes, as pictures and sound make them (evenly spaced
// chunks agree with any offset by whole chunks); its frame is k unless said.
int64_t at(int k) {
    return 1000 * int64_t(k) + 10 * int64_t(k) * k + 8;
}

std::vector<AviChunk> chunks(int n, int step = 1) {
    std::vector<AviChunk> c;
    for (int k = 0; k < n; ++k)
        c.push_back({at(k), int64_t(k) * step});
    return c;
}

struct Read {
    int64_t pos;
    int size = 100;
};

// The packets as read, numbered by the demuxer one after the other; the result as frames, a lost one
// followed by '?', an empty one by '='.
std::string place(const std::vector<AviChunk>& index, const std::vector<Read>& reads, bool* placed,
                  int* wholeEnd = nullptr, bool timed = true) {
    std::vector<PacketIndex::Packet> got;
    for (const Read& r : reads) {
        PacketIndex::Packet p;
        p.pos = r.pos;
        p.size = r.size;
        p.dts = timed ? int64_t(got.size()) : PacketIndex::kNoTime;
        p.pts = p.dts;
        got.push_back(p);
    }
    int whole = int(got.size());
    const std::vector<PacketIndex::Packet> all = vxavi::placeByIndex(got, index, &whole, placed);
    if (wholeEnd)
        *wholeEnd = whole;
    std::string s;
    for (const PacketIndex::Packet& p : all) {
        s += (s.empty() ? "" : " ") + std::to_string(p.dts);
        if (p.pts != p.dts)
            s += "!"; // never: a packet's presentation time moves with its decode time
        s += p.lost ? "?" : p.size == 0 ? "=" : "";
    }
    return s;
}

} // namespace

TEST(AviIndex, PlacesThePacketsReadOnItsChunks) {
    struct Case {
        const char* what;
        std::vector<AviChunk> index;
        std::vector<Read> reads;
        std::string frames; // empty: the index does not fit, the packets come back as they were
    };
    const std::vector<AviChunk> ten = chunks(10);
    const Case cases[] = {
        {"all read", chunks(4), {{at(0)}, {at(1)}, {at(2)}, {at(3)}}, "0 1 2 3"},
        {"a chunk lost", chunks(5), {{at(0)}, {at(1)}, {at(3)}, {at(4)}}, "0 1 2? 3 4"},
        {"the first and the last lost", chunks(5), {{at(1)}, {at(2)}, {at(3)}}, "0? 1 2 3 4?"},
        {"twice the rate", chunks(4, 2), {{at(0)}, {at(2)}, {at(3)}}, "0 2? 4 6"},
        {"an empty chunk",
         {{at(0), 0}, {at(1), 1}, {at(3), 3}},
         {{at(0)}, {at(1)}, {at(2), 0}, {at(3)}},
         "0 1 2= 3"},
        // 1500 bytes cut out after chunk 4: chunks 5 and 6 are gone, the rest 1500 bytes earlier.
        {"bytes cut out",
         ten,
         {{at(0)}, {at(1)}, {at(2)}, {at(3)}, {at(4)}, {at(7) - 1500}, {at(8) - 1500}, {at(9) - 1500}},
         "0 1 2 3 4 5? 6? 7 8 9"},
        // Chunks 4 and 5 twice, everything after them 2500 bytes later.
        {"bytes repeated",
         ten,
         {{at(0)},
          {at(1)},
          {at(2)},
          {at(3)},
          {at(4)},
          {at(5)},
          {at(4) + 2500},
          {at(5) + 2500},
          {at(6) + 2500},
          {at(7) + 2500},
          {at(8) + 2500},
          {at(9) + 2500}},
         "0 1 2 3 4 5 6 7 8 9"},
        {"a chunk lost, then bytes cut out",
         ten,
         {{at(0)}, {at(1)}, {at(3)}, {at(4)}, {at(7) - 1500}, {at(8) - 1500}, {at(9) - 1500}},
         "0 1 2? 3 4 5? 6? 7 8 9"},
        {"bytes cut out near the end",
         ten,
         {{at(0)}, {at(1)}, {at(2)}, {at(3)}, {at(4)}, {at(5)}, {at(6)}, {at(8) - 700}, {at(9) - 700}},
         "0 1 2 3 4 5 6 7? 8 9"},
        {"data taken for a chunk",
         chunks(6),
         {{at(0)}, {at(1)}, {at(2)}, {2500}, {at(3)}, {at(4)}, {at(5)}},
         "0 1 2 3 4 5"},
        {"the stream goes on past the index", chunks(3), {{at(0)}, {at(1)}, {at(2)}, {at(3)}, {at(4)}}, ""},
        {"another file's index", chunks(6), {{77}, {1077}, {2077}, {3077}}, ""},
        {"the index numbers them otherwise",
         {{at(0), 0}, {at(1), 2}, {at(2), 1}},
         {{at(0)}, {at(1)}, {at(2)}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool placed = false;
        const std::string frames = place(c.index, c.reads, &placed);
        EXPECT_EQ(placed, !c.frames.empty());
        if (c.frames.empty()) {
            std::string asRead;
            for (size_t i = 0; i < c.reads.size(); ++i)
                asRead += (i ? " " : "") + std::to_string(i);
            EXPECT_EQ(frames, asRead);
        } else {
            EXPECT_EQ(frames, c.frames);
        }
    }
}

TEST(AviIndex, TheLastWholePacketFollowsThePackets) {
    // Four packets read, the last one cut short; chunk 1 lost and chunk 5 never reached.
    std::vector<PacketIndex::Packet> got;
    for (int k : {0, 2, 3, 4}) {
        PacketIndex::Packet p;
        p.pos = at(k);
        p.size = 100;
        p.dts = p.pts = int64_t(got.size());
        got.push_back(p);
    }
    int whole = 3;
    bool placed = false;
    const auto all = vxavi::placeByIndex(got, chunks(6), &whole, &placed);
    ASSERT_TRUE(placed);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(whole, 4); // packets 0, 1 (lost), 2, 3
    EXPECT_EQ(all[5].pts, 5);
    // Without presentation times a lost packet has none either: the decoder orders the pictures.
    for (PacketIndex::Packet& p : got)
        p.pts = PacketIndex::kNoTime;
    const auto untimed = vxavi::placeByIndex(got, chunks(6), &whole);
    EXPECT_EQ(untimed[1].pts, PacketIndex::kNoTime);
    EXPECT_TRUE(untimed[1].lost);
    // Without decode times the index cannot check the packets' order.
    place(chunks(2), {{at(0)}, {at(1)}}, &placed, nullptr, false);
    EXPECT_FALSE(placed);
}

namespace {

void put32(QByteArray* b, uint32_t v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b->append(raw, 4);
}

QByteArray chunk(const char* tag, const QByteArray& data) {
    QByteArray b(tag, 4);
    put32(&b, uint32_t(data.size()));
    b += data;
    if (data.size() % 2)
        b += '\0';
    return b;
}

QByteArray list(const char* type, const QByteArray& data) {
    return chunk("LIST", QByteArray(type, 4) + data);
}

QByteArray strl(const char* type, uint32_t start) {
    QByteArray strh(56, '\0');
    std::memcpy(strh.data(), type, 4);
    qToLittleEndian(start, strh.data() + 28);
    return list("strl", chunk("strh", strh) + chunk("strf", QByteArray(40, '\0')));
}

struct Avi {
    QByteArray bytes;
    std::vector<AviChunk> video; // the video chunks with data, where the written file has them
    qsizetype moviEnd = 0;
};

// An AVI file of a video stream (`start`: its first frame) with sound between its chunks, one video
// chunk empty, and an idx1 whose offsets count from the movi list (or from the file's start).
Avi makeAvi(uint32_t start = 0, bool absolute = false, bool withIdx1 = true) {
    const QByteArray hdrl =
        list("hdrl", chunk("avih", QByteArray(56, '\0')) + strl("vids", start) + strl("auds", 0));
    const qsizetype moviPos = 12 + hdrl.size() + 8; // the movi list's type
    QByteArray movi, idx1;
    Avi avi;
    int64_t frame = start;
    for (int k = 0; k < 12; ++k) {
        const bool empty = k == 5;
        for (const char* tag : {"00dc", "01wb"}) {
            const bool video = tag[1] == '0';
            const QByteArray data(video ? (empty ? 0 : 300 + 37 * k) : 100, char(k));
            const qsizetype offset = 4 + movi.size(); // from the list's type
            idx1 += QByteArray(tag, 4);
            put32(&idx1, video && k % 4 == 0 ? 0x10 : 0);
            put32(&idx1, uint32_t(absolute ? moviPos + offset : offset));
            put32(&idx1, uint32_t(data.size()));
            if (video && !empty)
                avi.video.push_back({moviPos + offset + 8, frame});
            frame += video;
            movi += chunk(tag, data);
        }
    }
    QByteArray body = hdrl + list("movi", movi);
    avi.moviEnd = 12 + body.size();
    if (withIdx1)
        body += chunk("idx1", idx1);
    avi.bytes = QByteArray("RIFF", 4);
    put32(&avi.bytes, uint32_t(body.size() + 4));
    avi.bytes += QByteArray("AVI ", 4) + body;
    return avi;
}

std::vector<AviChunk> findIn(const QByteArray& file, int stream, int64_t reach = 1 << 20) {
    const vxavi::AviReadAt read = [&file](int64_t from, uint8_t* to, int64_t n) -> int64_t {
        if (from < 0 || from > file.size())
            return -1;
        const int64_t got = std::min<int64_t>(n, file.size() - from);
        std::memcpy(to, file.constData() + from, size_t(got));
        return got;
    };
    return vxavi::findMovedIdx1(read, file.size(), stream, reach);
}

} // namespace

// The idx1 lies after the movi list, whose size in the header is what it was when the file was
// written: bytes cut out of the list or repeated in it move the index from there. It still lists the
// chunks where they were written, and the video's frames count its empty chunks.
TEST(AviIndex, IsFoundWhereBytesCutOutOrRepeatedMovedIt) {
    const Avi avi = makeAvi();
    ASSERT_EQ(avi.video.size(), 11u);
    EXPECT_EQ(avi.video[5].frame, 6); // after the empty chunk
    const qsizetype middle = avi.moviEnd - 2000;
    struct Case {
        const char* what;
        QByteArray file;
        int stream;
        std::vector<AviChunk> found;
    };
    const Case cases[] = {
        {"where the header says", avi.bytes, 0, avi.video},
        {"bytes cut out", QByteArray(avi.bytes).remove(middle, 700), 0, avi.video},
        {"bytes repeated", QByteArray(avi.bytes).insert(middle, avi.bytes.mid(middle, 900)), 0, avi.video},
        {"from the file's start", makeAvi(0, true).bytes, 0, makeAvi(0, true).video},
        {"a later first frame", makeAvi(7).bytes, 0, makeAvi(7).video},
        {"no index", makeAvi(0, false, false).bytes, 0, {}},
        {"the index cut short", avi.bytes.left(avi.bytes.size() - 20), 0, {}},
        {"a stream of sound", avi.bytes, 1, {}},
        {"no such stream", avi.bytes, 2, {}},
        {"not an AVI file", QByteArray("RIFF\4\0\0\0WAVE"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findIn(c.file, c.stream), c.found);
    }
    // Only the file's last bytes are searched.
    const QByteArray moved = QByteArray(avi.bytes).remove(middle, 700) + QByteArray(5000, 'x');
    EXPECT_TRUE(findIn(moved, 0, 4000).empty());
    EXPECT_EQ(findIn(moved, 0, 8000), avi.video);
}
