/*
 * The tests write AVI files, first through the writer itself and then through the control's
 * members called by name, and read them back to compare frame numbers, colours, codec and rate. A
 * write goes through open, then settings (codec, quality, pipelining, stop check), then frames,
 * then close; settings given after the first frame are refused as too late. The target appears
 * under its name when close succeeds, so after each bad ending the tests look both at the target's
 * old bytes and at a listing of the folder. Failures are provoked from outside as well, by a file
 * size limit, a full disk, a missing folder, a cancelled codec choice or a stop request. The codec
 * chooser is shared by the whole process, so the fixture swaps it out before each test and puts it
 * back after.
 */
#include "components/ffmpeg/ffwrap.h"
#include "components/vxavi/aviwriter.h"
#include "components/vxavi/pictures.h"
#include "components/vxavi/videoreader.h"
#include "components/vxavi/vxavictrl.h"
#include "platform/com/factory.h"
#include "tests/components/vxavi/writefixture.h"
#include "tests/support/fullfs.h"
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>
#include <vector>

using namespace vxavi;

namespace {

// Gives each test a folder of its own, so a listing of that folder shows exactly what the test's
// writes left there. Tests that need parameters derive from it as well and share its set-up.
class WriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // setCodecChooser returns the chooser it replaces. Starting each test with an empty one
        // keeps a choice installed elsewhere from deciding a codec here.
        m_prevChooser = setCodecChooser({});
    }
    void TearDown() override { setCodecChooser(m_prevChooser); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Hidden files are listed too, so a temporary file left behind under a dotted name would fail
    // the comparison.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // QTemporaryDir replaces the XXXXXX with a unique ending and deletes the folder with its
    // content when the fixture is destroyed, after TearDown.
    QTemporaryDir m_dir{testsupport::hermeticRoot() + QStringLiteral("/write-XXXXXX")};
    CodecChooser m_prevChooser;
};

// A numbered frame over a colour gradient, so that lossless codecs are seen to keep every channel.
constexpr QRect kNumberArea(0, 0, 64, 48);
// Depends on `n` alone, so a test can build the same picture again and compare it with what was
// read back. The masks wrap each channel into a byte: at x = 63, n = 11 the red is 63 * 4 + 11 =
// 263, which becomes 7. The number covers rows 0 to 47, and the gradient stays visible in rows 48
// to 63.
QImage colourFrame(int n) {
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 4 + n) & 0xff, (y * 5) & 0xff, (x * y + 3 * n) & 0xff));
    QPainter p(&img);
    testsupport::paintFrameNumber(p, kNumberArea, n);
    return img;
}

// Appends pictures numbered from 0 and stops at the first failure, handing back that result, so
// the caller's assertion shows the writer's own code. After success the file should read back as 0
// to count - 1.
int32_t writeFrames(AviWriter& w, int count, int width = 64, int height = 48) {
    for (int i = 0; i < count; ++i)
        if (const int32_t rc = w.appendFrame(testsupport::numberedFrame(i, QSize(width, height)));
            rc != kWriteOk)
            return rc;
    return kWriteOk;
}

// One case of the round trip. The rate in frames per second is `rate` divided by `scale`, so
// 2997000 over 100000 is 29.97.
struct RoundTrip {
    AviCodec codec;
    int32_t scale, rate;         // as given to open
    int expectScale, expectRate; // the period read back, reduced
    // The codec name expected when the file is read back, which shows that the chosen encoder was
    // really used.
    const char* decoder;
};

// Joins the fixture's folder and chooser handling with gtest's parameter, so each case writes its
// out.avi into a fresh folder.
class RoundTripTest : public WriteTest, public ::testing::WithParamInterface<RoundTrip> {};

// Writes twelve frames with the case's codec and period, then checks the file twice: through the
// fixture's read-back for codec, period and pictures, and through VideoReader for count, rate and
// access in reverse.
TEST_P(RoundTripTest, WrittenFramesReadBackInOrderWithTheirRate) {
    const RoundTrip c = GetParam();
    const QString file = path(QStringLiteral("out.avi"));
    AviWriter w;
    // The file is 64 x 64 like colourFrame's pictures. Any scaling would change pixels and break
    // the exact comparison made for the lossless codecs.
    ASSERT_EQ(w.open(file, 64, 64, c.scale, c.rate), kWriteOk);
    ASSERT_EQ(w.setCodec(c.codec), kWriteOk);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(w.appendFrame(colourFrame(i)), kWriteOk);
    EXPECT_EQ(w.framesWritten(), 12);
    ASSERT_EQ(w.close(), kWriteOk);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("out.avi")}); // no temporary file left behind

    const writefixture::ReadBack rb = writefixture::readBack(file);
    ASSERT_TRUE(rb.ok);
    EXPECT_EQ(rb.codec, QString::fromLatin1(c.decoder));
    EXPECT_EQ(rb.scale, c.expectScale);
    EXPECT_EQ(rb.rate, c.expectRate);
    // Asserted rather than expected, because the loop below indexes twelve frames.
    ASSERT_EQ(rb.frames.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(testsupport::readFrameNumber(rb.frames[i], kNumberArea), i) << "frame " << i;
        // These three must return every pixel unchanged. Motion JPEG and MPEG-4 lose detail, so
        // for them a readable frame number is all that is asked.
        if (c.codec == AviCodec::Ffv1 || c.codec == AviCodec::HuffYuv || c.codec == AviCodec::Raw) {
            EXPECT_EQ(rb.frames[i], colourFrame(i)) << "lossless codec changed frame " << i;
        }
    }

    // And through the engine's own reader, backwards.
    VideoReader reader;
    ASSERT_EQ(reader.open(file), VXAVI_OK) << reader.errorText().toStdString();
    EXPECT_EQ(reader.frameCount(), 12);
    EXPECT_DOUBLE_EQ(reader.frameRate(), double(c.rate) / c.scale);
    // Each request lies before the frame just read, so the reader cannot simply go on decoding
    // forwards and has to find earlier frames again.
    for (int i = 11; i >= 0; --i)
        EXPECT_EQ(testsupport::readFrameNumber(reader.frame(i), kNumberArea), i) << "frame " << i;
}

// Periods with a common factor come back reduced: 2500000 over 100000 divides by 100000 into 25
// over 1, and 2997000 over 100000 divides by 1000 into 2997 over 100. 30000 over 1001 and 2997003
// over 100000 share no factor and come back as they were given.
INSTANTIATE_TEST_SUITE_P(Codecs, RoundTripTest,
                         ::testing::Values(RoundTrip{AviCodec::Mjpeg, 1001, 30000, 1001, 30000, "mjpeg"},
                                           RoundTrip{AviCodec::Mjpeg, 100000, 2500000, 1, 25, "mjpeg"},
                                           RoundTrip{AviCodec::Ffv1, 100000, 2997000, 100, 2997, "ffv1"},
                                           RoundTrip{AviCodec::HuffYuv, 1001, 30000, 1001, 30000, "huffyuv"},
                                           RoundTrip{AviCodec::Mpeg4, 100000, 2997000, 100, 2997, "mpeg4"},
                                           RoundTrip{AviCodec::Mpeg4, 1, 25, 1, 25, "mpeg4"},
                                           // A period MPEG-4 cannot code exactly: the file still keeps it.
                                           RoundTrip{AviCodec::Mpeg4, 100000, 2997003, 100000, 2997003,
                                                     "mpeg4"},
                                           RoundTrip{AviCodec::Raw, 100000, 2500000, 1, 25, "rawvideo"}));

// The pipelined writer encodes on its own thread what the caller hands over: the file is the one
// written straight, byte for byte, whichever codec and quality; a picture the caller paints into
// after handing it over is written as it was handed over.
TEST_F(WriteTest, PipelinedWriterWritesTheSameFileAsWritingStraight) {
    // Two Motion JPEG cases differ in both quality and chroma resolution, and a lossless codec
    // stands beside them, so a setting lost on the way to the writer's thread has a chance to show
    // as a difference between the files.
    const struct {
        AviCodec codec;
        int qscale;
        AviChroma chroma;
    } cases[] = {{AviCodec::Mjpeg, 2, AviChroma::Full444},
                 {AviCodec::Mjpeg, 3, AviChroma::Half420},
                 {AviCodec::Ffv1, 3, AviChroma::Half420}};
    for (const auto& c : cases) {
        QByteArray files[2];
        // The flag doubles as an index: the file written straight goes to files[0] as p0.avi, the
        // pipelined one to files[1] as p1.avi.
        for (const bool pipelined : {false, true}) {
            const QString file = path(QStringLiteral("p%1.avi").arg(int(pipelined)));
            AviWriter w;
            ASSERT_EQ(w.open(file, 96, 64, 1, 25), kWriteOk);
            ASSERT_EQ(w.setCodec(c.codec), kWriteOk);
            ASSERT_EQ(w.setLossyQuality(c.qscale, c.chroma), kWriteOk);
            ASSERT_EQ(w.setPipelined(pipelined), kWriteOk);
            QImage canvas(96, 64, QImage::Format_RGB32);
            for (int i = 0; i < 20; ++i) {
                // QImage::scaled ignores the aspect ratio unless told otherwise, so the 64 x 64
                // picture is stretched to exactly the file's 96 x 64.
                canvas = colourFrame(i).scaled(96, 64);
                ASSERT_EQ(w.appendFrame(canvas), kWriteOk);
                // QImage shares its pixels between copies until one is written to. A writer that
                // kept a bare pointer to the caller's pixels could encode white frames in the
                // pipelined run, and the files would differ. The temporary painter ends with this
                // statement, before the canvas is assigned again.
                QPainter(&canvas).fillRect(canvas.rect(), Qt::white); // detaches from the frame handed over
            }
            // The mode is fixed once frames were handed over. The refusal must not spoil the
            // write, since the close that follows still has to succeed.
            EXPECT_EQ(w.setPipelined(!pipelined), kWriteTooLate);
            ASSERT_EQ(w.close(), kWriteOk);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            files[pipelined] = f.readAll();
        }
        EXPECT_FALSE(files[0].isEmpty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the codec and quality and not the
        // bytes of two whole videos.
        EXPECT_TRUE(files[0] == files[1]) << int(c.codec) << " q" << c.qscale;
    }
}

TEST_F(WriteTest, EveryOfferedCodecIsOneOfTheFiveWithMjpegFirst) {
    const std::vector<AviCodecInfo> codecs = availableAviCodecs();
    // Asserted before front() is called, which is undefined on an empty vector.
    ASSERT_EQ(codecs.size(), 5u); // Debian's FFmpeg has all of them
    EXPECT_EQ(codecs.front().codec, AviCodec::Mjpeg);
    EXPECT_EQ(kDefaultAviCodec, AviCodec::Mjpeg);
}

// Follows one writer object through two writes to the same name: the first takes the chooser's
// answer and is kept, the second is cancelled at the chooser and must leave the first one's file
// alone.
TEST_F(WriteTest, ChooserAnswersPickTheCodecAndCancelDropsTheFile) {
    const QString file = path(QStringLiteral("chosen.avi"));
    QString askedTitle;
    // Starts as a codec the writer is not expected to offer, so finding Mjpeg here later proves
    // that the chooser was called and was given the writer's current codec.
    AviCodec offered = AviCodec::Raw;
    // The lambda refers to locals of this test, so it must not be called once the body has ended.
    // The second chooser below replaces it before then.
    setCodecChooser([&](quintptr, AviCodec current, const QString& title) -> std::optional<AviCodec> {
        askedTitle = title;
        offered = current;
        return AviCodec::HuffYuv;
    });
    AviWriter w;
    ASSERT_EQ(w.open(file, 32, 16, 1, 25), kWriteOk);
    ASSERT_EQ(w.chooseCodec(0, QStringLiteral("Codec")), kWriteOk);
    EXPECT_EQ(askedTitle, QStringLiteral("Codec"));
    EXPECT_EQ(offered, AviCodec::Mjpeg);
    EXPECT_EQ(w.codec(), AviCodec::HuffYuv);
    ASSERT_EQ(writeFrames(w, 2, 32, 16), kWriteOk);
    // Two frames are already written, so neither the chooser nor a direct call may change the
    // codec any more.
    EXPECT_EQ(w.chooseCodec(0, QString()), kWriteTooLate);
    EXPECT_EQ(w.setCodec(AviCodec::Raw), kWriteTooLate);
    ASSERT_EQ(w.close(), kWriteOk);
    EXPECT_EQ(writefixture::readBack(file).codec, QStringLiteral("huffyuv"));

    // Cancelling ends the write: the file that existed stays as it was.
    setCodecChooser([](quintptr, AviCodec, const QString&) { return std::optional<AviCodec>(); });
    ASSERT_EQ(w.open(file, 32, 16, 1, 25), kWriteOk);
    EXPECT_EQ(w.chooseCodec(0, QStringLiteral("Codec")), kWriteCancelled);
    // A cancelled choice ends the write, so close reports a negative result instead of putting an
    // empty video in place of the earlier one.
    EXPECT_LT(w.close(), 0);
    // Two frames are those of the first write, which shows that the cancelled one did not touch
    // the file.
    EXPECT_EQ(writefixture::readBack(file).frames.size(), 2u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("chosen.avi")});
}

// SetUp removed the chooser. Having nobody to ask counts as success and not as a cancel, and the
// codec set before stays.
TEST_F(WriteTest, WithoutAChooserTheCurrentCodecIsKept) {
    AviWriter w;
    ASSERT_EQ(w.open(path(QStringLiteral("x.avi")), 16, 16, 1, 25), kWriteOk);
    ASSERT_EQ(w.setCodec(AviCodec::Ffv1), kWriteOk);
    EXPECT_EQ(w.chooseCodec(0, QStringLiteral("Codec")), kWriteOk);
    EXPECT_EQ(w.codec(), AviCodec::Ffv1);
}

// Each way a write can end badly; the target must keep its old content (or stay absent).
enum class Ending { Abort, Destroyed, BadFrame, BadFrameThenClose };

// The parameter pairs an ending with whether a file already lies under the target's name.
class FailedWriteTest : public WriteTest, public ::testing::WithParamInterface<std::tuple<Ending, bool>> {};

// Writes three good frames, ends the write in the given way and then looks at the folder. The
// checks are the same for each ending, since whatever went wrong the folder must look as it did
// before the open.
TEST_P(FailedWriteTest, LeavesNoFileAndKeepsAnExistingOne) {
    const auto [ending, existed] = GetParam();
    const QString file = path(QStringLiteral("target.avi"));
    if (existed) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    {
        // The writer lives in an inner block so that it is destroyed before the folder is
        // examined. In the Destroyed and BadFrame cases that destruction is what drops the
        // temporary file.
        AviWriter w;
        ASSERT_EQ(w.open(file, 64, 48, 1001, 30000), kWriteOk);
        ASSERT_EQ(writeFrames(w, 3), kWriteOk);
        switch (ending) {
        case Ending::Abort:
            w.abort();
            EXPECT_FALSE(w.isOpen());
            break;
        // Nothing is called here: leaving the block destroys a writer that is still open with
        // three frames in it.
        case Ending::Destroyed:
            break;
        case Ending::BadFrame:
            // A null picture gets its own error, and from then on the write counts as failed: even
            // a good picture is answered with kWriteFailedBefore, so a video with a gap in it
            // cannot be finished.
            EXPECT_EQ(w.appendFrame(QImage()), kWriteBadArgument);
            EXPECT_EQ(w.appendFrame(testsupport::numberedFrame(3, QSize(64, 48))), kWriteFailedBefore);
            break;
        case Ending::BadFrameThenClose:
            EXPECT_EQ(w.appendFrame(QImage()), kWriteBadArgument);
            // close still closes after a failure. It reports that the write had failed and leaves
            // the writer not open.
            EXPECT_EQ(w.close(), kWriteFailedBefore);
            EXPECT_FALSE(w.isOpen());
            break;
        }
    }
    if (existed) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("target.avi")});
    } else {
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }
}

// Four endings times two states of the target make eight tests.
INSTANTIATE_TEST_SUITE_P(Endings, FailedWriteTest,
                         ::testing::Combine(::testing::Values(Ending::Abort, Ending::Destroyed,
                                                              Ending::BadFrame, Ending::BadFrameThenClose),
                                            ::testing::Bool()));

// A write the system refuses part way (a file size limit here: EFBIG), straight or on the writer's
// thread while the caller waits for room in its full queue: the caller gets the failure and the
// system's reason, the file is dropped and an existing one kept.
TEST_F(WriteTest, AWriteRefusedPartWayEndsWithTheSystemsReason) {
    // Noise gives a lossless codec almost nothing to save, so a frame stays near 320 * 240 * 3 =
    // 230400 bytes and a small limit is reached after a few frames.
    const QImage frame = writefixture::noiseFrame(0, QSize(320, 240));
    for (const bool pipelined : {false, true})
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pipelined " << pipelined << ", existed " << existed);
            const QString file = path(QStringLiteral("limited.avi"));
            // A round with an existing target leaves that file behind, and the next round starts
            // without one. Unless it is removed here, the check for an empty folder would fail.
            QFile::remove(file);
            if (existed) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("keep me");
            }
            AviWriter w;
            int32_t rc = kWriteOk;
            int appended = 0;
            {
                // Some 230 kB a frame: the limit is reached with the third or fourth frame.
                writefixture::FileSizeLimit limit(800 * 1024);
                // The limit is tied to this block, so the reads and checks after it run without
                // it.
                ASSERT_TRUE(limit.ok());
                ASSERT_EQ(w.open(file, 320, 240, 1, 25), kWriteOk);
                ASSERT_EQ(w.setCodec(AviCodec::Ffv1), kWriteOk);
                ASSERT_EQ(w.setPipelined(pipelined), kWriteOk);
                // The same picture again and again: the queue is full whenever the writer's thread fails.
                for (; appended < 40 && rc == kWriteOk; ++appended)
                    rc = w.appendFrame(frame);
                // Data may still be waiting in a buffer or a queue when the loop ends, in which
                // case the refusal would first be seen by close.
                if (rc == kWriteOk)
                    rc = w.close();
            }
            EXPECT_EQ(rc, kWriteFileTooLarge);
            // The count includes the append that failed. Staying below 40 means the error came
            // back through appendFrame, before all the pictures were handed over, and not first
            // through close.
            EXPECT_LT(appended, 40);
            // systemReason is the system's text alone, while errorText may wrap words of its own
            // around it.
            EXPECT_EQ(w.systemReason(), qt_error_string(EFBIG));
            EXPECT_TRUE(w.errorText().contains(qt_error_string(EFBIG))) << w.errorText().toStdString();
            // The failed write still has to be closed: the result is negative again and the writer
            // ends up not open.
            EXPECT_LT(w.close(), 0);
            EXPECT_FALSE(w.isOpen());
            if (existed) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_EQ(f.readAll(), QByteArray("keep me"));
                EXPECT_EQ(entries(), QStringList{QStringLiteral("limited.avi")});
            } else {
                EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
            }
        }
}

// Only a write that found no room says the disk is full, in either mode.
TEST_F(WriteTest, AWriteWithoutRoomIsADiskFull) {
    // Large frames make sure that real writes happen soon, so the missing room is noticed within
    // the ten frames or at the close.
    const QImage frame = writefixture::noiseFrame(1, QSize(320, 240));
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined);
        AviWriter w;
        ASSERT_EQ(w.open(path(QStringLiteral("full.avi")), 320, 240, 1, 25), kWriteOk);
        ASSERT_EQ(w.setCodec(AviCodec::Ffv1), kWriteOk);
        ASSERT_EQ(w.setPipelined(pipelined), kWriteOk);
        // Done after open and the settings have succeeded, so the failure falls on the writing of
        // frames and not on the creation of the file.
        if (!writefixture::fillTheDiskUnder(m_dir.path()))
            GTEST_SKIP() << "no /dev/full to write to";
        int32_t rc = kWriteOk;
        for (int i = 0; i < 10 && rc == kWriteOk; ++i)
            rc = w.appendFrame(frame);
        if (rc == kWriteOk)
            rc = w.close();
        // Together with the size limit test this keeps the two causes apart: ENOSPC must give
        // kWriteDiskFull, and EFBIG must give kWriteFileTooLarge.
        EXPECT_EQ(rc, kWriteDiskFull);
        EXPECT_EQ(w.systemReason(), qt_error_string(ENOSPC));
        EXPECT_LT(w.close(), 0);
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }
}

// On a real full disk a video and a picture fail as a full disk, and what was under their names stays.
TEST_F(WriteTest, OnARealFullDiskTheTargetsStayAsTheyWere) {
    // A file system of 256 KiB of its own, which can be filled without touching the disk the tests
    // run on. Where it cannot be set up the test is skipped with the reason.
    testsupport::FullFileSystem fs(256 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.why().toStdString();
    const QString video = fs.path() + "/full.avi", picture = fs.path() + "/full.png";
    for (const QString& file : {video, picture}) {
        // The old contents go in before the disk is filled, because afterwards there would be no
        // room for them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(fs.fill());
    const QImage frame = writefixture::noiseFrame(1, QSize(320, 240));
    AviWriter w;
    // With no room left, open itself may already fail. Each later step runs if the ones before it
    // succeeded, so whichever step meets the full disk, its result is the one compared.
    int32_t rc = w.open(video, 320, 240, 1, 25);
    if (rc == kWriteOk)
        rc = w.setCodec(AviCodec::Ffv1);
    for (int i = 0; i < 10 && rc == kWriteOk; ++i)
        rc = w.appendFrame(frame);
    if (rc == kWriteOk)
        rc = w.close();
    EXPECT_EQ(rc, kWriteDiskFull);
    EXPECT_EQ(vxavi::savePicture(picture, frame), kWriteDiskFull);
    for (const QString& file : {video, picture}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("keep me")) << file.toStdString();
    }
    // The filler is what used up the room. Nothing else beside the two targets means that neither
    // the video nor the picture left a temporary file.
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"filler", "full.avi", "full.png"}));
}

TEST_F(WriteTest, SuccessfulCloseReplacesAnExistingFile) {
    const QString file = path(QStringLiteral("target.avi"));
    {
        // The block closes the file, so its content is on disk before the writer replaces it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    AviWriter w;
    ASSERT_EQ(w.open(file, 64, 48, 1, 25), kWriteOk);
    ASSERT_EQ(writeFrames(w, 4), kWriteOk);
    ASSERT_EQ(w.close(), kWriteOk);
    EXPECT_EQ(writefixture::frameNumbers(file), (std::vector<int>{0, 1, 2, 3}));
}

// Each bad target is refused by open itself, before a caller has spent time on frames. The refusal
// leaves the writer not open and with a text to show.
TEST_F(WriteTest, UnwritableOrMissingFolderIsRefusedAtOpen) {
    {
        QFile f(path(QStringLiteral("plainfile")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder that is not there (or is a file) is said as missing; one that may not be written to,
    // or a folder as the target, as a folder that cannot be written to.
    std::vector<std::pair<QString, int32_t>> bad{{path(QStringLiteral("missing/x.avi")), kWriteNoFolder},
                                                 {path(QStringLiteral("plainfile/x.avi")), kWriteNoFolder},
                                                 {m_dir.path(), kWriteCannotCreate}};
    // The read-only case is left out for root, for whom the permissions below would not prevent
    // the write.
    if (::geteuid() != 0) { // root writes anywhere
        ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("ro"))));
        // Reading and entering stay allowed and writing does not, so the folder is found but no
        // file can be created in it. That separates kWriteCannotCreate from kWriteNoFolder.
        QFile::setPermissions(path(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
        bad.emplace_back(path(QStringLiteral("ro/x.avi")), kWriteCannotCreate);
    }
    for (const auto& [file, result] : bad) {
        AviWriter w;
        EXPECT_EQ(w.open(file, 64, 48, 1, 25), result) << file.toStdString();
        EXPECT_FALSE(w.isOpen());
        EXPECT_FALSE(w.errorText().isEmpty());
    }
    // Gives the owner write access back before the fixture removes its folder. Under root the
    // folder was never made and the call has no effect.
    QFile::setPermissions(path(QStringLiteral("ro")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Walks one writer through its states: not open, refused opens, open without frames, open with a
// frame. Each state has its own error codes, so a caller can tell a wrong order of calls from a
// wrong value.
TEST_F(WriteTest, CallsOutOfOrderAndBadArgumentsGiveNegativeResults) {
    AviWriter w;
    EXPECT_EQ(w.close(), kWriteOk); // nothing open: nothing to do
    EXPECT_EQ(w.appendFrame(testsupport::numberedFrame(0, QSize(64, 48))), kWriteNotOpen);
    EXPECT_EQ(w.setCodec(AviCodec::Ffv1), kWriteNotOpen);
    EXPECT_EQ(w.chooseCodec(0, QString()), kWriteNotOpen);
    EXPECT_EQ(w.setLossyQuality(2, AviChroma::Full444), kWriteNotOpen);
    EXPECT_EQ(w.setStopCheck({}), kWriteNotOpen);
    const QString file = path(QStringLiteral("a.avi"));
    // Each set has one bad value: no width, a negative height, a zero scale, a zero rate, a width
    // too large. A refused open must leave the writer closed, or the next one would answer
    // kWriteAlreadyOpen instead.
    for (auto [width, height, scale, rate] :
         {std::tuple{0, 48, 1, 25}, std::tuple{64, -1, 1, 25}, std::tuple{64, 48, 0, 25},
          std::tuple{64, 48, 1, 0}, std::tuple{100000, 48, 1, 25}})
        EXPECT_EQ(w.open(file, width, height, scale, rate), kWriteBadArgument);
    EXPECT_EQ(w.open(QString(), 64, 48, 1, 25), kWriteBadArgument);
    ASSERT_EQ(w.open(file, 64, 48, 1, 25), kWriteOk);
    // A second open is refused without harm to the write in progress, which takes a frame below.
    EXPECT_EQ(w.open(file, 64, 48, 1, 25), kWriteAlreadyOpen);
    // Bad quality values are refused but do not fail the write, unlike a bad frame: the append
    // after them still succeeds.
    for (int q : {1, 32})
        EXPECT_EQ(w.setLossyQuality(q, AviChroma::Half420), kWriteBadArgument);
    EXPECT_FALSE(QFile::exists(file)); // only the temporary file exists while writing
    ASSERT_EQ(w.appendFrame(testsupport::numberedFrame(0, QSize(64, 48))), kWriteOk);
    EXPECT_EQ(w.setLossyQuality(2, AviChroma::Full444), kWriteTooLate);
    EXPECT_EQ(w.setStopCheck({}), kWriteTooLate);
}

// The first picture has to be halved from 128 x 96, the second has the right size but 24-bit
// pixels. A number that can still be read shows that neither the scaling nor the conversion
// garbled the picture.
TEST_F(WriteTest, FramesOfAnotherSizeOrFormatAreScaledToTheFile) {
    const QString file = path(QStringLiteral("scaled.avi"));
    AviWriter w;
    ASSERT_EQ(w.open(file, 64, 48, 1, 25), kWriteOk);
    ASSERT_EQ(w.appendFrame(testsupport::numberedFrame(5, QSize(128, 96))), kWriteOk);
    ASSERT_EQ(
        w.appendFrame(testsupport::numberedFrame(6, QSize(64, 48)).convertToFormat(QImage::Format_RGB888)),
        kWriteOk);
    ASSERT_EQ(w.close(), kWriteOk);
    const writefixture::ReadBack rb = writefixture::readBack(file);
    ASSERT_EQ(rb.frames.size(), 2u);
    EXPECT_EQ(rb.frames[0].size(), QSize(64, 48));
    EXPECT_EQ(testsupport::readFrameNumber(rb.frames[0]), 5);
    EXPECT_EQ(testsupport::readFrameNumber(rb.frames[1]), 6);
}

// A decoder's frame in video range, its left half red and its right half green (BT.601), the chroma
// of every 2 x 2 pixels laid out as `format` lays it out.
DecodedFrame redGreenFrame(AVPixelFormat format, QSize size) {
    ff::FramePtr f = ff::makeFrame();
    f->format = format;
    f->width = size.width();
    f->height = size.height();
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_SMPTE170M;
    // av_frame_get_buffer allocates from the format and size, so those fields have to be set
    // before it. It may pad the rows, which is why the pixels below are addressed through linesize
    // and not through the width.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    struct Yuv {
        uint8_t y, u, v;
    };
    // Video range puts luma at 16 to 235 and centres chroma on 128. Pure red gives 16 + 65.5 = 81,
    // 128 - 37.8 = 90 and 128 + 112 = 240; pure green gives 16 + 128.6 = 145, 128 - 74.2 = 54 and
    // 128 - 93.8 = 34.
    const Yuv red{81, 90, 240}, green{145, 54, 34};
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            const Yuv& c = x < f->width / 2 ? red : green;
            f->data[0][y * f->linesize[0] + x] = c.y;
            // One chroma sample serves a block of 2 x 2 pixels, so it is written at the block's
            // top left pixel and skipped for the other three.
            if (x % 2 || y % 2)
                continue;
            const int cx = x / 2, cy = y / 2;
            if (format == AV_PIX_FMT_YUV420P) {
                f->data[1][cy * f->linesize[1] + cx] = c.u;
                f->data[2][cy * f->linesize[2] + cx] = c.v;
            } else {
                const bool nv21 = format == AV_PIX_FMT_NV21;
                // Both chroma values share plane 1 as neighbouring bytes: NV12 puts U first, NV21
                // puts V first. For x = 12 the block is cx = 6 and its pair lies at bytes 12 and
                // 13 of the row.
                f->data[1][cy * f->linesize[1] + 2 * cx] = nv21 ? c.v : c.u;
                f->data[1][cy * f->linesize[1] + 2 * cx + 1] = nv21 ? c.u : c.v;
            }
        }
    // release hands the frame over from the first pointer to the result, so it is freed once, by
    // this deleter. av_frame_free wants a pointer to a non-const pointer, hence the cast and the
    // local copy.
    return DecodedFrame(f.release(), [](const AVFrame* p) {
        AVFrame* q = const_cast<AVFrame*>(p);
        av_frame_free(&q);
    });
}

// Decoded frames in video range go to Motion JPEG of their own chroma resolution, as a range save
// hands them over: three planes have their range widened by the table, two-plane chroma (NV12, NV21,
// which has no third plane) is converted. Each comes back in its colours.
TEST_F(WriteTest, DecodedFramesOfEachChromaLayoutBecomeMotionJpegInTheirColours) {
    const QSize size(64, 48);
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        const DecodedFrame frame = redGreenFrame(format, size);
        ASSERT_TRUE(frame);
        const QString file = path(QStringLiteral("%1.avi").arg(QLatin1String(av_get_pix_fmt_name(format))));
        AviWriter w;
        ASSERT_EQ(w.open(file, size.width(), size.height(), 1, 25), kWriteOk);
        // The file keeps one chroma sample for 2 x 2 pixels, as all three source formats do.
        ASSERT_EQ(w.setLossyQuality(2, AviChroma::Half420), kWriteOk);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(w.appendFrame(frame), kWriteOk);
        ASSERT_EQ(w.close(), kWriteOk);
        const writefixture::ReadBack rb = writefixture::readBack(file);
        ASSERT_EQ(rb.frames.size(), 3u);
        // The points lie well inside the two halves, which meet at x = 32, so blur at the border
        // does not reach them. Swapped chroma would be caught: red with U and V exchanged comes
        // out blue.
        for (const QImage& img : rb.frames)
            for (const auto& [at, expected] : {std::pair{QPoint(12, 24), QColor(255, 0, 0)},
                                               std::pair{QPoint(52, 24), QColor(0, 255, 0)}}) {
                const QColor got = img.pixelColor(at);
                // The tolerance of 12 leaves room for rounding and for what JPEG loses, and is far
                // too small to hide a wrong colour.
                EXPECT_NEAR(got.red(), expected.red(), 12) << at.x();
                EXPECT_NEAR(got.green(), expected.green(), 12) << at.x();
                EXPECT_NEAR(got.blue(), expected.blue(), 12) << at.x();
            }
    }
}

// A decoder's frames carry the picture types of their source (I pictures some 5 frames apart, and B
// pictures); handed to an encoder that keeps a group of pictures of its own (MPEG-4, a key frame every
// 12), they leave it its own: the source's I pictures do not become its key frames.
TEST_F(WriteTest, DecodedFramesLeaveTheEncoderItsOwnKeyFrames) {
    const QString source = path(QStringLiteral("gop5.avi"));
    testsupport::VideoSpec spec;
    spec.frames = 30;
    // Asks for a key frame every 5 frames and up to two B pictures in a row, a rhythm that differs
    // from the 12 of the writer's encoder.
    spec.outputArgs = {"-c:v", "mpeg4", "-g", "5", "-bf", "2", "-q:v", "4"};
    ASSERT_EQ(testsupport::makeVideo(source, spec), QString());
    VideoReader r;
    ASSERT_EQ(r.open(source), 0);
    ASSERT_EQ(r.frameCount(), 30);
    const QString file = path(QStringLiteral("own-gop.avi"));
    AviWriter w;
    ASSERT_EQ(w.open(file, r.width(), r.height(), 1, 25), kWriteOk);
    ASSERT_EQ(w.setCodec(AviCodec::Mpeg4), kWriteOk);
    std::vector<int> sourceI;
    int sourceB = 0;
    for (int n = 0; n < 30; ++n) {
        // The decoder's frame is passed on as it is, with its picture type still set, since a
        // detour through QImage would lose the very field this test is about.
        const DecodedFrame f = r.decodedFrame(n);
        ASSERT_TRUE(f) << n;
        if (f->pict_type == AV_PICTURE_TYPE_I)
            sourceI.push_back(n);
        sourceB += f->pict_type == AV_PICTURE_TYPE_B;
        ASSERT_EQ(w.appendFrame(f), kWriteOk);
    }
    ASSERT_EQ(w.close(), kWriteOk);
    EXPECT_GE(sourceI.size(), 6u) << "the source has I pictures of its own rhythm";
    EXPECT_GT(sourceB, 0);
    // A key frame every 12 over frames 0 to 29 falls on 0, 12 and 24. If the source's types were
    // obeyed, further key frames would appear among them.
    EXPECT_EQ(writefixture::keyFrames(file), (std::vector<int>{0, 12, 24}));
    std::vector<int> all(30);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(writefixture::frameNumbers(file), all);
}

// A stop asked while the caller of the pipelined writer waits for room behind frames still being
// encoded: the append gives up rather than wait for them, and the file is dropped.
TEST_F(WriteTest, AStopEndsTheWaitForRoomInThePipelinedWriter) {
    const QString file = path(QStringLiteral("stopped.avi"));
    const QSize size(640, 480);
    const QImage noise[2] = {writefixture::noiseFrame(0, size), writefixture::noiseFrame(1, size)};
    AviWriter w;
    ASSERT_EQ(w.open(file, size.width(), size.height(), 1, 25), kWriteOk);
    ASSERT_EQ(w.setCodec(AviCodec::Ffv1), kWriteOk);
    ASSERT_EQ(w.setPipelined(true), kWriteOk);
    int asked = 0;
    // The check says stop the first time it is asked and counts the questions, so the test can
    // tell that the cancel came from it.
    ASSERT_EQ(w.setStopCheck([&asked] { return ++asked > 0; }), kWriteOk);
    // Handing a picture over takes no time next to encoding one: the queue is full long before the end.
    int32_t rc = kWriteOk;
    int handed = 0;
    // `handed` also counts the append that was refused. Below 40 it shows that the write ended
    // before all the pictures were taken.
    while (rc == kWriteOk && handed < 40)
        rc = w.appendFrame(noise[handed++ % 2]);
    EXPECT_EQ(rc, kWriteCancelled);
    EXPECT_LT(handed, 40);
    EXPECT_GT(asked, 0);
    // The append that gave up reported the cancel itself. Later calls are told that the write had
    // failed before.
    EXPECT_EQ(w.appendFrame(noise[0]), kWriteFailedBefore);
    EXPECT_LT(w.close(), 0);
    EXPECT_TRUE(entries().isEmpty());
}

} // namespace

// ---- the control's writing members, reached by name as the program reaches them

namespace {

// Registers the class and creates an object by its ProgID. Tests call it more than once in the
// same process, so registering again has to succeed as well.
com::Ptr<com::IDispatch> newControl() {
    EXPECT_EQ(registerVxAVICtrl(), com::S_OK);
    return com::createByProgId<com::IDispatch>(kVxAVIProgId);
}

// Two results are kept apart: whether the call by name worked is checked here, and the method's
// own return value is handed back for the caller to judge. The span points into the argument list,
// which lives until this function returns.
com::Variant invoke(com::IDispatch* d, const char* name, std::initializer_list<com::Variant> args) {
    com::Variant result;
    EXPECT_EQ(com::callMethodByName(d, QString::fromLatin1(name),
                                    std::span<const com::Variant>(args.begin(), args.size()), &result),
              com::S_OK)
        << name;
    return result;
}

// Goes through the control from open to close, with frames that fill the video and one that does
// not, then opens the result with a second control and also reads its pixels.
TEST_F(WriteTest, ControlWritesADerivedVideoAsTheViewControllerDoes) {
    // Answering with FFV1 serves two checks: the codec read back shows that the chooser's answer
    // was used, and lossless pixels allow exact colour comparisons at the end.
    setCodecChooser(
        [](quintptr, AviCodec, const QString&) { return std::optional<AviCodec>(AviCodec::Ffv1); });
    com::Ptr<com::IDispatch> ctl = newControl();
    ASSERT_TRUE(ctl);
    const QString file = path(QStringLiteral("derived.avi"));
    com::Ptr<com::IPictureDisp> pic = com::createPicture(testsupport::numberedFrame(0, QSize(64, 48)));
    // 29.97 frames per second as 2997000 over 100000.
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteOpen", {file, 64, 48, 100000, 2997000}).toInt32(), 0);
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteCodec", {0, pic, "Codec"}).toInt32(), 0);
    for (int i = 0; i < 5; ++i) {
        // One picture object is used for all the frames and its image replaced each time, so each
        // append has to take the image the object holds at that moment.
        com::Ptr<com::IPicture> p = com::query<com::IPicture>(pic.get());
        ASSERT_EQ(p->setImage(testsupport::numberedFrame(i, QSize(64, 48))), com::S_OK);
        ASSERT_EQ(invoke(ctl.get(), "AVIWriteAppendFrame", {pic, 0, 0}).toInt32(), 0);
    }
    // A smaller picture lies at the top left, the rest in the given colour (OLE blue).
    com::Ptr<com::IPictureDisp> small = com::createPicture(QImage(32, 24, QImage::Format_RGB32));
    com::query<com::IPicture>(small.get())->setImage([] {
        QImage i(32, 24, QImage::Format_RGB32);
        i.fill(Qt::white);
        return i;
    }());
    // An OLE colour keeps red in the lowest byte and blue in the third, so 0xff0000 is pure blue
    // and reads back as qRgb(0, 0, 255).
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteAppendFrame", {small, 0, int32_t(0xff0000)}).toInt32(), 0);
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteClose", {}).toInt32(), 0);
    EXPECT_EQ(invoke(ctl.get(), "AVIWriteClose", {}).toInt32(), 0); // again: nothing open

    com::Ptr<com::IDispatch> reader = newControl();
    ASSERT_EQ(invoke(reader.get(), "AVIReadOpen", {file, 0}).toInt32(), 0);
    com::Variant v;
    ASSERT_EQ(com::getPropertyByName(reader.get(), QStringLiteral("NumberOfFrames"), v), com::S_OK);
    // Five numbered frames and the small one.
    EXPECT_EQ(v.toInt32(), 6);
    ASSERT_EQ(com::getPropertyByName(reader.get(), QStringLiteral("FrameRate"), v), com::S_OK);
    float fps = 0;
    ASSERT_EQ(v.to(fps), com::S_OK);
    EXPECT_FLOAT_EQ(fps, 29.97f);
    const writefixture::ReadBack rb = writefixture::readBack(file);
    EXPECT_EQ(rb.codec, QStringLiteral("ffv1"));
    ASSERT_EQ(rb.frames.size(), 6u);
    EXPECT_EQ(testsupport::readFrameNumber(rb.frames[4]), 4);
    // (5, 5) lies inside the 32 x 24 picture and is white; (50, 40) lies outside it and shows the
    // fill colour.
    EXPECT_EQ(rb.frames[5].pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(rb.frames[5].pixel(50, 40), qRgb(0, 0, 255));
}

// The program learns why a write failed from AVIWriteError: the system's words after a failed frame,
// close or picture, nothing after a success or a failure of another kind.
TEST_F(WriteTest, ControlTellsTheSystemsReasonOfAFailedWrite) {
    com::Ptr<com::IDispatch> ctl = newControl();
    ASSERT_TRUE(ctl);
    // Reads the property anew at each call, so a test can follow how the reason changes from one
    // operation to the next.
    auto writeError = [&] {
        com::Variant v;
        EXPECT_EQ(com::getPropertyByName(ctl.get(), QStringLiteral("AVIWriteError"), v), com::S_OK);
        return v.toString();
    };
    const QString tooLarge = qt_error_string(EFBIG);
    com::Ptr<com::IPictureDisp> pic = com::createPicture(writefixture::noiseFrame(2, QSize(320, 240)));
    // Some 900 kB as BMP.
    com::Ptr<com::IPictureDisp> big = com::createPicture(writefixture::noiseFrame(3, QSize(640, 480)));
    const QString file = path(QStringLiteral("control.avi"));
    {
        // 409600 bytes are less than the 640 * 480 * 3 = 921600 of the large picture as BMP, so
        // that save must fail, while the video runs into the limit after some frames.
        writefixture::FileSizeLimit limit(400 * 1024);
        ASSERT_TRUE(limit.ok());
        ASSERT_EQ(invoke(ctl.get(), "AVIWriteOpen", {file, 320, 240, 1, 25}).toInt32(), 0);
        // An open that succeeds leaves no reason to report.
        EXPECT_EQ(writeError(), QString());
        int32_t rc = 0;
        for (int i = 0; i < 40 && rc == 0; ++i)
            rc = invoke(ctl.get(), "AVIWriteAppendFrame", {pic, 0, 0}).toInt32();
        // As with the writer itself, the refusal may first come out when the file is closed.
        if (rc == 0)
            rc = invoke(ctl.get(), "AVIWriteClose", {}).toInt32();
        EXPECT_EQ(rc, kWriteFileTooLarge);
        EXPECT_EQ(writeError(), tooLarge);
        invoke(ctl.get(), "AVIWriteClose", {});
        EXPECT_EQ(writeError(), tooLarge); // the writer was dropped: still that reason

        EXPECT_EQ(invoke(ctl.get(), "SavePicture", {path(QStringLiteral("big.bmp")), big}).toInt32(),
                  VXAVI_E_TOOLARGE);
        EXPECT_EQ(writeError(), tooLarge);
    }
    // The same picture under the same name, now without the limit: it is saved, and the success
    // clears the old reason.
    EXPECT_EQ(invoke(ctl.get(), "SavePicture", {path(QStringLiteral("big.bmp")), big}).toInt32(), 0);
    EXPECT_EQ(writeError(), QString());
    EXPECT_EQ(invoke(ctl.get(), "SavePicture", {path(QStringLiteral("no/such/x.png")), pic}).toInt32(),
              VXAVI_E_NOFOLDER);
    EXPECT_FALSE(writeError().isEmpty());
    // Nothing is open, which is a mistake in the order of calls and not a failure of the system,
    // so the reason left by the missing folder is cleared.
    EXPECT_EQ(invoke(ctl.get(), "AVIWriteAppendFrame", {pic, 0, 0}).toInt32(), kWriteNotOpen);
    EXPECT_EQ(writeError(), QString());
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(WriteTest, ControlCancelledCodecOrMissingPictureWritesNothing) {
    com::Ptr<com::IDispatch> ctl = newControl();
    const QString file = path(QStringLiteral("nothing.avi"));
    com::Ptr<com::IPictureDisp> pic = com::createPicture(testsupport::numberedFrame(0, QSize(64, 48)));
    setCodecChooser([](quintptr, AviCodec, const QString&) { return std::optional<AviCodec>(); });
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteOpen", {file, 64, 48, 100000, 2500000}).toInt32(), 0);
    // The chooser answers with no codec, which the control reports as a negative result. The close
    // after it is negative too and no file appears.
    EXPECT_LT(invoke(ctl.get(), "AVIWriteCodec", {0, pic, "Codec"}).toInt32(), 0);
    EXPECT_LT(invoke(ctl.get(), "AVIWriteClose", {}).toInt32(), 0);
    EXPECT_FALSE(QFile::exists(file));

    setCodecChooser({});
    // The same control can open the same name again after the cancelled write.
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteOpen", {file, 64, 48, 100000, 2500000}).toInt32(), 0);
    ASSERT_EQ(invoke(ctl.get(), "AVIWriteAppendFrame", {pic, 0, 0}).toInt32(), 0);
    // An object argument that holds nothing stands for a missing picture. It fails the whole
    // write, so the good frame before it is dropped too and the close gives a negative result.
    EXPECT_LT(
        invoke(ctl.get(), "AVIWriteAppendFrame", {com::Variant(com::Ptr<com::IDispatch>()), 0, 0}).toInt32(),
        0);
    EXPECT_LT(invoke(ctl.get(), "AVIWriteClose", {}).toInt32(), 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_LT(
        invoke(ctl.get(), "AVIWriteOpen", {path(QStringLiteral("no/such/x.avi")), 64, 48, 1, 25}).toInt32(),
        0);
}

} // namespace
