/*
 * Checks that listed frame ranges of video files are merged into a new AVI with exactly the right
 * pictures, and that failed, refused or aborted merges leave the target folder as it was. Source
 * files are made once per suite, with a number drawn into the frames, so reading the numbers back
 * from a result shows which source frames arrived and in what order. The first group of tests
 * drives MergeCut directly; the second goes through the control's AVIMergeCut by name and collects
 * the done events. Merges run in the background and report through the event loop, so a test has
 * to process events before it can look at a result.
 */
#include "components/vxavi/mergecut.h"
#include "components/vxavi/videoreader.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "tests/components/vxavi/videos.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/support/hermetic.h"
#include "tests/support/process.h"
#include "tests/support/videofixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace vxavi;
using vxavitest::mergeAndWait;
using writefixture::frameNumbers;

namespace {

// The sources in s_dir are shared by the tests of a suite and are read, not changed, while m_out
// belongs to one test's fixture object. That separation lets a test list the whole of m_out and
// demand exactly the files it expects there.
class MergeCutTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, so the derived suites make their own set of
    // sources. Files that need the ffmpeg program are noted in flags instead of asserted, which
    // lets the tests that use them skip.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir(testsupport::hermeticRoot() + QStringLiteral("/merge-src-XXXXXX"));
        // Two intra-only AVI files of the same coding, one with the numbers 100.. to tell them apart.
        writeAvi(s_dir->filePath(QStringLiteral("a.avi")), 0, 20, AviCodec::Mjpeg);
        // Holds the numbers 100 to 109, so frame 7 of this file reads as 107 and cannot be
        // mistaken for a frame of a.avi, which ends at 19.
        writeAvi(s_dir->filePath(QStringLiteral("b.avi")), 100, 10, AviCodec::Mjpeg);
        // Inter-coded files: MPEG-4 in AVI and H.264 with B-frames in MP4 (its order of decoding differs
        // from the order of presentation).
        writeAvi(s_dir->filePath(QStringLiteral("m4.avi")), 0, 20, AviCodec::Mpeg4);
        // Thirty frames, ten more than a.avi. It is also the input for h264.mp4, whose last frame
        // is therefore 29.
        writeAvi(s_dir->filePath(QStringLiteral("lossless.avi")), 0, 30, AviCodec::Ffv1);
        // An empty string from runFfmpeg means success, so the flag is true only if the file was
        // really made.
        s_haveH264 =
            testsupport::runFfmpeg({"-i", s_dir->filePath(QStringLiteral("lossless.avi")), "-c:v", "libx264",
                                    "-preset", "ultrafast", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p",
                                    s_dir->filePath(QStringLiteral("h264.mp4"))})
                .isEmpty();
        // An AVI whose time stamps jump by two frames after frame 4: its index holds picture 4 for
        // frames 5 and 6, as the reader shows it.
        s_haveGap = testsupport::runFfmpeg({"-i", s_dir->filePath(QStringLiteral("a.avi")), "-c", "copy",
                                            "-bsf:v", "setts=ts=N+if(gte(N\\,5)\\,2\\,0)",
                                            s_dir->filePath(QStringLiteral("gap.avi"))})
                        .isEmpty();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the folder with its files. The pointer is cleared
        // because the next suite derived from this fixture assigns a new folder to the same
        // static.
        delete s_dir;
        s_dir = nullptr;
    }
    // Writes count small frames, numbered from firstNumber upwards, in the given coding. The codec
    // is chosen after the file is opened and before the first frame is appended.
    static void writeAvi(const QString& file, int firstNumber, int count, AviCodec codec) {
        AviWriter w;
        ASSERT_EQ(w.open(file, 64, 48, 1, 25), kWriteOk);
        ASSERT_EQ(w.setCodec(codec), kWriteOk);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(w.appendFrame(testsupport::numberedFrame(firstNumber + i, QSize(64, 48))), kWriteOk);
        ASSERT_EQ(w.close(), kWriteOk);
    }
    // Only builds a path in the shared folder; it does not check that the file exists. Tests also
    // use it to place further sources there, such as the noise files.
    static QString src(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString out(const QString& name) const { return m_out.filePath(name); }

    // Runs a merge to its end, the way the program's event loop would deliver the result.
    static QTemporaryDir* s_dir;
    static bool s_haveH264;
    static bool s_haveGap;
    QTemporaryDir m_out{testsupport::hermeticRoot() + QStringLiteral("/merge-out-XXXXXX")};
};
QTemporaryDir* MergeCutTest::s_dir = nullptr;
bool MergeCutTest::s_haveH264 = false;
bool MergeCutTest::s_haveGap = false;

// Expands inclusive ranges into single frame numbers, keeping their order: {{10, 14}, {2, 3}}
// becomes 10, 11, 12, 13, 14, 2, 3. A range whose last number is below its first adds nothing.
std::vector<int> numbers(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> out;
    for (auto [first, last] : runs)
        for (int i = first; i <= last; ++i)
            out.push_back(i);
    return out;
}

// The control passes a flat list of cut points, two for each source name. Here 10, 19 belongs to
// the first name and 40, 44 to the second, both ends inclusive.
TEST_F(MergeCutTest, ArraysOfTheControlBecomeRuns) {
    const auto runs = runsFromArrays({"x.avi", "x.avi"}, {10, 19, 40, 44});
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[1].source, QStringLiteral("x.avi"));
    EXPECT_EQ((*runs)[1].first, 40);
    EXPECT_EQ((*runs)[1].last, 44);
    // The counts must match: one name with four points, or with a single point, yields no runs at
    // all rather than a partial list.
    EXPECT_FALSE(runsFromArrays({"x.avi"}, {10, 19, 40, 44}));
    EXPECT_FALSE(runsFromArrays({"x.avi"}, {10}));
}

// One merge with its outcome: the runs as file name and inclusive range, the numbers to be read
// back from the target, and whether packets are copied or pictures encoded anew.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::pair<int, int>>> runs;
    std::vector<int> expected;
    MergeCut::Method method;
};

// Takes WithParamInterface instead of TestWithParam because MergeCutTest already derives from
// ::testing::Test, and a second Test base would make the class ambiguous.
class MergeRunsTest : public MergeCutTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MergeRunsTest, CopiesExactlyTheListedFrames) {
    const Case& c = GetParam();
    std::vector<MergeRun> runs;
    for (const auto& [file, range] : c.runs) {
        // The skip is decided per run, before any merge starts, so cases that use only the AVI
        // files still run where libx264 is missing.
        if (QString::fromLatin1(file).endsWith(QStringLiteral(".mp4")) && !s_haveH264)
            GTEST_SKIP() << "ffmpeg with libx264 is missing";
        if (QString::fromLatin1(file) == QStringLiteral("gap.avi") && !s_haveGap)
            GTEST_SKIP() << "ffmpeg could not make the file";
        runs.push_back({src(file), range.first, range.second});
    }
    MergeCut m;
    const QString target = out(QStringLiteral("merged.avi"));
    // Comparing with a filled optional makes a merge that delivered no result fail as well, since
    // an empty optional equals no value.
    EXPECT_EQ(mergeAndWait(m, runs, target), std::optional<int32_t>(kWriteOk));
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(m.lastMethod(), c.method);
    EXPECT_EQ(frameNumbers(target), c.expected);
    // Hidden files are listed too, so a temporary file left beside the target would fail the test.
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("merged.avi")});
}

// The runs go backwards or change files on purpose, so the order of the list must win over the
// order in the source. In gap.avi pictures 5 and up are stamped two frames later: frames 3 to 8
// show pictures 3, 4, 4, 4, 5, 6, and frames 18 and 19 show 16 and 17. That file is intra-only
// like a.avi, yet its held pictures are expected to be re-encoded.
INSTANTIATE_TEST_SUITE_P(
    Runs, MergeRunsTest,
    ::testing::Values(Case{"IntraAviIsCopied",
                           {{"a.avi", {10, 14}}, {"a.avi", {2, 3}}},
                           numbers({{10, 14}, {2, 3}}),
                           MergeCut::Method::StreamCopy},
                      Case{"TwoIntraFiles",
                           {{"a.avi", {0, 0}}, {"b.avi", {7, 9}}, {"a.avi", {19, 19}}},
                           numbers({{0, 0}, {107, 109}, {19, 19}}),
                           MergeCut::Method::StreamCopy},
                      Case{"InterCodedAviIsReencoded",
                           {{"m4.avi", {5, 16}}, {"m4.avi", {1, 2}}},
                           numbers({{5, 16}, {1, 2}}),
                           MergeCut::Method::Reencode},
                      Case{"BFramesInMp4",
                           {{"h264.mp4", {13, 17}}, {"h264.mp4", {0, 1}}, {"h264.mp4", {29, 29}}},
                           numbers({{13, 17}, {0, 1}, {29, 29}}),
                           MergeCut::Method::Reencode},
                      Case{"AviWithATimeGapHoldsItsPictureAsShown",
                           {{"gap.avi", {3, 8}}, {"gap.avi", {18, 19}}},
                           {3, 4, 4, 4, 5, 6, 16, 17},
                           MergeCut::Method::Reencode},
                      Case{"MixedCodingsAreReencoded",
                           {{"b.avi", {0, 1}}, {"lossless.avi", {3, 4}}},
                           numbers({{100, 101}, {3, 4}}),
                           MergeCut::Method::Reencode}),
    [](const auto& info) { return std::string(info.param.name); });

// Both files hold frames 0 to 19. One is copied and the other re-encoded, so the loop takes the
// failure through both methods.
TEST_F(MergeCutTest, RunBeyondTheEndFailsAndLeavesNoFileNorTouchesAnExistingOne) {
    for (const char* file : {"a.avi", "m4.avi"}) {
        MergeCut m;
        const QString fresh = out(QStringLiteral("fresh.avi"));
        // The run starts inside the file and ends outside it, so there are good frames to write
        // before the end is reached. The result must still be an error and not a shortened file.
        EXPECT_EQ(mergeAndWait(m, {{src(file), 18, 25}}, fresh), std::optional<int32_t>(kMergeRangeOutside));
        EXPECT_FALSE(QFile::exists(fresh));

        // The same failure over a file that already exists. Opening with WriteOnly truncates it,
        // so the second pass of the loop starts from the same content.
        const QString existing = out(QStringLiteral("existing.avi"));
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        // The first run is valid and the second goes just one frame too far (20, where 19 is the
        // last). A complete run before the bad one must not reach the target.
        EXPECT_EQ(mergeAndWait(m, {{src(file), 0, 1}, {src(file), 19, 20}}, existing),
                  std::optional<int32_t>(kMergeRangeOutside));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep"));
        EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("existing.avi")});
    }
}

// A MergeCut takes one merge at a time. The refusal comes back from start itself and must neither
// disturb the running merge nor raise finished.
TEST_F(MergeCutTest, SecondMergeWhileOneRunsIsRefused) {
    MergeCut m;
    std::vector<int32_t> results;
    QObject::connect(&m, &MergeCut::finished, &m, [&results](int32_t rc) { results.push_back(rc); });
    ASSERT_EQ(m.start({{src("a.avi"), 0, 19}}, out(QStringLiteral("one.avi"))), kWriteOk);
    // The first counts as running until its result has been delivered.
    EXPECT_EQ(m.start({{src("b.avi"), 0, 1}}, out(QStringLiteral("two.avi"))), kMergeBusy);
    EXPECT_TRUE(m.isRunning());
    // The result can only arrive while events are processed here. The deadline turns a merge that
    // never reports into a failed test instead of a hang.
    QDeadlineTimer deadline(60000);
    while (results.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Exactly one result is expected: the accepted merge reports once and the refused one not at
    // all.
    EXPECT_EQ(results, std::vector<int32_t>{kWriteOk});
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("two.avi"))));
    // Once finished, the next one is taken.
    EXPECT_EQ(mergeAndWait(m, {{src("b.avi"), 0, 1}}, out(QStringLiteral("two.avi"))),
              std::optional<int32_t>(kWriteOk));
}

// Writing over a source or over a file that is being replayed would destroy what is being read, so
// start must recognise such a target under other spellings and through links.
TEST_F(MergeCutTest, TargetThatIsASourceOrAnOpenFileIsRefused) {
    ASSERT_TRUE(QFile::link(src("a.avi"), out(QStringLiteral("link.avi"))));
    QDir().mkdir(out(QStringLiteral("sub")));
    const QString open = out(QStringLiteral("open.avi"));
    QFile(src("b.avi")).copy(open);
    // Registers the file as open without opening a reader. The matching noteFileClosed further
    // down lifts the block again.
    noteFileOpened(open);
    const QString unlisted = out(QStringLiteral("unlisted.avi"));
    QFile(src("b.avi")).copy(unlisted);
    // A target with the extra paths the caller wants refused. In the last case only this list
    // marks the file as in use, because noteFileOpened was not called for it.
    struct Refusal {
        QString target;
        QStringList alsoRefused;
    };
    const Refusal cases[] = {
        {src("a.avi"), {}},
        {out(QStringLiteral("link.avi")), {}},                 // a link to the source
        {s_dir->path() + QStringLiteral("/./x/../a.avi"), {}}, // another spelling
        {open, {}},                                            // open for replay elsewhere
        {unlisted, {unlisted}},                                // open in the calling control
    };
    for (const Refusal& r : cases) {
        MergeCut m;
        bool finished = false;
        QObject::connect(&m, &MergeCut::finished, &m, [&finished] { finished = true; });
        // The source a.avi stands second in the list, so the first three cases pass only if the
        // target is compared with every source and not just the first.
        EXPECT_EQ(m.start({{src("b.avi"), 0, 1}, {src("a.avi"), 0, 1}}, r.target, r.alsoRefused),
                  kMergeTargetInUse)
            << r.target.toStdString();
        // Gives a wrongly queued signal the chance to arrive before checking that none did.
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished);
    }
    // Once the file is noted as closed the same path is accepted and replaced: the former copy of
    // b.avi with ten frames now holds just 100 and 101.
    noteFileClosed(open);
    MergeCut m;
    EXPECT_EQ(mergeAndWait(m, {{src("b.avi"), 0, 1}}, open), std::optional<int32_t>(kWriteOk));
    EXPECT_EQ(frameNumbers(open), (std::vector<int>{100, 101}));
    // All 20 frames of a.avi are still there, so the refused attempts on it, by name, by link and
    // by the other spelling, did not alter it.
    EXPECT_EQ(frameNumbers(src("a.avi")).size(), 20u);
}

// Calls start directly because these errors have to be its return value, without waiting for
// events. One object serves for all calls, since a refused start must leave it idle.
TEST_F(MergeCutTest, BadArgumentsAndMissingSourcesAreRefusedAtOnce) {
    MergeCut m;
    const QString target = out(QStringLiteral("t.avi"));
    // In turn: no runs, an empty target, a negative first frame, a last frame before the first,
    // and a source that does not exist. The last has its own code, as the arguments themselves are
    // well formed.
    EXPECT_EQ(m.start({}, target), kWriteBadArgument);
    EXPECT_EQ(m.start({{src("a.avi"), 0, 1}}, QString()), kWriteBadArgument);
    EXPECT_EQ(m.start({{src("a.avi"), -1, 1}}, target), kWriteBadArgument);
    EXPECT_EQ(m.start({{src("a.avi"), 5, 4}}, target), kWriteBadArgument);
    EXPECT_EQ(m.start({{out(QStringLiteral("none.avi")), 0, 1}}, target), kMergeSourceUnreadable);
    EXPECT_FALSE(m.isRunning());
}

// Here the source exists but holds no video, unlike the missing file in the test before. The
// missing target folder is tried with one copied and one re-encoded source.
TEST_F(MergeCutTest, UnreadableSourceAndUnwritableFolderEndWithANegativeResult) {
    const QString notVideo = out(QStringLiteral("text.avi"));
    QFile f(notVideo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a video");
    f.close();
    MergeCut m;
    EXPECT_EQ(mergeAndWait(m, {{notVideo, 0, 0}}, out(QStringLiteral("t.avi"))),
              std::optional<int32_t>(kMergeSourceUnreadable));
    for (const char* file : {"a.avi", "m4.avi"})
        EXPECT_EQ(mergeAndWait(m, {{src(file), 0, 1}}, out(QStringLiteral("missing/t.avi"))),
                  std::optional<int32_t>(kWriteNoFolder));
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("t.avi"))));
}

// The merge is asked to stop and its object is destroyed at the end of the inner block while work
// may still be under way. Neither a target nor a temporary file may remain.
TEST_F(MergeCutTest, DestroyingARunningMergeWritesNothing) {
    const QString target = out(QStringLiteral("gone.avi"));
    {
        MergeCut m;
        // Long enough that it cannot end before it is stopped.
        const std::vector<MergeRun> runs(50, MergeRun{src("m4.avi"), 0, 19});
        ASSERT_EQ(m.start(runs, target), kWriteOk);
        m.abort();
    }
    // Processed after the object is gone, so that anything still queued is dealt with before the
    // folder is inspected.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The end of the program stops every merge running, copying packets or re-encoding, at once (its signal
// handler asks): each finishes as aborted and leaves its target as it was. A merge started afterwards
// runs to its end.
TEST_F(MergeCutTest, AbortAllStopsTheRunningMergesAndNotLaterOnes) {
    // One target does not exist beforehand and the other does, which covers both meanings of
    // leaving it as it was: no new file, and the old content kept.
    const QString copied = out(QStringLiteral("copied.avi")), encoded = out(QStringLiteral("encoded.avi"));
    {
        QFile kept(encoded);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    // One merge copies packets and the other encodes, so abortAll has to reach both kinds of work
    // at the same time.
    MergeCut copy, reencode;
    std::optional<int32_t> results[2];
    QObject::connect(&copy, &MergeCut::finished, &copy, [&](int32_t rc) { results[0] = rc; });
    QObject::connect(&reencode, &MergeCut::finished, &reencode, [&](int32_t rc) { results[1] = rc; });
    // Long enough that neither can end before it is stopped.
    ASSERT_EQ(copy.start(std::vector<MergeRun>(200, MergeRun{src("a.avi"), 0, 19}), copied), kWriteOk);
    ASSERT_EQ(reencode.start(std::vector<MergeRun>(50, MergeRun{src("m4.avi"), 0, 19}), encoded), kWriteOk);
    // Static, so it is not tied to either object. The two results still come through each object's
    // own finished signal, which is why the loop below waits for both.
    MergeCut::abortAll();
    QDeadlineTimer deadline(60000);
    while (!(results[0] && results[1]) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(results[0], std::optional<int32_t>(kMergeAborted));
    EXPECT_EQ(results[1], std::optional<int32_t>(kMergeAborted));
    EXPECT_EQ(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"encoded.avi"});
    QFile kept(encoded);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));

    // Reuses an object that was just aborted. The request to stop must not stick, neither to this
    // object nor to merges in general.
    EXPECT_EQ(mergeAndWait(copy, {{src("a.avi"), 2, 4}}, copied), std::optional<int32_t>(kWriteOk));
    EXPECT_EQ(frameNumbers(copied), numbers({{2, 4}}));
}

// Twelve frames of noise (230 kB each in FFV1, some 100 kB in Motion JPEG): a few of them fill a file
// quickly.
QString noiseSource(const QString& file, AviCodec codec) {
    // The file is made on first use and then reused from the shared folder. The checks are EXPECT
    // because gtest's ASSERT cannot be used in a function that returns a value.
    if (!QFile::exists(file)) {
        AviWriter w;
        EXPECT_EQ(w.open(file, 320, 240, 1, 25), kWriteOk);
        EXPECT_EQ(w.setCodec(codec), kWriteOk);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(w.appendFrame(writefixture::noiseFrame(i, QSize(320, 240))), kWriteOk);
        EXPECT_EQ(w.close(), kWriteOk);
    }
    return file;
}

// A merge the system refuses part way (a file size limit: EFBIG), copying packets or re-encoding on
// the writer's thread while the reading thread waits for room: it ends with the failure and the
// system's reason, and leaves no file.
TEST_F(MergeCutTest, AMergeRefusedPartWayEndsWithTheSystemsReason) {
    // The sources are written while this array is built, before the size limit is set, so the
    // limit meets only the merge.
    const struct {
        QString source;
        MergeCut::Method method;
    } cases[] = {
        {noiseSource(src("noise-mjpeg.avi"), AviCodec::Mjpeg), MergeCut::Method::StreamCopy},
        {noiseSource(src("noise-ffv1.avi"), AviCodec::Ffv1), MergeCut::Method::Reencode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString target = out(QStringLiteral("limited.avi"));
        MergeCut m;
        std::optional<int32_t> result;
        {
            // Two runs of 12 frames make 24. At some 100 kB each for Motion JPEG that is about 2.4
            // MB against a limit of 614400 bytes, so the refusal comes after several frames have
            // been written and not at the start.
            writefixture::FileSizeLimit limit(600 * 1024);
            ASSERT_TRUE(limit.ok());
            result = mergeAndWait(m, {{c.source, 0, 11}, {c.source, 0, 11}}, target);
        }
        EXPECT_EQ(result, std::optional<int32_t>(kWriteFileTooLarge));
        EXPECT_EQ(m.lastMethod(), c.method);
        // The numeric result only names the kind of failure; the object also has to keep the
        // system's own text for it after the merge has ended.
        EXPECT_EQ(m.lastSystemReason(), qt_error_string(EFBIG));
        EXPECT_TRUE(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Frames first..last of a file as the replay engine shows them.
std::vector<QImage> shownFrames(const QString& file, int first, int last) {
    // Converts the pictures to one format because QImage's comparison also looks at the format. If
    // the file cannot be opened the list is empty, so callers that compare pictures one by one
    // check the size first.
    std::vector<QImage> out;
    VideoReader r;
    if (r.open(file) != VXAVI_OK)
        return out;
    for (int n = first; n <= last; ++n)
        out.push_back(r.frame(n).convertToFormat(QImage::Format_RGB32));
    return out;
}

// Peak signal-to-noise ratio of b against a over all channels, in dB (1000 for equal pictures).
double psnr(const std::vector<QImage>& a, const std::vector<QImage>& b) {
    // Sums the squared differences of red, green and blue and divides by the number of samples to
    // get the mean error. If every channel were off by 1 the mean would be 1 and the result 10 *
    // log10(65025), about 48.1 dB; a larger value means closer pictures. The pictures of b must be
    // at least as large as those of a, whose size sets the loops.
    double sum = 0;
    double count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int y = 0; y < a[i].height(); ++y)
            for (int x = 0; x < a[i].width(); ++x) {
                const QRgb p = a[i].pixel(x, y), q = b[i].pixel(x, y);
                for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                    sum += double(d) * d;
                count += 3;
            }
    // Equal pictures give a sum of 0, which would be a division by zero; 1000 stands above any
    // value that real differences can give.
    return sum == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// The decoded frames of a file, by their checksums, as FFmpeg's command line gives them.
QStringList frameSums(const QString& file) {
    // The framemd5 format writes header lines starting with # and then one comma-separated line
    // per frame with the checksum last. Equal lists therefore mean the same decoded data in the
    // same order.
    const testsupport::ProcessResult r = testsupport::runProcess(
        testsupport::ffmpegProgram(), {"-v", "error", "-i", file, "-map", "0:v:0", "-f", "framemd5", "-"});
    QStringList sums;
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            sums << QString::fromLatin1(line.split(',').last().trimmed());
    return sums;
}

// A range of a lossless file holds the very frames decoded from it: its packets where every frame is
// one that stands alone, else encoded losslessly in the source's own pixel format.
TEST_F(MergeCutTest, ARangeOfALosslessSourceIsCopiedLosslessly) {
    // With -g 1 every FFV1 frame is a key frame and the packets can be copied. With -g 10 the
    // range from frame 4 begins inside a group, so its frames do not stand alone and have to be
    // encoded again. The 10-bit 4:2:2 source shows that the pixel format is kept as well, as a
    // conversion would change the checksums.
    struct Source {
        const char* name;
        QStringList args; // ffmpeg's options after the input, before the file
        MergeCut::Method method;
    } const sources[] = {
        {"ffv1.mkv", {"-c:v", "ffv1", "-g", "1"}, MergeCut::Method::StreamCopy},
        {"ffv1_gop.mkv", {"-c:v", "ffv1", "-g", "10"}, MergeCut::Method::Reencode},
        {"ffv1_10bit.mkv",
         {"-c:v", "ffv1", "-g", "10", "-pix_fmt", "yuv422p10le"},
         MergeCut::Method::Reencode},
        {"huffyuv.mkv", {"-c:v", "huffyuv"}, MergeCut::Method::StreamCopy},
        {"raw420.nut", {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}, MergeCut::Method::StreamCopy},
    };
    for (const Source& so : sources) {
        SCOPED_TRACE(so.name);
        const QString file = out(QString::fromLatin1(so.name));
        ASSERT_TRUE(
            testsupport::runFfmpeg(QStringList{"-i", src("lossless.avi")} + so.args + QStringList{file})
                .isEmpty());
        MergeCut m;
        const QString target = out(QStringLiteral("range.avi"));
        ASSERT_EQ(mergeAndWait(m, {{file, 4, 12}, {file, 20, 22}}, target), std::optional<int32_t>(kWriteOk));
        EXPECT_EQ(m.lastMethod(), so.method);
        const QStringList source = frameSums(file);
        // The second range ends at frame 22, so at least 23 checksums are needed for the slices
        // below to be complete.
        ASSERT_GE(source.size(), 23);
        // Frames 4 to 12 are 9 and frames 20 to 22 are 3, so the target must hold these 12
        // checksums in this order and nothing more.
        EXPECT_EQ(frameSums(target), source.mid(4, 9) + source.mid(20, 3));
        // The same ranges once more through the replay reader, which finds differences that would
        // show only on seeking or converting there.
        std::vector<QImage> want = shownFrames(file, 4, 12), tail = shownFrames(file, 20, 22);
        want.insert(want.end(), tail.begin(), tail.end());
        const std::vector<QImage> got = shownFrames(target, 0, 11);
        ASSERT_EQ(got.size(), 12u);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "frame " << i;
    }
    // A lossless file joined with a Motion JPEG one: the lossless part stays exact.
    MergeCut m;
    // The two frames of b.avi become frames 0 and 1, so frames 3 to 6 of the lossless file are
    // found at 2 to 5. Only that part is compared.
    const QString mixed = out(QStringLiteral("mixed.avi"));
    ASSERT_EQ(mergeAndWait(m, {{src("b.avi"), 0, 1}, {src("lossless.avi"), 3, 6}}, mixed),
              std::optional<int32_t>(kWriteOk));
    EXPECT_EQ(shownFrames(mixed, 2, 5), shownFrames(src("lossless.avi"), 3, 6));
}

TEST_F(MergeCutTest, ARangeOfALossySourceLosesLessThanTheSourceDid) {
    // A detailed picture coded coarsely, in 4:2:0 and in 4:4:4: the copy of a range must differ from
    // the source less than the source differs from the original it was made from.
    const QString original = out(QStringLiteral("original.mkv"));
    ASSERT_TRUE(testsupport::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v",
                                        "30", "-c:v", "ffv1", original})
                    .isEmpty());
    struct Source {
        const char* name;
        QStringList args;
        MergeCut::Method method;
    };
    const Source sources[] = {
        {"mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "4"}, MergeCut::Method::Reencode},
        {"h264_444.mkv", {"-c:v", "libx264", "-qp", "30", "-pix_fmt", "yuv444p"}, MergeCut::Method::Reencode},
        {"mjpeg444.mov",
         {"-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj444p"},
         MergeCut::Method::StreamCopy},
    };
    for (const Source& so : sources) {
        SCOPED_TRACE(so.name);
        const QString file = out(QString::fromLatin1(so.name));
        ASSERT_TRUE(
            testsupport::runFfmpeg(QStringList{"-i", original} + so.args + QStringList{file}).isEmpty());
        MergeCut m;
        const QString target = out(QStringLiteral("range.avi"));
        ASSERT_EQ(mergeAndWait(m, {{file, 5, 24}}, target), std::optional<int32_t>(kWriteOk));
        EXPECT_EQ(m.lastMethod(), so.method);
        const std::vector<QImage> source = shownFrames(file, 5, 24);
        // Despite their names both values are PSNR figures, where higher is better. The first
        // measures source against original, the second copy against source, so the copy has to
        // score higher. Frames 5 to 24 of the source are frames 0 to 19 of the target.
        const double sourceLoss = psnr(shownFrames(original, 5, 24), source);
        const double copyLoss = psnr(source, shownFrames(target, 0, 19));
        EXPECT_GT(copyLoss, sourceLoss) << copyLoss << " dB against the source's " << sourceLoss << " dB";
    }
}

} // namespace

// ---- the control's AVIMergeCut, reached by name as the view controller reaches it

namespace {

// Adds a control created by its program id and an event sink that gathers the result of each done
// event. The sources and the output folder come from MergeCutTest.
class ControlMergeTest : public MergeCutTest {
protected:
    void SetUp() override {
        ASSERT_EQ(vxavi::registerVxAVICtrl(), com::S_OK);
        m_ctl = com::createByProgId<com::IDispatch>(vxavi::kVxAVIProgId);
        ASSERT_TRUE(m_ctl);
        // The sink holds a pointer to this fixture, so the connection must end before the fixture
        // does; TearDown sees to that. No event other than the done event is expected, and one
        // without arguments would be recorded as 0.
        m_sink = com::makeEventSink([this](com::DispId id, std::span<const com::Variant> args) {
            EXPECT_EQ(id, vxavi::DISPID_VXAVI_EVENT_AVIMERGECUTDONE);
            m_results.push_back(args.empty() ? 0 : args[0].toInt32());
        });
        ASSERT_EQ(com::connectEvents(m_ctl.get(), m_sink.get(), &m_cookie), com::S_OK);
    }
    void TearDown() override { com::disconnectEvents(m_ctl.get(), m_cookie); }

    // Calls the method by name with one source for every two cut points and returns the method's
    // own result. 0 means the merge was started; how it ended comes later in the done event.
    int32_t mergeCut(com::IDispatch* ctl, const QStringList& sources, const QString& target,
                     std::vector<int32_t> cuts) {
        com::SafeArray names(com::VT_BSTR), points(com::VT_I4), flags(com::VT_BOOL);
        for (const QString& s : sources)
            names.append(s);
        // The flags array must run parallel to the points, so one entry is added for each cut
        // point.
        for (int32_t c : cuts) {
            points.append(c);
            flags.append(false);
        }
        com::Variant result;
        EXPECT_EQ(com::callMethodByName(ctl, QStringLiteral("AVIMergeCut"),
                                        std::vector<com::Variant>{names, target, points, flags}, &result),
                  com::S_OK);
        return result.toInt32();
    }
    // The count is the total since the test began, not the number of new events: after one event a
    // test waits for 2 to get the next. It returns quietly when the time is up, so callers check
    // m_results themselves.
    void waitForEvents(size_t count) {
        QDeadlineTimer deadline(60000);
        while (m_results.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    com::Ptr<com::IDispatch> m_ctl;
    com::Ptr<com::IDispatch> m_sink;
    uint32_t m_cookie = 0;
    std::vector<int32_t> m_results;
};

TEST_F(ControlMergeTest, PlayRangesAreSavedAndTheDoneEventCarriesTheResult) {
    // Ranges 10..14 and 2..3 of the view's own file, as the view controller passes them.
    const QString target = out(QStringLiteral("saved.avi"));
    ASSERT_EQ(mergeCut(m_ctl.get(), {src("a.avi"), src("a.avi")}, target, {10, 14, 2, 3}), 0);
    waitForEvents(1);
    EXPECT_EQ(m_results, std::vector<int32_t>{0});
    EXPECT_EQ(frameNumbers(target), numbers({{10, 14}, {2, 3}}));

    // A failed copy is reported as a failure, not as success.
    ASSERT_EQ(mergeCut(m_ctl.get(), {src("a.avi")}, out(QStringLiteral("late.avi")), {15, 40}), 0);
    waitForEvents(2);
    ASSERT_EQ(m_results.size(), 2u);
    EXPECT_LT(m_results[1], 0);
}

// The done event carries the failure; AVIWriteError says why in the system's words.
TEST_F(ControlMergeTest, AFailedMergeTellsTheSystemsReason) {
    const QString source = noiseSource(src("noise-ffv1.avi"), AviCodec::Ffv1);
    const QString target = out(QStringLiteral("limited.avi"));
    {
        // The limit must stay in force until the event has arrived, because the merge goes on
        // writing after the call has returned.
        writefixture::FileSizeLimit limit(600 * 1024);
        ASSERT_TRUE(limit.ok());
        ASSERT_EQ(mergeCut(m_ctl.get(), {source, source}, target, {0, 11, 0, 11}), 0);
        waitForEvents(1);
    }
    EXPECT_EQ(m_results, std::vector<int32_t>{kWriteFileTooLarge});
    com::Variant why;
    ASSERT_EQ(com::getPropertyByName(m_ctl.get(), QStringLiteral("AVIWriteError"), why), com::S_OK);
    EXPECT_EQ(why.toString(), qt_error_string(EFBIG));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ControlMergeTest, RefusesBusyOpenAndMismatchedCalls) {
    // The target is open for replay in another control, or in this one.
    com::Ptr<com::IDispatch> view = com::createByProgId<com::IDispatch>(vxavi::kVxAVIProgId);
    const QString open = out(QStringLiteral("open.avi"));
    ASSERT_TRUE(QFile::copy(src("b.avi"), open));
    com::Variant r;
    ASSERT_EQ(com::callMethodByName(view.get(), QStringLiteral("AVIReadOpen"),
                                    std::vector<com::Variant>{open, int32_t(0)}, &r),
              com::S_OK);
    ASSERT_EQ(r.toInt32(), 0);
    EXPECT_EQ(mergeCut(m_ctl.get(), {src("a.avi")}, open, {0, 1}), vxavi::kMergeTargetInUse);
    // Closed here so that the next refusal can only come from the control's own open file.
    ASSERT_EQ(com::callMethodByName(view.get(), QStringLiteral("AVIReadClose"), {}, nullptr), com::S_OK);

    ASSERT_EQ(com::callMethodByName(m_ctl.get(), QStringLiteral("AVIReadOpen"),
                                    std::vector<com::Variant>{open, int32_t(0)}, &r),
              com::S_OK);
    EXPECT_EQ(mergeCut(m_ctl.get(), {src("a.avi")}, open, {0, 1}), vxavi::kMergeTargetInUse);
    ASSERT_EQ(com::callMethodByName(m_ctl.get(), QStringLiteral("AVIReadClose"), {}, nullptr), com::S_OK);

    EXPECT_EQ(mergeCut(m_ctl.get(), {src("a.avi")}, src("a.avi"), {0, 1}), vxavi::kMergeTargetInUse);
    // One source with four cut points. The mismatch is reported by the return value, which only
    // has to be negative.
    EXPECT_LT(mergeCut(m_ctl.get(), {src("a.avi")}, out(QStringLiteral("x.avi")), {0, 1, 4, 5}), 0);

    ASSERT_EQ(mergeCut(m_ctl.get(), {src("a.avi")}, out(QStringLiteral("first.avi")), {0, 19}), 0);
    EXPECT_EQ(mergeCut(m_ctl.get(), {src("b.avi")}, out(QStringLiteral("second.avi")), {0, 1}),
              vxavi::kMergeBusy);
    waitForEvents(1);
    EXPECT_EQ(m_results, std::vector<int32_t>{0}); // refused calls raise no event
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("second.avi"))));
    // One more round of events, to catch a late one from any of the refused calls.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_results.size(), 1u);
}

TEST_F(ControlMergeTest, ReleasingTheControlDuringAMergeLeavesNoFile) {
    const QString target = out(QStringLiteral("dropped.avi"));
    QStringList sources;
    std::vector<int32_t> cuts;
    // Fifty runs of 20 frames each, 1000 to encode, so that the merge is still running when the
    // control is released.
    for (int i = 0; i < 50; ++i) {
        sources << src("m4.avi");
        cuts.insert(cuts.end(), {0, 19});
    }
    ASSERT_EQ(mergeCut(m_ctl.get(), sources, target, cuts), 0);
    com::disconnectEvents(m_ctl.get(), m_cookie);
    m_ctl.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_results.empty());
    EXPECT_FALSE(QFile::exists(target));
}

// MPEG-4 with B-frames packed as DivX and Xvid write them: a range of it plays with every frame, in
// order (a packed pair split at the range's edge would lose a picture).
TEST_F(MergeCutTest, ARangeOfPackedBFramesKeepsEveryFrame) {
    // Frames 5 to 21 make 17, and the range starts away from a multiple of the group size 12, so
    // its edges fall inside groups.
    testsupport::VideoSpec spec;
    spec.frames = 40;
    spec.outputArgs = {"-c:v", "libxvid", "-bf", "2", "-g", "12"};
    const QString file = out(QStringLiteral("xvid.avi"));
    const QString made = testsupport::makeVideo(file, spec);
    // Only a missing encoder skips the test; any other message from making the video fails it in
    // the next check.
    if (made.contains(QStringLiteral("Unknown encoder")))
        GTEST_SKIP() << "libxvid is not available here";
    ASSERT_EQ(made, QString());
    MergeCut m;
    const QString target = out(QStringLiteral("xvid_range.avi"));
    ASSERT_EQ(mergeAndWait(m, {{file, 5, 21}}, target), std::optional<int32_t>(kWriteOk));
    VideoReader r;
    ASSERT_EQ(r.open(target), VXAVI_OK);
    ASSERT_EQ(r.frameCount(), 17);
    for (int n = 0; n < 17; ++n)
        EXPECT_EQ(testsupport::readFrameNumber(r.frame(n)), 5 + n) << n;
}

} // namespace
