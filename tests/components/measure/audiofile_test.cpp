#include "components/measure/audiofile.h"
#include "tests/components/measure/fixtures.h"
#include "tests/support/hermetic.h"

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
        std::vector<float> s;
        ASSERT_EQ(f.readChannel(c.channel, &s), AudioFile::Status::Ok);
        ASSERT_EQ(s.size(), 4000u);
        for (int i : {0, 1, 7, 1234, 3999})
            EXPECT_NEAR(s[size_t(i)], fixtures::sineSample(8000, i, c.freq, c.amp), 1e-6)
                << c.channel << " " << i;
    }
    std::vector<float> s;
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
