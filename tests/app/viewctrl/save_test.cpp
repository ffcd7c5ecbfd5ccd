// Saving: the play ranges of a file view through the merge-cut, a derived video frame by frame, a
// frame as a picture and to the clipboard; and that a failed save leaves no file and no hourglass.
#include "app/viewctrl/cvwctrl.h"

#include "app/services/endrequest.h"
#include "app/timeline/ctl.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxavi/mergecut.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/events.h"
#include "platform/forms/dialogs.h"
#include "tests/app/timeline/dragranges.h"
#include "tests/app/viewctrl/vidoprig.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/msgrecorder.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

using vidoptest::Rig;

QString target(const QString& name) {
    return testsupport::hermeticRoot() + QLatin1Char('/') + name;
}

// A saved file as a reader sees it.
struct Saved {
    // The file is opened at once and rc takes the result, 0 for success. Tests assert rc before
    // they use the counts or pictures, which mean nothing for a file that did not open.
    explicit Saved(const QString& file) : avi(com::make<vxavi::VxAVICtrl>()) {
        rc = avi->aviReadOpen(file, 0);
    }
    int frames() { return avi->numberOfFrames(); }
    QSize size() { return {avi->frameWidth(), avi->frameHeight()}; }
    QImage frame(int n) { return avi->reader().frame(n); }
    com::Ptr<vxavi::VxAVICtrl> avi;
    int32_t rc = -1;
};

// The end of a merge-cut: its done event on the controller's replay control, watched from before the
// save starts it.
class MergeCutDone {
public:
    // Must be built before vw_save is called: the sink counts only events raised after it is
    // connected, and wait() would otherwise run into its time limit.
    explicit MergeCutDone(Rig& r) : m_rig(r), m_avi(r.ctrl.vxAvi()) {
        m_sink = com::makeEventSink([this](com::DispId id, std::span<const com::Variant>) {
            if (id == vxavi::DISPID_VXAVI_EVENT_AVIMERGECUTDONE)
                ++m_events;
        });
        EXPECT_EQ(com::connectEvents(m_avi.get(), m_sink.get(), &m_cookie), com::S_OK);
    }
    // The sink's lambda holds this object's address, so the connection has to end with the object.
    // A cookie of 0 means that no connection was made.
    ~MergeCutDone() {
        if (m_cookie)
            com::disconnectEvents(m_avi.get(), m_cookie);
    }
    // A copy would share the cookie and disconnect it a second time, while the sink went on
    // counting into the first object.
    MergeCutDone(const MergeCutDone&) = delete;
    MergeCutDone& operator=(const MergeCutDone&) = delete;

    // Until the event has come, and the controller has handled it: the views panel's pointer is back.
    bool wait() {
        // Events are pumped in slices of about 20 ms, for 30 seconds at most, so a save that never
        // ends fails the test instead of hanging it.
        QElapsedTimer t;
        t.start();
        while (m_events == 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A count of 0 here means the time ran out, and 2 means the event was raised twice; both
        // fail.
        EXPECT_EQ(m_events, 1);
        EXPECT_EQ(m_rig.ctrl.m_picPanel->mousePointer(), 0);
        return m_events == 1;
    }

private:
    Rig& m_rig;
    com::Ptr<com::IDispatch> m_avi;
    com::Ptr<com::IDispatch> m_sink;
    uint32_t m_cookie = 0;
    int m_events = 0;
};

// Two separate ranges of one file end up back to back in the saved file: 10 frames of the first
// and 5 of the second make 15.
TEST(Save, PlayRangesOfAFileViewReopenAsANewView) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("ranges.avi", 50, {64, 48}));
    // Play ranges over frames 10 to 19 and 40 to 44.
    CTL& tl = *r.ctrl.Vws(0)->m_TL;
    // Each call moves one edge of a range: the third argument is 1 for the start and 2 for the
    // end, followed by both edges in seconds. Frame 19 at 25 frames a second is 19 / 25 = 0.76 s.
    // The end is pulled in first, then the start.
    tl.m_vxTL_RangeChanged(0, 0, 2, 0.f, 19 / 25.f, 0);
    tl.m_vxTL_RangeChanged(0, 0, 1, 10 / 25.f, 19 / 25.f, 0);
    tl.range_add();
    ASSERT_EQ(tl.m_NumRanges, 2);
    tl.m_vxTL_RangeChanged(0, 1, 1, 40 / 25.f, 49 / 25.f, 0);
    tl.m_vxTL_RangeChanged(0, 1, 2, 40 / 25.f, 44 / 25.f, 0);
    const QString file = target("ranges-saved.avi");
    // The fake dialog gives this answer when the save asks for a target. Answers are queued, so a
    // test that saves twice pushes two of them, in the order of the saves.
    dlg->fileAnswers.push_back(QStringList{file});
    MergeCutDone done(r);
    // The second argument asks for a target through the dialog; the third opens the finished file
    // in a new view.
    r.ctrl.vw_save(0, true, true);
    ASSERT_EQ(dlg->fileRequests.size(), 1u);
    EXPECT_EQ(dlg->fileRequests[0].defaultExt, QStringLiteral("avi"));
    EXPECT_EQ(dlg->fileRequests[0].flags & 2, 2);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 11); // until the merge-cut is done
    ASSERT_TRUE(done.wait());
    Saved s(file);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.frames(), 15);
    EXPECT_EQ(s.size(), QSize(64, 48));
    // Pairs of saved frame and source number, taken at both ends of each range: saved frame 9 is
    // the last of the first range, 19, and saved frame 10 is already the first of the second, 40.
    const int expected[][2] = {{0, 10}, {9, 19}, {10, 40}, {14, 44}};
    for (const auto& e : expected)
        EXPECT_EQ(testsupport::readFrameNumber(s.frame(e[0])), e[1]) << e[0];
    // Opened in a new view, in the mode of the saved view's file.
    ASSERT_EQ(r.ctrl.m_NumVws, 2);
    EXPECT_EQ(r.ctrl.Vws(1)->m_AviFileName, file);
    EXPECT_EQ(r.ctrl.Vws(1)->m_AviNumFrames, 15);
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty list. The same holds wherever this line appears below.
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// Two, three and adjacent ranges at 25 and 29.97 frames a second, in full frames and in fields:
// the file holds every frame of every range once, in order.
TEST(Save, EveryFrameOfEveryRangeIsWrittenOnce) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    const struct {
        const char* rate;
        int32_t mode;
        tltest::FrameRanges ranges; // in the view's pictures: fields in mode 1
    } cases[] = {
        {"25", 0, {{25, 125}, {174, 200}}}, // 1.0-5.0 and 6.96-8.0
        {"30000/1001", 0, {{0, 10}, {12, 12}, {30, 209}}},
        {"25", 1, {{10, 100}, {101, 151}, {152, 160}}}, // adjacent, the first two sharing frame 50
        {"30000/1001", 1, {{50, 250}, {348, 419}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString rate = QString::fromLatin1(c.rate);
        SCOPED_TRACE(QStringLiteral("%1 fps, mode %2").arg(rate).arg(c.mode).toStdString());
        Rig r;
        // The slash in 30000/1001 has to go, as it would otherwise name a folder in the path.
        const QString video = vidoptest::numbered(
            QStringLiteral("every-%1.avi").arg(QString(rate).replace(u'/', u'_')), 210, {64, 48}, rate);
        r.ctrl.vws_vidLoadFile(video, c.mode);
        ASSERT_EQ(r.ctrl.m_NumVws, 1);
        CTL& tl = *r.ctrl.Vws(0)->m_TL;
        tltest::dragRangesTo(tl, c.ranges);
        // Checks that the drags landed on the intended pictures, so that a wrong range is not
        // mistaken for a fault in the save.
        ASSERT_EQ(tltest::rangeFrames(tl), c.ranges);
        // In fields two pictures make one frame, so dividing by 2 gives the frame: fields 100 and
        // 101 both fall on frame 50, and field 419 on 209, the last of the 210 frames. In full
        // frames the numbers stay as they are.
        const int per = c.mode == 1 ? 2 : 1;
        tltest::FrameRanges frames;
        for (const auto& [first, last] : c.ranges)
            frames.emplace_back(first / per, std::min(last / per, 209));
        const std::vector<int32_t> want = tltest::everyFrame(frames);
        // A name of its own for each case, so the result of an earlier case cannot pass for this
        // one.
        const QString file = target(QStringLiteral("every-saved-%1.avi").arg(++n));
        dlg->fileAnswers.push_back(QStringList{file});
        MergeCutDone done(r);
        r.ctrl.vw_save(0, true, false);
        ASSERT_TRUE(done.wait());
        Saved s(file);
        ASSERT_EQ(s.rc, 0);
        // Has to hold before the loop, which uses the saved frame's index to look into the
        // expected list.
        ASSERT_EQ(s.frames(), int(want.size()));
        for (int i = 0; i < s.frames(); ++i)
            ASSERT_EQ(testsupport::readFrameNumber(s.frame(i)), want[std::size_t(i)]) << i;
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// Three kinds of save are each given four names that lead to an open file: its plain path, a
// symbolic link to it, a path that goes through a subfolder and back, and a link to an open
// picture. A comparison of bare path strings would miss the last three. Each of the twelve
// attempts must add exactly one box and leave the files, the links and the folder listing
// unchanged.
TEST(Save, ATargetThatLeadsToAFileOpenInAViewIsRefused) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    const QString a = vidoptest::numbered("open-a.avi", 5, {64, 48});
    r.add(1, a);
    r.add(1, vidoptest::numbered("open-b.avi", 5, {64, 48}));
    // A still picture is open as a one-frame video too.
    const QString picture = target("open-c.png");
    ASSERT_TRUE(testsupport::numberedFrame(7, {64, 48}).save(picture));
    r.add(1, picture);
    r.ctrl.setVidOp(VIDOP_SPLIT);
    const QString dir = testsupport::hermeticRoot();
    const QString link = target("link-to-open-a.avi"), pictureLink = target("link-to-open-c.png");
    // QFile::link takes the existing file first and the name of the link second.
    ASSERT_TRUE(QFile::link(a, link));
    ASSERT_TRUE(QFile::link(picture, pictureLink));
    // The subfolder has to exist, or the system could not follow "sub/.." back to the root.
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("sub")));
    const QString dotted = dir + QStringLiteral("/sub/../open-a.avi");
    const QByteArray before = [&] {
        QFile f(a);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Listed after the links are made, so they belong to the state to be kept. The System and
    // Hidden filters also bring in links that lead nowhere and dot files, so leftovers of that
    // sort would be noticed.
    const QStringList filesBefore = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
    struct Kind {
        const char* what;
        std::function<void()> save;
    };
    // vw_saveFrame takes no view and works on the one in focus, so view 1 is focused first; the
    // other two kinds are given an index. None of the three saves view 0, the view that holds the
    // first file, so the refusal has to look at the files of other views too.
    const Kind kinds[] = {
        {"a frame",
         [&] {
             r.ctrl.vw_focus(1);
             r.ctrl.vw_saveFrame();
         }},
        {"play ranges", [&] { r.ctrl.vw_save(1, true, false); }},
        {"a derived video", [&] { r.ctrl.vw_save(r.ctrl.m_VwIdxOp, true, false); }},
    };
    std::size_t asked = 0;
    for (const Kind& k : kinds)
        for (const QString& name : {a, link, dotted, pictureLink}) {
            SCOPED_TRACE(std::string(k.what) + " as " + name.toStdString());
            dlg->fileAnswers.push_back(QStringList{name});
            k.save();
            // The counter rises with each attempt, so an attempt that shows no box, or more than
            // one, fails at its own name and kind.
            ASSERT_EQ(rec->boxes.size(), ++asked);
            EXPECT_EQ(rec->boxes.back().text, QStringLiteral("Not possible, because File already open!"));
            EXPECT_EQ(rec->boxes.back().style, 16);
        }
    // Without Save as, a file view's own file is refused the same way.
    r.ctrl.vw_save(0, false, false);
    ASSERT_EQ(rec->boxes.size(), asked + 1);
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Reading the target alone would not show that a save had replaced the link with a plain file,
    // so the link itself is checked as well.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), a);
    EXPECT_EQ(testsupport::readFrameNumber(QImage(picture)), 7);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden), filesBefore);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
}

// The save has to leave field mode to get frame numbers, and must then restore the whole mode
// word, not just its low byte.
TEST(Save, FieldsAreSwitchedOffForTheFrameNumbersAndBackWithRotationAndMirror) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.ctrl.vws_vidLoadFile(vidoptest::numbered("fields.avi", 10, {64, 48}), 1);
    r.ctrl.vw_rotate(0, 90);
    r.ctrl.vw_mirror(0);
    // The low byte is the file mode, 1 for fields. After the rotation and the mirror the bits 256
    // and 2048 are set as well, so comparing the full word later covers all three settings at
    // once.
    const int32_t word = r.ctrl.Vws(0)->m_AviMode;
    ASSERT_EQ(word & 0xFF, 1);
    ASSERT_NE(word & 256, 0);
    ASSERT_NE(word & 2048, 0);
    const QString file = target("fields-saved.avi");
    dlg->fileAnswers.push_back(QStringList{file});
    MergeCutDone done(r);
    r.ctrl.vw_save(0, true, false);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(r.ctrl.Vws(0)->m_AviMode, word);
    EXPECT_TRUE(r.ctrl.Vws(0)->Fields());
    Saved s(file);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.frames(), 10); // whole frames, as the file has them
    EXPECT_EQ(r.ctrl.m_NumVws, 1);
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// Fields 99 and 98 both belong to frame 49. Going to full frames and back by number alone gives 99
// / 2 * 2 = 98, so the odd field shows whether the save puts the view back on the field it left;
// the even one must stay put too.
TEST(Save, SavingPlayRangesInFieldsLeavesTheViewOnItsField) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.ctrl.vws_vidLoadFile(vidoptest::numbered("fields-stay.avi", 60, {64, 48}), 1);
    CVw& v = *r.ctrl.Vws(0);
    for (int field : {99, 98}) {
        SCOPED_TRACE(field);
        // At 25 frames a second there are 50 fields a second, so field 99 starts at 1.98 s.
        v.m_TL->time_goto(field / 50.0);
        ASSERT_EQ(v.vxVVw_AVIFrame(), field);
        const double t = v.m_TL->m_Time;
        dlg->fileAnswers.push_back(QStringList{target(QStringLiteral("fields-stay-%1.avi").arg(field))});
        MergeCutDone done(r);
        r.ctrl.vw_save(0, true, false);
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(v.vxVVw_AVIFrame(), field);
        // Compared exactly, without a tolerance: the time must be the very value it had, not one
        // worked out again from a frame number.
        EXPECT_EQ(v.m_TL->m_Time, t);
        EXPECT_TRUE(v.Fields());
    }
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// A target that cannot be created still ends in the done event, and that is where the pointer
// comes back. The save was asked to open its result, yet the view count has to stay at 1.
TEST(Save, AMergeCutThatCannotWriteReportsAndGivesThePointerBack) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("nowhere.avi", 5, {64, 48}));
    const QString file = target("no/such/folder/x.avi");
    dlg->fileAnswers.push_back(QStringList{file});
    MergeCutDone done(r);
    r.ctrl.vw_save(0, true, true);
    ASSERT_TRUE(done.wait());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.contains(
        file + QStringLiteral("\r\nThe folder does not exist. (AVIMergeCut() = ")))
        << rec->boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(r.ctrl.m_NumVws, 1);
}

// The test pumps no events between the two calls, so the second request meets the first save still
// at work. It must be turned down with a box that names its own target, and the first file must
// still be finished.
TEST(Save, ASecondSaveWhileOneRunsSaysSoInWords) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("busy.avi", 50, {64, 48}));
    const QString first = target("busy-1.avi"), second = target("busy-2.avi");
    dlg->fileAnswers.push_back(QStringList{first});
    dlg->fileAnswers.push_back(QStringList{second});
    r.ctrl.vw_save(0, true, false);
    r.ctrl.vw_save(0, true, false);
    QElapsedTimer t;
    t.start();
    // Waits for the first file to appear under its name, for 30 seconds at most. The loop also
    // lets the running save deliver its events.
    while (!QFile::exists(first) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              "ERROR\r\nCVwCtrl.vw_saveFileVw(): " + second +
                  "\r\nA save is still running; wait until it has finished. (AVIMergeCut() = -20)");
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
}

TEST(Save, ADerivedVideoOfTwoSourcesRunsToTheLongerOne) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("long.avi", 12, {128, 96}));
    r.add(1, vidoptest::numbered("short.avi", 8, {128, 96}));
    r.ctrl.setVidOp(VIDOP_SPLIT);
    const QString file = target("split-saved.avi");
    dlg->fileAnswers.push_back(QStringList{file});
    // A derived video is written before vw_save returns, so the file can be read straight away and
    // no done event is awaited, unlike a save of play ranges.
    r.ctrl.vw_save(r.ctrl.m_VwIdxOp, true, true);
    Saved s(file);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.frames(), 12);
    EXPECT_EQ(s.size(), QSize(128, 96));
    EXPECT_FLOAT_EQ(s.avi->frameRate(), 25.f);
    // Row of two, 24 pixels down: the second source repeats its last frame.
    const QRect left(0, 24, 64, 48), right(64, 24, 64, 48);
    EXPECT_EQ(testsupport::readFrameNumber(s.frame(0), left), 0);
    EXPECT_EQ(testsupport::readFrameNumber(s.frame(0), right), 0);
    EXPECT_EQ(testsupport::readFrameNumber(s.frame(11), left), 11);
    // The short source has 8 frames, so its last number is 7, and that is still shown beside
    // number 11 of the long one.
    EXPECT_EQ(testsupport::readFrameNumber(s.frame(11), right), 7);
    // Opened in full frames as a new view that joins the selection.
    ASSERT_EQ(r.ctrl.m_NumVws, 4);
    EXPECT_EQ(r.ctrl.Vws(3)->m_AviFileName, file);
    EXPECT_EQ(r.ctrl.Vws(3)->m_AviMode & 0xFF, 0);
    EXPECT_TRUE(r.ctrl.Vws(3)->m_Selected);
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
    // Qt keeps override cursors on a stack and returns null only when each one set has been
    // restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(Save, ACancelledCodecChoiceWritesNothingWithoutAMessage) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("codec.avi", 5, {64, 48}));
    r.ctrl.setVidOp(VIDOP_SPLIT);
    // An empty result from the chooser stands for a cancelled choice. The earlier chooser is kept
    // and put back right after the save, because the setting outlives this test.
    const auto prev =
        vxavi::setCodecChooser([](quintptr, vxavi::AviCodec, const QString&) { return std::nullopt; });
    const QString file = target("cancelled.avi");
    dlg->fileAnswers.push_back(QStringList{file});
    r.ctrl.vw_save(r.ctrl.m_VwIdxOp, true, false);
    vxavi::setCodecChooser(prev);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

// A mixer that blends by taking the first picture, and fails from the n-th blend on.
class FailingMixer final : public vidoptest::StubMixer {
public:
    // Static, because the mixer is created through its class id and the test has no pointer to the
    // object. The count of calls belongs to the object and starts at 0 with each new mixer.
    static inline int failFrom = 1000;
    int calls = 0;
    com::HRESULT mixPictures(com::IPictureDisp* a, com::IPictureDisp*, com::IUnknown** result) override {
        if (++calls >= failFrom)
            return com::E_FAIL;
        // The new picture is made before the old one in the result is released, so this also works
        // if both are the same object. detach() passes the reference on to the caller, so p does
        // not release it.
        com::Ptr<com::IUnknown> p = com::createPicture(com::pictureImage(a));
        if (*result)
            (*result)->Release();
        *result = p.detach();
        return com::S_OK;
    }
};

TEST(Save, ARendererThatFailsStopsTheSaveWithOneMessageAndLeavesNoFile) {
    testsupport::ScopedFakeDialogs dlg;
    // The round without a file comes first, so its folder listing is not disturbed by the file
    // that the second round creates and keeps.
    for (const bool existed : {false, true}) {
        testsupport::ScopedMsgRecorder rec;
        Rig r;
        r.add(2, vidoptest::numbered("fail.avi", 10, {64, 48}));
        // Registers the stub under the class id of the real mixer, so the controller creates the
        // stub when the operation is set. It therefore has to come before setVidOp.
        ASSERT_EQ(com::registerClass<FailingMixer>(vxvidmix::CLSID_VxVidMix,
                                                   QString::fromLatin1(vxvidmix::kProgId)),
                  com::S_OK);
        FailingMixer::failFrom = 5; // the live render and three frames of the file succeed
        r.ctrl.setVidOp(VIDOP_MIX);
        const QString file = target(existed ? "fail-existing.avi" : "fail-new.avi");
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        dlg->fileAnswers.push_back(QStringList{file});
        r.ctrl.vw_save(r.ctrl.m_VwIdxOp, true, true);
        // The real mixer and the limit are put back before the first ASSERT after the save, since
        // a failed ASSERT leaves the test at once and later tests would meet the stub.
        vxvidmix::registerVxVidMix();
        FailingMixer::failFrom = 1000;
        ASSERT_EQ(rec->boxes.size(), 1u) << existed;
        EXPECT_TRUE(rec->boxes[0].text.contains(QStringLiteral("CVwCtrl.vidOpOut_mixSave()")));
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The old content must survive a save that failed after some frames had already been
            // rendered, so the target may not be truncated at the start.
            EXPECT_EQ(f.readAll(), QByteArray("kept"));
        } else {
            EXPECT_FALSE(QFile::exists(file));
        }
        // Nothing was opened; no hourglass stays.
        EXPECT_EQ(r.ctrl.m_NumVws, 3);
        EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The pattern also finds a partial file whose name begins like the target's. The source,
        // fail.avi, has no hyphen and is not counted.
        const QStringList left = QDir(testsupport::hermeticRoot()).entryList({QStringLiteral("fail-*")});
        EXPECT_EQ(left.size(), existed ? 1 : 0) << left.join(' ').toStdString();
    }
}

// A disk that the system refuses to write to part way (a file size limit here), whether a derived
// video is saved frame by frame or play ranges are merge-cut: the save returns, one box says why in
// the program's own words, no file is left and the pointers come back.
TEST(Save, AWriteRefusedPartWaySaysTheSystemsReason) {
    testsupport::ScopedFakeDialogs dlg;
    // Made before the size limit is set, as the limit would stop the making of this file as well.
    const QString source = vidoptest::numbered("limit-source.avi", 40, {640, 480});
    // Said as the program says it, not in the system's words.
    const QString reason = QStringLiteral("The file is larger than the system allows.");
    for (const bool derived : {true, false}) {
        SCOPED_TRACE(derived ? "derived video" : "play ranges");
        testsupport::ScopedMsgRecorder rec;
        Rig r;
        r.add(derived ? 2 : 1, source);
        if (derived)
            r.ctrl.setVidOp(VIDOP_SPLIT);
        const int32_t idx = derived ? r.ctrl.m_VwIdxOp : 0;
        const QString file = target(derived ? "limited-derived.avi" : "limited-ranges.avi");
        dlg->fileAnswers.push_back(QStringList{file});
        {
            // The limit lasts only to the closing brace, so the checks below run without it.
            writefixture::FileSizeLimit limit(16 * 1024);
            ASSERT_TRUE(limit.ok());
            if (derived) {
                r.ctrl.vw_save(idx, true, true);
            } else {
                // The merge-cut goes on writing after vw_save has returned, so the wait has to end
                // before the limit is lifted.
                MergeCutDone done(r);
                r.ctrl.vw_save(idx, true, true);
                ASSERT_TRUE(done.wait());
            }
        }
        ASSERT_EQ(rec->boxes.size(), 1u);
        // Both ways of saving report the same result, -12, and the same reason; only the name of
        // the call in brackets differs.
        const QString call = derived ? QStringLiteral("AVIWriteAppendFrame") : QStringLiteral("AVIMergeCut");
        EXPECT_TRUE(rec->boxes[0].text.endsWith(file + "\r\n" + reason + " (" + call + "() = -12)"))
            << rec->boxes[0].text.toStdString();
        EXPECT_FALSE(rec->boxes[0].text.contains(QStringLiteral("The disk is full.")));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QDir(testsupport::hermeticRoot()).entryList({QStringLiteral("limited-*")}).isEmpty());
        // Two sources and the output view make 3, the plain file view makes 1: a failed save opens
        // nothing, although it was asked to.
        EXPECT_EQ(r.ctrl.m_NumVws, derived ? 3 : 1);
        EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// A mixer that blends by taking the first picture; its n-th blend is where the system asks the
// program to end.
class EndingMixer final : public vidoptest::StubMixer {
public:
    // Both values are static so that the test can set them, and read the count after the save,
    // without reaching the mixer object.
    static inline int endAt = 1000;
    static inline int calls = 0;
    com::HRESULT mixPictures(com::IPictureDisp* a, com::IPictureDisp*, com::IUnknown** result) override {
        // Equality raises the request at one blend only, and that blend still succeeds. The save
        // therefore has to notice the request itself; no error from the mixer stops it.
        if (++calls == endAt)
            svc::g_endRequested = true;
        com::Ptr<com::IUnknown> p = com::createPicture(com::pictureImage(a));
        if (*result)
            (*result)->Release();
        *result = p.detach();
        return com::S_OK;
    }
};

// The system's request to end the program while a derived video is saved: the save stops before the
// next frame, without a box, and leaves the target as it was; the close is not held up.
TEST(Save, ADerivedSaveStopsAtTheSystemsRequestToEnd) {
    testsupport::ScopedFakeDialogs dlg;
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        testsupport::ScopedMsgRecorder rec;
        Rig r;
        r.add(2, vidoptest::numbered("ending.avi", 30, {64, 48}));
        ASSERT_EQ(
            com::registerClass<EndingMixer>(vxvidmix::CLSID_VxVidMix, QString::fromLatin1(vxvidmix::kProgId)),
            com::S_OK);
        // The count is shared by all mixer objects, so each round has to start it again from 0.
        EndingMixer::calls = 0;
        EndingMixer::endAt = 4; // the live render, then three frames of the file
        r.ctrl.setVidOp(VIDOP_MIX);
        const QString file = target(existed ? "ending-existing.avi" : "ending-new.avi");
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        dlg->fileAnswers.push_back(QStringList{file});
        r.ctrl.vw_save(r.ctrl.m_VwIdxOp, true, true);
        // The flag is read first and cleared at once, ahead of any check that could leave the
        // test, because a request left standing would reach the tests that follow.
        const bool requested = svc::endRequested();
        svc::g_endRequested = false;
        vxvidmix::registerVxVidMix();
        EXPECT_TRUE(requested);
        // One live render and three frames of the file make 4. A fifth blend would mean that the
        // save had started another frame after the request.
        EXPECT_EQ(EndingMixer::calls, 4);
        EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("kept"));
        } else {
            EXPECT_FALSE(QFile::exists(file));
        }
        const QStringList left = QDir(testsupport::hermeticRoot()).entryList({QStringLiteral("ending-*")});
        EXPECT_EQ(left.size(), existed ? 1 : 0) << left.join(' ').toStdString();
        EXPECT_EQ(r.ctrl.m_NumVws, 3);
        EXPECT_FALSE(r.ctrl.busy());
        EXPECT_EQ(r.ctrl.m_picPanel->mousePointer(), 0);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // Removes the file kept in the second round, so that it does not turn up in later
        // listings; in the first round there is normally nothing to remove.
        QFile::remove(file);
    }
}

// The end of the program stops a range save at once (its signal handler stops every merge-cut), even
// while the close still waits: the done event that follows says nothing and opens nothing, and the
// target is as it was.
TEST(Save, ARangeSaveStoppedForTheEndOfTheProgramSaysNothing) {
    testsupport::ScopedFakeDialogs dlg;
    // Made once for both rounds, and long, with 300 frames, so that the merge-cut still has work
    // to do when it is stopped.
    const QString source = vidoptest::numbered("ending-range.avi", 300, {64, 48});
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        testsupport::ScopedMsgRecorder rec;
        Rig r;
        r.add(1, source);
        const QString file = target(existed ? "ending-range-existing.avi" : "ending-range-new.avi");
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("kept");
        }
        dlg->fileAnswers.push_back(QStringList{file});
        MergeCutDone done(r);
        r.ctrl.vw_save(0, true, true);
        // Called straight after vw_save, with no events pumped by the test in between, so the stop
        // comes before the test has seen a done event.
        vxavi::MergeCut::abortAll();
        // A stopped merge-cut must still raise its done event once and give the pointer back,
        // which wait() checks.
        ASSERT_TRUE(done.wait());
        EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
        if (existed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("kept"));
        } else {
            EXPECT_FALSE(QFile::exists(file));
        }
        // The source, ending-range.avi, has no hyphen after "range" and so stays out of the count.
        const QStringList left =
            QDir(testsupport::hermeticRoot()).entryList({QStringLiteral("ending-range-*")});
        EXPECT_EQ(left.size(), existed ? 1 : 0) << left.join(' ').toStdString();
        EXPECT_EQ(r.ctrl.m_NumVws, 1);
        QFile::remove(file);
    }
}

TEST(Save, AFrameIsSavedAsTheViewShowsIt) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(2, vidoptest::numbered("frame.avi", 10, {64, 48}));
    r.vv(1).setAVIFrame(5);
    // Taken before saving, so the files are compared with what the view showed at that moment.
    const QImage shown = r.frame(1, 5);
    const QString png = target("frame.png"), jpg = target("frame.jpg");
    dlg->fileAnswers.push_back(QStringList{png});
    dlg->fileAnswers.push_back(QStringList{jpg});
    r.ctrl.vw_saveFrame();
    r.ctrl.vw_saveFrame();
    ASSERT_EQ(dlg->fileRequests.size(), 2u);
    EXPECT_EQ(dlg->fileRequests[0].defaultExt, QStringLiteral("png"));
    // PNG loses nothing, so the pixels can be compared exactly. Both sides need the same pixel
    // format, because images in different formats do not compare equal.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), shown);
    const QImage j(jpg);
    // JPEG changes pixel values, so only the size and the readable number are checked.
    EXPECT_EQ(j.size(), shown.size());
    EXPECT_EQ(testsupport::readFrameNumber(j), 5);
    // The output view: what it shows.
    r.ctrl.setVidOp(VIDOP_SPLIT);
    // vw_saveFrame follows the focus, so the output view has to be focused before its picture can
    // be saved.
    r.ctrl.vw_focus(r.ctrl.m_VwIdxOp);
    const QString out = target("out.png");
    dlg->fileAnswers.push_back(QStringList{out});
    r.ctrl.vw_saveFrame();
    EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_RGB32), r.shown());
    // A place that cannot be written is reported, not taken for saved.
    dlg->fileAnswers.push_back(QStringList{target("no/such/folder/x.png")});
    r.ctrl.vw_saveFrame();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(
        rec->boxes[0].text.endsWith(QStringLiteral("\r\nThe folder does not exist. (SavePicture() = -28)")))
        << rec->boxes[0].text.toStdString();
    // Nor a place where no file can be made, though that file system has no room at all: the
    // system's reason is given, not a full disk.
    dlg->fileAnswers.push_back(QStringList{QStringLiteral("/proc/frame.png")});
    r.ctrl.vw_saveFrame();
    ASSERT_EQ(rec->boxes.size(), 2u);
    const QString& proc = rec->boxes[1].text;
    EXPECT_FALSE(proc.contains(QStringLiteral("The disk is full."))) << proc.toStdString();
    // Which of the two sentences appears depends on the error the system gives for this place, so
    // either is accepted; a full disk is ruled out above.
    EXPECT_TRUE(proc.contains(QStringLiteral("\r\nThe folder cannot be written to. (SavePicture() = -22)")) ||
                proc.contains(QStringLiteral("\r\nThe file could not be written: ")))
        << proc.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/frame.png")));
}

// An extension that is not a picture type the program writes is kept and .png is added behind it,
// so typed.tif becomes typed.tif.png. A known one is recognised in capitals too, and the name then
// stays as typed.
TEST(Save, AFrameNameWithoutAPictureTypeTheProgramWritesGetsThePngExtension) {
    testsupport::ScopedMsgRecorder rec;
    testsupport::ScopedFakeDialogs dlg;
    Rig r;
    r.add(1, vidoptest::numbered("typed-source.avi", 3, {64, 48}));
    const struct {
        const char* typed;
        const char* written;
        const char* format;
    } cases[] = {
        {"typed.tif", "typed.tif.png", "png"}, {"typed.avi", "typed.avi.png", "png"},
        {"typed", "typed.png", "png"},         {"typed.JPG", "typed.JPG", "jpeg"},
        {"typed.bmp", "typed.bmp", "bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dlg->fileAnswers.push_back(QStringList{target(QString::fromLatin1(c.typed))});
        r.ctrl.vw_saveFrame();
        const QString written = target(QString::fromLatin1(c.written));
        // The format is empty if the file is missing or cannot be read, so this also proves that
        // the file was written.
        EXPECT_EQ(QImageReader(written).format(), QByteArray(c.format));
        // The texts are compared with strcmp, as comparing the two pointers would say nothing
        // about their content. Where the name was changed, no file may exist under the typed one.
        if (std::strcmp(c.typed, c.written) != 0) {
            EXPECT_FALSE(QFileInfo::exists(target(QString::fromLatin1(c.typed))));
        }
    }
    // The dialog offers the picture types the program writes, PNG first.
    const QStringList types = forms::qtNameFilters(dlg->fileRequests.front().filter);
    // Has to hold before front() is used on the list.
    ASSERT_FALSE(types.isEmpty());
    EXPECT_TRUE(types.front().startsWith(QStringLiteral("PNG ")));
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

TEST(Save, TheClipboardReceivesTheWholeFrameAtFullSize) {
    testsupport::ScopedMsgRecorder rec;
    Rig r;
    r.add(2, vidoptest::numbered("clip.avi", 10, {64, 48}));
    r.vv(1).setAVIFrame(7);
    // Zoom and offsets make the visible part differ from the whole frame, so a copy of just what
    // is on screen would fail the comparison. All three must read the same after the copy.
    r.vv(1).setZoom(200);
    r.vv(1).setHorizontalOffset(10);
    r.vv(1).setVerticalOffset(5);
    // Emptied first, so that a picture left by an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    r.ctrl.vw_copy2Clipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), r.frame(1, 7));
    EXPECT_EQ(r.vv(1).Zoom(), 200);
    EXPECT_EQ(r.vv(1).HorizontalOffset(), 10);
    EXPECT_EQ(r.vv(1).VerticalOffset(), 5);
    r.ctrl.setVidOp(VIDOP_MIX);
    // The copy, like saving a frame, takes the view in focus, here the output of the mix.
    r.ctrl.vw_focus(r.ctrl.m_VwIdxOp);
    r.ctrl.vw_copy2Clipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), r.shown());
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
}

} // namespace
