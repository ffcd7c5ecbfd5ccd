// Each of the six languages the language dialog offers shows every text of the table without an error box.
#include "app/services/m_rc.h"
#include "resources/stringtable.h"
#include "tests/support/msgrecorder.h"

#include <gtest/gtest.h>

namespace {

class RcTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MRc::Init()); }
    void TearDown() override { M_Rc::rcOffset = 0; }
};

TEST_F(RcTable, EveryLanguageGivesEveryTextWithoutErrorBoxes) {
    const rc::StringTable& table = rc::StringTable::builtIn();
    ASSERT_GT(table.rowIds().size(), 100u);
    for (int32_t lcid : {1031, 1033, 2070, 2052, 1036, 1034}) {
        M_Rc::rcOffset = M_Rc::lcid2rcOffset(lcid);
        ASSERT_EQ(M_Rc::rcOffset2lcid(M_Rc::rcOffset), lcid); // no language falls back to English
        int shown = 0;
        for (int32_t id : table.rowIds()) {
            testsupport::ScopedMsgRecorder rec;
            const QString text = M_Rc::getRcStr(id);
            if (const auto expected = table.get(M_Rc::rcOffset + id)) {
                EXPECT_EQ(text, *expected) << lcid << " " << id;
                EXPECT_TRUE(rec->boxes.empty()) << lcid << " " << id;
                ++shown;
            } else {
                // The one text a language lacks on purpose: its lookup reports and yields nothing.
                EXPECT_EQ(id, 3013) << lcid;
                EXPECT_TRUE(text.isEmpty());
                EXPECT_EQ(rec->boxes.size(), 1u) << lcid << " " << id;
            }
        }
        EXPECT_GE(shown, static_cast<int>(table.rowIds().size()) - 1) << lcid;
    }
}

TEST_F(RcTable, ChineseGivesTheChineseTextWhereverTheTableHasOne) {
    const rc::StringTable& table = rc::StringTable::builtIn();
    M_Rc::rcOffset = M_Rc::lcid2rcOffset(2052);
    for (int32_t id : table.rowIds()) {
        const auto chinese = table.get(12000 + id);
        if (!chinese)
            continue;
        testsupport::ScopedMsgRecorder rec;
        EXPECT_EQ(M_Rc::getRcStr(id), *chinese) << id;
        EXPECT_TRUE(rec->boxes.empty()) << id;
    }
}

} // namespace
