#pragma once
// Pictures from files and the program folder they are installed under. UI thread only.
#include <QPixmap>
#include <QString>
#include <optional>

namespace forms {

// The folder of the program (QCoreApplication::applicationDirPath()), unless overridden.
QString programFolder();
// Replaces the program folder (tests); std::nullopt restores the real one.
void setProgramFolderOverride(std::optional<QString> folder);

// A path of the program ("Img\_24x24\play.bmp", "/Img/x") under the program folder; backslashes
// separate folders.
QString programPath(const QString& relative);

// The picture of a file; an empty path gives the empty picture. Raises 53 when the file is
// missing and 481 when it cannot be read as a picture.
QPixmap LoadPicture(const QString& path);

} // namespace forms
