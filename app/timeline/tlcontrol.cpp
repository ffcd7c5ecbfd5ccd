/*
 * Puts the real timeline control behind the TimeLineControl interface, so that a timeline can work
 * without knowing the control's class. adaptTimeLineControl tests the form's control and wraps it.
 * From then on a call goes straight through to the control, or to one of its bands and from there
 * to a marker or range. The adapter keeps no times, ids or captions of its own, so what it answers
 * is what the control holds at that moment.
 */
#include "app/timeline/tlcontrol.h"

#include "components/vxtimeline/vxtimelinectrl.h"

namespace {

// The timeline control's own members behind the calls a timeline makes; markers and ranges are
// looked up by id except where an index is asked for.
class VxTimeLineAdapter final : public TimeLineControl {
public:
    // Keeps a reference and takes no ownership: the control has to outlive the adapter.
    explicit VxTimeLineAdapter(vxtimeline::VxTimeLineCtrl& c) : m_c(c) {}

    void setTime(double t) override { m_c.setTime(t); }
    float time() const override { return m_c.Time(); }
    void setTimeMin(double t) override { m_c.setTimeMin(t); }
    float timeMin() const override { return m_c.TimeMin(); }
    void setTimeMax(double t) override { m_c.setTimeMax(t); }
    float timeMax() const override { return m_c.TimeMax(); }
    void setBackColors(int32_t which, int32_t color) override { m_c.SetBackColors(which, color); }
    void refresh() override { m_c.Refresh(); }

    void setupBand(int32_t band, int32_t color) override { b(band).SetupBand(1, 14, 0, color); }
    void setBandCaption(int32_t band, const QString& text) override { b(band).BandCaption(1, text); }

    void addItem(int32_t band, int32_t id, int32_t style, float t) override { b(band).AddItem(id, style, t); }
    void removeItem(int32_t band, int32_t id) override { b(band).RemoveItem(id, vxtimeline::LookupById); }
    // The index is good for this one lookup; callers carry on with the id, which the other marker
    // calls expect.
    int32_t itemIdAt(int32_t band, int32_t index) const override {
        return b(band).Item(index, vxtimeline::LookupByIndex).ItemID();
    }
    void setItemId(int32_t band, int32_t id, int32_t newId) override { item(band, id).setItemID(newId); }
    float itemTime(int32_t band, int32_t id) const override { return item(band, id).ItemTime(); }
    void setItemTime(int32_t band, int32_t id, float t) override { item(band, id).setItemTime(t); }
    void setItemCaption(int32_t band, int32_t id, const QString& text) override {
        item(band, id).setItemCaption(text);
    }

    void addRange(int32_t band, int32_t id, int32_t color, float tStart, float tEnd) override {
        b(band).AddRange(id, 768, 515, 516, color, tStart, tEnd);
    }
    void removeRange(int32_t band, int32_t id) override { b(band).RemoveRange(id, vxtimeline::LookupById); }
    int32_t rangeIdAt(int32_t band, int32_t index) const override {
        return b(band).Range(index, vxtimeline::LookupByIndex).RangeID();
    }
    void setRangeId(int32_t band, int32_t id, int32_t newId) override {
        b(band).Range(id, vxtimeline::LookupById).setRangeID(newId);
    }
    void setRangeTime(int32_t band, int32_t id, int32_t which, float t) override {
        b(band).Range(id, vxtimeline::LookupById).RangeTime(which, t);
    }

private:
    // The pointer from Band is dereferenced as it comes, so the band number must be one the
    // control has.
    vxtimeline::TimeLineBand& b(int32_t band) const { return *m_c.Band(band); }
    vxtimeline::TimeLineItem item(int32_t band, int32_t id) const {
        return b(band).Item(id, vxtimeline::LookupById);
    }

    vxtimeline::VxTimeLineCtrl& m_c;
};

} // namespace

std::unique_ptr<TimeLineControl> adaptTimeLineControl(forms::Control* ctl) {
    auto* c = qobject_cast<vxtimeline::VxTimeLineCtrl*>(ctl);
    // The cast gives null for a null control as well as for one of another class, so both end in
    // nullptr.
    if (!c)
        return nullptr;
    return std::make_unique<VxTimeLineAdapter>(*c);
}
