// The registry store's file format.
#include "platform/win/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    win::reg::parseStore(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
