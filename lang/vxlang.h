#pragma once
// The language library VxLang: user-interface texts from ".NLS" files by handle, section and id.
// Plain C exports; texts are UTF-8. Call on the user-interface thread only: the handle table and
// the formatting buffer are shared without a lock.
#include <cstdint>

class QMenu;
class QWidget;

#define VXLANG_API extern "C" __attribute__((visibility("default")))

// The property that carries a control id on a dialog's child widget or a menu's QAction
// (an int; separators and pop-ups need none).
#define VEXA_CTRL_ID_PROPERTY "vexaCtrlId"

// Loads <module's folder>/<prefix><language>.NLS (the German file when that fails) into a new handle
// (index < 0) or into the handle `index`. `module` is any address inside the calling shared library
// (null: the program). Returns the handle, -1 when no handle is free, -2 for a bad index, -3 when
// no file could be read (after a message box).
VXLANG_API int32_t vexaSetLanguage(int32_t index, const void* module, int32_t lcid, const char* prefix);
VXLANG_API void vexaFreeLanguage(int32_t handle);
// The entry's text, valid until the handle is reloaded or freed; "" when missing.
VXLANG_API const char* vexaGetNLSString(int32_t handle, int32_t section, int32_t id);
// The text with %1..%4 replaced, in a buffer shared by all calls and overwritten by the next one.
VXLANG_API const char* vexaFormatNLSString(int32_t handle, int32_t section, int32_t id, const char* p1,
                                           const char* p2, const char* p3, const char* p4);
// Copies one field of the text into `buffer` with escapes resolved; always 0.
VXLANG_API int32_t vexaGetString(int32_t handle, int32_t section, int32_t id, int32_t field, char* buffer,
                                 int32_t bufferSize, char separator);
VXLANG_API int32_t vexaTranslateDialog(int32_t handle, QWidget* window, int32_t section);
VXLANG_API int32_t vexaTranslateMenu(int32_t handle, QMenu* menu, int32_t section);
// Removes leading, trailing and doubled separators and empty pop-ups, at every level.
VXLANG_API void vexaPrettyMenu(QMenu* menu);
