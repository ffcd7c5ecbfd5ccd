#pragma once
// The main program's string table: base ids 1000..3999 in German, each other language at an offset.
// Stored as UTF-8 tab-separated text (resources/strings.tsv): a header "id" + one column per language
// code, then one row per base id. An empty cell means the block has no text for that id.
// Escapes inside a cell: \t \n \r \\.
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace rc {

class StringTable {
public:
    struct Problem {
        int line;
        QString what;
    };

    // Parses the text; rows that cannot be read are skipped and listed in problems().
    static StringTable parse(std::string_view tsv);
    // The table compiled into the program.
    static const StringTable& builtIn();

    // Offset of a language code in the table ("DEU" 0, "ENU" 4000, ...); nullopt when unknown.
    static std::optional<int32_t> offsetOfCode(std::string_view code);

    // The text at an absolute id (base id + offset).
    std::optional<QString> get(int32_t id) const;
    // Whether the block at this offset holds any text.
    bool blockHasTexts(int32_t offset) const;

    const std::vector<Problem>& problems() const { return m_problems; }
    const std::vector<QString>& columns() const { return m_columns; }
    const std::map<int32_t, QString>& texts() const { return m_texts; }
    // Base ids in file order, duplicates included (for the table's own checks).
    const std::vector<int32_t>& rowIds() const { return m_rowIds; }

private:
    std::map<int32_t, QString> m_texts;
    std::vector<QString> m_columns;
    std::vector<int32_t> m_rowIds;
    std::vector<Problem> m_problems;
};

} // namespace rc
