/*
 * Defines the GUID value type with its text parser, ordering and hash. The parser is constexpr, so
 * one routine serves both literals checked during compilation and text read at run time. Parsing
 * yields an empty optional on malformed input, never a partly filled GUID.
 */
#pragma once
// Class, interface and library ids in their registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <QString>
#include <QStringView>
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Parses the registry form: braces, hyphens at their places, hex digits in either case.
    static constexpr std::optional<Guid> parseAscii(std::string_view s);
    static std::optional<Guid> parse(QStringView text);
    // A GUID written in the source; a malformed literal does not compile.
    static consteval Guid literal(std::string_view s) {
        const auto g = parseAscii(s);
        // A throw reached during constant evaluation is an error, which is how a bad literal stops
        // the build.
        if (!g)
            throw "malformed GUID literal";
        return *g;
    }

    // Registry form with upper-case hex digits.
    QString toString() const;
    constexpr bool isNull() const { return *this == Guid{}; }

    // Compares the fields in declaration order, so reordering the members would change how GUIDs
    // sort.
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid GUID_NULL{};

constexpr std::optional<Guid> Guid::parseAscii(std::string_view s) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}')
        return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    uint8_t bytes[16] = {};
    int n = 0;
    for (size_t i = 1; i < 37;) {
        // The hyphens at 9, 14, 19 and 24 leave 32 digits, read in pairs into exactly 16 bytes.
        // The last pair is at 35 and 36, so s[i + 1] never reaches the closing brace.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (s[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hex(s[i]);
        const int lo = hex(s[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    Guid g;
    // Shifts make the value independent of the machine's byte order: the text 00020400 gives bytes
    // 00 02 04 00 and data1 0x00020400.
    g.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = bytes[8 + i];
    return g;
}

struct GuidHash {
    size_t operator()(const Guid& g) const noexcept {
        // The first three fields fill one 64-bit word and data4 a second, so all 16 bytes affect
        // the hash.
        size_t h = std::hash<uint64_t>{}((uint64_t(g.data1) << 32) | (uint64_t(g.data2) << 16) | g.data3);
        uint64_t tail = 0;
        for (uint8_t b : g.data4)
            tail = (tail << 8) | b;
        return h ^ (std::hash<uint64_t>{}(tail) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};

} // namespace com

// Lets unordered containers take Guid as a key without naming a hasher.
template <> struct std::hash<com::Guid> : com::GuidHash {};
