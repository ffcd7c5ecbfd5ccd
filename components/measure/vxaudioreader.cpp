/*
 * Opens a sound file and hands single channels of it to data objects, translating the file layer's
 * states into HRESULT codes. OpenFile has to succeed before channels can be counted or read. The
 * reader's lock guards the open file only and is released before a data object is called.
 */
#include "components/measure/objects.h"

#include <QFileInfo>

namespace measure::detail {

HRESULT VxAudioReader::OpenFile(const QString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    switch (m_file.open(path)) {
    case AudioFile::Status::Ok:
        return com::S_OK;
    case AudioFile::Status::NoAudio:
        return VXAUDIO_E_NOAUDIO;
    case AudioFile::Status::Unreadable:
        return VXAUDIO_E_BADTRACK;
    case AudioFile::Status::CannotOpen:
        // The file layer does not tell a missing file from one it cannot open, so the path is
        // checked afterwards to choose the code.
        return QFileInfo::exists(path) ? VXAUDIO_E_UNKNOWNFILE : VXAUDIO_E_FILENOTFOUND;
    case AudioFile::Status::DecodeError:
        break;
    }
    return com::E_FAIL;
}

HRESULT VxAudioReader::get_ChannelCount(int32_t* v) {
    if (!v)
        return com::E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    // Without an open file the count is set to 0 as well as returning E_UNEXPECTED, so the output
    // is defined either way.
    if (!m_file.isOpen()) {
        *v = 0;
        return com::E_UNEXPECTED;
    }
    *v = m_file.channelCount();
    return com::S_OK;
}

HRESULT VxAudioReader::ReadChannel(IVexaData* data, int32_t channel) {
    if (!data)
        return com::E_POINTER;
    // Filled under the lock and used after it, so that no data object is called while the reader
    // is locked.
    AudioChannel read;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_file.isOpen())
            return com::E_UNEXPECTED;
        if (channel < 0 || channel >= m_file.channelCount())
            return com::E_INVALIDARG;
        try {
            switch (m_file.readChannel(channel, &read)) {
            case AudioFile::Status::Ok:
                break;
            case AudioFile::Status::Unreadable:
                return VXAUDIO_E_BADTRACK;
            default:
                return com::E_FAIL;
            }
        } catch (const std::bad_alloc&) {
            return com::E_OUTOFMEMORY;
        }
    }
    // Our own data object takes the channel as it is, which lets it keep the source and decode
    // later. Channels are numbered from 0.
    if (auto* own = dynamic_cast<VexaData*>(data))
        return own->takeChannel(read);
    // Another data object takes floats.
    try {
        std::vector<float> samples(read.sampleCount());
        // The whole channel is decoded before the data object is called, so a failed read leaves
        // its old signal in place.
        if (!read.read(0, samples.size(), samples.data()))
            return com::E_FAIL;
        return data->SetSamples(samples, read.rate);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
}

// Reports S_OK whether or not a file was open.
HRESULT VxAudioReader::CloseFile() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_file.close();
    return com::S_OK;
}

const com::DispatchTable<VxAudioReader>& VxAudioReader::dispatchTable() {
    using T = com::DispatchTable<VxAudioReader>;
    using C = VxAudioReader;
    static const T table{
        T::method("OpenFile", 1, [](C& s, QString path) { check(s.OpenFile(path)); }),
        T::property("ChannelCount", 2, dget(&C::get_ChannelCount)),
        T::method("ReadChannel", 3,
                  [](C& s, Ptr<IVexaData> data, int32_t channel) {
                      check(data ? s.ReadChannel(data.get(), channel) : com::E_POINTER);
                  }),
        T::method("CloseFile", 4, [](C& s) { check(s.CloseFile()); }),
    };
    return table;
}

} // namespace measure::detail
