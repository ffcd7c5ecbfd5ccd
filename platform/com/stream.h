#pragma once
// Byte streams that cross component boundaries (IStream), a stream over memory, and the readers and
// writers of the three values a component's stored record is made of: a 32-bit integer, a 32-bit
// float (both little-endian) and a string (a 32-bit count of UTF-16 code units, then the units,
// little-endian). User-interface thread only.
#include "platform/com/unknown.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace com {

struct IStream : IUnknown {
    static constexpr Guid iid = Guid::literal("{0000000C-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // Reads up to size bytes; *read (may be null) gets how many. S_FALSE when fewer than asked.
    virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
    // Writes size bytes at the current position; *written (may be null) gets how many.
    virtual HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) = 0;
};

// A stream over a copy of data, positioned at its start; writes go to the stream's own copy.
Ptr<IStream> createMemoryStream(const QByteArray& data = QByteArray()) noexcept;
// Everything a memory stream holds (empty for any other stream).
QByteArray memoryStreamData(IStream* stream);

// The readers: false (and the value untouched) when the stream ends before the value does. A
// string longer than maxChars code units is refused without reading it.
bool readInt32(IStream* s, int32_t& value);
bool readFloat(IStream* s, float& value);
bool readString(IStream* s, QString& value, int32_t maxChars);

bool writeInt32(IStream* s, int32_t value);
bool writeFloat(IStream* s, float value);
bool writeString(IStream* s, const QString& value);

} // namespace com
