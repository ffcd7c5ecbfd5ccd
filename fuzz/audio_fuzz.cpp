// Any bytes as a file with sound: opening it and reading every channel must not crash, and the
// channels of one file all have one length.
#include "components/measure/audiofile.h"
#include "fuzz/fuzzinput.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    const QString path = fuzzinput::asFile(data, size);
    if (path.isEmpty())
        return 0;
    // The first byte chooses one pass or pieces, so both decoders are explored.
    measure::AudioFile::setSplitDecoding(size > 0 && (data[0] & 1));
    measure::AudioFile a;
    if (a.open(path) != measure::AudioFile::Status::Ok)
        return 0;
    const int n = a.channelCount();
    size_t length = 0;
    for (int c = 0; c < n && c < 8; ++c) {
        measure::Samples samples;
        if (a.readChannel(c, &samples) != measure::AudioFile::Status::Ok)
            return 0;
        if (c == 0)
            length = samples.size();
        else if (samples.size() != length)
            std::abort();
    }
    return 0;
}
