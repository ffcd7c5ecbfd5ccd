// Each engine library at work in a program that links no Qt Widgets and creates no QApplication: code
// that needed widgets would fail to link here, or abort on its first widget.
#include "agent/vxagent.h"
#include "components/measure/interfaces.h"
#include "components/vxavi/videoreader.h"
#include "components/vxvidmix/vxvidmix.h"
#include "components/vxxcap/vxxcap.h"
#include "platform/com/dispatch.h"
#include "platform/com/factory.h"
#include "platform/com/picture.h"
#include "platform/com/server.h"
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QFile>
#include <QPainter>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Frames are asked for by index, and the number drawn into every picture tells which frame really
// came back.
TEST(Headless, TheReplayEngineReadsExactFrames) {
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/numbered.avi");
    testsupport::VideoSpec spec;
    spec.frames = 12;
    ASSERT_EQ(testsupport::makeVideo(path, spec), QString());
    vxavi::VideoReader reader;
    ASSERT_EQ(reader.open(path), vxavi::VXAVI_OK) << reader.errorText().toStdString();
    EXPECT_EQ(reader.frameCount(), 12);
    // The order goes from the last frame to the first and then to the middle, so a reader that
    // could only step forward would fail here.
    for (int n : {11, 0, 6})
        EXPECT_EQ(testsupport::readFrameNumber(reader.frame(n)), n);
}

TEST(Headless, TheMeasuringClassesPaintTheirItems) {
    ASSERT_EQ(measure::registerMeasureClasses(), com::S_OK);
    auto list = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
    ASSERT_TRUE(list);
    com::Ptr<measure::IGraphicItem> line;
    ASSERT_EQ(list->NewItem(1, &line), com::S_OK); // a line
    // The two points give a horizontal line from (4, 24) to (60, 24), so the pixel tested at (32,
    // 24) lies on it and the one at (32, 10) lies 14 rows above it.
    line->put_PointX(0, 4);
    line->put_PointY(0, 24);
    line->put_PointX(1, 60);
    line->put_PointY(1, 24);
    line->put_ItemColor(0x0000FFFF); // yellow, as 0x00BBGGRR
    ASSERT_EQ(list->AddObject(line.get(), 1), com::S_OK);
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The painter has a block of its own so that it has finished with the image before the
        // pixels are read.
        QPainter p(&img);
        list->Paint(0, &p, 0, 0, 64, 48, 64, 48, 1.0, 0, 0, nullptr);
    }
    // The item colour holds red in its lowest byte: 0x0000FFFF is red FF, green FF, blue 00, which
    // reads back as (255, 255, 0).
    EXPECT_EQ(img.pixel(32, 24), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(32, 10), qRgb(0, 0, 0));
}

// A replay object with ten frames of one still scene, a yellow block moving across it.
class Replay final : public com::Dispatchable<Replay, com::IDispatch> {
public:
    // The still picture is both the ground under every frame and the result the test expects, so
    // the two can't drift apart.
    static QImage scene() {
        QImage img(48, 32, QImage::Format_RGB32);
        img.fill(qRgb(30, 90, 160));
        return img;
    }
    // The table is built on the first call and then shared by all Replay objects; the entries
    // reach their object through the reference they are passed.
    static const com::DispatchTable<Replay>& dispatchTable() {
        using T = com::DispatchTable<Replay>;
        static const T t{
            T::property("NumberOfFrames", 1, [](Replay&) { return int32_t(10); }),
            T::property(
                "PicturePart", 2,
                [](Replay&, int32_t frame, int32_t, int32_t, int32_t, int32_t, int32_t) -> com::Variant {
                    QImage img = scene();
                    // The block is 6 pixels wide and moves 4 per frame: frame 0 covers columns 0
                    // to 5, frame 9 columns 36 to 41. A pixel is therefore covered in at most two
                    // of the ten frames and shows the scene in the others. The temporary painter
                    // ends with this statement, before the image is made into a picture.
                    QPainter(&img).fillRect(frame * 4, 10, 6, 6, Qt::yellow);
                    return com::Variant(com::createPicture(img));
                }),
        };
        return t;
    }
};

// The component runtime loads the agent's server library, which calls the mixer.
TEST(Headless, TheAgentAndTheMixerBuildABackgroundThroughTheRuntime) {
    // The store is moved into the hermetic folder first, so that both registrations below are
    // written there.
    win::reg::setStorePath(testsupport::hermeticRoot() + QStringLiteral("/registry.tsv"));
    ASSERT_EQ(com::registerServer(QString::fromUtf8(VXAGENT_PATH)), com::S_OK);
    ASSERT_EQ(vxvidmix::registerVxVidMix(), com::S_OK);
    {
        // The block releases the agent, the mixer, the replay and the background before the unused
        // libraries are freed; a server with living objects has to stay loaded.
        com::HRESULT hr = com::E_FAIL;
        auto agent = com::createInstance<vxagent::IVxVidMixAgent>(vxagent::CLSID_VxVidMixAgent, &hr);
        ASSERT_EQ(hr, com::S_OK);
        auto mixer = com::createInstance<vxvidmix::IVxVidMix>(vxvidmix::CLSID_VxVidMix, &hr);
        ASSERT_EQ(hr, com::S_OK);
        com::Ptr<Replay> replay = com::make<Replay>();
        com::Ptr<com::IUnknown> background;
        ASSERT_EQ(agent->buildBackgroundImage(replay->unknown(), mixer.get(), background.put()), com::S_OK);
        // The images are compared whole, so the format is made equal to that of the scene first,
        // and a trace of the yellow block in one pixel is enough to fail.
        EXPECT_EQ(com::pictureImage(background.get()).convertToFormat(QImage::Format_RGB32), Replay::scene());
    }
    com::freeUnusedLibraries();
}

// Shared by the capture callback and the test; the mutex guards the numbers while frames may still
// arrive.
struct Frames {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> numbers;
};

// The user pointer is the Frames object given to SetFrameCallback. The number is read from the
// picture before the lock is taken, so the lock covers just the list.
void onFrame(vxxcap::VxMediaSample* sample, const vxxcap::VxBitmapInfoHeader*, QPainter*, void* user) {
    auto* seen = static_cast<Frames*>(user);
    const int number = testsupport::readFrameNumber(*sample->picture);
    std::lock_guard lock(seen->mutex);
    seen->numbers.push_back(number);
    seen->changed.notify_all();
}

TEST(Headless, TheCaptureLibraryDeliversNumberedFrames) {
    qputenv("VELMORA_TEST_CAPTURE_DEVICES", "1");
    Frames seen;
    ASSERT_EQ(vxxcap::OpenDevice(0, 0), vxxcap::kXCapOk);
    ASSERT_EQ(vxxcap::SetFrameCallback(0, 0, onFrame, 1, &seen), vxxcap::kXCapOk);
    {
        // Waiting releases the mutex, so onFrame can add its numbers. The condition looks at the
        // list itself, so frames that came before the wait count too; after ten seconds without
        // three frames the result is false.
        std::unique_lock lock(seen.mutex);
        EXPECT_TRUE(seen.changed.wait_for(lock, 10s, [&] { return seen.numbers.size() >= 3; }));
    }
    // The device is closed before the numbers are read without the lock and before seen goes out
    // of scope, since the callback holds a pointer to it.
    EXPECT_EQ(vxxcap::CloseDevice(0), vxxcap::kXCapOk);
    qunsetenv("VELMORA_TEST_CAPTURE_DEVICES");
    ASSERT_GE(seen.numbers.size(), 3u);
    // The first number may be any; after it, 4, 5, 6 passes, while 4, 6 shows a lost frame and 4,
    // 4 a repeated one.
    for (size_t i = 1; i < seen.numbers.size(); ++i)
        EXPECT_EQ(seen.numbers[i], seen.numbers[i - 1] + 1);
}

// Last, after every library (and the agent's server, loaded at run time) has done its work.
TEST(Headless, QtWidgetsIsNeverLoaded) {
    // The kernel lists every file mapped into this process here, so libraries opened at run time
    // are found as well as linked ones.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray text = maps.readAll();
    // Without this check, an empty or unexpected text would pass the next one for the wrong
    // reason.
    EXPECT_TRUE(text.contains("libQt6Gui")) << "the check reads the loaded libraries";
    EXPECT_FALSE(text.contains("libQt6Widgets"));
}

} // namespace
