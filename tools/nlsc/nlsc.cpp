/*
 * Turns a language text into a binary image: one pass over the lines collects the entries, a
 * second pass over the sorted entries writes them. A section line sets the current section, and
 * each later id line is stored under a key made from that section and its id. The first fault ends
 * the work with a message and an empty image, because no output is built until the whole text has
 * passed.
 */
#include "tools/nlsc/nlsc.h"

#include "lang/nlsfile.h"

#include <QList>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <set>

namespace nlsc {
namespace {

// Blanks around the digits are dropped, so "[ 12 ]" names section 12. An empty or non-decimal
// string fails in toInt and gives nullopt, as do -1 and 65536.
std::optional<int32_t> number16(const QByteArray& s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok, 10);
    if (!ok || v < 0 || v > 0xFFFF)
        return std::nullopt;
    return v;
}

void put32(QByteArray& out, uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

Result compile(const QByteArray& text) {
    QByteArray tag;
    std::optional<int32_t> section;
    std::map<int32_t, QByteArray> entries; // ordered by key as signed integers
    int lineNo = 0;
    auto fail = [&](const QString& what) {
        return Result{{}, QStringLiteral("line %1: %2").arg(lineNo).arg(what)};
    };

    for (QByteArray line : text.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#') || t.startsWith(';'))
            continue;
        if (t.startsWith('[')) {
            if (!t.endsWith(']') || !(section = number16(t.mid(1, t.size() - 2))))
                return fail(QStringLiteral("a section is a number from 0 to 65535 in brackets"));
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return fail(QStringLiteral("expected id=text"));
        const QByteArray name = line.left(eq).trimmed();
        // Cut from the untrimmed line, so blanks next to the text, and further '=' signs, belong
        // to it.
        const QByteArray value = line.mid(eq + 1);
        if (!section) {
            if (name != "tag" || !tag.isEmpty())
                return fail(QStringLiteral("only one tag=XXXX may stand before the first section"));
            if (value.size() != 4)
                return fail(QStringLiteral("the tag has exactly four characters"));
            tag = value;
            continue;
        }
        const auto id = number16(name);
        if (!id)
            return fail(QStringLiteral("an id is a number from 0 to 65535"));
        // Decoding replaces invalid bytes, so such a text no longer equals its re-encoded form. A
        // zero byte would look like the terminator written after each text.
        if (value.contains('\0') || QString::fromUtf8(value).toUtf8() != value)
            return fail(QStringLiteral("the text is not valid UTF-8"));
        if (value.size() + 1 > qsizetype(vxlang::kMaxTextBytes))
            return fail(QStringLiteral("the text is longer than %1 bytes").arg(vxlang::kMaxTextBytes - 1));
        if (!entries.emplace(vxlang::makeKey(*section, *id), value).second)
            return fail(QStringLiteral("section %1 id %2 is given twice").arg(*section).arg(*id));
        if (entries.size() > std::size_t(vxlang::kMaxEntries))
            return fail(QStringLiteral("more than %1 texts").arg(vxlang::kMaxEntries));
    }
    if (tag.isEmpty())
        return Result{{}, QStringLiteral("no tag=XXXX line")};

    // The header takes 68 bytes: 8 for this mark, two 32-bit words, the 4-byte tag, eleven zero
    // words and the entry count.
    QByteArray out("VEXALANG");
    put32(out, vxlang::kFormatVersion);
    put32(out, 0);
    out.append(tag);
    for (int i = 0; i < 11; ++i)
        put32(out, 0);
    put32(out, uint32_t(entries.size()));
    for (const auto& [key, value] : entries) {
        put32(out, uint32_t(key));
        // The length includes the terminating zero: "Error" is stored with length 6.
        put32(out, uint32_t(value.size() + 1));
        out.append(value).append('\0');
    }
    return Result{out, {}};
}

} // namespace nlsc
