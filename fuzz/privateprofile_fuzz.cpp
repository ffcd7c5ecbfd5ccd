// The ini-file reader: the configuration file's "Settings" section and "LCID" key.
#include "platform/win/privateprofile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    win::detail::profileIntFromBytes(bytes, QStringLiteral("Settings"), QStringLiteral("LCID"), 1033);
    return 0;
}
