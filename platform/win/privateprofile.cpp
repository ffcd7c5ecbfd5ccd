/*
 * Reads and sets single keys in ini files. Nothing is cached: each lookup loads the whole file and
 * scans its lines until the key turns up in a matching section. The writer loads the same lines,
 * changes or adds one, and saves them all through QSaveFile. Both sides recognise sections and
 * keys with the same helpers, so a key that was written is found again by the readers.
 */
#include "platform/win/privateprofile.h"

#include "platform/win/regularfile.h"
#include "platform/win/savefile.h"

#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace win {
namespace {

constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024; // larger files are not configuration files

std::optional<QByteArray> readAll(const QString& file) {
    FileRead r = readRegularFile(file, kMaxIniBytes);
    if (r.status != FileRead::Ok)
        return std::nullopt;
    return std::move(r.bytes);
}

QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    // A header without its closing bracket still counts: "[Main" and "[Main]" both give "Main".
    return close < 0 ? t.mid(1).trimmed() : t.mid(1, close - 1).trimmed();
}

bool isSection(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char('['));
}

// Splits "key = value"; nullopt for lines without '=' or comments.
std::optional<std::pair<QString, QString>> keyValue(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return std::nullopt;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". Trimming also drops the
    // '\r' that CRLF files leave at the line end.
    return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

std::optional<QString> lookupBytes(const QByteArray& bytes, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (isSection(raw)) {
            // A later section repeating the name is searched too; the first matching key wins.
            inSection = sectionName(raw).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = keyValue(raw); kv && kv->first.compare(key, Qt::CaseInsensitive) == 0)
            return kv->second;
    }
    return std::nullopt;
}

std::optional<QString> lookup(const QString& section, const QString& key, const QString& file) {
    const auto bytes = readAll(file);
    return bytes ? lookupBytes(*bytes, section, key) : std::nullopt;
}

int32_t toInt(const std::optional<QString>& value, int32_t def) {
    if (!value)
        return def;
    const QString& v = *value;
    qsizetype i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == QLatin1Char('-') || v[i] == QLatin1Char('+')))
        negative = v[i++] == QLatin1Char('-');
    uint32_t n = 0;
    // Stops at the first non-digit, so "12abc" gives 12. Unsigned arithmetic makes overflow wrap
    // instead of being undefined: "4294967295" gives -1.
    for (; i < v.size() && v[i] >= QLatin1Char('0') && v[i] <= QLatin1Char('9'); ++i)
        n = n * 10u + static_cast<uint32_t>(v[i].unicode() - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

} // namespace

namespace detail {
int32_t profileIntFromBytes(const QByteArray& bytes, const QString& section, const QString& key,
                            int32_t def) {
    return toInt(lookupBytes(bytes, section, key), def);
}
} // namespace detail

int32_t getPrivateProfileInt(const QString& section, const QString& key, int32_t def, const QString& file) {
    return toInt(lookup(section, key, file), def);
}

QString getPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                const QString& file) {
    auto value = lookup(section, key, file);
    if (!value)
        return def;
    QString v = *value;
    // The size check leaves a lone quote character as it is. Quotes are removed only here, so
    // getPrivateProfileInt reads a quoted number as 0.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

std::optional<FileProblem> profileReadProblem(const QString& file) {
    return readProblem(file, kMaxIniBytes);
}

bool writePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& file, std::optional<FileProblem>* problem) {
    auto fail = [&](FileProblem p) {
        if (problem)
            *problem = std::move(p);
        return false;
    };
    if (section.isEmpty() || key.isEmpty() || key.contains(QLatin1Char('\n')) ||
        value.contains(QLatin1Char('\n')))
        return false;
    // Only a regular file is replaced: writing through a dangling link or over a device or pipe
    // would put the settings somewhere else.
    const FileKind kind = fileKind(file);
    if (kind != FileKind::Regular && kind != FileKind::Missing) {
        FileProblem p;
        p.kind = FileProblem::NotAFile;
        p.path = file;
        return fail(p);
    }
    QStringList lines;
    if (kind == FileKind::Regular) {
        const auto bytes = readAll(file);
        // An existing file that cannot be read, or is over the size limit, ends the write here;
        // going on with no lines would replace its contents with just the new key.
        if (!bytes)
            return fail(readProblem(file, kMaxIniBytes).value_or(systemProblem(file, QString())));
        lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
        // The final newline leaves an empty last element, as "a=1\n" splits into "a=1" and "". It
        // is dropped because saving adds that newline again.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
    }
    // Splitting at '\n' leaves '\r' on the lines, so the first line shows which ending added lines
    // need. A new file gets plain '\n'.
    const bool crlf = !lines.isEmpty() && lines.front().endsWith(QLatin1Char('\r'));
    const QString eol = crlf ? QStringLiteral("\r") : QString();
    const QString newLine = key + QLatin1Char('=') + value + eol;

    // insertAt is the last non-blank line of the section, or its header, and -2 once an existing
    // key was replaced. Adding y to "[A]", "x=1", "", "[B]" leaves it at 1, so y goes in at 2,
    // ahead of the blank line.
    qsizetype sectionAt = -1, insertAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isSection(lines[i])) {
            if (sectionAt >= 0)
                break; // past our section
            if (sectionName(lines[i]).compare(section, Qt::CaseInsensitive) == 0)
                sectionAt = insertAt = i;
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (auto kv = keyValue(lines[i]); kv && kv->first.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = newLine;
            insertAt = -2;
            break;
        }
        if (!lines[i].trimmed().isEmpty())
            insertAt = i;
    }
    if (sectionAt < 0) {
        lines << (QLatin1Char('[') + section + QLatin1Char(']') + eol) << newLine;
    } else if (insertAt != -2) {
        lines.insert(insertAt + 1, newLine);
    }

    QSaveFile out(file);
    // A non-zero result is the error number that errnoProblem turns into the reported problem.
    if (const int err = saveAll(out, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        return fail(errnoProblem(file, err));
    return true;
}

} // namespace win
