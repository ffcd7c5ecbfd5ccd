#pragma once
// Private to the writing side: files appear under their real name only once complete, their bytes go
// to the file's descriptor so that a failed write keeps the system's reason, and a file name never
// selects an FFmpeg protocol.
#include "components/ffmpeg/ffwrap.h"

#include <QSaveFile>
#include <cstdint>

namespace vxavi::detail {

// A new file written under a temporary name next to its target (QSaveFile) and renamed over the
// target by commit(). Writes and seeks go straight to the temporary file's descriptor: QIODevice
// reports a write that stopped part way (a full disk, a file size limit) as a short count without
// the reason, and may report it only later.
class OutFile {
public:
    explicit OutFile(const QString& target) : m_file(target) {}
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // False when the temporary file cannot be made; reason() says why.
    bool open();
    // All of it, or false. After a failure every call fails.
    bool write(const void* data, int64_t size);
    // As lseek(); negative on failure.
    int64_t seek(int64_t offset, int whence);
    int64_t size();
    // Renames the temporary file over the target; false after a failure.
    bool commit();

    bool failed() const { return m_failed; }
    // The errno of the call that failed; 0 when none did or the system gave none.
    int systemError() const { return m_errno; }
    // The system's words for the failure ("No space left on device"); empty when nothing failed.
    QString reason() const { return m_reason; }
    // The write result of the failure, by its errno (writeResultOfErrno).
    int32_t writeFailure() const;
    // The result of a failed open(): that of a missing folder, a read-only file system, a full disk,
    // a quota or a device error, else kWriteCannotCreate.
    int32_t openFailure() const;

private:
    bool failWith(int err);
    QSaveFile m_file;
    bool m_failed = false;
    int m_errno = 0;
    QString m_reason;
};

// An AVI muxer writing into `file` (open) through `io`. False when out of memory.
bool openAviOutput(OutFile* file, ff::IoContextPtr& io, ff::OutputPtr& oc);

// True when the muxer or the file reported a write error.
bool outputFailed(const ff::IoContextPtr& io, const OutFile& file);

} // namespace vxavi::detail
