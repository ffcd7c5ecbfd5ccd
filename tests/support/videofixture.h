#pragma once
// Small test videos whose frames show their own number, made with the ffmpeg command line.
//
// A numbered picture holds a 4 x 4 grid of black and white blocks in its top three quarters (bit i of
// the number, least significant first, row-major; white = 1) and the number in digits below them.
// The blocks survive lossy codecs and chroma subsampling at the sizes tests use (64 x 48 and up);
// the digits are for people looking at a frame by hand.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;

namespace testsupport {

// Paints the code and the digits of `number` (0 to 65535) into `area`.
void paintFrameNumber(QPainter& painter, const QRect& area, int number);

// A picture of `size` (Format_RGB32) showing `number`.
QImage numberedFrame(int number, QSize size);

// Reads back a number painted by paintFrameNumber from `area` of `image` (the whole image when `area`
// is empty). Returns -1 when any block is neither clearly dark nor clearly bright (a blend of two
// frames, a wrong picture, a picture of the wrong size).
int readFrameNumber(const QImage& image, QRect area = {});

// Two fields woven into one frame: the even lines (0, 2, ...) from `top`, the odd lines from `bottom`.
QImage interlaceFields(const QImage& top, const QImage& bottom);

struct VideoSpec {
    int frames = 25;
    QSize size{64, 48};
    // Frames per second as ffmpeg takes it: "25", "30000/1001".
    QString rate = QStringLiteral("25");
    // Codec and muxer options placed before the output name, e.g. {"-c:v", "libx264", "-bf", "3"}.
    // Empty: ffmpeg's defaults for the file's extension.
    QStringList outputArgs;
    // The picture of frame i (any format; converted to RGB32 and scaled to `size` if it differs).
    // Unset: numberedFrame(i, size).
    std::function<QImage(int)> frame;
};

// Writes `path` through the ffmpeg command line, feeding it raw frames. Returns an empty string on
// success, else ffmpeg's error output.
QString makeVideo(const QString& path, const VideoSpec& spec);

// Runs the ffmpeg command line with `args` (after -hide_banner -loglevel error -y). Returns an empty
// string on success, else the error output.
QString runFfmpeg(const QStringList& args);

// The ffmpeg executable: $VELMORA_FFMPEG when set, else "ffmpeg" from PATH.
QString ffmpegProgram();

// How the AAC track of an MKV is spoilt so that FFmpeg cannot decode its sound.
enum class SpoiltAudio {
    Nothing,             // the track as ffmpeg wrote it
    CodecId,             // "A_AAC" made "A_QQQ": a codec nobody knows
    SettingsOverwritten, // every byte of the codec settings 0xFF: no decoder opens with them
    DataOverwritten,     // every byte of the track's packets 0xFF: the decoder refuses them
};

// Writes `path`: an MKV of a second of numbered video (64 x 48, 25 fps) and a second of AAC sound
// (mono, 8 kHz), its audio track then spoilt as `how` says; its header still reads as a track with a
// channel and a rate. Returns an empty string on success, else the reason.
QString makeSpoiltAudioMkv(const QString& path, SpoiltAudio how);

} // namespace testsupport
