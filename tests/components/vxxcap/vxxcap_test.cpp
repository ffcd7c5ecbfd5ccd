// The capture library against its test devices: FFmpeg's generated picture with each frame's number in
// it, so no camera is needed.
#include "components/vxavi/videoreader.h"
#include "components/vxxcap/vxxcap.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/support/fullfs.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace vxxcap;
using namespace std::chrono_literals;

namespace {

int threadCount() {
    // Linux lists each thread of the process as a folder here, the calling thread included.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// What the frame callback saw, filled on the capture thread.
struct Seen {
    // Guards the fields that the callbacks fill. The tests read them without the lock once the
    // callback has been removed or the device closed, as nothing writes them then.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> sampleNumbers;
    std::vector<int> pictureNumbers;
    std::vector<std::thread::id> threads;
    // Set by the test before the callback is installed, so the capture thread sees one value
    // throughout.
    bool draw = false; // paints a white bar across the bottom quarter
    int32_t closeResult = 1;
    // Start values no report can be mistaken for: -100 is no device index the tests use, and an
    // error of 0 means that nothing was reported yet.
    int32_t lostDevice = -100, lostError = 0;

    bool waitFor(size_t frames, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex);
        // Asks for at least `frames`, because more pictures may arrive before the waiting thread
        // wakes. The condition also covers a wake-up without cause; after the limit the result is
        // false instead of a test that hangs.
        return changed.wait_for(lock, limit, [&] { return sampleNumbers.size() >= frames; });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return sampleNumbers.size();
    }
};

void onFrame(VxMediaSample* sample, const VxBitmapInfoHeader* header, QPainter* dc, void* user) {
    auto* seen = static_cast<Seen*>(user);
    EXPECT_EQ(header->biWidth, sample->picture->width());
    // In a Windows bitmap header a negative height means that the rows run from top to bottom, as
    // in a QImage.
    EXPECT_EQ(header->biHeight, -sample->picture->height());
    // Read before the bar is painted, so this number is the one the device delivered.
    const int number = testsupport::readFrameNumber(*sample->picture);
    std::lock_guard lock(seen->mutex);
    if (seen->draw) {
        // Belongs inside the frame callback; a call from elsewhere gets kXCapWrongThread.
        PrepareFrameDraw(sample->device, 0);
        const QImage& p = *sample->picture;
        // In a picture 120 high the bar covers rows 105 to 119.
        dc->fillRect(QRect(0, p.height() * 7 / 8, p.width(), p.height() / 8), Qt::white);
    }
    seen->sampleNumbers.push_back(sample->frameNumber);
    seen->pictureNumbers.push_back(number);
    seen->threads.push_back(std::this_thread::get_id());
    seen->changed.notify_all();
}

void onLost(int32_t device, int32_t error, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard lock(seen->mutex);
    seen->lostDevice = device;
    seen->lostError = error;
    seen->changed.notify_all();
}

// Waits until device `index` has recorded at least `frames` pictures.
bool waitRecorded(int32_t index, int32_t frames, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int32_t captured = 0;
    // Polls, because a recording may run without a frame callback to wait on. The loop ends when
    // enough pictures are recorded, when the device no longer answers or when the limit is
    // reached; in the last two cases the most recent count decides the result.
    while (GetCaptureProgress(index, nullptr, nullptr, &captured, nullptr, nullptr) == kXCapOk &&
           captured < frames && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    return captured >= frames;
}

bool bottomIsWhite(const QImage& picture) {
    // Three rows above the lower edge, row 117 of 120, is well inside the bar. The bound of 200
    // instead of 255 leaves room for what coding a video does to white.
    const QRgb c = picture.pixel(picture.width() / 2, picture.height() - 3);
    return qGray(c) > 200;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be in place before a device is opened, since the test devices are offered only
        // while it is set.
        qputenv("VELMORA_TEST_CAPTURE_DEVICES", "2");
        // The first thread the process starts starts ThreadSanitizer's helper thread too: before the count.
        std::thread([] {}).join();
        // TearDown compares against this count, so it is taken before any device is open.
        m_threadsBefore = threadCount();
        // Each test has a folder named after it, so a list of its files shows what that test alone
        // wrote.
        m_dir = testsupport::hermeticRoot() + "/capture-" +
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_dir).removeRecursively(); // --gtest_repeat runs each test again in its folder
        QDir().mkpath(m_dir);
    }
    void TearDown() override {
        // Closes whatever a failed test left open. An index without an open device merely gets
        // kXCapNoDevice, so going through all four does no harm.
        for (int i = 0; i < 4; ++i)
            CloseDevice(i);
        // The switch outlives the device: left on, it would hide the camera from the next test.
        setTestDeviceVanished(0, false);
        setTestDeviceVanished(1, false);
        qunsetenv("VELMORA_TEST_CAPTURE_DEVICES");
        // No capture or writer thread outlives CloseDevice.
        EXPECT_EQ(threadCount(), m_threadsBefore);
    }
    // The files in the test's folder: no temporary twin may be left behind.
    QStringList files() const { return QDir(m_dir).entryList(QDir::Files); }

    int m_threadsBefore = 0;
    QString m_dir;
    // Outlives TearDown's CloseDevice: a callback may still run until the device is closed.
    Seen seen;
};

TEST(CaptureEnum, TestDevicesOnlyWhenAskedFor) {
    qunsetenv("VELMORA_TEST_CAPTURE_DEVICES");
    CCapFilter plain;
    // Counts the cameras of this machine first, so the test also holds where real ones are plugged
    // in.
    plain.Enum(CLSID_VideoInputDeviceCategory);
    for (int i = 0; i < plain.Count(); ++i)
        EXPECT_FALSE(plain.DisplayName(i).startsWith("velmora-test:"));
    // The first index after the last camera, where a test device would be if one were offered.
    EXPECT_EQ(OpenDevice(0, plain.Count()), kXCapNoDevice);

    qputenv("VELMORA_TEST_CAPTURE_DEVICES", "2");
    CCapFilter f;
    EXPECT_EQ(f.Enum(CLSID_VideoInputDeviceCategory), 0);
    // The two test devices come before the real cameras, which is why the tests can open them as 0
    // and 1.
    EXPECT_EQ(f.Count(), plain.Count() + 2);
    EXPECT_EQ(f.FriendlyName(0), "Velmora test camera 1");
    EXPECT_EQ(f.DisplayName(1), "velmora-test:1");
    EXPECT_EQ(f.FriendlyName(-1), "");
    EXPECT_EQ(f.DisplayName(f.Count()), "");
    // Another category lists nothing.
    EXPECT_EQ(f.Enum(com::Guid::literal("{33D9A762-90C8-11D0-BD43-00A0C911CE86}")), 1);
    // The earlier list is emptied rather than kept, although the call reports that it found
    // nothing.
    EXPECT_EQ(f.Count(), 0);
    qunsetenv("VELMORA_TEST_CAPTURE_DEVICES");
}

TEST_F(Capture, PreviewFramesArriveNumberedOnTheCaptureThread) {
    std::mutex shownMutex;
    std::condition_variable shownChanged;
    std::vector<QImage> shown;
    // The presenter refers to local variables. It is replaced by the old one at the end, after the
    // device is closed and before those variables go away.
    const VxPreviewPresenter old =
        setPreviewPresenter([&](quintptr window, int32_t device, const QImage& p, const QRect& rect) {
            // The number given to OpenDevice is handed through to the presenter unchanged, so no
            // real window is needed.
            EXPECT_EQ(window, quintptr(77));
            EXPECT_EQ(device, 0);
            EXPECT_EQ(rect, QRect(0, 0, 320, 240));
            std::lock_guard lock(shownMutex);
            shown.push_back(p);
            shownChanged.notify_all();
        });
    seen.draw = true;
    ASSERT_EQ(OpenDevice(77, 0), kXCapOk);
    int32_t w = 0, h = 0;
    EXPECT_EQ(GetLiveSize(0, &w, &h), kXCapOk);
    EXPECT_EQ(QSize(w, h), QSize(160, 120));
    EXPECT_EQ(GetFrameRate(0), 25);
    // Twice the live size of 160 by 120: the presenter must get this rectangle and not the size of
    // the picture.
    ASSERT_EQ(SetPreviewWindowPos(0, 0, 0, 320, 240, 1, 0), kXCapOk);
    // In mode 1 the callback runs before the picture is shown, so its drawing appears in the
    // preview; the next test covers mode 0.
    ASSERT_EQ(SetCallbackMode(0, 0, 1), kXCapOk);
    // Installed before the preview is switched on, so that already the first picture shown has
    // been through the callback.
    ASSERT_EQ(SetFrameCallback(0, 0, onFrame, 1, &seen), kXCapOk);
    ASSERT_EQ(SetPreview(0, 1), kXCapOk);
    ASSERT_TRUE(seen.waitFor(8));
    ASSERT_EQ(SetFrameCallback(0, 0, nullptr, 0, nullptr), kXCapOk);
    // Once the callback is removed it is not called again, while the device shows three more pictures.
    const size_t n = seen.count();
    {
        std::unique_lock lock(shownMutex);
        // Counted after the removal and under the lock. When three more pictures have been shown,
        // the capture thread has been past the point of the callback several times, and a late
        // call would have raised the count.
        const size_t later = shown.size() + 3;
        ASSERT_TRUE(shownChanged.wait_for(lock, 5s, [&] { return shown.size() >= later; }));
    }
    EXPECT_EQ(seen.count(), n);

    for (size_t i = 1; i < n; ++i) {
        // Steps of exactly one, both in the library's count and in the number painted into the
        // picture: no picture is lost, repeated or swapped.
        EXPECT_EQ(seen.sampleNumbers[i], seen.sampleNumbers[i - 1] + 1);
        EXPECT_EQ(seen.pictureNumbers[i], seen.pictureNumbers[i - 1] + 1) << i;
        EXPECT_EQ(seen.threads[i], seen.threads[0]);
    }
    // Together with the steps above this ties the two numberings to each other for the whole run.
    EXPECT_EQ(seen.pictureNumbers[0], seen.sampleNumbers[0]);
    EXPECT_NE(seen.threads[0], std::this_thread::get_id());
    {
        // What the callback drew is in the shown picture, and the number is still readable.
        std::lock_guard lock(shownMutex);
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(bottomIsWhite(shown.front()));
        // A number that can be read is 0 or more; the bar must not have covered it.
        EXPECT_GE(testsupport::readFrameNumber(shown.front()), 0);
    }
    EXPECT_EQ(CloseDevice(0), kXCapOk);
    // The first close freed the index, so the second finds no device.
    EXPECT_EQ(CloseDevice(0), kXCapNoDevice);
    setPreviewPresenter(old);
}

TEST_F(Capture, CallbackModeZeroDrawsAfterThePictureWasShown) {
    seen.draw = true;
    std::mutex shownMutex;
    std::vector<QImage> shown;
    const VxPreviewPresenter old = setPreviewPresenter([&](quintptr, int32_t, const QImage& p, const QRect&) {
        std::lock_guard lock(shownMutex);
        shown.push_back(p);
    });
    ASSERT_EQ(OpenDevice(5, 0), kXCapOk);
    ASSERT_EQ(SetCallbackMode(0, 0, 0), kXCapOk);
    // The modes are 0 and 1. The refused call must leave mode 0 in force, which the pictures below
    // confirm.
    EXPECT_EQ(SetCallbackMode(0, 0, 2), kXCapBadArgument);
    ASSERT_EQ(SetFrameCallback(0, 0, onFrame, 1, &seen), kXCapOk);
    ASSERT_EQ(SetPreview(0, 1), kXCapOk);
    ASSERT_TRUE(seen.waitFor(3));
    ASSERT_EQ(SetPreview(0, 0), kXCapOk);
    ASSERT_EQ(CloseDevice(0), kXCapOk);
    setPreviewPresenter(old);
    // The device is closed, so no thread adds pictures any more and the list can be read without
    // the lock.
    ASSERT_FALSE(shown.empty());
    for (const QImage& p : shown)
        EXPECT_FALSE(bottomIsWhite(p));
}

TEST_F(Capture, RecordingReopensWithItsFramesAndSize) {
    seen.draw = true;
    const QString file = m_dir + "/take.avi";
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(SetFrameCallback(0, 0, onFrame, 1, &seen), kXCapOk);
    // Without a file name neither starting nor preparing works; both give the same code.
    EXPECT_EQ(StartCapture(0), kXCapNoCaptureFile);
    EXPECT_EQ(InitCaptureGraph(0), kXCapNoCaptureFile);
    ASSERT_EQ(SetCaptureFile(0, file, 0), kXCapOk);
    EXPECT_EQ(InitCaptureGraph(0), kXCapOk);
    ASSERT_EQ(StartCapture(0), kXCapOk);
    // The second start is refused and the running recording goes on undisturbed.
    EXPECT_EQ(StartCapture(0), kXCapBusy);
    EXPECT_EQ(IsCapturing(0), 1);
    ASSERT_TRUE(waitRecorded(0, 25));  // a second of pictures
    EXPECT_FALSE(QFile::exists(file)); // written under a temporary name until done
    // Returns after the writer has finished: right afterwards nothing is waiting, all captured
    // pictures are written and the file has its final name.
    ASSERT_EQ(StopCapture(0), kXCapOk);
    EXPECT_EQ(IsCapturing(0), 0);

    float elapsed = 0;
    // The two figures expected to be 0 start at -1, so a call that did not fill them would be
    // noticed.
    int32_t dropped = -1, captured = 0, written = 0, waiting = -1;
    ASSERT_EQ(GetCaptureProgress(0, &elapsed, &dropped, &captured, &written, &waiting), kXCapOk);
    EXPECT_GE(captured, 25);
    // The device delivers at most 25 pictures a second; a loaded machine may make it fewer, so only
    // the bound is checked here (the queue's figures are tested on a hand-moved clock).
    EXPECT_GE(elapsed, (captured - 1) / 25.0 - 0.01);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(written, captured);
    EXPECT_EQ(waiting, 0);
    int32_t count = 0;
    int64_t mn = 0, mx = 0, avg = 0;
    ASSERT_TRUE(GetSyncStatistics(0, &count, &mn, &mx, &avg));
    // Intervals lie between pictures, so there is one fewer than pictures.
    EXPECT_EQ(count, captured - 1);
    EXPECT_EQ(avg, 400000); // 40 ms in 100 ns units
    EXPECT_LE(mn, avg);
    EXPECT_GE(mx, avg);
    EXPECT_GT(GetReferenceTime(0, 0), GetReferenceTime(0, 1));
    EXPECT_EQ(files(), QStringList{"take.avi"});

    vxavi::VideoReader reader;
    ASSERT_EQ(reader.open(file), vxavi::VXAVI_OK) << reader.errorText().toStdString();
    EXPECT_EQ(reader.frameCount(), captured);
    EXPECT_EQ(QSize(reader.width(), reader.height()), QSize(160, 120));
    EXPECT_DOUBLE_EQ(reader.frameRate(), 25.0);
    // The device numbers its pictures from the time it was opened, so the recording may begin at
    // any number. The first one found is the base for the rest.
    const int first = testsupport::readFrameNumber(reader.frame(0));
    ASSERT_GE(first, 0);
    for (int i = 1; i < reader.frameCount(); ++i) {
        const QImage f = reader.frame(i);
        // If the first picture is number 7, the fourth must be 10: a lost or doubled picture would
        // shift all that follow.
        EXPECT_EQ(testsupport::readFrameNumber(f), first + i) << i;
        EXPECT_TRUE(bottomIsWhite(f)) << i; // recorded as the callback drew it
    }

    // The finished recording can be copied under another name.
    EXPECT_EQ(SaveCaptureAs(0, m_dir + "/copy.avi", 0, 0), kXCapOk);
    QFile a(file), b(m_dir + "/copy.avi");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

// Saving the recording where the copy cannot be written whole (a full disk, a file size limit) fails,
// and a file already under the name stays as it was.
TEST_F(Capture, ACopyThatCannotBeWrittenWholeKeepsTheTarget) {
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, m_dir + "/take.avi", 0), kXCapOk);
    ASSERT_EQ(StartCapture(0), kXCapOk);
    ASSERT_TRUE(waitRecorded(0, 10));
    ASSERT_EQ(StopCapture(0), kXCapOk);
    // The copy has to be larger than the limit of 8 KiB set below, or the limit would not stop it.
    ASSERT_GT(QFileInfo(m_dir + "/take.avi").size(), 8 * 1024);
    auto keep = [](const QString& file) {
        // True when all 7 bytes of the text were accepted.
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write("keep me") == 7;
    };
    {
        SCOPED_TRACE("file size limit");
        const QString target = m_dir + "/limited.avi";
        ASSERT_TRUE(keep(target));
        {
            // The limit holds for this block. The target is written before it begins and read
            // after it ends, so SaveCaptureAs is the call that meets it.
            writefixture::FileSizeLimit limit(8 * 1024);
            ASSERT_TRUE(limit.ok());
            EXPECT_EQ(SaveCaptureAs(0, target, 0, 0), kXCapWriteFailed);
        }
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
        // The target and the recording, and no partly written copy beside them.
        EXPECT_EQ(files(), (QStringList{"limited.avi", "take.avi"}));
    }
    {
        SCOPED_TRACE("full disk");
        testsupport::FullFileSystem fs(64 * 1024);
        // Where such a file system cannot be set up, the rest is skipped; the part with the size
        // limit has run by then.
        if (!fs.ok())
            GTEST_SKIP() << fs.why().toStdString();
        const QString target = fs.path() + "/copy.avi";
        // The old file has to be written before the disk is filled, as there is no room
        // afterwards.
        ASSERT_TRUE(keep(target));
        ASSERT_TRUE(fs.fill());
        EXPECT_EQ(SaveCaptureAs(0, target, 0, 0), kXCapWriteFailed);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
        // Hidden files are listed too, so a temporary copy under a dotted name would be found.
        EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"copy.avi", "filler"}));
    }
}

TEST_F(Capture, RecordingIntoAMissingFolderFailsAndLeavesNothing) {
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, m_dir + "/missing/take.avi", 0), kXCapOk);
    // Naming the file did not check its folder; the error appears when the recording has to create
    // the file.
    EXPECT_EQ(StartCapture(0), kXCapWriteFailed);
    EXPECT_EQ(IsCapturing(0), 0);
    // The failed start produced no recording, so there is nothing to copy.
    EXPECT_EQ(SaveCaptureAs(0, m_dir + "/copy.avi", 0, 0), kXCapNoCaptureFile);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Capture, TwoDevicesRecordTogether) {
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(OpenDevice(0, 1), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, m_dir + "/a.avi", 0), kXCapOk);
    ASSERT_EQ(SetCaptureFile(1, m_dir + "/b.avi", 0), kXCapOk);
    EXPECT_EQ(StartMultiple(), kXCapNotRecording);

    const int32_t devices[] = {0, 1};
    const int32_t objects[] = {5};
    // One place for each of the two devices, followed by one for the object. The 9 shows whether a
    // place was written.
    int32_t results[3] = {9, 9, 9};
    ASSERT_EQ(InitStartMultiple(2, devices, 1, objects, results, 1000), kXCapOk);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
    ASSERT_EQ(StartMultiple(), kXCapOk);
    EXPECT_EQ(IsCapturing(0), 1);
    EXPECT_EQ(IsCapturing(1), 1);
    EXPECT_TRUE(waitRecorded(0, 8));
    EXPECT_TRUE(waitRecorded(1, 8));
    ASSERT_EQ(StopMultiple(), kXCapOk);
    EXPECT_EQ(UnInitStartMultiple(), kXCapOk);

    for (int d = 0; d < 2; ++d) {
        int32_t captured = 0;
        ASSERT_EQ(GetCaptureProgress(d, nullptr, nullptr, &captured, nullptr, nullptr), kXCapOk);
        vxavi::VideoReader reader;
        ASSERT_EQ(reader.open(m_dir + (d ? "/b.avi" : "/a.avi")), vxavi::VXAVI_OK);
        EXPECT_GE(reader.frameCount(), 8);
        // Each file is compared with the count of its own device; the two recordings need not have
        // the same length.
        EXPECT_EQ(reader.frameCount(), captured);
    }
    EXPECT_EQ(files(), (QStringList{"a.avi", "b.avi"}));
}

TEST_F(Capture, MultipleCaptureWithADeviceThatCannotRecordStartsNone) {
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(OpenDevice(0, 1), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, m_dir + "/a.avi", 0), kXCapOk);
    // Device 0 is ready, device 1 is open but has no file, and device 3 was not opened.
    const int32_t devices[] = {0, 1, 3};
    int32_t results[3] = {9, 9, 9};
    // Each device gets its own result, while the call returns the first error in list order: the
    // missing file of device 1, not the missing device 3.
    EXPECT_EQ(InitStartMultiple(3, devices, 0, nullptr, results, 0), kXCapNoCaptureFile);
    EXPECT_EQ(results[0], kXCapOk);
    EXPECT_EQ(results[1], kXCapNoCaptureFile);
    EXPECT_EQ(results[2], kXCapNoDevice);
    // The refused preparation is remembered: the start repeats its error, and device 0, which
    // could record, does not begin either.
    EXPECT_EQ(StartMultiple(), kXCapNoCaptureFile);
    EXPECT_EQ(IsCapturing(0), 0);
    EXPECT_EQ(StopMultiple(), kXCapNotRecording);

    // The second file cannot be created: the first device's recording, already started, is dropped.
    ASSERT_EQ(SetCaptureFile(1, m_dir + "/missing/b.avi", 0), kXCapOk);
    // The missing folder is not noticed while preparing. The call also shows that the results may
    // be left out.
    EXPECT_EQ(InitStartMultiple(2, devices, 0, nullptr, nullptr, 0), kXCapOk);
    EXPECT_EQ(StartMultiple(), kXCapWriteFailed);
    EXPECT_EQ(IsCapturing(0), 0);
    EXPECT_EQ(UnInitStartMultiple(), kXCapOk);
    EXPECT_EQ(StartMultiple(), kXCapNotRecording);
    // Nothing remains of device 0 either, neither a.avi nor its temporary file.
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Capture, AVanishedDeviceEndsTheRecordingAndKeepsIt) {
    const QString file = m_dir + "/take.avi";
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(SetErrorCallback(0, onLost, &seen), kXCapOk);
    ASSERT_EQ(SetFrameCallback(0, 0, onFrame, 1, &seen), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, file, 0), kXCapOk);
    ASSERT_EQ(StartCapture(0), kXCapOk);
    ASSERT_TRUE(seen.waitFor(10));
    setTestDeviceVanished(0, true);
    {
        std::unique_lock lock(seen.mutex);
        // The callback for a lost device runs on another thread and signals the same condition as
        // the frames do.
        ASSERT_TRUE(seen.changed.wait_for(lock, 5s, [&] { return seen.lostError != 0; }));
        EXPECT_EQ(seen.lostDevice, 0);
        EXPECT_EQ(seen.lostError, kXCapDeviceLost);
    }
    // By the time the loss is reported the recording has already ended.
    EXPECT_EQ(IsCapturing(0), 0);
    QString text;
    EXPECT_EQ(GetDeviceError(0, &text), kXCapDeviceLost);
    EXPECT_FALSE(text.isEmpty());
    // The recording was saved when the device went; stopping reports why it ended, once.
    EXPECT_EQ(files(), QStringList{"take.avi"});
    EXPECT_EQ(StopCapture(0), kXCapDeviceLost);
    EXPECT_EQ(StopCapture(0), kXCapOk);
    EXPECT_EQ(StartCapture(0), kXCapDeviceLost);
    int32_t captured = 0;
    ASSERT_EQ(GetCaptureProgress(0, nullptr, nullptr, &captured, nullptr, nullptr), kXCapOk);
    vxavi::VideoReader reader;
    ASSERT_EQ(reader.open(file), vxavi::VXAVI_OK);
    // The callback was installed before the recording began, so one of the ten pictures seen may
    // have come too early to be recorded.
    EXPECT_GE(captured, 9);
    EXPECT_EQ(reader.frameCount(), captured);

    // Gone from the list, as an unplugged camera; the other test device moves up.
    CCapFilter f;
    f.Enum(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(f.DisplayName(0), "velmora-test:1");
    EXPECT_EQ(CloseDevice(0), kXCapOk);
}

void closeFromInside(VxMediaSample* sample, const VxBitmapInfoHeader*, QPainter*, void* user) {
    auto* seen = static_cast<Seen*>(user);
    // Called before the lock is taken. Closing ends the capture thread, and this code runs on that
    // thread, which cannot wait for its own end; the library has to refuse.
    const int32_t rc = CloseDevice(sample->device);
    std::lock_guard lock(seen->mutex);
    seen->closeResult = rc;
    seen->sampleNumbers.push_back(sample->frameNumber);
    seen->changed.notify_all();
}

TEST_F(Capture, CloseFromTheCallbackIsRefused) {
    ASSERT_EQ(OpenDevice(0, 1), kXCapOk);
    ASSERT_EQ(SetFrameCallback(1, 0, closeFromInside, 1, &seen), kXCapOk);
    ASSERT_TRUE(seen.waitFor(1));
    // After the removal the callback is not called again, so closeResult can be read without the
    // lock.
    ASSERT_EQ(SetFrameCallback(1, 0, nullptr, 0, nullptr), kXCapOk);
    EXPECT_EQ(seen.closeResult, kXCapWrongThread);
    EXPECT_EQ(CloseDevice(1), kXCapOk);
}

TEST_F(Capture, ClosingWhileRecordingSavesTheFile) {
    const QString file = m_dir + "/take.avi";
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    ASSERT_EQ(SetCaptureFile(0, file, 0), kXCapOk);
    ASSERT_EQ(CaptureSequenceCall(0), kXCapOk);
    EXPECT_TRUE(waitRecorded(0, 3));
    // Closed without a stop: the call itself has to finish the file, which is opened right after
    // it.
    EXPECT_EQ(CloseDevice(0), kXCapOk);
    vxavi::VideoReader reader;
    ASSERT_EQ(reader.open(file), vxavi::VXAVI_OK);
    EXPECT_GE(reader.frameCount(), 3);
}

TEST(CaptureNoDevice, EveryCallAnswersWithoutADevice) {
    // The view control passes -1 while no device is chosen.
    int32_t w = 0, h = 0, x = 5, y = 5;
    EXPECT_EQ(GetLiveSize(-1, &w, &h), kXCapNoDevice);
    // The size is filled in even when the call fails, and with 1 by 1, so a caller that divides by
    // it does not divide by zero.
    EXPECT_EQ(QSize(w, h), QSize(1, 1));
    EXPECT_EQ(GetCaptureRect(-1, &x, &y, &w, &h), kXCapNoDevice);
    // The 5 set above is overwritten, so the caller does not go on with old values.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(OpenDevice(0, -1), kXCapNoDevice);
    EXPECT_EQ(CloseDevice(-1), kXCapNoDevice);
    EXPECT_EQ(SetPreview(-1, 1), kXCapNoDevice);
    EXPECT_EQ(StartCapture(-1), kXCapNoDevice);
    EXPECT_EQ(StopCapture(-1), kXCapNoDevice);
    EXPECT_EQ(IsCapturing(-1), 0);
    EXPECT_EQ(GetFrameRate(-1), 0);
    EXPECT_EQ(SetFrameCallback(-1, 0, onFrame, 1, nullptr), kXCapNoDevice);
    EXPECT_EQ(PrepareFrameDraw(-1, 0), kXCapNoDevice);
    EXPECT_EQ(GetCaptureProgress(-1, nullptr, nullptr, nullptr, nullptr, nullptr), kXCapNoDevice);
    int32_t count = 0;
    int64_t a = 0, b = 0, c = 0;
    EXPECT_FALSE(GetSyncStatistics(-1, &count, &a, &b, &c));
    EXPECT_EQ(GetReferenceTime(-1, 0), 0);
    // A list of no devices is an error of its own, found before any device is looked up.
    EXPECT_EQ(InitStartMultiple(0, nullptr, 0, nullptr, nullptr, 0), kXCapBadArgument);
}

TEST(CaptureNoDevice, CpuUsageFollowsWork) {
    // Sets the starting point: the usage is measured from one call to the next.
    GetCpuUsage();
    const auto end = std::chrono::steady_clock::now() + 200ms;
    // Volatile, so that the compiler cannot remove the loop as work without effect.
    volatile uint64_t spin = 0;
    while (std::chrono::steady_clock::now() < end)
        spin = spin + 1;
    const int32_t busy = GetCpuUsage();
    EXPECT_GT(busy, 0);
    EXPECT_LE(busy, 100);
}

TEST(CaptureNoDevice, FeaturesOfTheMakersHardwareAreAbsent) {
    // Getters answer 0, setters "not available", as a device without the feature.
    const struct {
        const char* name;
        int32_t got, expected;
    } cases[] = {
        {"GetCameraType", GetCameraType(0), 0},
        {"GetBcamDataRate", GetBcamDataRate(0), 0},
        {"IsEncoding", IsEncoding(0, 1), 0},
        {"IsMpegAvailable video", IsMpegAvailable(0), 0},
        {"IsMpegAvailable audio", IsMpegAvailable(1), 0},
        {"ActivateMpeg", ActivateMpeg(0, 1, 1), kXCapNotAvailable},
        {"ShowMpegProperties", ShowMpegProperties(0, 1), kXCapNotAvailable},
        {"GetTimeShift", GetTimeShift(0, 2), 0},
        {"SetTimeShift", SetTimeShift(0, 2, 5), kXCapNotAvailable},
        {"GetBufferFillState", int32_t(GetBufferFillState(0, 2) * 1000), 0},
        {"CameraPropertiesAvailableCall", CameraPropertiesAvailableCall(0), 0},
        {"LoadCameraPropertiesCall", LoadCameraPropertiesCall(0, "s", "f.ini"), kXCapNotAvailable},
        {"SaveCameraPropertiesCall", SaveCameraPropertiesCall(0, "s", "f.ini"), kXCapNotAvailable},
        {"ShowCameraPropertiesCall", ShowCameraPropertiesCall(0, 0), kXCapNotAvailable},
        {"GetBcamShutter", GetBcamShutter(0), 0},
        {"SetBcamShutter", SetBcamShutter(0, 100), kXCapNotAvailable},
        {"GetBcamPacketSize", GetBcamPacketSize(0), 0},
        {"SetBcamPacketSize", SetBcamPacketSize(0, 100), kXCapNotAvailable},
        {"SetTriggerFrameRate", SetTriggerFrameRate(0, 1, 0, 1, 0, 25.0f), kXCapNotAvailable},
        {"GetSkipFrames", GetSkipFrames(0, 1), 0},
        {"SetSkipFrames", SetSkipFrames(0, 1, 2), kXCapNotAvailable},
        {"StartAcquisitionOfAllBcams", StartAcquisitionOfAllBcams(1, 1), kXCapNotAvailable},
        {"GetMode capture", GetMode(0, 1), 0},
        {"GetMode preview", GetMode(0, 0), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    int32_t enabled = 1;
    float rate = 1;
    // Starting at 1, both values show that the call writes its zeros. Outputs the caller does not
    // want are passed as null.
    GetTriggerFrameRate(0, &enabled, 0, 0, 0, &rate);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(rate, 0.0f);
}

TEST_F(Capture, OneModeAndSwitchesOnAnOpenDevice) {
    ASSERT_EQ(OpenDevice(0, 0), kXCapOk);
    EXPECT_EQ(SetMode(0, 1, 0), kXCapOk);
    EXPECT_EQ(SetMode(0, 0, 3), kXCapNotAvailable);
    // The refused mode has changed nothing.
    EXPECT_EQ(GetMode(0, 1), 0);
    // The four switches share one signature, so one loop can check each with an open device and
    // without one.
    for (auto set : {SetAllowOverlay, SetAllowTimeShift, SetAllowBcam, SetAllowMpeg}) {
        EXPECT_EQ(set(0, 1), kXCapOk);
        EXPECT_EQ(set(-1, 1), kXCapNoDevice);
    }
    int32_t x = 1, y = 1, w = 0, h = 0;
    EXPECT_EQ(GetCaptureRect(0, &x, &y, &w, &h), kXCapOk);
    EXPECT_EQ(QRect(x, y, w, h), QRect(0, 0, 160, 120));
    // Opening an open device only moves its preview to the new window.
    EXPECT_EQ(OpenDevice(99, 0), kXCapOk);
    EXPECT_EQ(PrepareFrameDraw(0, 0), kXCapWrongThread); // outside the frame callback
}

} // namespace
