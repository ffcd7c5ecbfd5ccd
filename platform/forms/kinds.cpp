/*
 * Implements the control kinds, each around one Qt widget that its constructor creates and hands
 * to setWidget. Properties are translated into widget settings, with the program's own numbers
 * kept in members where Qt has no equivalent, and Qt signals are turned into the control's events.
 * Accessors such as label() and slider() cast w() back without a check, so they depend on the
 * widget type the constructor chose. Dialogs and pop-up menus go through dialogPresenter(), which
 * may run a nested event loop before it returns.
 */
#include "platform/forms/kinds.h"

#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/raise.h"

#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <utility>

namespace forms {
using detail::fail;
using detail::invalidValue;

namespace {

// Paints a line or a rectangle outline in the control's colour.
class OutlineWidget final : public QWidget {
public:
    enum Kind { LineKind, RectKind };
    OutlineWidget(QWidget* parent, Kind k) : QWidget(parent), kind(k) {}
    Kind kind;
    QPoint a, b; // line ends in widget coordinates
    QColor color = Qt::black;
    int penWidth = 1;
    // Only rectangles use opaque and fill; a line returns from paintEvent before they are read.
    bool opaque = false;
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QPen pen(color);
        pen.setWidth(penWidth);
        if (kind == LineKind) {
            // Flat caps end the stroke at a and b instead of half a pen width beyond them.
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(a, b);
            return;
        }
        if (opaque)
            p.fillRect(rect(), fill);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The pen is centred on the rectangle's edge, so the rectangle shrinks to keep the whole
        // stroke inside the widget. In a widget 100 wide with penWidth 3, h is 1: the rectangle
        // starts at x 1 and is 97 wide, its right edge falls on x 98, and the stroke covers 0 to
        // 99.
        const int h = penWidth / 2;
        p.drawRect(rect().adjusted(h, h, -(penWidth - h), -(penWidth - h)));
    }
};

// Valid only for Line and Shape, whose shared constructor creates an OutlineWidget; the cast
// itself checks nothing.
OutlineWidget& outline(QWidget& w) {
    return static_cast<OutlineWidget&>(w);
}

} // namespace

// ---- PictureBox, Image ----

PictureBox::PictureBox(const ControlInit& init, const QString& typeName) : Control(init, typeName) {
    auto* l = new QLabel(init.parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFrameShape(QFrame::StyledPanel);
    // A press on a picture is its own event only: passed on, its container would raise one more
    // (a click on a view's Play button would also select that view alone).
    l->setAttribute(Qt::WA_NoMousePropagation);
    setWidget(l);
    // A QLabel has no clicked signal, so the base class raises Click from the mouse release.
    setClickOnRelease(true);
}

QLabel& PictureBox::label() const {
    return static_cast<QLabel&>(w());
}

int PictureBox::scaleWidth() const {
    // The frame is left out, so with a border this is less than width().
    return label().contentsRect().width();
}

int PictureBox::scaleHeight() const {
    return label().contentsRect().height();
}

// A null picture clears the label but leaves its size alone, even with auto-size on.
void PictureBox::setPicture(const QPixmap& p) {
    m_picture = p;
    label().setPixmap(p);
    if (m_autoSize && !p.isNull())
        label().resize(p.size());
}

void PictureBox::setAutoSize(bool b) {
    m_autoSize = b;
    if (b && !m_picture.isNull())
        label().resize(m_picture.size());
}

void PictureBox::setBorderStyle(int s) {
    // The number is kept as given, but any value other than 0 draws the same panel.
    m_borderStyle = s;
    label().setFrameShape(s ? QFrame::StyledPanel : QFrame::NoFrame);
}

Image::Image(const ControlInit& init) : PictureBox(init, QStringLiteral("Image")) {
    // The PictureBox constructor has already given the label a frame; an Image starts without one.
    setBorderStyle(0);
    w().setAutoFillBackground(false);
}

void Image::setStretch(bool s) {
    m_stretch = s;
    // Stretching fills the label in both directions without keeping the picture's proportions.
    // Otherwise the picture is drawn at its own size from the top left corner.
    label().setScaledContents(s);
}

// ---- Label, UniLabel, UniCaption ----

Label::Label(const ControlInit& init, const QString& typeName) : Control(init, typeName) {
    auto* l = new QLabel(init.parent);
    setWidget(l);
    setClickOnRelease(true);
}

QLabel& Label::label() const {
    return static_cast<QLabel&>(w());
}

QString Label::caption() const {
    return label().text();
}

void Label::setCaption(const QString& c) {
    label().setText(c);
    fit();
}

// Setters that can change the room the text needs (caption, font, border) end here. Without
// auto-size the label keeps the size it was given; a new setter of that sort must call this as
// well.
void Label::fit() {
    if (m_autoSize)
        label().resize(label().sizeHint());
}

void Label::setAutoSize(bool b) {
    m_autoSize = b;
    fit();
}

void Label::setBorderStyle(int s) {
    m_borderStyle = s;
    label().setFrameShape(s ? QFrame::Box : QFrame::NoFrame);
    fit();
}

void Label::setForeColor(int c) {
    m_foreColor = c;
    QPalette pal = label().palette();
    // QLabel draws its text in the WindowText colour, not in Text.
    pal.setColor(QPalette::WindowText, toQColor(c));
    label().setPalette(pal);
}

void Label::setAlignment(int a) {
    m_alignment = a;
    // 1 is right, 2 is centred and any other value is left; the text is centred vertically in each
    // case.
    const Qt::Alignment h = a == 1 ? Qt::AlignRight : a == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    label().setAlignment(h | Qt::AlignVCenter);
}

QString Label::fontName() const {
    return label().font().family();
}

void Label::setFontName(const QString& n) {
    QFont f = label().font();
    f.setFamily(n);
    label().setFont(f);
    fit();
}

// Qt gives -1 here when the font's size was set in pixels instead of points.
double Label::fontSize() const {
    return label().font().pointSizeF();
}

void Label::setFontSize(double s) {
    // Checked before the font is copied, so a refused size changes nothing; Qt accepts only point
    // sizes above 0.
    if (s <= 0)
        invalidValue();
    QFont f = label().font();
    f.setPointSizeF(s);
    label().setFont(f);
    fit();
}

UniCaption::UniCaption(const ControlInit& init) : Label(init, QStringLiteral("UniCaption")) {
    QFont f = label().font();
    f.setBold(true);
    label().setFont(f);
    // The colours go through the setters so that the stored numbers and the palette agree.
    setBackColor(int32_t(0x80000002)); // active caption
    setForeColor(int32_t(0x80000009)); // its text
    label().setIndent(4);
    label().setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- Line, Shape ----

Outline::Outline(const ControlInit& init, const QString& typeName, bool line) : Control(init, typeName) {
    auto* o = new OutlineWidget(init.parent, line ? OutlineWidget::LineKind : OutlineWidget::RectKind);
    // Mouse events pass through to whatever lies beneath, so an outline never blocks a control
    // under it.
    o->setAttribute(Qt::WA_TransparentForMouseEvents);
    setWidget(o);
    o->setAutoFillBackground(false);
}

void Outline::setBorderColor(int c) {
    m_color = c;
    redraw();
}

void Outline::setBorderWidth(int wd) {
    // Anything below 1 becomes 1, so the half-width sums in paintEvent and Line::redraw start from
    // a positive width.
    m_width = std::max(1, wd);
    redraw();
}

Line::Line(const ControlInit& init) : Outline(init, QStringLiteral("Line"), true) {
    // Called here and not in Outline's constructor, where the Line part does not exist yet. It
    // gives the widget its first geometry from the initial ends.
    redraw();
}

// The widget spans the ends plus half the pen on every side.
void Line::redraw() {
    auto& o = outline(w());
    // h is half the pen rounded up. For ends (10,20) and (50,20) with width 1, h is 1: the box
    // runs from (9,19) to (52,22), a becomes (1,1) and b (41,1). Taking the smaller and larger
    // coordinates lets the ends come in either order, while a and b keep their own.
    const int h = (m_width + 1) / 2;
    const QRect box = QRect(QPoint(std::min(m_x1, m_x2), std::min(m_y1, m_y2)),
                            QPoint(std::max(m_x1, m_x2), std::max(m_y1, m_y2)))
                          .adjusted(-h, -h, h + 1, h + 1);
    o.setGeometry(box);
    o.a = QPoint(m_x1, m_y1) - box.topLeft();
    o.b = QPoint(m_x2, m_y2) - box.topLeft();
    o.color = toQColor(m_color);
    o.penWidth = m_width;
    o.update();
}

void Line::setX1(int v) {
    m_x1 = v;
    redraw();
}
void Line::setY1(int v) {
    m_y1 = v;
    redraw();
}
void Line::setX2(int v) {
    m_x2 = v;
    redraw();
}
void Line::setY2(int v) {
    m_y2 = v;
    redraw();
}

// A line is placed by its two ends. Moving the widget alone would leave them out of step with its
// geometry, and the next redraw would put it back.
void Line::Move(int, int, int, int) {
    detail::noSuchMember(QStringLiteral("Move"));
}

Shape::Shape(const ControlInit& init) : Outline(init, QStringLiteral("Shape"), false) {}

// The geometry is left alone: the rectangle fills the widget, so moving or sizing the widget is
// enough.
void Shape::redraw() {
    auto& o = outline(w());
    o.color = toQColor(m_color);
    o.penWidth = m_width;
    o.update();
}

void Shape::setBackStyle(int s) {
    m_backStyle = s;
    auto& o = outline(w());
    // Any style other than 0 counts as filled.
    o.opaque = s != 0;
    o.update();
}

void Shape::setBackColor(int c) {
    Control::setBackColor(c);
    auto& o = outline(w());
    o.fill = toQColor(c);
    // Auto-fill would paint the background whether or not the shape is opaque. It stays off, and
    // paintEvent does the filling when opaque is set.
    o.setAutoFillBackground(false);
    o.update();
}

// ---- Timer, and the other controls without a face ----

Faceless::Faceless(const ControlInit& init, const QString& typeName) : Control(init, typeName) {
    setWidget(new QWidget(init.parent)); // hidden, and no Visible can show it
}

FormTimer::FormTimer(const ControlInit& init) : Faceless(init, QStringLiteral("Timer")) {
    w().setAutoFillBackground(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { emit Timer(); });
}

// The timer follows m_enabled and not the widget's state, because a Qt widget also counts as
// disabled while its parent is. Disabling the container therefore does not stop the timer.
void FormTimer::setEnabled(bool e) {
    m_enabled = e;
    w().setEnabled(e);
    update();
}

void FormTimer::setInterval(int ms) {
    // The range is 0 to 65535 milliseconds; 0 is valid and means that the timer does not run.
    if (ms < 0 || ms > 65535)
        invalidValue();
    m_interval = ms;
    update();
}

void FormTimer::detach() {
    // Once the control is detached, update() refuses to start the timer, so a setter called later
    // cannot bring it back to life.
    Control::detach();
    m_timer.stop();
}

// The single place where the timer is started. Starting a running QTimer begins its period again,
// so setting Enabled or Interval restarts the wait even when the value is the same.
void FormTimer::update() {
    if (m_enabled && m_interval > 0 && !detached())
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

// ---- UniCheck, UniButton, UniFrame, UniText ----

UniCheck::UniCheck(const ControlInit& init) : Control(init, QStringLiteral("UniCheck")) {
    auto* b = new QToolButton(init.parent);
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setWidget(b);
    // A user's click toggles the button; the value follows and raises Click.
    connect(b, &QToolButton::clicked, this, [this](bool checked) { setValue(checked ? 1 : 0); });
}

QToolButton& UniCheck::button() const {
    return static_cast<QToolButton&>(w());
}

// Used by both the user's click and code. After a click the button is already toggled, so
// setChecked changes nothing; from code it toggles the button without emitting clicked, so this is
// not entered twice. Click is raised only when the value changes: setting 1 twice raises it once.
void UniCheck::setValue(int v) {
    if (v != 0 && v != 1)
        invalidValue();
    button().setChecked(v == 1);
    if (v == m_value)
        return;
    // Stored before the event, so a Click handler reads the new value.
    m_value = v;
    emit Click();
}

void UniCheck::setButtonStyle(int s) {
    m_buttonStyle = s;
    button().setAutoRaise(s == 1);
}

QString UniCheck::memberOfDispId(int32_t id) const {
    return id == DispIdButtonStyle ? QStringLiteral("ButtonStyle") : QString();
}

// click() takes Qt's own route: it toggles the button and emits clicked, which leads to setValue.
// On a disabled button it does nothing.
void UniCheck::userClick() {
    button().click();
}

void UniCheck::setToolTipText(const QString& t) {
    // Tooltips show no access keys; a button's text from the string table may carry one.
    QString shown;
    shown.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&')) {
            // A doubled ampersand stands for a real one and a single one is dropped: "&Save &&
            // close" is shown as "Save & close".
            if (i + 1 < t.size() && t[i + 1] == QLatin1Char('&'))
                shown += t[++i];
            continue;
        }
        shown += t[i];
    }
    Control::setToolTipText(shown);
}

QString UniCheck::caption() const {
    return button().text();
}

void UniCheck::setCaption(const QString& c) {
    button().setText(c);
    button().setToolButtonStyle(c.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
}

void UniCheck::setPictureNormal(const QPixmap& p) {
    m_normal = p;
    updateIcon();
}
void UniCheck::setPictureDisabled(const QPixmap& p) {
    m_disabled = p;
    updateIcon();
}
void UniCheck::setPictureHot(const QPixmap& p) {
    m_hot = p;
    updateIcon();
}

// Built anew from the three pictures each time, so a picture set back to null really disappears.
// Where no disabled picture is given, Qt derives one from the normal picture. The icon size
// follows the normal picture alone.
void UniCheck::updateIcon() {
    QIcon icon;
    if (!m_normal.isNull())
        icon.addPixmap(m_normal, QIcon::Normal);
    if (!m_disabled.isNull())
        icon.addPixmap(m_disabled, QIcon::Disabled);
    if (!m_hot.isNull())
        icon.addPixmap(m_hot, QIcon::Active);
    button().setIcon(icon);
    if (!m_normal.isNull())
        button().setIconSize(m_normal.size());
}

UniButton::UniButton(const ControlInit& init) : Control(init, QStringLiteral("UniButton")) {
    auto* b = new QPushButton(init.parent);
    setWidget(b);
    // Click comes from Qt's signal, which also covers the keyboard. Turning on setClickOnRelease
    // as well would raise it twice for one mouse click.
    connect(b, &QPushButton::clicked, this, [this] { emit Click(); });
}

QString UniButton::caption() const {
    return static_cast<QPushButton&>(w()).text();
}

void UniButton::setCaption(const QString& c) {
    static_cast<QPushButton&>(w()).setText(c);
}

void UniButton::userClick() {
    static_cast<QPushButton&>(w()).click();
}

UniFrame::UniFrame(const ControlInit& init) : Control(init, QStringLiteral("UniFrame")) {
    setWidget(new QGroupBox(init.parent));
}

QString UniFrame::caption() const {
    return static_cast<QGroupBox&>(w()).title();
}

void UniFrame::setCaption(const QString& c) {
    static_cast<QGroupBox&>(w()).setTitle(c);
}

UniText::UniText(const ControlInit& init) : Control(init, QStringLiteral("UniText")) {
    auto* e = new QLineEdit(init.parent);
    setWidget(e);
    // textChanged fires for typing and for setText alike, so Change does not tell the user's edits
    // from the program's.
    connect(e, &QLineEdit::textChanged, this, [this] { emit Change(); });
}

QLineEdit& UniText::edit() const {
    return static_cast<QLineEdit&>(w());
}

QString UniText::text() const {
    return edit().text();
}

void UniText::setText(const QString& t) {
    edit().setText(t);
}

// ---- UniCombo ----

UniCombo::UniCombo(const ControlInit& init) : Control(init, QStringLiteral("UniCombo")) {
    auto* c = new QComboBox(init.parent);
    setWidget(c);
    // The signal follows the index whoever changes it, so setListIndex and setText can raise Click
    // too. Handlers must expect it while the program fills or resets the list.
    connect(c, &QComboBox::currentIndexChanged, this, [this] { emit Click(); });
    connect(c, &QComboBox::editTextChanged, this, [this] { emit Change(); });
}

QComboBox& UniCombo::combo() const {
    return static_cast<QComboBox&>(w());
}

// Valid positions run from 0 to count - 1, so an empty list has none. Qt would quietly ignore a
// wrong index, hence the check before each access.
void UniCombo::check(int index) const {
    if (index < 0 || index >= combo().count())
        fail(381, QStringLiteral("Invalid property array index"));
}

void UniCombo::AddItem(const QString& text) {
    // Every item starts with the number 0 as its data, so ItemData has a defined answer before the
    // program sets one.
    combo().addItem(text, QVariant(int32_t(0)));
    m_newIndex = combo().count() - 1;
}

void UniCombo::RemoveItem(int index) {
    check(index);
    combo().removeItem(index);
}

void UniCombo::Clear() {
    combo().clear();
}

int UniCombo::listCount() const {
    return combo().count();
}

QString UniCombo::List(int index) const {
    check(index);
    return combo().itemText(index);
}

void UniCombo::setList(int index, const QString& text) {
    check(index);
    combo().setItemText(index, text);
    // New text makes a new entry, so its number goes back to 0; a caller that wants to keep the
    // old number must set ItemData after List.
    combo().setItemData(index, QVariant(int32_t(0)));
}

int32_t UniCombo::ItemData(int index) const {
    check(index);
    return combo().itemData(index).toInt();
}

void UniCombo::setItemData(int index, int32_t data) {
    check(index);
    combo().setItemData(index, QVariant(data));
}

int UniCombo::listIndex() const {
    return combo().currentIndex();
}

void UniCombo::setListIndex(int i) {
    // -1 is allowed and means that nothing is selected.
    if (i < -1 || i >= combo().count())
        invalidValue();
    combo().setCurrentIndex(i);
}

QString UniCombo::text() const {
    return combo().currentText();
}

void UniCombo::setText(const QString& t) {
    if (combo().isEditable()) {
        combo().setEditText(t);
        return;
    }
    // A list that cannot be edited selects the entry with exactly this text. If there is none, the
    // text becomes the placeholder, which Qt shows only while no entry is selected; the selection
    // itself stays as it is.
    const int i = combo().findText(t, Qt::MatchExactly);
    if (i >= 0)
        combo().setCurrentIndex(i);
    else
        combo().setPlaceholderText(t);
}

void UniCombo::setStyle(int s) {
    m_style = s;
    // Only style 2 gives a pure drop-down list; the others let the user type.
    combo().setEditable(s != 2);
}

// ---- UniImageList, UniListView ----

UniImageList::UniImageList(const ControlInit& init) : Faceless(init, QStringLiteral("UniImageList")) {}

int UniImageList::Add(const QPixmap& p) {
    m_images.push_back(p);
    // The new size doubles as the 1-based index of the picture just added: the first Add returns
    // 1, and picture(1) reads element 0.
    return int(m_images.size());
}

QPixmap UniImageList::picture(int index) const {
    // An index outside the list, 0 included, gives a null picture and no error, so a list item
    // with icon 0 simply has no picture.
    if (index < 1 || index > int(m_images.size()))
        return QPixmap();
    return m_images[std::size_t(index - 1)];
}

void ListItem::setText(const QString& t) {
    m_text = t;
    if (m_row)
        m_row->setText(t);
}

bool ListItem::Selected() const {
    return m_row && m_row->isSelected();
}

void ListItem::setSelected(bool s) {
    if (!m_row)
        return;
    // Selecting makes the row current, which raises ItemClick if the current row changes.
    // Deselecting clears only the highlight and leaves the row current, a difference SelectedItem
    // has to allow for.
    if (s)
        m_view->list().setCurrentItem(m_row);
    else
        m_row->setSelected(false);
}

ListItem& ListItems::Add(const QString& key, const QString& text, int icon, int smallIcon) {
    // Items without a key may be repeated; a key that is given must be unique, compared with
    // regard to case.
    if (!key.isEmpty())
        for (const ListItem& it : m_items)
            if (it.m_key == key)
                fail(35602, QStringLiteral("Key is not unique in collection"));
    ListItem& it = m_items.emplace_back();
    it.m_key = key;
    it.m_text = text;
    it.Icon = icon;
    it.SmallIcon = smallIcon;
    it.m_view = &m_view;
    // Constructing the row with the list as its owner appends it. Row r therefore belongs to
    // element r of m_items, which ItemClick, Item and SelectedItem rely on.
    it.m_row = new QListWidgetItem(text, &m_view.list());
    // Must follow the creation of the row, since refreshIcon skips an item that has none.
    m_view.refreshIcon(it);
    return it;
}

ListItem& ListItems::Item(int position) {
    if (position < 1 || position > Count())
        fail(35600, QStringLiteral("Index out of bounds"));
    return m_items[std::size_t(position - 1)];
}

void ListItems::Clear() {
    // Clearing the widget deletes the rows that the items point to, so the items must go with
    // them. References returned by Add or Item are invalid afterwards.
    m_view.list().clear();
    m_items.clear();
}

UniListView::UniListView(const ControlInit& init)
    : Control(init, QStringLiteral("UniListView")), m_items(*this) {
    auto* l = new QListWidget(init.parent);
    l->setViewMode(QListView::IconMode);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    setWidget(l);
    connect(l, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that there is no current row and raises nothing; row 0 is reported as
        // position 1. The event follows the current row, so arrow keys raise it too, while a
        // second click on the same item does not.
        if (row >= 0)
            emit ItemClick(row + 1);
    });
}

QListWidget& UniListView::list() const {
    return static_cast<QListWidget&>(w());
}

void UniListView::setIcons(UniImageList* images) {
    m_icons = images;
    for (int i = 1; i <= m_items.Count(); ++i)
        refreshIcon(m_items.Item(i));
}

void UniListView::setSmallIcons(UniImageList* images) {
    m_smallIcons = images;
}

void UniListView::refreshIcon(ListItem& item) {
    if (m_icons && item.m_row)
        item.m_row->setIcon(QIcon(m_icons->picture(item.Icon)));
}

ListItem* UniListView::SelectedItem() {
    const int row = list().currentRow();
    // The current row can be unselected, for instance after setSelected(false), so both are
    // tested.
    if (row < 0 || row >= m_items.Count() || !list().item(row)->isSelected())
        return nullptr;
    return &m_items.Item(row + 1);
}

// ---- UniMenu ----

QString MenuItem::Caption() const {
    // Mirrors setCaption, so a separator reads back as "-" although its action has no text.
    return m_action->isSeparator() ? QStringLiteral("-") : m_action->text();
}

void MenuItem::setCaption(const QString& c) {
    // A separator carries no text: some styles draw it beside the line.
    const bool separator = c == QLatin1String("-");
    m_action->setSeparator(separator);
    m_action->setText(separator ? QString() : c);
}

bool MenuItem::Enabled() const {
    return m_action->isEnabled();
}
void MenuItem::setEnabled(bool e) {
    m_action->setEnabled(e);
}
bool MenuItem::Checked() const {
    return m_action->isChecked();
}
void MenuItem::setChecked(bool c) {
    // Only a ticked entry is checkable: an unticked checkable one would show an empty box where its
    // neighbours, never ticked, show nothing.
    m_action->setCheckable(c);
    m_action->setChecked(c);
}
bool MenuItem::Visible() const {
    return m_action->isVisible();
}
void MenuItem::setVisible(bool v) {
    m_action->setVisible(v);
}

// Both keys are checked before anything is created, so a failed call leaves the menu unchanged. An
// empty parentKey puts the entry on the bar itself.
MenuItem& MenuItems::Add(const QString& key, const QString& caption, const QString& parentKey) {
    if (find(key))
        fail(35602, QStringLiteral("Key is not unique in collection: ") + key);
    MenuItem* parent = nullptr;
    if (!parentKey.isEmpty()) {
        parent = find(parentKey);
        if (!parent)
            fail(35601, QStringLiteral("Element not found: ") + parentKey);
    }
    auto item = std::make_unique<MenuItem>();
    item->m_key = key;
    item->m_parentKey = parentKey;
    QMenuBar& bar = m_menu.bar();
    if (parent) {
        // An entry becomes a submenu with its first child; later children reuse the same QMenu,
        // which the bar owns.
        if (!parent->m_sub) {
            parent->m_sub = new QMenu(&bar);
            parent->m_action->setMenu(parent->m_sub);
        }
        item->m_action = parent->m_sub->addAction(caption);
    } else {
        item->m_action = bar.addAction(caption);
    }
    item->m_action->setObjectName(key);
    // Repeated after addAction because only setCaption turns "-" into a separator.
    item->setCaption(caption);
    // The item lives on the heap under a unique_ptr, so this address stays valid for the
    // connection below when m_items grows.
    MenuItem* raw = item.get();
    QObject::connect(item->m_action, &QAction::triggered, &m_menu, [this, raw] { m_menu.choose(*raw); });
    m_items.push_back(std::move(item));
    return *raw;
}

MenuItem* MenuItems::find(const QString& key) {
    for (auto& it : m_items)
        if (it->m_key == key)
            return it.get();
    return nullptr;
}

MenuItem& MenuItems::Item(const QString& key) {
    if (MenuItem* it = find(key))
        return *it;
    fail(35601, QStringLiteral("Element not found: ") + key);
}

UniMenu::UniMenu(const ControlInit& init) : Control(init, QStringLiteral("UniMenu")), m_items(*this) {
    auto* bar = new QMenuBar(init.parent);
    setWidget(bar);
    bar->show(); // the menu bar shows its visible top-level entries
    // Only a menu placed directly in the client area moves above it; one placed in a container
    // stays there.
    if (init.form && init.parent == init.form->clientArea())
        init.form->setMenuBarWidget(bar);
}

UniMenu::~UniMenu() = default;

QMenuBar& UniMenu::bar() const {
    return static_cast<QMenuBar&>(w());
}

// Choices from the triggered signal and from PopupMenu both end here, so this one test covers
// detached menus, disabled entries and separators.
void UniMenu::choose(MenuItem& item) {
    if (detached() || !item.Enabled() || item.action()->isSeparator())
        return;
    // A MenuClick handler may delete this control or take it out of the window. The first is seen
    // through self, the second through detached(), and in either case MenuSelect is not raised.
    QPointer<UniMenu> self(this);
    emit MenuClick(&item);
    if (self && !detached())
        emit MenuSelect(&item);
}

void UniMenu::PopupMenu(const QString& key) {
    // An unknown key raises 35601; a known entry without children opens nothing.
    MenuItem& root = m_items.Item(key);
    if (!root.subMenu())
        return;
    // A chosen action raises its events through its triggered signal, or here when the presenter
    // only names it.
    QPointer<UniMenu> self(this);
    bool triggered = false;
    // The lambda writes to a local variable, so the connection must not outlast this call: it is
    // cut below, or ends with the control if that is destroyed while the menu is open.
    const auto conn = connect(root.subMenu(), &QMenu::triggered, this, [&triggered] { triggered = true; });
    QAction* chosen = dialogPresenter().popupMenu(*root.subMenu());
    if (!self)
        return;
    disconnect(conn);
    // When Qt's menu has emitted triggered, choose has already run, and calling it again would
    // raise the events twice.
    if (chosen && !triggered)
        for (int i = 0; i < m_items.Count(); ++i)
            if (m_items.at(i).action() == chosen) {
                choose(m_items.at(i));
                // The loop must end here: a handler may have changed the items or destroyed this
                // control.
                break;
            }
}

// ---- Slider ----

Slider::Slider(const ControlInit& init) : Control(init, QStringLiteral("Slider")) {
    auto* s = new QSlider(Qt::Horizontal, init.parent);
    s->setRange(0, 10);
    s->setPageStep(5);
    s->setTickPosition(QSlider::NoTicks);
    setWidget(s);
    // A move the user makes (drag, click beside the handle, keys) raises Scroll, as the program's
    // handlers expect; a value set from code raises only Change.
    connect(s, &QAbstractSlider::actionTriggered, this, [this] { m_userMove = true; });
    connect(s, &QSlider::valueChanged, this, [this] {
        // Qt emits actionTriggered before the value changes, so the flag marks the change that
        // follows and is used up here. While the handle is dragged each step raises only Scroll,
        // and Change follows on release. A key press or a click beside the handle raises Scroll
        // and then Change at once.
        const bool user = std::exchange(m_userMove, false);
        if (slider().isSliderDown()) {
            emit Scroll();
            return;
        }
        if (user)
            emit Scroll();
        emit Change();
    });
    connect(s, &QSlider::sliderReleased, this, [this] {
        // Qt has one tooltip for the whole program, so it is hidden only if it still shows this
        // slider's text.
        if (QToolTip::isVisible() && QToolTip::text() == m_text)
            QToolTip::hideText();
        emit Change();
    });
    connect(s, &QSlider::sliderPressed, this, [this] { emit Click(); });
}

QSlider& Slider::slider() const {
    return static_cast<QSlider&>(w());
}

int Slider::min() const {
    return slider().minimum();
}
int Slider::max() const {
    return slider().maximum();
}
int Slider::value() const {
    return slider().value();
}
void Slider::setMin(int v) {
    // Qt keeps the value inside the range: with a value of 2, a minimum of 4 moves it to 4 and so
    // raises Change.
    slider().setMinimum(v);
}
void Slider::setMax(int v) {
    slider().setMaximum(v);
}
void Slider::setValue(int v) {
    // Raises an error for a value outside the range, where Qt would silently take the nearest end.
    if (v < min() || v > max())
        invalidValue();
    // A user action that moved nothing, such as an arrow key at the end of the range, leaves the
    // flag set. Without this reset the program's own change would be reported as Scroll.
    m_userMove = false;
    slider().setValue(v);
}
void Slider::setText(const QString& t) {
    // Kept even when no tooltip is shown, because the release handler compares against it.
    m_text = t;
    if (slider().isSliderDown() && !t.isEmpty())
        QToolTip::showText(QCursor::pos(), t, &slider());
}

int Slider::smallChange() const {
    return slider().singleStep();
}
void Slider::setSmallChange(int v) {
    slider().setSingleStep(v);
}
int Slider::largeChange() const {
    return slider().pageStep();
}
void Slider::setLargeChange(int v) {
    slider().setPageStep(v);
}
QString Slider::memberOfDispId(int32_t id) const {
    switch (id) {
    case DispIdLargeChange:
        return QStringLiteral("LargeChange");
    case DispIdTickStyle:
        return QStringLiteral("TickStyle");
    default:
        return QString();
    }
}

void Slider::setTickStyle(int s) {
    m_tickStyle = s;
    // 3 hides the ticks; any other style draws them below the groove.
    slider().setTickPosition(s == 3 ? QSlider::NoTicks : QSlider::TicksBelow);
}

// ---- CommonDialog ----

CommonDialog::CommonDialog(const ControlInit& init) : Faceless(init, QStringLiteral("CommonDialog")) {}

// Returns normally unless m_cancelError is set, so each caller must still leave by itself
// afterwards.
void CommonDialog::cancelled() const {
    if (m_cancelError)
        fail(ErrCancel, QStringLiteral("Cancel was selected."));
}

void CommonDialog::showFile(bool save) {
    FileDialogRequest r;
    r.save = save;
    r.title = m_title;
    r.initDir = m_initDir;
    r.fileName = m_fileName;
    r.filter = m_filter;
    r.defaultExt = m_defaultExt;
    r.flags = m_flags;
    r.owner = form();
    const std::optional<QStringList> files = dialogPresenter().fileDialog(r);
    // An empty list counts as cancelled. m_fileName keeps its earlier value, whether or not an
    // error is raised.
    if (!files || files->isEmpty()) {
        cancelled();
        return;
    }
    if (files->size() == 1 || save || !(m_flags & OFN_ALLOWMULTISELECT)) {
        m_fileName = files->front();
        return;
    }
    // Several files: the folder, then each name, separated by NUL characters.
    QString out = QFileInfo(files->front()).absolutePath();
    // /v/a.avi and /v/b.avi give "/v", NUL, "a.avi", NUL, "b.avi". The folder comes from the first
    // file, so the names are taken to share it.
    for (const QString& f : *files)
        out += QChar(u'\0') + QFileInfo(f).fileName();
    m_fileName = out;
}

void CommonDialog::ShowOpen() {
    showFile(false);
}

void CommonDialog::ShowSave() {
    showFile(true);
}

void CommonDialog::ShowColor() {
    // The current colour is where the dialog starts, and it stays in place when the user cancels.
    const std::optional<int32_t> c = dialogPresenter().colorDialog(m_color, m_flags, form());
    if (!c) {
        cancelled();
        return;
    }
    m_color = *c;
}

} // namespace forms
