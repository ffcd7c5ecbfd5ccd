#pragma once
// Reads the channels of a local file's audio track. No FFmpeg types here.
//
// A long track never sits in memory as floats: the reader folds the samples into each channel's
// envelope while it decodes them and keeps only that, and a channel's samples are decoded again
// from the file when someone asks for them. A short channel keeps its samples.
#include "components/measure/envelope.h"
#include "components/measure/samples.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace measure {

// The file behind channels that do not keep their samples: the track and the file as it was read
// (its size and time), to decode from again. Immutable; every decode opens the file anew, so any
// thread may read.
class AudioSource {
public:
    struct Track;
    explicit AudioSource(std::shared_ptr<const Track> track);
    ~AudioSource();
    // Samples [first, first + n) of a channel into out. False when the file changed since it was
    // read or no longer decodes as it did.
    bool read(int channel, int64_t first, int64_t n, float* out) const;

private:
    std::shared_ptr<const Track> m_track;
};

// One channel as the reader hands it out. Copies share everything.
struct AudioChannel {
    double rate = 0; // samples per second
    // Made while decoding; holds the samples themselves when the channel keeps them.
    Envelope envelope;
    // Where the samples are decoded from again when the channel does not keep them.
    std::shared_ptr<const AudioSource> source;
    int channel = 0; // in the source

    std::size_t sampleCount() const { return envelope.sampleCount(); }
    // Samples [first, first + n), which must lie inside the channel, into out.
    bool read(std::size_t first, std::size_t n, float* out) const;
};

class AudioFile {
public:
    // Unreadable: the file has an audio track, but one that gives no sound (a damaged header, a codec
    // or codec settings no decoder takes, data the decoder refuses).
    enum class Status { Ok, NoAudio, Unreadable, CannotOpen, DecodeError };

    AudioFile();
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens a local file and finds its audio track.
    Status open(const QString& path);
    void close();
    bool isOpen() const;
    int channelCount() const;
    double sampleRate() const;
    // Decodes the whole track once and hands out one channel of it (reading a channel again decodes
    // again).
    Status readChannel(int channel, AudioChannel* out);
    QString errorText() const { return m_error; }
    // A long track of a seekable file in a common codec decodes in pieces on several threads (the
    // samples are the same as one pass gives). Off: always one pass (tests compare the two).
    static void setSplitDecoding(bool on) { s_split = on; }
    // Whether the last decode went in pieces.
    bool decodedInPieces() const { return m_inPieces; }
    // Channels of up to this many samples keep them (kKeepSamples; tests lower it).
    static void setKeepLimit(std::size_t n) { s_keep = n; }

private:
    Status decodeAll();
    // Opens the file again for a decode from the start; false (and the error text) when it no
    // longer has the track.
    bool reopen();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
    bool m_inPieces = false;
    static inline std::atomic<bool> s_split{true};
    static inline std::atomic<std::size_t> s_keep{kKeepSamples};
};

} // namespace measure
