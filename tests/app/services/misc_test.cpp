/*
 * Checks the small helpers behind M_Misc (time text, grids, zoom, sorted sets, aspect ratios,
 * rounding, frame runs, input checks and the colour dialog) together with the vb number functions.
 * Most tests compare results with a table or literal values worked out by hand. A message recorder
 * or fake dialogs are put in place first, so a failing call is seen both by its default result and
 * by the error box it leaves in the record. The number checks share a fixture that loads the texts
 * and picks the language, because their messages are compared word for word.
 */
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/services/m_rc.h"
#include "platform/forms/form.h"
#include "tests/platform/forms/fakedialogs.h"
#include "tests/support/msgrecorder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(Misc, FormatTimeTable) {
    testsupport::ScopedMsgRecorder rec;
    // Milliseconds are rounded before the time is split into fields, so a carry runs through all
    // of them: 3599.9996 becomes 3600000 ms and so 01:00:00.000, not 00:59:59 with a fourth digit.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "00:00:00.000"},
        {3661.5f, "01:01:01.500"},
        {-0.25f, "-00:00:00.250"},
        {-1.5f, "-00:00:01.500"},
        {0.9994f, "00:00:00.999"},
        {0.9995f, "00:00:01.000"}, // in single precision the product is 999.5, which goes to the even 1000
        {0.9996f, "00:00:01.000"}, // a full second never shows as ".1000"
        {59.9996f, "00:01:00.000"},
        {3599.9996f, "01:00:00.000"},
        {0.0125f, "00:00:00.012"}, // halves go to the even millisecond
        {0.0135f, "00:00:00.014"},
        {7322.042f, "02:02:02.042"},
        {32767.0f, "09:06:07.000"},
        {32767.5f, "09:06:07.500"},
        {-32767.5f, "-09:06:07.500"},
    };
    for (const auto& [t, text] : cases)
        EXPECT_EQ(M_Misc::formatTime(t), text) << t;
    EXPECT_TRUE(rec->boxes.empty());

    // From 32768 whole seconds on the 16-bit seconds overflow.
    for (float t : {32768.0f, -32768.0f, 1e9f}) {
        // The failure shows in two ways: an empty string, and one box per value, hence the count
        // of 3 after the loop.
        EXPECT_EQ(M_Misc::formatTime(t), "") << t;
        ASSERT_FALSE(rec->boxes.empty());
        EXPECT_TRUE(rec->boxes.back().text.startsWith("ERROR\r\nM_Misc.formatTime()\r\n")) << t;
    }
    EXPECT_EQ(rec->boxes.size(), 3u);
}

// Columns are the square root rounded up, and rows are as many as the count then needs: 5 gives 3
// x 2, 7 gives 3 x 3, 12 gives 4 x 3, 13 gives 4 x 4.
TEST(Misc, NearSquareGrid) {
    // count -> columns x rows
    const int expect[17][2] = {{0, 0}, {1, 1}, {2, 1}, {2, 2}, {2, 2}, {3, 2}, {3, 2}, {3, 3}, {3, 3},
                               {3, 3}, {4, 3}, {4, 3}, {4, 3}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
    for (int32_t n = 0; n <= 16; ++n) {
        // Starting at -1 shows whether the outputs are written at all, which matters for a count
        // of 0, where both must become 0.
        int32_t x = -1, y = -1;
        M_Misc::dimSqrXY(n, x, y);
        EXPECT_EQ(x, expect[n][0]) << n;
        EXPECT_EQ(y, expect[n][1]) << n;
        // Every view of the grid gets its own cell, row by row.
        for (int32_t i = 1; i <= n; ++i) {
            int32_t c = 0, r = 0;
            M_Misc::posSqrXY(i, x, c, r);
            // Positions, columns and rows all count from 1. With 3 columns, view 4 gives 3 % 3 + 1
            // = 1 and 3 / 3 + 1 = 2. For a count of 0 the loop doesn't run, so nothing is divided
            // by 0 columns.
            EXPECT_EQ(c, (i - 1) % x + 1) << n << " " << i;
            EXPECT_EQ(r, (i - 1) / x + 1) << n << " " << i;
        }
    }
    int32_t c = 0, r = 0;
    M_Misc::posSqrXY(3, 3, c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(3, 1));
    M_Misc::posSqrXY(4, 3, c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(1, 2));
}

TEST(Misc, GetZoomTruncatesAndReportsAZeroReference) {
    EXPECT_EQ(M_Misc::getZoom(500, 400, 720, 576), 69); // 69.4 and 69.4
    // The smaller of the two ratios wins: 1000 % in width and 200 % in height give 200.
    EXPECT_EQ(M_Misc::getZoom(1000, 200, 100, 100), 200);
    // 719 / 720 is 99.86 %, which is cut to 99 and not rounded to 100.
    EXPECT_EQ(M_Misc::getZoom(719, 10000, 720, 576), 99);
    testsupport::ScopedMsgRecorder rec;
    EXPECT_EQ(M_Misc::getZoom(500, 400, 0, 576), 0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_Misc.getZoom()\r\n"));
}

// Builds a set through the insert routine, so the values may come in any order and the result has
// its leading element 0.
M_Misc::SetLong setOf(std::initializer_list<int32_t> values) {
    M_Misc::SetLong s;
    M_Misc::setLong_empty(s);
    for (int32_t v : values)
        M_Misc::setLong_insertElem(s, v);
    return s;
}

TEST(Misc, SortedSets) {
    using S = M_Misc::SetLong;
    S s;
    M_Misc::setLong_empty(s);
    // An empty set is not an empty vector: it holds one placeholder at index 0, which the element
    // count leaves out.
    EXPECT_EQ(s, S({0}));
    EXPECT_EQ(M_Misc::setLong_numElems(s), 0);
    for (int32_t v : {5, 1, 3, 3, 0, 5})
        M_Misc::setLong_insertElem(s, v);
    // The first 0 is the placeholder and the second is the inserted value 0. The repeated 3 and 5
    // are dropped.
    EXPECT_EQ(s, S({0, 0, 1, 3, 5})); // element 0 holds no value
    EXPECT_EQ(M_Misc::setLong_numElems(s), 4);
    EXPECT_TRUE(M_Misc::setLong_isElem(s, 0));
    EXPECT_FALSE(M_Misc::setLong_isElem(s, 2));

    S a = setOf({1, 5});
    M_Misc::setLong_insertElem(a, 4);
    EXPECT_EQ(a, S({0, 1, 4, 5}));
    M_Misc::setLong_insertElem(a, 5);
    EXPECT_EQ(a, S({0, 1, 4, 5}));
    M_Misc::setLong_rmElem(a, 4);
    EXPECT_EQ(a, S({0, 1, 5}));
    M_Misc::setLong_rmElem(a, 7);
    EXPECT_EQ(a, S({0, 1, 5}));
    M_Misc::setLong_rmElem(a, 1);
    M_Misc::setLong_rmElem(a, 5);
    EXPECT_EQ(a, S({0}));

    // Removes the value if it is there and lowers every larger one by 1, as indices move up when
    // an item is deleted. From {1, 3, 5}, removing 3 leaves 1 and 4, while 2 is not in the set and
    // still turns 3 and 5 into 2 and 4. With 0 the value 1 becomes 0, but the placeholder stays as
    // it is.
    const std::pair<int32_t, S> decCases[] = {{2, S({0, 1, 2, 4})}, {3, S({0, 1, 4})},
                                              {1, S({0, 2, 4})},    {5, S({0, 1, 3})},
                                              {9, S({0, 1, 3, 5})}, {0, S({0, 0, 2, 4})}};
    for (const auto& [v, expect] : decCases) {
        // The call changes the set in place, so each case needs a fresh one.
        S b = setOf({1, 3, 5});
        M_Misc::setLong_rmElemDecIdx(b, v);
        EXPECT_EQ(b, expect) << v;
    }
}

TEST(Misc, SetWithoutElementZeroIsReportedWithTheValue) {
    testsupport::ScopedMsgRecorder rec;
    // Without setLong_empty the placeholder is missing. The insertion then reports an error and
    // leaves the vector untouched.
    M_Misc::SetLong none;
    M_Misc::setLong_insertElem(none, 7);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_Misc.setLong_insertElem(): elem = 7\r\n"));
}

TEST(Misc, AspectRatiosCompareExactly) {
    EXPECT_EQ(M_Misc::aspectRatio2vidFormat(1.356337), "DV-PAL");
    EXPECT_EQ(M_Misc::aspectRatio2vidFormat(1.640625), "DV-NTSC");
    EXPECT_EQ(M_Misc::aspectRatio2vidFormat(1.0), "1:1");
    // There is no tolerance: 1.3563 differs from the DV-PAL ratio only in the sixth decimal and
    // already finds no name.
    EXPECT_EQ(M_Misc::aspectRatio2vidFormat(1.3563), "");
    EXPECT_EQ(M_Misc::vidFormatStr2aspectRatio("DV-PAL"), 1.356337);
    EXPECT_EQ(M_Misc::vidFormatStr2aspectRatio("DV-NTSC"), 1.640625);
    EXPECT_EQ(M_Misc::vidFormatStr2aspectRatio("1:1"), 1.0);
    EXPECT_EQ(M_Misc::vidFormatStr2aspectRatio("dv-pal"), 0.0);
}

TEST(Misc, Rounding) {
    // Rounds down, also below zero (-7.2 gives -8), but a value a hair under a whole number counts
    // as that number: 1e-11 below 3 gives 3, 1e-7 below gives 2.
    const std::pair<double, int32_t> fix[] = {{2.99999999999, 3},  {2.9999999, 2}, {-0.5, -1},
                                              {-0.00000000001, 0}, {7.0, 7},       {-7.2, -8},
                                              {1e9, 1000000000}};
    for (const auto& [x, f] : fix)
        EXPECT_EQ(M_Misc::myFix(x), f) << x;
    // 29.97f is really about 29.96999931 and 0.1f about 0.1000000015. The expected values are
    // these rounded to seven decimals, which removes the noise from 0.1 but not from 29.97.
    EXPECT_DOUBLE_EQ(M_Misc::s2d(29.97f), 29.9699993);
    EXPECT_DOUBLE_EQ(M_Misc::s2d(25.0f), 25.0);
    EXPECT_DOUBLE_EQ(M_Misc::s2d(0.1f), 0.1);
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(vb::CInt(2.5), 2);
    EXPECT_EQ(vb::CInt(3.5), 4);
    EXPECT_EQ(vb::CInt(-2.5), -2);
    EXPECT_EQ(vb::CLng(-3.5), -4);
    // Fix cuts towards zero while Int goes down, so they differ for negative numbers. intDiv cuts
    // like Fix: -3.5 becomes -3.
    EXPECT_EQ(vb::Fix(-2.7), -2.0);
    EXPECT_EQ(vb::Int(-2.7), -3.0);
    EXPECT_EQ(vb::intDiv(-7, 2), -3);
    // 2.125 and 2.375 are exact in binary, so both are true ties and show the rounding to the even
    // digit.
    EXPECT_DOUBLE_EQ(vb::Round(2.125, 2), 2.12);
    EXPECT_DOUBLE_EQ(vb::Round(2.375, 2), 2.38);

    testsupport::ScopedMsgRecorder rec;
    EXPECT_EQ(M_Misc::myFix(3e9), 0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_Misc.myFix()\r\n"));
}

TEST(Misc, FrameRuns) {
    using V = std::vector<int32_t>;
    // Each run of consecutive frames becomes its first and last frame: 3 to 5, 9 to 10, and the
    // single 12 twice.
    EXPECT_EQ(M_Misc::fraNrs2vxAviMergeCutPointTupleArray(V({3, 4, 5, 9, 10, 12})), V({3, 5, 9, 10, 12, 12}));
    EXPECT_EQ(M_Misc::fraNrs2vxAviMergeCutPointTupleArray(V({7})), V({7, 7}));
    EXPECT_EQ(M_Misc::fraNrs2vxAviMergeCutPointTupleArray(V({0, 1, 2})), V({0, 2}));
    // A run that ends at the largest int32 has no next number, so adding 1 to its last frame would
    // overflow.
    EXPECT_EQ(M_Misc::fraNrs2vxAviMergeCutPointTupleArray(V({INT32_MAX - 1, INT32_MAX})),
              V({INT32_MAX - 1, INT32_MAX}));
    EXPECT_EQ(M_Misc::fraNrs2vxAviMergeCutPointTupleArray(V()), V()); // no frames, no runs
    // The first argument and the result are positions in the list counted from 0, not frame
    // numbers: position 3 holds 9, and its run ends with 10 at position 4.
    EXPECT_EQ(M_Misc::fraNrIntervalUBound(3, V({3, 4, 5, 9, 10, 12})), 4);
    EXPECT_EQ(M_Misc::fraNrIntervalUBound(5, V({3, 4, 5, 9, 10, 12})), 5);
}

class Checks : public ::testing::Test {
protected:
    void SetUp() override {
        MRc::Init();
        M_Rc::rcOffset = 4000;
    }
    // The offset is global and outlives the test, so it is put back to 0 for those that follow.
    void TearDown() override { M_Rc::rcOffset = 0; }
    testsupport::ScopedMsgRecorder rec;
};

TEST_F(Checks, CheckLong) {
    EXPECT_TRUE(M_Misc::checkLong(QVariant("42"), 1, 100));
    EXPECT_TRUE(M_Misc::checkLong(QVariant(" 1 "), 1, 100));
    // Both limits belong to the range; the 1 above is accepted too, with its blanks ignored.
    EXPECT_TRUE(M_Misc::checkLong(QVariant(100), 1, 100));
    EXPECT_TRUE(rec->boxes.empty());

    EXPECT_FALSE(M_Misc::checkLong(QVariant("12a"), 1, 100));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, "For 12a a number has to be entered.");
    EXPECT_EQ(rec->boxes[0].style, 16);
    EXPECT_EQ(rec->boxes[0].title, M_Msg::appTitle());

    // English has no end for the range message (3013): the message alone, no box about the text.
    EXPECT_FALSE(M_Misc::checkLong(QVariant("150"), 1, 100));
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_EQ(rec->boxes[1].text, "The number 150 has to be between 1 and 100");
    EXPECT_EQ(rec->boxes[1].style, 16);

    // Offset 0 selects the German texts, 4000 the English ones.
    M_Rc::rcOffset = 0;
    EXPECT_FALSE(M_Misc::checkLong(QVariant("0"), 1, 100));
    ASSERT_EQ(rec->boxes.size(), 3u);
    EXPECT_EQ(rec->boxes[2].text, QString::fromUtf8("Die Zahl 0 muss zwischen 1 und 100 liegen."));

    EXPECT_FALSE(M_Misc::checkLong(QVariant(""), 1, 100));
    EXPECT_EQ(rec->boxes.size(), 4u);

    // Only whole numbers: a fraction gets the message of a missing number.
    M_Rc::rcOffset = 4000;
    for (const char* t : {"2.5", "-0.5", "99.999"}) {
        EXPECT_FALSE(M_Misc::checkLong(QVariant(t), 0, 100)) << t;
        EXPECT_EQ(rec->boxes.back().text,
                  QStringLiteral("For %1 a number has to be entered.").arg(QLatin1String(t)));
        EXPECT_EQ(rec->boxes.back().style, 16);
    }
    // Four boxes from before plus one for each of the three fractions.
    EXPECT_EQ(rec->boxes.size(), 7u);
    EXPECT_TRUE(M_Misc::checkLong(QVariant("7.0"), 0, 100));
    EXPECT_TRUE(M_Misc::checkLong(QVariant(2.0), 0, 100));
    EXPECT_EQ(rec->boxes.size(), 7u);
}

TEST_F(Checks, CheckDouble) {
    M_Rc::rcOffset = 0;
    EXPECT_TRUE(M_Misc::checkDouble(QVariant("0.5"), 0.01, 1.0));
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_FALSE(M_Misc::checkDouble(QVariant("1.5"), 0.01, 1.0));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].text, QString::fromUtf8("Die Zahl 1.5 muss zwischen 0.01 und 1 liegen."));
    // The same messages come with style 48 here, where checkLong uses 16.
    EXPECT_EQ(rec->boxes[0].style, 48);
    EXPECT_FALSE(M_Misc::checkDouble(QVariant("x"), 0.01, 1.0));
    ASSERT_EQ(rec->boxes.size(), 2u);
    EXPECT_EQ(rec->boxes[1].text, QString::fromUtf8("Für x muss eine Zahl eingegeben werden."));
    EXPECT_EQ(rec->boxes[1].style, 48);
}

TEST(Misc, ColourDialog) {
    testsupport::ScopedFakeDialogs dlg;
    forms::Form frm;
    // The answers are used in order: no value stands for a cancelled dialog, which gives back the
    // colour passed in.
    dlg->colorAnswers = {std::nullopt, M_Misc::RGB(1, 2, 3)};
    EXPECT_EQ(M_Misc::dlgColorSelect(&frm, nullptr, M_Misc::RGB(255, 255, 128)), M_Misc::RGB(255, 255, 128));
    EXPECT_EQ(M_Misc::dlgColorSelect(&frm, nullptr, 0), M_Misc::RGB(1, 2, 3));
    ASSERT_EQ(dlg->colorRequests.size(), 2u);
    EXPECT_EQ(dlg->colorRequests[0], std::make_pair(M_Misc::RGB(255, 255, 128), 11));
    EXPECT_EQ(frm.controls().Count(), 0);

    // After an error the dialog control goes too.
    testsupport::ScopedMsgRecorder rec;
    frm.controls().Add("VB.Label", "lbl");
    // A label can't serve as the dialog control, so the call fails and returns 0, not the start
    // colour 5 that a cancel would give.
    EXPECT_EQ(M_Misc::dlgColorSelect(&frm, frm.controls().find("lbl"), 5), 0);
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(rec->boxes[0].text.startsWith("ERROR\r\nM_Misc.dlgColorSelect()\r\n"));
    EXPECT_EQ(frm.controls().find("M_Misc_dlgCommon_"), nullptr);
    // No event loop runs here, so deletions put off with deleteLater are carried out by hand while
    // the form still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
