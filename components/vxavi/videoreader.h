#pragma once
// Frame-exact reading of one video file through FFmpeg. Engine code: QtCore/QtGui only, no FFmpeg
// types in this header.
//
// Frame n is always the n-th picture in presentation order, whatever the order of access: the stream
// is indexed when the file is opened (every packet, its key flag and its presentation time), and the
// decoder is positioned from that index rather than from the container's seek. Decoded frames are kept
// in a cache bounded in bytes, shared by all open videos, so that stepping back through a long group of
// pictures does not decode the whole group again for each step; a frame is converted for painting when it is
// asked for.
//
// Threads: a reader is used by one thread at a time; separate readers may be used on separate threads.
// After each frame asked for threads of the reader's own decode and convert the next few frames, so
// that playing forwards finds each picture made; after a jump and a step backwards another decoder
// decodes the groups of pictures behind it, ahead of a held step key, and the frames before it are
// converted, so that the key finds them made. The frame asked for is always found exactly as without
// them.
#include <QImage>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

struct AVFrame; // FFmpeg's, used by engine sources only

namespace vxavi {

// A picture as the decoder gave it out, before any conversion (shared, read-only).
using DecodedFrame = std::shared_ptr<const AVFrame>;

// The video mode word: the low byte chooses how pictures are taken from the frames, the flag bits
// transform each picture.
enum VxAVIMode : int32_t {
    VXAVIMODE_NORMAL = 0,       // full frames
    VXAVIMODE_FIELDS = 1,       // each field a picture of its own, twice the pictures at twice the rate
    VXAVIMODE_TRIVO100 = 2,     // 4 pictures side by side in one row
    VXAVIMODE_JVC9X00 = 3,      // 4 pictures in 2 x 2
    VXAVIMODE_JVC9X00_VERT = 4, // 4 pictures stacked in one column
    VXAVIMODE_JVC9X00_200 = 5,  // 8 pictures in 4 columns x 2 rows
    VXAVIMODE_ROTATE_90 = 256,  // clockwise
    VXAVIMODE_ROTATE_180 = 512,
    VXAVIMODE_ROTATE_270 = 1024,
    VXAVIMODE_HORIZONTAL_FLIP = 2048, // mirrored left to right, after the rotation
    VXAVIMODE_HOSTED = 0x20000,       // added by the view; accepted and ignored
    // Ours: with low byte 0, fields when the file is interlaced, else full frames. Resolved on open:
    // mode() gives the word the file was opened in, without this bit.
    VXAVIMODE_FIELDS_IF_INTERLACED = 0x40000,
};

// Results of VideoReader::open: 0 or one of these.
enum VxAVIError : int32_t {
    VXAVI_OK = 0,
    VXAVI_E_NOTFOUND = -1, // no such file, or not a regular file
    VXAVI_E_FORMAT = -2,   // not a format we read (or one that refers to other files)
    VXAVI_E_NOVIDEO = -3,  // no video stream
    VXAVI_E_CODEC = -4,    // no decoder, or the decoder refused the stream
    VXAVI_E_NOFRAMES = -5, // a video stream without a single frame
    VXAVI_E_DECODE = -6,   // the first frame cannot be decoded (corrupt file)
    VXAVI_E_MODE = -7,     // unknown low byte of the mode word, or a picture smaller than 1 x 1
    VXAVI_E_NOTOPEN = -8,  // an operation that needs an open file
};

// The pictures a mode takes from one frame (1 for full frames and rotations).
int picturesPerFrame(int32_t modeWord);

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens `path` (a local file) in `modeWord`; closes what was open first. Returns 0 or a VxAVIError.
    int32_t open(const QString& path, int32_t modeWord = VXAVIMODE_NORMAL);
    void close();
    bool isOpen() const;
    QString fileName() const;
    // The mode word of the open file without VXAVIMODE_HOSTED; 0 when nothing is open.
    int32_t mode() const;
    // A description of why the last open failed (empty after a successful open).
    QString errorText() const;

    // In the mode: the number of pictures, their rate and size. 0 when nothing is open. A file's
    // display matrix (a quarter turn, a half turn, a mirror) is applied before the mode: the size is
    // the upright picture's.
    int32_t frameCount() const;
    double frameRate() const;
    int width() const;
    int height() const;
    // The width of one pixel of a picture as shown over its height: the file's sample aspect ratio
    // (1 when the file gives none), inverted when the picture is turned by 90 or 270 degrees.
    double pixelAspect() const;

    // Overrides the rate frameRate() reports (pictures per second); 0 or less: the stream's own.
    void setForcedFrameRate(double fps);
    double forcedFrameRate() const;

    // Picture n in the mode (Format_RGB32); a null image for n outside 0..frameCount()-1. A frame the
    // file cannot give (its data damaged or lost, or cut off since it was opened) shows the nearest
    // frame it can, the earlier at equal distance (a null image when none is near).
    QImage frame(int n);
    // Frame n as the decoder gave it out, where that is the picture frame() gives (full frames of a
    // file without a display matrix), so that a copy need not convert it to RGB and back; null
    // elsewhere and for a frame that cannot be decoded (frame() then tells what to show). The
    // reader's threads then decode ahead but convert nothing.
    DecodedFrame decodedFrame(int n);

    // Playback: whether picture n is made, without waiting for it. Either way the reader's threads
    // prepare it and the frames after it, so that a view that fell behind catches up, skipping what
    // lies between. Where they cannot (the read-ahead is off, or the frame needs a seek) the picture
    // is made now, as frame() makes it.
    bool frameReady(int n);

    // The first frame asked for since the file was opened that the file could not give (its picture
    // damaged or lost; in the mode's numbering); -1 when none.
    int32_t damagedFrame() const;
    // Whether the file ended before the data its index promised (cut short, perhaps while open).
    bool endUnreadable() const;

    // Whether frame n of the file is its n-th video packet for every n (no reordering, edit list,
    // repeated or dropped picture, nor a variable rate laid on a grid; in an AVI file an empty packet
    // repeats the picture before it, and damage must not have moved or lost packets).
    bool framesArePackets() const;

    // The file's own frames, before the mode is applied.
    int32_t sourceFrameCount() const;
    QSize sourceSize() const;
    double sourceFrameRate() const; // the stream's rate (not the forced one)
    QImage sourceFrame(int n);
    // True when the stream says its bottom field comes first (fields mode then starts with it).
    bool fieldsBottomFirst() const;
    // True when FFmpeg reports the video interlaced: a field order in the stream, or interlaced frames.
    bool interlaced() const;

    // The decoded-frame cache: decoded frames as the decoder gives them out (about 1.5 bytes a pixel
    // for 4:2:0 video), the read-ahead's among them, the pictures of the last three frames asked for
    // and of those made ahead or behind, and the last picture of a mode (4 bytes a pixel), dropped least
    // recently used first, whichever video they belong to. All open videos share one budget
    // (sharedCacheBudget), which everything they keep counts against (a still picture, the whole content of
    // its file, aside); a reader may also cap its own share (cacheBudget: the lower of the two). The process
    // then needs the budget plus the decoders' own working sets.
    static constexpr qint64 kDefaultCacheBudget = std::numeric_limits<qint64>::max(); // no cap of its own
    void setCacheBudget(qint64 bytes);
    qint64 cacheBudget() const;
    qint64 cacheBytes() const; // this reader's share in use
    // The budget all readers of the process share: by default a share of the machine's memory (an
    // eighth, between 128 MiB and 4 GiB), or $VELMORA_FRAME_CACHE_MB when set.
    static void setSharedCacheBudget(qint64 bytes);
    static qint64 sharedCacheBudget();
    static qint64 sharedCacheBytes();
    // The most the readers kept together since the last reset (or the start).
    static qint64 sharedCachePeakBytes();
    static void resetSharedCachePeak();

    // Decoder threads for files opened afterwards; 0 lets FFmpeg choose.
    void setDecodeThreads(int threads);

    // Counters for benchmarks and tests.
    struct Stats {
        qint64 decodedFrames = 0; // frames that came out of the decoders
        qint64 cacheHits = 0;     // sourceFrame calls answered from the cache
        qint64 seeks = 0;         // repositionings of the demuxers
        qint64 stalls = 0;        // requests whose frame was not decoded yet: the caller decoded or waited
        qint64 lockWaits = 0;     // times the caller waited for the decoder a thread held
    };
    Stats stats() const;
    // Waits until the reader's threads have nothing in hand and nothing they would start now (for
    // tests and benchmarks that must not race them); false when they are still busy after `timeoutMs`.
    bool settle(int timeoutMs = 30000);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vxavi
