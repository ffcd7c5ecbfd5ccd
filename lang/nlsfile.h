#pragma once
// The binary language file (".NLS") and the text operations on its entries. No Qt here: the reader
// is also built into the fuzz target.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxlang {

inline constexpr int32_t kMaxEntries = 5000;
inline constexpr uint32_t kMaxTextBytes = 1000; // including the terminating NUL
inline constexpr uint32_t kFormatVersion = 100;
inline constexpr std::size_t kHeaderBytes = 68;
// No well-formed file needs more; anything beyond is never looked at.
inline constexpr std::size_t kMaxFileBytes = kHeaderBytes + std::size_t(kMaxEntries) * (8 + kMaxTextBytes);

struct Entry {
    int32_t key;
    std::string text;
};
// Entries in file order, ascending by key as signed integers.
using Table = std::vector<Entry>;

enum ReadResult : int {
    ReadOk = 0,
    ReadOpenFailed = -1,
    ReadBadMagic = -2,
    ReadBadVersion = -3,
    ReadBadModuleTag = -4,
    ReadMalformed = -5, // truncated, counts or lengths out of range, no NUL, keys out of order
};

constexpr int32_t makeKey(int32_t section, int32_t id) {
    return static_cast<int32_t>((static_cast<uint32_t>(section) & 0xFFFFu) << 16 |
                                (static_cast<uint32_t>(id) & 0xFFFFu));
}

// Checks and reads a whole file image. `out` is replaced only on success and emptied otherwise.
// The module tag is compared with the first four bytes of the prefix (a shorter prefix counts as
// padded with NULs).
int parseNls(std::span<const unsigned char> bytes, std::string_view prefix, Table& out);
int readNlsFile(const std::string& path, std::string_view prefix, Table& out);

// Lower-bound search: the first entry with the key, or null.
const Entry* findEntry(const Table& table, int32_t section, int32_t id);

// Copies field `field` (0 = up to the first separator) of `text` into `buffer`, resolving the
// backslash escapes, at most size - 1 bytes plus NUL. Nothing is written when size is 0.
void extractField(const char* text, int32_t field, char* buffer, std::size_t size, char separator);

// Replaces %1..%4 with the parameters (null reads as empty); %0 and %5..%9 vanish. The result is
// cut to at most maxBytes bytes on a UTF-8 character boundary.
std::string formatText(std::string_view text, const char* const params[4], std::size_t maxBytes);

} // namespace vxlang
