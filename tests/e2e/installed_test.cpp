// The program as installed by `cmake --install` (a CTest fixture installs the build into a prefix),
// started like any program by a new user: an empty home, no registration beforehand, a display. A
// robot plugin loaded into it (installrobot.cpp) opens a video through File > Open and reports what
// the window shows.
#include "tests/support/fullfs.h"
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
#include <utility>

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

const QString kPrefix = QStringLiteral(VELMORA_TEST_PREFIX);

// A plain red video the robot opens.
QString redVideo(const QString& root) {
    testsupport::VideoSpec spec;
    spec.frames = 10;
    spec.size = {160, 120};
    spec.frame = [](int) {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        return img;
    };
    const QString video = root + QStringLiteral("/red.mp4");
    return testsupport::makeVideo(video, spec).isEmpty() ? video : QString();
}

struct Home {
    QString root;   // the test's own folder: the home, the runtime folder, the video, the report
    QString home;   // $HOME
    QString config; // $XDG_CONFIG_HOME
    QString lang = QStringLiteral("en_US.UTF-8");
    int boxes = 0; // message boxes the robot closes before it opens the video
};

struct Outcome {
    bool ran = false;
    int exitCode = -1;
    QStringList lines; // the robot's report, first what happened
};

// Starts the installed program as a new user starts it, in `h`, and waits for the robot's report.
Outcome runInstalled(const Home& h, const QString& display, const QString& video) {
    Outcome out;
    const QString runtime = h.root + QStringLiteral("/runtime");
    QDir().mkpath(h.home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString report = h.root + QStringLiteral("/report.txt");
    QFile::remove(report);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(v));
    // The X keyboard library duplicates names with strndup past a NUL-less end, which strict string
    // checks take for an overflow in a system library.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    if (!asan.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    env.insert(QStringLiteral("HOME"), h.home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), h.config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), h.home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), h.home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), h.home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LANG"), h.lang);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(VELMORA_ROBOT_PLUGINS));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("velmorarobot"));
    env.insert(QStringLiteral("VELMORA_ROBOT_VIDEO"), video);
    env.insert(QStringLiteral("VELMORA_ROBOT_REPORT"), report);
    env.insert(QStringLiteral("VELMORA_ROBOT_BOXES"), QString::number(h.boxes));
    QProcess velmora;
    velmora.setProcessEnvironment(env);
    velmora.setProcessChannelMode(QProcess::ForwardedChannels);
    velmora.start(kPrefix + QStringLiteral("/bin/velmora"), {});
    if (!velmora.waitForStarted(20000))
        return out;
    const bool ended = velmora.waitForFinished(120000);
    if (!ended) {
        velmora.kill();
        velmora.waitForFinished(5000);
        return out;
    }
    out.ran = velmora.exitStatus() == QProcess::NormalExit;
    out.exitCode = velmora.exitCode();
    QFile f(report);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        out.lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the robot saw: it closed as the system closes it, after the video was shown.
void expectOpened(const Outcome& o) {
    EXPECT_TRUE(o.ran);
    EXPECT_EQ(o.exitCode, 0);
    ASSERT_FALSE(o.lines.isEmpty());
    EXPECT_EQ(o.lines.front().toStdString(), "opened") << o.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(o.lines.contains(QStringLiteral("caption: red.mp4")));
    int red = 0;
    for (const QString& l : o.lines)
        if (l.startsWith(QStringLiteral("red pixels: ")))
            red = l.mid(12).toInt();
    EXPECT_GT(red, 160 * 120 / 2); // the frame is shown (at least half of it at its size)
}

QStringList boxesOf(const Outcome& o) {
    QStringList boxes;
    for (const QString& l : o.lines)
        if (l.startsWith(QStringLiteral("box: ")))
            boxes << l.mid(5).replace(QLatin1String("\\n"), QLatin1String("\n"));
    return boxes;
}

TEST(Installed, StartsWithAnEmptyHomeAndOpensAVideo) {
    const QString program = kPrefix + QStringLiteral("/bin/velmora");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "not installed: " << program.toStdString();
    Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb to show the program on";

    Home h;
    h.root = testsupport::hermeticRoot() + QStringLiteral("/installed");
    h.home = h.root + QStringLiteral("/home");
    h.config = h.home + QStringLiteral("/.config");
    ASSERT_TRUE(QDir().mkpath(h.root));
    const QString video = redVideo(h.root);
    ASSERT_FALSE(video.isEmpty());
    const Outcome o = runInstalled(h, display.name, video);
    expectOpened(o);
    // A write past a file size limit fails with its reason rather than ending the program; Ctrl+C in
    // the terminal closes it as the system's request does.
    EXPECT_TRUE(o.lines.contains(QStringLiteral("SIGXFSZ ignored: yes")));
    EXPECT_TRUE(o.lines.contains(QStringLiteral("SIGINT as SIGTERM: yes")));
    EXPECT_TRUE(boxesOf(o).isEmpty());

    // The program registered its servers from the installation, for this user.
    const QByteArray registry = readFile(h.config + QStringLiteral("/Vexa/registry.tsv"));
    for (const char* server : {"/lib/velmora/VXVView.so", "/lib/velmora/libVxAgent.so"})
        EXPECT_TRUE(registry.contains((kPrefix + QLatin1String(server)).toUtf8())) << server;
}

// The settings' folder is a link to nowhere: one box says so in the user's language, and the
// program still opens videos (it serves its own components to itself). Nothing is made through
// the link.
TEST(Installed, ASettingsFolderLinkedToNowhereIsSaidOnceAndVideosStillOpen) {
    Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb to show the program on";
    Home h;
    h.root = testsupport::hermeticRoot() + QStringLiteral("/installed-link");
    h.home = h.root + QStringLiteral("/home");
    h.config = h.home + QStringLiteral("/.config");
    h.lang = QStringLiteral("de_DE.UTF-8");
    h.boxes = 1;
    ASSERT_TRUE(QDir().mkpath(h.config));
    const QString vexa = h.config + QStringLiteral("/Vexa");
    ASSERT_TRUE(QFile::link(h.root + QStringLiteral("/nowhere"), vexa));
    const QString video = redVideo(h.root);
    ASSERT_FALSE(video.isEmpty());
    const Outcome o = runInstalled(h, display.name, video);
    expectOpened(o);
    EXPECT_EQ(boxesOf(o),
              QStringList{QString::fromUtf8("Einstellungen wie die Sprache können nicht gespeichert "
                                            "werden.\n") +
                          vexa + QString::fromUtf8(": kein Ordner")})
        << o.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo(vexa).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("/nowhere")));
}

// A start on a full disk whose component store names another copy of the program: the store and the
// settings keep every byte, one box says why in the user's language, and videos still open.
TEST(Installed, AFullHomeKeepsTheStoreAndTheSettingsAndVideosStillOpen) {
    Display display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "no Xvfb to show the program on";
    testsupport::FullFileSystem fs(512 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.why().toStdString();
    Home h;
    h.root = testsupport::hermeticRoot() + QStringLiteral("/installed-full");
    h.home = h.root + QStringLiteral("/home");
    h.config = fs.path();
    ASSERT_TRUE(QDir().mkpath(h.root));
    const QString video = redVideo(h.root);
    ASSERT_FALSE(video.isEmpty());
    // A first start makes the settings and the store; then they name another copy, in German.
    expectOpened(runInstalled(h, display.name, video));
    const QString store = fs.path() + QStringLiteral("/Vexa/registry.tsv");
    const QString ini = fs.path() + QStringLiteral("/Vexa/Velmora/velmora.ini");
    QByteArray elsewhere = readFile(store);
    elsewhere.replace((kPrefix + QStringLiteral("/lib/velmora/")).toUtf8(), "/elsewhere/lib/velmora/");
    for (const auto& [file, bytes] :
         {std::pair{store, elsewhere}, std::pair{ini, QByteArray("[Settings]\nLCID=1031\n")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_TRUE(fs.fill());

    h.boxes = 1;
    const Outcome o = runInstalled(h, display.name, video);
    expectOpened(o);
    EXPECT_EQ(boxesOf(o),
              QStringList{QString::fromUtf8("Die Einstellungsdatei kann nicht geschrieben werden.\n") +
                          store + QString::fromUtf8(": Der Datenträger ist voll.")})
        << o.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readFile(store), elsewhere);
    EXPECT_EQ(readFile(ini), QByteArray("[Settings]\nLCID=1031\n"));
}

} // namespace
