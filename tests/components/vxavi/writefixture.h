#pragma once
// Reading a written file back frame by frame, straight through FFmpeg, independent of the reader; and
// writes that fail the way a full disk or a file size limit makes them fail.
#include <QImage>
#include <QSize>
#include <QString>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace writefixture {

struct ReadBack {
    bool ok = false;
    QString codec;           // FFmpeg decoder name
    int scale = 0, rate = 0; // the stream's frame period, reduced
    std::vector<QImage> frames;
};
// Decodes every frame in presentation order.
ReadBack readBack(const QString& file);

// The numbers (tests/support's numbered frames) shown by the frames of `file`.
std::vector<int> frameNumbers(const QString& file);

// Which packets of the video stream of `file` (counted from 0) are key frames; empty when unreadable.
std::vector<int> keyFrames(const QString& file);

// A picture of noise (the same for the same n), which no codec makes much smaller: a few frames of it
// fill a file quickly.
QImage noiseFrame(int n, QSize size);

// While it lives, this process may write files only up to `bytes` (RLIMIT_FSIZE), and a write beyond
// fails with EFBIG instead of ending the process (SIGXFSZ ignored). Header only: tests of other folders
// use it. Children started meanwhile inherit the limit, so fixtures are made before.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

// Points the descriptor this process has open on a file in `folder` (a writer's temporary file) at
// /dev/full, so that every write to it from now on fails with ENOSPC, as on a full disk. False when
// there is not exactly one such descriptor or no /dev/full.
bool fillTheDiskUnder(const QString& folder);

} // namespace writefixture
