#pragma once
// Checks of the string table's data that the parser alone cannot see: gaps, duplicates, and texts of one
// id that disagree across languages in what callers rely on (placeholders, access keys, blanks that
// callers concatenate, final punctuation, the open-dialog filter's patterns).
#include "resources/stringtable.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>

namespace tablecheck {

// The language columns every row must have, in file order.
const QStringList& languages();

// Ids that hold texts only in some blocks: id -> the language codes that have a text.
using Gaps = std::map<int32_t, QStringList>;

// Every finding in the table, one line each; empty when the table is sound.
QStringList lint(const rc::StringTable& table, const Gaps& gaps);

// Ids the program's sources ask for: getRcStr(<n>) and numeric Tag assignments, in every source file
// under the given folders of root.
std::set<int32_t> idsUsedInSources(const QString& root, const QStringList& folders);
std::set<int32_t> idsUsedInText(const QString& source);

} // namespace tablecheck
