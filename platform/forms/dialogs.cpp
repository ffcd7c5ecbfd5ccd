#include "platform/forms/dialogs.h"

#include "platform/forms/control.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <cstdio>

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

std::optional<QStringList> QtDialogPresenter::fileDialog(const FileDialogRequest& r) {
    if (nobodyCanAnswer("file dialog"))
        return std::nullopt;
    QFileDialog dlg(r.owner, r.title, r.initDir);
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
