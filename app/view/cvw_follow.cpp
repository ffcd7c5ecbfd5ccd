// What a change of the video mode does to the view's drawings, measurements and calibration: they
// follow the picture. Rotation and mirror move every position with the picture content; fields
// and full frames keep the picture and map the frame ranges; the tiled camera modes make other
// pictures out of each frame, so what was drawn on the old ones is removed and the calibration
// dropped rather than shown over other content or with a length that no longer holds.
#include "app/services/guard.h"
#include "app/services/m_misc.h"
#include "app/view/cvw.h"
#include "app/view/m_vxgs.h"
#include "components/measure/calibration.h"
#include "components/measure/geometry.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

using namespace M_VxGS;
using measure::PointD;

namespace {

using svc::need;

void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("Automation error"));
}

constexpr int32_t kRotate90 = 256, kRotate180 = 512, kRotate270 = 1024, kFlip = 2048;
constexpr int32_t kItemText = 8;

int32_t rotationOf(int32_t word) {
    if (word & kRotate90)
        return 90;
    if (word & kRotate180)
        return 180;
    if (word & kRotate270)
        return 270;
    return 0;
}

// How many pictures one frame of the file gives in a mode (fields two, the tilings their tiles).
int32_t picturesPerFrame(int32_t word) {
    switch (word & 0xFF) {
    case 1:
        return 2;
    case 2:
    case 3:
    case 4:
        return 4;
    case 5:
        return 8;
    default:
        return 1;
    }
}

// Full frames and fields show the whole frame; the other modes show parts of it.
bool showsWholeFrame(int32_t word) {
    return (word & 0xFF) <= 1;
}

// One picture shown in a mode: its size, rotation (clockwise) and mirror.
struct Shown {
    int32_t w = 0, h = 0, rot = 0;
    bool flip = false;
    // The picture before rotation and mirror.
    int32_t baseW() const { return rot % 180 ? h : w; }
    int32_t baseH() const { return rot % 180 ? w : h; }
};

// Positions are frame pixels whose whole numbers lie on pixel centres: a turn or a mirror maps
// pixel x to pixel W - 1 - x.
PointD toBase(const Shown& s, PointD p) {
    double x = s.flip ? s.w - 1 - p.x : p.x;
    const double y = p.y;
    switch (s.rot) {
    case 90:
        return {y, s.w - 1 - x};
    case 180:
        return {s.w - 1 - x, s.h - 1 - y};
    case 270:
        return {s.h - 1 - y, x};
    default:
        return {x, y};
    }
}

PointD fromBase(const Shown& s, PointD b) {
    PointD p = b;
    switch (s.rot) {
    case 90:
        p = {s.baseH() - 1 - b.y, b.x};
        break;
    case 180:
        p = {s.baseW() - 1 - b.x, s.baseH() - 1 - b.y};
        break;
    case 270:
        p = {b.y, s.baseW() - 1 - b.x};
        break;
    default:
        break;
    }
    if (s.flip)
        p.x = s.w - 1 - p.x;
    return p;
}

// The change from one mode to another, for positions and frame numbers.
struct ModeChange {
    Shown from, to;
    int32_t perFrom = 1, perTo = 1, framesTo = 0;

    bool hasPosition(float x, float y) const { return measure::hasPosition(x, y); }
    PointD pixel(PointD p) const { return fromBase(to, toBase(from, p)); }
    PointD normalised(PointD n) const {
        const PointD p = pixel({n.x * from.w, n.y * from.h});
        return {p.x / to.w, p.y / to.h};
    }
    // A quarter turn swaps what a pixel's width and height are.
    bool swapsAxes() const { return (from.rot - to.rot + 360) % 180 != 0; }
    // Orientation reverses with one mirror between the two.
    int32_t frame(int32_t f, bool last) const {
        const int64_t n = last ? (int64_t(f) + 1) * perTo + perFrom - 1 : int64_t(f) * perTo;
        const int64_t g = n / perFrom - (last ? 1 : 0);
        return int32_t(std::clamp<int64_t>(g, 0, std::max(framesTo - 1, 0)));
    }
};

int32_t frameOf(int32_t f, int32_t frames) {
    return std::clamp(f, 0, std::max(frames - 1, 0));
}

// The positions and frames of everything drawn in a view, read and written as a whole.
template <int N> struct Geometry {
    float x[N] = {}, y[N] = {};
    int32_t first = 0, last = 0, drawn = 0;

    template <class T> void read(T* o) {
        for (int i = 0; i < N; ++i) {
            check(o->get_PointX(i, &x[i]));
            check(o->get_PointY(i, &y[i]));
        }
        check(o->get_FirstFrame(&first));
        check(o->get_LastFrame(&last));
        check(o->get_DrawnFrame(&drawn));
    }
    template <class T> void write(T* o) const {
        for (int i = 0; i < N; ++i) {
            check(o->put_PointX(i, x[i]));
            check(o->put_PointY(i, y[i]));
        }
        check(o->put_FirstFrame(first));
        check(o->put_LastFrame(last));
        check(o->put_DrawnFrame(drawn));
    }
    bool sameFrames(const Geometry& o) const {
        return first == o.first && last == o.last && drawn == o.drawn;
    }
    void takeFrames(const Geometry& o) {
        first = o.first;
        last = o.last;
        drawn = o.drawn;
    }
    void mapFrames(const ModeChange& m) {
        first = m.frame(first, false);
        last = std::max(first, m.frame(last, true));
        drawn = std::clamp(m.frame(drawn, false), first, last);
    }
    void mapPixels(const ModeChange& m) {
        for (int i = 0; i < N; ++i) {
            if (!m.hasPosition(x[i], y[i]))
                continue;
            const PointD p = m.pixel({x[i], y[i]});
            x[i] = float(p.x);
            y[i] = float(p.y);
        }
    }
    void mapNormalised(const ModeChange& m) {
        for (int i = 0; i < N; ++i) {
            if (!m.hasPosition(x[i], y[i]))
                continue;
            const PointD p = m.normalised({x[i], y[i]});
            x[i] = float(p.x);
            y[i] = float(p.y);
        }
    }
};

struct ItemState {
    Ptr<IGraphicItem> gi;
    int32_t id = -1, type = 0;
    Geometry<2> g;
    QString text;
};

struct AngleState {
    Ptr<IAngle> a;
    int32_t type = -1, id = -1;
    Geometry<4> g;
    bool complement = false, orthopaedic = false;
    float value = 0;
};

struct DistState {
    Ptr<IDistance> d;
    int32_t id = -1;
    Geometry<2> g;
};

struct CalState {
    Ptr<ICal2D> c;
    float x[2] = {}, y[2] = {};
    float aspect = 0;
    int32_t w = 0, h = 0;
};

template <class T> std::vector<Ptr<T>> stillElements(IStillList* list) {
    std::vector<Ptr<T>> r;
    int32_t n = 0;
    check(need(list).ObjectCount(&n));
    for (int32_t i = 1; i <= n; ++i) {
        Ptr<com::IDispatch> o;
        check(list->ObjectAt(i, &o));
        if (Ptr<T> t = o.query<T>())
            r.push_back(t);
    }
    return r;
}

int32_t angleKind(int32_t angleType) {
    switch (angleType) {
    case 4:
        return VXGS_ANGLE_2L;
    case 3:
        return VXGS_ANGLE_3P;
    case 1:
        return VXGS_ANGLE_H;
    case 2:
        return VXGS_ANGLE_V;
    default:
        return -1;
    }
}

} // namespace

// Everything drawn and measured in the view, and its calibrations, as they stand.
struct CVw::DrawingsState {
    std::vector<ItemState> items;
    std::vector<AngleState> angles;
    std::vector<DistState> dists;
    std::vector<CalState> cals;
    // For the state before a mode change: the same objects as the change left them.
    std::shared_ptr<const DrawingsState> mapped;

    void read(IGraphicItemList* gis, IStillList* angleList, IStillList* distList,
              std::initializer_list<ICal2D*> calibrations) {
        int32_t n = 0;
        check(need(gis).ObjectCount(&n));
        for (int32_t i = 1; i <= n; ++i) {
            ItemState s;
            check(gis->ItemAt(i, &s.gi));
            IGraphicItem& gi = need(s.gi.get());
            check(gi.get_ID(&s.id));
            check(gi.get_ItemType(&s.type));
            check(gi.get_ItemText(&s.text));
            s.g.read(&gi);
            items.push_back(std::move(s));
        }
        for (const Ptr<IAngle>& a : stillElements<IAngle>(angleList)) {
            AngleState s;
            s.a = a;
            check(a->get_AngleType(&s.type));
            check(a->get_UserData(&s.id));
            check(a->get_Complement(&s.complement));
            check(a->get_Orthopaedic(&s.orthopaedic));
            check(a->get_Value(&s.value));
            s.g.read(a.get());
            angles.push_back(std::move(s));
        }
        for (const Ptr<IDistance>& d : stillElements<IDistance>(distList)) {
            DistState s;
            s.d = d;
            check(d->get_UserData(&s.id));
            s.g.read(d.get());
            dists.push_back(std::move(s));
        }
        for (ICal2D* c : calibrations) {
            if (!c)
                continue;
            CalState s;
            s.c = Ptr<ICal2D>(c);
            for (int i = 0; i < 2; ++i) {
                check(c->get_PointX(i, &s.x[i]));
                check(c->get_PointY(i, &s.y[i]));
            }
            check(c->get_AspectRatio(&s.aspect));
            check(c->get_FrameWidth(&s.w));
            check(c->get_FrameHeight(&s.h));
            cals.push_back(std::move(s));
        }
    }

    // Puts every position, frame range, text and calibration back as read.
    void write() const {
        for (const CalState& s : cals) {
            for (int i = 0; i < 2; ++i) {
                check(s.c->put_PointX(i, s.x[i]));
                check(s.c->put_PointY(i, s.y[i]));
            }
            check(s.c->put_AspectRatio(s.aspect));
            check(s.c->put_FrameWidth(s.w));
            check(s.c->put_FrameHeight(s.h));
        }
        for (const AngleState& s : angles) {
            s.g.write(s.a.get());
            check(s.a->put_Orthopaedic(s.orthopaedic));
            check(s.a->put_Complement(s.complement));
        }
        for (const DistState& s : dists)
            s.g.write(s.d.get());
        for (const ItemState& s : items) {
            s.g.write(s.gi.get());
            check(s.gi->put_ItemText(s.text));
        }
    }
};

namespace {

// Fields map to the frames that hold them, and a frame back to both of its fields: a drawing made on
// one field would spread to two on the way back. The change that reverses the one before gives each
// object that it left as it was the frames it had before it.
template <class S, class P> class FramesBefore {
public:
    FramesBefore(const std::vector<S>& before, const std::vector<S>& mapped, P S::*object)
        : m_before(before), m_mapped(mapped), m_object(object) {
        for (std::size_t i = 0; i < before.size() && i < mapped.size(); ++i)
            m_at.emplace((before[i].*object).get(), i);
    }
    // True when it gave s its frames from before.
    bool restore(S& s) const {
        const auto it = m_at.find((s.*m_object).get());
        if (it == m_at.end() || !m_mapped[it->second].g.sameFrames(s.g))
            return false;
        s.g.takeFrames(m_before[it->second].g);
        return true;
    }

private:
    const std::vector<S>& m_before;
    const std::vector<S>& m_mapped;
    P S::*m_object;
    std::unordered_map<const void*, std::size_t> m_at;
};

} // namespace

void CVw::graphObj_followMode(int32_t oldWord, int32_t oldW, int32_t oldH, bool back) {
    svc::guardX(
        "CVw.graphObj_followMode()", [&] { return idxText(); },
        [&] {
            ViewControl& vv = need(m_vv);
            // Nothing half drawn goes through the change.
            graphObj_finalDrw();
            const int32_t newWord = m_AviMode;
            // The way back from a mode switched for a while restores exactly what was there.
            if (back && m_modeUndo && m_modeUndoFrom == newWord && m_modeUndoTo == oldWord) {
                m_modeUndo->write();
                m_modeUndo = nullptr;
                if (m_vxCal2D) {
                    int32_t r = 0;
                    check(m_vxCal2D->Calculate(&r));
                }
                vv.QuickRefresh();
                return;
            }
            // What the change before this one moved, when this one goes back from it.
            std::shared_ptr<const DrawingsState> undo;
            if (m_modeUndo && m_modeUndo->mapped && m_modeUndoFrom == newWord && m_modeUndoTo == oldWord)
                undo = m_modeUndo;
            m_modeUndo = nullptr;
            ModeChange m;
            m.from = {oldW, oldH, rotationOf(oldWord), (oldWord & kFlip) != 0};
            m.to = {vv.AVIWidth(), vv.AVIHeight(), rotationOf(newWord), (newWord & kFlip) != 0};
            m.perFrom = picturesPerFrame(oldWord);
            m.perTo = picturesPerFrame(newWord);
            m.framesTo = vv.AVINumberOfFrames();
            if (m.from.w <= 0 || m.from.h <= 0 || m.to.w <= 0 || m.to.h <= 0)
                return;
            const bool follows = ((oldWord & 0xFF) == (newWord & 0xFF) ||
                                  (showsWholeFrame(oldWord) && showsWholeFrame(newWord))) &&
                                 m.from.baseW() == m.to.baseW() && m.from.baseH() == m.to.baseH();
            if (!follows) {
                graphObj_dropForPictures();
                vv.QuickRefresh();
                return;
            }

            auto before = std::make_shared<DrawingsState>();
            before->read(m_vxGis.get(), m_vxAngles.get(), m_vxDists.get(),
                         {m_vxCal2D.get(), m_vxCal2DNew.get()});
            DrawingsState after = *before;

            // The calibrations first: the values of the measurements depend on them.
            for (CalState& c : after.cals) {
                for (int i = 0; i < 2; ++i) {
                    if (!measure::hasPosition(c.x[i], c.y[i]))
                        continue;
                    const PointD p = m.normalised({c.x[i], c.y[i]});
                    c.x[i] = float(p.x);
                    c.y[i] = float(p.y);
                }
                c.w = m.to.w;
                c.h = m.to.h;
                // A quarter turn makes a wide pixel a tall one.
                if (m.swapsAxes() && c.aspect > 0)
                    c.aspect = float(1.0 / measure::pixelAspectOf(c.aspect));
            }
            const auto mapFrames = [&](auto& s, const auto& framesBefore) {
                if (!undo || !framesBefore.restore(s))
                    s.g.mapFrames(m);
            };
            const DrawingsState none;
            const DrawingsState& was = undo ? *undo : none;
            const DrawingsState& wasMapped = undo ? *undo->mapped : none;
            const FramesBefore<ItemState, Ptr<IGraphicItem>> itemsBack(was.items, wasMapped.items,
                                                                       &ItemState::gi);
            const FramesBefore<AngleState, Ptr<IAngle>> anglesBack(was.angles, wasMapped.angles,
                                                                   &AngleState::a);
            const FramesBefore<DistState, Ptr<IDistance>> distsBack(was.dists, wasMapped.dists,
                                                                    &DistState::d);
            for (AngleState& a : after.angles) {
                a.g.mapNormalised(m);
                mapFrames(a, anglesBack);
            }
            for (DistState& d : after.dists) {
                d.g.mapNormalised(m);
                mapFrames(d, distsBack);
            }
            std::set<int32_t> labelled;
            for (const AngleState& a : after.angles)
                labelled.insert(a.id);
            for (const DistState& d : after.dists)
                labelled.insert(d.id);
            int32_t horiz = 0, vert = 0;
            for (ItemState& s : after.items) {
                mapFrames(s, itemsBack);
                if (s.id == GID_HORIZLINES || s.id == GID_VERTLINES) {
                    // Guide lines belong to the window, not to the picture: laid out again.
                    const bool h = s.id == GID_HORIZLINES;
                    const int32_t k = ++(h ? horiz : vert);
                    const int32_t n = h ? m_NumHorizLines : m_NumVertLines;
                    const double at = double(k) * (h ? m.to.h : m.to.w) / (n + 1);
                    s.g.x[0] = float(h ? 0.0 : at);
                    s.g.y[0] = float(h ? at : 0.0);
                    s.g.x[1] = float(h ? m.to.w - 1 : at);
                    s.g.y[1] = float(h ? at : m.to.h - 1);
                } else if (!(s.type == kItemText && labelled.count(s.id))) {
                    s.g.mapPixels(m);
                }
            }
            after.write();
            before->mapped = std::make_shared<const DrawingsState>(after);
            for (const AngleState& a : after.angles) {
                // The angle keeps the side it measured (interior, exterior or orthopaedic).
                if (a.orthopaedic)
                    vxAngle_orthopaedic(a.a.get());
                else
                    vxAngle_interior(a.a.get(), !(a.value > 180));
            }
            if (m_vxCal2D) {
                int32_t r = 0;
                check(m_vxCal2D->Calculate(&r));
            }
            graphObj_updateLabels();
            m_modeUndo = std::move(before);
            m_modeUndoFrom = oldWord;
            m_modeUndoTo = newWord;
            vv.QuickRefresh();
        });
}

void CVw::graphObj_updateLabels() {
    ViewControl& vv = need(m_vv);
    const int32_t w = vv.AVIWidth(), h = vv.AVIHeight();
    for (const Ptr<IAngle>& a : stillElements<IAngle>(m_vxAngles.get())) {
        int32_t id = -1, type = -1;
        check(a->get_UserData(&id));
        check(a->get_AngleType(&type));
        const int32_t kind = angleKind(type);
        Ptr<IGraphicItem> label = vxGi_get1st(m_vxGis.get(), id);
        if (!label || kind < 0)
            continue;
        int32_t lx = 0, ly = 0;
        vxAngle_getLblXY(kind, a.get(), w, h, lx, ly);
        float v = 0;
        check(a->get_Value(&v));
        vxGi_update(kind, m_vxGis.get(), label, lx, ly, M_VxGS::angleLabel(v));
    }
    for (const Ptr<IDistance>& d : stillElements<IDistance>(m_vxDists.get())) {
        int32_t id = -1;
        check(d->get_UserData(&id));
        Ptr<IGraphicItem> label = vxGi_get1st(m_vxGis.get(), id);
        if (!label)
            continue;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, v = 0;
        check(d->get_PointX(0, &x0));
        check(d->get_PointY(0, &y0));
        check(d->get_PointX(1, &x1));
        check(d->get_PointY(1, &y1));
        // Where a finished measurement's label stands: the middle of the line, 30 pixels to the left.
        QString text;
        if (com::SUCCEEDED(d->get_Value(&v))) {
            QString unit;
            if (m_vxCal2D)
                check(m_vxCal2D->get_UnitName(&unit));
            text = M_VxGS::distLabel(v, unit);
        }
        vxGi_update(VXGS_TYPE_DIST, m_vxGis.get(), label, vb::CLng((double(x0) + x1) * w / 2 - 30),
                    vb::CLng((double(y0) + y1) * h / 2), text);
    }
}

void CVw::graphObj_dropForPictures() {
    ViewControl& vv = need(m_vv);
    const int32_t w = vv.AVIWidth(), h = vv.AVIHeight(), n = vv.AVINumberOfFrames();
    // What was drawn lay on pictures this mode does not show: it goes, and with the reference line
    // the calibration, so that no length of the old pictures is shown on the new ones.
    std::vector<Ptr<IGraphicItem>> keep;
    int32_t count = 0;
    check(need(m_vxGis.get()).ObjectCount(&count));
    std::set<int32_t> gone;
    for (int32_t i = 1; i <= count; ++i) {
        Ptr<IGraphicItem> gi;
        check(m_vxGis->ItemAt(i, &gi));
        int32_t id = -1;
        check(need(gi.get()).get_ID(&id));
        if (id != GID_CLOCK && id != GID_HORIZLINES && id != GID_VERTLINES)
            gone.insert(id);
    }
    for (int32_t id : gone)
        check(m_vxGis->RemoveObject(id));
    vxAngle_rmAll(m_vxAngles.get());
    vxDist_rmAll(m_vxDists.get());
    m_vxCal2D = nullptr;
    m_vxCal2DNew = nullptr;
    m_gidCalib = -1;
    m_gidCalibNew = -1;
    if (m_VwAction == VWACTION_CALIB) {
        m_VwAction = m_VwActionSave;
        m_VwActionSave = VWACTION_NONE;
    }
    // The stop watch stays, inside the new picture and in all its frames; guide lines are laid out
    // for its size.
    if (Ptr<IGraphicItem> clock = vxGi_get1st(m_vxGis.get(), GID_CLOCK)) {
        float x = 0, y = 0;
        check(clock->get_PointX(0, &x));
        check(clock->get_PointY(0, &y));
        check(clock->put_PointX(0, std::clamp(x, 0.f, float(std::max(w - 1, 0)))));
        check(clock->put_PointY(0, std::clamp(y, 0.f, float(std::max(h - 1, 0)))));
        vxGi_setFrames(clock.get(), 0, frameOf(n - 1, n), frameOf(vv.AVIFrame(), n));
    }
    if (m_NumHorizLines > 0)
        setGuideLines(GID_HORIZLINES, m_NumHorizLines, "CVw.Let.NumHorizLines()");
    if (m_NumVertLines > 0)
        setGuideLines(GID_VERTLINES, m_NumVertLines, "CVw.Let.NumVertLines()");
}
