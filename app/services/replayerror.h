#pragma once
// What a failed call of the replay control means, said in the user's language. UI thread only.
#include <QString>
#include <cstdint>

namespace svc {

// The extra text of the error box of a failed replay call ("AVIOpen", "AVIWriteOpen",
// "AVIWriteAppendFrame", "AVIWriteClose", "AVIMergeCut", "SavePicture"): the file, then on the next
// line a sentence saying what is wrong and, in brackets, the call and its result for support.
// `reason` is the system's words for a failed write, as the replay control's AVIWriteError gives them.
QString replayErrorText(const char* call, int32_t result, const QString& file, const QString& reason = {});

// The sentence of a system error (an errno) that has one of its own in every language: a full disk,
// the file size limit, no permission, a read-only file system, a missing folder, a quota used up, an
// input/output error. The empty text for any other.
QString systemErrorSentence(int err);

// The sentence alone. A full disk (and each error of systemErrorSentence) is said only when the
// replay control says so (its results of those); any other failed write gives the system's reason
// when there is one.
QString replayErrorSentence(const char* call, int32_t result, const QString& file,
                            const QString& reason = {});

} // namespace svc
