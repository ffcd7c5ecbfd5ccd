#include "components/measure/audiofile.h"
#include "tests/components/measure/fixtures.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QFile>
#include <gtest/gtest.h>

using measure::AudioFile;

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
        measure::Samples s;
        ASSERT_EQ(f.readChannel(c.channel, &s), AudioFile::Status::Ok);
        ASSERT_EQ(s.size(), 4000u);
        for (int i : {0, 1, 7, 1234, 3999})
            EXPECT_NEAR(s[size_t(i)], fixtures::sineSample(8000, i, c.freq, c.amp), 1e-6)
                << c.channel << " " << i;
    }
    measure::Samples s;
    EXPECT_NE(f.readChannel(2, &s), AudioFile::Status::Ok);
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

// A long track decodes in pieces on several threads, and its samples are those of one pass: the
// pieces join without a gap or an overlap in every codec that is split.
TEST(AudioFile, LongTrackInPiecesEqualsOnePass) {
    const struct {
        const char* name;
        QStringList codec;
        bool split;
    } cases[] = {
        {"long.m4a", {"-c:a", "aac", "-b:a", "48k"}, true},
        {"long_mp3.mkv", {"-c:a", "libmp3lame", "-b:a", "32k"}, true},
        {"long_mp3.avi", {"-c:a", "libmp3lame", "-b:a", "32k"}, true},
        {"long.wav", {"-c:a", "pcm_s16le"}, true},
        // A bare MP3 stream has no exact times: one pass.
        {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + QLatin1String(c.name);
        // Beyond the two minutes from which a track is split; a tone that changes every second.
        ASSERT_EQ(
            testsupport::runFfmpeg(QStringList{"-f", "lavfi", "-i",
                                               "aevalsrc=0.6*sin(2*PI*440*t)*mod(t\\,1)|0.3*sin(2*PI*(300+"
                                               "floor(t))*t):s=8000:d=150"} +
                                   c.codec + QStringList{path}),
            QString());
        std::vector<measure::Samples> split(2), whole(2);
        for (bool pieces : {true, false}) {
            AudioFile::setSplitDecoding(pieces);
            AudioFile f;
            ASSERT_EQ(f.open(path), AudioFile::Status::Ok);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(f.readChannel(ch, &(pieces ? split : whole)[size_t(ch)]), AudioFile::Status::Ok);
            EXPECT_EQ(f.decodedInPieces(), pieces && c.split);
        }
        AudioFile::setSplitDecoding(true);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(split[size_t(ch)].size(), whole[size_t(ch)].size()) << ch;
            EXPECT_GT(whole[size_t(ch)].size(), 149u * 8000);
            EXPECT_TRUE(split[size_t(ch)] == whole[size_t(ch)]) << ch;
        }
    }
}
