/*
 * Runs the open and save helpers of M_File against scripted dialogs. A test queues answers in the
 * fake, calls a helper with a form, and then checks both the returned text and the request that
 * the fake recorded; answers are used in the order they were queued. A null answer stands for
 * Cancel, while errors raised before a dialog opens show up as recorded message boxes. The form is
 * checked as well, since the helpers may leave no control behind on it.
 */
#include "app/services/m_file.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "platform/forms/fso.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace {

class FileDlg : public ::testing::Test {
protected:
    // Offset 4000 selects the English texts, which the literal titles below rely on.
    void SetUp() override {
        MRc::Init();
        M_Rc::rcOffset = 4000;
    }
    // Removed controls may wait for a deferred delete event, and no event loop runs here to
    // deliver it. The form still exists at this point, as members are destroyed after TearDown.
    void TearDown() override {
        M_Rc::rcOffset = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    testsupport::ScopedFakeDialogs dlg;
    forms::Form frm;
};

// Several files come back as the folder followed by bare names, with a NUL between the parts, so
// the space in "a b.avi" splits nothing. A single file comes back as its full path.
TEST_F(FileDlg, OpenWithTwoFilesGivesFolderAndNamesSeparatedByNul) {
    auto* panel = frm.controls().Add("VB.PictureBox", "panel");
    dlg->fileAnswers = {QStringList({"/v/a b.avi", "/v/c.mp4"}), QStringList({"/v/one.avi"})};
    const QString filter = "Videos|*.avi;*.mp4";
    const QString got = M_File::dlgFileOpen(&frm, panel, "/v", "", filter, 0x200);
    EXPECT_EQ(got.split(QChar(0)), QStringList({"/v", "a b.avi", "c.mp4"}));
    ASSERT_EQ(dlg->fileRequests.size(), 1u);
    // This refers into the recorded list, which the next dialog call extends, so it is used up
    // before that call.
    const forms::FileDialogRequest& r = dlg->fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "File selection");
    EXPECT_EQ(r.filter, filter);
    EXPECT_EQ(r.initDir, "/v");
    // The caller's flags are kept and more are added: 0x200 becomes 0x81200. Saving adds 0x80000
    // alone, so 0x2 becomes 0x80002.
    EXPECT_EQ(r.flags, 0x200 | 0x81000);
    EXPECT_EQ(frm.controls().find("M_File_dlgFile_"), nullptr);
    EXPECT_EQ(M_File::dlgFileOpen(&frm, nullptr, "/v", "", filter, 0x200), "/v/one.avi");
}

TEST_F(FileDlg, CancelGivesThePresetName) {
    dlg->fileAnswers = {std::nullopt, std::nullopt};
    EXPECT_EQ(M_File::dlgFileOpen(&frm, nullptr, "", "", "All|*.*", 0x200), "");
    EXPECT_EQ(M_File::dlgFileSave(&frm, nullptr, "", "preset.png", "png", "", 0x2), "preset.png");
    EXPECT_EQ(frm.controls().Count(), 0);
}

TEST_F(FileDlg, SaveTitleAndExtension) {
    dlg->fileAnswers = {QStringList({"/out/f.png"}), QStringList({"/out/v.avi"})};
    EXPECT_EQ(M_File::dlgFileSave(&frm, nullptr, "/out", "", "png", "Save frame", 0x2), "/out/f.png");
    EXPECT_EQ(M_File::dlgFileSave(&frm, nullptr, "/out", "", "avi", "", 0x2), "/out/v.avi");
    ASSERT_EQ(dlg->fileRequests.size(), 2u);
    EXPECT_TRUE(dlg->fileRequests[0].save);
    EXPECT_EQ(dlg->fileRequests[0].title, "Save frame");
    EXPECT_EQ(dlg->fileRequests[0].defaultExt, "png");
    // A picture in every picture type the program writes, the default first; a video in its own.
    const QStringList pictureTypes = dlg->fileRequests[0].filter.split('|');
    ASSERT_GE(pictureTypes.size(), 6);
    EXPECT_EQ(pictureTypes.mid(0, 6), QStringList({"PNG (*.png)", "*.png", "JPEG (*.jpg,*.jpeg)",
                                                   "*.jpg;*.jpeg", "BMP (*.bmp)", "*.bmp"}));
    // Labels and patterns alternate, so patterns have the odd indexes. From "*.jpg;*.jpeg" mid(2)
    // leaves "jpg;*.jpeg" and section() leaves "jpg", which Qt must be able to write.
    for (int i = 1; i < pictureTypes.size(); i += 2)
        EXPECT_TRUE(QImageWriter::supportedImageFormats().contains(
            pictureTypes[i].mid(2).section(';', 0, 0).toLatin1()))
            << pictureTypes[i].toStdString();
    EXPECT_EQ(dlg->fileRequests[1].filter, "avi");
    EXPECT_EQ(dlg->fileRequests[0].flags, 0x2 | 0x80000);
    EXPECT_EQ(dlg->fileRequests[1].title, "File selection");
}

// An error gives empty text and not the preset "x", which is what Cancel would give.
TEST_F(FileDlg, ErrorOutsideTheDialogIsReportedAndGivesEmptyText) {
    testsupport::ScopedMsgRecorder rec;
    EXPECT_EQ(M_File::dlgFileOpen(nullptr, nullptr, "", "x", "", 0), "");
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_File.dlgFileOpen()\r\n"));
    // A container that holds no controls.
    auto* lbl = frm.controls().Add("VB.Label", "lbl");
    EXPECT_EQ(M_File::dlgFileSave(&frm, lbl, "", "x", "png", "", 0), "");
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_TRUE(rec->boxes[1].text.startsWith("ERROR\r\nM_File.dlgFileSave()\r\n"));
    // The one control is the label added above.
    EXPECT_EQ(frm.controls().Count(), 1);
    EXPECT_TRUE(dlg->fileRequests.empty());
}

TEST_F(FileDlg, OneFileSystemObject) {
    EXPECT_EQ(&M_File::fso(), &M_File::fso());
    EXPECT_EQ(M_File::fso().GetFileName("/videos/run 1.avi"), "run 1.avi");
}

} // namespace
