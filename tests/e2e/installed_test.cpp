// The program as installed by `cmake --install` (a CTest fixture installs the build into a prefix),
// started like any program by a new user: an empty home, no registration beforehand, a display. A
// robot plugin loaded into it (installrobot.cpp) opens a video through File > Open and reports what
// the window shows.
#include "tests/support/hermetic.h"
#include "tests/support/videofixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// An X server of its own on a free display, for the length of the test.
class Display {
public:
    Display() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!m_server.waitForReadyRead(20000))
            return;
        const QByteArray n = m_server.readLine().trimmed();
        if (!n.isEmpty())
            name = QStringLiteral(":") + QString::fromLatin1(n);
    }
    ~Display() {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    QString name; // empty when no X server could be started

private:
    QProcess m_server;
};

TEST(Installed, StartsWithAnEmptyHomeAndOpensAVideo) {
    const QString prefix = QStringLiteral(VELMORA_TEST_PREFIX);
    const QString program = prefix + QStringLiteral("/bin/velmora");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not installed: " << program.toStdString();
    Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb to show the program on";

    const QString root = testsupport::hermeticRoot() + QStringLiteral("/installed");
    const QString home = root + QStringLiteral("/home"), runtime = root + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    testsupport::VideoSpec spec;
    spec.frames = 10;
    spec.size = {160, 120};
    spec.frame = [](int) {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        return img;
    };
    const QString video = root + QStringLiteral("/red.mp4");
    ASSERT_TRUE(testsupport::makeVideo(video, spec).isEmpty());
    const QString report = root + QStringLiteral("/report.txt");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(v));
    // The X keyboard library duplicates names with strndup past a NUL-less end, which strict string
    // checks take for an overflow in a system library.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    if (!asan.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("DISPLAY"), display.name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VELMORA_ROBOT_PLUGINS));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("velmorarobot"));
    env.insert(QStringLiteral("VELMORA_ROBOT_VIDEO"), video);
    env.insert(QStringLiteral("VELMORA_ROBOT_REPORT"), report);
    QProcess velmora;
    velmora.setProcessEnvironment(env);
    velmora.setProcessChannelMode(QProcess::ForwardedChannels);
    velmora.start(program, {});
    ASSERT_TRUE(velmora.waitForStarted(20000));
    const bool ended = velmora.waitForFinished(120000);
    if (!ended)
        velmora.kill();
    ASSERT_TRUE(ended);

    // It closed as the system closes it, after the robot had seen the video.
    EXPECT_EQ(velmora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(velmora.exitCode(), 0);
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().toStdString(), "opened") << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("caption: red.mp4")));
    // A write past a file size limit fails with its reason rather than ending the program; Ctrl+C in
    // the terminal closes it as the system's request does.
    EXPECT_TRUE(lines.contains(QStringLiteral("SIGXFSZ ignored: yes")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SIGINT as SIGTERM: yes")));
    int red = 0;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("red pixels: ")))
            red = l.mid(12).toInt();
    EXPECT_GT(red, 160 * 120 / 2); // the frame is shown (at least half of it at its size)

    // The program registered its servers from the installation, for this user.
    QFile store(home + QStringLiteral("/.config/Vexa/registry.tsv"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray registry = store.readAll();
    for (const char* server : {"/lib/velmora/VXVView.so", "/lib/velmora/libVxAgent.so"})
        EXPECT_TRUE(registry.contains((prefix + QLatin1String(server)).toUtf8())) << server;
}

} // namespace
