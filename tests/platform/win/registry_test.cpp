#include "platform/win/registry.h"
#include "tests/support/hermetic.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override { win::reg::setStorePath(m_dir.filePath("reg.tsv")); }
    void TearDown() override { win::reg::setStorePath(QString()); }
    QTemporaryDir m_dir;
};

TEST_F(Registry, ValuesKeysAndCaseInsensitivity) {
    const QString clsid = "HKEY_CLASSES_ROOT\\CLSID\\{AAAA}";
    ASSERT_TRUE(win::reg::setValue(clsid + "\\InprocServer32", "", "/lib/x.so"));
    ASSERT_TRUE(win::reg::setValue(clsid + "\\InprocServer32", "ThreadingModel", "Apartment"));
    EXPECT_EQ(win::reg::value("hkcr\\clsid\\{aaaa}\\inprocserver32"), "/lib/x.so");
    EXPECT_EQ(win::reg::value(clsid + "\\InprocServer32", "threadingmodel"), "Apartment");
    EXPECT_TRUE(win::reg::keyExists("HKCR\\CLSID"));
    EXPECT_FALSE(win::reg::value(clsid, "missing"));
    EXPECT_EQ(win::reg::subKeys("HKCR\\CLSID"), QStringList{"{AAAA}"});
    EXPECT_FALSE(win::reg::setValue("HKEY_LOCAL_MACHINE\\X", "", "v")); // not a stored root
}

TEST_F(Registry, DeleteTreeRemovesEverythingBelow) {
    win::reg::setValue("HKCR\\A\\B\\C", "", "1");
    win::reg::setValue("HKCR\\AB", "", "2"); // a sibling sharing a prefix stays
    EXPECT_TRUE(win::reg::deleteTree("HKCR\\A"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\A\\B\\C"));
    EXPECT_FALSE(win::reg::keyExists("HKCR\\A"));
    EXPECT_EQ(win::reg::value("HKCR\\AB"), "2");
    EXPECT_FALSE(win::reg::deleteTree("HKCR\\A"));
}

TEST_F(Registry, ValuesWithSeparatorsRoundTrip) {
    const QString tricky = "a\tb\nc\\d";
    win::reg::setValue("HKCU\\Software\\VEXA\\Components", "CheckLog", tricky);
    EXPECT_EQ(win::reg::value("HKEY_CURRENT_USER\\Software\\VEXA\\Components", "CheckLog"), tricky);
}

TEST_F(Registry, DamagedStoreReadsAsEmpty) {
    QFile f(m_dir.filePath("reg.tsv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("HKEY_CLASSES_ROOT\\X\tonly-two-cells\nbad\\q\n");
    f.close();
    EXPECT_FALSE(win::reg::keyExists("HKCR\\X"));
    EXPECT_FALSE(win::reg::parseStore("HKEY_CLASSES_ROOT\\X\tname\tbad\\escape"));
    EXPECT_TRUE(win::reg::parseStore("HKEY_CLASSES_ROOT\\\\X\tname\tok\n")); // backslashes are escaped
}

} // namespace
