#include "platform/forms/dialogs.h"

#include "platform/forms/control.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace forms {
namespace {

std::unique_ptr<DialogPresenter>& slot() {
    static std::unique_ptr<DialogPresenter> p = std::make_unique<QtDialogPresenter>();
    return p;
}

bool g_withoutScreen = false;

// Without a screen nobody can answer a modal dialog, which would then wait for ever: it counts as
// cancelled.
bool nobodyCanAnswer(const char* what) {
    if (qtDialogsMayWait())
        return false;
    std::fprintf(stderr, "[%s] no screen: cancelled\n", what);
    return true;
}

// Ends a modal loop when its window is hidden.
class HideWatch final : public QObject {
public:
    explicit HideWatch(QEventLoop& loop) : m_loop(loop) {}

protected:
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Hide)
            m_loop.quit();
        return false;
    }

private:
    QEventLoop& m_loop;
};

} // namespace

bool qtDialogsMayWait() {
    const QString platform = QGuiApplication::platformName();
    return g_withoutScreen ||
           (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"));
}

void setQtDialogsWithoutScreen(bool b) {
    g_withoutScreen = b;
}

bool windowWaiting() {
    return QApplication::activePopupWidget() || QApplication::activeModalWidget();
}

void closeWaitingWindows() {
    // A window that refuses to close is hidden, which ends its modal loop all the same; the bound
    // only keeps a window that keeps coming back from holding this here.
    for (int i = 0; i < 64; ++i) {
        QPointer<QWidget> w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* d = qobject_cast<QDialog*>(w.data()))
            d->reject();
        else
            w->close();
        if (w && w->isVisible())
            w->hide();
    }
}

void DialogPresenter::modalWindow(QWidget& window, QWidget* owner) {
    if (nobodyCanAnswer("modal window"))
        return;
    if (owner && window.parentWidget() != owner)
        window.setParent(owner, window.windowFlags() | Qt::Dialog);
    QPointer<QWidget> alive(&window);
    QEventLoop loop;
    HideWatch watch(loop);
    window.installEventFilter(&watch);
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    if (window.isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (alive) {
        window.removeEventFilter(&watch);
        window.setWindowModality(Qt::NonModal);
    }
}

DialogPresenter& dialogPresenter() {
    return *slot();
}

std::unique_ptr<DialogPresenter> setDialogPresenter(std::unique_ptr<DialogPresenter> p) {
    if (!p)
        p = std::make_unique<QtDialogPresenter>();
    std::swap(p, slot());
    return p;
}

// Windows matches file patterns without regard to case; Linux file names keep it, so a camera's
// "CLIP.AVI" is offered by "*.avi" only when each letter becomes a class of both cases.
QString caseFreePattern(const QString& pattern) {
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

QStringList qtNameFilters(const QString& filter) {
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2) {
        // A bare extension ("png") offers files of that extension.
        const QString ext = filter.trimmed();
        if (!ext.isEmpty())
            out << ext.toUpper() + QStringLiteral(" (") + caseFreePattern(QStringLiteral("*.") + ext) +
                       QLatin1Char(')');
        return out;
    }
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << caseFreePattern(p.trimmed());
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

namespace {

// The extensions of each type of a filter ("png"; "jpg", "jpeg"), in order; "*.*" and patterns with
// wildcards in the extension give none. A bare extension is one type.
std::vector<QStringList> filterExtensions(const QString& filter) {
    std::vector<QStringList> out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    auto extensionsOf = [](const QString& patterns) {
        QStringList exts;
        for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (t.startsWith(QLatin1String("*.")) && !t.mid(2).contains(QLatin1Char('*')) &&
                !t.mid(2).contains(QLatin1Char('?')))
                exts << t.mid(2).toLower();
        }
        return exts;
    };
    if (parts.size() < 2) {
        if (!filter.trimmed().isEmpty())
            out.push_back({filter.trimmed().toLower()});
        return out;
    }
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out.push_back(extensionsOf(parts[i + 1]));
    return out;
}

// Qt's file dialog; saving, the name follows the chosen type (savedFileName) before the question
// whether to replace a file of that name.
class FileDialog final : public QFileDialog {
public:
    explicit FileDialog(const FileDialogRequest& r)
        : QFileDialog(r.owner, r.title, r.initDir), m_filter(r.filter) {
        connect(this, &QFileDialog::filterSelected, this, [this](const QString& f) {
            const std::vector<QStringList> exts = filterExtensions(m_filter);
            const qsizetype i = nameFilters().indexOf(f);
            if (i >= 0 && std::size_t(i) < exts.size() && !exts[std::size_t(i)].isEmpty())
                setDefaultSuffix(exts[std::size_t(i)].front());
        });
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (acceptMode() == AcceptSave && files.size() == 1) {
            const int chosen = int(std::max<qsizetype>(0, nameFilters().indexOf(selectedNameFilter())));
            const QString name = savedFileName(files.front(), m_filter, chosen);
            // selectFile() leaves the name field alone while it has the focus.
            auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name != files.front() && edit)
                edit->setText(name);
            else if (name != files.front())
                selectFile(name);
        }
        QFileDialog::accept();
    }

private:
    QString m_filter;
};

} // namespace

QString savedFileName(const QString& name, const QString& filter, int chosenType) {
    const std::vector<QStringList> exts = filterExtensions(filter);
    const QString suffix = QFileInfo(name).suffix().toLower();
    for (const QStringList& type : exts)
        if (!suffix.isEmpty() && type.contains(suffix))
            return name;
    if (chosenType < 0 || std::size_t(chosenType) >= exts.size() || exts[std::size_t(chosenType)].isEmpty())
        return name;
    return name + QLatin1Char('.') + exts[std::size_t(chosenType)].front();
}

std::optional<QStringList> QtDialogPresenter::fileDialog(const FileDialogRequest& r) {
    if (nobodyCanAnswer("file dialog"))
        return std::nullopt;
    FileDialog dlg(r);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!r.save)
        dlg.setFileMode((r.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
    if (r.save && !(r.flags & OFN_OVERWRITEPROMPT))
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // The descriptions name their patterns already; the case-free classes stay out of sight.
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setNameFilters(qtNameFilters(r.filter));
    if (!r.defaultExt.isEmpty())
        dlg.setDefaultSuffix(r.defaultExt);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles();
}

std::optional<int32_t> QtDialogPresenter::colorDialog(int32_t color, int32_t, QWidget* owner) {
    if (nobodyCanAnswer("colour dialog"))
        return std::nullopt;
    const QColor c = QColorDialog::getColor(toQColor(color), owner);
    if (!c.isValid())
        return std::nullopt;
    return fromQColor(c);
}

QAction* QtDialogPresenter::popupMenu(QMenu& menu) {
    if (nobodyCanAnswer("pop-up menu"))
        return nullptr;
    return menu.exec(QCursor::pos());
}

} // namespace forms
