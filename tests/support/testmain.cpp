// Test entry: every test binary runs with its own temporary HOME and XDG folders, so nothing is
// read from or written to the real user's folders, and with Qt's offscreen platform.
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {
namespace {
QString g_root;

// Fails any test that lets a message box through unrecorded.
class FailingPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t, const QString&) override {
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        return win::IDOK;
    }
};
} // namespace

QString hermeticRoot() {
    return g_root;
}

} // namespace testsupport

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    testsupport::g_root = root.path();
    const QByteArray r = root.path().toUtf8();
    for (const char* d : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state",
                          "/home/.cache", "/tmp", "/runtime"})
        QDir().mkpath(root.path() + QLatin1String(d));
    qputenv("HOME", r + "/home");
    qputenv("XDG_CONFIG_HOME", r + "/home/.config");
    qputenv("XDG_DATA_HOME", r + "/home/.local/share");
    qputenv("XDG_STATE_HOME", r + "/home/.local/state");
    qputenv("XDG_CACHE_HOME", r + "/home/.cache");
    // Qt wants the runtime folder private to the user.
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", r + "/runtime");
    qputenv("TMPDIR", r + "/tmp");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "en_US.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");

    QApplication app(argc, argv);
    win::setMessageBoxPresenter(std::make_unique<testsupport::FailingPresenter>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
