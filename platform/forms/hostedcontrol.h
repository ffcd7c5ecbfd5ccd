#pragma once
// What a component offers to be placed in a window as a control: its own widget, created in the
// host's container. Header only, so a component library needs nothing of the forms layer but this.
#include "platform/com/unknown.h"

class QWidget;

namespace forms {

struct IHostedControl : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{3C51E0A8-2B47-4D9E-8F16-7A0D9C4E21B5}");
    using Base = com::IUnknown;

    // Creates the control's window as a child of parent (a top-level window for null) and returns it;
    // the widget belongs to its Qt parent, and the component learns when it is destroyed. A second
    // call returns the window already made. Null when it cannot be made.
    virtual QWidget* CreateControlWindow(QWidget* parent) = 0;
    // The window made, or null.
    virtual QWidget* ControlWindow() = 0;
    // A new control's properties take their defaults (what a host does before first use).
    virtual com::HRESULT InitNew() = 0;
};

} // namespace forms
