#pragma once
// Reads every channel of a local file's audio track into memory. No FFmpeg types here.
#include <QString>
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
    Status readChannel(int channel, std::vector<float>* samples);
    QString errorText() const { return m_error; }

private:
    Status decodeAll();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
};

} // namespace measure
