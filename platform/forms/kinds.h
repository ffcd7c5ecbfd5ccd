#pragma once
// The control kinds built into the forms layer, each backed by a Qt widget. ProgIDs and type names:
//   "VB.PictureBox" PictureBox, "VB.Label" Label, "VB.Line" Line, "VB.Shape" Shape, "VB.Image" Image,
//   "VB.Timer" Timer (class FormTimer), "UniToolboxVB.UniCheck" UniCheck, "UniToolbox.UniLabel.10" UniLabel,
//   "UniToolbox.UniButton.10" UniButton, "UniToolbox.UniFrame.10" UniFrame,
//   "UniToolbox.UniCaption.10" UniCaption, "UniToolbox.UniText.10" UniText,
//   "UniToolbox.UniCombo.10" UniCombo, "UniToolbox.UniListView.10" UniListView,
//   "UniToolbox.UniImageList.10" UniImageList, "UniToolbox.UniMenu.10" UniMenu,
//   "MSComctlLib.Slider" Slider, "MSComDlg.CommonDialog" CommonDialog.
// UI thread only.
#include "platform/forms/control.h"

#include <QPixmap>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QSlider;
class QToolButton;

namespace forms {

// A picture box: holds a picture and other controls; raises Click on a left-button release.
class PictureBox : public Control {
    Q_OBJECT
    Q_PROPERTY(QPixmap Picture READ picture WRITE setPicture)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(int BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(int Appearance READ appearance WRITE setAppearance)
    Q_PROPERTY(int ScaleMode READ scaleMode WRITE setScaleMode)
    Q_PROPERTY(int ScaleWidth READ scaleWidth)
    Q_PROPERTY(int ScaleHeight READ scaleHeight)
public:
    explicit PictureBox(const ControlInit& init, const QString& typeName = QStringLiteral("PictureBox"));
    QWidget* containerWidget() const override { return widget(); }
    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap& p);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool b);
    int borderStyle() const { return m_borderStyle; }
    void setBorderStyle(int s);
    int appearance() const { return m_appearance; }
    void setAppearance(int a) { m_appearance = a; }
    // Coordinates are always pixels here; the mode is kept for the callers that set it.
    int scaleMode() const { return m_scaleMode; }
    // The inner size, without the border.
    int scaleWidth() const;
    int scaleHeight() const;
    void setScaleMode(int m) { m_scaleMode = m; }

protected:
    QLabel& label() const;

private:
    QPixmap m_picture;
    bool m_autoSize = false;
    int m_borderStyle = 1;
    int m_appearance = 1;
    int m_scaleMode = 3;
};

// An image: a picture, stretched to the control's size when Stretch is set. Holds no controls.
class Image : public PictureBox {
    Q_OBJECT
    Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)
public:
    explicit Image(const ControlInit& init);
    QWidget* containerWidget() const override { return nullptr; }
    bool stretch() const { return m_stretch; }
    void setStretch(bool s);

private:
    bool m_stretch = false;
};

// A text label ("Label" and "UniLabel").
class Label : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(int BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(int ForeColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(int Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString FontName READ fontName WRITE setFontName)
    Q_PROPERTY(double FontSize READ fontSize WRITE setFontSize)
public:
    Label(const ControlInit& init, const QString& typeName);
    QString caption() const;
    void setCaption(const QString& c);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool b);
    int borderStyle() const { return m_borderStyle; }
    void setBorderStyle(int s);
    int foreColor() const { return m_foreColor; }
    void setForeColor(int c);
    int alignment() const { return m_alignment; }
    void setAlignment(int a); // 0 left, 1 right, 2 centre
    QString fontName() const;
    void setFontName(const QString& n);
    double fontSize() const;
    void setFontSize(double s);

protected:
    QLabel& label() const;
    void fit();

private:
    bool m_autoSize = false;
    int m_borderStyle = 0;
    int m_foreColor = SysColorWindowText;
    int m_alignment = 0;
};

// A caption bar of a tool window.
class UniCaption : public Label {
    Q_OBJECT
public:
    explicit UniCaption(const ControlInit& init);
};

// A figure drawn in BorderColor with a pen BorderWidth pixels wide (at least 1), through which mouse
// events reach what lies below.
class Outline : public Control {
    Q_OBJECT
    Q_PROPERTY(int BorderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
public:
    int borderColor() const { return m_color; }
    void setBorderColor(int c);
    int borderWidth() const { return m_width; }
    void setBorderWidth(int w);

protected:
    // line: a line between two ends; else a rectangle outline.
    Outline(const ControlInit& init, const QString& typeName, bool line);
    // Draws the figure again after a change of colour or width.
    virtual void redraw() = 0;
    int m_color = 0;
    int m_width = 1;
};

// A straight line from (X1, Y1) to (X2, Y2) in the container's pixels.
class Line : public Outline {
    Q_OBJECT
    Q_PROPERTY(int X1 READ x1 WRITE setX1)
    Q_PROPERTY(int Y1 READ y1 WRITE setY1)
    Q_PROPERTY(int X2 READ x2 WRITE setX2)
    Q_PROPERTY(int Y2 READ y2 WRITE setY2)
public:
    explicit Line(const ControlInit& init);
    int x1() const { return m_x1; }
    int y1() const { return m_y1; }
    int x2() const { return m_x2; }
    int y2() const { return m_y2; }
    void setX1(int v);
    void setY1(int v);
    void setX2(int v);
    void setY2(int v);
    void Move(int left, int top, int width = -1, int height = -1) override;

protected:
    void redraw() override;

private:
    int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};

// A rectangle outline (Shape 0) that lets mouse events through to what lies below.
class Shape : public Outline {
    Q_OBJECT
    Q_PROPERTY(int BackStyle READ backStyle WRITE setBackStyle)
    Q_PROPERTY(int Shape READ shape WRITE setShape)
public:
    explicit Shape(const ControlInit& init);
    int backStyle() const { return m_backStyle; }
    void setBackStyle(int s); // 0 transparent, 1 opaque
    int shape() const { return m_shape; }
    void setShape(int s) { m_shape = s; }
    void setBackColor(int c) override;

protected:
    void redraw() override;

private:
    int m_backStyle = 0;
    int m_shape = 0;
};

// A control without a face: its widget stays hidden and Visible reads false.
class Faceless : public Control {
    Q_OBJECT
public:
    bool visible() const override { return false; }
    void setVisible(bool) override {}

protected:
    Faceless(const ControlInit& init, const QString& typeName);
};

// A timer: raises Timer every Interval milliseconds while Enabled; an Interval of 0 stops it.
class FormTimer : public Faceless {
    Q_OBJECT
    Q_PROPERTY(int Interval READ interval WRITE setInterval)
public:
    explicit FormTimer(const ControlInit& init);
    void setEnabled(bool e) override;
    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool running() const { return m_timer.isActive(); }
    void detach() override;
signals:
    void Timer();

private:
    void update();
    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true;
};

// A two-state toolbar button with normal, disabled and hot pictures. A user's click toggles Value
// and raises Click; a change of Value from code raises Click as well.
class UniCheck : public Control {
    Q_OBJECT
    Q_PROPERTY(int Value READ value WRITE setValue)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int Appearance READ appearance WRITE setAppearance)
    Q_PROPERTY(QPixmap PictureNormal READ pictureNormal WRITE setPictureNormal)
    Q_PROPERTY(QPixmap PictureDisabled READ pictureDisabled WRITE setPictureDisabled)
    Q_PROPERTY(QPixmap PictureHot READ pictureHot WRITE setPictureHot)
    Q_PROPERTY(int ButtonStyle READ buttonStyle WRITE setButtonStyle)
public:
    // Dispatch id of ButtonStyle.
    static constexpr int32_t DispIdButtonStyle = 0x68030002;
    explicit UniCheck(const ControlInit& init);
    // 1: a flat picture button (pictures only, pressed state shown sunken); 0: with a frame.
    int buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(int s);
    int value() const { return m_value; }
    void setValue(int v);
    QString caption() const;
    void setCaption(const QString& c);
    int appearance() const { return m_appearance; }
    void setAppearance(int a) { m_appearance = a; }
    QPixmap pictureNormal() const { return m_normal; }
    QPixmap pictureDisabled() const { return m_disabled; }
    QPixmap pictureHot() const { return m_hot; }
    void setPictureNormal(const QPixmap& p);
    void setPictureDisabled(const QPixmap& p);
    void setPictureHot(const QPixmap& p);
    // A click as the user makes it (tests and keyboard).
    void userClick();
    // Shown without the access-key marks of the text ("&Undo" as "Undo", "&&" as "&").
    void setToolTipText(const QString& t) override;

protected:
    QString memberOfDispId(int32_t id) const override;

private:
    QToolButton& button() const;
    void updateIcon();
    int m_buttonStyle = 0;
    int m_value = 0;
    int m_appearance = 1;
    QPixmap m_normal, m_disabled, m_hot;
};

// A push button; raises Click.
class UniButton : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
public:
    explicit UniButton(const ControlInit& init);
    QString caption() const;
    void setCaption(const QString& c);
    void userClick();
};

// A frame with a caption that holds other controls.
class UniFrame : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
public:
    explicit UniFrame(const ControlInit& init);
    QWidget* containerWidget() const override { return widget(); }
    QString caption() const;
    void setCaption(const QString& c);
};

// A one-line text box; raises Change when its text changes.
class UniText : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit UniText(const ControlInit& init);
    QString text() const;
    void setText(const QString& t);
signals:
    void Change();

private:
    QLineEdit& edit() const;
};

// A combo box whose items carry a 32-bit item data. Changing an item's text clears its item data.
class UniCombo : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int ListIndex READ listIndex WRITE setListIndex)
    Q_PROPERTY(int ListCount READ listCount)
    Q_PROPERTY(int Style READ style WRITE setStyle)
public:
    explicit UniCombo(const ControlInit& init);
    void AddItem(const QString& text);
    void RemoveItem(int index);
    void Clear();
    int listCount() const;
    // 0-based; raise error 381 outside the list.
    QString List(int index) const;
    void setList(int index, const QString& text);
    int32_t ItemData(int index) const;
    void setItemData(int index, int32_t data);
    int NewIndex() const { return m_newIndex; }
    int listIndex() const;
    void setListIndex(int i);
    QString text() const;
    void setText(const QString& t);
    int style() const { return m_style; }
    void setStyle(int s); // 0 editable, 2 list only
signals:
    void Change();

private:
    QComboBox& combo() const;
    void check(int index) const;
    int m_newIndex = -1;
    int m_style = 2;
};

// Pictures for list views, 1-based.
class UniImageList : public Faceless {
    Q_OBJECT
    Q_PROPERTY(int Count READ count)
public:
    explicit UniImageList(const ControlInit& init);
    int Add(const QPixmap& p); // returns the new 1-based index
    int count() const { return int(m_images.size()); }
    QPixmap picture(int index) const; // null outside the list

private:
    std::vector<QPixmap> m_images;
};

struct ListSubItem {
    QString Text;
    QString Tag;
};

class UniListView;

// One row of a list view.
class ListItem {
public:
    const QString& Key() const { return m_key; }
    QString Text() const { return m_text; }
    void setText(const QString& t);
    QString Tag;
    int Icon = 0;
    int SmallIcon = 0;
    std::vector<ListSubItem> ListSubItems;
    bool Selected() const;
    void setSelected(bool s);

private:
    friend class ListItems;
    friend class UniListView;
    QString m_key;
    QString m_text;
    QListWidgetItem* m_row = nullptr; // owned by the list widget
    UniListView* m_view = nullptr;
};

// The items of a list view in order; positions are 1-based.
class ListItems {
public:
    explicit ListItems(UniListView& view) : m_view(view) {}
    // Raises 35602 when the key is in use (an empty key is allowed any number of times).
    ListItem& Add(const QString& key, const QString& text, int icon = 0, int smallIcon = 0);
    int Count() const { return int(m_items.size()); }
    ListItem& Item(int position); // raises 35600 outside 1..Count
    void Clear();

private:
    UniListView& m_view;
    std::deque<ListItem> m_items;
};

class UniListView : public Control {
    Q_OBJECT
public:
    explicit UniListView(const ControlInit& init);
    ListItems& listItems() { return m_items; }
    void setIcons(UniImageList* images);
    void setSmallIcons(UniImageList* images);
    // The selected item, or nullptr.
    ListItem* SelectedItem();
    QListWidget& list() const;
    void refreshIcon(ListItem& item);
signals:
    void ItemClick(int position);

private:
    ListItems m_items;
    QPointer<UniImageList> m_icons, m_smallIcons;
};

class UniMenu;

// One entry of a menu control, found by its key.
class MenuItem {
public:
    const QString& Key() const { return m_key; }
    const QString& ParentKey() const { return m_parentKey; }
    QString Caption() const;
    void setCaption(const QString& c);
    QString Tag;
    bool Enabled() const;
    void setEnabled(bool e);
    bool Checked() const;
    void setChecked(bool c);
    bool Visible() const;
    void setVisible(bool v);
    QAction* action() const { return m_action; }
    QMenu* subMenu() const { return m_sub; }

private:
    friend class MenuItems;
    QString m_key;
    QString m_parentKey;
    QAction* m_action = nullptr; // owned by the menu widget
    QMenu* m_sub = nullptr;
};

class MenuItems {
public:
    explicit MenuItems(UniMenu& menu) : m_menu(menu) {}
    // Adds an entry under the parent key (empty: the menu bar). Raises 35602 for a key in use and
    // 35601 for an unknown parent. A caption "-" makes a separator.
    MenuItem& Add(const QString& key, const QString& caption, const QString& parentKey = QString());
    MenuItem* find(const QString& key);
    MenuItem& Item(const QString& key); // raises 35601 when missing
    int Count() const { return int(m_items.size()); }
    MenuItem& at(int i) { return *m_items.at(std::size_t(i)); }

private:
    UniMenu& m_menu;
    std::vector<std::unique_ptr<MenuItem>> m_items;
};

// A keyed menu: the window's menu bar plus pop-up menus. A chosen entry raises MenuClick and then
// MenuSelect.
class UniMenu : public Control {
    Q_OBJECT
public:
    explicit UniMenu(const ControlInit& init);
    ~UniMenu() override;
    MenuItems& Menus() { return m_items; }
    // Shows the entry's sub-menu as a context menu; returns when it closes, after the events.
    void PopupMenu(const QString& key);
    QMenuBar& bar() const;
    void choose(MenuItem& item);
signals:
    void MenuClick(forms::MenuItem* item);
    void MenuSelect(forms::MenuItem* item);

private:
    MenuItems m_items;
};

// A horizontal slider. Change: a new value from code or at the end of a move; Scroll: every move the
// user makes (dragging, a click beside the handle, keys); Click: a press of the mouse on the handle.
class Slider : public Control {
    Q_OBJECT
    Q_PROPERTY(int Min READ min WRITE setMin)
    Q_PROPERTY(int Max READ max WRITE setMax)
    Q_PROPERTY(int Value READ value WRITE setValue)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(int SmallChange READ smallChange WRITE setSmallChange)
    Q_PROPERTY(int LargeChange READ largeChange WRITE setLargeChange)
    Q_PROPERTY(int TickStyle READ tickStyle WRITE setTickStyle)
public:
    explicit Slider(const ControlInit& init);
    int min() const;
    int max() const;
    int value() const;
    void setMin(int v);
    void setMax(int v);
    void setValue(int v);
    QString text() const { return m_text; }
    // Shown beside the handle while the user drags it.
    void setText(const QString& t);
    int smallChange() const;
    void setSmallChange(int v);
    int largeChange() const;
    void setLargeChange(int v);
    int tickStyle() const { return m_tickStyle; }
    void setTickStyle(int s);
    QSlider& slider() const;
    // Dispatch ids: 5 LargeChange, 9 TickStyle (3: no ticks).
    static constexpr int32_t DispIdLargeChange = 5;
    static constexpr int32_t DispIdTickStyle = 9;
signals:
    void Change();
    void Scroll();

protected:
    QString memberOfDispId(int32_t id) const override;

private:
    QString m_text;
    int m_tickStyle = 0;
    bool m_userMove = false; // a user's action is about to change the value
};

// The common dialog: open (with multiple selection), save and colour. Shown through the dialog
// presenter (dialogs.h). With CancelError set, cancelling raises error 32755.
class CommonDialog : public Faceless {
    Q_OBJECT
    Q_PROPERTY(bool CancelError MEMBER m_cancelError)
    Q_PROPERTY(QString DialogTitle MEMBER m_title)
    Q_PROPERTY(QString FileName MEMBER m_fileName)
    Q_PROPERTY(QString Filter MEMBER m_filter)
    Q_PROPERTY(int Flags MEMBER m_flags)
    Q_PROPERTY(QString InitDir MEMBER m_initDir)
    Q_PROPERTY(QString DefaultExt MEMBER m_defaultExt)
    Q_PROPERTY(int Color MEMBER m_color)
public:
    explicit CommonDialog(const ControlInit& init);
    void ShowOpen();
    void ShowSave();
    void ShowColor();

    bool m_cancelError = false;
    QString m_title, m_fileName, m_filter, m_initDir, m_defaultExt;
    int m_flags = 0;
    int m_color = 0;

private:
    void showFile(bool save);
    // Raises 32755 when CancelError is set.
    void cancelled() const;
};

} // namespace forms
