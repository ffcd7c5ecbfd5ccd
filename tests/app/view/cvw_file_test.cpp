// The view's life cycle, opening files in every mode, the mode properties, caption and messages.
#include "app/services/m_misc.h"
#include "platform/forms/kinds.h"
#include "tests/app/view/viewfakes.h"
#include "tests/support/msgrecorder.h"

#include <QFile>
#include <gtest/gtest.h>

using vwtest::video;
using vwtest::ViewRig;

namespace {

// Six controls of the view come onto the form first, then the seven of its timeline. The second
// half covers both ways of ending a view: preTerminate takes the controls off the form and drops
// the link to ctrl, while a view destroyed without that call still frees everything but reports
// the omission.
TEST(CVwLife, ControlsComeAndGoInOrder) {
    // Registration has to come before ctrls_load, since the static_cast to ReaderViewCtl further
    // down is unchecked and needs the view's control to be the test class.
    vwtest::registerControls();
    forms::Form form;
    tltest::FakeVwCtrl ctrl;
    {
        CVw vw;
        vw.ctrls_load(&ctrl, 3, &form, nullptr);
        // section(0, -2) cuts each name at its last underscore, so only the suffix goes and the
        // inner underscore of CVw_picPanel stays.
        QStringList names;
        for (forms::Control* c : form.controls())
            names << c->name().section(QLatin1Char('_'), 0, -2);
        EXPECT_EQ(names,
                  (QStringList{"CVw_picPanel", "CVw_shpBrd", "CVw_lblFile", "CVw_imgVid", "CVw_vxVVw",
                               "CVw_vxDia", "CTL_picPanel", "CTL_vxTL", "CTL_picPlay", "CTL_picBeginning",
                               "CTL_picStepBack", "CTL_picStepForward", "CTL_picEnd"}));
        EXPECT_EQ(vw.m_lblFile->caption(), "<3>");
        EXPECT_FALSE(vw.m_picPanel->visible());
        EXPECT_FALSE(vw.m_imgVid->visible());
        EXPECT_FALSE(vw.m_vxDia->visible());
        EXPECT_TRUE(static_cast<vwtest::ReaderViewCtl*>(vw.vxVVw())->hasItems);
        EXPECT_EQ(vw.m_VwCtrl, &ctrl);
        EXPECT_EQ(vw.m_TL->m_Vw, &vw);
        vw.preTerminate();
        EXPECT_EQ(form.controls().Count(), 0);
        EXPECT_EQ(vw.m_VwCtrl, nullptr);
        EXPECT_FALSE(vw.m_vxGis);
    }
    // Released without preTerminate: reported once, and everything is freed still.
    testsupport::ScopedMsgRecorder rec;
    {
        // The inner block ends the view's life before the checks run. The recorder is declared
        // outside it, so it is still there to catch the message raised during destruction.
        CVw vw;
        vw.ctrls_load(&ctrl, 0, &form, nullptr);
    }
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nCVw.Class_Terminate(): m_PreTerm = False");
    EXPECT_EQ(form.controls().Count(), 0);
}

// One clip of 25 frames at 25/s and 64 x 48 is opened with different mode words. Mode 1 doubles
// frames and rate at the same size, mode 3 gives four times both at half width and height (100
// frames, 32 x 24), 256 and 1024 swap width and height, and 2048 leaves all numbers alone.
TEST(CVwFile, OpensInEveryMode) {
    const QString file = video("clip.mp4", 25, "25", {64, 48});
    const struct {
        int32_t mode;
        int32_t frames;
        double fps;
        int32_t w, h;
    } cases[] = {
        {0, 25, 25, 64, 48},           {1, 50, 50, 64, 48},    {256, 25, 25, 48, 64},
        {1024 | 2048, 25, 25, 48, 64}, {2048, 25, 25, 64, 48}, {3, 100, 100, 32, 24},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps mode, zoom and timeline of the previous one out of the
        // result.
        ViewRig r;
        ASSERT_TRUE(r.open(file, c.mode)) << c.mode;
        EXPECT_EQ(r.vw.m_AviMode, c.mode);
        EXPECT_EQ(r.vw.m_VwType, VWTYPE_FILE);
        EXPECT_EQ(r.vw.m_AviNumFrames, c.frames) << c.mode;
        EXPECT_EQ(r.vw.m_AviFrameRate, c.fps) << c.mode;
        EXPECT_EQ(r.vw.m_AviWidth, c.w) << c.mode;
        EXPECT_EQ(r.vw.m_AviHeight, c.h) << c.mode;
        EXPECT_EQ(r.vw.m_AviOffsetX, 0);
        EXPECT_EQ(r.vw.m_AviZoom, AVIZOOM_FIT);
        EXPECT_EQ(r.vw.m_AviFileName, file);
        // The timeline is set up for the video and shows its first frame.
        EXPECT_EQ(r.vw.m_TL->m_NumRanges, 1);
        // TimeMax is the time of the last frame, not the clip's duration, so it maps to frames -
        // 1: 49 for the 50 fields of mode 1.
        EXPECT_EQ(r.vw.m_TL->time2fraNr(r.vw.m_TL->m_TimeMax), c.frames - 1) << c.mode;
        EXPECT_EQ(r.vv().AVIFrame(), 0);
        EXPECT_TRUE(r.vw.m_TL->m_Enabled);
        EXPECT_TRUE(r.vw.m_TL->m_picPanel->visible());
    }
}

TEST(CVwFile, MirroredPictureIsFlipped) {
    const QString file = video("clip.mp4", 25, "25", {64, 48});
    ViewRig r;
    ASSERT_TRUE(r.open(file, 2048));
    r.vw.m_TL->fra_goto(5);
    // The picture is taken from the control for whatever frame it now shows. Flipping it back
    // horizontally must make the number drawn in it readable as 5, which checks the flip and the
    // frame position together.
    const QImage mirrored = com::pictureImage(r.vv().Picture(r.vv().AVIFrame(), 100, false, false).get());
    EXPECT_EQ(testsupport::readFrameNumber(mirrored.mirrored(true, false)), 5);
}

TEST(CVwFile, FailedOpenChangesNothing) {
    testsupport::ScopedMsgRecorder rec;
    const QString file = video("clip.mp4");
    ViewRig r;
    const QString missing = testsupport::hermeticRoot() + "/missing.avi";
    // vidLoadFile is called directly with a path that does not exist. It must return false, leave
    // the view without type or frames, and show one message naming the file, the reason and the
    // control's return code.
    EXPECT_FALSE(r.vw.vidLoadFile(missing, 1));
    EXPECT_EQ(r.vw.m_VwType, VWTYPE_NONE);
    EXPECT_EQ(r.vw.m_AviNumFrames, 0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              "ERROR\r\nCVw.vidLoadFile(): " + missing +
                  "\r\nThe file cannot be read: No such file or directory (AVIOpen() = -1)");
}

// Each case opens the clip with one word, sets a single property and compares the resulting word.
// The setter must reopen the file exactly once, and the view's own frame count and width must then
// match the control's.
TEST(CVwModes, PropertiesGiveTheModeWord) {
    const QString file = video("clip.mp4");
    // The enum is unscoped, so a failure message prints the property as a number, from 0 for
    // Fields to 6 for Rotation.
    enum Prop { Fields, Fullframes, JVC100, JVC100Vert, JVC200, Mirror, Rotation };
    // The low values pick the frame mode (0 full frames, 1 fields, 3, 4 and 5 the JVC modes); 256
    // and 1024 are rotations by 90 and 270, 2048 is the flip. With 1 | 512 and a rotation of 270,
    // the old rotation bit goes, the frame mode stays and 1024 is added: 1025.
    const struct {
        int32_t from;
        Prop prop;
        int32_t value;
        int32_t word;
    } cases[] = {
        {256, Fields, 1, 1},    // a frame mode clears rotation and flip
        {1, Rotation, 90, 257}, // rotation keeps the frame mode
        {257, Rotation, 45, 1}, // any other angle clears the rotation
        {1 | 512, Rotation, 270, 1025},
        {1, Fullframes, 0, 0}, // both values give full frames
        {1, Fields, 0, 0},
        {0, JVC100, 1, 3},
        {2048, JVC100Vert, 1, 4},
        {5, JVC200, 0, 0},
        {256, Mirror, 1, 256 | 2048},
        {256 | 2048, Mirror, 0, 256},
    };
    for (const auto& c : cases) {
        ViewRig r;
        ASSERT_TRUE(r.open(file, c.from));
        // Read after the first open, so that the later comparison counts only what the setter
        // causes.
        const int opens = r.vv().opens;
        switch (c.prop) {
        case Fields:
            r.vw.setFields(c.value);
            break;
        case Fullframes:
            r.vw.setFullframes(c.value);
            break;
        case JVC100:
            r.vw.setJVC100(c.value);
            break;
        case JVC100Vert:
            r.vw.setJVC100Vert(c.value);
            break;
        case JVC200:
            r.vw.setJVC200(c.value);
            break;
        case Mirror:
            r.vw.setMirror(c.value);
            break;
        case Rotation:
            r.vw.setRotation(c.value);
            break;
        }
        EXPECT_EQ(r.vw.m_AviMode, c.word) << c.from << " " << c.prop << " " << c.value;
        EXPECT_EQ(r.vv().opens, opens + 1);
        EXPECT_EQ(r.vw.m_AviNumFrames, r.vv().AVINumberOfFrames());
        EXPECT_EQ(r.vw.m_AviWidth, r.vv().AVIWidth());
    }
}

// Setters that lead to the word already in force must not reopen the file, while the getters each
// decode their own part of the word.
TEST(CVwModes, ReadingAndUnchangedWords) {
    const QString file = video("clip.mp4");
    ViewRig r;
    ASSERT_TRUE(r.open(file, 1));
    EXPECT_TRUE(r.vw.Fields());
    EXPECT_FALSE(r.vw.Fullframes());
    const int opens = r.vv().opens;
    r.vw.setFields(true); // the mode it has: no reopen
    r.vw.setRotation(0);
    r.vw.setMirror(false);
    EXPECT_EQ(r.vv().opens, opens);
    // Both rotation bits set by an outside word read as 90.
    r.vw.m_AviMode = 256 | 512;
    EXPECT_EQ(r.vw.Rotation(), 90);
    r.vw.m_AviMode = 1024 | 2048 | 4;
    EXPECT_EQ(r.vw.Rotation(), 270);
    EXPECT_TRUE(r.vw.Mirror());
    EXPECT_TRUE(r.vw.JVC100Vert());
}

// A mode change reopens the file, which must not throw away the user's zoom or position. The zoom
// is set to 100 first because a newly opened file starts at AVIZOOM_FIT; one step in then gives
// 101.
TEST(CVwModes, ReopenKeepsOffsetsZoomAndTime) {
    const QString file = video("clip.mp4");
    ViewRig r({200, 200});
    ASSERT_TRUE(r.open(file, 0));
    r.vw.m_vxVVw_zoom100();
    r.vw.m_vxVVw_zoomIn();
    r.vw.m_TL->fra_goto(10);
    r.vw.setFields(true);
    EXPECT_EQ(r.vw.m_AviZoom, 101);
    EXPECT_EQ(r.vv().Zoom(), 101);
    // Time stays: frame 10 at 25/s is field 20 at 50/s.
    EXPECT_EQ(r.vv().AVIFrame(), 20);
    // In fields the clip has 50 pictures, the last being number 49 at 50/s, so the timeline now
    // ends at 0.98 s.
    EXPECT_DOUBLE_EQ(r.vw.m_TL->m_TimeMax, 49 / 50.0);
}

TEST(CVwModes, RefusedReopenLeavesViewAndControlAgreeing) {
    testsupport::ScopedMsgRecorder rec;
    const QString file = video("clip.mp4");
    ViewRig r;
    ASSERT_TRUE(r.open(file, 256));
    r.vw.m_TL->fra_goto(7);
    // The control is told to refuse this one word, the one setJVC200 leads to. The word 256 is not
    // in the set, so the view can go back to it after the failure.
    r.vv().refuse.insert(5 + 131072);
    r.vw.setJVC200(true);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nCVw.vidLoadFile(): " + file + "\r\n"));
    EXPECT_TRUE(rec->boxes[0].text.endsWith("The replay control reported error -99. (AVIOpen() = -99)"));
    EXPECT_EQ(r.vw.m_AviMode, 256);
    // A width of 48 belongs to the rotated 64 x 48 clip, so the control itself is back in mode 256
    // and not merely the view's member.
    EXPECT_EQ(r.vv().AVIWidth(), 48);
    EXPECT_EQ(r.vv().AVINumberOfFrames(), r.vw.m_AviNumFrames);
    EXPECT_EQ(r.vv().AVIFrame(), 7);
    // The timeline and the control must both still stand on frame 7, or the next step would start
    // from the wrong place.
    EXPECT_EQ(r.vw.m_TL->time2fraNr(r.vw.m_TL->m_Time), 7);
}

// vidShowFra returns whether the shown frame changed, not whether the number was in range.
// Repeating 12 gives false; -5 is held to 0 and 25 to the last frame, 24, and both count as
// changes.
TEST(CVwFile, ShowFrameClamps) {
    const QString file = video("clip.mp4");
    ViewRig r;
    ASSERT_TRUE(r.open(file));
    EXPECT_TRUE(r.vw.vidShowFra(12));
    EXPECT_FALSE(r.vw.vidShowFra(12));
    EXPECT_TRUE(r.vw.vidShowFra(-5));
    EXPECT_EQ(r.vv().AVIFrame(), 0);
    EXPECT_TRUE(r.vw.vidShowFra(25));
    EXPECT_EQ(r.vv().AVIFrame(), 24);
}

TEST(CVwFile, InformationMessage) {
    // 250 frames at 25/s make the 10.000 seconds expected in the text.
    const QString file = video("long.mp4", 250, "25");
    testsupport::ScopedMsgRecorder rec;
    ViewRig r;
    r.vw.vidShowInfoMsg(); // no file: nothing
    EXPECT_TRUE(rec->boxes.empty());
    ASSERT_TRUE(r.open(file));
    r.vw.vidShowInfoMsg();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              file + "\r\n\r\nNumber of Frames: 250\r\nFrames per Second: 25.000\r\nDuration: "
                     "10.000 seconds\r\nWidth: 64\r\nHeight: 48");
    EXPECT_EQ(rec->boxes[0].style, 0);
}

// A variable frame rate (1 s at 25, 1 s at 50 frames/s) is reported on the grid the engine shows
// it on: 100 frames at 50 per second, two seconds.
TEST(CVwFile, InformationMessageOfAVariableRate) {
    const QString file = testsupport::hermeticRoot() + "/vfr_info.mp4";
    testsupport::VideoSpec spec;
    spec.frames = 75;
    // The filter stamps frames 0 to 24 at N/25 s and the remaining 50 from 1 s on in steps of 1/50
    // s. Passthrough and the millisecond time base keep these stamps; a constant output rate would
    // even out the spacing the test is about.
    spec.outputArgs = {"-vf",
                       "settb=1/1000,setpts='if(lt(N,25),N/25,1+(N-25)/50)/TB'",
                       "-fps_mode",
                       "passthrough",
                       "-enc_time_base:v",
                       "1/1000"};
    ASSERT_EQ(testsupport::makeVideo(file, spec), QString());
    testsupport::ScopedMsgRecorder rec;
    ViewRig r;
    ASSERT_TRUE(r.open(file));
    r.vw.vidShowInfoMsg();
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text,
              file + "\r\n\r\nNumber of Frames: 100\r\nFrames per Second: 50.000\r\nDuration: "
                     "2.000 seconds\r\nWidth: 64\r\nHeight: 48");
}

TEST(CVwCaption, FileNameWithFullPathAsToolTip) {
    const QString file = video("clip.mp4");
    ViewRig r;
    ASSERT_TRUE(r.open(file));
    EXPECT_EQ(r.vw.m_lblFile->caption(), "clip.mp4");
    EXPECT_EQ(r.vw.m_lblFile->toolTipText(), file);
    // Centred on the border's top edge.
    const int left = r.vw.m_shpBrd->left() + (r.vw.m_shpBrd->width() - r.vw.m_lblFile->width()) / 2;
    EXPECT_EQ(r.vw.m_lblFile->left(), left);
    EXPECT_EQ(r.vw.m_lblFile->top(), 0);
}

// The 92-character name cannot fit a 200-wide view, so the caption is shortened with an ellipsis
// but keeps its extension, and the tooltip still holds the full path.
TEST(CVwCaption, LongNameIsElided) {
    const QString name = QString(80, QLatin1Char('x')) + "_take_07.mp4";
    const QString file = testsupport::hermeticRoot() + "/" + name;
    // QFile::copy does not overwrite, so this name must not exist yet in the test directory.
    ASSERT_TRUE(QFile::copy(video("clip.mp4"), file));
    ViewRig r({200, 200});
    ASSERT_TRUE(r.open(file));
    const QString caption = r.vw.m_lblFile->caption();
    EXPECT_LT(r.vw.m_lblFile->width(), r.vw.m_shpBrd->width());
    EXPECT_TRUE(caption.contains(QChar(0x2026))) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(".mp4")) << caption.toStdString();
    EXPECT_EQ(r.vw.m_lblFile->toolTipText(), file);
    // Laid out again, it stays as it is.
    r.vw.ctrls_resize();
    EXPECT_EQ(r.vw.m_lblFile->caption(), caption);
    // A new caption is the full name again.
    r.vw.m_lblFile_setCaption();
    EXPECT_EQ(r.vw.m_lblFile->caption(), name);
}

// For an output view the caption depends on m_VidOp of the owning control, so no file is opened
// here. Operations 1 to 3 have names and raise no message; 7 shows a placeholder and is the one
// reported.
TEST(CVwCaption, OutputViews) {
    testsupport::ScopedMsgRecorder rec;
    ViewRig r;
    r.vw.m_VwType = VWTYPE_VIDOP;
    const std::pair<int32_t, const char*> cases[] = {
        {1, "<Mix>"}, {2, "<Split>"}, {3, "<Stroboscope>"}, {7, "<?>"}};
    for (const auto& [op, text] : cases) {
        r.ctrl.m_VidOp = op;
        r.vw.m_lblFile_setCaption();
        EXPECT_EQ(r.vw.m_lblFile->caption(), text);
    }
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "ERROR\r\nCVw.m_lblFile_setCaption(): m_VidOp = 7");
}

} // namespace
