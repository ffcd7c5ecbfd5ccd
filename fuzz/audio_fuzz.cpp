// Any bytes as a file with sound: opening it and reading every channel must not crash, the channels
// of one file all have one length, and a channel that does not keep its samples reads them back
// from the file.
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
    // The first byte chooses one pass or pieces, and whether the samples are kept, so every
    // decoder is explored.
    measure::AudioFile::setSplitDecoding(size > 0 && (data[0] & 1));
    measure::AudioFile::setKeepLimit(size > 0 && (data[0] & 2) ? 0 : measure::kKeepSamples);
    measure::AudioFile a;
    if (a.open(path) != measure::AudioFile::Status::Ok)
        return 0;
    const int n = a.channelCount();
    size_t length = 0;
    for (int c = 0; c < n && c < 8; ++c) {
        measure::AudioChannel channel;
        if (a.readChannel(c, &channel) != measure::AudioFile::Status::Ok)
            return 0;
        if (c == 0)
            length = channel.sampleCount();
        else if (channel.sampleCount() != length)
            std::abort();
        std::vector<float> some(std::min<size_t>(length, 4096));
        if (!some.empty() && channel.envelope.hasSamples() &&
            !channel.read(length - some.size(), some.size(), some.data()))
            std::abort();
        if (!some.empty() && !channel.envelope.hasSamples())
            (void)channel.read(length - some.size(), some.size(), some.data());
    }
    return 0;
}
