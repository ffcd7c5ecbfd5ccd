// A Qt generic plugin that the installed-program test loads into the real program
// (QT_QPA_GENERIC_PLUGINS=velmorarobot): it does what a person does on the first start. It chooses
// File > Open, types the video's name into the dialog and opens it, then looks at the window: the
// view's caption and how much of the video's colour it shows, and how the program set up its signals.
// A message box on the way ends the run, unless the test expects it ($VELMORA_ROBOT_BOXES boxes are
// noted and closed). It writes what it saw to $VELMORA_ROBOT_REPORT and closes the
// program as the system does (SIGTERM).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <csignal>

namespace {

class Robot final : public QObject {
public:
    Robot() {
        m_video = qEnvironmentVariable("VELMORA_ROBOT_VIDEO");
        m_report = qEnvironmentVariable("VELMORA_ROBOT_REPORT");
        m_boxesLeft = qEnvironmentVariableIntValue("VELMORA_ROBOT_BOXES");
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(50);
    }

private:
    QWidget* mainWindow() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qstrcmp(w->metaObject()->className(), "frmMain") == 0)
                return w;
        return nullptr;
    }

    // Red pixels in the window: the test's video is plain red.
    static int redPixels(QWidget* w) {
        const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
            }
        return n;
    }

    void finish(const QString& outcome) {
        m_timer.stop();
        // What the program set up for signals: a file size limit fails a write instead of ending the
        // program, and Ctrl+C ends it as the system's request does.
        struct sigaction xfsz = {}, intr = {}, term = {};
        ::sigaction(SIGXFSZ, nullptr, &xfsz);
        ::sigaction(SIGINT, nullptr, &intr);
        ::sigaction(SIGTERM, nullptr, &term);
        const auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
        m_notes << QStringLiteral("SIGXFSZ ignored: ") + yes(xfsz.sa_handler == SIG_IGN);
        m_notes << QStringLiteral("SIGINT as SIGTERM: ") +
                       yes(term.sa_handler != SIG_DFL && intr.sa_handler == term.sa_handler);
        QFile f(m_report);
        if (f.open(QIODevice::WriteOnly | QIODevice::Text))
            f.write(
                (outcome + QLatin1Char('\n') + m_notes.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.close();
        ::raise(SIGTERM);
    }

    void step() {
        if (m_clock.elapsed() > 60000) {
            finish(QStringLiteral("timeout in stage %1").arg(m_stage));
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QString text = box->text();
            box->reject();
            // The boxes the test expects (VELMORA_ROBOT_BOXES) are read and closed as a person would.
            if (m_boxesLeft-- > 0) {
                // One line of the report each: its line breaks written as \n.
                m_notes << QStringLiteral("box: ") +
                               QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
                return;
            }
            finish(QStringLiteral("box: ") + text);
            return;
        }
        QWidget* main = mainWindow();
        switch (m_stage) {
        case 0: // the main window is up: File > Open (Ctrl+O)
            if (!main)
                return;
            for (QAction* a : main->findChildren<QAction*>())
                if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+O")) && a->isEnabled()) {
                    m_stage = 1;
                    // From the event loop: the dialog's own loop then runs these steps on.
                    QTimer::singleShot(0, a, &QAction::trigger);
                    return;
                }
            return;
        case 1: // the open dialog: the video's name, then Open
            if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
                if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(m_video);
                m_stage = 2;
                QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
            }
            return;
        case 2: { // the view shows the video
            if (!main)
                return;
            const QString name = QFileInfo(m_video).fileName();
            bool caption = false;
            for (QLabel* l : main->findChildren<QLabel*>())
                caption = caption || (l->isVisible() && l->text() == name);
            if (!caption)
                return;
            m_notes << QStringLiteral("caption: ") + name;
            m_notes << QStringLiteral("red pixels: %1").arg(redPixels(main));
            finish(QStringLiteral("opened"));
            return;
        }
        default:
            return;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_video;
    QString m_report;
    QStringList m_notes;
    int m_stage = 0;
    int m_boxesLeft = 0;
};

} // namespace

class RobotPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "installrobot.json")
public:
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("velmorarobot"), Qt::CaseInsensitive) == 0 ? new Robot : nullptr;
    }
};

#include "installrobot.moc"
