/*
 * Checks the conversions among locale ids, three-letter keys and text offsets, then the lookup of
 * a text at the current offset, and last the call that refreshes the windows held in MMain::frms.
 * The tests set the global M_Rc::rcOffset directly and the fixture puts it back to 0, so a
 * language does not leak into the next test.
 */
#include "app/services/m_rc.h"
#include "app/services/mmain.h"
#include "tests/support/msgrecorder.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

class Rc : public ::testing::Test {
protected:
    void SetUp() override { MRc::Init(); }
    void TearDown() override { M_Rc::rcOffset = 0; }
};

TEST_F(Rc, Converters) {
    const std::pair<int32_t, const char*> lcids[] = {
        {1031, "DEU"}, {1033, "ENU"}, {1034, "ESP"}, {3082, "ENU"}, {1036, "FRA"}, {1042, "KOR"},
        {1054, "THA"}, {2052, "CHS"}, {2070, "PTG"}, {0, "ENU"},    {-1, "ENU"}};
    for (const auto& [id, key] : lcids)
        EXPECT_EQ(M_Rc::lcid2nlsKey(id), key) << id;
    // "chs" matches no key and gives 1033, the English id, instead of the 2052 that "CHS" stands
    // for.
    EXPECT_EQ(M_Rc::nlsKey2lcid("chs"), 1033); // case-sensitive
    EXPECT_EQ(M_Rc::nlsKey2lcid("PTG"), 2070);
    EXPECT_EQ(M_Rc::key2rcOffset("ENU "), 0);
    EXPECT_EQ(M_Rc::key2rcOffset("ESP"), 24000);
    // An offset must match exactly: 12345 lies past 12000 but is not rounded down to the Chinese
    // block.
    EXPECT_EQ(M_Rc::rcOffset2nlsKey(12345), "ENU");
    EXPECT_EQ(M_Rc::rcOffset2lcid(28000), 1054);
    EXPECT_EQ(M_Rc::lcid2rcOffset(1034), 24000);
    for (int32_t off : {12000, 20000, 28000})
        EXPECT_TRUE(M_Rc::rcOffset_RequiresUnicode(off));
    for (int32_t off : {0, 4000, 8000, 16000, 24000, 777})
        EXPECT_FALSE(M_Rc::rcOffset_RequiresUnicode(off));
}

TEST_F(Rc, ChineseGivesItsOwnTextAndKoreanTheEnglishOne) {
    testsupport::ScopedMsgRecorder rec;
    M_Rc::rcOffset = 12000;
    EXPECT_EQ(M_Rc::getRcStr(1020), QString::fromUtf8("时间"));
    M_Rc::rcOffset = 20000; // a block without texts
    EXPECT_EQ(M_Rc::getRcStr(1020), "Time");
    M_Rc::rcOffset = 0;
    EXPECT_EQ(M_Rc::getRcStr(1020), "Zeit");
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(Rc, MissingStringShowsBoxAndGivesEmptyText) {
    testsupport::ScopedMsgRecorder rec;
    M_Rc::rcOffset = 4000;
    EXPECT_EQ(M_Rc::getRcStr(3999), "");
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_TRUE(
        rec->boxes[0].text.startsWith("ERROR\r\nM_Rc.getRcStr(): rcOffset = 4000, idx = 3999\r\nSource: "));
}

class Window : public QObject {
    Q_OBJECT
public:
    // Keeps the order of the calls, since the texts must be set before the layout is fitted to
    // them.
    QStringList calls;
public slots:
    void ctrls_setRcStr() { calls << "setRcStr"; }
    void ctrls_resize() { calls << "resize"; }
};

TEST_F(Rc, FrmsSetRcStrCallsBothRoutinesByName) {
    testsupport::ScopedMsgRecorder rec;
    Window a, b;
    // The slots not filled below stay null, and the refresh has to pass over them.
    MMain::frms = {};
    MMain::frms[0] = &a;
    MMain::frms[4] = &b;
    MMain::frms_setRcStr();
    EXPECT_EQ(a.calls, QStringList({"setRcStr", "resize"}));
    EXPECT_EQ(b.calls, QStringList({"setRcStr", "resize"}));
    MMain::frms = {};
}

} // namespace

#include "rc_test.moc"
