// The view's audio track: read on the first show into the diagram above the timeline, the messages of
// a file without a readable track, and the cursor that follows the view's time.
#include "app/services/m_msg.h"
#include "app/services/mmain.h"
#include "components/measure/audiofile.h"
#include "platform/com/factory.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using vwtest::video;
using vwtest::ViewRig;

namespace {

constexpr int kRate = 8000;

// One second of numbered video with a stereo track: channel 0 a tone of amplitude 0.5 from 0.4 s to
// 0.6 s and silence around it, channel 1 a tone of amplitude 0.25 throughout.
QString toneVideo() {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/tone.avi");
    if (!QFile::exists(path)) {
        const QString silent = video(QStringLiteral("tone_video.avi"));
        const QString err = testsupport::runFfmpeg(
            {"-i", silent, "-f", "lavfi", "-i",
             QStringLiteral("aevalsrc=0.5*sin(2*PI*1000*t)*between(t\\,0.4\\,0.6)|0.25*sin(2*PI*500*t)"
                            ":s=%1:d=1")
                 .arg(kRate),
             "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le", path});
        if (!err.isEmpty())
            qFatal("ffmpeg: %s", qPrintable(err));
    }
    return path;
}

// A view whose data objects come from the program's data factory.
struct AudioRig : ViewRig {
    AudioRig() {
        MMain::vxData = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
        vw.m_frmParent->show();
    }
    ~AudioRig() { MMain::vxData = {}; }
    vxdia::VxDiaCtrl& dia() const { return *dynamic_cast<vxdia::VxDiaCtrl*>(vw.m_vxDia); }
    int borderWithoutTrack() const {
        return vw.m_picPanel->scaleHeight() - (vw.m_lblFile->height() / 2 + 1) - vw.m_TL->Height();
    }
};

std::size_t at(double seconds) {
    return std::size_t(seconds * kRate);
}

TEST(CVwAudio, DiagramStartsHiddenWithItsSettings) {
    AudioRig r;
    const vxdia::VxDiaCtrl& d = r.dia();
    EXPECT_FALSE(d.visible());
    EXPECT_FALSE(r.vw.m_ShowAudioTrack);
    EXPECT_EQ(d.height(), 100);
    EXPECT_EQ(d.left(), 3);
    for (int id : {2, 3, 4, 10, 11, 12, 20, 71})
        EXPECT_TRUE(d.DisplayFlag(id)) << id;
    EXPECT_FALSE(d.DisplayFlag(72));
    EXPECT_EQ(d.DisplayValue18(), 0);
}

// The same whether the channels keep their samples or (as a long track's do) only their envelopes.
class CVwAudioKept : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { measure::AudioFile::setKeepLimit(GetParam() ? measure::kKeepSamples : 0); }
    void TearDown() override { measure::AudioFile::setKeepLimit(measure::kKeepSamples); }
};

INSTANTIATE_TEST_SUITE_P(Samples, CVwAudioKept, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kept" : "FromTheFile"; });

TEST_P(CVwAudioKept, TrackAppearsAboveTheTimelineWithItsLengthAndPeaks) {
    testsupport::ScopedMsgRecorder rec;
    AudioRig r;
    ASSERT_TRUE(r.open(toneVideo()));
    const int full = r.vw.m_shpBrd->height();
    r.vw.setShowAudioTrack(true);
    EXPECT_TRUE(rec->boxes.empty());
    ASSERT_TRUE(r.vw.m_ShowAudioTrack);
    EXPECT_TRUE(r.vw.m_IsAudioLoaded);
    const vxdia::VxDiaCtrl& d = r.dia();
    EXPECT_TRUE(d.visible());

    // Two channels of one second, channel 0 first.
    ASSERT_EQ(d.channelCount(), 2);
    EXPECT_EQ(d.channel(0).envelope.hasSamples(), GetParam());
    EXPECT_NEAR(d.duration(), 1.0, 1e-3);
    EXPECT_NEAR(d.channel(0).duration(), 1.0, 1e-3);
    const vxdia::Envelope& left = d.channel(0).envelope;
    const vxdia::MinMax tone = left.range(at(0.42), at(0.58));
    EXPECT_NEAR(tone.max, 0.5, 0.01);
    EXPECT_NEAR(tone.min, -0.5, 0.01);
    for (auto [a, b] : {std::pair{0.0, 0.39}, std::pair{0.61, 1.0}}) {
        const vxdia::MinMax quiet = left.range(at(a), at(b));
        EXPECT_NEAR(quiet.max, 0, 0.001) << a;
        EXPECT_NEAR(quiet.min, 0, 0.001) << a;
    }
    const vxdia::MinMax right = d.channel(1).envelope.range(0, at(1.0));
    EXPECT_NEAR(right.max, 0.25, 0.01);
    EXPECT_NEAR(right.min, -0.25, 0.01);

    // Directly above the timeline, one pixel wider than the timeline control; the border makes room.
    const int tlTop = r.vw.m_TL->m_picPanel->top();
    EXPECT_EQ(d.top() + d.height(), tlTop);
    EXPECT_EQ(d.left(), 3);
    EXPECT_EQ(d.width(), r.vw.m_TL->m_vxTL->width() - 3 + 1);
    EXPECT_EQ(r.vw.m_shpBrd->height(), full - 100);

    // What is painted: in the left lane the tone reaches far from the zero line, the silence does not.
    const QImage img = d.widget()->grab().toImage();
    const int mid = d.height() / 4;
    auto reach = [&](double t) {
        const int x = int(d.timeToX(t));
        int far = 0;
        for (int y = 0; y < d.height() / 2; ++y)
            if (qGreen(img.pixel(x, y)) > 150)
                far = std::max(far, std::abs(y - mid));
        return far;
    };
    // Amplitude 0.5 of the lane's half height less its one-pixel margin.
    EXPECT_NEAR(reach(0.5), 0.5 * (d.height() / 4 - 1), 1.5);
    EXPECT_LE(reach(0.2), 1);
}

TEST_P(CVwAudioKept, HidingKeepsTheChannelsAndShowingAgainReadsNothing) {
    AudioRig r;
    ASSERT_TRUE(r.open(toneVideo()));
    const int full = r.vw.m_shpBrd->height();
    r.vw.setShowAudioTrack(true);
    r.vw.setShowAudioTrack(true);
    r.vw.setShowAudioTrack(false);
    EXPECT_FALSE(r.dia().visible());
    EXPECT_EQ(r.vw.m_shpBrd->height(), full);
    // The file is gone: a second read would fail, so showing again must not read.
    ASSERT_TRUE(QFile::remove(r.vw.m_AviFileName));
    testsupport::ScopedMsgRecorder rec;
    r.vw.setShowAudioTrack(true);
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_TRUE(r.dia().visible());
    EXPECT_EQ(r.dia().channelCount(), 2);
}

// A numbered video with the audio track of a damaged header (788 MHz, 256 channels) beside it: the
// track is there, but no sound can be read from it.
QString damagedTrackVideo() {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/damaged_track.mkv");
    if (!QFile::exists(path)) {
        const QString err = testsupport::runFfmpeg(
            {"-i", video(QStringLiteral("silent.avi")), "-i",
             QString::fromUtf8(VELMORA_FUZZ_CORPUS "/audio/audio-header-claims-3gb.wav"), "-map", "0:v",
             "-map", "1:a", "-c", "copy", path});
        if (!err.isEmpty())
            qFatal("ffmpeg: %s", qPrintable(err));
    }
    return path;
}

// A numbered video with an AAC track FFmpeg cannot decode, spoilt as `how` says.
QString spoiltTrackVideo(testsupport::SpoiltAudio how) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/spoilt_track%1.mkv").arg(int(how));
    if (!QFile::exists(path)) {
        const QString err = testsupport::makeSpoiltAudioMkv(path, how);
        if (!err.isEmpty())
            qFatal("%s", qPrintable(err));
    }
    return path;
}

TEST(CVwAudio, AFileWithoutAReadableTrackGivesTheMessage) {
    using testsupport::SpoiltAudio;
    enum Kind { NoTrack, FileGone, DamagedTrack, UnknownCodec, SettingsOverwritten, DataOverwritten };
    struct Case {
        const char* name;
        Kind kind;
        QString text;
        int32_t style;
    };
    const QString cannotRead = QStringLiteral("The audio track cannot be read.");
    const Case cases[] = {
        {"no audio", NoTrack, QStringLiteral("No audio track available!"), 0},
        {"file gone", FileGone, QStringLiteral("Cannot initialize audio track!"), 0},
        // Not "no audio track": the person would look for one that is there.
        {"a track that cannot be read", DamagedTrack, cannotRead, 48},
        // FFmpeg cannot decode it: found when the reader opens the track or when it decodes it, the
        // same sentence, never the reader's raw error.
        {"a codec id nobody knows", UnknownCodec, cannotRead, 48},
        {"codec settings overwritten", SettingsOverwritten, cannotRead, 48},
        {"sound data overwritten", DataOverwritten, cannotRead, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRig r;
        const QString source = c.kind == DamagedTrack   ? damagedTrackVideo()
                               : c.kind == UnknownCodec ? spoiltTrackVideo(SpoiltAudio::CodecId)
                               : c.kind == SettingsOverwritten
                                   ? spoiltTrackVideo(SpoiltAudio::SettingsOverwritten)
                               : c.kind == DataOverwritten ? spoiltTrackVideo(SpoiltAudio::DataOverwritten)
                                                           : video(QStringLiteral("silent.avi"));
        const QString file = testsupport::hermeticRoot() +
                             QStringLiteral("/audio_case%1.%2").arg(c.kind).arg(QFileInfo(source).suffix());
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(source, file));
        ASSERT_TRUE(r.open(file));
        const int full = r.vw.m_shpBrd->height();
        if (c.kind == FileGone) {
            ASSERT_TRUE(QFile::remove(file));
        }
        testsupport::ScopedMsgRecorder rec;
        r.vw.setShowAudioTrack(true);
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_TRUE(rec->boxes[0].text.startsWith(c.text)) << rec->boxes[0].text.toStdString();
        EXPECT_EQ(rec->boxes[0].style, c.style);
        EXPECT_EQ(rec->boxes[0].title, M_Msg::appTitle());
        // The reader's error follows the message where the program has no words for it.
        EXPECT_EQ(rec->boxes[0].text.contains(QStringLiteral("VxAudioReader")), c.kind == FileGone);
        if (c.kind != FileGone) {
            EXPECT_EQ(rec->boxes[0].text, c.text);
        }
        EXPECT_FALSE(r.vw.m_ShowAudioTrack);
        EXPECT_FALSE(r.vw.m_IsAudioLoaded);
        EXPECT_FALSE(r.dia().visible());
        EXPECT_EQ(r.dia().channelCount(), 0);
        EXPECT_EQ(r.vw.m_shpBrd->height(), full);
        EXPECT_EQ(full, r.borderWithoutTrack());
        // The next show tries again.
        r.vw.setShowAudioTrack(true);
        EXPECT_EQ(rec->boxes.size(), 2u);
    }
}

// A data factory whose objects find no memory for a channel.
class NoMemory final : public com::Dispatchable<NoMemory, measure::IDataFactory> {
public:
    static const com::DispatchTable<NoMemory>& dispatchTable() {
        static const com::DispatchTable<NoMemory> table{};
        return table;
    }
    com::HRESULT NewData(int32_t, int32_t, com::Ptr<measure::IVexaData>*) override {
        return com::E_OUTOFMEMORY;
    }
};

TEST(CVwAudio, ATrackTooLargeForMemoryIsSaidInWords) {
    AudioRig r;
    ASSERT_TRUE(r.open(toneVideo()));
    const int full = r.vw.m_shpBrd->height();
    MMain::vxData = com::make<NoMemory>();
    testsupport::ScopedMsgRecorder rec;
    r.vw.setShowAudioTrack(true);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "Not enough memory for the audio track.");
    EXPECT_EQ(rec->boxes[0].style, 48);
    EXPECT_FALSE(r.vw.m_ShowAudioTrack);
    EXPECT_FALSE(r.dia().visible());
    EXPECT_EQ(r.dia().channelCount(), 0);
    EXPECT_EQ(r.vw.m_shpBrd->height(), full);
    // With memory again, the next show reads the track.
    MMain::vxData = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    r.vw.setShowAudioTrack(true);
    EXPECT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(r.vw.m_ShowAudioTrack);
    EXPECT_EQ(r.dia().channelCount(), 2);
}

// While the controller shows all views the diagram shows where it was last placed.
TEST(CVwAudio, ShownUnplacedWhileTheControllerShowsAllViews) {
    AudioRig r;
    ASSERT_TRUE(r.open(toneVideo()));
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    r.vw.ctrls_resize();
    const int full = r.vw.m_shpBrd->height();
    r.vw.setShowAudioTrack(true);
    EXPECT_TRUE(r.dia().visible());
    EXPECT_EQ(r.dia().left(), 3);
    EXPECT_EQ(r.dia().top(), 0);
    EXPECT_EQ(r.vw.m_shpBrd->height(), full);
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    r.vw.ctrls_resize();
    EXPECT_EQ(r.dia().top() + r.dia().height(), r.vw.m_TL->m_picPanel->top());
}

TEST(CVwAudio, CursorFollowsTheViewsTime) {
    AudioRig r;
    ASSERT_TRUE(r.open(toneVideo()));
    // Hidden, the diagram is left alone.
    r.vw.m_TL->time_goto(0.3);
    EXPECT_EQ(r.dia().CursorTime(), 0.f);
    r.vw.setShowAudioTrack(true);
    for (double t : {0.52, 0.0, 0.96}) {
        r.vw.m_TL->time_goto(t);
        EXPECT_NEAR(r.dia().CursorTime(), t, 1e-6) << t;
    }
    // A frame step moves it too.
    r.vw.m_TL->fra_goto(10);
    EXPECT_NEAR(r.dia().CursorTime(), r.vw.m_TL->fraNr2time(10), 1e-6);
    // The cursor is drawn at its time.
    const QImage img = r.dia().widget()->grab().toImage();
    const int x = int(std::floor(r.dia().timeToX(r.dia().CursorTime())));
    EXPECT_GT(qRed(img.pixel(x, 2)), 200);
    EXPECT_LT(qRed(img.pixel(x + 3, 2)), 100);
}

} // namespace
