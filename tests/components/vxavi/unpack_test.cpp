// The unpacking of MPEG-4 Part 2 with B-pictures packed as Xvid and DivX write them, packet by packet as
// the reader drives it.
#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/unpack_p.h"
#include "tests/components/vxavi/videos.h"

#include <QFile>

namespace {

// The stream's packets as the reader gives them to the decoder; an empty packet after packet
// `emptyAfter` (a dropped frame), unless it is -1. `changed`: how many the unpacking changed.
std::vector<QByteArray> unpackedPackets(const QString& path, int emptyAfter, int* changed = nullptr) {
    int err = 0;
    ff::InputPtr in = ff::openLocalInput(QFile::encodeName(path).toStdString(), &err);
    if (!in || avformat_find_stream_info(in.get(), nullptr) < 0)
        return {};
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVBSFContext* raw = nullptr;
    if (stream < 0 || av_bsf_alloc(av_bsf_get_by_name("mpeg4_unpack_bframes"), &raw) < 0)
        return {};
    ff::BsfPtr filter(raw);
    if (avcodec_parameters_copy(filter->par_in, in->streams[stream]->codecpar) < 0 ||
        av_bsf_init(filter.get()) < 0)
        return {};
    std::vector<QByteArray> out;
    ff::PacketPtr pkt = ff::makePacket();
    auto take = [&] {
        const int size = pkt->size;
        vxavi::detail::unpack(filter.get(), pkt.get());
        if (changed && pkt->size != size)
            ++*changed;
        out.push_back(QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size));
        av_packet_unref(pkt.get());
    };
    for (int n = 0; av_read_frame(in.get(), pkt.get()) >= 0;) {
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        take();
        if (n++ == emptyAfter)
            take(); // `pkt` is empty now: no data
    }
    return out;
}

} // namespace

// An empty packet tells the filter its stream ended: sent, it would refuse every packet after it, and
// the pictures after a dropped frame would all repeat the one before it.
TEST(Unpacking, AnEmptyPacketDoesNotEndIt) {
    const testsupport::ProcessResult r = testsupport::runProcess(
        testsupport::ffmpegProgram(), {"-hide_banner", "-h", QStringLiteral("encoder=libxvid")});
    if (r.exitCode != 0 || r.out.contains("is not recognized"))
        GTEST_SKIP() << "libxvid is not available here";
    const QString path =
        vxavitest::video("unpack_xvid.avi", vxavitest::spec(30, {"-c:v", "libxvid", "-bf", "2", "-g", "12"}));
    ASSERT_FALSE(path.isEmpty());
    int changed = 0;
    const std::vector<QByteArray> plain = unpackedPackets(path, -1, &changed);
    ASSERT_GT(plain.size(), 20u);
    ASSERT_GT(changed, 2) << "no packed B-pictures";
    std::vector<QByteArray> dropped = unpackedPackets(path, 8);
    ASSERT_EQ(dropped.size(), plain.size() + 1);
    EXPECT_TRUE(dropped[9].isEmpty());
    dropped.erase(dropped.begin() + 9);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(dropped[i], plain[i]) << "packet " << i;
}
