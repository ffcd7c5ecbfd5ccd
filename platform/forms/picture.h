#pragma once
// Pictures from files and the program folder they are installed under. UI thread only.
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <optional>

namespace forms {

// The folder the program's data lie in, unless overridden: the program's own folder when it holds
// "Img" (the build tree), else "../share/velmora" beside it when that holds "Img" (an installation).
QString programFolder();
// The same for a program in exeDir.
QString programFolderFor(const QString& exeDir);
// Replaces the program folder (tests); std::nullopt restores the real one.
void setProgramFolderOverride(std::optional<QString> folder);

// A path of the program ("Img\_24x24\play.bmp", "/Img/x") under the program folder; backslashes
// separate folders.
QString programPath(const QString& relative);

// The picture of a file; an empty path gives the empty picture. Raises 53 when the file is
// missing and 481 when it cannot be read as a picture. A cursor file's hot spot stays with the
// picture (and its copies): see cursorHotSpot.
QPixmap LoadPicture(const QString& path);

// The hot spot of a picture loaded from a cursor file; (-1, -1) for any other picture, which a
// cursor then centres.
QPoint cursorHotSpot(const QPixmap& picture);

} // namespace forms
