// A video that cannot give a frame (its data damaged, or cut off since it was opened) shows the
// nearest picture it can there, and says so once, in the user's language.
#include "platform/com/picture.h"
#include "tests/support/hermetic.h"
#include "tests/support/msgrecorder.h"
#include "tests/support/process.h"
#include "tests/support/videofixture.h"
#include "tests/viewctl/host.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString made(const QString& name, int frames, QSize size, const QStringList& args) {
    testsupport::VideoSpec spec;
    spec.frames = frames;
    spec.size = size;
    spec.outputArgs = args;
    const QString path = testsupport::hermeticRoot() + QLatin1Char('/') + name;
    EXPECT_EQ(testsupport::makeVideo(path, spec), QString());
    return path;
}

// The number painted into the picture the control shows at its frame.
int shownNumber(vvtest::Host& host) {
    int32_t frame = -1;
    host.vv().get_AVIFrame(&frame);
    com::Ptr<com::IUnknown> picture;
    host.vv().get_Picture(frame, 100, false, false, &picture);
    return testsupport::readFrameNumber(com::pictureImage(picture.get()));
}

} // namespace

TEST(Damage, AFrameTheVideoCannotGiveShowsTheOneBeforeAndIsSaidOnce) {
    // Frame 10's data zeroed: Motion JPEG without a picture in it.
    const QString path = made(QStringLiteral("damaged.avi"), 20, {64, 48}, {"-c:v", "mjpeg", "-q:v", "3"});
    const testsupport::ProcessResult packets = testsupport::runProcess(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
    const QList<QByteArray> tenth = packets.out.split('\n').value(10).split(','); // size, then position
    ASSERT_EQ(tenth.size(), 2);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(tenth[1].toLongLong()));
    f.write(QByteArray(tenth[0].toInt(), '\0'));
    f.close();

    vvtest::Host host;
    host.vv().put_LCID(1033);
    ASSERT_EQ(host.open(path), 0);
    testsupport::ScopedMsgRecorder boxes;
    host.vv().put_AVIFrame(9);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNumber(host), 9);
    EXPECT_TRUE(boxes->boxes.empty());
    host.vv().put_AVIFrame(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNumber(host), 9);
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_TRUE(boxes->boxes[0].text.startsWith(path + QLatin1Char('\n')));
    EXPECT_TRUE(boxes->boxes[0].text.contains(QStringLiteral("damaged at 0.400 s")))
        << boxes->boxes[0].text.toStdString();
    host.vv().put_AVIFrame(11);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownNumber(host), 11);
    host.vv().put_AVIFrame(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes->boxes.size(), 1u);
}

TEST(Damage, AVideoCutWhileOpenSaysItsEndCannotBeRead) {
    // Uncompressed, so that the cut lies far beyond what the demuxer has buffered.
    const QString whole =
        made(QStringLiteral("whole.mkv"), 40, {320, 240}, {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"});
    const QString path = testsupport::hermeticRoot() + QStringLiteral("/cut.mkv");
    ASSERT_TRUE(QFile::copy(whole, path));
    vvtest::Host host; // in its default language, German
    ASSERT_EQ(host.open(path), 0);
    testsupport::ScopedMsgRecorder boxes;
    host.vv().put_AVIFrame(2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QFile::resize(path, QFile(path).size() / 3));
    host.vv().put_AVIFrame(39);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_TRUE(
        boxes->boxes[0].text.contains(QStringLiteral("Das Ende des Videos kann nicht gelesen werden")))
        << boxes->boxes[0].text.toStdString();
    host.vv().put_AVIFrame(38);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes->boxes.size(), 1u);
}
