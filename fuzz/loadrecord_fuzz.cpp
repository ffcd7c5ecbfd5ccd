// The Load record reader on any stream content: it stops at the first value the stream lacks and
// never reads a name beyond its limit.
#include "platform/com/stream.h"
#include "viewctl/loadrecord.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto stream = com::createMemoryStream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const vxvview::LoadRecord r = vxvview::readLoadRecord(stream.get());
    if (r.fields < 0 || r.fields > vxvview::LoadRecord::kComplete ||
        r.file.size() > vxvview::kLoadRecordMaxChars)
        std::abort();
    if (r.tag != vxvview::kLoadRecordTag && r.fields > 1)
        std::abort();
    return 0;
}
