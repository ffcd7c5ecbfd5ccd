/*
 * Answers questions about file names and folders through Qt and keeps no state; GetFile and
 * GetSpecialFolder raise an error instead of returning an empty result.
 */
#include "platform/forms/fso.h"

#include "platform/forms/raise.h"

#include <QDir>
#include <QFileInfo>

namespace forms {

QString FileSystemObject::GetFileName(const QString& path) const {
    // "/a/b.avi" gives "b.avi"; a path without a slash comes back whole.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

FileEntry FileSystemObject::GetFile(const QString& path) const {
    const QFileInfo fi(path);
    // A folder is not a file here, so its path raises too.
    if (!fi.isFile())
        detail::fileNotFound(path);
    return FileEntry{fi.fileName(), fi.absoluteFilePath(), fi.fileName()};
}

bool FileSystemObject::FileExists(const QString& path) const {
    return QFileInfo(path).isFile();
}

bool FileSystemObject::FolderExists(const QString& path) const {
    return QFileInfo(path).isDir();
}

QString FileSystemObject::GetSpecialFolder(int which) const {
    if (which != 2)
        detail::fail(win::ErrInvalidCall, QStringLiteral("Invalid procedure call or argument"));
    return QDir::tempPath();
}

} // namespace forms
