/*
 * Reads the video stream of a file through FFmpeg, builds repeatable noise pictures, and swaps an
 * open descriptor for /dev/full. keyFrames stops at the packets, while readBack also decodes them
 * and converts the pictures to RGB32, which frameNumbers then reads. A file that can't be opened
 * gives an empty result instead of an error, so compare counts or check ReadBack::ok.
 */
#include "tests/components/vxavi/writefixture.h"

#include "components/ffmpeg/ffwrap.h"
#include "tests/support/videofixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace writefixture {

std::vector<int> keyFrames(const QString& file) {
    std::vector<int> keys;
    ff::InputPtr in = ff::openLocalInput(QFile::encodeName(file).toStdString());
    if (!in || avformat_find_stream_info(in.get(), nullptr) < 0)
        return keys;
    const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ff::PacketPtr pkt = ff::makePacket();
    // Without a video stream si is negative and the loop never starts. The unref sits in the loop
    // header so that the continue below releases its packet too.
    for (int n = 0; si >= 0 && av_read_frame(in.get(), pkt.get()) >= 0; av_packet_unref(pkt.get())) {
        if (pkt->stream_index != si)
            continue;
        if (pkt->flags & AV_PKT_FLAG_KEY)
            keys.push_back(n);
        // Only video packets count: key video, audio, video, key video gives 0 and 2.
        ++n;
    }
    return keys;
}

ReadBack readBack(const QString& file) {
    ReadBack out;
    ff::InputPtr in = ff::openLocalInput(QFile::encodeName(file).toStdString());
    if (!in || avformat_find_stream_info(in.get(), nullptr) < 0)
        return out;
    const int si = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0)
        return out;
    AVStream* st = in->streams[si];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    // The context may be allocated with a null codec, so the codec is checked here, before it is
    // opened or its name is read.
    if (!codec || !dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0)
        return out;
    out.codec = QString::fromLatin1(codec->name);
    // The period is the inverted frame rate: 30000/1001 frames per second gives scale 1001 and
    // rate 30000. Without an average rate the stream's time base stands in.
    AVRational period = st->avg_frame_rate.num > 0 ? av_inv_q(st->avg_frame_rate) : st->time_base;
    av_reduce(&out.scale, &out.rate, period.num, period.den, INT_MAX);
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    ff::SwsPtr sws;
    // One packet can yield no frame or several, so this takes frames until the decoder has none
    // ready.
    auto drain = [&]() {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            QImage img(frame->width, frame->height, QImage::Format_RGB32);
            // Decoded frames keep one format, so one conversion context serves them all.
            if (!sws)
                sws.reset(sws_getContext(
                    frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr));
            // RGB32 is packed into a single plane, so only the first pointer and stride are used.
            uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
            const int stride[4] = {static_cast<int>(img.bytesPerLine()), 0, 0, 0};
            sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, stride);
            out.frames.push_back(img);
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == si)
            avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        drain();
    }
    // A null packet starts the flush; without it, frames the decoder still holds back for
    // reordering would be missing at the end.
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    out.ok = true;
    return out;
}

std::vector<int> frameNumbers(const QString& file) {
    std::vector<int> out;
    for (const QImage& img : readBack(file).frames)
        out.push_back(testsupport::readFrameNumber(img));
    return out;
}

QImage noiseFrame(int n, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    // This generator turns seed 0 into 1, so without the + 1 pictures 0 and 1 would be identical.
    std::minstd_rand gen(uint32_t(n) + 1);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = 0xFF000000u | (gen() & 0xFFFFFFu);
    }
    return img;
}

bool fillTheDiskUnder(const QString& folder) {
    // The links in /proc show resolved paths, hence the canonical form. The closing slash keeps
    // /tmp/a from matching /tmp/ab.
    const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + '/';
    std::vector<int> open;
    for (const QString& name :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + name.toLatin1();
        // readlink adds no terminating zero, so n is the length; entries that are no links, such
        // as "..", return -1 and drop out.
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)).startsWith(prefix))
            open.push_back(name.toInt());
    }
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // front() needs the size check before it. dup2 keeps the descriptor's number, so its owner
    // goes on writing without noticing, and closing full afterwards leaves the duplicate open.
    const bool ok = open.size() == 1 && full >= 0 && ::dup2(full, open.front()) == open.front();
    if (full >= 0)
        ::close(full);
    return ok;
}

} // namespace writefixture
