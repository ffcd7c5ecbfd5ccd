// The view's layout, focus and selection frames, zoom, pan, still picture and frame buffer.
#include "app/services/m_misc.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

using vwtest::video;
using vwtest::ViewRig;

namespace {

// Drives one view, built by a rig with a fake view control and a fake controller, and checks its
// state after direct calls. Tests give the panel a size, usually open a 64 x 48 clip, then call
// the view's methods or set its fields and compare view and control. The controller's mode and the
// view's own mode are separate: the first decides whether the timeline gets room, the second how
// the view itself looks and whether it holds the video open. Zoom and offset are kept in the view
// and passed on to the control, so several tests compare both sides.
constexpr int32_t kFocus = M_Misc::RGB(0, 102, 204);
constexpr int32_t kPassive = M_Misc::RGB(120, 120, 140);
constexpr int32_t kActive = M_Misc::RGB(60, 138, 216);

TEST(CVwLayout, BorderByContentAndMode) {
    ViewRig r({300, 250});
    r.vw.ctrls_resize(); // the label's frame went with the first layout; now its height is settled
    const int lh = r.vw.m_lblFile->height();
    const int top = lh / 2 + 1;
    // No file: the border takes the whole panel below the label's middle.
    EXPECT_EQ(r.vw.m_shpBrd->top(), top - 1);
    // The border ends one pixel above the panel's bottom: with a label 16 high, top is 9, the
    // border starts at 8 and is 241 high, so it ends at 249.
    EXPECT_EQ(r.vw.m_shpBrd->height(), 250 - top);
    EXPECT_EQ(r.vw.m_shpBrd->borderWidth(), 3);

    ASSERT_TRUE(r.open(video("clip.mp4")));
    const int T = r.vw.m_TL->Height();
    EXPECT_EQ(r.vw.m_shpBrd->left(), 1);
    EXPECT_EQ(r.vw.m_shpBrd->width(), 298);
    // The timeline's height T comes off the border, and the same one-pixel gap remains, now above
    // the timeline at 250 - T.
    EXPECT_EQ(r.vw.m_shpBrd->height(), 250 - top - T);
    EXPECT_EQ(r.vw.m_shpBrd->borderColor(), kActive);
    EXPECT_EQ(r.vw.m_TL->m_picPanel->top(), 250 - T);
    EXPECT_EQ(r.vw.m_TL->m_picPanel->width(), 300);
    // The picture is fitted into the usable area and centred in the border.
    const int uw = r.vw.m_shpBrd->width() - 20;
    const int uh = r.vw.m_shpBrd->height() - lh / 2 - 8;
    // The 278 usable pixels across would hold the 64-pixel clip more than four times, so the limit
    // of 100 keeps a small video from being enlarged by fitting.
    const int z = std::min(M_Misc::getZoom(uw, uh, 64, 48), 100);
    EXPECT_EQ(r.vv().Zoom(), z);
    EXPECT_EQ(r.vw.m_vxVVw->width(), z * 64 / 100);
    // At 100 percent the picture is 64 wide and starts at 1 + (298 - 64) / 2 = 118.
    EXPECT_EQ(r.vw.m_vxVVw->left(), 1 + (298 - r.vw.m_vxVVw->width()) / 2);

    // The controller shows all views: no room for the timeline; an active view keeps 3 pixels.
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    r.vw.ctrls_resize();
    EXPECT_EQ(r.vw.m_shpBrd->height(), 250 - top);
    EXPECT_EQ(r.vw.m_shpBrd->borderWidth(), 3);

    r.vw.ctrls_focus(true);
    EXPECT_EQ(r.vw.m_shpBrd->borderColor(), kFocus);
    r.vw.ctrls_focus(false);
    // Only now does the view's own mode change; until here just the controller was passive, which
    // is why the border kept its 3 pixels.
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    EXPECT_EQ(r.vw.m_shpBrd->borderColor(), kPassive);
    EXPECT_EQ(r.vw.m_shpBrd->borderWidth(), 1);
}

TEST(CVwLayout, SelectionFramesTheCaption) {
    ViewRig r;
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.setSelected(true);
    EXPECT_EQ(r.vw.m_lblFile->borderStyle(), 1);
    EXPECT_EQ(r.vw.m_lblFile->backColor(), M_Misc::RGB(248, 242, 180));
    EXPECT_EQ(r.vw.m_lblFile->foreColor(), M_Misc::RGB(90, 70, 70));
    r.vw.setSelected(false);
    EXPECT_EQ(r.vw.m_lblFile->borderStyle(), 0);
    // Compared with the panel's colour, not a constant: an unselected caption has to blend into
    // its background.
    EXPECT_EQ(r.vw.m_lblFile->backColor(), r.vw.m_picPanel->backColor());
    EXPECT_EQ(r.vw.m_lblFile->foreColor(), M_Misc::RGB(110, 110, 130));
}

TEST(CVwLayout, TinyPanelRaisesNoErrorBox) {
    // Declared before the rig, so it is destroyed after it and also records boxes raised while the
    // rig is built or torn down.
    testsupport::ScopedMsgRecorder rec;
    ViewRig r({8, 8});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    for (QSize s : {QSize(0, 0), QSize(3, 60), QSize(60, 3), QSize(1, 1)}) {
        r.vw.setWH(s.width(), s.height());
        r.vw.m_vxVVw_zoomIn();
        r.vw.m_vxVVw_mvOffset(5, 5);
    }
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    r.vw.setWH(2, 2);
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(rec->boxes.empty()) << rec->boxes.front().text.toStdString();
    // The plain subtraction of label and edge from a panel 2 high would be negative; the height
    // must stop at 0.
    EXPECT_GE(r.vw.m_shpBrd->height(), 0);
}

TEST(CVwZoom, FitHundredAndSteps) {
    ViewRig r({300, 250});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    const int fit = r.vv().Zoom();
    r.vw.m_vxVVw_zoomIn();
    // A step out of the fitted state replaces the fit marker with a real percentage, counted from
    // the zoom the control showed.
    EXPECT_EQ(r.vw.m_AviZoom, fit + 1);
    EXPECT_EQ(r.vv().Zoom(), fit + 1);
    r.vw.m_vxVVw_zoom100();
    EXPECT_EQ(r.vw.m_AviZoom, 100);
    EXPECT_EQ(r.vw.m_vxVVw->width(), 64);
    // The same call is a toggle: at 100 percent already, it goes back to fitting and clears the
    // offset.
    r.vw.m_vxVVw_zoom100();
    EXPECT_EQ(r.vw.m_AviZoom, AVIZOOM_FIT);
    EXPECT_EQ(r.vv().Zoom(), fit);
    EXPECT_EQ(r.vw.m_AviOffsetX, 0);
    // The steps stop at the control's limits, so view and control keep one zoom.
    r.vw.m_AviZoom = 2;
    // The first step goes from 2 to 1, the second must stay at 1.
    r.vw.m_vxVVw_zoomOut();
    r.vw.m_vxVVw_zoomOut();
    EXPECT_EQ(r.vw.m_AviZoom, 1);
    EXPECT_EQ(r.vv().Zoom(), 1);
    r.vw.m_AviZoom = 1998;
    r.vw.m_vxVVw_zoomIn();
    r.vw.m_vxVVw_zoomIn();
    EXPECT_EQ(r.vw.m_AviZoom, 1999);
    EXPECT_EQ(r.vv().Zoom(), 1999);
    r.vw.m_vxVVw_resetOffsetAndZoom();
    EXPECT_EQ(r.vw.m_AviZoom, AVIZOOM_FIT);
    EXPECT_EQ(r.vw.m_AviOffsetX, 0);
    EXPECT_EQ(r.vw.m_AviOffsetY, 0);
}

TEST(CVwZoom, PictureThatFitsKeepsItsOffset) {
    ViewRig r({300, 250});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.m_vxVVw_zoom100();
    r.vw.m_AviOffsetX = 7;
    r.vw.m_vxVVw_zoomIn();
    // At 101 percent the picture is about 65 wide and fits the window, so there is nothing to
    // scroll and the zoom step must leave the offset alone.
    EXPECT_EQ(r.vw.m_AviOffsetX, 7);
}

// The frame pixel under a window point at a zoom and offset.
double framePoint(int32_t offset, int32_t point, int32_t zoom) {
    // Offset 60 and window point 40 at 400 percent give (60 + 40) * 100 / 400 = frame pixel 25.
    // The factor 100.0 keeps the fraction.
    return double(offset + point) * 100.0 / zoom;
}

TEST(CVwZoom, ZoomKeepsTheFramePointUnderTheMouse) {
    ViewRig r({160, 140});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.m_AviZoom = 400; // 256 x 192: wider and higher than the window
    r.vw.ctrls_resize();
    r.vw.m_vxVVw_mvOffset(60, 50);
    const int32_t x = 40, y = 30;
    r.vw.setZoomPoint(x, y);
    const double fx = framePoint(r.vw.m_AviOffsetX, x, 400);
    const double fy = framePoint(r.vw.m_AviOffsetY, y, 400);
    for (int i = 0; i < 50; ++i)
        r.vw.m_vxVVw_zoomIn();
    for (int i = 0; i < 20; ++i)
        r.vw.m_vxVVw_zoomOut();
    const int32_t z = r.vw.m_AviZoom;
    // 400 + 50 - 20 steps of one percent.
    EXPECT_EQ(z, 430);
    // Offsets are whole window pixels, so each step may round. The tolerance is two window pixels,
    // about 0.47 of a frame pixel at 430 percent, which fails if rounding adds up over the 70
    // steps.
    EXPECT_NEAR(framePoint(r.vw.m_AviOffsetX, x, z), fx, 100.0 / z * 2);
    EXPECT_NEAR(framePoint(r.vw.m_AviOffsetY, y, z), fy, 100.0 / z * 2);
    EXPECT_EQ(r.vv().HorizontalOffset(), r.vw.m_AviOffsetX);
}

TEST(CVwZoom, OffsetsStayOnThePicture) {
    ViewRig r({160, 140});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.m_AviZoom = 400;
    r.vw.ctrls_resize();
    // The largest offset is the picture's size at 400 percent, 256 x 192, less the part the window
    // shows.
    const int32_t maxX = 256 - r.vw.m_vxVVw->width();
    const int32_t maxY = 192 - r.vw.m_vxVVw->height();
    // Panning left of the origin stops at 0, beyond the far edge at the picture's end.
    r.vw.m_vxVVw_mvOffset(-30, -30);
    EXPECT_EQ(r.vw.m_AviOffsetX, 0);
    EXPECT_EQ(r.vw.m_AviOffsetY, 0);
    for (int i = 0; i < 100; ++i)
        r.vw.m_vxVVw_mvOffset(1000, 1000);
    EXPECT_EQ(r.vw.m_AviOffsetX, maxX);
    EXPECT_EQ(r.vw.m_AviOffsetY, maxY);
    // Zooming at the far corner again and again never leaves the picture either.
    r.vw.setZoomPoint(r.vw.m_vxVVw->width(), r.vw.m_vxVVw->height());
    for (int i = 0; i < 300; ++i)
        r.vw.m_vxVVw_zoomIn();
    // 300 steps lead from 400 to 700 percent, where the picture is 448 wide.
    const int32_t w = vb::CLng(r.vw.m_AviZoom * 64 / 100.0);
    EXPECT_LE(r.vw.m_AviOffsetX, w - r.vw.m_vxVVw->width());
    EXPECT_EQ(r.vv().HorizontalOffset(), r.vw.m_AviOffsetX);
}

TEST(CVwZoom, PanKeepsTheFramePointUnderTheMouse) {
    ViewRig r({160, 140});
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.m_AviZoom = 300;
    r.vw.ctrls_resize();
    r.vw.m_vxVVw_mvOffset(20, 20);
    // The mouse is pressed at (50, 50) and moved to (40, 45): the picture follows it.
    const double fx = framePoint(r.vw.m_AviOffsetX, 50, 300);
    const double fy = framePoint(r.vw.m_AviOffsetY, 50, 300);
    r.vw.m_MouseX = 50;
    r.vw.m_MouseY = 50;
    // Press position minus current position: moving left by 10 raises the offset by 10, from 20 to
    // 30.
    r.vw.m_vxVVw_mvOffset(r.vw.m_MouseX - 40, r.vw.m_MouseY - 45);
    EXPECT_EQ(r.vw.m_AviOffsetX, 30);
    // Exact equality holds because both sums are 70: 20 + 50 before the move and 30 + 40 after it.
    EXPECT_DOUBLE_EQ(framePoint(r.vw.m_AviOffsetX, 40, 300), fx);
    EXPECT_DOUBLE_EQ(framePoint(r.vw.m_AviOffsetY, 45, 300), fy);
}

TEST(CVwMode, PassiveShowsFrameZeroAndReopens) {
    ViewRig r;
    ASSERT_TRUE(r.open(video("clip.mp4"), 256));
    r.vw.m_vxVVw_zoom100();
    // Leaves frame 0 on purpose, so that the still picture below cannot pass by showing the
    // current frame.
    r.vw.m_TL->fra_goto(9);
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_PASSIVE;
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    EXPECT_EQ(r.vv().AVINumberOfFrames(), 0); // closed
    EXPECT_FALSE(r.vw.m_vxVVw->visible());
    EXPECT_TRUE(r.vw.m_imgVid->visible());
    const QImage still = r.vw.m_imgVid->picture().toImage();
    EXPECT_EQ(still.size(), QSize(48, 64));
    // The still is the turned picture, 48 x 64; it is turned back first because the frame number
    // is read from an upright image.
    EXPECT_EQ(testsupport::readFrameNumber(still.transformed(QTransform().rotate(-90))), 0);
    // Laid out fitted, never above 100 percent.
    EXPECT_LE(r.vw.m_imgVid->width(), 48);

    const int opens = r.vv().opens;
    r.ctrl.m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    r.vw.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    // Exactly one more opening, with the mode and the zoom from before the passive phase restored.
    EXPECT_EQ(r.vv().opens, opens + 1);
    EXPECT_EQ(r.vw.m_AviMode, 256);
    EXPECT_EQ(r.vw.m_AviZoom, 100);
    EXPECT_EQ(r.vv().AVINumberOfFrames(), 25);
    EXPECT_TRUE(r.vw.m_vxVVw->visible());
    EXPECT_FALSE(r.vw.m_imgVid->visible());
}

TEST(CVwMode, OnlyFileViewsChangeMode) {
    ViewRig r;
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    // Without a file the request is ignored and the view stays active; the same must hold for an
    // output view.
    EXPECT_EQ(r.vw.m_VwCtrlMode, VWCTRLMODE_ACTIVE);
    r.vw.m_VwType = VWTYPE_VIDOP;
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    EXPECT_EQ(r.vw.m_VwCtrlMode, VWCTRLMODE_ACTIVE);
}

TEST(CVwSelect, FrameBufferAndPlaybackOfASource) {
    ViewRig r;
    ASSERT_TRUE(r.open(video("clip.mp4"), 1024));
    r.vw.setSelected(true);
    ASSERT_TRUE(r.vw.m_picOp);
    const QImage buffer = com::pictureImage(r.vw.m_picOp.get());
    EXPECT_EQ(buffer.size(), QSize(48, 64));
    // The mask drops the alpha byte, which pixel() returns along with the colour; the fresh buffer
    // is black.
    EXPECT_EQ(buffer.pixel(10, 10) & 0xFFFFFF, 0u);
    r.vw.setSelected(false);
    // Deselecting releases the buffer, so it exists only while the view is a selected source.
    EXPECT_FALSE(r.vw.m_picOp);

    // While playback runs, a selected source joins it and a deselected one stops.
    r.ctrl.m_IsVidOperating = true;
    r.vw.setSelected(true);
    EXPECT_TRUE(r.vw.m_IsVidPlaying);
    r.vw.setSelected(false);
    EXPECT_FALSE(r.vw.m_IsVidPlaying);

    // A passive view is no source: selecting it only repaints its caption.
    r.ctrl.m_IsVidOperating = false;
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    r.vw.setSelected(true);
    EXPECT_FALSE(r.vw.m_picOp);
    EXPECT_EQ(r.vw.m_lblFile->borderStyle(), 1);
}

} // namespace

namespace {

TEST(CVwTimeline, TimeMovesTheAudioCursorAndStepsFrames) {
    ViewRig r;
    ASSERT_TRUE(r.open(video("clip.mp4")));
    r.vw.m_ShowAudioTrack = true;
    r.vw.m_TL->time_goto(0.5);
    // At 25 frames a second 0.5 s falls between frames 12 and 13; frame 12 is shown, and its time
    // is 12 / 25 = 0.48 s.
    EXPECT_EQ(r.vv().AVIFrame(), 12);
    // The cursor stands at the time of the frame shown.
    EXPECT_EQ(r.vw.m_vxDia->get("CursorTime").toFloat(), 0.48f);
    r.vw.m_TL->fra_inc(3);
    EXPECT_EQ(r.vv().AVIFrame(), 15);
    r.vw.ctrls_enable(false);
    // Disabling the view has to reach its timeline as well.
    EXPECT_FALSE(r.vw.m_TL->m_Enabled);
    EXPECT_FALSE(r.vw.m_Enabled);
}

} // namespace

namespace {

TEST(CVwMode, ActiveAgainFailsStaysPassive) {
    testsupport::ScopedMsgRecorder rec;
    ViewRig r;
    ASSERT_TRUE(r.open(video("clip.mp4"), 0));
    r.vw.setVwCtrlMode(VWCTRLMODE_PASSIVE);
    // Set after the first opening and the change to passive, so that only the return to active is
    // refused.
    r.vv().refuse.insert(131072);
    r.vw.setVwCtrlMode(VWCTRLMODE_ACTIVE);
    EXPECT_EQ(rec->boxes.size(), 1u);
    // A failed reopening reports once and leaves the passive state whole: mode, visibility and the
    // still picture all stay.
    EXPECT_EQ(r.vw.m_VwCtrlMode, VWCTRLMODE_PASSIVE);
    EXPECT_FALSE(r.vw.m_vxVVw->visible());
    EXPECT_TRUE(r.vw.m_imgVid->visible());
    EXPECT_FALSE(r.vw.m_imgVid->picture().isNull());
}

} // namespace
