/*
 * Tests the string table's parser on small inline tables and checks the built-in table. Each
 * language is a block of ids at a fixed offset, and get() answers an id without a text with an
 * empty result.
 */
#include "resources/stringtable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, ParsesBlocksEscapesAndGaps) {
    const auto t = rc::StringTable::parse("id\tDEU\tENU\tCHS\n"
                                          "1020\tZeit\tTime\t时间\n"
                                          "1021\t Sekunden\t seconds\t\n"
                                          "3013\tDeutsch\t\tChinese\n"
                                          "2000\ta\\tb\\nc\\\\\tx\r\n");
    EXPECT_TRUE(t.problems().empty());
    EXPECT_EQ(t.get(1020), "Zeit");
    // ENU sits 4000 above the base id and CHS 12000, so row 1020 answers to 5020 and 13020.
    EXPECT_EQ(t.get(5020), "Time");
    EXPECT_EQ(t.get(13020), QString::fromUtf8("时间"));
    EXPECT_EQ(t.get(5021), " seconds"); // leading blank kept
    EXPECT_FALSE(t.get(13021));         // empty cell: no text
    EXPECT_FALSE(t.get(7013));
    EXPECT_EQ(t.get(2000), "a\tb\nc\\");
    EXPECT_TRUE(t.blockHasTexts(4000));
    EXPECT_FALSE(t.blockHasTexts(20000));
}

TEST(StringTable, ReportsBadRows) {
    const auto t = rc::StringTable::parse("id\tDEU\tXXX\n"
                                          "abc\tx\n"
                                          "999\tx\n"
                                          "1000\tbad\\q\n"
                                          "1001\t\xff\xfe\n"
                                          "1002\ta\tb\tc\n");
    // One for the unknown column XXX and one for each of the five rows; the surplus cell of 1002
    // is reported, yet its first text stays.
    EXPECT_EQ(t.problems().size(), 6u);
    EXPECT_FALSE(t.get(1000));
    EXPECT_FALSE(t.get(1001));
    EXPECT_EQ(t.get(1002), "a");
}

TEST(StringTable, BuiltInTableIsWellFormed) {
    const auto& t = rc::StringTable::builtIn();
    EXPECT_TRUE(t.problems().empty());
    EXPECT_EQ(t.get(4000 + 3249), "Do you really want to exit?");
}

} // namespace
