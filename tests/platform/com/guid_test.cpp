/*
 * Checks that a Guid is read from text in either case, printed in upper case, and refused unless
 * braces, hyphens, length and digits all fit. Order, equality and hash are checked too, as
 * containers depend on them.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace {

using com::Guid;

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
    constexpr Guid g = Guid::literal("{e1a6f724-0fcd-46f4-a623-1c7e7effc4ff}");
    EXPECT_EQ(g.data1, 0xE1A6F724u);
    EXPECT_EQ(g.data2, 0x0FCD);
    EXPECT_EQ(g.data3, 0x46F4);
    EXPECT_EQ(g.data4[0], 0xA6);
    EXPECT_EQ(g.data4[7], 0xFF);
    EXPECT_EQ(g.toString(), "{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF}");
    EXPECT_EQ(Guid::parse(g.toString()), g);
}

TEST(Guid, RejectsMalformedText) {
    for (const char* bad :
         {"", "E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF", "{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4F}",
          "{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FFF}", "{E1A6F724+0FCD-46F4-A623-1C7E7EFFC4FF}",
          "{E1A6F72G-0FCD-46F4-A623-1C7E7EFFC4FF}", "(E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF)"})
        EXPECT_FALSE(Guid::parse(QString::fromLatin1(bad))) << bad;
    // The length is right and the last character is a letter outside ASCII, so it must be refused
    // as a digit, not cut down to one.
    EXPECT_FALSE(Guid::parse(QStringLiteral("{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4F\u00e9}")));
}

TEST(Guid, OrdersAndHashes) {
    const Guid a = Guid::literal("{00000000-0000-0000-0000-000000000001}");
    const Guid b = Guid::literal("{00000000-0000-0000-0000-000000000002}");
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(Guid{}.isNull());
    // The repeated value must hash and compare equal to the first, leaving two entries.
    std::unordered_set<Guid> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
