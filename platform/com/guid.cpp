/*
 * Converts GUIDs from and to Qt strings and formats status codes as hexadecimal text.
 */
#include "platform/com/guid.h"

#include "platform/com/hresult.h"

namespace com {

std::optional<Guid> Guid::parse(QStringView text) {
    if (text.size() != 38)
        return std::nullopt;
    char ascii[38];
    for (int i = 0; i < 38; ++i) {
        const char16_t c = text[i].unicode();
        // Must precede the narrowing cast: U+0130 would otherwise shrink to 0x30, the digit 0, and
        // be accepted.
        if (c > 0x7f)
            return std::nullopt;
        ascii[i] = static_cast<char>(c);
    }
    return parseAscii(std::string_view(ascii, 38));
}

QString Guid::toString() const {
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                             data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
}

QString hresultText(HRESULT hr) {
    return QString::asprintf("0x%08X", static_cast<uint32_t>(hr));
}

} // namespace com
