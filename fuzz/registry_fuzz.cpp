// The registry store's file format: parsing any bytes, and writing them back without losing a
// readable key or value or an unreadable line.
#include "platform/win/registry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    win::reg::parseStore(bytes);
    if (!win::reg::detail::rewriteKeepsEverything(bytes)) {
        std::fprintf(stderr, "rewriting the store lost or changed a line\n");
        std::abort();
    }
    // A rewrite reads back as itself, so repeated writes never drift.
    const QByteArray once = win::reg::detail::rewriteStore(bytes);
    if (win::reg::detail::rewriteStore(once) != once) {
        std::fprintf(stderr, "rewriting the store twice differs from once\n");
        std::abort();
    }
    return 0;
}
