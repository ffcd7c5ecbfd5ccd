/*
 * Compares the texts of a string table across languages and collects the ids that source files ask
 * for. lint() starts with the parser's own problems, the column order and duplicate ids, then
 * picks a reference text for each id and holds the other languages against it through small
 * helpers that reduce a text to a comparable value. The id scanners are independent of lint():
 * idsUsedInSources() walks folders and hands each file's content to idsUsedInText().
 */
#include "tests/resources/tablecheck.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <optional>

namespace tablecheck {
namespace {

QStringList placeholders(const QString& s) {
    static const QRegularExpression re(QStringLiteral(R"(%L?\d+|%[sdiuxXfgcp]|\{\d+\})"));
    QStringList out;
    for (auto it = re.globalMatch(s); it.hasNext();)
        out << it.next().captured();
    // Sorted because translations may reorder placeholders: "%2 of %1" and "%1 of %2" both give
    // {%1, %2}. Repeats stay in the list, so using %1 twice differs from using it once.
    out.sort();
    return out;
}

// Access keys: a single '&' marks the next character; "&&" is a literal ampersand.
int accessKeys(const QString& s) {
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('&'))
            continue;
        // Stepping over the second '&' keeps it from being counted as a key: "&a&&b" gives 1. A
        // lone '&' at the very end still counts.
        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&'))
            ++i;
        else
            ++n;
    }
    return n;
}

// The final punctuation, with the full-width forms counted as their ASCII kin.
QChar finalMark(const QString& s) {
    // Trimmed first, so "Width: " yields ':' in spite of its trailing blank; a text without one of
    // these marks yields a null QChar.
    const QString t = s.trimmed();
    if (t.isEmpty())
        return {};
    switch (t.back().unicode()) {
    case '.':
    case 0x3002:
        return u'.';
    case '?':
    case 0xFF1F:
        return u'?';
    case '!':
    case 0xFF01:
        return u'!';
    case ':':
    case 0xFF1A:
        return u':';
    default:
        return {};
    }
}

// Callers append values after a trailing blank; a full-width colon carries its own spacing, so a text
// ending in one agrees with either form.
bool trailingBlankDiffers(const QString& s, const QString& ref) {
    if (s.endsWith(QChar(0xFF1A)) || ref.endsWith(QChar(0xFF1A)))
        return false;
    return s.endsWith(QLatin1Char(' ')) != ref.endsWith(QLatin1Char(' '));
}

// Patterns of a filter "description|pattern|description|pattern...".
QStringList filterPatterns(const QString& s) {
    const QStringList parts = s.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 1; i < parts.size(); i += 2)
        out << parts[i];
    return out;
}

QString describe(int32_t id, const QString& code) {
    return QStringLiteral("%1 %2: ").arg(id).arg(code);
}

} // namespace

const QStringList& languages() {
    static const QStringList codes = {QStringLiteral("DEU"), QStringLiteral("ENU"), QStringLiteral("PTG"),
                                      QStringLiteral("CHS"), QStringLiteral("FRA"), QStringLiteral("ESP")};
    return codes;
}

QStringList lint(const rc::StringTable& table, const Gaps& gaps) {
    QStringList out;
    for (const auto& p : table.problems())
        out << QStringLiteral("line %1: %2").arg(p.line).arg(p.what);
    if (QStringList(table.columns().begin(), table.columns().end()) != languages())
        out << QStringLiteral("columns are not ") + languages().join(QLatin1Char(' '));

    // The set both detects repeats and gives the loop below each id once, in ascending order.
    std::set<int32_t> seen;
    for (int32_t id : table.rowIds())
        if (!seen.insert(id).second)
            out << QStringLiteral("%1: duplicate id").arg(id);

    for (int32_t id : seen) {
        const auto gap = gaps.find(id);
        // The text the others are compared with: English, or the first block that has one.
        std::optional<QString> ref;
        QString refCode;
        // ENU goes first and then comes up again within languages(), which costs only a second
        // lookup. The offsets are dereferenced unchecked, so every code in languages() must be one
        // that offsetOfCode() knows.
        for (const QString& code : QStringList{QStringLiteral("ENU")} + languages()) {
            if ((ref = table.get(id + *rc::StringTable::offsetOfCode(code.toStdString())))) {
                refCode = code;
                break;
            }
        }
        for (const QString& code : languages()) {
            const auto text = table.get(id + *rc::StringTable::offsetOfCode(code.toStdString()));
            // An id without an entry in gaps must have a text in every language; one with an
            // entry, in exactly the listed ones.
            const bool wanted = gap == gaps.end() || gap->second.contains(code);
            if (!text) {
                if (wanted)
                    out << describe(id, code) + QStringLiteral("no text");
                continue;
            }
            if (!wanted)
                out << describe(id, code) + QStringLiteral("text in a block that must have none");
            const QString& s = *text;
            // Line feed is the one character below 0x20 let through, as texts may span lines; a
            // tab is reported.
            for (QChar c : s)
                if (c == QChar::ReplacementCharacter || (c.unicode() < 0x20 && c != u'\n'))
                    out << describe(id, code) + QStringLiteral("control or replacement character");
            if (s.trimmed().isEmpty())
                out << describe(id, code) + QStringLiteral("blank text");
            if (code == refCode)
                continue;
            // ref holds a value here: this language has a text, so the search above, which covers
            // the same languages, found at least that one.
            const QString& r = *ref;
            const QString vs = QStringLiteral(" differ from ") + refCode;
            if (placeholders(s) != placeholders(r))
                out << describe(id, code) + QStringLiteral("placeholders") + vs;
            if (accessKeys(s) != accessKeys(r))
                out << describe(id, code) + QStringLiteral("access keys") + vs;
            if (s.startsWith(QLatin1Char(' ')) != r.startsWith(QLatin1Char(' ')))
                out << describe(id, code) + QStringLiteral("leading blank") + vs;
            if (trailingBlankDiffers(s, r))
                out << describe(id, code) + QStringLiteral("trailing blank") + vs;
            if (finalMark(s) != finalMark(r))
                out << describe(id, code) + QStringLiteral("final punctuation") + vs;
            if (s.count(QLatin1Char('\n')) != r.count(QLatin1Char('\n')))
                out << describe(id, code) + QStringLiteral("line breaks") + vs;
            // The count catches what the pattern lists miss: "a|*.x" and "a|*.x|" both give {*.x}
            // but have one and two bars.
            if (s.count(QLatin1Char('|')) != r.count(QLatin1Char('|')) ||
                filterPatterns(s) != filterPatterns(r))
                out << describe(id, code) + QStringLiteral("filter patterns") + vs;
        }
    }
    return out;
}

// The word boundary before Tag keeps names such as m_Tag out, as the underscore is a word
// character, and the lookahead rejects the comparison "Tag == 5". Comments and strings are scanned
// like code.
std::set<int32_t> idsUsedInText(const QString& source) {
    // getRcStr(1911), setTag("1911"), Tag = 1911, setProperty("Tag", "1911") and the like.
    static const QRegularExpression re(QStringLiteral(
        R"((?:\bgetRcStr\s*\(|\bsetTag\s*\(|\b[Tt]ag\s*=(?!=)|"Tag"\s*,)\s*(?:QStringLiteral\s*\(|QLatin1String\s*\(|QString::number\s*\(|QString\s*\()?\s*"?(\d+)\b)"));
    std::set<int32_t> ids;
    for (auto it = re.globalMatch(source); it.hasNext();)
        ids.insert(it.next().captured(1).toInt());
    return ids;
}

std::set<int32_t> idsUsedInSources(const QString& root, const QStringList& folders) {
    std::set<int32_t> ids;
    for (const QString& folder : folders) {
        QDirIterator it(
            root + QLatin1Char('/') + folder,
            {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.hpp"), QStringLiteral("*.ui")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const auto found = idsUsedInText(QString::fromUtf8(f.readAll()));
            ids.insert(found.begin(), found.end());
        }
    }
    return ids;
}

} // namespace tablecheck
