#pragma once
// A registry store standing in for HKEY_CLASSES_ROOT and HKEY_CURRENT_USER: keys with a default
// and named string values, kept in one file per user under the roaming folder and written
// atomically. Key paths use backslashes ("HKEY_CLASSES_ROOT\CLSID\{...}"); HKCR and HKCU abbreviate
// the roots. Keys and value names compare case-insensitively. Thread-safe (one lock guards the store).
#include "platform/win/regularfile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace win::reg {

// The store's file: <roaming>/Vexa/registry.tsv unless a test set another.
QString storePath();
// Points the store at another file (tests); an empty text restores the default.
void setStorePath(const QString& path);

// What keeps the store's file from being read, when something does. Such a file is left untouched:
// the classes registered in it are not found and writes fail until it can be read again.
using StoreProblem = FileProblem;
std::optional<StoreProblem> storeProblem();

// Why the last write of the store failed (a full disk, a missing folder), when it did and no write
// succeeded since; the file was then left as it was.
std::optional<FileProblem> writeProblem();

// Creates the key and its parents.
bool createKey(const QString& key);
// Sets a value (empty name: the key's default value), creating the key.
bool setValue(const QString& key, const QString& name, const QString& value);
std::optional<QString> value(const QString& key, const QString& name = QString());
bool keyExists(const QString& key);
// Deletes the key with everything below it; true when it existed.
bool deleteTree(const QString& key);
bool deleteValue(const QString& key, const QString& name);
// Names of the direct sub-keys, in sorted order.
QStringList subKeys(const QString& key);

// Parses the store's file format (exposed for the fuzz target): lines of key TAB name TAB value,
// or a bare key. Returns false when a line does not read. Such lines are kept byte for byte at
// the end of the file whenever the store is written; a store file that cannot be read at all
// (not a regular file, too large, no permission) is never written over, and writes fail.
bool parseStore(const QByteArray& bytes);

namespace detail {
// What a write of the unchanged store puts in the file.
QByteArray rewriteStore(const QByteArray& bytes);
// Whether reading that rewrite gives back every key, value and unreadable line of the bytes.
bool rewriteKeepsEverything(const QByteArray& bytes);
} // namespace detail

} // namespace win::reg
