#include "platform/win/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace win {
namespace {

// UI thread only, like every caller of the folder routines.
std::map<int, QString>& overrides() {
    static std::map<int, QString> m;
    return m;
}

// A path from the environment as the file system names it, or nullopt when a text cannot name
// it (bytes that are not UTF-8): decoding would put a replacement character in the name and send
// the settings to another folder, outside the user's home.
std::optional<QString> envPath(const char* var) {
    const QByteArray raw = qgetenv(var);
    const QString path = QFile::decodeName(raw);
    if (QFile::encodeName(path) != raw)
        return std::nullopt;
    return path;
}

// XDG: an unset, empty or relative variable means the default below $HOME. A variable the program
// cannot represent makes the folder unknown rather than some other folder.
QString xdgBase(const char* var, const char* fallbackBelowHome) {
    const auto value = envPath(var);
    if (!value)
        return {};
    if (!value->isEmpty() && QDir::isAbsolutePath(*value))
        return QDir::cleanPath(*value);
    const auto home = envPath("HOME");
    if (!home || home->isEmpty() || !QDir::isAbsolutePath(*home))
        return {};
    return QDir::cleanPath(*home + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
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
    if (!envPath("TMPDIR"))
        return {};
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
