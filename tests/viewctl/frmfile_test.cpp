// Frame files, good and hostile: the header checks of the reader, and what the control shows and
// says for them.
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/viewctl/host.h"
#include "viewctl/frmfile.h"

#include <QFile>
#include <gtest/gtest.h>
#include <limits>

namespace {

using vvtest::FrmLayout;
using vvtest::writeFrm;
using namespace vxvview;

// Each case names just the header fields it changes, and the others keep the defaults of
// FrmLayout. The frame count is the product of the two factors, limited to the whole frames
// present: 10 x 50 gives 500, while 100000 x 100000, too large for 32 bits, gives the 2 in the
// file. Cut at 146 bytes, 128 of header leave 18 for frames of 4 x 3 = 12 bytes, so 1 is whole.
// The factors are also checked singly, since -1 x -2 would pass as 2.
TEST(FrameFile, HeaderRules) {
    struct Case {
        const char* what;
        FrmLayout layout;
        int32_t result;
        int32_t count;
        float rate;
    } cases[] = {
        {"version 103 holds a float rate", {}, 0, 2, 25.0f},
        {"version 102 holds an integer rate", {.version = 102, .rate = 25}, 0, 2, 25.0f},
        {"factors 10 and 50 give 500 frames", {.factor1 = 10, .factor2 = 50, .frames = 500}, 0, 500, 25.0f},
        {"a rate of 29.97", {.rate = 29.97f}, 0, 2, 29.97f},
        {"wrong magic", {.magic = "VEXAHISQ"}, FRM_E_WRONGFILE, 0, 0},
        {"shorter than its header", {.truncateTo = 100}, FRM_E_WRONGFILE, 0, 0},
        {"version 101", {.version = 101}, FRM_E_WRONGVERSION, 0, 0},
        {"header size 132", {.headerSize = 132}, FRM_E_WRONGVERSION, 0, 0},
        {"no width", {.width = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"negative height", {.height = -3, .frames = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"gigantic frames", {.width = 1 << 30, .height = 1 << 30, .frames = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"negative count", {.factor1 = -1, .factor2 = 5}, FRM_E_WRONGVERSION, 0, 0},
        // A rate that is not a positive number, or a factor below 1, is a broken header.
        {"rate 0", {.rate = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"negative rate", {.rate = -25}, FRM_E_WRONGVERSION, 0, 0},
        {"rate NaN", {.rate = std::numeric_limits<float>::quiet_NaN()}, FRM_E_WRONGVERSION, 0, 0},
        {"infinite rate", {.rate = std::numeric_limits<float>::infinity()}, FRM_E_WRONGVERSION, 0, 0},
        {"integer rate 0", {.version = 102, .rate = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"negative integer rate", {.version = 102, .rate = -1}, FRM_E_WRONGVERSION, 0, 0},
        {"factor 0", {.factor1 = 0, .factor2 = 2}, FRM_E_WRONGVERSION, 0, 0},
        {"second factor 0", {.factor1 = 2, .factor2 = 0}, FRM_E_WRONGVERSION, 0, 0},
        {"two negative factors", {.factor1 = -1, .factor2 = -2}, FRM_E_WRONGVERSION, 0, 0},
        // A header that promises more than the file holds keeps the frames present.
        {"count beyond the file", {.factor1 = 100000, .factor2 = 100000}, 0, 2, 25.0f},
        {"half a frame short", {.frames = 2, .truncateTo = 128 + 12 + 6}, 0, 1, 25.0f},
    };
    for (const Case& c : cases) {
        // A new reader for each case, because a failed open keeps the earlier header, which could
        // then pass for this one's.
        FrameFile f;
        EXPECT_EQ(f.open(writeFrm(QStringLiteral("h.frm"), c.layout)), c.result) << c.what;
        // For a refused file the count and rate in the table are only fillers.
        if (c.result != 0)
            continue;
        EXPECT_EQ(f.header().count, c.count) << c.what;
        EXPECT_FLOAT_EQ(f.header().rate, c.rate) << c.what;
    }
}

TEST(FrameFile, FramesHoldTheirGreyValues) {
    FrameFile f;
    ASSERT_EQ(f.open(writeFrm(QStringLiteral("g.frm"), {.factor1 = 3, .factor2 = 1, .frames = 3})), 0);
    for (int n = 0; n < 3; ++n) {
        const QImage img = f.readFrame(n);
        ASSERT_EQ(img.size(), QSize(4, 3));
        // Frame n is expected to hold the grey value n. The pixel is the last of the 4 x 3 image,
        // so a wrong frame size or start would read a neighbouring frame or run past the data.
        EXPECT_EQ(qGray(img.pixel(3, 2)), n);
    }
    // Three frames are numbered 0 to 2; a number outside gives a null image.
    EXPECT_TRUE(f.readFrame(3).isNull());
    EXPECT_TRUE(f.readFrame(-1).isNull());
    EXPECT_EQ(f.open(QStringLiteral("/nonexistent/x.frm")), FRM_E_CANNOTOPEN);
    // A failed open leaves the open file as it was.
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.header().count, 3);
}

TEST(FrameFile, ControlOpensByExtensionInAnyCase) {
    vvtest::Host host;
    const QString good =
        writeFrm(QStringLiteral("x.frm"), {.width = 8, .height = 6, .factor1 = 4, .frames = 4});
    // The last name has no dot and is still opened as a frame file, so the choice rests on the
    // closing letters "frm" and not on a suffix after a dot.
    for (const QString& name : {QStringLiteral("a.FRM"), QStringLiteral("b.fRm"), QStringLiteral("cfrm")}) {
        const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(good, path));
        EXPECT_EQ(host.open(path), 0) << name.toStdString();
        int32_t n = 0, w = 0;
        float rate = 0;
        host.vv().get_AVINumberOfFrames(&n);
        host.vv().get_AVIWidth(&w);
        host.vv().get_AVIFrameRate(&rate);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(w, 8);
        EXPECT_FLOAT_EQ(rate, 25.0f);
    }
    // Any other name goes to the replay control, which cannot read this.
    const QString other = testsupport::hermeticRoot() + QStringLiteral("/d.frx");
    ASSERT_TRUE(QFile::copy(good, other));
    // These are the same bytes that opened above; only the name differs, so the content does not
    // decide which reader is used.
    EXPECT_NE(host.open(other), 0);
}

TEST(FrameFile, RejectedFilesSayWhyAndKeepTheSource) {
    vvtest::Host host;
    // The 2 frames of this file are the mark by which the last check in the loop recognises it
    // after each refusal.
    const QString good = writeFrm(QStringLiteral("k.frm"), {.factor1 = 2});
    ASSERT_EQ(host.open(good), 0);
    struct Case {
        FrmLayout layout;
        int32_t result;
        const char* text;
    } cases[] = {
        {{.magic = "RIFFAVI "}, FRM_E_WRONGFILE, "Die Datei ist keine Bilddatei"},
        {{.version = 101}, FRM_E_WRONGVERSION, "Version"},
        {{.headerSize = 132}, FRM_E_WRONGVERSION, "Version"},
        {{.rate = 0}, FRM_E_WRONGVERSION, "Version"},
        {{.factor1 = -1, .factor2 = -2}, FRM_E_WRONGVERSION, "Version"},
    };
    for (const Case& c : cases) {
        // Has to exist before the file is opened, and is new for each case so that the count of
        // boxes starts at none.
        testsupport::ScopedMsgRecorder boxes;
        const QString bad = writeFrm(QStringLiteral("bad.frm"), c.layout);
        EXPECT_EQ(host.open(bad), c.result);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        // The mask keeps the icon bits of the message box style and drops the buttons; 16 is the
        // stop icon.
        EXPECT_EQ(boxes->boxes[0].style & 0xF0, 16) << "stop icon";
        EXPECT_FALSE(boxes->boxes[0].title.isEmpty());
        // The file first, so that of several opened at once the box says which.
        EXPECT_TRUE(boxes->boxes[0].text.startsWith(bad + QLatin1Char('\n')));
        // The texts are German because the host is left in its default language. "Version" is only
        // a part of the message, enough to tell it from the one for a file of another kind.
        EXPECT_TRUE(boxes->boxes[0].text.contains(QString::fromUtf8(c.text)))
            << boxes->boxes[0].text.toStdString();
        int32_t n = 0;
        host.vv().get_AVINumberOfFrames(&n);
        EXPECT_EQ(n, 2) << "the frame file shown before stays";
    }
}

} // namespace
