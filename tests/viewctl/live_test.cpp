// Live capture in the control, against the capture library's test devices (a generated picture whose
// top three quarters show its frame number), so no camera is needed.
#include "components/measure/interfaces.h"
#include "components/vxavi/videoreader.h"
#include "components/vxavi/vxavictrl.h"
#include "components/vxxcap/vxxcap.h"
#include "platform/com/factory.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"
#include "tests/viewctl/host.h"
#include "viewctl/capture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace vxvview;
using namespace std::chrono_literals;
using com::Ptr;
using com::Variant;

// ---- The arithmetic -----------------------------------------------------------------------------

TEST(LiveArithmetic, GoingLiveTriesDevicesInOrder) {
    struct Case {
        int32_t captureDevice;
        std::vector<int32_t> opening; // devices that open
        int32_t opened;
        std::vector<int32_t> tried;
    } cases[] = {
        {-1, {2, 3}, 2, {0, 1, 2}},             // any device: the first that opens
        {3, {0, 1, 2}, -1, {3}},                // a given device: one try only
        {-1, {}, -1, {0, 1, 2, 3, 4, 5, 6, 7}}, // devices 0 to 7, no more
        {1, {1}, 1, {1}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> tried;
        const int32_t opened = cap::openLiveDevice(c.captureDevice, [&](int32_t i) {
            tried.push_back(i);
            return std::find(c.opening.begin(), c.opening.end(), i) != c.opening.end();
        });
        EXPECT_EQ(opened, c.opened) << c.captureDevice;
        EXPECT_EQ(tried, c.tried) << c.captureDevice;
    }
}

TEST(LiveArithmetic, VideoStreamCountsDroppedFramesAmongTheFramesSeen) {
    EXPECT_EQ(cap::videoStreamArgs(-1, 2.5f, 3, 12), (cap::VideoStreamArgs{-1, 15, 3, 2500}));
    EXPECT_EQ(cap::videoStreamArgs(4, 0.0f, 0, 0), (cap::VideoStreamArgs{4, 0, 0, 0}));
    EXPECT_EQ(cap::videoStreamArgs(1, 0.0499f, 0, 1).elapsedMs, 49); // truncated
}

TEST(LiveArithmetic, TriggerRateInThousandthsOfAFramePerSecond) {
    EXPECT_EQ(cap::triggerRateArgs(25000).enabled, 1);
    EXPECT_FLOAT_EQ(cap::triggerRateArgs(25000).rate, 25.0f);
    EXPECT_EQ(cap::triggerRateArgs(0).enabled, 0);
    EXPECT_FLOAT_EQ(cap::triggerRateArgs(0).rate, 0.0f);
    EXPECT_EQ(cap::triggerRateFlag(true, 25.0f), 25000);
    EXPECT_EQ(cap::triggerRateFlag(false, 25.0f), 0);
    EXPECT_EQ(cap::triggerRateFlag(true, 0.0299996f), 30); // rounded
}

// ---- With the test devices ----------------------------------------------------------------------

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void runFor(std::chrono::milliseconds span) {
    waitUntil([] { return false; }, span);
}

constexpr QRgb kLineColor = 0x0000FF; // red, as 0x00BBGGRR
constexpr int kLineY = 100;           // in the bottom quarter, below the frame number

// A collection with one thick red line across the live picture (160 x 120).
Ptr<measure::IGraphicItemList> redLine() {
    auto items = com::createInstance<measure::IGraphicItemList>(measure::CLSID_GraphicItemList);
    Ptr<measure::IGraphicItem> line;
    items->NewItem(1, &line);
    line->put_PointX(0, 10);
    line->put_PointY(0, kLineY);
    line->put_PointX(1, 150);
    line->put_PointY(1, kLineY);
    line->put_ItemColor(int32_t(kLineColor));
    line->put_Style(4); // 3 pixels wide
    items->AddObject(line.get(), 1);
    return items;
}

bool isRed(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

// The red line across a picture of the test device's proportions, at `scale` picture pixels.
bool hasRedLine(const QImage& img, int scale) {
    for (int x : {20, 60, 80, 120, 140})
        if (!isRed(img.pixel(x * scale, kLineY * scale)))
            return false;
    return true;
}

int32_t getInt(com::IDispatch* d, const char* name) {
    Variant v;
    EXPECT_EQ(com::getPropertyByName(d, QString::fromLatin1(name), v), com::S_OK) << name;
    return v.toInt32();
}

class LiveCapture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("VELMORA_TEST_CAPTURE_DEVICES", "2");
        m_dir = testsupport::hermeticRoot() + "/live-" +
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
    }
    void TearDown() override {
        vxxcap::setTestDeviceVanished(0, false);
        vxxcap::setTestDeviceVanished(1, false);
        qunsetenv("VELMORA_TEST_CAPTURE_DEVICES");
    }
    // Live with the red line drawn into every picture.
    static void goLive(vvtest::Host& host, int32_t device, const QString& file = {}) {
        IVXVView& vv = host.vv();
        vv.put_CaptureDevice(device);
        if (!file.isEmpty())
            vv.put_CaptureFilename(file);
        vv.put_GraphicItems(redLine().get());
        vv.put_OverlayFlags(VXOVL_GRAPHICITEMS);
        vv.put_LiveVideo(true);
    }
    static bool live(vvtest::Host& host) {
        bool v = false;
        host.vv().get_LiveVideo(&v);
        return v;
    }
    static std::vector<cap::VideoStreamArgs> videoStreams(const vvtest::Host& host) {
        std::vector<cap::VideoStreamArgs> r;
        for (const vvtest::Event& e : host.eventsOf(DISPID_VVE_VIDEOSTREAM))
            r.push_back({e.args[0].toInt32(), e.args[1].toInt32(), e.args[2].toInt32(), e.args[3].toInt32()});
        return r;
    }
    // The most frames the progress events reported for `device` (-1: the one recording device).
    static int32_t framesReported(const vvtest::Host& host, int32_t device) {
        int32_t most = 0;
        for (const cap::VideoStreamArgs& s : videoStreams(host))
            if (s.device == device)
                most = std::max(most, s.frames);
        return most;
    }
    QString m_dir;
};

TEST_F(LiveCapture, AnyDeviceOpensTheFirstAndTheWindowShowsItsPictureWithTheLine) {
    vvtest::Host host;
    goLive(host, -1);
    ASSERT_TRUE(live(host));
    EXPECT_EQ(getInt(host.dispatch(), "CaptureDevice"), 0);
    // The device's own figures.
    EXPECT_EQ(getInt(host.dispatch(), "CaptureWidth"), 160);
    EXPECT_EQ(getInt(host.dispatch(), "CaptureHeight"), 120);
    EXPECT_EQ(getInt(host.dispatch(), "CaptureFrameRate"), 25);
    QString name;
    host.vv().get_CaptureDeviceName(0, &name);
    EXPECT_EQ(name, "Velmora test camera 1");
    host.vv().get_CaptureDeviceName(1, &name);
    EXPECT_EQ(name, "velmora-test:0");
    host.vv().get_CaptureDeviceName(2, &name);
    EXPECT_EQ(name, "");
    // The device cannot change while live.
    host.vv().put_CaptureDevice(1);
    EXPECT_EQ(getInt(host.dispatch(), "CaptureDevice"), 0);

    // The 160 x 120 picture fills the 640 x 480 window, the line drawn into it, and it moves on.
    QImage first;
    ASSERT_TRUE(waitUntil([&] {
        first = host.grab();
        return hasRedLine(first, 4) && testsupport::readFrameNumber(first) >= 0;
    }));
    const int n = testsupport::readFrameNumber(first);
    ASSERT_TRUE(waitUntil([&] {
        const QImage later = host.grab();
        return hasRedLine(later, 4) && testsupport::readFrameNumber(later) > n;
    }));
    // While live the control's own repaints draw nothing over the picture.
    int32_t r = 1;
    host.vv().QuickRefresh(&r);
    EXPECT_TRUE(hasRedLine(host.grab(), 4));

    host.vv().put_LiveVideo(false);
    EXPECT_FALSE(live(host));
    EXPECT_EQ(getInt(host.dispatch(), "CaptureDevice"), 0);
    EXPECT_FALSE(hasRedLine(host.grab(), 4));
}

TEST_F(LiveCapture, AGivenDeviceThatFailsIsTheOnlyOneTried) {
    vvtest::Host host;
    host.vv().put_CaptureDevice(7); // two test devices: 7 is none
    host.vv().put_LiveVideo(true);
    EXPECT_FALSE(live(host));
    EXPECT_EQ(getInt(host.dispatch(), "CaptureDevice"), 7);
    // Recording needs a live device: nothing starts and no progress is reported.
    int32_t r = 1;
    host.vv().CaptureStart(&r);
    EXPECT_EQ(r, 0);
    runFor(200ms);
    EXPECT_TRUE(host.eventsOf(DISPID_VVE_VIDEOSTREAM).empty());
}

TEST_F(LiveCapture, RecordsAFileOfTheFramesItReportedWithTheLineInThem) {
    vvtest::Host host;
    const QString file = m_dir + "/take.avi";
    goLive(host, 1, file);
    ASSERT_TRUE(live(host));
    int32_t r = 1;
    host.vv().CaptureInit(&r);
    EXPECT_EQ(r, 0);
    host.vv().CaptureStart(&r);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(waitUntil([&] { return framesReported(host, -1) >= 30; }, 15s)); // 1.2 s of pictures
    host.vv().CaptureStop(&r);
    EXPECT_EQ(r, 0);
    // Progress came every 50 ms and once more at the stop; the last one has the whole recording.
    const std::vector<cap::VideoStreamArgs> progress = videoStreams(host);
    ASSERT_GE(progress.size(), 10u);
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].device, -1);
        EXPECT_GE(progress[i].frames, progress[i - 1].frames);
        EXPECT_GE(progress[i].elapsedMs, progress[i - 1].elapsedMs);
    }
    const cap::VideoStreamArgs last = progress.back();
    EXPECT_GE(last.frames, 30);
    // The device delivers at most 25 pictures a second (fewer on a loaded machine).
    EXPECT_LE(last.frames, last.elapsedMs * 25 / 1000 + 2);
    int32_t dropped = -1;
    host.vv().get_Flag(VVVW_DROPPEDFRAMES, &dropped);
    EXPECT_EQ(dropped, last.dropped);

    // The statistics through automation fill the caller's variables.
    Variant count(int32_t(0)), lo, hi, mean, ok;
    const Variant statsArgs[] = {Variant::ref(count), Variant::ref(lo), Variant::ref(hi), Variant::ref(mean)};
    ASSERT_EQ(com::callMethodByName(host.dispatch(), QStringLiteral("GetCaptureStatistics"), statsArgs, &ok),
              com::S_OK);
    EXPECT_TRUE(ok.toBool());
    EXPECT_GT(count.toInt32(), 5);
    EXPECT_NEAR(mean.toDouble(), 400000.0, 100000.0); // 40 ms in 100 ns units
    EXPECT_LE(lo.toDouble(), mean.toDouble());
    EXPECT_GE(hi.toDouble(), mean.toDouble());

    // The replay engine reopens the file with every recorded picture, the line drawn into each.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files), QStringList{"take.avi"});
    vxavi::VideoReader reader;
    ASSERT_EQ(reader.open(file), vxavi::VXAVI_OK) << reader.errorText().toStdString();
    // The last progress is read just before the device stops, so a picture may still land after it.
    EXPECT_GE(reader.frameCount(), last.frames - last.dropped);
    EXPECT_LE(reader.frameCount(), last.frames - last.dropped + 2);
    EXPECT_EQ(QSize(reader.width(), reader.height()), QSize(160, 120));
    for (int i : {0, reader.frameCount() / 2, reader.frameCount() - 1})
        EXPECT_TRUE(hasRedLine(reader.frame(i), 1)) << i;
    // Saved again under another name.
    host.vv().CaptureSaveAs(m_dir + "/copy.avi", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(QFileInfo(m_dir + "/copy.avi").size(), QFileInfo(file).size());
    // The stop gives the preview back: still live.
    EXPECT_TRUE(live(host));
}

TEST_F(LiveCapture, TwoDevicesRecordTogether) {
    vvtest::Host a(QSize(320, 240)), b(QSize(320, 240));
    goLive(a, 0, m_dir + "/a.avi");
    goLive(b, 1, m_dir + "/b.avi");
    ASSERT_TRUE(live(a));
    ASSERT_TRUE(live(b));
    // Through automation, with the results returned in the caller's variable.
    com::SafeArray devices(com::VT_I4);
    devices.append(Variant(int32_t(0)));
    devices.append(Variant(int32_t(1)));
    Variant results, r;
    const Variant initArgs[] = {Variant(devices), Variant(), Variant::ref(results), Variant(int32_t(1000))};
    ASSERT_EQ(com::callMethodByName(a.dispatch(), QStringLiteral("CaptureInitStartMultiple"), initArgs, &r),
              com::S_OK);
    EXPECT_EQ(r.toInt32(), 0);
    com::SafeArray out;
    ASSERT_EQ(results.to(out), com::S_OK);
    EXPECT_EQ(out.elementType(), com::VT_I4);
    EXPECT_EQ(out.count(), 2);
    int32_t rc = 1;
    a.vv().CaptureStartMultiple(&rc);
    ASSERT_EQ(rc, 0);
    // Both windows show their device's picture meanwhile.
    EXPECT_TRUE(waitUntil([&] { return hasRedLine(a.grab(), 2) && hasRedLine(b.grab(), 2); }));
    EXPECT_TRUE(waitUntil([&] { return framesReported(a, 0) >= 12 && framesReported(a, 1) >= 12; }, 15s));
    a.vv().CaptureStopMultiple(&rc);
    EXPECT_EQ(rc, 0);
    // Progress names each device.
    std::set<int32_t> reported;
    for (const cap::VideoStreamArgs& s : videoStreams(a))
        if (s.frames > 0)
            reported.insert(s.device);
    EXPECT_EQ(reported, (std::set<int32_t>{0, 1}));
    EXPECT_TRUE(b.eventsOf(DISPID_VVE_VIDEOSTREAM).empty());
    for (const char* name : {"/a.avi", "/b.avi"}) {
        vxavi::VideoReader reader;
        ASSERT_EQ(reader.open(m_dir + name), vxavi::VXAVI_OK) << name;
        EXPECT_GE(reader.frameCount(), 10) << name;
        EXPECT_TRUE(hasRedLine(reader.frame(reader.frameCount() - 1), 1)) << name;
    }
    a.vv().CaptureUnInitStartMultiple(&rc);
    EXPECT_EQ(rc, 0);
    // A list longer than the control keeps is refused.
    com::SafeArray many(com::VT_I4);
    for (int i = 0; i < 101; ++i)
        many.append(Variant(int32_t(i % 2)));
    a.vv().CaptureInitStartMultiple(Variant(many), Variant(), nullptr, 0, &rc);
    EXPECT_EQ(rc, com::E_INVALIDARG);
}

TEST_F(LiveCapture, AVanishedDeviceEndsWithAMessageAndKeepsTheRecording) {
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "preview only");
        testsupport::ScopedMsgRecorder boxes;
        vvtest::Host host;
        const QString file = m_dir + (recording ? "/kept.avi" : "/none.avi");
        goLive(host, 0, file);
        ASSERT_TRUE(live(host));
        int32_t r = 1;
        if (recording) {
            host.vv().CaptureSequence(&r);
            ASSERT_EQ(r, 0);
        }
        // The device goes once its pictures show (and ten of them are recorded).
        ASSERT_TRUE(waitUntil([&] { return hasRedLine(host.grab(), 4); }));
        if (recording) {
            ASSERT_TRUE(waitUntil([&] { return framesReported(host, -1) >= 10; }, 15s));
        }
        vxxcap::setTestDeviceVanished(0, true);
        ASSERT_TRUE(waitUntil([&] { return !boxes->boxes.empty(); }));
        runFor(100ms);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        const QString text = boxes->boxes[0].text;
        EXPECT_TRUE(text.contains("nicht mehr verfügbar")) << text.toStdString(); // the control speaks German
        EXPECT_EQ(text.contains(file), recording) << text.toStdString();
        EXPECT_FALSE(live(host));
        EXPECT_FALSE(hasRedLine(host.grab(), 4));
        const size_t events = host.eventsOf(DISPID_VVE_VIDEOSTREAM).size();
        runFor(150ms);
        EXPECT_EQ(host.eventsOf(DISPID_VVE_VIDEOSTREAM).size(), events); // the timer stopped
        // A stop afterwards finds nothing to stop.
        host.vv().CaptureStop(&r);
        EXPECT_EQ(r, 0);
        if (recording) {
            const std::vector<cap::VideoStreamArgs> progress = videoStreams(host);
            ASSERT_FALSE(progress.empty());
            vxavi::VideoReader reader;
            ASSERT_EQ(reader.open(file), vxavi::VXAVI_OK) << reader.errorText().toStdString();
            EXPECT_GE(reader.frameCount(), 8);
            EXPECT_TRUE(hasRedLine(reader.frame(0), 1));
        } else {
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        vxxcap::setTestDeviceVanished(0, false);
    }
    // No temporary twin is left.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files), QStringList{"kept.avi"});
}

TEST_F(LiveCapture, StickFigureDrawnIntoLivePicturesAtTheLiveSize) {
    vvtest::Host host;
    IVXVView& vv = host.vv();
    // An affine camera: world x 0 and 2 land at 0.5 and 0.7 of the picture, y 0 at 0.5.
    int32_t result = -1;
    Ptr<measure::ICal3D> cal = vvtest::affineCal3D(result);
    ASSERT_EQ(result, 0);
    auto data = com::createInstance<measure::IDataFactory>(measure::CLSID_DataFactory);
    Ptr<measure::IVexaData> motion;
    data->NewData(-1, 1, &motion);
    motion->SetPoint(1, 0, 0, 0, 0);
    motion->SetPoint(2, 0, 2, 0, 1);
    auto figure = com::createInstance<measure::IPointSpec>(measure::CLSID_PointSpecification);
    figure->AddPoint(1);
    figure->AddPoint(2);
    figure->AddConnection(1, 2, 0x00FF00);
    vv.put_Specification(figure.get());
    vv.put_Cal3D(cal.get());
    vv.put_Datas3D(motion.get());
    vv.put_ConnectionsVisible(true);
    vv.put_PenWidth(3);
    vv.put_Flag(VVVW_DRAW_3D, 1);
    vv.put_OverlayFlags(VXOVL_GRAPHICITEMS);
    vv.put_LiveVideo(true);
    ASSERT_TRUE(live(host));
    // From (80, 60) to (112, 60) of the 160 x 120 picture, shown four times as large.
    const auto green = [](QRgb c) { return qGreen(c) > 180 && qRed(c) < 90 && qBlue(c) < 90; };
    EXPECT_TRUE(waitUntil([&] {
        const QImage img = host.grab();
        return green(img.pixel(96 * 4, 60 * 4)) && !green(img.pixel(96 * 4, 70 * 4));
    }));
    // Switched off while live: the pictures come without it.
    vv.put_Flag(VVVW_DRAW_3D, 0);
    EXPECT_TRUE(waitUntil([&] { return !green(host.grab().pixel(96 * 4, 60 * 4)); }));
}

TEST_F(LiveCapture, ItemsChangeWhileTheCaptureThreadDrawsThem) {
    vvtest::Host host;
    goLive(host, 0);
    ASSERT_TRUE(live(host));
    // The user-interface thread replaces and edits the collection while twenty pictures are drawn.
    ASSERT_TRUE(waitUntil([&] { return testsupport::readFrameNumber(host.grab()) >= 0; }));
    const int start = testsupport::readFrameNumber(host.grab());
    QElapsedTimer t;
    t.start();
    int rounds = 0;
    while (testsupport::readFrameNumber(host.grab()) < start + 20) {
        ASSERT_LT(t.elapsed(), 15000) << "the pictures stopped";
        Ptr<measure::IGraphicItemList> items = redLine();
        host.vv().put_GraphicItems(items.get());
        Ptr<measure::IGraphicItem> extra;
        items->NewItem(2, &extra);
        items->AddObject(extra.get(), 2);
        items->RemoveObject(2);
        if (++rounds % 3 == 0)
            host.vv().put_GraphicItems(nullptr);
        host.vv().put_PenWidth(rounds % 10);
        QApplication::processEvents();
    }
    host.vv().put_GraphicItems(redLine().get());
    EXPECT_TRUE(waitUntil([&] { return hasRedLine(host.grab(), 4); }));
    host.vv().put_GraphicItems(nullptr);
    EXPECT_TRUE(waitUntil([&] { return !hasRedLine(host.grab(), 4); }));
}

TEST_F(LiveCapture, LiveImageEventOnTheCaptureThreadWithThePicture) {
    vvtest::registerComponents();
    // A control without a window goes live too: its picture is shown nowhere.
    Ptr<IVXVView> vv = com::createByProgId<IVXVView>(QString::fromLatin1(kProgId));
    ASSERT_TRUE(vv);
    vv->LoadProperties({});
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<Ptr<IVxLiveImage>> images;
    std::vector<int> numbers;
    auto sink = com::makeEventSink([&](com::DispId id, std::span<const Variant> args) {
        if (id != DISPID_VVE_LIVEIMAGECALLBACK)
            return;
        auto image = args[0].get<Ptr<IVxLiveImage>>();
        auto dc = args[2].get<Ptr<vxavi::IDeviceContext>>();
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        numbers.push_back(image && image->picture() ? testsupport::readFrameNumber(*image->picture()) : -2);
        // The line is in the picture already; the sink may draw too.
        if (dc && dc->painter())
            dc->painter()->fillRect(QRect(0, 110, 10, 10), Qt::white);
        images.push_back(image);
    });
    uint32_t cookie = 0;
    ASSERT_EQ(com::connectEvents(vv.get(), sink.get(), &cookie), com::S_OK);
    vv->put_Flag(VVVW_FIRELIVEIMAGECALLBACK, 1);
    vv->put_GraphicItems(redLine().get());
    vv->put_OverlayFlags(VXOVL_GRAPHICITEMS);
    vv->put_LiveVideo(true);
    bool isLive = false;
    vv->get_LiveVideo(&isLive);
    ASSERT_TRUE(isLive);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return images.size() >= 3;
    }));
    vv->put_LiveVideo(false);
    com::disconnectEvents(vv.get(), cookie);
    std::lock_guard lock(mutex);
    ASSERT_GE(images.size(), 3u);
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_NE(threads[i], std::this_thread::get_id());
        EXPECT_GE(numbers[i], 0);
        // Valid during the event only.
        ASSERT_TRUE(images[i]);
        EXPECT_EQ(images[i]->picture(), nullptr);
    }
}

} // namespace
