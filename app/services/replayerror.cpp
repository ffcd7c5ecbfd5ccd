/*
 * Turns the numeric result of a failed replay call into a sentence in the user's language.
 * replayErrorSentence picks the table for opening, writing or saving a picture from the call's
 * name, since the same number means different things in each. A table answers with the empty text
 * when it has no sentence for a result, and replayErrorSentence then falls back to a general one
 * that carries the number. Write and picture results that stand for a system error pass through an
 * errno, so they share one set of sentences.
 */
#include "app/services/replayerror.h"

#include "app/services/m_rc.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxavi/videoreader.h"
#include "components/vxavi/vxavictrl.h"
#include "viewctl/vxvview.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace svc {
namespace {

QString cannotRead(const QString& reason) {
    return M_Rc::getRcStr(3302).arg(reason);
}

// Why a file that the replay control could not open cannot be read at all; empty when it can.
QString unreadable(const QString& file) {
    const QFileInfo fi(file);
    // A pipe or a device is never opened here: it could block or never end.
    if (fi.exists() && !fi.isFile())
        return cannotRead(M_Rc::getRcStr(3326));
    QFile f(file);
    // The open is only a test, and the file closes again on return. A missing file gets past the
    // check above and ends here, with the system's reason.
    if (!f.open(QIODevice::ReadOnly))
        return cannotRead(f.errorString());
    if (f.size() == 0)
        return M_Rc::getRcStr(3301);
    return {};
}

// The state of the file goes before the result code: a file that is missing, empty or locked away
// is reported as that, whatever number the control returned.
QString openSentence(int32_t result, const QString& file) {
    const QString why = unreadable(file);
    if (!why.isEmpty())
        return why;
    // Frame files are read by the view control itself, with codes of their own.
    if (file.right(3).compare(QLatin1String("FRM"), Qt::CaseInsensitive) == 0) {
        switch (result) {
        case vxvview::FRM_E_WRONGFILE:
            return M_Rc::getRcStr(3309);
        case vxvview::FRM_E_WRONGVERSION:
            return M_Rc::getRcStr(3310);
        // Returns here rather than falling into the table below, whose codes belong to another
        // component.
        default:
            return {};
        }
    }
    switch (result) {
    case vxavi::VXAVI_E_FORMAT:
        return M_Rc::getRcStr(3303);
    case vxavi::VXAVI_E_NOVIDEO:
        return M_Rc::getRcStr(3304);
    case vxavi::VXAVI_E_CODEC:
        return M_Rc::getRcStr(3305);
    case vxavi::VXAVI_E_NOFRAMES:
        return M_Rc::getRcStr(3306);
    case vxavi::VXAVI_E_DECODE:
        return M_Rc::getRcStr(3307);
    case vxavi::VXAVI_E_MODE:
        return M_Rc::getRcStr(3308);
    default:
        return {};
    }
}

// A file that could not be written: the folder, else the system's reason when there is one.
QString notWritten(const QString& file, const QString& reason) {
    // absolutePath() also gives a folder for a bare file name: the current directory. The folder
    // is looked at now, after the failure, so it may differ from what the write met.
    const QFileInfo folder(QFileInfo(file).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return M_Rc::getRcStr(3311);
    if (!reason.isEmpty())
        return M_Rc::getRcStr(3330).arg(reason);
    return M_Rc::getRcStr(3313);
}

// The errno that a write result stands for; 0 when none. (The two sets of results share values.)
int errnoOfWrite(int32_t result) {
    switch (result) {
    case vxavi::kWriteDiskFull:
        return ENOSPC;
    case vxavi::kWriteFileTooLarge:
        return EFBIG;
    case vxavi::kWriteNoPermission:
        return EACCES;
    case vxavi::kWriteReadOnly:
        return EROFS;
    case vxavi::kWriteNoFolder:
        return ENOENT;
    case vxavi::kWriteQuota:
        return EDQUOT;
    case vxavi::kWriteDeviceError:
        return EIO;
    default:
        return 0;
    }
}

// An errno returned here needs its case in systemErrorSentence as well. Without one the sentence
// comes back empty and the user sees only the general text with the number.
int errnoOfPicture(int32_t result) {
    switch (result) {
    case vxavi::VXAVI_E_DISKFULL:
        return ENOSPC;
    case vxavi::VXAVI_E_TOOLARGE:
        return EFBIG;
    case vxavi::VXAVI_E_DENIED:
        return EACCES;
    case vxavi::VXAVI_E_READONLY:
        return EROFS;
    case vxavi::VXAVI_E_NOFOLDER:
        return ENOENT;
    case vxavi::VXAVI_E_QUOTA:
        return EDQUOT;
    case vxavi::VXAVI_E_DEVICE:
        return EIO;
    default:
        return 0;
    }
}

QString writeSentence(int32_t result, const QString& file, const QString& reason) {
    // These results return at once, so `reason` reaches the text only through kWriteIoFailed.
    if (const int err = errnoOfWrite(result))
        return systemErrorSentence(err);
    switch (result) {
    case vxavi::kWriteCannotCreate:
        return M_Rc::getRcStr(3311);
    case vxavi::kWriteIoFailed:
        return notWritten(file, reason);
    case vxavi::kWriteCodecUnavailable:
        return M_Rc::getRcStr(3314);
    case vxavi::kWriteEncodeFailed:
        return M_Rc::getRcStr(3315);
    case vxavi::kWriteCancelled:
    case vxavi::kMergeAborted:
        return M_Rc::getRcStr(3316);
    case vxavi::kWriteAlreadyOpen:
    case vxavi::kMergeBusy:
        return M_Rc::getRcStr(3317);
    case vxavi::kMergeTargetInUse:
        return M_Rc::getRcStr(3318);
    case vxavi::kMergeSourceUnreadable:
        return M_Rc::getRcStr(3319);
    case vxavi::kMergeRangeOutside:
        return M_Rc::getRcStr(3320);
    default:
        return {};
    }
}

QString pictureSentence(int32_t result, const QString& file, const QString& reason) {
    if (const int err = errnoOfPicture(result))
        return systemErrorSentence(err);
    switch (result) {
    case vxavi::VXAVI_E_FRAME:
        return M_Rc::getRcStr(3322);
    case vxavi::VXAVI_E_WRITE:
        return notWritten(file, reason);
    default:
        return {};
    }
}

} // namespace

// MMain uses this too, for files and folders of its own, and shows the system's wording when the
// answer is empty. An unknown errno must therefore stay empty here.
QString systemErrorSentence(int err) {
    switch (err) {
    case ENOSPC:
        return M_Rc::getRcStr(3312);
    case EFBIG:
        return M_Rc::getRcStr(3331);
    case EACCES:
    case EPERM:
        return M_Rc::getRcStr(3332);
    case EROFS:
        return M_Rc::getRcStr(3333);
    case ENOENT:
        return M_Rc::getRcStr(3334);
    case EDQUOT:
        return M_Rc::getRcStr(3335);
    case EIO:
        return M_Rc::getRcStr(3336);
    default:
        return {};
    }
}

QString replayErrorSentence(const char* call, int32_t result, const QString& file, const QString& reason) {
    QString s;
    if (std::strcmp(call, "AVIOpen") == 0)
        s = openSentence(result, file);
    else if (std::strncmp(call, "AVIWrite", 8) == 0 || std::strcmp(call, "AVIMergeCut") == 0)
        s = writeSentence(result, file, reason);
    else
        s = pictureSentence(result, file, reason);
    return s.isEmpty() ? M_Rc::getRcStr(3321).arg(result) : s;
}

QString replayErrorText(const char* call, int32_t result, const QString& file, const QString& reason) {
    // arg() applies to the last literal alone, so a percent sign in the file name or the sentence
    // is left as it is. A result of 5 from AVIOpen ends the text with " (AVIOpen() = 5)".
    return file + QStringLiteral("\r\n") + replayErrorSentence(call, result, file, reason) +
           QStringLiteral(" (%1() = %2)").arg(QLatin1String(call)).arg(result);
}

} // namespace svc
