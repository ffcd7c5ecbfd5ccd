// The replay control's results as sentences in the user's language: every code of opening, writing
// and merge-cutting, files that cannot be read at all, and a write that the folder, a full disk or
// the system for another reason refused.
#include "app/services/m_rc.h"
#include "app/services/replayerror.h"
#include "resources/stringtable.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

QString english(int32_t id) {
    return rc::StringTable::builtIn().get(4000 + id).value_or(QStringLiteral("<none>"));
}

// A file with something in it.
QString someFile(const char* name) {
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    if (!f.exists() && f.open(QIODevice::WriteOnly))
        f.write("not empty");
    return path;
}

class ReplayError : public ::testing::Test {
protected:
    void SetUp() override { M_Rc::rcOffset = 4000; }
    void TearDown() override { M_Rc::rcOffset = 0; }
    testsupport::ScopedMsgRecorder rec;
};

TEST_F(ReplayError, EachCodeHasItsSentence) {
    const QString video = someFile("some.avi");
    const QString frames = someFile("some.FRM");
    const struct {
        const char* call;
        int32_t result;
        const QString& file;
        int32_t sentence;
    } cases[] = {
        {"AVIOpen", -2, video, 3303},
        {"AVIOpen", -3, video, 3304},
        {"AVIOpen", -4, video, 3305},
        {"AVIOpen", -5, video, 3306},
        {"AVIOpen", -6, video, 3307},
        {"AVIOpen", -7, video, 3308},
        {"AVIOpen", -1, frames, 3309},
        {"AVIOpen", -2, frames, 3310},
        {"AVIWriteOpen", -4, video, 3311},
        {"AVIWriteOpen", -5, video, 3314},
        {"AVIWriteOpen", -3, video, 3317},
        {"AVIWriteAppendFrame", -7, video, 3315},
        {"AVIWriteAppendFrame", -9, video, 3316},
        {"AVIWriteClose", -8, video, 3313},
        {"AVIWriteAppendFrame", -11, video, 3312},
        {"AVIWriteClose", -11, video, 3312},
        {"AVIMergeCut", -20, video, 3317},
        {"AVIMergeCut", -21, video, 3318},
        {"AVIMergeCut", -22, video, 3319},
        {"AVIMergeCut", -23, video, 3320},
        {"AVIMergeCut", -24, video, 3316},
        {"AVIMergeCut", -11, video, 3312},
        {"SavePicture", -20, video, 3322},
        {"SavePicture", -22, video, 3313},
        {"SavePicture", -24, video, 3312},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svc::replayErrorSentence(c.call, c.result, c.file), english(c.sentence))
            << c.call << " " << c.result << " " << c.file.toStdString();
    // A code without a sentence of its own still says who reported what.
    EXPECT_EQ(svc::replayErrorSentence("AVIOpen", -99, video), english(3321).arg(-99));
    EXPECT_EQ(svc::replayErrorSentence("AVIOpen", -3, frames), english(3321).arg(-3));
    EXPECT_TRUE(rec->boxes.empty());
}

TEST_F(ReplayError, TheBoxTextNamesTheFileThenSaysWhatIsWrong) {
    const QString video = someFile("box.avi");
    EXPECT_EQ(svc::replayErrorText("AVIOpen", -2, video),
              video + "\r\n" + english(3303) + " (AVIOpen() = -2)");
    // In the user's language.
    M_Rc::rcOffset = 12000;
    EXPECT_EQ(svc::replayErrorText("AVIMergeCut", -20, video),
              video + QString::fromUtf8("\r\n仍在保存中；请等待保存完成。 (AVIMergeCut() = -20)"));
    M_Rc::rcOffset = 0;
    EXPECT_EQ(svc::replayErrorSentence("AVIOpen", -3, video),
              QString::fromUtf8("Die Datei enthält keine Videospur."));
}

TEST_F(ReplayError, AFileThatCannotBeReadSaysWhyWhateverTheCode) {
    const QString root = testsupport::hermeticRoot();
    const QString empty = root + "/empty.avi";
    QFile(empty).open(QIODevice::WriteOnly);
    QDir().mkpath(root + "/a-folder.avi");
    for (int32_t code : {-1, -2, -5}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(svc::replayErrorSentence("AVIOpen", code, empty), english(3301));
        EXPECT_EQ(svc::replayErrorSentence("AVIOpen", code, root + "/missing.avi"),
                  english(3302).arg("No such file or directory"));
        EXPECT_EQ(svc::replayErrorSentence("AVIOpen", code, root + "/a-folder.avi"),
                  english(3302).arg(english(3326)));
    }
}

// Only the replay control's disk-full results say the disk is full; any other failed write says the
// system's reason, whatever room the disk has left (a file size limit, a file system that refuses the
// name).
TEST_F(ReplayError, AFailedWriteNamesTheFolderOrTheSystemsReason) {
    const QString root = testsupport::hermeticRoot();
    const QString inFolder = root + "/written.avi";
    const QString noFolder = root + "/no/such/folder/x.avi";
    const QString tooLarge = QStringLiteral("File too large");
    for (const char* call : {"AVIWriteAppendFrame", "AVIWriteClose", "AVIMergeCut", "SavePicture"}) {
        SCOPED_TRACE(call);
        const int32_t failed = std::strcmp(call, "SavePicture") == 0 ? -22 : -8;
        const int32_t full = std::strcmp(call, "SavePicture") == 0 ? -24 : -11;
        EXPECT_EQ(svc::replayErrorSentence(call, failed, noFolder, tooLarge), english(3311));
        EXPECT_EQ(svc::replayErrorSentence(call, failed, inFolder, tooLarge), english(3330).arg(tooLarge));
        EXPECT_EQ(svc::replayErrorSentence(call, failed, inFolder), english(3313));
        EXPECT_EQ(svc::replayErrorSentence(call, full, inFolder, QStringLiteral("No space left on device")),
                  english(3312));
    }
    EXPECT_EQ(svc::replayErrorText("AVIWriteAppendFrame", -8, inFolder, tooLarge),
              inFolder + "\r\n" + english(3330).arg(tooLarge) + " (AVIWriteAppendFrame() = -8)");
}

// The system's reasons that have sentences of their own are said in the user's language, never in
// the system's English words, whichever way the replay control reports them: a write result, a
// picture's result, or the errno itself (the settings and the component store).
TEST_F(ReplayError, TheSystemsOwnReasonsAreSaidInEveryLanguage) {
    const QString video = someFile("reasons.avi");
    const struct {
        int err;
        int32_t write;   // AVIWrite* and AVIMergeCut
        int32_t picture; // SavePicture
        int32_t sentence;
    } reasons[] = {
        {ENOSPC, -11, -24, 3312}, {EFBIG, -12, -25, 3331},  {EACCES, -13, -26, 3332}, {EPERM, -13, -26, 3332},
        {EROFS, -14, -27, 3333},  {ENOENT, -15, -28, 3334}, {EDQUOT, -16, -29, 3335}, {EIO, -17, -30, 3336},
    };
    const auto& table = rc::StringTable::builtIn();
    for (int32_t offset : {0, 4000, 8000, 12000, 16000, 24000}) {
        M_Rc::rcOffset = offset;
        QSet<QString> said;
        for (const auto& r : reasons) {
            SCOPED_TRACE(QStringLiteral("%1 in %2").arg(r.err).arg(offset).toStdString());
            const QString sentence = table.get(r.sentence + offset).value_or(QString());
            ASSERT_FALSE(sentence.isEmpty());
            EXPECT_EQ(svc::systemErrorSentence(r.err), sentence);
            for (const char* call : {"AVIWriteAppendFrame", "AVIWriteClose", "AVIWriteOpen", "AVIMergeCut"})
                EXPECT_EQ(svc::replayErrorSentence(call, r.write, video, qt_error_string(r.err)), sentence)
                    << call;
            EXPECT_EQ(svc::replayErrorSentence("SavePicture", r.picture, video, qt_error_string(r.err)),
                      sentence);
            if (offset != 4000) {
                EXPECT_FALSE(
                    sentence.contains(QString::fromLocal8Bit(std::strerror(r.err)), Qt::CaseInsensitive));
            }
            if (r.err != EPERM)
                said.insert(sentence);
        }
        EXPECT_EQ(said.size(), 7) << "each reason has a sentence of its own";
    }
    // Any other errno has none: the caller says the system's words.
    EXPECT_EQ(svc::systemErrorSentence(EINVAL), QString());
    EXPECT_EQ(svc::systemErrorSentence(0), QString());
    M_Rc::rcOffset = 16000;
    EXPECT_EQ(svc::replayErrorText("AVIMergeCut", -12, video, qt_error_string(EFBIG)),
              video + QString::fromUtf8(
                          "\r\nLe fichier dépasse la taille permise par le système. (AVIMergeCut() = -12)"));
}

} // namespace
