#pragma once
// Private-profile (ini) files with the semantics the main program relies on: sections and keys
// compare case-insensitively, integers read as a leading signed decimal number, and writing keeps
// every other line. Writes go to a temporary file that replaces the original only when complete.
#include "platform/win/regularfile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace win {

// The key's value read as an integer; `def` when the file, section or key is missing.
// A value that does not start with a number reads as 0. The 32-bit result wraps like an unsigned read.
int32_t getPrivateProfileInt(const QString& section, const QString& key, int32_t def, const QString& file);

// The key's value with surrounding blanks and one pair of enclosing quotes removed; `def` when missing.
QString getPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file);

// Sets the key (adding the section or the key when missing); false when the file cannot be written,
// and then, when the file is what failed, what kept it in *problem.
bool writePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file, std::optional<FileProblem>* problem = nullptr);

// Why the readers above would take the file for missing although something is there; nullopt when
// it reads or nothing is there.
std::optional<FileProblem> profileReadProblem(const QString& file);

namespace detail {
// getPrivateProfileInt on a file's bytes (the reader without the file, for the fuzz target).
int32_t profileIntFromBytes(const QByteArray& bytes, const QString& section, const QString& key, int32_t def);
} // namespace detail

} // namespace win
