#pragma once
// File-system routines of the main program.
#include "platform/win/regularfile.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QSaveFile;

namespace forms {
class Control;
class FileSystemObject;
class Form;
} // namespace forms

namespace M_File {

// A text file being written; it appears under its name only when closed successfully.
class TextStream {
public:
    explicit TextStream(std::unique_ptr<QSaveFile> file);
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    void WriteLine(const QString& line);
    // Commits the file; raises a run-time error when it cannot be written.
    void Close();

private:
    std::unique_ptr<QSaveFile> m_file;
};

// Creates the folder when missing (one level: the parent must exist); reports failures, also
// when something else has the name.
void createDir(const QString& path);
// The same without a box: what keeps the name from being a folder (something else under it, such
// as a link to nowhere, or the system's error), or nullopt when it is one now.
std::optional<win::FileProblem> makeDir(const QString& path);
// Opens the file for writing, replacing an existing one on Close; nullptr (after a box) on failure.
// A read-only file (no owner write permission) and anything but a regular file are refused.
std::unique_ptr<TextStream> createIniFile(const QString& path);
// Whether the name (after links) is a regular file.
bool existFile(const QString& path);
// Deletes the file when it exists; a read-only file is not forced (error box).
void rmFile(const QString& path);
// The special folder with a trailing separator, or the empty text.
QString getDirPath(int32_t csidl);
// The temporary folder with a trailing separator, or the empty text.
QString getDirPathTmp();

// The one file-system object of the program, made on first use. UI thread only.
forms::FileSystemObject& fso();

// The open dialog: the chosen file, or with multiple selection (flag 0x200) and several files the
// folder and the names separated by NUL characters; the preset file name when nothing is chosen.
QString dlgFileOpen(forms::Form* frm, forms::Control* container, const QString& initDir,
                    const QString& fileName, const QString& filter, int32_t flags);
// The save dialog for files of the extension; the title, or "File selection" when it is empty.
QString dlgFileSave(forms::Form* frm, forms::Control* container, const QString& initDir,
                    const QString& fileName, const QString& defaultExt, const QString& title, int32_t flags);

} // namespace M_File
