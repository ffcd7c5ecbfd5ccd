#include "components/measure/audiofile.h"

#include "components/ffmpeg/ffwrap.h"

#include <algorithm>
#include <optional>

namespace measure {

struct AudioFile::Impl {
    std::string path;
    bool readToEnd = false; // the input must be opened again before decoding again
    ff::InputPtr input;
    int stream = -1;
    int channels = 0;
    double rate = 0;
    // Per channel, filled by decodeAll; a channel handed out is moved out, so a long track is held
    // once, not twice. Reading a channel again decodes again.
    std::vector<std::optional<std::vector<float>>> data;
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

AudioFile::Status AudioFile::readChannel(int channel, std::vector<float>* samples) {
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
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    // Room for the length the file announces and a second more, so that a long track is not copied
    // again and again while it grows (nor held twice while it moves).
    const AVStream* st = im.input->streams[im.stream];
    double seconds = 0;
    if (st->duration > 0)
        seconds = double(st->duration) * av_q2d(st->time_base);
    else if (im.input->duration > 0)
        seconds = double(im.input->duration) / AV_TIME_BASE;
    if (seconds > 0 && seconds < 24 * 3600)
        for (auto& channel : out)
            channel.reserve(size_t((seconds + 1) * im.rate));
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
