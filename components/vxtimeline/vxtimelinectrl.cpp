/*
 * Paints the timeline and turns mouse input into signals. A mouse drag changes no marker, range or
 * time here: TimeChanged, ItemChanged and RangeChanged report the wish, and the owner answers by
 * writing through the band, its item and range handles or the control's setters. Those writes
 * reach changed(), which queues a repaint. Handles and running drags keep an item's key and look
 * its position up again at each use, since the owner may add or remove items even from within a
 * signal. Layout and axis are worked out anew from the current widget size for each paint and
 * mouse position.
 */
#include "components/vxtimeline/vxtimelinectrl.h"

#include "platform/forms/form.h"
#include "platform/win/errobject.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vxtimeline {

namespace {

[[noreturn]] void fail(int32_t number, const QString& text) {
    throw win::RuntimeError(number, QStringLiteral("VxTimeLine"), text);
}

[[noreturn]] void notFound(const char* what) {
    fail(35601, QStringLiteral("Element not found: ") + QLatin1String(what));
}

int shiftFlags(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? ClickShift : 0) | (m & Qt::ControlModifier ? ClickCtrl : 0) |
           (m & Qt::AltModifier ? ClickAlt : 0);
}

int buttonFlag(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return ClickLeft;
    case Qt::RightButton:
        return ClickRight;
    case Qt::MiddleButton:
        return ClickMiddle;
    default:
        return 0;
    }
}

QColor rgb(int32_t c) {
    return forms::toQColor(c);
}

} // namespace

// ---- TimeLineItem, TimeLineRange ----

const Marker& TimeLineItem::get() const {
    if (m_band) {
        const int i = m_band->model().markerIndexOfKey(m_key);
        if (i >= 0)
            return m_band->model().marker(i);
    }
    notFound("marker");
}

// Setters come here, the const readers to the overload above. Going through edit() queues the
// repaint before the caller writes, which is in time because update() paints only after control
// returns to the event loop.
Marker& TimeLineItem::get() {
    if (m_band) {
        const int i = m_band->model().markerIndexOfKey(m_key);
        if (i >= 0)
            return m_band->edit().marker(i);
    }
    notFound("marker");
}

int32_t TimeLineItem::ItemID() const {
    return get().id;
}
void TimeLineItem::setItemID(int32_t id) {
    get().id = id;
}
float TimeLineItem::ItemTime() const {
    return get().time;
}
void TimeLineItem::setItemTime(float t) {
    get().time = t;
}
QString TimeLineItem::ItemCaption() const {
    return get().caption;
}
void TimeLineItem::setItemCaption(const QString& c) {
    get().caption = c;
}
int32_t TimeLineItem::ItemStyle() const {
    return get().style;
}
// get() is called for its error alone: it raises when the band or the marker is gone, so m_band
// can be used below.
int TimeLineItem::index() const {
    get();
    return m_band->model().markerIndexOfKey(m_key);
}

const Range& TimeLineRange::get() const {
    if (m_band) {
        const int i = m_band->model().rangeIndexOfKey(m_key);
        if (i >= 0)
            return m_band->model().range(i);
    }
    notFound("range");
}

Range& TimeLineRange::get() {
    if (m_band) {
        const int i = m_band->model().rangeIndexOfKey(m_key);
        if (i >= 0)
            return m_band->edit().range(i);
    }
    notFound("range");
}

int32_t TimeLineRange::RangeID() const {
    return get().id;
}
void TimeLineRange::setRangeID(int32_t id) {
    get().id = id;
}
// Checks which before the lookup. The two times are not put in order here; the painting swaps a
// range whose end comes first.
void TimeLineRange::RangeTime(int32_t which, float t) {
    if (which != 1 && which != 2)
        fail(win::ErrInvalidCall, QStringLiteral("RangeTime: 1 sets the start, 2 the end"));
    Range& r = get();
    (which == 1 ? r.start : r.end) = t;
}
float TimeLineRange::RangeStart() const {
    return get().start;
}
float TimeLineRange::RangeEnd() const {
    return get().end;
}
int32_t TimeLineRange::RangeColor() const {
    return get().color;
}
int TimeLineRange::index() const {
    get();
    return m_band->model().rangeIndexOfKey(m_key);
}

// ---- TimeLineBand ----

TimeLineBand::TimeLineBand(VxTimeLineCtrl& ctrl, int index) : m_ctrl(ctrl), m_index(index) {}

// Writers of the model come through here; one that used m_model directly would leave the old
// picture on screen.
BandModel& TimeLineBand::edit() {
    m_ctrl.changed();
    return m_model;
}

void TimeLineBand::BandCaption(int slot, const QString& text) {
    if (slot == 1)
        edit().caption = text;
}

void TimeLineBand::SetupBand(int flags, int height, int style, int color) {
    BandModel& m = edit();
    m.flags = flags;
    // Heights of 0 or less become 8, so a band keeps a strip to hit; a small control can still
    // squeeze it further in Layout.
    m.height = std::clamp(height, 8, 200);
    m.style = style;
    m.color = color;
}

TimeLineItem TimeLineBand::Item(int32_t key, int32_t mode) {
    const int i = m_model.findMarker(key, mode);
    if (i < 0)
        notFound("marker");
    // The handle gets the key, not i, so it still means the same marker after others are removed
    // or its id changes.
    return TimeLineItem(this, m_model.marker(i).key);
}

TimeLineRange TimeLineBand::Range(int32_t key, int32_t mode) {
    const int i = m_model.findRange(key, mode);
    if (i < 0)
        notFound("range");
    return TimeLineRange(this, m_model.range(i).key);
}

void TimeLineBand::AddItem(int32_t id, int32_t style, float time) {
    edit().addMarker(id, style, time);
}

void TimeLineBand::AddRange(int32_t id, int32_t style, int32_t startStyle, int32_t endStyle, int32_t color,
                            float start, float end) {
    edit().addRange(id, style, startStyle, endStyle, color, start, end);
}

void TimeLineBand::RemoveItem(int32_t key, int32_t mode) {
    // The result is ignored: removing a missing marker does nothing, while Item() raises for one.
    edit().removeMarker(key, mode);
}

void TimeLineBand::RemoveRange(int32_t key, int32_t mode) {
    edit().removeRange(key, mode);
}

// ---- the widget ----

class TimeLineWidget final : public QWidget {
public:
    TimeLineWidget(VxTimeLineCtrl& ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl) {
        // Without tracking, Qt sends move events only while a button is held, and the pointer
        // shape would not follow the hover.
        setMouseTracking(true);
        // Tells Qt not to clear the background, so paintEvent has to cover the whole widget
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    bool event(QEvent* ev) override;

private:
    // The left button gives Scrub, Marker or Range by what lies under the press; Click is a press
    // of another button, which acts on release.
    enum class Drag { None, Scrub, Marker, Range, Click };

    void paintRuler(QPainter& p, const Layout& lay, const TimeAxis& axis);
    void paintBand(QPainter& p, const Layout& lay, const TimeAxis& axis, int b);
    void paintCaption(QPainter& p, const Layout& lay, const TimeAxis& axis);
    void paintCursor(QPainter& p, const Layout& lay, const TimeAxis& axis);
    void scrubTo(double x);
    void dragStep(double x, bool last);
    void updatePointer(const Hit& h);
    // The band and the marker or range being dragged, or null when the owner removed it meanwhile.
    TimeLineBand* dragBand() const;

    VxTimeLineCtrl& m_ctrl;
    Drag m_drag = Drag::None;
    bool m_moved = false; // the press went beyond a click
    Qt::MouseButton m_button = Qt::NoButton;
    Qt::KeyboardModifiers m_mods;
    QPointF m_pressPos;
    // As found at the press. Its index can go stale during a drag, so later steps take band and
    // kind from it and find the item by m_key.
    Hit m_hit;
    uint64_t m_key = 0;       // the marker or range under the press
    float m_t0 = 0, m_t1 = 0; // its time, or its start and end, at the press
    float m_lastScrub = NoTime;
};

void TimeLineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Layout lay = m_ctrl.layout();
    const TimeAxis axis = m_ctrl.axis();
    p.fillRect(rect(), rgb(m_ctrl.backColors()));
    paintRuler(p, lay, axis);
    for (int b = 0; b < lay.bandCount(); ++b)
        paintBand(p, lay, axis, b);
    paintCaption(p, lay, axis);
    paintCursor(p, lay, axis);
}

void TimeLineWidget::paintRuler(QPainter& p, const Layout& lay, const TimeAxis& axis) {
    const QRectF r = lay.ruler();
    if (axis.empty() || r.height() < 3)
        return;
    QFont f = font();
    f.setPixelSize(std::max(7, int(r.height()) - 5));
    p.setFont(f);
    const QFontMetrics fm(f);
    const QColor back = rgb(m_ctrl.backColors());
    const QColor text = back.lightnessF() > 0.5 ? QColor(40, 40, 50) : QColor(190, 198, 214);
    const QColor tick = back.lightnessF() > 0.5 ? QColor(90, 90, 100) : QColor(120, 130, 150);
    // Labels need room for the widest of them; minor ticks fall on fifths or halves.
    const int labelW = fm.horizontalAdvance(QStringLiteral("00:00.00")) + 10;
    // With labels of 60 pixels at 50 pixels per second at least 1.2 s is needed, so the step is 2
    // s. Fifths of it are 20 pixels apart, enough for minor ticks every 0.4 s; under 4 pixels the
    // halves are used.
    const double step = axis.tickStep(labelW);
    if (!(step > 0))
        return;
    const double minor = step * axis.pixelsPerSecond() / 5 >= 4 ? step / 5 : step / 2;
    // Digits needed to show the step: 2 s needs none, 0.5 s one, 0.05 s two. The 1e-9 keeps
    // rounding from giving 0.1 s a second digit.
    const int decimals = std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
    const double y1 = r.bottom();
    // First multiple of minor at or after tMin: 3.1 s with ticks every 0.4 s starts at 3.2. The
    // tolerance keeps a tick that falls on tMin itself.
    const double first = std::ceil(axis.tMin() / minor - 1e-9) * minor;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < 100000; ++k) {
        const double t = first + k * minor;
        if (t > axis.tMax() + minor * 1e-6)
            break;
        const double x = std::round(axis.x(t));
        // remainder() measures to the nearest multiple of step, so a t slightly under a multiple
        // counts as major as well; fmod would leave nearly a whole step there.
        const bool major = std::abs(std::remainder(t, step)) < minor * 1e-3;
        p.setPen(tick);
        p.drawLine(QPointF(x, y1 - (major ? 5 : 2)), QPointF(x, y1 - 1));
        if (!major)
            continue;
        QString label;
        const double a = std::abs(t) < step * 1e-6 ? 0.0 : t;
        if (a >= 60 || a <= -60) {
            // Minutes and seconds: 75.5 s with one decimal gives 1:15.5 and 65 s without decimals
            // 1:05. The field width covers two digits, plus the point and the decimals if there
            // are some.
            const double s = std::fmod(std::abs(a), 60.0);
            const long long m = (long long)(std::abs(a) / 60);
            label = QStringLiteral("%1%2:%3")
                        .arg(a < 0 ? QStringLiteral("-") : QString())
                        .arg(m)
                        .arg(s, decimals > 0 ? decimals + 3 : 2, 'f', decimals, QLatin1Char('0'));
        } else {
            label = QString::number(a, 'f', decimals);
        }
        const int w = fm.horizontalAdvance(label);
        // Keep the labels at either end inside the control.
        const double lx = std::clamp(x - w / 2.0, 1.0, std::max(1.0, lay.ruler().width() - w - 1));
        p.setPen(text);
        p.drawText(QPointF(lx, r.top() + fm.ascent()), label);
    }
}

namespace {

QColor markerColour(int32_t style) {
    switch (style) {
    case MarkerStyleKeyframe:
        return QColor(250, 196, 40);
    case MarkerStyleSyncPoint:
        return QColor(40, 170, 240);
    case MarkerStyleClock:
        return QColor(70, 200, 110);
    default:
        return QColor(200, 90, 200);
    }
}

// Draws one marker glyph centred on x in the vertical span [top, bottom].
void drawMarker(QPainter& p, int32_t style, double x, double top, double bottom, const QColor& edge) {
    const double cy = (top + bottom) / 2;
    // The same half width placeMarkers uses to find glyphs that hide each other, so a change of
    // glyph size reaches both.
    const double s = markerHalfWidth(top, bottom);
    QPainterPath path;
    const QColor fill = markerColour(style);
    switch (style) {
    case MarkerStyleKeyframe:
        path.moveTo(x, cy - s);
        path.lineTo(x + s, cy);
        path.lineTo(x, cy + s);
        path.lineTo(x - s, cy);
        path.closeSubpath();
        break;
    case MarkerStyleSyncPoint:
        path.moveTo(x - s, top + 0.5);
        path.lineTo(x + s, top + 0.5);
        path.lineTo(x, cy);
        path.closeSubpath();
        path.moveTo(x - s, bottom - 0.5);
        path.lineTo(x + s, bottom - 0.5);
        path.lineTo(x, cy);
        path.closeSubpath();
        break;
    case MarkerStyleClock:
        path.addEllipse(QPointF(x, cy), s, s);
        break;
    default:
        path.moveTo(x - s * 0.8, top + 0.5);
        path.lineTo(x + s * 0.8, top + 0.5);
        path.lineTo(x, top + s * 1.6);
        path.closeSubpath();
        break;
    }
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(path);
    if (style == MarkerStyleClock) {
        p.setPen(QPen(edge, 1));
        p.drawLine(QPointF(x, cy), QPointF(x, cy - s * 0.7));
        p.drawLine(QPointF(x, cy), QPointF(x + s * 0.5, cy));
    }
}

} // namespace

void TimeLineWidget::paintBand(QPainter& p, const Layout& lay, const TimeAxis& axis, int b) {
    // Band() adds missing bands, but b comes from the layout of the present ones, so painting
    // creates none.
    const TimeLineBand* band = m_ctrl.Band(b);
    const BandModel& m = band->model();
    const QRectF strip = lay.band(b);
    if (strip.height() < 1)
        return;
    const QColor back = rgb(m.color);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(0, strip.top(), width(), strip.height()), back);
    p.setPen(back.darker(125));
    p.drawLine(QPointF(0, strip.bottom() - 0.5), QPointF(width(), strip.bottom() - 0.5));
    if (axis.empty())
        return;
    const double w = width();
    const auto onScreen = [&](double xs, double xe) {
        // Only a range wholly to one side is left out: at a width of 300 a bar from -500 to 900
        // has both edges outside and is still drawn.
        return std::isfinite(xs) && std::isfinite(xe) && !(std::max(xs, xe) < -HitSlop) &&
               !(std::min(xs, xe) > w + HitSlop);
    };
    // Range bars with their brackets; the markers go over them.
    const QRectF bar = lay.rangeBar(b);
    std::vector<double> bracketX;
    for (int i = 0; i < m.rangeCount(); ++i) {
        const Range& r = m.range(i);
        double xs = axis.x(r.start), xe = axis.x(r.end);
        if (!onScreen(xs, xe))
            continue;
        if (xe < xs)
            std::swap(xs, xe);
        const double l = std::max(-2.0, std::round(xs)), rr = std::min(w + 2, std::round(xe));
        p.fillRect(QRectF(l, bar.top(), std::max(1.0, rr - l + 1), bar.height()), rgb(r.color));
        const QColor hc = rgb(r.color).darker(170);
        for (bool start : {true, false}) {
            const Bracket br = rangeBracket(lay, b, start ? xs : xe, start);
            for (const QRectF& part : {br.upright, br.topArm, br.bottomArm})
                p.fillRect(part, hc);
            bracketX.push_back(br.upright.center().x());
        }
    }
    std::sort(bracketX.begin(), bracketX.end());
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor edge = back.lightnessF() > 0.5 ? QColor(40, 40, 50) : QColor(230, 230, 235);
    const auto visible = [&](double x) { return x >= -HitSlop && x <= w + HitSlop; };
    const std::vector<MarkerPlace> places = placeMarkers(lay, axis, m, b);
    // Where the glyphs of a kind would run into each other, that kind draws as thin ticks.
    int perKind[KindCount] = {};
    for (int i = 0; i < m.markerCount(); ++i)
        if (visible(places[std::size_t(i)].x))
            ++perKind[markerKind(m.marker(i).style)];
    // Several items of one kind on one pixel column draw once; off-screen ones not at all.
    std::vector<uint8_t> drawn(std::size_t(std::max(1, width())) + 2, 0);
    for (int i = 0; i < m.markerCount(); ++i) {
        const Marker& mk = m.marker(i);
        const MarkerPlace& pl = places[std::size_t(i)];
        if (!visible(pl.x))
            continue;
        const std::size_t col = std::size_t(std::clamp(std::lround(pl.x), 0L, long(drawn.size()) - 1));
        const int kind = markerKind(mk.style);
        // Four kinds, each alone or in a lane, fill the eight bits exactly; a further kind needs a
        // wider type in drawn. With separate bits, a glyph in a lane and one standing alone on the
        // same column both get drawn.
        const uint8_t bit = uint8_t(1u << (kind + (pl.inLane ? KindCount : 0)));
        if (drawn[col] & bit)
            continue;
        drawn[col] |= bit;
        const double glyph = 2 * markerHalfWidth(pl.top, pl.bottom) + 3;
        // Judged by count, not by actual gaps: a glyph spanning 15 to 24 needs 2 * 4.5 + 3 = 12
        // pixels, so at a width of 600 the 51st visible marker of a kind turns that whole kind
        // into ticks.
        if (perKind[kind] * glyph > w) {
            p.fillRect(QRectF(std::round(pl.x), pl.top, 1, pl.bottom - pl.top), markerColour(mk.style));
            continue;
        }
        // On a bracket a glyph is see-through, so that the marker and the range's edge both show.
        const double reach = markerHalfWidth(pl.top, pl.bottom) + 4;
        // The first bracket at or right of the glyph's left reach decides: if that one lies beyond
        // the right reach, so do those that follow.
        const auto near = std::lower_bound(bracketX.begin(), bracketX.end(), pl.x - reach);
        const bool onBracket = near != bracketX.end() && *near < pl.x + reach;
        p.setOpacity(onBracket ? 0.6 : 1.0);
        drawMarker(p, mk.style, std::round(pl.x) + 0.5, pl.top, pl.bottom, edge);
        p.setOpacity(1.0);
    }
}

namespace {

// The caption's normal font: as high as the line allows, within reason.
QFont captionFont(const QFont& base, const QRectF& line) {
    QFont f = base;
    f.setPixelSize(std::clamp(int(line.height()) - 3, 7, 12));
    return f;
}

// From the ends of the line when the text takes all of it.
constexpr int kCaptionInset = 2;

} // namespace

// Chooses the first of these that fits: the text as joined within the axis, with gaps of two
// spaces, then of one, the same on the whole line, smaller fonts down to MinCaptionPixels, and
// last a shortened text. The font and room returned with it are what paintCaption must draw with,
// since the fit was measured for them.
VxTimeLineCtrl::Caption VxTimeLineCtrl::captionLaidOut() const {
    const QRectF line = layout().captionLine();
    QStringList parts;
    for (const auto& b : m_bands)
        if (!b->caption().isEmpty())
            parts << b->caption();
    const QWidget* wd = widget();
    if (line.height() < 6 || parts.isEmpty() || !wd)
        return {};
    static const QRegularExpression gaps(QStringLiteral(" {2,}"));
    QString text = parts.join(QStringLiteral("     "));
    const QFont normal = captionFont(wd->font(), line);
    // Text starting where the axis starts, as designed; a narrow view needs the whole line.
    const QRectF axisRoom = line.adjusted(Layout::Margin, 0, -Layout::Margin, 0);
    const QRectF wholeLine = line.adjusted(kCaptionInset, 0, -kCaptionInset, 0);
    const auto fits = [&](const QFont& f, const QRectF& room) {
        return QFontMetrics(f).horizontalAdvance(text) <= int(room.width());
    };
    for (const char* gap : {"", "  ", " "}) {
        // The empty entry tries the text unchanged. The pattern matches any run of two or more
        // spaces, those inside a band's caption included.
        if (*gap)
            text.replace(gaps, QLatin1String(gap));
        if (fits(normal, axisRoom))
            return {text, normal, axisRoom};
    }
    if (fits(normal, wholeLine))
        return {text, normal, wholeLine};
    QFont smaller = normal;
    for (int px = normal.pixelSize() - 1; px >= MinCaptionPixels; --px) {
        smaller.setPixelSize(px);
        if (fits(smaller, wholeLine))
            return {text, smaller, wholeLine};
    }
    // Cuts at the left, so the end of the text, with the last bands' captions, stays readable at
    // the normal size.
    return {QFontMetrics(normal).elidedText(text, Qt::ElideLeft, int(wholeLine.width())), normal, wholeLine};
}

void TimeLineWidget::paintCaption(QPainter& p, const Layout&, const TimeAxis&) {
    const VxTimeLineCtrl::Caption c = m_ctrl.captionLaidOut();
    if (c.text.isEmpty())
        return;
    p.setFont(c.font);
    const QColor back = rgb(m_ctrl.backColors());
    p.setPen(back.lightnessF() > 0.5 ? QColor(20, 20, 30) : QColor(225, 230, 240));
    p.drawText(c.room, Qt::AlignLeft | Qt::AlignVCenter, c.text);
}

void TimeLineWidget::paintCursor(QPainter& p, const Layout& lay, const TimeAxis& axis) {
    if (axis.empty())
        return;
    // A time outside the axis shows at the nearer end; std::clamp needs tMin not above tMax, which
    // the empty test has ensured.
    const double t = std::clamp<double>(m_ctrl.Time(), axis.tMin(), axis.tMax());
    const double x = std::round(axis.x(t)) + 0.5;
    const QColor c(255, 86, 40);
    double bottom = lay.ruler().bottom();
    if (lay.bandCount() > 0)
        bottom = lay.band(lay.bandCount() - 1).bottom();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(c, 1));
    p.drawLine(QPointF(x, lay.ruler().top()), QPointF(x, bottom - 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = std::max(2.0, std::min(5.0, lay.ruler().height() / 2.5));
    const double y = lay.ruler().bottom();
    QPainterPath head;
    head.moveTo(x - s, y - s);
    head.lineTo(x + s, y - s);
    head.lineTo(x, y);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

TimeLineBand* TimeLineWidget::dragBand() const {
    // Checked before Band(), which would add a missing band or raise. The key is then looked up
    // among markers or ranges by m_drag, so m_drag must still name the drag when this runs.
    if (m_hit.band < 0 || m_hit.band >= m_ctrl.bandCount())
        return nullptr;
    TimeLineBand* band = m_ctrl.Band(m_hit.band);
    const bool present = m_drag == Drag::Marker ? band->model().markerIndexOfKey(m_key) >= 0
                                                : band->model().rangeIndexOfKey(m_key) >= 0;
    return present ? band : nullptr;
}

void TimeLineWidget::mousePressEvent(QMouseEvent* ev) {
    if (m_drag != Drag::None)
        return; // a second button while one is held
    m_button = ev->button();
    m_mods = ev->modifiers();
    m_pressPos = ev->position();
    m_moved = false;
    // A right or middle click opens a menu on what lies under it: inside a range's span that is the
    // range, above its bar too.
    m_hit = m_ctrl.hitAt(m_pressPos.x(), m_pressPos.y(), m_button != Qt::LeftButton);
    const BandModel* band = m_hit.band >= 0 ? &m_ctrl.Band(m_hit.band)->model() : nullptr;
    const bool onMarker = m_hit.kind == Hit::Marker;
    const bool onRange =
        m_hit.kind == Hit::RangeStart || m_hit.kind == Hit::RangeEnd || m_hit.kind == Hit::RangeBody;
    m_key = onMarker ? band->marker(m_hit.index).key : onRange ? band->range(m_hit.index).key : 0;
    if (m_button != Qt::LeftButton) {
        m_drag = Drag::Click;
        return;
    }
    if (onMarker) {
        m_drag = Drag::Marker;
        // Steps add the whole offset to the time at the press, so errors do not pile up and the
        // owner may round or refuse a step without upsetting the next.
        m_t0 = band->marker(m_hit.index).time;
    } else if (onRange) {
        m_drag = Drag::Range;
        m_t0 = band->range(m_hit.index).start;
        m_t1 = band->range(m_hit.index).end;
    } else {
        m_drag = Drag::Scrub;
        // Forgets the last drag's time, so the press is reported even if it lands on the same
        // spot.
        m_lastScrub = NoTime;
        scrubTo(m_pressPos.x());
    }
}

// Reports the time without setting it; the cursor moves when the owner sets Time in answer. Moves
// that give the same time, such as dragging on beyond the axis end, send nothing more.
void TimeLineWidget::scrubTo(double x) {
    const TimeAxis axis = m_ctrl.axis();
    if (axis.empty())
        return;
    const float t = float(axis.timeClamped(x));
    if (t == m_lastScrub)
        return;
    m_lastScrub = t;
    emit m_ctrl.TimeChanged(t);
}

void TimeLineWidget::dragStep(double x, bool last) {
    TimeLineBand* band = dragBand();
    if (!band) {
        m_drag = Drag::None;
        return;
    }
    const TimeAxis axis = m_ctrl.axis();
    // The offset from the press, not the pointer's own time, so an item gripped off its centre
    // does not jump: 30 pixels at 100 pixels per second move it 0.3 s.
    const double dt = axis.time(x) - axis.time(m_pressPos.x());
    const int b = band->index();
    if (m_drag == Drag::Marker) {
        // A marker's drag has no closing signal; its last ItemChanged stands.
        if (last)
            return;
        const int index = band->model().markerIndexOfKey(m_key);
        const float t = float(std::clamp(m_t0 + dt, axis.tMin(), axis.tMax()));
        emit m_ctrl.ItemChanged(b, index, t);
        return;
    }
    const int index = band->model().rangeIndexOfKey(m_key);
    const int what = m_hit.kind == Hit::RangeStart ? RangeWhatStart
                     : m_hit.kind == Hit::RangeEnd ? RangeWhatEnd
                                                   : RangeWhatWhole;
    if (last) {
        // The end of the drag reports the range as its owner left it.
        const Range& r = band->model().range(index);
        emit m_ctrl.RangeChanged(b, index, what, r.start, r.end, RangeDragEnd);
        return;
    }
    // Range 2 to 5 s moved by 0.5: whole gives 2.5 to 5.5, the start alone 2.5 to 5, the end alone
    // 2 to 5.5. Unlike a marker's time, these are not held within the axis, nor is the start kept
    // before the end.
    const float s = what == RangeWhatEnd ? m_t0 : float(m_t0 + dt);
    const float e = what == RangeWhatStart ? m_t1 : float(m_t1 + dt);
    // m_moved is still false on the first step, because mouseMoveEvent sets it after this call.
    emit m_ctrl.RangeChanged(b, index, what, s, e, m_moved ? RangeDragging : RangeDragging | RangeDragFirst);
}

void TimeLineWidget::mouseMoveEvent(QMouseEvent* ev) {
    const QPointF pos = ev->position();
    if (m_drag == Drag::None) {
        updatePointer(m_ctrl.hitAt(pos.x(), pos.y()));
        return;
    }
    if (m_drag == Drag::Scrub) {
        scrubTo(pos.x());
        return;
    }
    if (m_drag == Drag::Click)
        return;
    constexpr double threshold = 3;
    // Only sideways movement counts, and only until the drag has begun; coming back near the press
    // afterwards still drags.
    if (!m_moved && std::abs(pos.x() - m_pressPos.x()) < threshold)
        return;
    // A handler of the signal may destroy this widget, for instance by closing its form; m_moved
    // must not be written then.
    QPointer<TimeLineWidget> self(this);
    dragStep(pos.x(), false);
    if (self)
        m_moved = true;
}

void TimeLineWidget::mouseReleaseEvent(QMouseEvent* ev) {
    if (ev->button() != m_button || m_drag == Drag::None)
        return;
    const Drag drag = m_drag;
    const bool moved = m_moved;
    // Reset before the signals below, so a handler that runs its own event loop, as a menu does,
    // finds the widget idle.
    m_drag = Drag::None;
    m_moved = false;
    m_button = Qt::NoButton;
    const TimeAxis axis = m_ctrl.axis();
    const double x = ev->position().x();
    const float tHere = axis.empty() ? NoTime : float(axis.timeClamped(x));
    const int flags = buttonFlag(ev->button()) | shiftFlags(m_mods);
    QPointer<TimeLineWidget> self(this);
    if (drag == Drag::Marker || drag == Drag::Range) {
        if (moved) {
            // dragBand() reads m_drag to choose between markers and ranges, so it is set again for
            // the closing step.
            m_drag = drag;
            dragStep(x, true);
            if (self)
                m_drag = Drag::None;
            return;
        }
        if (drag == Drag::Range) {
            // A plain left click on a range moves the cursor, as it does anywhere else.
            m_lastScrub = NoTime;
            scrubTo(m_pressPos.x());
            return;
        }
    }
    if (drag == Drag::Scrub)
        return;
    // A click: the item under the press, if it is still there.
    const int b = m_hit.band;
    TimeLineBand* band = b >= 0 && b < m_ctrl.bandCount() ? m_ctrl.Band(b) : nullptr;
    switch (m_hit.kind) {
    case Hit::Marker: {
        const int i = band ? band->model().markerIndexOfKey(m_key) : -1;
        if (i >= 0)
            emit m_ctrl.ItemClicked(b, i, flags, band->model().marker(i).time);
        break;
    }
    case Hit::RangeStart:
    case Hit::RangeEnd:
    case Hit::RangeBody: {
        const int part = m_hit.kind == Hit::RangeStart ? RangePartStart
                         : m_hit.kind == Hit::RangeEnd ? RangePartEnd
                                                       : RangePartBody;
        const int i = band ? band->model().rangeIndexOfKey(m_key) : -1;
        if (i >= 0)
            emit m_ctrl.RangeClicked(b, i, flags, part, tHere);
        break;
    }
    // Left presses on empty places were handled as Scrub. Outside the bands b is -1 and band 0 is
    // reported.
    default:
        if (drag == Drag::Click && ev->button() != Qt::LeftButton)
            emit m_ctrl.BandClicked(std::max(0, std::min(b < 0 ? 0 : b, m_ctrl.bandCount() - 1)),
                                    shiftFlags(m_mods), tHere, buttonFlag(ev->button()));
        break;
    }
}

void TimeLineWidget::updatePointer(const Hit& h) {
    switch (h.kind) {
    case Hit::Marker:
    case Hit::RangeBody:
        setCursor(Qt::OpenHandCursor);
        break;
    case Hit::RangeStart:
    case Hit::RangeEnd:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

bool TimeLineWidget::event(QEvent* ev) {
    if (ev->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(ev);
        const Hit h = m_ctrl.hitAt(he->pos().x(), he->pos().y());
        QString tip;
        if (h.kind == Hit::Marker)
            tip = m_ctrl.Band(h.band)->model().marker(h.index).caption;
        if (tip.isEmpty())
            tip = toolTip(); // the control's own ToolTipText
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), tip, this);
        // Handled here, so QWidget does not go on to show its own tool tip.
        return true;
    }
    return QWidget::event(ev);
}

// ---- VxTimeLineCtrl ----

VxTimeLineCtrl::VxTimeLineCtrl(const forms::ControlInit& init)
    : forms::Control(init, QStringLiteral("VxTimeLine")) {
    // Band 0 exists from the start; further ones appear when Band() is asked for them.
    m_bands.push_back(std::make_unique<TimeLineBand>(*this, 0));
    setWidget(new TimeLineWidget(*this, init.parent));
}

VxTimeLineCtrl::~VxTimeLineCtrl() = default;

void VxTimeLineCtrl::changed() {
    // Does nothing before a widget is set. Several calls in one go cost a single paint, as
    // update() merges them.
    if (QWidget* wd = widget())
        wd->update();
}

void VxTimeLineCtrl::setTime(double t) {
    // Stored as given, to Single precision; paintCursor holds it within the axis. No TimeChanged
    // is sent, so an owner answering that signal here causes no loop.
    m_time = float(t);
    changed();
}

// While both ends are being changed, the minimum may pass the old maximum; the axis is then empty
// and drawn without ticks until the other end follows.
void VxTimeLineCtrl::setTimeMin(double t) {
    m_timeMin = float(t);
    changed();
}

void VxTimeLineCtrl::setTimeMax(double t) {
    m_timeMax = float(t);
    changed();
}

TimeLineBand* VxTimeLineCtrl::Band(int index) {
    if (index < 0 || index >= MaxBands)
        fail(win::ErrSubscript, QStringLiteral("Subscript out of range: band %1").arg(index));
    // Asking for band 3 of a control with one band adds 1, 2 and 3, which changes the layout. Each
    // band is held by its own pointer, so growing the vector moves none and handles to them stay
    // valid.
    while (int(m_bands.size()) <= index) {
        m_bands.push_back(std::make_unique<TimeLineBand>(*this, int(m_bands.size())));
        changed();
    }
    return m_bands[std::size_t(index)].get();
}

void VxTimeLineCtrl::SetBackColors(int index, int color) {
    if (index == 0) {
        m_backColor = color;
        changed();
    }
}

void VxTimeLineCtrl::Refresh() {
    changed();
}

Layout VxTimeLineCtrl::layout() const {
    std::vector<int> heights;
    for (const auto& b : m_bands)
        heights.push_back(b->model().height);
    // Without a widget the layout has width 0, which makes the axis empty.
    const QWidget* wd = widget();
    return Layout(wd ? wd->width() : 0, wd ? wd->height() : 0, heights);
}

TimeAxis VxTimeLineCtrl::axis() const {
    const Layout lay = layout();
    return TimeAxis(m_timeMin, m_timeMax, lay.axisLeft(), lay.axisRight());
}

Hit VxTimeLineCtrl::hitAt(double x, double y, bool bodyAcrossStrip) const {
    std::vector<const BandModel*> bands;
    for (const auto& b : m_bands)
        bands.push_back(&b->model());
    return hitTest(layout(), axis(), bands, x, y, bodyAcrossStrip);
}

QString VxTimeLineCtrl::memberOfDispId(int32_t id) const {
    switch (id) {
    case DispIdTime:
        return QStringLiteral("Time");
    case DispIdTimeMin:
        return QStringLiteral("TimeMin");
    case DispIdTimeMax:
        return QStringLiteral("TimeMax");
    default:
        return QString();
    }
}

void registerVxTimeLineCtrl() {
    forms::registerControlFactory(QString::fromLatin1(kVxTimeLineProgId),
                                  [](const forms::ControlInit& init) { return new VxTimeLineCtrl(init); });
}

} // namespace vxtimeline
