/*
 * Runs the vxregsvr executable as a child process and checks its exit code and what it leaves in
 * the registry store. The parent process reads the result back through win::reg, so both sides
 * must work on the same store file; the tests that look into it therefore select the default store
 * first. The exit codes expected here are 0 for success, 1 for a library that does not exist and 2
 * for wrong usage.
 */
#include "platform/win/registry.h"
#include "tests/support/hermetic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString kClassKey = "HKCR\\CLSID\\{E1A6F724-0FCD-46F4-A623-1C7E7EFFC4FF}";

// Runs the tool in the given folder with the test's hermetic environment.
int run(const QStringList& args, const QString& workDir = QString()) {
    QProcess p;
    p.setWorkingDirectory(workDir.isEmpty() ? QDir::currentPath() : workDir);
    p.start(QString::fromUtf8(VXREGSVR_PATH), args);
    // A failed start, a run longer than 60 seconds and a crash all become -1, a value that no test
    // expects.
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(Vxregsvr, RegistersAndUnregistersIntoTheUsersStore) {
    win::reg::setStorePath(QString()); // the default store, under the hermetic roaming folder
    // Stops the test before the tool runs if the store lies outside the hermetic root.
    ASSERT_TRUE(win::reg::storePath().startsWith(testsupport::hermeticRoot()));

    // A relative name is taken from the working folder and registered by its full path.
    const QFileInfo agent(QString::fromUtf8(VXAGENT_PATH));
    ASSERT_EQ(run({agent.fileName()}, agent.absolutePath()), 0);
    EXPECT_EQ(win::reg::value(kClassKey + "\\InprocServer32"), agent.absoluteFilePath());
    EXPECT_EQ(win::reg::value("HKCR\\VxAgent.VxVidMixAgent\\CurVer"), "VxAgent.VxVidMixAgent.1");

    ASSERT_EQ(run({"--unregister", agent.absoluteFilePath()}), 0);
    EXPECT_FALSE(win::reg::keyExists(kClassKey));
}

TEST(Vxregsvr, RegisteringOverADamagedStoreKeepsEveryOtherRegistration) {
    win::reg::setStorePath(QString());
    ASSERT_TRUE(win::reg::setValue("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "",
                                   "/opt/other/libOther.so"));
    {
        // The inner scope closes the file, and so flushes it, before the tool starts and reads it.
        QFile f(win::reg::storePath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("HKEY_LOCAL_MACHINE\\Software\\x\n");
    }
    ASSERT_EQ(run({QString::fromUtf8(VXAGENT_PATH)}), 0);
    EXPECT_EQ(win::reg::value("HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32"),
              "/opt/other/libOther.so");
    EXPECT_TRUE(win::reg::keyExists(kClassKey));
    QFile f(win::reg::storePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The newline in front demands that the foreign line still begins a line of its own.
    EXPECT_TRUE(f.readAll().contains("\nHKEY_LOCAL_MACHINE\\Software\\x\n"));
    f.close();
    // Keeps the damaged line from reaching later tests that use the same default store.
    QFile::remove(win::reg::storePath());
}

TEST(Vxregsvr, ReportsFailuresAndUsage) {
    EXPECT_EQ(run({testsupport::hermeticRoot() + "/missing.so"}), 1);
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"--bogus", "x.so"}), 2);
}

} // namespace
