/*
 * Provides a byte stream over memory and the functions that read and write integers, floats and
 * strings through any IStream. The readers and writers go through readExact and writeExact, which
 * turn a partial transfer into a plain failure. Values carry no type tag, so they must be read in
 * the order they were written.
 */
#include "platform/com/stream.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

namespace com {
namespace {

// Reads and writes share one position and nothing rewinds it, so reading back what was written
// takes a new stream over memoryStreamData.
class MemoryStream final : public Object<IStream> {
public:
    explicit MemoryStream(const QByteArray& data) : m_data(data) {}

    HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override {
        if (!buffer && size)
            return E_POINTER;
        // Never negative, as the position never passes the end. With 6 bytes held and the position
        // at 4, a request for 4 copies 2 and returns S_FALSE.
        const qsizetype left = m_data.size() - m_pos;
        const qsizetype n = std::min<qsizetype>(left, qsizetype(size));
        if (n > 0)
            std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        if (read)
            *read = uint32_t(n);
        return n == qsizetype(size) ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) override {
        if (!buffer && size)
            return E_POINTER;
        try {
            // Overwrites in place and grows only past the end: 4 bytes written at position 3 of 5
            // give a size of 7.
            const qsizetype end = m_pos + qsizetype(size);
            if (end > m_data.size())
                m_data.resize(end);
            std::memcpy(m_data.data() + m_pos, buffer, size);
            m_pos = end;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (written)
            *written = size;
        return S_OK;
    }
    const QByteArray& data() const { return m_data; }

    // Private id by which memoryStreamData recognizes this class; queryOther answers it with the
    // MemoryStream pointer itself, so the cast back from void* is exact.
    static constexpr Guid kSelf = Guid::literal("{8E7C3A51-4F0B-4C6D-A2E9-1B3D5F7A9C20}");

protected:
    void* queryOther(const Guid& riid) noexcept override { return riid == kSelf ? this : nullptr; }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

bool readExact(IStream* s, void* buffer, uint32_t size) {
    uint32_t got = 0;
    return s && s->Read(buffer, size, &got) == S_OK && got == size;
}

bool writeExact(IStream* s, const void* buffer, uint32_t size) {
    uint32_t put = 0;
    return s && SUCCEEDED(s->Write(buffer, size, &put)) && put == size;
}

} // namespace

Ptr<IStream> createMemoryStream(const QByteArray& data) noexcept {
    try {
        return Ptr<IStream>(make<MemoryStream>(data));
    } catch (...) {
        return {};
    }
}

QByteArray memoryStreamData(IStream* stream) {
    void* p = nullptr;
    if (!stream || FAILED(stream->QueryInterface(MemoryStream::kSelf, &p)) || !p)
        return {};
    auto* m = static_cast<MemoryStream*>(p);
    QByteArray r = m->data();
    m->Release();
    return r;
}

bool readInt32(IStream* s, int32_t& value) {
    uchar b[4];
    if (!readExact(s, b, 4))
        return false;
    value = qFromLittleEndian<int32_t>(b);
    return true;
}

bool readFloat(IStream* s, float& value) {
    uchar b[4];
    if (!readExact(s, b, 4))
        return false;
    value = qFromLittleEndian<float>(b);
    return true;
}

bool readString(IStream* s, QString& value, int32_t maxChars) {
    int32_t count = 0;
    // Checked before allocating, so a damaged count cannot ask for more than maxChars units.
    if (!readInt32(s, count) || count < 0 || count > maxChars)
        return false;
    std::vector<uchar> bytes(size_t(count) * 2);
    if (count && !readExact(s, bytes.data(), uint32_t(bytes.size())))
        return false;
    QString r(count, Qt::Uninitialized);
    for (int32_t i = 0; i < count; ++i)
        r[i] = QChar(qFromLittleEndian<uint16_t>(bytes.data() + 2 * i));
    value = r;
    return true;
}

bool writeInt32(IStream* s, int32_t value) {
    uchar b[4];
    qToLittleEndian(value, b);
    return writeExact(s, b, 4);
}

bool writeFloat(IStream* s, float value) {
    uchar b[4];
    qToLittleEndian(value, b);
    return writeExact(s, b, 4);
}

// "Hi" becomes 02 00 00 00 48 00 69 00. If the second write fails, the count is already in the
// stream.
bool writeString(IStream* s, const QString& value) {
    if (!writeInt32(s, int32_t(value.size())))
        return false;
    std::vector<uchar> bytes(size_t(value.size()) * 2);
    for (qsizetype i = 0; i < value.size(); ++i)
        qToLittleEndian(value[i].unicode(), bytes.data() + 2 * i);
    return bytes.empty() || writeExact(s, bytes.data(), uint32_t(bytes.size()));
}

} // namespace com
