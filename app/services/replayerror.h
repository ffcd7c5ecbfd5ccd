#pragma once
// What a failed call of the replay control means, said in the user's language. UI thread only.
#include <QString>
#include <cstdint>
#include <optional>

namespace svc {

// The extra text of the error box of a failed replay call ("AVIOpen", "AVIWriteOpen",
// "AVIWriteAppendFrame", "AVIWriteClose", "AVIMergeCut", "SavePicture"): the file, then on the next
// line a sentence saying what is wrong and, in brackets, the call and its result for support.
QString replayErrorText(const char* call, int32_t result, const QString& file);

// The sentence alone. A failed write is put down to a full disk when the folder has little room
// left (`freeBytes`, measured when not given).
QString replayErrorSentence(const char* call, int32_t result, const QString& file,
                            std::optional<qint64> freeBytes = std::nullopt);

} // namespace svc
