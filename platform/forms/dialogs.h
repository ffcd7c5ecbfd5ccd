#pragma once
// Every dialog that waits for a person (file open and save, colour, pop-up menu, a modal window of the
// program) goes through one
// replaceable presenter: the program shows real Qt dialogs, tests answer without a person.
// Message boxes have their own presenter (platform/win/msgbox.h). UI thread only.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace forms {

// Open-file-name flags the program uses.
enum FileDialogFlags : int32_t {
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_FILEMUSTEXIST = 0x1000,
    OFN_EXPLORER = 0x80000,
};

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString initDir;
    QString fileName;
    // Pairs of description and pattern separated by "|" ("Videos|*.avi;*.mp4|All|*.*").
    QString filter;
    QString defaultExt;
    int32_t flags = 0;
    QWidget* owner = nullptr;
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // The chosen files as full paths (several only with OFN_ALLOWMULTISELECT); nullopt when cancelled.
    virtual std::optional<QStringList> fileDialog(const FileDialogRequest& request) = 0;
    // The chosen colour (0x00BBGGRR); nullopt when cancelled.
    virtual std::optional<int32_t> colorDialog(int32_t color, int32_t flags, QWidget* owner) = 0;
    // Shows the menu at the mouse and returns the chosen action, or nullptr.
    virtual QAction* popupMenu(QMenu& menu) = 0;
    // Shows a window of the program modally over its owner and returns once it is hidden or gone.
    // The default runs Qt's modal loop; without a screen it returns at once, as if cancelled.
    virtual void modalWindow(QWidget& window, QWidget* owner);
};

// The installed presenter; the default shows Qt dialogs.
DialogPresenter& dialogPresenter();
// Installs a presenter (nullptr: the Qt one again) and returns the previous one.
std::unique_ptr<DialogPresenter> setDialogPresenter(std::unique_ptr<DialogPresenter> p);

// Shows Qt's own dialogs; on a platform without a screen (offscreen, minimal) every dialog counts as
// cancelled instead of waiting for ever.
class QtDialogPresenter final : public DialogPresenter {
public:
    std::optional<QStringList> fileDialog(const FileDialogRequest& request) override;
    std::optional<int32_t> colorDialog(int32_t color, int32_t flags, QWidget* owner) override;
    QAction* popupMenu(QMenu& menu) override;
};

// Whether a dialog, box, modal window or pop-up menu waits for a person now.
bool windowWaiting();
// Closes every one of them: the routine that opened each goes on as if it had been cancelled. A close
// request of the system does this first, so that nothing is torn down under such a routine.
void closeWaitingWindows();

// Qt's dialogs and boxes wait for a person only on a platform with a screen; a test that answers or
// closes them itself lets them open on the offscreen platform too.
bool qtDialogsMayWait();
void setQtDialogsWithoutScreen(bool b);

// The name a save dialog gives back: kept when its extension is one of a type the filter offers;
// otherwise the first extension of the chosen type (0-based) is added, so that the file's name always
// says what it holds ("frame.tif" with only PNG offered becomes "frame.tif.png").
QString savedFileName(const QString& name, const QString& filter, int chosenType);

// "desc|pattern|desc|pattern" as Qt name filters ("desc (pattern pattern)"), each letter of a pattern
// matching both cases as the patterns do on Windows ("*.avi" -> "*.[aA][vV][iI]").
QStringList qtNameFilters(const QString& filter);

} // namespace forms
