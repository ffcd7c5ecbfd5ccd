/*
 * Turns the bytes of a language file into a table of entries ordered by key, and searches and
 * formats their texts. readNlsFile loads the file into memory and hands it to parseNls, which
 * fills a local table and moves it to the caller only once every entry has passed. findEntry
 * depends on the key order checked there. extractField and formatText keep no state and work on
 * any text.
 */
#include "lang/nlsfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vxlang {
namespace {

uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

int parseNls(std::span<const unsigned char> bytes, std::string_view prefix, Table& out) {
    out.clear();
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "VEXA", 4) != 0 ||
        std::memcmp(bytes.data() + 4, "LANG", 4) != 0)
        return ReadBadMagic;
    if (bytes.size() < 12 || le32(bytes, 8) != kFormatVersion)
        return ReadBadVersion;
    if (bytes.size() < 20)
        return ReadMalformed;
    char tag[4] = {};
    std::memcpy(tag, prefix.data(), std::min<std::size_t>(prefix.size(), 4));
    if (std::memcmp(bytes.data() + 16, tag, 4) != 0)
        return ReadBadModuleTag;
    if (bytes.size() < kHeaderBytes)
        return ReadMalformed;

    // Read as signed: a count of zero or below gives an empty table and ReadOk.
    const auto count = static_cast<int32_t>(le32(bytes, 64));
    if (count > kMaxEntries)
        return ReadMalformed;
    Table table;
    table.reserve(count > 0 ? std::size_t(count) : 0);
    std::size_t at = kHeaderBytes;
    for (int32_t i = 0; i < count; ++i) {
        // at never exceeds bytes.size(), so the subtraction cannot wrap around.
        if (bytes.size() - at < 8)
            return ReadMalformed;
        const auto key = static_cast<int32_t>(le32(bytes, at));
        const uint32_t length = le32(bytes, at + 4);
        at += 8;
        // The length includes the closing NUL: 1 is an empty text. The size test must come before
        // the read of the last byte, which could otherwise lie beyond the data.
        if (length == 0 || length > kMaxTextBytes || bytes.size() - at < length ||
            bytes[at + length - 1] != 0)
            return ReadMalformed;
        if (!table.empty() && key < table.back().key)
            return ReadMalformed; // the lookup relies on the order
        // The copy ends at the first NUL, which may come before the last byte; at still advances
        // by the full length.
        table.push_back({key, std::string(reinterpret_cast<const char*>(bytes.data() + at))});
        at += length;
    }
    out = std::move(table);
    return ReadOk;
}

int readNlsFile(const std::string& path, std::string_view prefix, Table& out) {
    out.clear();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return ReadOpenFailed;
    std::vector<unsigned char> bytes;
    unsigned char chunk[64 * 1024];
    while (bytes.size() < kMaxFileBytes) {
        const std::size_t n =
            std::fread(chunk, 1, std::min(sizeof chunk, kMaxFileBytes - bytes.size()), f.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n == 0)
            break;
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (std::ferror(f.get()))
        return ReadOpenFailed; // e.g. a folder
    return parseNls(bytes, prefix, out);
}

const Entry* findEntry(const Table& table, int32_t section, int32_t id) {
    const int32_t wanted = makeKey(section, id);
    if (table.empty())
        return nullptr;
    // An empty table must be ruled out first, as size() - 1 would wrap. For keys 10, 20, 20, 30
    // and wanted 20, mid 1 sets hi to 1, then mid 0 sets lo to 1: the first 20. The one candidate
    // left may still have another key.
    std::size_t lo = 0, hi = table.size() - 1;
    while (lo != hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (table[mid].key < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    return table[lo].key == wanted ? &table[lo] : nullptr;
}

void extractField(const char* text, int32_t field, char* buffer, std::size_t size, char separator) {
    if (!buffer || size == 0)
        return;
    const char* p = text ? text : "";
    for (int32_t i = 0; i < field; ++i) {
        // A NUL separator would find the terminator: there is no next field then.
        const char* next = separator ? std::strchr(p, separator) : nullptr;
        if (!next) {
            buffer[0] = 0;
            return;
        }
        p = next + 1;
    }
    std::size_t n = 0;
    bool escaped = false;
    // The separator is tested before the escape, so a backslash does not protect it, just as in
    // the skipping loop above.
    for (; *p && *p != separator && n < size - 1; ++p) {
        if (!escaped && *p == '\\') {
            escaped = true;
            continue;
        }
        char c = *p;
        if (escaped) {
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
            escaped = false;
        }
        buffer[n++] = c;
    }
    buffer[n] = 0;
}

std::string formatText(std::string_view text, const char* const params[4], std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() <= maxBytes;) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            // Parameters are appended as they are and not scanned again, so a parameter "%1" stays
            // "%1".
            const int digit = text[i + 1] - '0';
            if (digit >= 1 && digit <= 4 && params[digit - 1])
                out.append(params[digit - 1], strnlen(params[digit - 1], maxBytes + 1));
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    if (out.size() > maxBytes) {
        // With maxBytes 4, "abc" plus a two-byte character is 5 bytes; out[4] is a continuation
        // byte, so cut drops to 3 and "abc" remains.
        std::size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut; // never end inside a character
        out.resize(cut);
    }
    return out;
}

} // namespace vxlang
