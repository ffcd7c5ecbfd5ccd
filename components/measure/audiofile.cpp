#include "components/measure/audiofile.h"

#include "components/ffmpeg/ffwrap.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace measure {

namespace {

// Codecs whose packets decode correctly after a short run-in from any packet, so a long track can
// be decoded in pieces: PCM and the common lossy codecs of cameras and phones.
bool splittable(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_U8:
        return true;
    default:
        return false;
    }
}

constexpr double kSplitSeconds = 120; // shorter tracks decode in one pass
constexpr double kRunInSeconds = 0.5; // decoded and dropped before a piece starts
constexpr int kMaxPieces = 8;         // and never more than the cores

ff::CodecContextPtr openDecoder(const AVCodecParameters* par) {
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return {};
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0)
        return {};
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return {};
    return dec;
}

// One piece of a track: samples [first, last) of the whole, written into `out` (and, for the last
// piece, what lies beyond out's size into `tail`).
struct Piece {
    int64_t first = 0, last = 0; // last: INT64_MAX for the final piece
    bool ok = false;
    int64_t end = 0; // one past the last sample written
    std::vector<Samples> tail;
};

// Decodes one piece with an input and decoder of its own. Sample positions come from the frames'
// times relative to `origin` (the time of the track's first decoded frame); a gap or an overlap
// between frames makes the piece fail, and the caller falls back to one pass.
void decodePiece(const std::string& path, int stream, int channels, int rate, int64_t origin, Piece& piece,
                 std::vector<Samples>& out) {
    ff::InputPtr in = ff::openLocalInput(path);
    if (!in || unsigned(stream) >= in->nb_streams)
        return;
    const AVStream* st = in->streams[stream];
    if (st->codecpar->ch_layout.nb_channels != channels || st->codecpar->sample_rate != rate)
        return;
    ff::CodecContextPtr dec = openDecoder(st->codecpar);
    if (!dec)
        return;
    const AVRational perSample{1, rate};
    if (piece.first > 0) {
        const double at = double(piece.first) / rate - kRunInSeconds;
        const int64_t ts = origin + av_rescale_q(int64_t(at * rate), perSample, st->time_base);
        if (at <= 0 || av_seek_frame(in.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return;
    }
    const int64_t have = int64_t(out.front().size());
    int64_t next = piece.first;
    bool started = false, done = false;
    ff::SwrPtr swr;
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels));
    std::vector<uint8_t*> ptrs(static_cast<size_t>(channels));
    ff::FramePtr frame = ff::makeFrame();
    // False on a fault.
    auto take = [&](const AVFrame* f) -> bool {
        if (f->ch_layout.nb_channels != channels || f->sample_rate != rate || f->nb_samples <= 0)
            return false;
        const int64_t pts = f->best_effort_timestamp;
        // A time far from the track's (a damaged file) is refused before any arithmetic on it.
        constexpr int64_t kFar = int64_t(1) << 40;
        if (pts == AV_NOPTS_VALUE || pts < origin - kFar || pts > origin + kFar)
            return false;
        const int64_t at = av_rescale_q(pts - origin, st->time_base, perSample);
        const int64_t n = f->nb_samples;
        if (!started) {
            if (at + n <= piece.first)
                return true; // run-in
            if (at > piece.first)
                return false; // a gap before the piece
            started = true;
        } else if (at != next) {
            return false;
        }
        if (!swr) {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, channels);
            SwrContext* raw = nullptr;
            const int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, rate,
                                               const_cast<AVChannelLayout*>(&f->ch_layout),
                                               AVSampleFormat(f->format), rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            swr.reset(raw);
            if (rc < 0 || swr_init(swr.get()) < 0)
                return false;
        }
        for (int c = 0; c < channels; ++c) {
            planes[size_t(c)].resize(size_t(n));
            ptrs[size_t(c)] = reinterpret_cast<uint8_t*>(planes[size_t(c)].data());
        }
        // Same rate: the converter keeps nothing back.
        if (swr_convert(swr.get(), ptrs.data(), int(n), const_cast<const uint8_t**>(f->extended_data),
                        int(n)) != int(n))
            return false;
        const int64_t from = std::max(next, at), to = std::min(at + n, piece.last);
        for (int64_t i = from; i < to;) {
            const int64_t run = i < have ? std::min(to, have) - i : to - i;
            for (int c = 0; c < channels; ++c) {
                const float* src = planes[size_t(c)].data() + (i - at);
                if (i < have)
                    std::copy(src, src + run, out[size_t(c)].data() + i);
                else
                    piece.tail[size_t(c)].insert(piece.tail[size_t(c)].end(), src, src + run);
            }
            i += run;
        }
        next = to;
        done = next >= piece.last;
        return true;
    };
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            const bool ok = done || take(frame.get());
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };
    piece.tail.assign(size_t(channels), {});
    ff::PacketPtr pkt = ff::makePacket();
    int err = 0;
    while (!done && (err = av_read_frame(in.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == stream) {
            err = avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (err < 0 && err != AVERROR(EAGAIN))
                return;
            if (!drain())
                return;
        } else {
            av_packet_unref(pkt.get());
        }
    }
    if (!done) {
        if (err != AVERROR_EOF)
            return;
        avcodec_send_packet(dec.get(), nullptr);
        if (!drain())
            return;
    }
    piece.end = next;
    // Every piece but the last must reach its end; the last one must have begun.
    piece.ok = piece.last == INT64_MAX ? started : next == piece.last;
}

// Decodes a long track in pieces on several threads into `out` (planar floats). False when the file
// does not allow it or the pieces do not join exactly; the caller then decodes in one pass.
bool decodeInPieces(const std::string& path, int stream, int channels, int rate, std::vector<Samples>& out) {
    const int threads = std::min<int>(kMaxPieces, int(std::thread::hardware_concurrency()));
    if (threads < 2)
        return false;
    ff::InputPtr in = ff::openLocalInput(path);
    if (!in || unsigned(stream) >= in->nb_streams || !in->pb || !(in->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return false;
    const AVStream* st = in->streams[stream];
    if (!splittable(st->codecpar->codec_id))
        return false;
    const double seconds =
        st->duration > 0 ? double(st->duration) * av_q2d(st->time_base) : double(in->duration) / AV_TIME_BASE;
    if (!(seconds >= kSplitSeconds) || seconds > 24 * 3600)
        return false;
    // The room is made before decoding: a length that the file's size cannot hold (no codec packs
    // float samples a thousand times) is not trusted.
    const int64_t fileSize = avio_size(in->pb);
    if (fileSize <= 0 || seconds * rate * channels * sizeof(float) > 1000.0 * double(fileSize))
        return false;
    // The time of the first frame the decoder gives out: sample 0 of the one-pass decode.
    ff::CodecContextPtr dec = openDecoder(st->codecpar);
    if (!dec)
        return false;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    int64_t origin = AV_NOPTS_VALUE;
    while (origin == AV_NOPTS_VALUE && av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0 &&
            avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            origin = frame->best_effort_timestamp;
            av_frame_unref(frame.get());
        }
        av_packet_unref(pkt.get());
    }
    if (origin == AV_NOPTS_VALUE || origin < -(int64_t(1) << 50) || origin > (int64_t(1) << 50))
        return false;

    const int64_t total = int64_t(seconds * rate);
    // Not zeroed (see Samples): the pieces write every sample, or the whole is thrown away.
    try {
        out.assign(size_t(channels), {});
        for (Samples& o : out)
            o.resize(size_t(total));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    std::vector<Piece> pieces(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        pieces[size_t(i)].first = total * i / threads;
        pieces[size_t(i)].last = i + 1 == threads ? INT64_MAX : total * (i + 1) / threads;
    }
    std::vector<std::thread> workers;
    for (Piece& p : pieces)
        workers.emplace_back([&, pp = &p] {
            try {
                decodePiece(path, stream, channels, rate, origin, *pp, out);
            } catch (const std::bad_alloc&) {
                pp->ok = false;
            }
        });
    for (std::thread& t : workers)
        t.join();
    const Piece& last = pieces.back();
    bool ok = std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.ok; });
    // The last piece either ended inside the room made for it or filled it and went on in its tail.
    ok = ok && (last.end <= total ? std::all_of(last.tail.begin(), last.tail.end(),
                                                [](const Samples& t) { return t.empty(); })
                                  : int64_t(last.tail.front().size()) == last.end - total);
    if (!ok) {
        out.clear();
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        Samples& o = out[size_t(c)];
        if (last.end <= total)
            o.resize(size_t(last.end));
        else
            o.insert(o.end(), last.tail[size_t(c)].begin(), last.tail[size_t(c)].end());
    }
    return true;
}

} // namespace

struct AudioFile::Impl {
    std::string path;
    bool readToEnd = false; // the input must be opened again before decoding again
    ff::InputPtr input;
    int stream = -1;
    int channels = 0;
    double rate = 0;
    // Per channel, filled by decodeAll; a channel handed out is moved out, so a long track is held
    // once, not twice. Reading a channel again decodes again.
    std::vector<std::optional<Samples>> data;
};

AudioFile::AudioFile() = default;
AudioFile::~AudioFile() = default;

bool AudioFile::isOpen() const {
    return m_impl != nullptr;
}

int AudioFile::channelCount() const {
    return m_impl ? m_impl->channels : 0;
}

double AudioFile::sampleRate() const {
    return m_impl ? m_impl->rate : 0;
}

void AudioFile::close() {
    m_impl.reset();
}

AudioFile::Status AudioFile::open(const QString& path) {
    close();
    m_error.clear();
    int err = 0;
    ff::InputPtr in = ff::openLocalInput(path.toStdString(), &err);
    if (!in) {
        m_error = QString::fromStdString(ff::errorText(err));
        return Status::CannotOpen;
    }
    err = avformat_find_stream_info(in.get(), nullptr);
    if (err < 0) {
        m_error = QString::fromStdString(ff::errorText(err));
        return Status::CannotOpen;
    }
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        m_error = QStringLiteral("no audio track");
        return Status::NoAudio;
    }
    const AVCodecParameters* par = in->streams[stream]->codecpar;
    if (par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0) {
        m_error = QStringLiteral("audio track without channels or sample rate");
        return Status::CannotOpen;
    }
    auto impl = std::make_unique<Impl>();
    impl->channels = par->ch_layout.nb_channels;
    impl->rate = par->sample_rate;
    impl->stream = stream;
    impl->path = path.toStdString();
    impl->input = std::move(in);
    m_impl = std::move(impl);
    return Status::Ok;
}

AudioFile::Status AudioFile::readChannel(int channel, Samples* samples) {
    if (!m_impl || channel < 0 || channel >= m_impl->channels || !samples)
        return Status::DecodeError;
    if (m_impl->data.empty() || !m_impl->data[size_t(channel)]) {
        const Status s = decodeAll();
        if (s != Status::Ok)
            return s;
    }
    *samples = std::move(*m_impl->data[size_t(channel)]);
    m_impl->data[size_t(channel)].reset();
    return Status::Ok;
}

AudioFile::Status AudioFile::decodeAll() {
    Impl& im = *m_impl;
    auto fail = [this](const QString& what, int code) {
        m_error = what + QStringLiteral(": ") + QString::fromStdString(ff::errorText(code));
        return Status::DecodeError;
    };
    if (im.readToEnd) {
        int err = 0;
        ff::InputPtr again = ff::openLocalInput(im.path, &err);
        if (!again)
            return fail(QStringLiteral("opening again"), err);
        if ((err = avformat_find_stream_info(again.get(), nullptr)) < 0)
            return fail(QStringLiteral("opening again"), err);
        if (unsigned(im.stream) >= again->nb_streams ||
            again->streams[im.stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
            again->streams[im.stream]->codecpar->ch_layout.nb_channels != im.channels)
            return fail(QStringLiteral("file changed"), AVERROR_INVALIDDATA);
        im.input = std::move(again);
        im.readToEnd = false;
    }
    {
        std::vector<Samples> pieces;
        m_inPieces = s_split && decodeInPieces(im.path, im.stream, im.channels, int(im.rate), pieces);
        if (m_inPieces) {
            im.data.clear();
            for (auto& channel : pieces)
                im.data.emplace_back(std::move(channel));
            return Status::Ok;
        }
    }
    const AVCodecParameters* par = im.input->streams[im.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return fail(QStringLiteral("no decoder"), AVERROR_DECODER_NOT_FOUND);
    ff::CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (!dec)
        return fail(QStringLiteral("decoder"), AVERROR(ENOMEM));
    int err = avcodec_parameters_to_context(dec.get(), par);
    if (err >= 0)
        err = avcodec_open2(dec.get(), codec, nullptr);
    if (err < 0)
        return fail(QStringLiteral("decoder"), err);

    const int channels = im.channels;
    std::vector<Samples> out(static_cast<size_t>(channels));
    // Room for the length the file announces and a second more, so that a long track is not copied
    // again and again while it grows (nor held twice while it moves).
    const AVStream* st = im.input->streams[im.stream];
    double seconds = 0;
    if (st->duration > 0)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (im.input->duration > 0)
        seconds = double(im.input->duration) / AV_TIME_BASE;
    // As for the pieces, a length the file's size cannot hold is not trusted with memory.
    const int64_t fileSize = avio_size(im.input->pb);
    const double room = (seconds + 1) * im.rate;
    const bool believable = fileSize > 0 && room * channels * sizeof(float) <= 1000.0 * double(fileSize);
    if (seconds > 0 && seconds < 24 * 3600 && believable)
        for (auto& channel : out)
            channel.reserve(size_t(room));
    ff::SwrPtr swr;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    std::vector<float> scratch;

    // Converts what the decoder hands out to planar floats; a null frame drains the resampler.
    auto convert = [&](const AVFrame* f) -> int {
        if (!swr) {
            if (!f)
                return 0;
            if (f->ch_layout.nb_channels != channels)
                return AVERROR_INVALIDDATA;
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, channels);
            SwrContext* raw = nullptr;
            int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, f->sample_rate,
                                         const_cast<AVChannelLayout*>(&f->ch_layout),
                                         AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            swr.reset(raw);
            if (rc < 0)
                return rc;
            rc = swr_init(swr.get());
            if (rc < 0)
                return rc;
        }
        if (f && f->ch_layout.nb_channels != channels)
            return AVERROR_INVALIDDATA;
        const int room = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (room < 0)
            return room;
        if (room == 0)
            return 0;
        // Straight into the channels' ends: no buffer per frame and no second copy.
        const size_t had = out.front().size();
        std::vector<uint8_t*> ptrs(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            out[size_t(c)].resize(had + size_t(room));
            ptrs[size_t(c)] = reinterpret_cast<uint8_t*>(out[size_t(c)].data() + had);
        }
        const int got =
            swr_convert(swr.get(), ptrs.data(), room,
                        f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, f ? f->nb_samples : 0);
        for (auto& channel : out)
            channel.resize(had + size_t(std::max(got, 0)));
        return got < 0 ? got : 0;
    };
    auto drain = [&]() -> int {
        for (;;) {
            const int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return 0;
            if (rc < 0)
                return rc;
            const int c = convert(frame.get());
            av_frame_unref(frame.get());
            if (c < 0)
                return c;
        }
    };

    im.readToEnd = true;
    while ((err = av_read_frame(im.input.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == im.stream) {
            err = avcodec_send_packet(dec.get(), pkt.get());
            av_packet_unref(pkt.get());
            if (err < 0 && err != AVERROR(EAGAIN))
                return fail(QStringLiteral("decoding"), err);
            if ((err = drain()) < 0)
                return fail(QStringLiteral("decoding"), err);
        } else {
            av_packet_unref(pkt.get());
        }
    }
    if (err != AVERROR_EOF)
        return fail(QStringLiteral("reading"), err);
    avcodec_send_packet(dec.get(), nullptr);
    if ((err = drain()) < 0)
        return fail(QStringLiteral("decoding"), err);
    if ((err = convert(nullptr)) < 0)
        return fail(QStringLiteral("converting"), err);
    im.data.clear();
    for (auto& channel : out)
        im.data.emplace_back(std::move(channel));
    return Status::Ok;
}

} // namespace measure
