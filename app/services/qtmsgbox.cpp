#include "app/services/qtmsgbox.h"

#include "platform/forms/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>

namespace svc {

namespace {

// Qt sizes a box by its text, icon and buttons when it is shown and again on every layout request
// (one follows the first showing), font or style change; a short text leaves it narrower than its
// title bar needs, and the window manager then elides the title ("V...ra"). On a language change Qt
// does not size the box: a box still at its first 100 x 30 then would have kept that height.
class TitledBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        QtMessageBoxPresenter::fitTitle(*this);
    }
    bool event(QEvent* e) override {
        const bool done = QMessageBox::event(e);
        switch (e->type()) {
        case QEvent::LanguageChange:
            if (isVisible()) {
                // Sized by Qt first, as after any other change.
                QEvent sizeAgain(QEvent::LayoutRequest);
                QMessageBox::event(&sizeAgain);
            }
            [[fallthrough]];
        case QEvent::LayoutRequest:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            if (isVisible())
                QtMessageBoxPresenter::fitTitle(*this);
            break;
        default:
            break;
        }
        return done;
    }
};

} // namespace

QFont QtMessageBoxPresenter::titleFont() {
    // Window managers draw titles bold, mostly; the wider of the two is the safe one to measure.
    QFont f = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    f.setBold(true);
    return f;
}

int QtMessageBoxPresenter::titleWidth(const QString& title) {
    const QFontMetrics fm(titleFont());
    // Beside the text the bar has its window icon and three buttons (minimise, maximise, close),
    // each about a line of the title's font wide with some air. A window manager that centres the
    // title on the whole bar (openbox) keeps the buttons' room on both sides of it.
    return fm.horizontalAdvance(title) + 8 * fm.height();
}

QMessageBox* QtMessageBoxPresenter::newBox(QWidget* owner) {
    return new TitledBox(owner);
}

void QtMessageBoxPresenter::fitTitle(QMessageBox& box) {
    int need = titleWidth(box.windowTitle());
    // Never wider than the screen: there the title is elided whatever the box does.
    if (const QScreen* s = box.screen())
        need = std::min(need, s->availableGeometry().width());
    const int was = box.width();
    // Never smaller than what its text, icon and buttons need, whatever size it has now: a wrapped
    // text as high as it is at the box's width (wider, it may need fewer lines), any other as its
    // size hint.
    const QLayout* l = box.layout();
    const bool wraps = l && l->hasHeightForWidth();
    const QSize hint = box.sizeHint();
    const int width = std::max({was, need, wraps ? l->totalMinimumSize().width() : hint.width()});
    const int height = wraps ? std::max(l->totalHeightForWidth(width), l->totalMinimumSize().height())
                             : std::max(box.height(), hint.height());
    if (width == was && height == box.height())
        return;
    // It stays centred where it was placed.
    box.setFixedSize(width, height);
    box.move(box.x() - (width - was) / 2, box.y());
}

bool QtMessageBoxPresenter::hasScreen() {
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

QWidget* QtMessageBoxPresenter::owner() {
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            return w;
    return nullptr;
}

void QtMessageBoxPresenter::build(QMessageBox& box, const QString& text, int32_t style,
                                  const QString& title) {
    box.setWindowTitle(title);
    box.setText(text);
    switch (style & 0xF0) {
    case win::MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case win::MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case win::MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case win::MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (style & 0xF) {
    case win::MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case win::MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case win::MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (win::defaultAnswer(style)) {
    case win::IDYES:
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case win::IDNO:
        box.setDefaultButton(QMessageBox::No);
        break;
    case win::IDCANCEL:
        box.setDefaultButton(QMessageBox::Cancel);
        break;
    default:
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
}

int32_t QtMessageBoxPresenter::show(const QString& text, int32_t style, const QString& title) {
    // Nobody could answer a modal box, which would then wait for ever and say nothing.
    if (!forms::qtDialogsMayWait())
        return win::answerOnStderr(text, style, title);
    // Owned, the box opens centred on its window; the owner may go while the box is open.
    QPointer<QMessageBox> held(newBox(owner()));
    const auto drop = qScopeGuard([&held] { delete held.data(); });
    QMessageBox& box = *held;
    build(box, text, style, title);
    box.exec();
    // Gone with its owner, unanswered: nothing was agreed to.
    if (!held)
        return win::IDCANCEL;
    // A box closed without a button (the program closing under it) answers as Escape would.
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) {
        switch (style & 0xF) {
        case win::MB_OKCANCEL:
        case win::MB_YESNOCANCEL:
            return win::IDCANCEL;
        case win::MB_YESNO:
            return win::IDNO;
        default:
            return win::IDOK;
        }
    }
    switch (box.standardButton(clicked)) {
    case QMessageBox::Yes:
        return win::IDYES;
    case QMessageBox::No:
        return win::IDNO;
    case QMessageBox::Cancel:
        return win::IDCANCEL;
    default:
        return win::IDOK;
    }
}

} // namespace svc
