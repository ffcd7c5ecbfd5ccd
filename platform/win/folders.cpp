#include "platform/win/folders.h"

#include <QDir>
#include <QFileInfo>
#include <map>

namespace win {
namespace {

// UI thread only, like every caller of the folder routines.
std::map<int, QString>& overrides() {
    static std::map<int, QString> m;
    return m;
}

// XDG: an unset, empty or relative variable means the default below $HOME.
QString xdgBase(const char* var, const char* fallbackBelowHome) {
    const QString value = qEnvironmentVariable(var);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

} // namespace

QString specialFolder(int csidl) {
    if (auto it = overrides().find(csidl); it != overrides().end())
        return it->second;
    QString path;
    switch (csidl) {
    case CSIDL_APPDATA:
        path = xdgBase("XDG_CONFIG_HOME", ".config");
        break;
    case CSIDL_LOCAL_APPDATA:
        path = xdgBase("XDG_DATA_HOME", ".local/share");
        break;
    case CSIDL_COMMON_APPDATA:
        path = xdgBase("XDG_STATE_HOME", ".local/state");
        break;
    default:
        return {};
    }
    if (path.isEmpty())
        return {};
    // The XDG spec has the program create a missing base folder.
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return {};
    return QFileInfo(path).isDir() ? path : QString();
}

QString tempFolder() {
    const QString t = QDir::tempPath();
    return QFileInfo(t).isDir() ? QDir::cleanPath(t) : QString();
}

void setSpecialFolderOverride(int csidl, std::optional<QString> path) {
    if (path)
        overrides()[csidl] = *path;
    else
        overrides().erase(csidl);
}

} // namespace win
