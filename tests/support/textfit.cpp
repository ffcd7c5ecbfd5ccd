#include "tests/support/textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace testsupport {
namespace {

// The text as drawn: access-key marks take no room.
QString shown(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

int widest(const QWidget& w, const QString& text) {
    int n = 0;
    for (const QString& line : shown(text).split(QLatin1Char('\n')))
        n = std::max(n, w.fontMetrics().horizontalAdvance(line));
    return n;
}

QString describe(const QWidget& w, const QString& text) {
    return QStringLiteral("%1 \"%2\"")
        .arg(w.objectName().isEmpty() ? w.metaObject()->className() : w.objectName(), text);
}

} // namespace

QStringList cutTexts(QWidget& window) {
    QStringList out;
    // Laid out as when shown.
    window.ensurePolished();
    for (QWidget* w : QList<QWidget*>{&window} + window.findChildren<QWidget*>())
        if (w->layout()) {
            w->layout()->invalidate();
            w->layout()->activate();
        }
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Only what the window shows or shows when its state asks (hidden controls of a page are
        // shown with it): a control hidden on purpose is skipped.
        if (w->isHidden() || w->isWindow())
            continue;
        const QWidget* parent = w->parentWidget();
        if (parent && !parent->rect().contains(w->geometry()))
            out << describe(*w, QStringLiteral("reaches out of its parent"));
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
                continue;
            const QRect room = l->contentsRect();
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height())
                    out << describe(*l, l->text() + QStringLiteral(" wraps below its height"));
            } else if (widest(*l, l->text()) > room.width()) {
                out << describe(*l, l->text());
            }
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (b->text().isEmpty())
                continue;
            // What the style needs around the text and icon: its margins and frame on both sides
            // (a push button's size hint adds a least width on top, which small buttons need not).
            int need = b->sizeHint().width();
            if (qobject_cast<const QPushButton*>(b)) {
                const QStyle* st = b->style();
                need =
                    widest(*b, b->text()) + 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                                 st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
                if (!b->icon().isNull())
                    need += b->iconSize().width() + 4;
            }
            if (need > b->width())
                out << describe(*b, b->text());
        } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
            // Each entry as the closed box shows it, beside the arrow.
            for (int i = 0; i < c->count(); ++i)
                if (widest(*c, c->itemText(i)) + 24 > c->width())
                    out << describe(*c, c->itemText(i));
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            if (!g->title().isEmpty() && widest(*g, g->title()) + 12 > g->width())
                out << describe(*g, g->title());
        }
    }
    return out;
}

} // namespace testsupport
