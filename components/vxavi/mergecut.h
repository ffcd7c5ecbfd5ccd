#pragma once
// Copying runs of frames of video files into a new AVI file on a worker thread.
#include "components/vxavi/aviwriter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace vxavi {

// Frames first..last (0-based, both included) of one file, in presentation order.
struct MergeRun {
    QString source;
    int32_t first = 0;
    int32_t last = 0;
};

// The runs of the replay control's arrays: one source name per run and the cut points first1, last1,
// first2, last2, ... Nothing when the counts do not fit together.
std::optional<std::vector<MergeRun>> runsFromArrays(const QStringList& sources,
                                                    const std::vector<int32_t>& cuts);

// True when both names lead to the same file (through links, "..", or another spelling of the path).
bool sameFile(const QString& a, const QString& b);

// Files that are open for replay in this process; a merge-cut never writes over one.
// Any thread may call these.
void noteFileOpened(const QString& path);
void noteFileClosed(const QString& path);
QStringList openFiles();

// One merge-cut at a time. Create it and call start() on the thread that should receive finished()
// (the user-interface thread); the copy runs on a worker thread. Intra-only video in AVI is copied packet
// by packet; anything else is decoded and encoded: losslessly (FFV1) when a source is lossless, else as
// Motion JPEG of the finest quality with full colour. The target is written under a
// temporary name and renamed at the end, so a failed or aborted merge leaves nothing under its name.
class MergeCut : public QObject {
    Q_OBJECT
public:
    enum class Method { None, StreamCopy, Reencode };

    explicit MergeCut(QObject* parent = nullptr);
    // Stops a running merge and waits for its thread; its target is not written.
    ~MergeCut() override;

    // 0 when the merge has started (its result then comes with finished()); negative when refused:
    // kMergeBusy while one runs, kWriteBadArgument, kMergeTargetInUse when the target is one of the
    // sources or of `alsoRefused` or of openFiles(), kMergeSourceUnreadable for a missing source.
    int32_t start(const std::vector<MergeRun>& runs, const QString& target,
                  const QStringList& alsoRefused = {});
    bool isRunning() const { return m_running; }
    // How the last finished merge wrote its frames.
    Method lastMethod() const { return m_lastMethod; }
    // The system's words for what made the last finished merge fail ("File too large"); empty when it
    // succeeded or the failure was not the system's.
    QString lastSystemReason() const { return m_lastReason; }
    // Thread-safe: asks a running merge to stop; it then finishes with kMergeAborted.
    void abort() { m_cancel = true; }
    // Asks every merge running now to stop, as abort() does; a merge started later runs. For the end of
    // the program: async-signal-safe, so that a signal handler stops the merges at once and they wind
    // down while the windows close, rather than when the close reaches them.
    static void abortAll();

signals:
    // On the thread that called start(); 0 on success, negative on failure.
    void finished(int32_t result);

private:
    void workerDone();

    // m_running, m_lastMethod, m_lastReason and m_worker belong to the thread of this object.
    bool m_running = false;
    Method m_lastMethod = Method::None;
    QString m_lastReason;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false}; // set by any thread, read by the worker
    // Written by the worker, read by this object's thread after joining it.
    int32_t m_doneResult = 0;
    Method m_doneMethod = Method::None;
    QString m_doneReason;
};

} // namespace vxavi
