#include "viewctl/frmfile.h"

#include "viewctl/vxvview.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace vxvview {
namespace {

// Larger pictures than this are no frame file of any camera; the limit also keeps a row's and a
// frame's byte count far from overflow.
constexpr int32_t kMaxSide = 32768;

} // namespace

FrmStatus parseFrmHeader(std::span<const uint8_t> h, int64_t fileSize, FrmHeader& out) {
    if (h.size() < size_t(kFrmHeaderSize) || fileSize < kFrmHeaderSize)
        return FrmStatus::WrongFile;
    if (std::memcmp(h.data(), "VEXA", 4) != 0 || std::memcmp(h.data() + 4, "HISP", 4) != 0)
        return FrmStatus::WrongFile;
    const auto u32 = [&](size_t at) { return qFromLittleEndian<uint32_t>(h.data() + at); };
    const auto i32 = [&](size_t at) { return qFromLittleEndian<int32_t>(h.data() + at); };
    FrmHeader r;
    r.version = u32(12);
    if (u32(8) != uint32_t(kFrmHeaderSize) || r.version < 102)
        return FrmStatus::WrongVersion;
    r.width = i32(16);
    r.height = i32(20);
    if (r.width < 1 || r.height < 1 || r.width > kMaxSide || r.height > kMaxSide)
        return FrmStatus::WrongVersion;
    r.rate = r.version == 102 ? float(i32(24)) : qFromLittleEndian<float>(h.data() + 24);
    // Times are frame numbers over the rate: a rate that is not a positive number is a broken header.
    if (!std::isfinite(r.rate) || !(r.rate > 0))
        return FrmStatus::WrongVersion;
    // The count is the product of two factors, each at least 1 (two negatives are no count either).
    const int32_t factor1 = i32(28), factor2 = i32(32);
    if (factor1 < 1 || factor2 < 1)
        return FrmStatus::WrongVersion;
    const int64_t declared = int64_t(factor1) * factor2;
    const int64_t frameBytes = int64_t(r.width) * r.height;
    const int64_t present = (fileSize - kFrmHeaderSize) / frameBytes;
    // A recording cut short keeps the frames it has.
    r.count = int32_t(std::min<int64_t>({declared, present, INT32_MAX}));
    out = r;
    return FrmStatus::Ok;
}

int32_t FrameFile::open(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FRM_E_CANNOTOPEN;
    const QByteArray head = f.read(kFrmHeaderSize);
    FrmHeader h;
    switch (parseFrmHeader({reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size())},
                           f.size(), h)) {
    case FrmStatus::WrongFile:
        return FRM_E_WRONGFILE;
    case FrmStatus::WrongVersion:
        return FRM_E_WRONGVERSION;
    case FrmStatus::Ok:
        break;
    }
    f.close();
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return FRM_E_CANNOTOPEN;
    m_header = h;
    return 0;
}

void FrameFile::close() {
    m_file.close();
    m_header = {};
}

QImage FrameFile::readFrame(int32_t n) {
    if (!m_file.isOpen() || n < 0 || n >= m_header.count)
        return {};
    const int64_t w = m_header.width, hgt = m_header.height;
    if (!m_file.seek(kFrmHeaderSize + int64_t(n) * w * hgt))
        return {};
    QImage img(int(w), int(hgt), QImage::Format_Grayscale8);
    if (img.isNull())
        return {};
    for (int y = 0; y < img.height(); ++y)
        if (m_file.read(reinterpret_cast<char*>(img.scanLine(y)), w) != w)
            return {};
    return img;
}

} // namespace vxvview
