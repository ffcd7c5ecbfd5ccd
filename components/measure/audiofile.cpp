#include "components/measure/audiofile.h"

#include "components/ffmpeg/ffwrap.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace measure {

struct AudioSource::Track {
    std::string path;
    int stream = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int channels = 0;
    int rate = 0;
    int64_t count = 0; // samples per channel
    // A sample's place comes from its frame's time relative to the first frame's (`origin`, in the
    // stream's time base), which the read checked for the whole track: decoding may start anywhere.
    // Otherwise a sample's place is its count from the start, and decoding starts there.
    bool byTime = false;
    int64_t origin = 0;
    // The file as it was read.
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
};

namespace {

using Track = AudioSource::Track;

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
constexpr int64_t kFar = int64_t(1) << 40;
// Beyond any recording's sample rate and channel count: a header that claims more is damaged, and
// nothing is sized from it.
constexpr int kMaxRate = 1536000;
constexpr int kMaxChannels = 64;

int pieceThreads() {
    return std::min<int>(kMaxPieces, int(std::thread::hardware_concurrency()));
}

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

// Decoded samples as they come, in order: samples [at, at + n) of every channel, planes[c] pointing
// at channel c's first. False stops the decode as a fault.
using Put = std::function<bool(int64_t at, int64_t n, const float* const* planes)>;

// What a decoder gives out as planar floats, channel for channel in the file's order (nothing is
// mixed). Every frame must have the first one's layout, format and rate: the converter is made for
// those.
class Planar {
public:
    explicit Planar(int channels)
        : m_channels(channels), m_planes(size_t(channels)), m_ptrs(size_t(channels)) {}
    ~Planar() { av_channel_layout_uninit(&m_layout); }
    Planar(const Planar&) = delete;
    Planar& operator=(const Planar&) = delete;

    // Samples per channel of the frame, or an AVERROR. The planes stay valid until the frame is
    // released or the next call.
    int convert(const AVFrame* f) {
        if (f->ch_layout.nb_channels != m_channels || f->nb_samples < 0)
            return AVERROR_INVALIDDATA;
        if (m_format < 0) {
            int rc = av_channel_layout_copy(&m_layout, &f->ch_layout);
            if (rc < 0)
                return rc;
            m_format = f->format;
            m_rate = f->sample_rate;
            if (m_format != AV_SAMPLE_FMT_FLTP) {
                SwrContext* raw = nullptr;
                rc = swr_alloc_set_opts2(&raw, &m_layout, AV_SAMPLE_FMT_FLTP, m_rate, &m_layout,
                                         AVSampleFormat(m_format), m_rate, 0, nullptr);
                m_swr.reset(raw);
                if (rc < 0)
                    return rc;
                if ((rc = swr_init(m_swr.get())) < 0)
                    return rc;
            }
        } else if (f->format != m_format || f->sample_rate != m_rate ||
                   av_channel_layout_compare(&f->ch_layout, &m_layout) != 0) {
            return AVERROR_INVALIDDATA;
        }
        const int n = f->nb_samples;
        if (!m_swr) {
            // Planar floats already: used where they are.
            for (int c = 0; c < m_channels; ++c)
                m_ptrs[size_t(c)] = reinterpret_cast<float*>(f->extended_data[c]);
            return n;
        }
        for (int c = 0; c < m_channels; ++c) {
            m_planes[size_t(c)].resize(size_t(n));
            m_ptrs[size_t(c)] = m_planes[size_t(c)].data();
        }
        // Same rate and layout: the converter keeps nothing back.
        const int got = swr_convert(m_swr.get(), reinterpret_cast<uint8_t**>(m_ptrs.data()), n,
                                    const_cast<const uint8_t**>(f->extended_data), n);
        return got < 0 ? got : got == n ? n : AVERROR_BUG;
    }
    const float* const* planes() const { return m_ptrs.data(); }

private:
    int m_channels;
    int m_format = -1;
    int m_rate = 0;
    AVChannelLayout m_layout{};
    ff::SwrPtr m_swr;
    std::vector<std::vector<float>> m_planes;
    std::vector<float*> m_ptrs;
};

// The same planes moved on by `skip` samples.
std::vector<const float*> advanced(const float* const* planes, int channels, int64_t skip) {
    std::vector<const float*> out(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        out[size_t(c)] = planes[c] + skip;
    return out;
}

// Reads no other stream's packets: a video's pictures are most of its file.
void onlyStream(AVFormatContext* in, int stream) {
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (int(i) != stream)
            in->streams[i]->discard = AVDISCARD_ALL;
}

// Opens the track again for a decode, as it was when read. `probe`: with the stream information
// the read had (a decode from the start then places every sample as the read did). Without it, a
// demuxer that still probes what a stream holds (WAV looks for S/PDIF in PCM) starts over after
// every seek and keeps whatever it reads, which made a piece of a WAV track a hundred times slower
// than the whole track; a few packets are enough for what it looks for.
ff::InputPtr openTrack(const Track& t, bool probe = false) {
    ff::InputPtr in = ff::openLocalInput(t.path);
    if (!in || (probe && avformat_find_stream_info(in.get(), nullptr) < 0) ||
        unsigned(t.stream) >= in->nb_streams)
        return {};
    onlyStream(in.get(), t.stream);
    in->max_probe_packets = std::min(in->max_probe_packets, 32);
    const AVCodecParameters* par = in->streams[t.stream]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || par->codec_id != t.codec ||
        par->ch_layout.nb_channels != t.channels || par->sample_rate != t.rate)
        return {};
    return in;
}

// Decodes samples [first, last) of a track whose times are exact (last may be INT64_MAX: to the
// end) with an input and decoder of its own, starting half a second early. A gap or an overlap
// between frames is a fault. *end: one past the last sample given out. True when the piece reached
// its end (the last one: when it began).
bool decodePiece(const Track& t, int64_t first, int64_t last, const Put& put, int64_t* end) {
    *end = first;
    ff::InputPtr in = openTrack(t);
    if (!in)
        return false;
    const AVStream* st = in->streams[t.stream];
    ff::CodecContextPtr dec = openDecoder(st->codecpar);
    if (!dec)
        return false;
    const AVRational perSample{1, t.rate};
    const double from = double(first) / t.rate - kRunInSeconds;
    if (from > 0) {
        const int64_t ts = t.origin + av_rescale_q(int64_t(from * t.rate), perSample, st->time_base);
        if (av_seek_frame(in.get(), t.stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }
    int64_t next = first;
    bool started = false, done = false;
    Planar planar(t.channels);
    ff::FramePtr frame = ff::makeFrame();
    // False on a fault.
    auto take = [&](const AVFrame* f) -> bool {
        if (f->sample_rate != t.rate || f->nb_samples <= 0)
            return false;
        const int64_t pts = f->best_effort_timestamp;
        // A time far from the track's (a damaged file) is refused before any arithmetic on it.
        if (pts == AV_NOPTS_VALUE || pts < t.origin - kFar || pts > t.origin + kFar)
            return false;
        const int64_t at = av_rescale_q(pts - t.origin, st->time_base, perSample);
        const int64_t n = f->nb_samples;
        if (!started) {
            if (at + n <= first)
                return true; // run-in
            if (at > first)
                return false; // a gap before the piece
            started = true;
        } else if (at != next) {
            return false;
        }
        if (planar.convert(f) != n)
            return false;
        const int64_t to = std::min(at + n, last);
        if (to > next && !put(next, to - next, advanced(planar.planes(), t.channels, next - at).data()))
            return false;
        next = std::max(next, to);
        done = next >= last;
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
    ff::PacketPtr pkt = ff::makePacket();
    int err = 0;
    while (!done && (err = av_read_frame(in.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == t.stream) {
            // A decoder that holds output back refuses the packet until all of it is taken; then it
            // takes the packet, which is sent again rather than lost.
            err = avcodec_send_packet(dec.get(), pkt.get());
            if (err == AVERROR(EAGAIN)) {
                if (!drain())
                    return false;
                err = avcodec_send_packet(dec.get(), pkt.get());
            }
            av_packet_unref(pkt.get());
            if (err < 0 && err != AVERROR(EAGAIN))
                return false;
            if (!drain())
                return false;
        } else {
            av_packet_unref(pkt.get());
        }
    }
    if (!done) {
        if (err != AVERROR_EOF)
            return false;
        avcodec_send_packet(dec.get(), nullptr);
        if (!drain())
            return false;
    }
    *end = next;
    return last == INT64_MAX ? started : next == last;
}

struct PassResult {
    int err = 0;           // an AVERROR, or 0
    const char* what = ""; // the step that failed
    int64_t count = 0;     // samples given out
};

// Decodes a track from its start in one pass (`in` freshly opened); a sample's place is its count
// from the first. Stops once `stop` samples are out.
PassResult decodeOnePass(AVFormatContext* in, int stream, int channels, int64_t stop, const Put& put) {
    PassResult r;
    auto fail = [&r](const char* what, int err) {
        r.what = what;
        r.err = err;
        return r;
    };
    const AVCodecParameters* par = in->streams[stream]->codecpar;
    if (!avcodec_find_decoder(par->codec_id))
        return fail("no decoder", AVERROR_DECODER_NOT_FOUND);
    ff::CodecContextPtr dec = openDecoder(par);
    if (!dec)
        return fail("decoder", AVERROR(EINVAL));
    Planar planar(channels);
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    auto drain = [&]() -> int {
        for (;;) {
            int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return 0;
            if (rc < 0)
                return rc;
            rc = r.count < stop ? planar.convert(frame.get()) : 0;
            if (rc > 0 && !put(r.count, rc, planar.planes()))
                rc = AVERROR(ENOMEM);
            av_frame_unref(frame.get());
            if (rc < 0)
                return rc;
            r.count += rc;
        }
    };
    int err = 0;
    while (r.count < stop && (err = av_read_frame(in, pkt.get())) >= 0) {
        if (pkt->stream_index == stream) {
            // As above: a refused packet is sent again once the frames before it are taken.
            err = avcodec_send_packet(dec.get(), pkt.get());
            if (err == AVERROR(EAGAIN)) {
                if ((err = drain()) < 0)
                    return fail("decoding", err);
                err = avcodec_send_packet(dec.get(), pkt.get());
            }
            av_packet_unref(pkt.get());
            if (err < 0 && err != AVERROR(EAGAIN))
                return fail("decoding", err);
            if ((err = drain()) < 0)
                return fail("decoding", err);
        } else {
            av_packet_unref(pkt.get());
        }
    }
    if (r.count >= stop)
        return r;
    if (err != AVERROR_EOF)
        return fail("reading", err);
    avcodec_send_packet(dec.get(), nullptr);
    if ((err = drain()) < 0)
        return fail("decoding", err);
    return r;
}

// Items written in pieces at their places: room made for the length the file announces, and
// beyond it (only the last piece writes there, in order) a tail.
template <class Vec> struct Placed {
    using T = typename Vec::value_type;
    Vec room;
    Vec tail;

    void write(int64_t at, const T* v, int64_t n) {
        const int64_t size = int64_t(room.size());
        const int64_t inRoom = at < size ? std::min(n, size - at) : 0;
        std::copy(v, v + inRoom, room.data() + at);
        if (inRoom < n)
            tail.insert(tail.end(), v + inRoom, v + n);
    }
    // Items [0, end) once every piece is in; false when the tail does not join the room.
    bool join(int64_t end) {
        const int64_t size = int64_t(room.size());
        if (end <= size) {
            room.resize(size_t(end));
            return tail.empty();
        }
        if (int64_t(tail.size()) != end - size)
            return false;
        room.insert(room.end(), tail.begin(), tail.end());
        tail = {};
        return true;
    }
};

// A channel being read: its finest envelope blocks and, while it may keep them, its samples.
struct Reading {
    std::vector<Placed<std::vector<MinMax>>> blocks;
    std::vector<Placed<Samples>> samples; // empty: not kept
};

// The length a stream announces, in seconds (0 when it announces none).
double announcedSeconds(const AVFormatContext* in, const AVStream* st) {
    if (st->duration > 0)
        return double(st->duration) * av_q2d(st->time_base);
    if (in->duration > 0)
        return double(in->duration) / AV_TIME_BASE;
    return 0;
}

// Whether a length may be trusted with memory: no codec packs float samples a thousand times, so
// a length that the file's size cannot hold is not.
bool believable(const AVFormatContext* in, double seconds, double rate, int channels) {
    const int64_t fileSize = in->pb ? avio_size(in->pb) : 0;
    return seconds > 0 && seconds <= 24 * 3600 && fileSize > 0 &&
           seconds * rate * channels * sizeof(float) <= 1000.0 * double(fileSize);
}

// The most samples per channel that `believable` lets the file's size hold.
std::size_t maxSamples(const AVFormatContext* in, int channels) {
    const int64_t fileSize = in->pb ? avio_size(in->pb) : 0;
    return fileSize > 0 ? std::size_t(1000.0 * double(fileSize) / (double(channels) * sizeof(float))) : 0;
}

// Decodes a long track in pieces on several threads, each piece folding its samples into the
// channels' envelope blocks (and, when `keep`, writing the samples). `in`: the track's input as
// opened for reading, which it reads from the start to find the first frame's time (opening a long
// file again costs as much as a piece's share of the decode); *readFrom is set once it did. Sets
// t.origin and t.count. False when the file does not allow it or the pieces do not join exactly;
// the caller then decodes in one pass.
bool decodeInPieces(AVFormatContext* in, Track& t, std::size_t block, bool keep, Reading& out,
                    bool* readFrom) {
    const int threads = pieceThreads();
    if (threads < 2)
        return false;
    if (!in->pb || !(in->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return false;
    const AVStream* st = in->streams[t.stream];
    if (!splittable(st->codecpar->codec_id))
        return false;
    const double seconds = announcedSeconds(in, st);
    if (!(seconds >= kSplitSeconds) || !believable(in, seconds, t.rate, t.channels))
        return false;
    // The time of the first frame the decoder gives out: sample 0 of the one-pass decode.
    ff::CodecContextPtr dec = openDecoder(st->codecpar);
    if (!dec)
        return false;
    ff::PacketPtr pkt = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    int64_t origin = AV_NOPTS_VALUE;
    *readFrom = true;
    onlyStream(in, t.stream);
    while (origin == AV_NOPTS_VALUE && av_read_frame(in, pkt.get()) >= 0) {
        if (pkt->stream_index == t.stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0 &&
            avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            origin = frame->best_effort_timestamp;
            av_frame_unref(frame.get());
        }
        av_packet_unref(pkt.get());
    }
    if (origin == AV_NOPTS_VALUE || origin < -(int64_t(1) << 50) || origin > (int64_t(1) << 50))
        return false;
    t.origin = origin;

    const int64_t total = int64_t(seconds * t.rate);
    const auto channels = size_t(t.channels);
    const auto bl = int64_t(block);
    // The samples' room is not zeroed (see Samples): the pieces write every sample, or the whole is
    // thrown away.
    out.blocks.assign(channels, {});
    out.samples.assign(keep ? channels : 0, {});
    for (auto& b : out.blocks)
        b.room.resize(size_t((total + bl - 1) / bl));
    for (auto& s : out.samples)
        s.room.resize(size_t(total));
    // Pieces start on block edges, so every block is one piece's.
    std::vector<int64_t> starts;
    for (int i = 0; i <= threads; ++i)
        starts.push_back(i == threads ? INT64_MAX : total * i / threads / bl * bl);
    std::vector<char> ok(size_t(threads), 0);
    std::vector<int64_t> ends(size_t(threads), 0);
    auto piece = [&](int i) {
        const int64_t first = starts[size_t(i)];
        std::vector<BlockBuilder> builders(channels, BlockBuilder(block));
        auto blockOut = [&](size_t c) {
            return [&, c](std::size_t index, const MinMax& v) {
                out.blocks[c].write(first / bl + int64_t(index), &v, 1);
            };
        };
        const Put put = [&](int64_t at, int64_t n, const float* const* planes) {
            for (size_t c = 0; c < channels; ++c) {
                builders[c].add(planes[c], size_t(n), blockOut(c));
                if (keep)
                    out.samples[c].write(at, planes[c], n);
            }
            return true;
        };
        ok[size_t(i)] = decodePiece(t, first, starts[size_t(i) + 1], put, &ends[size_t(i)]);
        for (size_t c = 0; c < channels; ++c)
            builders[c].finish(blockOut(c));
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            try {
                piece(i);
            } catch (const std::bad_alloc&) {
                ok[size_t(i)] = 0;
            }
        });
    for (std::thread& w : workers)
        w.join();
    const int64_t end = ends.back();
    bool joined = std::all_of(ok.begin(), ok.end(), [](char k) { return k != 0; });
    for (auto& b : out.blocks)
        joined = joined && b.join((end + bl - 1) / bl);
    for (auto& s : out.samples)
        joined = joined && s.join(end);
    if (!joined) {
        out = {};
        return false;
    }
    t.count = end;
    return true;
}

bool sameFile(const Track& t) {
    std::error_code ec;
    const std::filesystem::path p(t.path);
    const auto size = std::filesystem::file_size(p, ec);
    if (ec || size != t.size)
        return false;
    const auto written = std::filesystem::last_write_time(p, ec);
    return !ec && written == t.written;
}

} // namespace

// ---- AudioSource -----------------------------------------------------------------------------

AudioSource::AudioSource(std::shared_ptr<const Track> track) : m_track(std::move(track)) {}
AudioSource::~AudioSource() = default;

bool AudioSource::read(int channel, int64_t first, int64_t n, float* out) const {
    const Track& t = *m_track;
    if (channel < 0 || channel >= t.channels || first < 0 || n < 0 || first > t.count - n)
        return false;
    if (n == 0)
        return true;
    if (!sameFile(t))
        return false;
    const int64_t last = first + n;
    // Writes only the part inside [a, b) of the one channel; pieces write apart.
    auto into = [&](int64_t a, int64_t b) -> Put {
        return [=](int64_t at, int64_t k, const float* const* planes) {
            const int64_t from = std::max(at, a), to = std::min(at + k, b);
            if (from < to)
                std::copy(planes[channel] + (from - at), planes[channel] + (to - at), out + (from - first));
            return true;
        };
    };
    try {
        if (t.byTime) {
            // A long run in pieces on several threads, like the read; a short one in one piece.
            const int threads = n >= int64_t(kSplitSeconds * t.rate) ? pieceThreads() : 1;
            const int pieces = std::max(1, threads);
            std::vector<char> ok(size_t(pieces), 0);
            auto piece = [&](int i) {
                const int64_t a = first + n * i / pieces, b = first + n * (i + 1) / pieces;
                int64_t end = 0;
                ok[size_t(i)] = decodePiece(t, a, b, into(a, b), &end);
            };
            std::vector<std::thread> workers;
            for (int i = 1; i < pieces; ++i)
                workers.emplace_back([&, i] {
                    try {
                        piece(i);
                    } catch (const std::bad_alloc&) {
                        ok[size_t(i)] = 0;
                    }
                });
            piece(0);
            for (std::thread& w : workers)
                w.join();
            if (std::all_of(ok.begin(), ok.end(), [](char k) { return k != 0; }))
                return true;
        }
        // From the start: the way the read placed the samples.
        ff::InputPtr in = openTrack(t, true);
        if (!in)
            return false;
        const PassResult r = decodeOnePass(in.get(), t.stream, t.channels, last, into(first, last));
        return r.err == 0 && r.count >= last;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool AudioChannel::read(std::size_t first, std::size_t n, float* out) const {
    if (first > sampleCount() || n > sampleCount() - first)
        return false;
    if (const auto& s = envelope.samples()) {
        std::copy(s->begin() + std::ptrdiff_t(first), s->begin() + std::ptrdiff_t(first + n), out);
        return true;
    }
    return source && source->read(channel, int64_t(first), int64_t(n), out);
}

// ---- AudioFile -------------------------------------------------------------------------------

struct AudioFile::Impl {
    std::string path;
    bool readToEnd = false; // the input must be opened again before decoding again
    ff::InputPtr input;
    int stream = -1;
    int channels = 0;
    double rate = 0;
    // Per channel, filled by decodeAll; a channel handed out is moved out.
    std::vector<std::optional<AudioChannel>> data;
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
        return Status::Unreadable;
    }
    if (par->ch_layout.nb_channels > kMaxChannels || par->sample_rate > kMaxRate) {
        m_error = QStringLiteral("audio track with %1 channels at %2 Hz: no usable sound")
                      .arg(par->ch_layout.nb_channels)
                      .arg(par->sample_rate);
        return Status::Unreadable;
    }
    // A codec FFmpeg does not know, or codec settings its decoder refuses: no sound comes of it.
    if (!openDecoder(par)) {
        const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
        m_error = QStringLiteral("no decoder for the audio track's codec (%1) and its settings")
                      .arg(QLatin1String(d ? d->name : "unknown"));
        return Status::Unreadable;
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

AudioFile::Status AudioFile::readChannel(int channel, AudioChannel* out) {
    if (!m_impl || channel < 0 || channel >= m_impl->channels || !out)
        return Status::DecodeError;
    if (m_impl->data.empty() || !m_impl->data[size_t(channel)]) {
        const Status s = decodeAll();
        if (s != Status::Ok)
            return s;
    }
    *out = std::move(*m_impl->data[size_t(channel)]);
    m_impl->data[size_t(channel)].reset();
    return Status::Ok;
}

bool AudioFile::reopen() {
    Impl& im = *m_impl;
    int err = 0;
    ff::InputPtr again = ff::openLocalInput(im.path, &err);
    if (again)
        err = avformat_find_stream_info(again.get(), nullptr);
    else if (err >= 0)
        err = AVERROR_UNKNOWN;
    if (err >= 0 && (unsigned(im.stream) >= again->nb_streams ||
                     again->streams[im.stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
                     again->streams[im.stream]->codecpar->ch_layout.nb_channels != im.channels))
        err = AVERROR_INVALIDDATA;
    if (err < 0) {
        m_error = QStringLiteral("opening again: ") + QString::fromStdString(ff::errorText(err));
        return false;
    }
    im.input = std::move(again);
    im.readToEnd = false;
    return true;
}

AudioFile::Status AudioFile::decodeAll() {
    Impl& im = *m_impl;
    // The file gone or changed, or no memory: DecodeError. A track whose data the decoder refuses
    // gives no sound: Unreadable.
    auto fail = [this](const QString& what, int code, Status status = Status::DecodeError) {
        m_error = what + QStringLiteral(": ") + QString::fromStdString(ff::errorText(code));
        return status;
    };
    if (im.readToEnd && !reopen())
        return Status::DecodeError;
    auto track = std::make_shared<Track>();
    track->path = im.path;
    track->stream = im.stream;
    track->codec = im.input->streams[im.stream]->codecpar->codec_id;
    track->channels = im.channels;
    track->rate = int(im.rate);
    {
        std::error_code ec;
        track->size = std::filesystem::file_size(track->path, ec);
        if (!ec)
            track->written = std::filesystem::last_write_time(track->path, ec);
        if (ec)
            return fail(QStringLiteral("file"), AVERROR(ENOENT));
    }
    const std::size_t keepLimit = s_keep;
    const auto channels = size_t(im.channels);
    // The length the file announces chooses the envelope's finest blocks and whether the samples
    // are kept from the start.
    const AVStream* st = im.input->streams[im.stream];
    const double seconds = announcedSeconds(im.input.get(), st);
    const bool known = believable(im.input.get(), seconds, im.rate, im.channels);
    const auto announced = known ? std::size_t(seconds * im.rate) : 0;
    const std::size_t block = known ? Envelope::blockFor(announced) : Envelope::Fanout;
    const std::size_t fillable = maxSamples(im.input.get(), im.channels);

    Reading reading;
    m_inPieces = s_split && decodeInPieces(im.input.get(), *track, block, known && announced <= keepLimit,
                                           reading, &im.readToEnd);
    // The pieces may have read from the start of the input: one pass opens it again.
    if (!m_inPieces && im.readToEnd && !reopen())
        return Status::DecodeError;
    if (!m_inPieces) {
        // One pass: the blocks grow as the samples come; the samples are kept until there are
        // too many (when the length is not known beforehand).
        bool keep = !known || announced <= keepLimit;
        reading.blocks.assign(channels, {});
        reading.samples.assign(keep ? channels : 0, {});
        for (size_t c = 0; c < channels && known; ++c) {
            reading.blocks[c].room.reserve((announced + Envelope::Fanout) / block + 1);
            // A second more than announced, but never more than the file could fill.
            if (keep)
                reading.samples[c].room.reserve(std::min(announced + std::size_t(im.rate), fillable));
        }
        std::vector<BlockBuilder> builders(channels, BlockBuilder(block));
        const Put put = [&](int64_t, int64_t n, const float* const* planes) {
            for (size_t c = 0; c < channels; ++c) {
                auto& blocks = reading.blocks[c].room;
                builders[c].add(planes[c], size_t(n),
                                [&](std::size_t, const MinMax& v) { blocks.push_back(v); });
            }
            if (keep && reading.samples[0].room.size() + size_t(n) > keepLimit) {
                keep = false;
                reading.samples.clear();
            }
            for (size_t c = 0; keep && c < channels; ++c)
                reading.samples[c].room.insert(reading.samples[c].room.end(), planes[c], planes[c] + n);
            return true;
        };
        im.readToEnd = true;
        onlyStream(im.input.get(), im.stream);
        const PassResult r = decodeOnePass(im.input.get(), im.stream, im.channels, INT64_MAX, put);
        if (r.err < 0)
            return fail(QString::fromLatin1(r.what), r.err,
                        r.err == AVERROR(ENOMEM) ? Status::DecodeError : Status::Unreadable);
        for (size_t c = 0; c < channels; ++c)
            builders[c].finish([&](std::size_t, const MinMax& v) { reading.blocks[c].room.push_back(v); });
        track->count = r.count;
    }
    track->byTime = m_inPieces;
    const auto count = std::size_t(track->count);
    const bool kept = !reading.samples.empty() && count <= keepLimit;
    auto source = kept ? nullptr : std::make_shared<const AudioSource>(track);
    im.data.clear();
    for (size_t c = 0; c < channels; ++c) {
        AudioChannel ch;
        ch.rate = im.rate;
        ch.channel = int(c);
        if (kept) {
            ch.envelope = Envelope(std::make_shared<const Samples>(std::move(reading.samples[c].room)));
        } else {
            ch.envelope = Envelope(std::move(reading.blocks[c].room), block, count).withoutSamples();
            ch.source = source;
        }
        im.data.emplace_back(std::move(ch));
    }
    return Status::Ok;
}

} // namespace measure
