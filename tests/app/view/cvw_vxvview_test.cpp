// The view on the real view control, served by its component library.
#include "platform/com/server.h"
#include "platform/forms/componentcontrol.h"
#include "tests/app/view/viewfakes.h"

#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using RealControl = vwtest::RealViewControl;

TEST_F(RealControl, OpensModesZoomsAndShowsFrames) {
    const QString file = vwtest::video("clip.mp4");
    forms::Form form;
    form.resize(400, 400);
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    ASSERT_NE(vw.vxVVw(), nullptr);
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
    vw.m_vxVVw_zoom100();
    EXPECT_EQ(vw.vxVVw()->Zoom(), 100);
    vw.m_vxVVw_zoomIn();
    EXPECT_EQ(vw.vxVVw()->Zoom(), 101);
    vw.setSelected(true);
    ASSERT_TRUE(vw.m_picOp);
    EXPECT_EQ(com::pictureImage(vw.m_picOp.get()).size(), QSize(64, 48));
    vw.preTerminate();
    EXPECT_EQ(form.controls().Count(), 0);
}

TEST_F(RealControl, ReopenOfAVanishedFileLeavesNoLiveControl) {
    testsupport::ScopedMsgRecorder rec;
    const QString file = testsupport::hermeticRoot() + "/vanishing.mp4";
    ASSERT_TRUE(QFile::copy(vwtest::video("clip.mp4"), file));
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    CVw vw;
    vw.ctrls_load(&ctrl, 0, &form, nullptr);
    vw.setXYWH(0, 0, 320, 280);
    ASSERT_TRUE(vw.vidLoadFile(file, 0));
    ASSERT_TRUE(QFile::remove(file));
    vw.setFields(true);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nCVw.vidLoadFile(): AVIOpen() = "));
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
