#include "components/measure/audiofile.h"
#include "tests/components/measure/fixtures.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using measure::AudioChannel;
using measure::AudioFile;

namespace {

// Every channel of a file, read with the given settings (which are set back afterwards).
std::vector<AudioChannel> readAll(const QString& path, bool split, std::size_t keep,
                                  bool* inPieces = nullptr) {
    AudioFile::setSplitDecoding(split);
    AudioFile::setKeepLimit(keep);
    std::vector<AudioChannel> out;
    AudioFile f;
    if (f.open(path) == AudioFile::Status::Ok) {
        for (int c = 0; c < f.channelCount(); ++c) {
            AudioChannel ch;
            if (f.readChannel(c, &ch) != AudioFile::Status::Ok) {
                ADD_FAILURE() << "channel " << c;
                out.clear();
                break;
            }
            out.push_back(ch);
        }
    }
    if (inPieces)
        *inPieces = f.decodedInPieces();
    AudioFile::setSplitDecoding(true);
    AudioFile::setKeepLimit(measure::kKeepSamples);
    return out;
}

measure::Samples samplesOf(const AudioChannel& ch, std::size_t first, std::size_t n) {
    measure::Samples s(n);
    EXPECT_TRUE(ch.read(first, n, s.data())) << first << " " << n;
    return s;
}

bool sameBlocks(const measure::Envelope& a, const measure::Envelope& b) {
    return a.block() == b.block() && a.blocks().size() == b.blocks().size() &&
           std::memcmp(a.blocks().data(), b.blocks().data(), a.blocks().size() * sizeof(measure::MinMax)) ==
               0;
}

} // namespace

TEST(AudioFile, ReadsEveryChannelOfAStereoTrack) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/stereo.wav");
    ASSERT_TRUE(fixtures::writeSineWav(path, 8000, 4000, {440, 1000}, {0.5, 0.25}));
    AudioFile f;
    ASSERT_EQ(f.open(path), AudioFile::Status::Ok);
    EXPECT_EQ(f.channelCount(), 2);
    EXPECT_EQ(f.sampleRate(), 8000.0);
    const struct {
        int channel;
        double freq, amp;
    } channels[] = {{0, 440, 0.5}, {1, 1000, 0.25}};
    for (const auto& c : channels) {
        AudioChannel ch;
        ASSERT_EQ(f.readChannel(c.channel, &ch), AudioFile::Status::Ok);
        ASSERT_EQ(ch.sampleCount(), 4000u);
        EXPECT_EQ(ch.rate, 8000.0);
        EXPECT_TRUE(ch.envelope.hasSamples()); // short: kept
        const measure::Samples s = samplesOf(ch, 0, 4000);
        for (int i : {0, 1, 7, 1234, 3999})
            EXPECT_NEAR(s[size_t(i)], fixtures::sineSample(8000, i, c.freq, c.amp), 1e-6)
                << c.channel << " " << i;
    }
    AudioChannel ch;
    EXPECT_NE(f.readChannel(2, &ch), AudioFile::Status::Ok);
}

TEST(AudioFile, TellsNoAudioFromUnreadableFiles) {
    const QString video = testsupport::hermeticRoot() + QStringLiteral("/silent.y4m");
    ASSERT_TRUE(fixtures::writeY4m(video, 16, 16, 3));
    AudioFile f;
    EXPECT_EQ(f.open(video), AudioFile::Status::NoAudio);
    EXPECT_FALSE(f.isOpen());

    const QString junk = testsupport::hermeticRoot() + QStringLiteral("/junk.wav");
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write(QByteArray(64, 'x'));
    j.close();
    EXPECT_EQ(f.open(junk), AudioFile::Status::CannotOpen);
    EXPECT_EQ(f.open(testsupport::hermeticRoot() + QStringLiteral("/missing.wav")),
              AudioFile::Status::CannotOpen);
    // Only plain local files: a protocol prefix is not followed.
    EXPECT_EQ(f.open(QStringLiteral("http://127.0.0.1:9/x.wav")), AudioFile::Status::CannotOpen);
}

// Sizes in a header are checked before anything is sized from them: a rate or a channel count no
// recording has is no usable sound (a damaged header claiming 788 MHz and 256 channels once reserved
// gigabytes); the highest real rates still read.
TEST(AudioFile, RefusesHeadersNoRecordingHas) {
    const QString root = testsupport::hermeticRoot();
    const QString seed = QString::fromUtf8(VELMORA_FUZZ_CORPUS "/audio/audio-header-claims-3gb.wav");
    ASSERT_TRUE(QFile::exists(seed));
    const struct {
        const char* name;
        uint16_t channels; // 0: as written
        uint32_t rate;     // 0: as written
        AudioFile::Status status;
    } cases[] = {
        {"rate.wav", 0, 788471616, AudioFile::Status::Unreadable},
        {"channels.wav", 65, 0, AudioFile::Status::Unreadable},
        {"fast.wav", 0, 768000, AudioFile::Status::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(fixtures::writeSineWav(path, 8000, 800, {440}, {0.5}));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (c.channels)
            qToLittleEndian(c.channels, bytes.data() + 22);
        if (c.rate)
            qToLittleEndian(c.rate, bytes.data() + 24);
        f.seek(0);
        f.write(bytes);
        f.close();
        AudioFile a;
        ASSERT_EQ(a.open(path), c.status);
        if (c.status == AudioFile::Status::Ok) {
            AudioChannel ch;
            ASSERT_EQ(a.readChannel(0, &ch), AudioFile::Status::Ok);
            EXPECT_EQ(ch.sampleCount(), 800u);
        }
    }
    AudioFile a;
    EXPECT_EQ(a.open(seed), AudioFile::Status::Unreadable);
    EXPECT_FALSE(a.errorText().isEmpty());
}

// A track FFmpeg cannot decode, though its header reads as one with a channel and a rate: a codec
// nobody knows, codec settings no decoder opens with, or data the decoder refuses. It is a track that gives
// no sound, whether the open or the decode finds that out, never a failure without a name (the view showed
// the reader's raw error). Unspoilt, the same file reads.
TEST(AudioFile, ATrackFfmpegCannotDecodeIsUnreadable) {
    using testsupport::SpoiltAudio;
    const struct {
        const char* name;
        SpoiltAudio how;
    } cases[] = {
        {"unspoilt.mkv", SpoiltAudio::Nothing},
        {"codec_id.mkv", SpoiltAudio::CodecId},
        {"settings.mkv", SpoiltAudio::SettingsOverwritten},
        {"data.mkv", SpoiltAudio::DataOverwritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + QLatin1String(c.name);
        const QString err = testsupport::makeSpoiltAudioMkv(path, c.how);
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
        for (const bool split : {true, false}) {
            AudioFile::setSplitDecoding(split);
            AudioFile f;
            AudioChannel ch;
            AudioFile::Status s = f.open(path);
            if (s == AudioFile::Status::Ok) {
                EXPECT_EQ(f.channelCount(), 1);
                s = f.readChannel(0, &ch);
            }
            AudioFile::setSplitDecoding(true);
            if (c.how == SpoiltAudio::Nothing) {
                ASSERT_EQ(s, AudioFile::Status::Ok) << f.errorText().toStdString();
                // A second, and the codec's run-in and its last frame's padding.
                EXPECT_GE(ch.sampleCount(), 8000u);
                EXPECT_LE(ch.sampleCount(), 8000u + 2 * 1024);
                EXPECT_NEAR(ch.envelope.range(0, ch.sampleCount()).max, 0.125, 0.03); // ffmpeg's sine
            } else {
                EXPECT_EQ(s, AudioFile::Status::Unreadable) << f.errorText().toStdString();
                EXPECT_FALSE(f.errorText().isEmpty());
            }
        }
    }
}

// A channel that does not keep its samples has the envelope of its whole floats, made while
// decoding, and gives back the very samples when read again from the file, anywhere; a long track
// decodes in pieces on several threads and its samples are those of one pass (the pieces join
// without a gap or an overlap in every codec that is split).
TEST(AudioFile, ChannelsWithoutTheirSamplesEqualTheWholeFloats) {
    const QString tone =
        QStringLiteral("aevalsrc=0.6*sin(2*PI*440*t)*mod(t\\,1)|0.3*sin(2*PI*(300+floor(t))*t)");
    const struct {
        const char* name;
        QString source;
        QStringList codec;
        bool split;
    } cases[] = {
        // Beyond the two minutes from which a track is split; a tone that changes every second.
        {"long.m4a", tone + ":s=8000:d=150", {"-c:a", "aac", "-b:a", "48k"}, true},
        {"long_mp3.mkv", tone + ":s=8000:d=150", {"-c:a", "libmp3lame", "-b:a", "32k"}, true},
        {"long_mp3.avi", tone + ":s=8000:d=150", {"-c:a", "libmp3lame", "-b:a", "32k"}, true},
        {"long.wav", tone + ":s=8000:d=150", {"-c:a", "pcm_s16le"}, true},
        // A bare MP3 stream has no exact times: one pass, and read again from the start.
        {"long.mp3", tone + ":s=8000:d=150", {"-c:a", "libmp3lame", "-b:a", "32k"}, false},
        // Short: one pass.
        {"short.mp4", tone + ":s=48000:d=3", {"-c:a", "aac", "-b:a", "96k"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_EQ(
            testsupport::runFfmpeg(QStringList{"-f", "lavfi", "-i", c.source} + c.codec + QStringList{path}),
            QString());
        // The whole floats of one pass.
        const std::vector<AudioChannel> whole = readAll(path, false, SIZE_MAX);
        ASSERT_EQ(whole.size(), 2u);
        for (bool split : {true, false}) {
            SCOPED_TRACE(split ? "pieces" : "one pass");
            bool inPieces = false;
            const std::vector<AudioChannel> kept = readAll(path, split, SIZE_MAX, &inPieces);
            EXPECT_EQ(inPieces, split && c.split);
            const std::vector<AudioChannel> lean = readAll(path, split, 0, &inPieces);
            EXPECT_EQ(inPieces, split && c.split);
            ASSERT_EQ(kept.size(), 2u);
            ASSERT_EQ(lean.size(), 2u);
            for (size_t ch = 0; ch < 2; ++ch) {
                const std::size_t n = whole[ch].sampleCount();
                EXPECT_GT(n, c.split ? 149u * 8000 : 2u * 48000);
                const measure::Samples& want = *whole[ch].envelope.samples();
                ASSERT_TRUE(kept[ch].envelope.hasSamples());
                EXPECT_TRUE(*kept[ch].envelope.samples() == want) << ch;
                ASSERT_FALSE(lean[ch].envelope.hasSamples());
                ASSERT_EQ(lean[ch].sampleCount(), n);
                EXPECT_TRUE(sameBlocks(lean[ch].envelope, whole[ch].envelope.withoutSamples())) << ch;
                EXPECT_TRUE(samplesOf(lean[ch], 0, n) == want) << ch;
                std::mt19937 gen(unsigned(ch) + 5);
                for (int k = 0; k < 3; ++k) {
                    const std::size_t len = gen() % 5000 + 1, first = gen() % (n - len + 1);
                    const measure::Samples got = samplesOf(lean[ch], first, len);
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + std::ptrdiff_t(first)))
                        << ch << " " << first << " " << len;
                }
                EXPECT_TRUE(samplesOf(lean[ch], n - 7, 7) ==
                            measure::Samples(want.end() - 7, want.end())); // the partial last block
                float x = 0;
                EXPECT_FALSE(lean[ch].read(n - 7, 8, &x)); // beyond the end
            }
        }
    }
}

// Six channels, each its own, whatever the layout calls them; and a file changed after the read
// no longer gives samples.
TEST(AudioFile, ReadsEveryChannelOfAFiveOneTrack) {
    const QString tones =
        QStringLiteral("aevalsrc=0.1*sin(2*PI*100*t)|0.2*sin(2*PI*100*t)|0.3*sin(2*PI*100*t)|"
                       "0.4*sin(2*PI*100*t)|0.5*sin(2*PI*100*t)|0.6*sin(2*PI*100*t)");
    const struct {
        const char* name;
        const char* layout;
        QStringList codec;
        double tolerance;
    } cases[] = {
        {"five_one.mp4", "5.1", {"-c:a", "aac", "-b:a", "384k"}, 0.03},
        {"five_one_side.mkv", "5.1(side)", {"-c:a", "ac3"}, 0.03},
        {"five_one_side.wav", "5.1(side)", {"-c:a", "pcm_s16le"}, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_EQ(testsupport::runFfmpeg(
                      QStringList{"-f", "lavfi", "-i",
                                  tones + QStringLiteral(":c=%1:s=48000:d=3").arg(QLatin1String(c.layout))} +
                      c.codec + QStringList{path}),
                  QString());
        const std::vector<AudioChannel> kept = readAll(path, true, SIZE_MAX);
        const std::vector<AudioChannel> lean = readAll(path, true, 0);
        ASSERT_EQ(kept.size(), 6u);
        ASSERT_EQ(lean.size(), 6u);
        for (size_t ch = 0; ch < 6; ++ch) {
            const std::size_t n = kept[ch].sampleCount();
            EXPECT_NEAR(double(n), 3 * 48000, 2048);
            const double amp = 0.1 * double(ch + 1);
            // Away from the encoder's start.
            const measure::MinMax mm = kept[ch].envelope.range(48000, 96000);
            EXPECT_NEAR(mm.max, amp, c.tolerance) << ch;
            EXPECT_NEAR(mm.min, -amp, c.tolerance) << ch;
            EXPECT_TRUE(sameBlocks(lean[ch].envelope, kept[ch].envelope.withoutSamples())) << ch;
            EXPECT_TRUE(samplesOf(lean[ch], 0, n) == *kept[ch].envelope.samples()) << ch;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        float x = 0;
        EXPECT_FALSE(lean[0].read(0, 1, &x));
    }
}
