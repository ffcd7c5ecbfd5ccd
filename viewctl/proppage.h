#pragma once
// The control's property page: its zoom and its frame-update switch, with the texts of the control's
// language file. Shown without waiting (a person closes it), so nothing blocks. UI thread only.
class QWidget;

namespace vxvview {

class CVViewCtrl;

// Opens the page for the control; the page keeps the control alive while it is open.
void showPropertyPage(CVViewCtrl* ctrl, QWidget* parent);

} // namespace vxvview
