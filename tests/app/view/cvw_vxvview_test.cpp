// The view on the real view control, served by its component library.
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "tests/app/view/viewfakes.h"

#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/videofixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

using RealControl = vwtest::RealViewControl;

// Every row reopens the same 25-frame, 64x48 clip on one view with another mode word. Mode 1
// counts fields, so 25 frames become 50; mode 256 swaps the sides to 48x64. The last row leaves 25
// frames at 64x48, and the steps after the loop rely on that: frame 17 lies within 0 to 24.
TEST_F(RealControl, OpensModesZoomsAndShowsFrames) {
    const QString file = vwtest::video("clip.mp4");
    forms::Form form;
    form.resize(400, 400);
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    ASSERT_NE(vw.vxVVw(), nullptr);
    // If this cast succeeded, the factory for ReaderViewCtl would still be answering and the test
    // would not touch the library's control at all.
    EXPECT_EQ(dynamic_cast<vwtest::ReaderViewCtl*>(vw.m_vxVVw), nullptr);
    vw.setXYWH(0, 0, 320, 280);
    const struct {
        int32_t mode, frames, w, h;
    } cases[] = {{0, 25, 64, 48}, {1, 50, 64, 48}, {256, 25, 48, 64}, {2048, 25, 64, 48}};
    for (const auto& c : cases) {
        ASSERT_TRUE(vw.vidLoadFile(file, c.mode)) << c.mode;
        EXPECT_EQ(vw.m_AviNumFrames, c.frames);
        EXPECT_EQ(vw.m_AviWidth, c.w);
        EXPECT_EQ(vw.m_AviHeight, c.h);
        EXPECT_EQ(vw.vxVVw()->AVIFrame(), 0);
    }
    vw.m_TL->fra_goto(17);
    EXPECT_EQ(vw.vxVVw()->AVIFrame(), 17);
    vw.ctrls_resize();
    // Zoom is put on a known value first, because one zoomIn step adds a single percent: 100
    // becomes 101.
    vw.m_vxVVw_zoom100();
    EXPECT_EQ(vw.vxVVw()->Zoom(), 100);
    vw.m_vxVVw_zoomIn();
    EXPECT_EQ(vw.vxVVw()->Zoom(), 101);
    vw.setSelected(true);
    ASSERT_TRUE(vw.m_picOp);
    EXPECT_EQ(com::pictureImage(vw.m_picOp.get()).size(), QSize(64, 48));
    vw.preTerminate();
    // preTerminate has to take the view's controls off the form while the form still exists; form
    // and ctrl are declared before vw so that they outlive it.
    EXPECT_EQ(form.controls().Count(), 0);
}

TEST_F(RealControl, FilesThatCannotBeShownAreExplainedInWords) {
    testsupport::ScopedMsgRecorder rec;
    M_Rc::rcOffset = 4000;
    // rcOffset is static and shared by the tests in this process. The guard puts it back to 0 even
    // when an ASSERT returns early.
    const auto german = qScopeGuard([] { M_Rc::rcOffset = 0; });
    const QString root = testsupport::hermeticRoot();
    // The local QFile closes on return, so the bytes are on disk before the view opens the file.
    // EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(root + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString sound = root + "/sound-only.wav";
    // runFfmpeg answers with an empty string on success. The result is a valid media file with
    // sound only, which takes a different refusal from the text file above.
    ASSERT_EQ(testsupport::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", sound}), QString());
    const struct {
        QString file;
        const char* sentence;
    } cases[] = {
        {write("empty.mp4", {}), "The file is empty."},
        {write("notes.avi", "Notes of the training, not a video.\n"),
         "The file is not a video, or its format is not supported."},
        {sound, "The file has no video stream."},
    };
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    for (const auto& c : cases) {
        // Clearing the recorder for each file makes the count of one mean that this failed open
        // spoke exactly once.
        rec->boxes.clear();
        EXPECT_FALSE(vw.vidLoadFile(c.file, 1));
        ASSERT_EQ(rec->boxes.size(), 1u) << c.file.toStdString();
        // The box text has three lines parted by CR LF: a heading, the call with the file, and the
        // sentence with its code. Only the minus sign of the code is compared, so its value may
        // differ between the cases.
        const QStringList lines = rec->boxes[0].text.split("\r\n");
        ASSERT_EQ(lines.size(), 3) << rec->boxes[0].text.toStdString();
        EXPECT_EQ(lines[1], "CVw.vidLoadFile(): " + c.file);
        EXPECT_TRUE(lines[2].startsWith(QLatin1String(c.sentence) + " (AVIOpen() = -"))
            << lines[2].toStdString();
    }
    vw.preTerminate();
}

TEST_F(RealControl, TheControlsOwnBoxesSpeakTheProgramsLanguage) {
    testsupport::ScopedMsgRecorder rec;
    ASSERT_TRUE(MRc::Init());
    const auto german = qScopeGuard([] { M_Rc::rcOffset = 0; });
    QFile notFrames(testsupport::hermeticRoot() + "/notes.frm");
    ASSERT_TRUE(notFrames.open(QIODevice::WriteOnly));
    notFrames.write(QByteArray(200, 'x'));
    // notFrames lives until the end of the test, so it must be closed by hand for its 200 bytes to
    // reach the disk before the first load.
    notFrames.close();
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    M_Rc::rcOffset = 4000;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    // Korean has no texts of its own: the program shows English, and so does the control.
    const struct {
        int32_t offset;
        const char* caption;
        const char* text;
    } cases[] = {
        {4000, "Error", "The file is not a frame file (FRM)."},
        {16000, "Erreur", "Le fichier n'est pas un fichier d'images (FRM)."},
        {20000, "Error", "The file is not a frame file (FRM)."},
        {0, "Fehler", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        M_Rc::rcOffset = c.offset;
        // The view and its control were created once, under offset 4000. This call hands the new
        // language to the living view, so it stands after the assignment and before the load that
        // brings up the box.
        vw.ctrls_setRcStr();
        rec->boxes.clear();
        EXPECT_FALSE(vw.vidLoadFile(notFrames.fileName(), 0));
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].title, QString::fromUtf8(c.caption));
        // The German row has no text, only a caption; the check also keeps a null pointer out of
        // fromUtf8.
        if (c.text) {
            EXPECT_EQ(rec->boxes[0].text, notFrames.fileName() + "\n" + QString::fromUtf8(c.text));
        }
    }
    vw.preTerminate();
}

// A frame file that is refused is said once: by the control where it says why itself, else by the
// view with the file and the reason.
TEST_F(RealControl, ARefusedFrameFileIsSaidOnce) {
    testsupport::ScopedMsgRecorder rec;
    M_Rc::rcOffset = 4000;
    const auto german = qScopeGuard([] { M_Rc::rcOffset = 0; });
    const QString root = testsupport::hermeticRoot();
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(root + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QByteArray version101(128, '\0');
    // The mark is eight characters long, so the replacement keeps the array at 128 bytes. With the
    // mark in place the file is taken for a frame file and refused for its version instead.
    version101.replace(0, 8, "VEXAHISP");
    version101[8] = char(128);
    version101[12] = char(101);
    const QString folder = root + "/frames.FRM";
    // A folder under a frame file's name makes the read itself fail. Here the view gives the
    // reason. The spellings .frm, .Frm and .FRM also show that the case of the extension does not
    // matter.
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString file;
        const char* title;
        const char* text; // the whole text, or the start of the view's second line
    } cases[] = {
        {write("notes.frm", QByteArray(200, 'x')), "Error", "The file is not a frame file (FRM)."},
        {write("empty.Frm", {}), "Error", "The file is not a frame file (FRM)."},
        {write("old.frm", version101), "Error", "This version of the frame file is not supported."},
        {folder, "Velmora", "The file cannot be read: not a regular file"},
    };
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        rec->boxes.clear();
        EXPECT_FALSE(vw.vidLoadFile(c.file, 0));
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].title, QLatin1String(c.title));
        // The title tells who spoke. The control's own box holds the file, a line feed and the
        // sentence; the view's box has its heading and CR LF line ends.
        if (rec->boxes[0].title == "Error")
            EXPECT_EQ(rec->boxes[0].text, c.file + "\n" + QLatin1String(c.text));
        else
            EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nCVw.vidLoadFile(): " + c.file + "\r\n" +
                                                      QLatin1String(c.text)))
                << rec->boxes[0].text.toStdString();
    }
    vw.preTerminate();
}

TEST_F(RealControl, ReopenOfAVanishedFileLeavesNoLiveControl) {
    testsupport::ScopedMsgRecorder rec;
    M_Rc::rcOffset = 4000;
    const auto german = qScopeGuard([] { M_Rc::rcOffset = 0; });
    const QString file = testsupport::hermeticRoot() + "/vanishing.mp4";
    // The test deletes its file, so it works on a copy: clip.mp4 is made once per name and shared
    // with other tests.
    ASSERT_TRUE(QFile::copy(vwtest::video("clip.mp4"), file));
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    vw.setXYWH(0, 0, 320, 280);
    ASSERT_TRUE(vw.vidLoadFile(file, 0));
    ASSERT_TRUE(QFile::remove(file));
    // Going from mode 0 to fields needs the file opened again, which fails now that it is gone.
    // The view must then fall back to mode 0 with the control hidden and the timeline disabled,
    // not keep showing the old picture.
    vw.setFields(true);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              "ERROR\r\nCVw.vidLoadFile(): " + file +
                  "\r\nThe file cannot be read: No such file or directory (AVIOpen() = -1)");
    EXPECT_EQ(vw.m_AviMode, 0);
    EXPECT_FALSE(vw.m_vxVVw->visible());
    EXPECT_FALSE(vw.m_TL->m_Enabled);
    // The file is back: the next mode change opens it and the view is live again.
    ASSERT_TRUE(QFile::copy(vwtest::video("clip.mp4"), file));
    vw.setFields(true);
    EXPECT_EQ(vw.m_AviMode, 1);
    EXPECT_EQ(vw.vxVVw()->AVINumberOfFrames(), 50);
    EXPECT_TRUE(vw.m_vxVVw->visible());
    EXPECT_TRUE(vw.m_TL->m_Enabled);
    vw.preTerminate();
}

} // namespace
