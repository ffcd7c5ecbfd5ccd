#pragma once
#include "platform/win/msgbox.h"

class QFont;
class QMessageBox;
class QWidget;

namespace svc {

// Shows message boxes as real Qt boxes, centred on their owner window. Without a screen (the
// offscreen and minimal platforms) a box goes to standard error and answers its default button.
class QtMessageBoxPresenter final : public win::MessageBoxPresenter {
public:
    int32_t show(const QString& text, int32_t style, const QString& title) override;
    static bool hasScreen();
    // The window a box belongs to: the open modal window, else the active window, else the first
    // shown main window (no tool window); null before any window is shown.
    static QWidget* owner();
    // A box is at least as wide as its title bar needs to show its whole title: the title's text in
    // the title font (titleFont) and the bar's icon and buttons (titleWidth). newBox makes a box that
    // widens itself when shown (fitTitle); build sets up what show() opens: title, text, icon and
    // buttons of the style.
    static QFont titleFont();
    static int titleWidth(const QString& title);
    static QMessageBox* newBox(QWidget* owner);
    static void build(QMessageBox& box, const QString& text, int32_t style, const QString& title);
    static void fitTitle(QMessageBox& box);
};

} // namespace svc
