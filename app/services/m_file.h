#pragma once
// File-system routines of the main program.
#include <QString>
#include <cstdint>
#include <memory>

class QSaveFile;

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

// Creates the folder when missing (one level: the parent must exist); reports failures.
void createDir(const QString& path);
// Opens the file for writing, replacing an existing one on Close; nullptr (after a box) on failure.
std::unique_ptr<TextStream> createIniFile(const QString& path);
bool existFile(const QString& path);
// Deletes the file when it exists.
void rmFile(const QString& path);
// The special folder with a trailing separator, or the empty text.
QString getDirPath(int32_t csidl);
// The temporary folder with a trailing separator, or the empty text.
QString getDirPathTmp();

} // namespace M_File
