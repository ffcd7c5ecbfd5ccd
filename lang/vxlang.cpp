/*
 * Keeps up to 1000 loaded language tables in slots whose index is the handle, and applies their
 * texts to strings, dialogs and menus. vexaSetLanguage fills a slot from a file beside the calling
 * module; the other text exports find the slot through table() and the entry through findEntry.
 * The slots and the formatting buffer are shared state. Exports that can meet an exception catch
 * it, so none reaches a caller through the C interface. When the library is loaded, it may also
 * log its version.
 */
#include "lang/vxlang.h"

#include "lang/nlsfile.h"
#include "platform/win/msgbox.h"
#include "platform/win/privateprofile.h"
#include "platform/win/registry.h"

#include <QAction>
#include <QMenu>
#include <QMetaProperty>
#include <QWidget>
#include <array>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

constexpr int32_t kSlots = 1000;
constexpr std::size_t kMaxPath = 255;
constexpr std::size_t kFormatBytes = 2000;

// UI thread only (no lock): every export is called there.
std::array<std::unique_ptr<vxlang::Table>, kSlots> g_slots;
char g_format[kFormatBytes];

const char* abbreviatedLanguageName(int32_t lcid) {
    static constexpr std::pair<int32_t, const char*> kNames[] = {
        {1025, "ARA"}, {1026, "BGR"}, {1027, "CAT"}, {1028, "CHT"}, {1029, "CSY"}, {1030, "DAN"},
        {1031, "DEU"}, {1032, "ELL"}, {1033, "ENU"}, {1034, "ESP"}, {1035, "FIN"}, {1036, "FRA"},
        {1037, "HEB"}, {1038, "HUN"}, {1040, "ITA"}, {1041, "JPN"}, {1042, "KOR"}, {1043, "NLD"},
        {1044, "NOR"}, {1045, "PLK"}, {1046, "PTB"}, {1048, "ROM"}, {1049, "RUS"}, {1050, "HRV"},
        {1051, "SKY"}, {1053, "SVE"}, {1054, "THA"}, {1055, "TRK"}, {1058, "UKR"}, {1060, "SLV"},
        {1061, "ETI"}, {1062, "LVI"}, {1063, "LTH"}, {2052, "CHS"}, {2055, "DES"}, {2057, "ENG"},
        {2060, "FRB"}, {2064, "ITS"}, {2067, "NLB"}, {2070, "PTG"}, {3079, "DEA"}, {3081, "ENA"},
        {3082, "ESN"}, {3084, "FRC"}, {4108, "FRS"},
    };
    // An unlisted id gives an empty name, so setLanguage tries "<prefix>.NLS" before the German
    // file.
    for (const auto& [id, name] : kNames)
        if (id == lcid)
            return name;
    return "";
}

std::string programPath() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length; a
    // failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

// The file of the shared object that contains `address`; the program for null.
std::string modulePath(const void* address) {
    Dl_info info{};
    // A name without a slash says nothing about the folder, so it counts as the program itself.
    if (!address || !dladdr(address, &info) || !info.dli_fname || !std::strchr(info.dli_fname, '/'))
        return programPath();
    std::error_code ec;
    const auto abs = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : abs.string();
}

vxlang::Table* table(int32_t handle) {
    // Null stands for an index out of range and for a free slot alike, so callers need a single
    // check.
    return handle >= 0 && handle < kSlots ? g_slots[std::size_t(handle)].get() : nullptr;
}

int readFile(vxlang::Table& t, const std::string& path, std::string_view prefix) {
    if (path.size() > kMaxPath) {
        // Cleared as readNlsFile would do on failure, so a reload with too long a path does not
        // keep the old texts.
        t.clear();
        return vxlang::ReadOpenFailed;
    }
    return vxlang::readNlsFile(path, prefix, t);
}

// Loads the wanted language, then the German file, into a new or an existing slot. A reload that
// fails on both leaves its handle valid but with an empty table, so lookups give "" until the next
// successful load.
int32_t setLanguage(int32_t index, const void* module, int32_t lcid, const char* prefixArg) {
    const std::string_view prefix = prefixArg ? prefixArg : "";
    bool taken = false;
    if (index < 0) {
        // Takes the lowest free slot; setting index also ends the loop.
        for (int32_t i = 0; i < kSlots && index < 0; ++i)
            if (!g_slots[std::size_t(i)])
                index = i;
        if (index < 0)
            return -1;
        g_slots[std::size_t(index)] = std::make_unique<vxlang::Table>();
        taken = true;
    } else if (!table(index)) {
        return -2;
    }
    vxlang::Table& t = *g_slots[std::size_t(index)];

    std::string fallback;
    try {
        std::string folder = modulePath(module);
        folder.erase(folder.rfind('/') + 1); // npos + 1 == 0: no folder at all
        // Prefix "COM_" and lcid 1033 give "COM_ENU.NLS" in the module's folder. The prefix is
        // also the tag that the file's header must carry.
        const std::string path = folder + std::string(prefix) + abbreviatedLanguageName(lcid) + ".NLS";
        if (readFile(t, path, prefix) == vxlang::ReadOk)
            return index;
        fallback = folder + std::string(prefix) + "DEU.NLS";
        if (readFile(t, fallback, prefix) == vxlang::ReadOk)
            return index;
    } catch (...) {
        t.clear();
        if (taken)
            g_slots[std::size_t(index)].reset();
        throw;
    }

    // The caller never learns a new handle that failed, so nobody could free it.
    if (taken)
        g_slots[std::size_t(index)].reset();
    win::messageBoxPresenter().show(QStringLiteral("Cannot read language file ") +
                                        QString::fromStdString(fallback),
                                    win::MB_OK, QStringLiteral("Error"));
    return -3;
}

QString entryText(const vxlang::Entry& e) {
    return QString::fromUtf8(e.text.data(), qsizetype(e.text.size()));
}

// Windows sets a child's text whatever kind of control it is; here the widget's own text property.
void setControlText(QWidget* w, const QString& text) {
    const QMetaObject* mo = w->metaObject();
    // The order matters only for a widget that has both properties. One with neither, or with
    // read-only ones, gets the text as its window title.
    for (const char* name : {"text", "title"}) {
        const int i = mo->indexOfProperty(name);
        if (i >= 0 && mo->property(i).isWritable()) {
            mo->property(i).write(w, text);
            return;
        }
    }
    w->setWindowTitle(text);
}

// 0 for a separator or an item without an id, -1 for a pop-up, else the command id.
int32_t itemId(const QAction* a) {
    if (a->isSeparator())
        return 0;
    if (a->menu())
        return -1;
    bool ok = false;
    const int id = a->property(VEXA_CTRL_ID_PROPERTY).toInt(&ok);
    return ok ? id : 0;
}

// Pop-ups have no id of their own, so they are numbered from 1 in the order they are met, each
// before its contents. The counter is shared by all levels: File is 1, a Recent pop-up inside it
// 2, and Edit after it 3. Moving a pop-up therefore shifts which texts the later ones get.
void translateMenuLevel(const vxlang::Table& t, QMenu* menu, int32_t section, int32_t& counter) {
    const QList<QAction*> items = menu->actions(); // the count is taken once
    for (QAction* a : items) {
        const int32_t id = itemId(a);
        if (id == -1) {
            const int32_t popupId = counter++;
            translateMenuLevel(t, a->menu(), section, counter);
            if (const vxlang::Entry* e = vxlang::findEntry(t, section, popupId))
                a->setText(entryText(*e));
        } else if (id != 0) {
            if (const vxlang::Entry* e = vxlang::findEntry(t, section, id)) {
                // A command shows only the part before the first '|'. The buffer holds the longest
                // text a file may contain, NUL included.
                char field[vxlang::kMaxTextBytes];
                vxlang::extractField(e->text.c_str(), 0, field, sizeof field, '|');
                a->setText(QString::fromUtf8(field));
            }
        }
    }
}

void removeItem(QMenu* menu, QAction* a) {
    menu->removeAction(a);
    // Deleting an item destroys what the menu owns, as deleting a menu item does.
    if (QMenu* sub = a->menu()) {
        // A submenu owns its menu action, so deleting the submenu also deletes a. Items with
        // another parent are only taken out of this menu and stay alive.
        if (sub->parent() == menu)
            delete sub;
    } else if (a->parent() == menu) {
        delete a;
    }
}

// Submenus are cleaned first, so one that held only separators is already empty when its own turn
// comes. For separator, A, separator, empty pop-up, separator, the leading separator goes, then
// the pop-up, then the second of the two separators now adjacent, then the one left at the end: A
// remains.
void prettyMenu(QMenu* menu) {
    for (qsizetype pos = 0;;) {
        const QList<QAction*> items = menu->actions();
        if (pos >= items.size())
            return;
        QAction* a = items[pos];
        QMenu* sub = a->menu();
        if (sub)
            prettyMenu(sub);
        bool drop = false;
        if (a->isSeparator())
            drop = pos == 0 || items[pos - 1]->isSeparator() || pos == items.size() - 1;
        else if (sub)
            drop = sub->actions().isEmpty();
        if (drop) {
            removeItem(menu, a);
            // A removal can make an earlier separator doubled or last, so the scan starts again.
            // It ends because each restart follows a shorter list.
            pos = 0;
        } else {
            ++pos;
        }
    }
}

#ifndef VXLANG_FILE_VERSION_LS
#define VXLANG_FILE_VERSION_LS 0
#endif

// Records which build of this library the host loaded, for support, when "CheckLog" names an ini file.
void logComponentVersion() {
    const auto log = win::reg::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\VEXA\\Components"),
                                     QStringLiteral("CheckLog"));
    if (!log)
        return;
    // The address of one of its own exports makes modulePath name this library rather than the
    // program. The program's path becomes the ini section and the library's path the key.
    const std::string self = modulePath(reinterpret_cast<const void*>(&vexaSetLanguage));
    win::writePrivateProfileString(QString::fromStdString(programPath()), QString::fromStdString(self),
                                   QString::number(static_cast<int32_t>(VXLANG_FILE_VERSION_LS)), *log);
}

[[gnu::constructor]] void onLoad() {
    try {
        logComponentVersion();
    } catch (...) {
    }
}

} // namespace

int32_t vexaSetLanguage(int32_t index, const void* module, int32_t lcid, const char* prefix) {
    try {
        return setLanguage(index, module, lcid, prefix);
    } catch (...) {
        return -3;
    }
}

void vexaFreeLanguage(int32_t handle) {
    // A bad or already freed handle is ignored. Freeing ends the life of texts returned by
    // vexaGetNLSString, and the slot can be given out again.
    if (table(handle))
        g_slots[std::size_t(handle)].reset();
}

const char* vexaGetNLSString(int32_t handle, int32_t section, int32_t id) {
    const vxlang::Table* t = table(handle);
    const vxlang::Entry* e = t ? vxlang::findEntry(*t, section, id) : nullptr;
    return e ? e->text.c_str() : "";
}

const char* vexaFormatNLSString(int32_t handle, int32_t section, int32_t id, const char* p1, const char* p2,
                                const char* p3, const char* p4) {
    try {
        const char* params[4] = {p1, p2, p3, p4};
        const std::string out =
            vxlang::formatText(vexaGetNLSString(handle, section, id), params, kFormatBytes - 1);
        // The result is complete before the shared buffer is overwritten, so a parameter may point
        // to the text of an earlier call. At most 1999 bytes plus the NUL fit exactly.
        std::memcpy(g_format, out.c_str(), out.size() + 1);
    } catch (...) {
        g_format[0] = 0;
    }
    return g_format;
}

int32_t vexaGetString(int32_t handle, int32_t section, int32_t id, int32_t field, char* buffer,
                      int32_t bufferSize, char separator) {
    // A bad handle leaves the buffer untouched, while a missing entry writes an empty string.
    if (!table(handle) || bufferSize <= 0)
        return 0;
    vxlang::extractField(vexaGetNLSString(handle, section, id), field, buffer, std::size_t(bufferSize),
                         separator);
    return 0;
}

int32_t vexaTranslateDialog(int32_t handle, QWidget* window, int32_t section) {
    const vxlang::Table* t = table(handle);
    if (!t)
        return -1;
    if (!window)
        return 0;
    try {
        // Id 0 of the section holds the window title, which is why children need an id above 0.
        // Widgets nested deeper than direct children are not translated.
        if (const vxlang::Entry* e = vxlang::findEntry(*t, section, 0))
            window->setWindowTitle(entryText(*e));
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            bool ok = false;
            const int id = child->property(VEXA_CTRL_ID_PROPERTY).toInt(&ok);
            if (!ok || id <= 0)
                continue;
            if (const vxlang::Entry* e = vxlang::findEntry(*t, section, id))
                setControlText(child, entryText(*e));
        }
    } catch (...) {
    }
    return 0;
}

int32_t vexaTranslateMenu(int32_t handle, QMenu* menu, int32_t section) {
    const vxlang::Table* t = table(handle);
    if (!t)
        return -1;
    if (!menu)
        return 0;
    try {
        int32_t counter = 1;
        translateMenuLevel(*t, menu, section, counter);
    } catch (...) {
    }
    return 0;
}

void vexaPrettyMenu(QMenu* menu) {
    if (!menu)
        return;
    try {
        prettyMenu(menu);
    } catch (...) {
    }
}
