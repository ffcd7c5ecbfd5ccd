#pragma once
// Stand-ins for what surrounds a timeline: a timeline control that records its markers and ranges,
// a view that shows frames by number, and a view controller with the members a timeline asks for.
#include "app/services/guard.h"
#include "app/services/m_rc.h"
#include "app/timeline/ctl.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace tltest {

class FakeTimeLine final : public TimeLineControl {
public:
    struct Item {
        int32_t id;
        int32_t style;
        float t;
        QString caption;
    };
    struct Range {
        int32_t id;
        int32_t color;
        float tStart;
        float tEnd;
    };

    double cursor = 0, tMin = 0, tMax = 0;
    QString bandCaption;
    int refreshes = 0;
    std::vector<Item> items;
    std::vector<Range> rangeList;

    void setTime(double t) override { cursor = t; }
    float time() const override { return float(cursor); }
    void setTimeMin(double t) override { tMin = t; }
    float timeMin() const override { return float(tMin); }
    void setTimeMax(double t) override { tMax = t; }
    float timeMax() const override { return float(tMax); }
    void setBackColors(int32_t, int32_t) override {}
    void refresh() override { ++refreshes; }
    void setupBand(int32_t, int32_t) override {}
    void setBandCaption(int32_t, const QString& text) override { bandCaption = text; }

    void addItem(int32_t, int32_t id, int32_t style, float t) override {
        items.push_back({id, style, t, {}});
    }
    void removeItem(int32_t, int32_t id) override { items.erase(items.begin() + itemPos(id)); }
    int32_t itemIdAt(int32_t, int32_t index) const override { return items.at(std::size_t(index)).id; }
    void setItemId(int32_t, int32_t id, int32_t newId) override { items[itemPos(id)].id = newId; }
    float itemTime(int32_t, int32_t id) const override { return items[itemPos(id)].t; }
    void setItemTime(int32_t, int32_t id, float t) override { items[itemPos(id)].t = t; }
    void setItemCaption(int32_t, int32_t id, const QString& text) override {
        items[itemPos(id)].caption = text;
    }

    void addRange(int32_t, int32_t id, int32_t color, float s, float e) override {
        rangeList.push_back({id, color, s, e});
    }
    void removeRange(int32_t, int32_t id) override { rangeList.erase(rangeList.begin() + rangePos(id)); }
    int32_t rangeIdAt(int32_t, int32_t index) const override { return rangeList.at(std::size_t(index)).id; }
    void setRangeId(int32_t, int32_t id, int32_t newId) override { rangeList[rangePos(id)].id = newId; }
    void setRangeTime(int32_t, int32_t id, int32_t which, float t) override {
        (which == 1 ? rangeList[rangePos(id)].tStart : rangeList[rangePos(id)].tEnd) = t;
    }

    const Item& item(int32_t id) const { return items[itemPos(id)]; }
    const Range& range(int32_t id) const { return rangeList[rangePos(id)]; }
    // Ids of the markers in a band, ascending.
    std::vector<int32_t> idsIn(int32_t bandStart) const {
        std::vector<int32_t> ids;
        for (const Item& i : items)
            if (i.id >= bandStart && i.id < bandStart + CTL_MAX_ITEMS)
                ids.push_back(i.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private:
    std::size_t itemPos(int32_t id) const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id)
                return i;
        svc::raise(35601, QStringLiteral("Element not found"));
    }
    std::size_t rangePos(int32_t id) const {
        for (std::size_t i = 0; i < rangeList.size(); ++i)
            if (rangeList[i].id == id)
                return i;
        svc::raise(35601, QStringLiteral("Element not found"));
    }
};

class FakeVwCtrl final : public CVwCtrlIface {
public:
    // The state a controller shows its views and timelines; tests set it.
    int32_t m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    int32_t m_VidOp = VIDOP_NONE;
    bool m_IsVidOperating = false;
    int32_t VwCtrlMode() const override { return m_VwCtrlMode; }
    int32_t VidOp() const override { return m_VidOp; }
    bool isVidOperating() const override { return m_IsVidOperating; }

    int32_t selected = 1;
    bool syncOk = true;
    int syncChecks = 0;
    std::vector<int32_t> focused;

    void vw_focus(int32_t idx) override { focused.push_back(idx); }
    // The times the timeline asked all views to go to.
    std::vector<double> gotos;
    void vidTimeGoto(double t, bool) override { gotos.push_back(t); }
    // The other timeline commands, by name in the order they came.
    std::vector<QString> commands;
    void vidTimeInc(double, bool) override { commands.push_back(QStringLiteral("vidTimeInc")); }
    void vidTimeGotoRangesMin(bool) override { commands.push_back(QStringLiteral("vidTimeGotoRangesMin")); }
    void vidTimeGotoRangesMax(bool) override { commands.push_back(QStringLiteral("vidTimeGotoRangesMax")); }
    void vidOp_do(bool, bool) override { commands.push_back(QStringLiteral("vidOp_do")); }
    void vw_select(int32_t, bool, bool) override { commands.push_back(QStringLiteral("vw_select")); }
    // Runs for ctxTL_show after it was recorded, with the menu's flags (a person choosing an entry).
    std::function<void(int32_t)> onCtxTL;
    void ctxTL_show(int32_t flags) override {
        commands.push_back(QStringLiteral("ctxTL_show"));
        if (onCtxTL)
            onCtxTL(flags);
    }
    double vidPlay_elapsed() const override { return 0; }
    int32_t numVwsSel() override { return selected; }
    bool syncPt_checkNew(double& tSync) override {
        ++syncChecks;
        tSync = 0;
        return syncOk;
    }

    // What the views asked of the controller's mouse members.
    struct Select {
        int32_t idx, button, shift;
    };
    std::vector<Select> selects;
    std::vector<int32_t> actions;
    std::vector<QString> menus;
    int32_t timInterval = 0;
    bool timEnabled = false;
    // Runs for vws_setVwAction after it was recorded (a controller hands the action to its views).
    std::function<void(int32_t)> onSetVwAction;
    std::function<void(const QString&)> onCtxShow;

    // What the auto-repeat timer repeats, with the button and key state of its press.
    int32_t m_timAction = TIMACTION_STEPBACK;
    int32_t m_timButton = 0;
    int16_t m_timShift = 0;
    void startRepeat(int32_t action, int32_t button, int16_t shift, int32_t interval) override {
        m_timAction = action;
        m_timButton = button;
        m_timShift = shift;
        timEvTrigger_set(interval, true);
    }
    void timEvTrigger_set(int32_t interval, bool enabled) override {
        timInterval = interval;
        timEnabled = enabled;
    }
    void vw_select_mouseDwn(int32_t idx, int32_t button, int32_t shift) override {
        selects.push_back({idx, button, shift});
    }
    void vws_setVwAction(int32_t action) override {
        actions.push_back(action);
        if (onSetVwAction)
            onSetVwAction(action);
    }
    void ctx_show(const QString& key) override {
        menus.push_back(key);
        if (onCtxShow)
            onCtxShow(key);
    }
};

// A view whose control shows frames by number, as the view's vidShowFra does.
class FakeView final : public CTLViewIface {
public:
    FakeView(int32_t frames, double fps, bool fields = false)
        : m_AviNumFrames(frames), m_AviFrameRate(fps), fields(fields) {}
    FakeVwCtrl ctrl;
    // The view's state as a timeline reads and sets it; tests set it.
    CVwCtrlIface* m_VwCtrl = &ctrl;
    int16_t m_Idx = 0;
    int32_t m_AviNumFrames;
    double m_AviFrameRate;
    bool m_IsVidPlaying = false;
    bool m_ShowAudioTrack = false;
    bool fields;

    CVwCtrlIface* VwCtrl() const override { return m_VwCtrl; }
    int16_t Idx() const override { return m_Idx; }
    int32_t AviNumFrames() const override { return m_AviNumFrames; }
    double AviFrameRate() const override { return m_AviFrameRate; }
    bool IsVidPlaying() const override { return m_IsVidPlaying; }
    void setIsVidPlaying(bool b) override { m_IsVidPlaying = b; }
    bool ShowAudioTrack() const override { return m_ShowAudioTrack; }
    int32_t frame = -1;
    float cursor = -1;

    bool Fields() const override { return fields; }
    bool vidShowFra(int32_t f) override {
        f = std::clamp(f, 0, std::max(0, m_AviNumFrames - 1));
        if (f == frame)
            return false;
        frame = f;
        return true;
    }
    int32_t vxVVw_AVIFrame() const override { return frame; }
    void vxDia_setCursorTime(float t) override { cursor = t; }
};

// A timeline on a fake control and view; torn down properly.
struct Rig {
    // Captions in English.
    Rig(int32_t frames, double fps, bool fields = false) : view(frames, fps, fields) {
        M_Rc::rcOffset = 4000;
        ctl.ctrls_attach(&view, &tl);
    }
    ~Rig() {
        ctl.preTerminate();
        M_Rc::rcOffset = 0;
    }
    FakeView view;
    FakeTimeLine tl;
    CTL ctl;
};

} // namespace tltest
