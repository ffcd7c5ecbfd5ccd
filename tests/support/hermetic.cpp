/*
 * Points the environment variables that Qt, libraries and child processes take their folders,
 * platform and locale from at one given root, and remembers that root for tests that need a place
 * for their own files.
 */
#include "tests/support/hermetic.h"

#include <QDir>
#include <QFile>

namespace testsupport {
namespace {
QString g_root;
} // namespace

QString hermeticRoot() {
    return g_root;
}

bool enterHermeticRoot(const QString& root) {
    for (const char* d : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state",
                          "/home/.cache", "/tmp", "/runtime"})
        if (!QDir().mkpath(root + QLatin1String(d)))
            return false;
    // Set only once the folders exist, so after a failed mkpath hermeticRoot() still returns what
    // it did before.
    g_root = root;
    const QByteArray r = root.toUtf8();
    qputenv("HOME", r + "/home");
    qputenv("XDG_CONFIG_HOME", r + "/home/.config");
    qputenv("XDG_DATA_HOME", r + "/home/.local/share");
    qputenv("XDG_STATE_HOME", r + "/home/.local/state");
    qputenv("XDG_CACHE_HOME", r + "/home/.cache");
    // Qt wants the runtime folder private to the user.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", r + "/runtime");
    qputenv("TMPDIR", r + "/tmp");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "en_US.UTF-8");
    // Both take precedence over LANG, so an inherited value would override the locale set above.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    return true;
}

} // namespace testsupport
