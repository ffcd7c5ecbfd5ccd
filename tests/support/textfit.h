#pragma once
// Whether a window shows its texts whole: labels, buttons, check boxes and frame titles as wide as
// their text needs, and every control inside its parent.
#include <QStringList>

class QWidget;

namespace testsupport {

// One line for each text the window shows that would be cut, or control that reaches out of its
// parent; empty when everything fits. Hidden controls are not looked at.
QStringList cutTexts(QWidget& window);

} // namespace testsupport
