#pragma once
// What the settings dialogs of the derived videos share: design positions in twips, numbers as the
// user's locale writes them, and the caption bar that stands in for a system title bar.
// UI thread only.
#include <QString>
#include <cstdint>

class QRect;

namespace forms {
class Control;
class Form;
class UniCaption;
} // namespace forms

namespace viewctrl {

// Pixels of a design position in twips (15 to a pixel at 96 dots an inch).
constexpr int tw(int twips) {
    return (twips + 7) / 15;
}

// Height of the caption bar in pixels.
constexpr int kCaptionH = 18;

// Adds a control laid out at design time: shown, at `px` (pixels of its container).
forms::Control* addCtrl(forms::Form& form, const char* progId, const char* name, const QRect& px,
                        forms::Control* container = nullptr);
// Gives a label or frame the text of the current language for the string id in its Tag.
void setDesignText(forms::Control& ctl);

// The number's usual text in the user's locale ("0.5", "0,5").
QString numText(double v);
QString numText(int32_t v);

// Makes `window` a tool window without a system title bar: `cpt`, across its top, moves it when
// dragged and closes it with the close button at its right end (object name "btnClose").
void captionBar_attach(forms::Form& window, forms::UniCaption& cpt);

} // namespace viewctrl
