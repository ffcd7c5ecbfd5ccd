#pragma once
// The file-system object of the main program: file and folder names and tests. Linux has no short
// (8.3) names; a file's plain name stands in for its short name.
#include <QString>

namespace forms {

struct FileEntry {
    QString Name;      // the name without its folder
    QString Path;      // the absolute path
    QString ShortName; // the same as Name
};

class FileSystemObject {
public:
    // The last part of a path ("" for a path that ends in a separator).
    QString GetFileName(const QString& path) const;
    // The file; raises 53 when it does not exist.
    FileEntry GetFile(const QString& path) const;
    bool FileExists(const QString& path) const;
    bool FolderExists(const QString& path) const;
    // 2: the temporary folder (without a trailing separator); raises 5 for anything else.
    QString GetSpecialFolder(int which) const;
};

} // namespace forms
