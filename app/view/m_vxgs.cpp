/*
 * Creates, drags, finishes, finds and removes the drawings and measurements on the video picture.
 * A drawing kind goes through vxGi_new on press, vxGi_update while dragging and vxGi_final at the
 * end; angles and distances have matching new and update functions. One id links an angle or
 * distance, which keeps it as user data, to the text item showing its value. Angle points are
 * fractions of the picture, while their labels are placed in pixels. The id counter, the
 * calibration's items and the circle's press point are shared by the whole module, so one
 * calibration or circle can be dragged at a time.
 */
#include "app/view/m_vxgs.h"

#include "app/services/guard.h"
#include "app/services/m_misc.h"
#include "app/services/m_msg.h"
#include "app/view/viewcontrol.h"
#include "components/measure/shapes.h"

#include <QLocale>
#include <cmath>

namespace M_VxGS {
namespace {

// Creation settings of angles and distances as the measuring library takes them. What they mean lies
// inside that library; our stand-in stores them and draws nothing differently (measure/shapes.h).
constexpr bool kAngleOption28 = true;
constexpr int32_t kAngleOption50 = 55;
constexpr int32_t kAngleOption26 = 1;
constexpr int32_t kDistanceOption26 = 1;
constexpr int32_t kDistanceOption24 = 1;
// A new angle or distance is drawn with lines one pixel wide.
constexpr int32_t kMeasureLineWidth = 1;

// The id the next new drawing gets. It is common to the collections passed in, so ids handed out
// here do not repeat between them while the counter runs.
int32_t gidCntr = 0;
// The parts of the latest calibration: a marker at the start, a marker at the end and the line
// between them. vxGi_new sets them, vxGi_update and vxGi_final use them in place of the item they
// are given, and they stay held until the next calibration replaces them.
Ptr<IGraphicItem> vxGiCalibStart, vxGiCalibEnd, vxGiCalibLine;
// Where the circle was begun, in whole pixels. It has to be remembered because the item's own
// point 0 becomes the centre and moves during the drag.
int32_t circlePressX = 0, circlePressY = 0;

void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

// Raises the "not set" error for a null pointer and otherwise passes it through, so it can stand
// inside a call.
template <class T> T* need(T* p) {
    if (!p)
        svc::raiseNotSet();
    return p;
}

int32_t round0(double v) {
    return vb::CLng(v);
}

// Coordinates are stored as float. A later comparison therefore has to convert its value to float
// as well, as samePoint0 does in vxGi_update.
void setPoint(IGraphicItem* gi, int32_t i, double x, double y) {
    check(gi->put_PointX(i, float(x)));
    check(gi->put_PointY(i, float(y)));
}

template <class T> void setPointN(T* o, int32_t i, double x, double y) {
    check(o->put_PointX(i, float(x)));
    check(o->put_PointY(i, float(y)));
}

float pointX(IAngle* a, int32_t i) {
    float v = 0;
    check(a->get_PointX(i, &v));
    return v;
}

// The frame range of any object; its drawn frame stays inside it.
template <class T> void setFrames(T* o, int32_t first, int32_t last, int32_t drawn) {
    check(o->put_FirstFrame(first));
    check(o->put_LastFrame(last));
    // A negative number means that the caller does not want to move the drawn frame. It is still
    // checked against the new range below.
    if (drawn >= 0)
        check(o->put_DrawnFrame(drawn));
    int32_t d = 0;
    check(o->get_DrawnFrame(&d));
    // For a range of 10 to 20, a drawn frame of 5 becomes 10 and one of 25 becomes 20. d takes the
    // new value so that the second test judges what is now stored.
    if (d < first)
        check(o->put_DrawnFrame(d = first));
    if (d > last)
        check(o->put_DrawnFrame(last));
}

// Every element of an angle or distance collection, typed, with its user data.
template <class T> std::vector<std::pair<int32_t, Ptr<T>>> elements(IStillList* list) {
    // Positions in the collection start at 1, so the entry at index i - 1 belongs to position i.
    // An object of another type stays in the result as a null pointer with id -1; leaving it out
    // would shift the entries and make rmId remove the wrong object.
    std::vector<std::pair<int32_t, Ptr<T>>> r;
    int32_t n = 0;
    check(need(list)->ObjectCount(&n));
    for (int32_t i = 1; i <= n; ++i) {
        Ptr<com::IDispatch> o;
        check(list->ObjectAt(i, &o));
        Ptr<T> t = o.query<T>();
        int32_t id = -1;
        if (t)
            check(t->get_UserData(&id));
        r.emplace_back(id, t);
    }
    return r;
}

// Collects the objects whose user data equals the id, in the order of the collection. With first
// set it stops at the first match; objects of another type are passed over.
template <class T> std::vector<Ptr<T>> getId(IStillList* list, int32_t id, bool first) {
    std::vector<Ptr<T>> r;
    for (auto& [uid, o] : elements<T>(list)) {
        if (uid == id && o) {
            r.push_back(o);
            if (first)
                break;
        }
    }
    return r;
}

template <class T> Ptr<T> getFirst(IStillList* list, int32_t id) {
    auto r = getId<T>(list, id, true);
    return r.empty() ? Ptr<T>() : r.front();
}

template <class T> void rmId(IStillList* list, int32_t id) {
    // The positions are taken once, before anything is removed. Going from the back keeps them
    // valid: with matches at 2 and 3, removing 3 leaves 2 in place, whereas removing 2 first would
    // move the other match down to 2.
    const auto all = elements<T>(list);
    for (int32_t i = int32_t(all.size()); i >= 1; --i)
        if (all[size_t(i - 1)].first == id)
            check(list->RemoveObject(i));
}

void rmAll(IStillList* list) {
    int32_t n = 0;
    check(need(list)->ObjectCount(&n));
    // The first object is removed until none is left. The count is read again after each removal,
    // so the loop follows what the collection really holds.
    while (n >= 1) {
        check(list->RemoveObject(1));
        check(list->ObjectCount(&n));
    }
}

// Tests the frame now shown by the view. Gives the id of the object hit, or -1 if nothing is hit
// or the object is not of type T.
template <class T> int32_t idHit(IStillList* list, ViewControl* vv, double x, double y) {
    need(list);
    need(vv);
    const int32_t w = vv->AVIWidth();
    Ptr<com::IDispatch> o;
    int32_t hit = 0;
    // The tolerance is three pixels expressed as a fraction of the picture's width, since x and y
    // are fractions too. At 720 pixels it is about 0.0042.
    check(list->HitTest(vv->AVIFrame(), float(x), float(y), float(3.0 / w), &o, &hit));
    if (!o || hit == 0)
        return -1;
    Ptr<T> t = o.query<T>();
    int32_t id = -1;
    if (t)
        check(t->get_UserData(&id));
    return id;
}

} // namespace

// Looks at the coming id without using it up: two calls in a row give the same number. It holds
// until vxGi_new or vxGi_new_1 is called with id -1.
int32_t gidNext() {
    return gidCntr;
}

// Uses the default locale, so 45.5 reads "45.50" or "45,50" before the degree sign, depending on
// the language. The properties dialog calls this too, which keeps labels alike after a change.
QString angleLabel(float value) {
    return QLocale().toString(double(value), 'f', 2) + QChar(0x00B0);
}

QString distLabel(float value, const QString& unit) {
    return QLocale().toString(double(value), 'f', 2) + QLatin1Char(' ') + unit;
}

// Several drawing kinds share one item type. Angles, distances and the clock are represented by
// their text, and a freehand drawing by separate line items. A kind that is not listed gives -1,
// which vxGi_new_1 reports as an error.
int32_t vxGi_giType(int32_t nType) {
    switch (nType) {
    case VXGS_TYPE_ANGLE2L:
    case VXGS_TYPE_ANGLE3P:
    case VXGS_TYPE_ANGLEH:
    case VXGS_TYPE_ANGLEV:
    case VXGS_TYPE_CLOCK:
    case VXGS_TYPE_DIST:
    case VXGS_TYPE_TEXT:
        return measure::ItemText;
    case VXGS_TYPE_CALIB:
    case VXGS_TYPE_CROSS:
        return measure::ItemMarker;
    case VXGS_TYPE_CIRCLE:
        return measure::ItemCircle;
    case VXGS_TYPE_FREEHAND:
    case VXGS_TYPE_LINE:
        return measure::ItemLine;
    case VXGS_TYPE_RECT:
        return measure::ItemRectangle;
    default:
        return -1;
    }
}

// Makes one item, whereas vxGi_new adds what is particular to the kind. An id of -1 takes the next
// number from the counter; another id puts the item into that existing group, or in its place if
// replace is set. An unknown kind gives a null result.
Ptr<IGraphicItem> vxGi_new_1(int32_t nType, IGraphicItemList* gis, double x, double y, int32_t color,
                             int32_t lineWidth, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                             int32_t id, bool replace) {
    return svc::guard("M_VxGS.vxGi_new_1()", [&]() -> Ptr<IGraphicItem> {
        need(gis);
        if (id != -1) {
            // Drawing items are removed by their id, unlike angles and distances, which are
            // removed by position.
            if (replace)
                check(gis->RemoveObject(id));
        } else {
            id = gidCntr;
            gidCntr = vb::CLng(double(gidCntr) + 1);
        }
        const int32_t giType = vxGi_giType(nType);
        if (giType == -1) {
            M_Msg::errMsg(QStringLiteral("M_VxGS.vxGi_new_1()"),
                          QStringLiteral(", giType = ") + QString::number(giType));
            return {};
        }
        Ptr<IGraphicItem> gi;
        check(gis->NewItem(giType, &gi));
        need(gi.get());
        check(gi->put_ItemColor(color));
        check(gi->put_DrawnFrame(drawnFrame));
        check(gi->put_FirstFrame(firstFrame));
        check(gi->put_LastFrame(lastFrame));
        check(gi->put_ID(id));
        check(gi->put_Style(vxGi_lineWidth2style(lineWidth)));
        // Both points start where the mouse was pressed, so a new line or rectangle has no extent
        // until vxGi_update moves a point.
        setPoint(gi.get(), 0, x, y);
        setPoint(gi.get(), 1, x, y);
        // The item joins the list once its properties are complete, so the list does not receive a
        // half-prepared one.
        check(gis->AddObject(gi.get(), id));
        return gi;
    });
}

Ptr<IGraphicItem> vxGi_new(int32_t nType, IGraphicItemList* gis, double x, double y, int32_t color,
                           int32_t lineWidth, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                           int32_t id, bool replace) {
    return svc::guard("M_VxGS.vxGi_new()", [&]() -> Ptr<IGraphicItem> {
        Ptr<IGraphicItem> gi =
            vxGi_new_1(nType, gis, x, y, color, lineWidth, drawnFrame, firstFrame, lastFrame, id, replace);
        if (!gi)
            return gi;
        switch (nType) {
        case VXGS_TYPE_ANGLE2L:
        case VXGS_TYPE_ANGLE3P:
        case VXGS_TYPE_ANGLEH:
        case VXGS_TYPE_ANGLEV:
            check(gi->put_ItemText(angleLabel(0)));
            // Replaces the line style set by vxGi_new_1: for a text item the style carries its
            // size, not a line width.
            check(gi->put_Style(kTextStyle));
            break;
        case VXGS_TYPE_CALIB: {
            check(gi->put_MarkerSize(7.0f));
            vxGiCalibStart = gi;
            int32_t gid = 0;
            check(gi->get_ID(&gid));
            // The end marker and the line take the id of the start marker, so the three can be
            // found and removed as one drawing. Passing false for replace is essential, as true
            // would remove the start marker that was just added.
            vxGiCalibEnd = vxGi_new_1(VXGS_TYPE_CROSS, gis, x, y, color, lineWidth, drawnFrame, firstFrame,
                                      lastFrame, gid, false);
            check(need(vxGiCalibEnd.get())->put_MarkerSize(7.0f));
            vxGiCalibLine = vxGi_new_1(VXGS_TYPE_LINE, gis, x, y, color, lineWidth, drawnFrame, firstFrame,
                                       lastFrame, gid, false);
            break;
        }
        case VXGS_TYPE_CIRCLE:
            check(gi->put_MarkerSize(1.0f));
            circlePressX = round0(x);
            circlePressY = round0(y);
            break;
        case VXGS_TYPE_CLOCK:
            check(gi->put_ItemText(M_Misc::formatTime(0)));
            // A text like the others: its size is what the properties dialog shows and keeps.
            check(gi->put_Style(kTextStyle));
            break;
        case VXGS_TYPE_CROSS:
            check(gi->put_MarkerSize(10.0f));
            break;
        case VXGS_TYPE_DIST:
            check(gi->put_ItemText(QString()));
            check(gi->put_Style(kTextStyle));
            break;
        case VXGS_TYPE_TEXT:
            // The bar is the typing mark at the end of the text. vxGi_update_VXGS_TYPE_TEXT keeps
            // it there and vxGi_final takes it off, so both rely on it being the last character.
            check(gi->put_ItemText(QStringLiteral("|")));
            check(gi->put_Style(kTextStyle));
            break;
        default:
            break;
        }
        return gi;
    });
}

// Follows the mouse during a drag. gi is a reference because a freehand drawing goes on in a new
// item at each step, and the caller has to hold the newest one for the next call. lbl is used for
// angles and distances.
void vxGi_update(int32_t nType, IGraphicItemList* gis, Ptr<IGraphicItem>& gi, int32_t x, int32_t y,
                 const QString& lbl) {
    svc::guard("M_VxGS.vxGi_update()", [&] {
        auto samePoint0 = [&](IGraphicItem* g) {
            float px = 0, py = 0;
            check(g->get_PointX(0, &px));
            check(g->get_PointY(0, &py));
            return px == float(x) && py == float(y);
        };
        switch (nType) {
        case VXGS_TYPE_DIST:
            check(need(gi.get())->put_ItemText(lbl));
            setPoint(gi.get(), 0, x, y);
            break;
        case VXGS_TYPE_ANGLE2L:
        case VXGS_TYPE_ANGLE3P:
        case VXGS_TYPE_ANGLEH:
        case VXGS_TYPE_ANGLEV:
            setPoint(need(gi.get()), 0, x, y);
            check(gi->put_ItemText(lbl));
            break;
        case VXGS_TYPE_CALIB:
            // The start marker stays put; the end marker moves by its point 0 and the line by its
            // point 1.
            setPoint(need(vxGiCalibEnd.get()), 0, x, y);
            setPoint(need(vxGiCalibLine.get()), 1, x, y);
            break;
        case VXGS_TYPE_CIRCLE: {
            // The press point and the mouse are the two ends of a diameter. Pressed at (100, 100)
            // and dragged to (140, 130), the centre is (120, 115) and the distance 50, which gives
            // a marker size of 50 / 2 + 1 = 26. With no movement the size is 1, as set in
            // vxGi_new.
            const double px = circlePressX, py = circlePressY;
            setPoint(need(gi.get()), 0, px + (x - px) / 2, py + (y - py) / 2);
            check(gi->put_MarkerSize(float(std::sqrt((x - px) * (x - px) + (y - py) * (y - py)) / 2 + 1)));
            break;
        }
        case VXGS_TYPE_FREEHAND: {
            IGraphicItem* cur = need(gi.get());
            // A mouse that has not left the segment's start adds nothing; otherwise the drawing
            // would fill up with segments of no length.
            if (samePoint0(cur))
                break;
            // Ends the current segment at the mouse and begins the next one at the same place,
            // with the same id, colour and frames, so the segments join without gaps and count as
            // one drawing.
            setPoint(cur, 1, x, y);
            int32_t color = 0, style = 0, drawn = 0, first = 0, last = 0, id = 0;
            check(cur->get_ItemColor(&color));
            check(cur->get_Style(&style));
            check(cur->get_DrawnFrame(&drawn));
            check(cur->get_FirstFrame(&first));
            check(cur->get_LastFrame(&last));
            check(cur->get_ID(&id));
            Ptr<IGraphicItem> next = vxGi_new_1(VXGS_TYPE_FREEHAND, gis, x, y, color,
                                                vxGi_style2lineWidth(style), drawn, first, last, id, false);
            if (next) {
                // The way through the line width keeps even styles from 0 to 14 but turns others
                // into 0. Writing the old style again makes the new segment match in those cases
                // too.
                check(next->put_Style(style));
                gi = next;
            }
            break;
        }
        case VXGS_TYPE_LINE:
            // Back at the start point the end stays where it last was, so the line does not shrink
            // to nothing while dragging. vxGi_final sets the end without this test.
            if (!samePoint0(need(gi.get())))
                setPoint(gi.get(), 1, x, y);
            break;
        case VXGS_TYPE_RECT:
            setPoint(need(gi.get()), 1, x, y);
            break;
        default:
            break;
        }
    });
}

// Handles one typed UTF-16 unit; 8 is the backspace. With "ab|", typing c gives "abc|" and a
// backspace gives "a|". If the bar stands alone, a backspace changes nothing.
void vxGi_update_VXGS_TYPE_TEXT(int16_t ch, IGraphicItem* gi) {
    svc::guard("M_VxGS.vxGi_update_VXGS_TYPE_TEXT()", [&] {
        QString t;
        check(need(gi)->get_ItemText(&t));
        if (ch != 8) {
            // The bar is cut off, the character added and the bar put back. The step through
            // uint16_t keeps units above 0x7FFF, which arrive as negative numbers, at their proper
            // code.
            t = t.left(t.size() - 1) + QChar(char16_t(uint16_t(ch))) + QLatin1Char('|');
        } else if (t.size() >= 2) {
            // A character outside the basic plane (typed through an input method) goes whole.
            const bool pair =
                t.size() >= 3 && t.at(t.size() - 2).isLowSurrogate() && t.at(t.size() - 3).isHighSurrogate();
            t = t.left(t.size() - (pair ? 3 : 2)) + QLatin1Char('|');
        } else {
            return;
        }
        check(gi->put_ItemText(t));
    });
}

// Ends a drag or text entry. It is to be called once for a text, because it removes the last
// character whatever that is. Kinds without a case here need no closing step.
void vxGi_final(int32_t nType, IGraphicItemList* gis, IGraphicItem* gi, double x, double y) {
    svc::guard("M_VxGS.vxGi_final()", [&] {
        switch (nType) {
        case VXGS_TYPE_CALIB: {
            // Uses the module's stored parts, not gi. The three items share the start marker's id,
            // so one MarkItems call addresses them together.
            setPoint(need(vxGiCalibEnd.get()), 1, x, y);
            setPoint(need(vxGiCalibLine.get()), 1, x, y);
            int32_t id = 0;
            check(need(vxGiCalibStart.get())->get_ID(&id));
            check(need(gis)->MarkItems(id, false));
            break;
        }
        case VXGS_TYPE_FREEHAND:
            setPoint(need(gi), 1, x, y);
            break;
        case VXGS_TYPE_LINE: {
            setPoint(need(gi), 1, x, y);
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            check(gi->get_PointX(0, &x0));
            check(gi->get_PointY(0, &y0));
            check(gi->get_PointX(1, &x1));
            check(gi->get_PointY(1, &y1));
            // A click without movement leaves a line of no length, which could hardly be seen or
            // picked up again, so it is removed. The exact comparison works because both ends are
            // stored as float.
            if (x0 == x1 && y0 == y1) {
                int32_t id = 0;
                check(gi->get_ID(&id));
                check(need(gis)->RemoveObject(id));
            }
            break;
        }
        case VXGS_TYPE_TEXT: {
            QString t;
            check(need(gi)->get_ItemText(&t));
            // Takes off the typing mark. If nothing was typed, the text is now empty and the item
            // is removed.
            t.chop(1);
            check(gi->put_ItemText(t));
            if (t.isEmpty()) {
                int32_t id = 0;
                check(gi->get_ID(&id));
                check(need(gis)->RemoveObject(id));
            }
            break;
        }
        default:
            break;
        }
    });
}

// Gives the whole group under the id in list order, or an empty vector. Positions start at 1.
std::vector<Ptr<IGraphicItem>> vxGi_get(IGraphicItemList* gis, int32_t id) {
    return svc::guard("M_VxGS.vxGi_get()", [&] {
        std::vector<Ptr<IGraphicItem>> r;
        int32_t n = 0;
        check(need(gis)->ObjectCount(&n));
        for (int32_t i = 1; i <= n; ++i) {
            Ptr<IGraphicItem> gi;
            check(gis->ItemAt(i, &gi));
            int32_t gid = 0;
            check(need(gi.get())->get_ID(&gid));
            if (gid == id)
                r.push_back(gi);
        }
        return r;
    });
}

Ptr<IGraphicItem> vxGi_get1st(IGraphicItemList* gis, int32_t id) {
    return svc::guard("M_VxGS.vxGi_get1st()", [&]() -> Ptr<IGraphicItem> {
        int32_t n = 0;
        check(need(gis)->ObjectCount(&n));
        for (int32_t i = 1; i <= n; ++i) {
            Ptr<IGraphicItem> gi;
            check(gis->ItemAt(i, &gi));
            int32_t gid = 0;
            check(need(gi.get())->get_ID(&gid));
            if (gid == id)
                return gi;
        }
        return {};
    });
}

// Gives the id of the item hit in the frame now shown, or -1. Unlike the hit test for angles and
// distances, the tolerance is a fixed 1 and does not depend on the picture's width.
int32_t vxGi_idHit(IGraphicItemList* gis, ViewControl* vv, double x, double y) {
    return svc::guard("M_VxGS.vxGi_idHit()", [&] {
        Ptr<com::IDispatch> o;
        int32_t hit = 0;
        check(need(gis)->HitTest(need(vv)->AVIFrame(), float(x), float(y), 1.0f, &o, &hit));
        if (!o || hit == 0)
            return -1;
        Ptr<IGraphicItem> gi = o.query<IGraphicItem>();
        int32_t id = -1;
        if (gi)
            check(gi->get_ID(&id));
        return id;
    });
}

// The id at the end of the list, or -1 if the list is empty.
int32_t vxGi_idLast(IGraphicItemList* gis) {
    return svc::guard("M_VxGS.vxGi_idLast()", [&] {
        int32_t n = 0;
        check(need(gis)->ObjectCount(&n));
        if (n < 1)
            return -1;
        Ptr<IGraphicItem> gi;
        check(gis->ItemAt(n, &gi));
        int32_t id = -1;
        check(need(gi.get())->get_ID(&id));
        return id;
    });
}

void vxGi_setFrames(IGraphicItem* gi, int32_t first, int32_t last, int32_t drawn) {
    svc::guard("M_VxGS.vxGi_setFrames()", [&] { setFrames(need(gi), first, last, drawn); });
}

// Even styles from 0 to 14 stand for widths 1 to 8: style 4 is width 3 and style 14 is width 8.
// Style 0 and others outside the pattern give width 1.
int32_t vxGi_style2lineWidth(int32_t style) {
    if (style >= 2 && style <= 14 && style % 2 == 0)
        return style / 2 + 1;
    return 1;
}

// The reverse of vxGi_style2lineWidth: width 3 becomes style 4. Widths outside 1 to 8 are held to
// the ends, so 10 gives 14 and 0 gives 0.
int32_t vxGi_lineWidth2style(int32_t width) {
    if (width > 8)
        return 14;
    if (width < 1)
        return 0;
    return 2 * (width - 1);
}

// ---------------------------------------------------------------- angles

int32_t vxAngle_type(int32_t nKind) {
    switch (nKind) {
    case VXGS_ANGLE_2L:
        return 4;
    case VXGS_ANGLE_3P:
        return 3;
    case VXGS_ANGLE_H:
        return 1;
    case VXGS_ANGLE_V:
        return 2;
    default:
        return -1;
    }
}

// The id should be that of the text item that shows the value, since the two are found together by
// it. The angle is added to the collection last, after its settings and points are complete.
Ptr<IAngle> vxAngle_new(int32_t nKind, IStillList* angles, IStillContainer* graphics, ICal2D* cal, double x,
                        double y, int32_t color, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                        bool complement, int32_t id) {
    return svc::guard("M_VxGS.vxAngle_new()", [&]() -> Ptr<IAngle> {
        Ptr<IAngle> a;
        check(need(graphics)->NewAngle(&a));
        need(a.get());
        check(a->put_AngleType(vxAngle_type(nKind)));
        check(a->put_Calibration(cal));
        check(a->put_Complement(complement));
        check(a->put_AngleColor(color));
        check(a->put_AngleOption28(kAngleOption28));
        check(a->put_AngleOption50(kAngleOption50));
        check(a->put_FirstFrame(firstFrame));
        check(a->put_DrawnFrame(drawnFrame));
        check(a->put_LastFrame(lastFrame));
        check(a->put_AngleLineWidth(kMeasureLineWidth));
        check(a->put_AngleOption26(kAngleOption26));
        // The four points start together at the press point, whatever the kind; vxAngle_update
        // then moves them one at a time by index.
        for (int32_t i = 0; i < 4; ++i)
            setPointN(a.get(), i, x, y);
        check(a->put_UserData(id));
        check(need(angles)->AddObject(a.get(), QString()));
        return a;
    });
}

void vxAngle_update(int32_t nKind, IAngle* angle, int32_t idx, double x, double y) {
    svc::guard("M_VxGS.vxAngle_update()", [&] {
        setPointN(need(angle), idx, x, y);
        // Once the kind's last point is being placed, the angle is turned to its interior side
        // after each move, because the movement can carry the value past 180. That point is index
        // 2 for three points and index 1 for the H and V kinds; a 2L angle is left as it is.
        if ((nKind == VXGS_ANGLE_3P && idx == 2) ||
            ((nKind == VXGS_ANGLE_H || nKind == VXGS_ANGLE_V) && idx == 1))
            vxAngle_interior(angle, true);
    });
}

// n is the last index looked at, not a count: with 1 it compares points 0 and 1. Points equally
// far right give the lowest index.
int32_t vxAngle_getIdxMaxX(IAngle* angle, int32_t n) {
    return svc::guard("M_VxGS.vxAngle_getIdxMaxX()", [&] {
        int32_t best = 0;
        float bx = pointX(need(angle), 0);
        for (int32_t i = 1; i <= n; ++i) {
            const float px = pointX(angle, i);
            if (px > bx) {
                bx = px;
                best = i;
            }
        }
        return best;
    });
}

// Finds the pixel position of the value label next to a point of the angle. w and h are the
// picture's size and must not be 0. A three-point angle whose rightmost point is (0.5, 0.5) in a
// 720 x 576 picture gets x = 360 + 3 = 363 and y = 288 - 15 = 273.
void vxAngle_getLblXY(int32_t nKind, IAngle* angle, int32_t w, int32_t h, int32_t& x, int32_t& y) {
    svc::guard("M_VxGS.vxAngle_getLblXY()", [&] {
        need(angle);
        int32_t i = 0;
        double dx = 0, dy = 0;
        // The limits beyond which a label to the right of its point would have too little room. At
        // a width of 720 they are 0.9125 and 0.875.
        const float right63 = float(1.0 - 63.0 / w);
        const float right90 = float(1.0 - 90.0 / w);
        switch (nKind) {
        case VXGS_ANGLE_2L:
            i = vxAngle_getIdxMaxX(angle, 1);
            dx = 3;
            if (pointX(angle, i) > right63) {
                // The index is 0 or 1 here, so this picks the other of the two points. The label
                // then goes to the left of it.
                i = 1 - i;
                dx = -60;
            }
            dy = -10;
            break;
        case VXGS_ANGLE_3P:
            i = vxAngle_getIdxMaxX(angle, 2);
            dx = pointX(angle, i) > right63 ? -60 : 3;
            dy = -15;
            break;
        case VXGS_ANGLE_H:
            dx = pointX(angle, 0) < right90 ? 31 : -92;
            dy = -10;
            break;
        case VXGS_ANGLE_V: {
            float py = 0;
            check(angle->get_PointY(0, &py));
            dx = pointX(angle, 0) < right90 ? 3 : -60;
            // Close to the top edge the label goes below the point, otherwise above it. At a
            // height of 480 the limit is about 0.083.
            dy = py < float(40.0 / h) ? 30 : -45;
            break;
        }
        default:
            M_Msg::errMsg(QStringLiteral("M_VxGS.vxAngle_getLblXY()"),
                          QStringLiteral("Else: nType = ") + QString::number(nKind));
            break;
        }
        float px = 0, py = 0;
        check(angle->get_PointX(i, &px));
        check(angle->get_PointY(i, &py));
        // Fractions become pixels before the offset is added. An unknown kind, once reported,
        // still gets the position of point 0 without an offset.
        x = round0(double(px) * w + dx);
        y = round0(double(py) * h + dy);
    });
}

void vxAngle_interior(IAngle* angle, bool inner) {
    svc::guard("M_VxGS.vxAngle_interior()", [&] {
        // Comes before the value is read, so that the test below judges the plain angle and not
        // the orthopaedic one.
        check(need(angle)->put_Orthopaedic(false));
        float v = 0;
        check(angle->get_Value(&v));
        // The complement setting is flipped only when the value lies on the wrong side: 270 is
        // flipped for the interior and 90 for the exterior. Exactly 180 is accepted for both.
        if ((inner && v > 180) || (!inner && v < 180)) {
            bool c = false;
            check(angle->get_Complement(&c));
            check(angle->put_Complement(!c));
        }
    });
}

// Switches the orthopaedic reading on first and then looks at the value it gives. A negative one
// flips the complement setting once; zero and above stay as they are.
void vxAngle_orthopaedic(IAngle* angle) {
    svc::guard("M_VxGS.vxAngle_orthopaedic()", [&] {
        check(need(angle)->put_Orthopaedic(true));
        float v = 0;
        check(angle->get_Value(&v));
        if (v < 0) {
            bool c = false;
            check(angle->get_Complement(&c));
            check(angle->put_Complement(!c));
        }
    });
}

std::vector<Ptr<IAngle>> vxAngle_get(IStillList* angles, int32_t id) {
    return svc::guard("M_VxGS.vxAngle_get()", [&] { return getId<IAngle>(angles, id, false); });
}

Ptr<IAngle> vxAngle_get1st(IStillList* angles, int32_t id) {
    return svc::guard("M_VxGS.vxAngle_get1st()", [&] { return getFirst<IAngle>(angles, id); });
}

int32_t vxAngle_idHit(IStillList* angles, ViewControl* vv, double x, double y) {
    return svc::guard("M_VxGS.vxAngle_idHit()", [&] { return idHit<IAngle>(angles, vv, x, y); });
}

// Removes the measurement objects alone. The label item under the same id lies in the drawing list
// and has to be removed there.
void vxAngle_rmId(IStillList* angles, int32_t id) {
    svc::guard("M_VxGS.vxAngle_rmId()", [&] { rmId<IAngle>(angles, id); });
}

void vxAngle_rmAll(IStillList* angles) {
    svc::guard("M_VxGS.vxAngle_rmAll()", [&] { rmAll(angles); });
}

void vxAngle_setFrames(IAngle* angle, int32_t first, int32_t last, int32_t drawn) {
    svc::guard("M_VxGS.vxAngle_setFrames()", [&] { setFrames(need(angle), first, last, drawn); });
}

// ---------------------------------------------------------------- distances

int32_t vxDist_type(int32_t nKind) {
    return nKind == 8 || nKind == 9 ? 3 : -1;
}

// Built like an angle, but with two points that both start at the press point. The id ties the
// distance to its label, and the object joins the collection after its setup is complete.
Ptr<IDistance> vxDist_new(int32_t nKind, IStillList* dists, IStillContainer* graphics, ICal2D* cal, double x,
                          double y, int32_t color, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                          int32_t id) {
    return svc::guard("M_VxGS.vxDist_new()", [&]() -> Ptr<IDistance> {
        Ptr<IDistance> d;
        check(need(graphics)->NewDistance(&d));
        need(d.get());
        check(d->put_Calibration(cal));
        check(d->put_DistanceColor(color));
        check(d->put_DistanceOption26(kDistanceOption26));
        check(d->put_DistanceType(vxDist_type(nKind)));
        check(d->put_FirstFrame(firstFrame));
        check(d->put_DrawnFrame(drawnFrame));
        check(d->put_LastFrame(lastFrame));
        check(d->put_DistanceLineWidth(kMeasureLineWidth));
        check(d->put_DistanceOption24(kDistanceOption24));
        setPointN(d.get(), 0, x, y);
        setPointN(d.get(), 1, x, y);
        check(d->put_UserData(id));
        check(need(dists)->AddObject(d.get(), QString()));
        return d;
    });
}

// Point 0 stays where the mouse was pressed; just the far end follows.
void vxDist_update(IDistance* dist, double x, double y) {
    svc::guard("M_VxGS.vxDist_update()", [&] { setPointN(need(dist), 1, x, y); });
}

std::vector<Ptr<IDistance>> vxDist_get(IStillList* dists, int32_t id) {
    return svc::guard("M_VxGS.vxDist_get()", [&] { return getId<IDistance>(dists, id, false); });
}

Ptr<IDistance> vxDist_get1st(IStillList* dists, int32_t id) {
    return svc::guard("M_VxGS.vxDist_get1st()", [&] { return getFirst<IDistance>(dists, id); });
}

int32_t vxDist_idHit(IStillList* dists, ViewControl* vv, double x, double y) {
    return svc::guard("M_VxGS.vxDist_idHit()", [&] { return idHit<IDistance>(dists, vv, x, y); });
}

void vxDist_rmId(IStillList* dists, int32_t id) {
    svc::guard("M_VxGS.vxDist_rmId()", [&] { rmId<IDistance>(dists, id); });
}

void vxDist_rmAll(IStillList* dists) {
    svc::guard("M_VxGS.vxDist_rmAll()", [&] { rmAll(dists); });
}

// Same rule as for angles and drawing items, so that a measurement and its label can be given one
// frame range and appear together.
void vxDist_setFrames(IDistance* dist, int32_t first, int32_t last, int32_t drawn) {
    svc::guard("M_VxGS.vxDist_setFrames()", [&] { setFrames(need(dist), first, last, drawn); });
}

} // namespace M_VxGS
