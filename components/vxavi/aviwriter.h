#pragma once
// Writing AVI files frame by frame. Engine code: QtCore/QtGui only, no FFmpeg in this header.
#include "components/vxavi/videoreader.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vxavi {

// Results of the writing and merge-cut calls: 0 is success, every failure is negative.
enum WriteResult : int32_t {
    kWriteOk = 0,
    kWriteNotOpen = -1,
    kWriteBadArgument = -2,
    kWriteAlreadyOpen = -3,
    kWriteCannotCreate =
        -4, // the target (or its temporary twin) cannot be created: folder missing or unwritable
    kWriteCodecUnavailable = -5,
    kWriteTooLate = -6, // the codec is chosen before the first frame
    kWriteEncodeFailed = -7,
    kWriteIoFailed = -8, // a write or seek failed for another reason than a full disk
    kWriteCancelled = -9,
    kWriteFailedBefore = -10, // an earlier call failed; the file is dropped
    kWriteDiskFull = -11,     // a write found no room left on the disk (ENOSPC)
    kWriteFileTooLarge = -12, // the file grew past the size the system allows (EFBIG)
    kWriteNoPermission = -13, // the system refused the write (EACCES, EPERM)
    kWriteReadOnly = -14,     // the file system is read-only (EROFS)
    kWriteNoFolder = -15,     // the folder is missing, or went away while writing (ENOENT)
    kWriteQuota = -16,        // the user's disk quota is used up (EDQUOT)
    kWriteDeviceError = -17,  // the disk reported an input/output error (EIO)
    kMergeBusy = -20,
    kMergeTargetInUse = -21, // the target is a source or a file open for replay
    kMergeSourceUnreadable = -22,
    kMergeRangeOutside = -23,
    kMergeAborted = -24,
};

// The result of a write or create that failed with the system's error `err` (an errno): the errors
// above that have results of their own get theirs, any other kWriteIoFailed.
int32_t writeResultOfErrno(int err);

enum class AviCodec { Mjpeg, Ffv1, HuffYuv, Mpeg4, Raw };

// How finely a lossy codec keeps colour: a chroma sample for every 2 x 2, 2 x 1 or single pixel.
enum class AviChroma { Half420, Half422, Full444 };

struct AviCodecInfo {
    AviCodec codec;
    QString title;   // shown to the user
    QString encoder; // the FFmpeg encoder's name
    bool lossless;
};

// The encoders that make sense in AVI and that this FFmpeg build has, the default (MJPEG) first.
std::vector<AviCodecInfo> availableAviCodecs();
constexpr AviCodec kDefaultAviCodec = AviCodec::Mjpeg;

// Asks which compression a new file gets; nullopt means cancelled. The program installs a dialog.
// Without one the current choice is kept, so nothing ever waits for a person.
using CodecChooser =
    std::function<std::optional<AviCodec>(quintptr parentWindow, AviCodec current, const QString& title)>;
// Installs `chooser` (empty: the non-interactive answer) and returns the one it replaces.
CodecChooser setCodecChooser(CodecChooser chooser);
std::optional<AviCodec> chooseCodec(quintptr parentWindow, AviCodec current, const QString& title);

// One AVI file being written. The data goes to a temporary file next to the target, which replaces the
// target only on a successful close(): a failed, aborted or interrupted write (the writer destroyed while
// open) leaves no file under the target's name and any existing file untouched.
// Not thread-safe: one thread at a time. A pipelined writer (setPipelined) converts, encodes and writes
// on a thread of its own; its caller still calls from one thread at a time.
class AviWriter {
public:
    AviWriter();
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // The frame period is scale/rate seconds (100000 and round(100000 x fps), or 1001 and 30000).
    int32_t open(const QString& file, int width, int height, int32_t scale, int32_t rate);
    // Between open() and the first frame.
    int32_t setCodec(AviCodec codec);
    // Between open() and the first frame: the quantiser of Motion JPEG and MPEG-4 (2 best .. 31,
    // 3 unless set) and the chroma Motion JPEG keeps (4:2:0 unless set).
    int32_t setLossyQuality(int qscale, AviChroma chroma);
    // Between open() and the first frame: frames are converted, encoded and written on the writer's
    // thread while the caller makes the next ones. Each picture is then kept (shared, not copied) until
    // it is written, so the caller must not write into its memory other than through QImage, which
    // detaches. A frame that fails there fails the next appendFrame() or close() (one waiting for room
    // in the queue too); the file is dropped.
    int32_t setPipelined(bool on);
    // Between open() and the first frame: a caller of the pipelined writer that waits for room in the
    // queue (while a slow frame is encoded) asks `stopped` every few hundredths of a second, on its own
    // thread, and gives up with kWriteCancelled once it answers true; the file is then dropped.
    int32_t setStopCheck(std::function<bool()> stopped);
    // Asks the installed chooser. A cancelled choice gives kWriteCancelled and ends the write: close()
    // then drops the file.
    int32_t chooseCodec(quintptr parentWindow, const QString& title);
    // A frame of another size is scaled to the file's size. After a failure the file is dropped at close().
    int32_t appendFrame(const QImage& frame);
    // A frame as the decoder gave it out: converted once into the encoder's format, or taken as it is
    // where that is its own, without its picture type (the encoder chooses its own). A lossless file
    // begun with such a frame keeps the frame's own pixel format and colours where its encoder takes
    // them, so that it holds the very pictures decoded.
    int32_t appendFrame(const DecodedFrame& frame);
    // Finishes and renames the file. Safe when nothing is open (returns kWriteOk). When a call before
    // failed, the file is dropped and the result is negative.
    int32_t close();
    // Drops the file being written.
    void abort();

    bool isOpen() const;
    AviCodec codec() const;
    int64_t framesWritten() const;
    QString errorText() const;
    // The system's words for the failure that ended the last write ("File too large"); empty when it
    // was not the system's (a codec, a bad argument) or nothing failed.
    QString systemReason() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vxavi
