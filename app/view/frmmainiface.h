#pragma once
// What the views and the view controller reach of the main window. The main window implements it;
// tests give small stand-ins. UI thread only.

class FrmMainIface {
public:
    virtual ~FrmMainIface() = default;
    // Recomputes the enabled and pressed state of every menu entry and toolbar button.
    virtual void ctrls_enable() = 0;
};
