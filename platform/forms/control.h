#pragma once
// A run-time control of a window: a QObject whose members are reachable by name (Q_PROPERTY) and whose
// events are Qt signals, backed by one Qt widget. Coordinates are pixels of the container.
// UI thread only.
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>

namespace forms {

class Form;

// Error numbers the forms layer raises (as win::RuntimeError).
enum FormsError : int32_t {
    ErrCancel = 32755, // a common dialog was cancelled with CancelError set
    ErrInvalidClassString = 711,
    ErrNameInUse = 727,
    ErrControlNotFound = 730,
    ErrInvalidPicture = 481,
    ErrNotAContainer = 5,
};

// Colours are 0x00BBGGRR; values with the high bit set name a system colour (0x80000000 | index).
constexpr int32_t SysColorButtonFace = int32_t(0x8000000F);
constexpr int32_t SysColorGrayText = int32_t(0x80000011);
constexpr int32_t SysColorWindow = int32_t(0x80000005);
constexpr int32_t SysColorWindowText = int32_t(0x80000008);
QColor toQColor(int32_t color);
int32_t fromQColor(const QColor& c);

// Everything a control factory gets to build one control.
struct ControlInit {
    QString progId;
    QString name;
    Form* form = nullptr;
    QWidget* parent = nullptr; // the widget the control's widget lives in
};

class Control : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(QString Tag READ tag WRITE setTag)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(QString ToolTipText READ toolTipText WRITE setToolTipText)
    Q_PROPERTY(int BackColor READ backColor WRITE setBackColor)
    Q_PROPERTY(int MousePointer READ mousePointer WRITE setMousePointer)
    Q_PROPERTY(QPixmap MouseIcon READ mouseIcon WRITE setMouseIcon)

public:
    Control(const ControlInit& init, QString typeName);
    ~Control() override;

    const QString& name() const { return m_name; }
    const QString& progId() const { return m_progId; }
    // The kind's name as the program asks for it ("PictureBox", "UniCheck", ...).
    const QString& typeName() const { return m_typeName; }
    Form* form() const { return m_form; }

    // Late-bound member access; raises error 438 when the control has no such member. Kinds whose
    // members live elsewhere (a hosted component) answer them first.
    virtual QVariant get(const QString& member) const;
    virtual void set(const QString& member, const QVariant& value);
    virtual bool hasMember(const QString& member) const;
    // Members reached by dispatch id; raises 438 for an id the control does not know.
    void setByDispId(int32_t dispId, const QVariant& value);
    QVariant getByDispId(int32_t dispId) const;

    QString tag() const { return m_tag; }
    void setTag(const QString& t) { m_tag = t; }
    virtual bool visible() const;
    virtual void setVisible(bool v);
    bool enabled() const;
    virtual void setEnabled(bool e);
    int left() const;
    int top() const;
    int width() const;
    int height() const;
    void setLeft(int v);
    void setTop(int v);
    void setWidth(int v);
    void setHeight(int v);
    // Moves and sizes; a negative width or height keeps the current one.
    virtual void Move(int left, int top, int width = -1, int height = -1);
    // 0 brings the control to the front of its container, 1 sends it to the back.
    void ZOrder(int position = 0);
    QString toolTipText() const;
    virtual void setToolTipText(const QString& t);
    int backColor() const { return m_backColor; }
    virtual void setBackColor(int c);
    // 0 the default pointer, 1 the arrow, 2 the crosshair, 11 the hourglass, 99 the MouseIcon.
    int mousePointer() const { return m_mousePointer; }
    void setMousePointer(int p);
    QPixmap mouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const QPixmap& icon);

    // The widget that backs the control (nullptr once it was destroyed with its container).
    QWidget* widget() const { return m_widget; }
    // The widget that holds the controls placed inside this one; nullptr when it holds none.
    virtual QWidget* containerWidget() const { return nullptr; }

    // Taken out of its window's collection: no more events, the widget disappears at once.
    virtual void detach();
    bool detached() const { return m_detached; }

signals:
    void Click();
    // After the MouseDown of a double click's second press, in place of its Click.
    void DblClick();
    // Every press, the second of a double click too. Button: 1 left, 2 right, 4 middle; Shift: 1 Shift,
    // 2 Ctrl, 4 Alt; X, Y in pixels.
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void Resize();

protected:
    // The member behind a dispatch id, or an empty text.
    virtual QString memberOfDispId(int32_t) const { return QString(); }
    // Subclasses create their widget in the given parent and hand it over here.
    void setWidget(QWidget* w);
    QWidget& w() const;
    // Whether a release of the left button inside the widget raises Click.
    void setClickOnRelease(bool b) { m_clickOnRelease = b; }
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    // The member behind a dispatch id; raises 438 for an id the control does not know.
    QString knownMemberOfDispId(int32_t dispId) const;

    QString m_name;
    QString m_progId;
    QString m_typeName;
    Form* m_form;
    QPointer<QWidget> m_widget;
    QString m_tag;
    int m_backColor = SysColorButtonFace;
    int m_mousePointer = 0;
    QPixmap m_mouseIcon;
    bool m_clickOnRelease = false;
    bool m_detached = false;
    int m_buttonsDown = 0;
};

} // namespace forms
