// The frame-file reader on any file: an accepted header has a positive rate and never promises more
// frames than the file holds, and every frame it promises reads back as the file's own bytes.
#include "fuzz/fuzzinput.h"
#include "viewctl/frmfile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxvview::FrmHeader h;
    const bool accepted = vxvview::parseFrmHeader({data, size}, int64_t(size), h) == vxvview::FrmStatus::Ok;
    const QString path = fuzzinput::asFile(data, size);
    if (path.isEmpty())
        return 0;
    vxvview::FrameFile file;
    const int32_t opened = file.open(path);
    // The file reader takes exactly what the header reader accepts.
    if ((opened == 0) != accepted)
        std::abort();
    if (!accepted)
        return 0;
    if (h.width < 1 || h.height < 1 || h.count < 0 || !std::isfinite(h.rate) || !(h.rate > 0))
        std::abort();
    const int64_t frameBytes = int64_t(h.width) * h.height;
    if (vxvview::kFrmHeaderSize + int64_t(h.count) * frameBytes > int64_t(size))
        std::abort();
    for (const int32_t n : {-1, 0, h.count / 2, h.count - 1, h.count}) {
        const QImage img = file.readFrame(n);
        const bool promised = n >= 0 && n < h.count;
        if (img.isNull() == promised)
            std::abort();
        if (!promised)
            continue;
        const uint8_t* frame = data + vxvview::kFrmHeaderSize + n * frameBytes;
        for (int y = 0; y < h.height; ++y)
            if (std::memcmp(img.constScanLine(y), frame + int64_t(y) * h.width, size_t(h.width)) != 0)
                std::abort();
    }
    return 0;
}
