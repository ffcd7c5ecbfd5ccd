#pragma once
// What the views and the view controller reach of the main window. The main window implements it;
// tests give small stand-ins. UI thread only.

class FrmMainIface {
public:
    virtual ~FrmMainIface() = default;
    // Recomputes the enabled and pressed state of every menu entry and toolbar button.
    virtual void ctrls_enable() = 0;
    // The playback speed factor the speed slider is set to: 3.0 down to 0.1, 1.0 in the middle. Read
    // on every playback pass, so a move of the slider acts on running playback.
    virtual float m_sldTbMainVidSpeed_valScale() = 0;
};
