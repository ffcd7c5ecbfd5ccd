#pragma once
// Special folders of the platform, mapped to the XDG base directories.
#include <QString>
#include <optional>

namespace win {

enum Csidl : int {
    CSIDL_APPDATA = 26,        // roaming: $XDG_CONFIG_HOME
    CSIDL_LOCAL_APPDATA = 28,  // local: $XDG_DATA_HOME
    CSIDL_COMMON_APPDATA = 35, // common: $XDG_STATE_HOME (Linux has no shared writable folder)
};

// The folder's absolute path without a trailing separator; a missing base folder is created.
// Empty when the folder is unknown or cannot be had.
QString specialFolder(int csidl);

// The system temporary folder without a trailing separator; empty when it is missing.
QString tempFolder();

// Replaces the answer for one folder (tests); std::nullopt restores the real mapping,
// an empty text makes the folder unavailable.
void setSpecialFolderOverride(int csidl, std::optional<QString> path);

} // namespace win
