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

// The sentence alone. A full disk is said only when the replay control says so (its disk-full
// results); any other failed write gives the system's reason when there is one.
QString replayErrorSentence(const char* call, int32_t result, const QString& file,
                            const QString& reason = {});

} // namespace svc
