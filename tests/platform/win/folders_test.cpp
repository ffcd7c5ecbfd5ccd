/*
 * Checks how Windows folder numbers are turned into XDG folders: through the environment variables
 * when they hold absolute paths, below HOME otherwise, and to an empty string when the number is
 * not mapped or its override is empty. The environment and the overrides belong to the whole
 * process, so each test that changes them puts them back: the variables through a guard object,
 * the override by hand.
 */
#include "platform/win/folders.h"
#include "tests/support/hermetic.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class EnvGuard {
public:
    explicit EnvGuard(const char* name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}
    ~EnvGuard() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // Kept apart from the old value because qgetenv returns an empty array for an unset variable
    // as well as for an empty one.
    bool m_had;
    QByteArray m_old;
};

TEST(Folders, MapsToXdgAndCreatesMissingBase) {
    EnvGuard g1("XDG_CONFIG_HOME"), g2("XDG_DATA_HOME"), g3("XDG_STATE_HOME");
    const QString base = testsupport::hermeticRoot() + "/xdg-map";
    qputenv("XDG_CONFIG_HOME", (base + "/cfg").toUtf8());
    qputenv("XDG_DATA_HOME", (base + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (base + "/state").toUtf8());
    EXPECT_EQ(win::specialFolder(win::CSIDL_APPDATA), base + "/cfg");
    EXPECT_EQ(win::specialFolder(win::CSIDL_LOCAL_APPDATA), base + "/data");
    EXPECT_EQ(win::specialFolder(win::CSIDL_COMMON_APPDATA), base + "/state");
    EXPECT_TRUE(QFileInfo(base + "/state").isDir());
    EXPECT_EQ(win::specialFolder(5), QString()); // not mapped
}

TEST(Folders, RelativeOrUnsetXdgFallsBackBelowHome) {
    EnvGuard g1("XDG_CONFIG_HOME"), g2("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/path");
    qunsetenv("XDG_DATA_HOME");
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_EQ(win::specialFolder(win::CSIDL_APPDATA), home + "/.config");
    EXPECT_EQ(win::specialFolder(win::CSIDL_LOCAL_APPDATA), home + "/.local/share");
}

TEST(Folders, OverrideMakesAFolderUnavailable) {
    // An empty string is itself an override, while std::nullopt takes the override away and lets
    // the normal lookup answer again.
    win::setSpecialFolderOverride(win::CSIDL_COMMON_APPDATA, QString());
    EXPECT_EQ(win::specialFolder(win::CSIDL_COMMON_APPDATA), QString());
    win::setSpecialFolderOverride(win::CSIDL_COMMON_APPDATA, std::nullopt);
    EXPECT_FALSE(win::specialFolder(win::CSIDL_COMMON_APPDATA).isEmpty());
}

TEST(Folders, TempFolderExists) {
    EXPECT_TRUE(QFileInfo(win::tempFolder()).isDir());
}

} // namespace
