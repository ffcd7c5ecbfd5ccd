/*
 * Turns tab-separated text into a sorted map from absolute id to text, the absolute id being a
 * row's base id plus the offset of the column's language. The header line fixes those offsets, so
 * it has to come before the rows. Faults are collected with their line number and do not stop the
 * parse. The table linked into the program goes through the same parser, and lookups then read
 * only the map.
 */
#include "resources/stringtable.h"

#include <array>
#include <cstddef>
#include <utility>

extern const unsigned char velmora_strings_tsv[];
extern const std::size_t velmora_strings_tsv_size;

namespace rc {
namespace {

// Offsets lie 4000 apart and base ids stay within 1000..3999, so blocks cannot overlap: DEU ends
// at 3999 and ENU starts at 5000.
constexpr std::array<std::pair<std::string_view, int32_t>, 8> kBlocks{{
    {"DEU", 0},
    {"ENU", 4000},
    {"PTG", 8000},
    {"CHS", 12000},
    {"FRA", 16000},
    {"KOR", 20000},
    {"ESP", 24000},
    {"THA", 28000},
}};

// Works on bytes, which is sound for UTF-8 because a backslash byte never occurs inside a
// multi-byte character.
std::optional<QString> unescape(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        if (++i == cell.size())
            return std::nullopt;
        switch (cell[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    const QByteArray bytes(out.data(), static_cast<qsizetype>(out.size()));
    // Decoding replaces invalid bytes, so encoding the result again shows whether anything was
    // altered.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) // not valid UTF-8
        return std::nullopt;
    return text;
}

// A line with n tabs gives n + 1 cells, so cells[0] exists even without a tab. The views point
// into the caller's text and must not outlive it.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return cells;
        start = tab + 1;
    }
}

} // namespace

std::optional<int32_t> StringTable::offsetOfCode(std::string_view code) {
    for (const auto& [c, off] : kBlocks)
        if (c == code)
            return off;
    return std::nullopt;
}

StringTable StringTable::parse(std::string_view tsv) {
    StringTable t;
    std::vector<std::optional<int32_t>> offsets;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < tsv.size()) {
        std::size_t end = tsv.find('\n', pos);
        if (end == std::string_view::npos)
            end = tsv.size();
        std::string_view line = tsv.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const auto cells = splitTabs(line);
        if (lineNo == 1) {
            for (std::size_t i = 1; i < cells.size(); ++i) {
                t.m_columns.push_back(
                    QString::fromUtf8(cells[i].data(), static_cast<qsizetype>(cells[i].size())));
                // An unknown code still takes its place, which keeps offsets[i - 1] in step with
                // cells[i].
                offsets.push_back(offsetOfCode(cells[i]));
                if (!offsets.back())
                    t.m_problems.push_back({lineNo, QStringLiteral("unknown language column")});
            }
            continue;
        }
        bool ok = false;
        const int32_t id = QByteArray(cells[0].data(), static_cast<qsizetype>(cells[0].size())).toInt(&ok);
        if (!ok || id < 1000 || id > 3999) {
            t.m_problems.push_back({lineNo, QStringLiteral("bad base id")});
            continue;
        }
        // Recorded before the cells are looked at, so a row with no usable text is listed as well.
        t.m_rowIds.push_back(id);
        if (cells.size() > offsets.size() + 1)
            t.m_problems.push_back({lineNo, QStringLiteral("more cells than columns")});
        // Cells beyond the last column are dropped, while the ones before them are still stored.
        for (std::size_t i = 1; i < cells.size() && i <= offsets.size(); ++i) {
            if (cells[i].empty() || !offsets[i - 1])
                continue;
            auto text = unescape(cells[i]);
            if (!text) {
                t.m_problems.push_back({lineNo, QStringLiteral("bad escape or UTF-8 in column %1").arg(i)});
                continue;
            }
            // Id 1000 in the ENU column is stored at 5000. When a base id is repeated, the later
            // non-empty cell wins.
            t.m_texts.insert_or_assign(id + *offsets[i - 1], *text);
        }
    }
    return t;
}

const StringTable& StringTable::builtIn() {
    static const StringTable table =
        parse(std::string_view(reinterpret_cast<const char*>(velmora_strings_tsv), velmora_strings_tsv_size));
    return table;
}

std::optional<QString> StringTable::get(int32_t id) const {
    if (auto it = m_texts.find(id); it != m_texts.end())
        return it->second;
    return std::nullopt;
}

bool StringTable::blockHasTexts(int32_t offset) const {
    // For offset 4000 this finds the first id from 5000 up, which counts only if it is at most
    // 7999.
    auto it = m_texts.lower_bound(offset + 1000);
    return it != m_texts.end() && it->first <= offset + 3999;
}

} // namespace rc
