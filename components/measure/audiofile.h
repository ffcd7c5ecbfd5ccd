#pragma once
// Reads every channel of a local file's audio track into memory. No FFmpeg types here.
#include "components/measure/samples.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace measure {

class AudioFile {
public:
    enum class Status { Ok, NoAudio, CannotOpen, DecodeError };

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
    // Decodes the whole track once, as floats in -1..1, and hands out one channel of it.
    Status readChannel(int channel, Samples* samples);
    QString errorText() const { return m_error; }
    // A long track of a seekable file in a common codec decodes in pieces on several threads (the
    // samples are the same as one pass gives). Off: always one pass (tests compare the two).
    static void setSplitDecoding(bool on) { s_split = on; }
    // Whether the last decode went in pieces.
    bool decodedInPieces() const { return m_inPieces; }

private:
    Status decodeAll();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
    bool m_inPieces = false;
    static inline std::atomic<bool> s_split{true};
};

} // namespace measure
