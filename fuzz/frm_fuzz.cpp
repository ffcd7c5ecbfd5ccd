// The frame-file header reader: whatever a file claims, an accepted header never promises more
// frames than the file holds.
#include "viewctl/frmfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxvview::FrmHeader h;
    if (vxvview::parseFrmHeader({data, size}, int64_t(size), h) != vxvview::FrmStatus::Ok)
        return 0;
    if (h.width < 1 || h.height < 1 || h.count < 0)
        std::abort();
    if (vxvview::kFrmHeaderSize + int64_t(h.count) * h.width * h.height > int64_t(size))
        std::abort();
    return 0;
}
