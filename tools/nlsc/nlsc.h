#pragma once
// The language text format and its compilation into the binary ".NLS" layout.
//
//   # a comment (also ';')
//   tag=COM_            four characters, before the first section: the module tag
//   [30004]             a section number, 0 to 65535
//   10=Error            an id (0 to 65535), '=', the text exactly as written up to the line end
//
// Texts are UTF-8, at most 999 bytes; \n, \t and \\ stay as written (the library resolves them).
#include <QByteArray>
#include <QString>
#include <optional>

namespace nlsc {

struct Result {
    QByteArray nls; // the file image when error is empty
    QString error;  // "line N: what" for the first fault
};

Result compile(const QByteArray& text);

} // namespace nlsc
