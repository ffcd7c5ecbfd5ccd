// A decoder's position in the index and its decode runs: seeking to a key packet, feeding packets
// tagged with their decode index, and keeping the pictures that come out as the run asks.
#include "components/pixelmemory/pixelmemory.h"
#include "components/vxavi/unpack_p.h"
#include "components/vxavi/videomodes.h"
#include "components/vxavi/videoreader_p.h"

#include <QFile>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>

namespace vxavi {

void detail::unpack(AVBSFContext* filter, AVPacket* pkt) {
    if (!pkt->data || pkt->size <= 0)
        return;
    if (av_bsf_send_packet(filter, pkt) < 0) {
        av_packet_unref(pkt);
        return;
    }
    // One packet in gives one out with this filter, but the filter may give more: all are taken, so
    // that it never holds one back and refuses the next packet. The first is this packet's.
    ff::PacketPtr more = ff::makePacket();
    for (AVPacket* out = pkt; av_bsf_receive_packet(filter, out) == 0; out = more.get())
        if (out != pkt)
            av_packet_unref(out);
}

namespace {

// The next picture out of the decoder: 0, AVERROR(EAGAIN) when it needs more data, AVERROR_EOF when
// it is drained, AVERROR(ENOMEM). The error of a damaged packet is passed over: with frame threads it
// comes out late, and good pictures decoded before it may still be behind it.
int receivePicture(AVCodecContext* dec, AVFrame* frame) {
    constexpr int kMaxErrors = 64; // in a row: a decoder that only fails
    for (int errors = 0;; ++errors) {
        const int err = avcodec_receive_frame(dec, frame);
        if (err == 0 || err == AVERROR(EAGAIN) || err == AVERROR_EOF || err == AVERROR(ENOMEM) ||
            errors >= kMaxErrors)
            return err;
    }
}

// FFmpeg 6.1 moved a frame's field flags into its flags.
bool interlacedFrame(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_INTERLACED
    return f->flags & AV_FRAME_FLAG_INTERLACED;
#else
    return f->interlaced_frame;
#endif
}

// The decoder's word on a picture: inter-coded (it refers to others). A decoder that does not say is
// taken at the container's word.
bool interCoded(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_KEY
    const bool key = f->flags & AV_FRAME_FLAG_KEY;
#else
    const bool key = f->key_frame;
#endif
    return !key && (f->pict_type == AV_PICTURE_TYPE_P || f->pict_type == AV_PICTURE_TYPE_B);
}

bool topFieldFirst(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
    return f->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
    return f->top_field_first;
#endif
}

} // namespace

void Decoder::reset() {
    pending.reset();
    unpack.reset();
    dec.reset();
    fmt.reset();
    active = false;
    startKey = 0;
    nextDec = 0;
    lastOutPres = -1;
    draining = false;
    readError = 0;
    miss = {};
    insertCap = 0;
    runSent = 0;
    runWhole = 0;
}

namespace {

// A picture an intra-only decoder could make only in part keeps the rest of its buffer as it finds it,
// and that buffer held some other picture: the same frame would look different after each way of
// reaching it. Black from the start, it looks the same however it is reached.
int blackBuffer(AVCodecContext* dec, AVFrame* frame, int flags) {
    const int err = pixelmemory::decoderBuffer(dec, frame, flags);
    if (err < 0)
        return err;
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = frame->linesize[i];
    av_image_fill_black(frame->data, lines, AVPixelFormat(frame->format), frame->color_range, frame->width,
                        frame->height);
    return 0;
}

} // namespace

bool VideoReader::Impl::openDecoder(Decoder& c, QString* why) {
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) {
        *why = QStringLiteral("no decoder for %1").arg(avcodec_get_name(params->codec_id));
        return false;
    }
    c.dec.reset(avcodec_alloc_context3(codec));
    if (!c.dec || avcodec_parameters_to_context(c.dec.get(), params.get()) < 0) {
        *why = QStringLiteral("cannot set up the decoder");
        return false;
    }
    c.dec->pkt_timebase = timeBase;
    c.dec->thread_count = threads;
    c.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Frames the cache keeps cost no fresh pages.
    const AVCodecDescriptor* kind = avcodec_descriptor_get(params->codec_id);
    c.dec->get_buffer2 =
        kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY) ? blackBuffer : pixelmemory::decoderBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS // FFmpeg 5 asks to be told what 6 takes for granted
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    c.dec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    const int err = avcodec_open2(c.dec.get(), codec, nullptr);
    if (err < 0) {
        *why = QStringLiteral("the decoder refused the stream: %1")
                   .arg(QString::fromStdString(ff::errorText(err)));
        return false;
    }
    if (params->codec_id != AV_CODEC_ID_MPEG4)
        return true;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* raw = nullptr;
    if (!filter || av_bsf_alloc(filter, &raw) < 0) {
        *why = QStringLiteral("this FFmpeg cannot unpack MPEG-4 B-frames");
        return false;
    }
    c.unpack.reset(raw);
    c.unpack->time_base_in = timeBase;
    if (avcodec_parameters_copy(c.unpack->par_in, params.get()) < 0 || av_bsf_init(c.unpack.get()) < 0) {
        *why = QStringLiteral("cannot set up the unpacking of MPEG-4 B-frames");
        return false;
    }
    return true;
}

// The read-behind thread's decoder: the same file and stream, a demuxer and decoder of its own. The
// demuxer reads the stream's information as when the file was opened: some make their streams only as
// their packets come (MPEG program streams), and a seek needs the stream.
bool VideoReader::Impl::openBack() {
    if (back.dec)
        return true;
    QString why;
    int err = 0;
    back.fmt = ff::openLocalInput(QFile::encodeName(path).toStdString(), &err);
    if (!back.fmt || avformat_find_stream_info(back.fmt.get(), nullptr) < 0 ||
        stream >= int(back.fmt->nb_streams) || !openDecoder(back, &why)) {
        back.reset();
        return false;
    }
    for (unsigned i = 0; i < back.fmt->nb_streams; ++i)
        back.fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return true;
}

// `pkt` as the decoder takes it: unpacked where the stream packs B-pictures (empty when the
// unpacking gives nothing for it).
void VideoReader::Impl::unpacked(Decoder& c, AVPacket* pkt) {
    if (c.unpack)
        detail::unpack(c.unpack.get(), pkt);
}

bool VideoReader::Impl::reopenAtStart(Decoder& c) {
    int err = 0;
    ff::InputPtr again = ff::openLocalInput(QFile::encodeName(path).toStdString(), &err);
    if (!again)
        return false;
    for (unsigned i = 0; i < again->nb_streams; ++i)
        again->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    c.fmt = std::move(again);
    ++seeks;
    ++c.moves;
    avcodec_flush_buffers(c.dec.get());
    if (c.unpack)
        av_bsf_flush(c.unpack.get());
    c.pending.reset();
    c.nextDec = 0;
    c.startKey = 0;
    c.lastOutPres = -1;
    c.draining = false;
    c.active = true;
    return true;
}

bool VideoReader::Impl::seekTo(Decoder& c, int key) {
    ++c.moves;
    avcodec_flush_buffers(c.dec.get());
    if (c.unpack)
        av_bsf_flush(c.unpack.get());
    c.pending.reset();
    c.active = false;
    c.draining = false;
    // Decoding from the start reaches any frame: where packets are not known again after a seek, or
    // the demuxer (opened again without its stream information) has not made the stream yet.
    if (!index.identifies() || !c.fmt || stream >= int(c.fmt->nb_streams))
        return reopenAtStart(c);
    // Aim at the key packet's time; a seek that lands after the packet is tried again from the time
    // of an earlier key packet (index entries and packet times do not always agree).
    int aim = key;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PacketIndex::Packet& k = index.packet(aim);
        int64_t ts = k.dts != AV_NOPTS_VALUE ? k.dts : k.pts;
        if (k.pts != AV_NOPTS_VALUE && k.pts < ts)
            ts = k.pts;
        ++seeks;
        // Where the clock restarts, a time names several places: the packet's position names one.
        const int sought =
            clockJoined && k.pos >= 0 ? av_seek_frame(c.fmt.get(), stream, k.pos, AVSEEK_FLAG_BYTE)
            : ts == AV_NOPTS_VALUE    ? -1
                                      : av_seek_frame(c.fmt.get(), stream, ts, AVSEEK_FLAG_BACKWARD);
        if (sought < 0)
            return false;
        switch (readUpTo(c, key)) {
        case 1:
            return true;
        case -1:
            return false;
        default:
            break; // landed after the key packet
        }
        aim = index.previousKey(aim);
        if (aim < 0)
            return false;
    }
    return false;
}

// After a seek: reads up to the key packet and feeds it. 1 when fed, 0 when the demuxer is already
// past it, -1 at the end of the file.
int VideoReader::Impl::readUpTo(Decoder& c, int key) {
    ff::PacketPtr pkt = ff::makePacket();
    for (;;) {
        if (av_read_frame(c.fmt.get(), pkt.get()) < 0) {
            endUnreadable = true; // the index has the key packet
            return -1;
        }
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt.get());
            continue;
        }
        const int d = index.find(pkt->pos, pkt->dts);
        if (d < key) {
            av_packet_unref(pkt.get());
            continue;
        }
        if (d > key) {
            av_packet_unref(pkt.get());
            return 0;
        }
        c.startKey = key;
        c.nextDec = key + 1;
        c.lastOutPres = -1;
        c.active = true;
        unpacked(c, pkt.get());
        if (pkt->size > 0) {
            pkt->pts = key;
            pkt->dts = AV_NOPTS_VALUE;
            avcodec_send_packet(c.dec.get(), pkt.get());
        }
        av_packet_unref(pkt.get());
        return 1;
    }
}

int VideoReader::Impl::readPacket(Decoder& c, AVPacket* pkt) {
    for (;;) {
        if ((c.readError = av_read_frame(c.fmt.get(), pkt)) < 0) {
            if (c.nextDec < index.packetCount())
                endUnreadable = true;
            return -1;
        }
        if (pkt->stream_index != stream) {
            av_packet_unref(pkt);
            continue;
        }
        const int d = index.identifies() ? index.find(pkt->pos, pkt->dts) : c.nextDec;
        if (d < 0) { // not a packet of the index
            av_packet_unref(pkt);
            continue;
        }
        if (d >= index.packetCount()) {
            av_packet_unref(pkt);
            c.readError = AVERROR_EOF;
            return -1;
        }
        c.nextDec = d + 1;
        unpacked(c, pkt);
        return d;
    }
}

QImage VideoReader::Impl::convert(FrameConverter& with, const AVFrame* f) {
    // Fields are lines of the upright picture: where that turns the frame, of no coded lines.
    const bool byFields = splitsFields(mode) && turn != 90 && turn != 270;
    QImage img = with.convert(f, coded, byFields);
    if (img.isNull() || (!mirror && turn == 0))
        return img;
    if (mirror)
        img = img.mirrored(true, false);
    return turn ? img.transformed(QTransform().rotate(turn)) : img;
}

// Feeds the decoder until picture `pres` comes out. Pictures within `win` before it are kept, and with
// `held` those a held key would step back through while a run decodes again to the first one not kept
// (as long as this one takes, judged from its pace so far), up to behindCap(). A `gate` that says no
// after a frame stops the run there (*how says so, or that its key packet proved no key).
ff::FramePtr VideoReader::Impl::runUntil(Decoder& c, int pres, int win, bool held, RunGate* gate,
                                         bool* passed, RunStop* how) {
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    const int64_t minOrder = c.startKey == 0 ? INT64_MIN : index.packet(c.startKey).order;
    // The first packet in decode order whose picture the run keeps: the few decoded just before it are
    // decoded whole too, as a decoder conceals damage in a picture from the last one it decoded, so a
    // kept picture comes out exactly as from a decode that skipped nothing.
    int firstKept = INT_MAX;
    if (!held)
        for (int p = std::max(pres - win + 1, 0); p <= pres && p < index.pictureCount(); ++p)
            firstKept = std::min(firstKept, index.decodeIndex(p));
    constexpr int kWholeBefore = 4;
    bool passedOver = false;                   // a picture this run did not decode
    std::vector<std::pair<int, int>> inserted; // the frames it kept: decode index and picture
    ff::FramePtr result;
    *passed = false;
    *how = RunStop::Done;
    bool passing = false; // an error of the moment (memory) may be why the target does not come
    int known = -1;       // draining at the start of pictures known undecodable, up to this one
    auto missed = [&](int after, bool own) { // the pictures from the last one out up to `after` did not come
        int first = c.lastOutPres >= 0 ? c.lastOutPres + 1 : index.presentation(c.startKey);
        // Pictures before the window may have been skipped on purpose, not lost.
        if (!held)
            first = std::max(first, pres - win + 1);
        c.miss = {pres, first >= 0 ? first : pres, after, c.lastOutPres >= 0, own && !passing};
    };
    auto receive = [&]() -> bool { // true when the target came out or was passed, or the gate closed
        for (;;) {
            const int err = receivePicture(c.dec.get(), frame.get());
            if (err == AVERROR_EOF) {
                c.active = false;
                if (known >=
                    0) // the pictures from the target on are known up to `known`, the next one came out
                    missed(known + 1 < index.pictureCount() ? known + 1 : -1, true);
                else
                    missed(-1, c.readError == AVERROR_EOF || c.readError == AVERROR_INVALIDDATA);
                return true;
            }
            passing = passing || err == AVERROR(ENOMEM);
            if (err < 0)
                return false;
            ++decodedFrames;
            // Only while opening: afterwards the field order is known and never written again.
            if (!fieldOrderKnown) {
                fieldOrderKnown = true;
                if (interlacedFrame(frame.get())) {
                    interlaced = true;
                    bottomFirst = !topFieldFirst(frame.get());
                }
            }
            const int64_t d = frame->pts;
            // A run starts at a key packet: where the decoder says its picture refers to others, the
            // container marked it wrongly and what follows would be garbage.
            if (d == c.startKey && c.startKey > 0 && !intraOnly && interCoded(frame.get())) {
                *how = RunStop::FalseKey;
                c.active = false;
                av_frame_unref(frame.get());
                return true;
            }
            // Damage after pictures were passed over: the decoder concealed it from other pictures
            // than a decode from the key would, and every picture decoded after it may differ. A run
            // that passes over pictures may also end before the damaged picture comes out while keeping
            // one that refers to it: once any run met damage, none passes pictures over.
            const bool damaged = frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT);
            if (damaged && !passedOver)
                damageSeen = true;
            if (damaged && passedOver) {
                for (const auto& [k, p] : inserted)
                    if (k >= d)
                        cache.remove(p);
                damageSeen = true;
                c.active = false;
                *how = RunStop::Unsure;
                av_frame_unref(frame.get());
                return true;
            }
            if (d >= 0 && d < index.packetCount() && index.presentation(int(d)) >= 0 &&
                index.packet(int(d)).order >= minOrder) {
                const int p = index.presentation(int(d));
                if (p > pres && c.lastOutPres < pres)
                    missed(p, true);
                c.lastOutPres = std::max(c.lastOutPres, p);
                // A frame after the target is kept too: when the target never comes (damaged
                // data), the next step forwards finds its frame here.
                bool keep = p > pres - win;
                if (!keep && held) {
                    const qint64 out = std::max<qint64>(c.runSent, 1);
                    const double perFrame =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - c.runStart).count() /
                        double(out);
                    const int more = int(std::ceil(kHeldKeyRate * perFrame * double(out + pres - p)));
                    keep = pres - p <= std::min(2 * more + 2, behindCap());
                    if (keep)
                        keptBehind = std::max(keptBehind, pres - p);
                }
                if (keep) {
                    insert(c, p, frame.get());
                    inserted.emplace_back(int(d), p);
                }
                if (p == pres)
                    result.reset(av_frame_clone(frame.get()));
                if (p >= pres) {
                    *passed = p > pres;
                    av_frame_unref(frame.get());
                    return true;
                }
                if (gate && !gate->goOn(p)) {
                    *how = RunStop::Stopped;
                    av_frame_unref(frame.get());
                    return true;
                }
            }
            av_frame_unref(frame.get());
        }
    };
    for (;;) {
        if (receive())
            return result;
        if (c.draining) {
            c.active = false;
            return result;
        }
        if (c.pending) {
            av_packet_move_ref(pkt.get(), c.pending.get());
            c.pending.reset();
        } else {
            const int d = readPacket(c, pkt.get());
            if (d < 0) {
                c.draining = true;
                avcodec_send_packet(c.dec.get(), nullptr);
                continue;
            }
            if (pkt->size == 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            // Every picture coded on its own: once the target and the pictures after it gave nothing up
            // to pictures known undecodable, the rest is known too; what is in the decoder still comes
            // out (a picture before them ends the miss there).
            if (intraOnly && c.lastOutPres < pres && index.presentation(d) > pres) {
                if (const int last = deadUntil(index.presentation(d)); last >= 0) {
                    known = last;
                    av_packet_unref(pkt.get());
                    c.active = false; // drained: the next run starts anew
                    c.draining = true;
                    avcodec_send_packet(c.dec.get(), nullptr);
                    continue;
                }
            }
            pkt->pts = d;
            pkt->dts = AV_NOPTS_VALUE;
        }
        // Stepping back, the pictures before the window are not kept: those no other picture refers
        // to need no decoding (the decoder takes the setting with each packet).
        const int shownAt = index.presentation(int(pkt->pts));
        c.dec->skip_frame = !held && !damageSeen && shownAt >= 0 && shownAt <= pres - win &&
                                    int(pkt->pts) < firstKept - kWholeBefore
                                ? AVDISCARD_NONREF
                                : AVDISCARD_DEFAULT;
        passedOver = passedOver || c.dec->skip_frame != AVDISCARD_DEFAULT;
        ++c.runSent;
        c.runWhole += c.dec->skip_frame == AVDISCARD_DEFAULT;
        int err;
        while ((err = avcodec_send_packet(c.dec.get(), pkt.get())) == AVERROR(EAGAIN)) {
            if (receive()) {
                // The decoder has not taken the packet yet: the next run starts with it, so that
                // playing on needs no seek.
                if (c.active) {
                    c.pending = ff::makePacket();
                    av_packet_move_ref(c.pending.get(), pkt.get());
                }
                av_packet_unref(pkt.get());
                return result;
            }
        }
        av_packet_unref(pkt.get());
        // A packet the decoder refuses (damaged data) is passed over.
        passing = passing || err == AVERROR(ENOMEM);
    }
}

ff::FramePtr VideoReader::Impl::decodeTo(Decoder& c, int pres, int keepFrom, RunGate* gate, bool* stopped) {
    const int d = index.decodeIndex(pres);
    int key = keyFor(d);
    const bool back = keepFrom >= 0 || steppingBack(pres);
    const int win = keepFrom >= 0 ? pres - keepFrom + 1 : back ? behindWindow(pres) : 2;
    const qint64 all = budget();
    // The pictures the preparing thread makes meanwhile count too: room for all it may keep (and
    // the picture of a mode), so that none of these frames goes before it is shown.
    const qint64 pictures =
        std::max(cache.pictureBytes(), qint64(kShown + aheadFrames + 1) * width * height * 4);
    // Stepping back may fill the budget (frames just seen stay for stepping forward again, the least
    // recently used going first); going forwards only the last forwardFrames() stay, and the frames
    // kept behind for a held key: those a jump kept behind its target and those the runs behind keep.
    // A jump: no step forwards from the last request (the decoder may well go on to it in a long group).
    if (keepFrom < 0) {
        const int last = lastRequest;
        const bool jump = !back && (last < 0 || pres < last || pres > last + aheadFrames);
        if (jump) {
            keptBehind = 0;
            jumpedTo = pres;
        } else if (pres > jumpedTo + forwardFrames()) {
            keptBehind = 0;
        }
        int kept = keptBehind;
        {
            std::lock_guard<std::mutex> lk(m);
            kept = std::max(kept, work.keeping);
        }
        const int behind = jump ? behindCap() : kept;
        c.insertCap = back ? all : std::min(all, pictures + (forwardFrames() + behind) * frameBytes());
    } else {
        c.insertCap = all;
    }
    c.miss = {};
    c.runStart = std::chrono::steady_clock::now();
    c.runSent = 0;
    c.runWhole = 0;
    struct RunEnd {
        Impl& d;
        Decoder& c;
        ~RunEnd() {
            c.dec->skip_frame = AVDISCARD_DEFAULT;
            // One frame's share of a run of several, for the next runs behind: a slower run counts
            // at once, a faster one by a quarter (the machine may be busy now and then). Pictures it
            // passed over undecoded cost next to nothing: a frame decoded whole is the measure, as a
            // run up to a frame decodes most.
            if (c.runWhole >= 8) {
                const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - c.runStart)
                                      .count() /
                                  c.runWhole;
                const qint64 was = d.usPerFrame;
                d.usPerFrame = us >= was ? us : (3 * was + us) / 4;
            }
        }
    } runEnd{*this, c};
    for (int attempt = 0, falseKeys = 0; attempt < 3; ++attempt) {
        if (!canGoOn(c, pres) && !seekTo(c, key)) {
            // The container's seek did not land on the key packet: read from the start.
            if (!reopenAtStart(c))
                return {};
        }
        bool passed = false;
        RunStop how = RunStop::Done;
        ff::FramePtr got = runUntil(c, pres, win, !back, gate, &passed, &how);
        if (got)
            return got;
        if (how == RunStop::Stopped) {
            if (stopped)
                *stopped = true;
            return {};
        }
        if (how == RunStop::Unsure) {
            --attempt; // once: from now on nothing is passed over
            continue;
        }
        if (how == RunStop::FalseKey) {
            // From the key before, as a decode from the start would have it; every such key costs one
            // run, and the start is always a key.
            refusedKey[c.startKey] = true;
            key = keyFor(d);
            if (++falseKeys < index.packetCount())
                --attempt;
            continue;
        }
        // The picture did not come out from there (a key flag that lies, damaged data): go back further.
        // Not where each picture is coded on its own or memory ran short, nor where pictures after the
        // key of a closed group came out before it, nor to the start when pictures came out before it
        // from the key before: its data is damaged, and decoding more of the file before it would only
        // cost the time. The decoder then goes on from where it is.
        const bool known = c.miss.target == pres;
        const bool closed =
            c.miss.first > index.presentation(c.startKey) + 1 && !index.opensGroup(c.startKey);
        if (c.startKey == 0 || intraOnly || (known && !c.miss.ownData) ||
            (known && c.miss.gaveBefore && (closed || attempt == 1)))
            break;
        c.active = false;
        key = std::max(index.previousKey(c.startKey), 0);
        while (key > 0 && refusedKey[key])
            key = std::max(index.previousKey(key), 0);
        if (attempt == 1)
            key = 0;
    }
    noteDead(c.miss);
    return {};
}

bool VideoReader::Impl::canGoOn(const Decoder& c, int pres) const {
    const int d = index.decodeIndex(pres);
    return c.active && pres > c.lastOutPres && keyFor(d) <= c.nextDec &&
           (c.startKey == 0 || index.packet(d).order >= index.packet(c.startKey).order);
}

int VideoReader::Impl::keyFor(int d) const {
    int key = index.keyFor(d);
    while (key > 0 && refusedKey && refusedKey[key])
        key = std::max(index.previousKey(key), 0);
    return key;
}

int VideoReader::Impl::deadUntil(int real) {
    std::lock_guard<std::mutex> lk(m);
    const auto run = dead.upper_bound(real);
    return run != dead.begin() && std::prev(run)->second >= real ? std::prev(run)->second : -1;
}

// Keeps the pictures a decode run went past without giving them out, when the file's data is why:
// every picture from the last one out before the target to the first one after it (to the end of
// the stream when it ended).
void VideoReader::Impl::noteDead(const Decoder::Miss& why) {
    if (why.target < 0 || !why.ownData)
        return;
    int first = std::min(why.first, why.target);
    int last = why.after >= 0 ? why.after - 1 : index.pictureCount() - 1;
    std::lock_guard<std::mutex> lk(m);
    // Joined with the runs it touches.
    auto run = dead.upper_bound(first);
    if (run != dead.begin() && std::prev(run)->second >= first - 1)
        --run;
    while (run != dead.end() && run->first <= last + 1) {
        first = std::min(first, run->first);
        last = std::max(last, run->second);
        run = dead.erase(run);
    }
    dead.emplace(first, last);
}

} // namespace vxavi
