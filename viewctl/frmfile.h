#pragma once
// Frame files ("FRM"): a 128-byte little-endian header ("VEXA", "HISP", header size 128, version
// 102 or later, width, height, rate, two factors of the frame count) and 8-bit grey frames, row by
// row from the top. The header is outside input: its sizes are checked against the file's length
// before anything is allocated or sought, and a rate that is not a positive number or a factor below 1
// is a broken header. UI thread only (one reader per control).
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>
#include <span>

namespace vxvview {

inline constexpr int64_t kFrmHeaderSize = 128;

enum class FrmStatus { Ok, WrongFile, WrongVersion };

struct FrmHeader {
    uint32_t version = 0;
    int32_t width = 0;
    int32_t height = 0;
    float rate = 0;
    // Frames the file holds: the header's count, cut to the whole frames present.
    int32_t count = 0;
};

// Reads the header (the file's first bytes, at least 128 of them for a valid file) of a file of
// fileSize bytes.
FrmStatus parseFrmHeader(std::span<const uint8_t> header, int64_t fileSize, FrmHeader& out);

class FrameFile {
public:
    // 0, or FRM_E_WRONGFILE / FRM_E_WRONGVERSION / FRM_E_CANNOTOPEN (vxvview.h). On failure the
    // file that was open stays open.
    int32_t open(const QString& path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    const FrmHeader& header() const { return m_header; }

    // Frame n as grey pixels (Format_Grayscale8); a null image outside 0..count-1 or on a read error.
    QImage readFrame(int32_t n);

private:
    QFile m_file;
    FrmHeader m_header;
};

} // namespace vxvview
