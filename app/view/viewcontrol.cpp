/*
 * Adapts the video control's COM interface to the ViewControl calls a view makes. adaptViewControl
 * looks for the interface behind a form control and, when it is there, wraps it in an adapter that
 * holds the interface pointer for its lifetime. Calls on the adapter go straight to the control
 * and their HRESULT passes through check, so values come back as plain returns and failures as
 * run-time errors. The adapter caches no control state; a getter asks the control again each time.
 */
#include "app/view/viewcontrol.h"

#include "app/services/guard.h"
#include "platform/com/picture.h"
#include "platform/forms/componentcontrol.h"
#include "viewctl/vxvview.h"

namespace {

// Only negative results raise; success codes such as S_FALSE (1) pass. The cast keeps the bits, so
// 0x80004005 is raised as -2147467259.
void check(com::HRESULT hr) {
    if (com::FAILED(hr))
        svc::raise(int32_t(hr), QStringLiteral("The view control failed"), QStringLiteral("VXVView"));
}

class VXVViewControl final : public ViewControl {
public:
    explicit VXVViewControl(com::Ptr<vxvview::IVXVView> v) : m_v(std::move(v)) {}

    // Two results are kept apart: a failed call raises, while the control's own open result in r
    // is returned for the caller to test.
    int32_t AVIOpen(const QString& file, int32_t mode) override {
        int32_t r = 0;
        check(m_v->AVIOpen(file, mode, &r));
        return r;
    }
    void AVIClose() override {
        int32_t r = 0;
        check(m_v->AVIClose(&r));
    }
    QString AVIFilename() override {
        QString s;
        check(m_v->get_AVIFilename(&s));
        return s;
    }
    int32_t AVINumberOfFrames() override { return get(&vxvview::IVXVView::get_AVINumberOfFrames); }
    float AVIFrameRate() override {
        float f = 0;
        check(m_v->get_AVIFrameRate(&f));
        return f;
    }
    int32_t AVIWidth() override { return get(&vxvview::IVXVView::get_AVIWidth); }
    int32_t AVIHeight() override { return get(&vxvview::IVXVView::get_AVIHeight); }
    int32_t AVIFrame() override { return get(&vxvview::IVXVView::get_AVIFrame); }
    void setAVIFrame(int32_t f) override { check(m_v->put_AVIFrame(f)); }
    bool AVIFrameReady(int32_t f) override {
        bool ready = false;
        check(m_v->get_AVIFrameReady(f, &ready));
        return ready;
    }
    int32_t HorizontalOffset() override { return get(&vxvview::IVXVView::get_HorizontalOffset); }
    void setHorizontalOffset(int32_t v) override { check(m_v->put_HorizontalOffset(v)); }
    int32_t VerticalOffset() override { return get(&vxvview::IVXVView::get_VerticalOffset); }
    void setVerticalOffset(int32_t v) override { check(m_v->put_VerticalOffset(v)); }
    int32_t Zoom() override { return get(&vxvview::IVXVView::get_Zoom); }
    void setZoom(int32_t z) override { check(m_v->put_Zoom(z)); }
    void QuickRefresh() override {
        int32_t r = 0;
        check(m_v->QuickRefresh(&r));
    }
    void setBackColor(int32_t color) override { check(m_v->put_BackColor(color)); }
    // The three puts are separate calls, so if a later one raises, the collections already handed
    // over stay set.
    void setCollections(com::IUnknown* items, com::IUnknown* distances, com::IDispatch* angles) override {
        check(m_v->put_GraphicItems(items));
        check(m_v->put_Distances(distances));
        check(m_v->put_Angles(angles));
    }
    // A successful call may still yield no picture; p is tested before the query, and the caller
    // then gets a null pointer.
    com::Ptr<com::IPictureDisp> Picture(int32_t frame, int32_t zoom, bool lines, bool overlay) override {
        com::Ptr<com::IUnknown> p;
        check(m_v->get_Picture(frame, zoom, lines, overlay, &p));
        return p ? p.query<com::IPictureDisp>() : com::Ptr<com::IPictureDisp>();
    }
    bool Copy() override {
        bool r = false;
        check(m_v->Copy(&r));
        return r;
    }
    void setLCID(int32_t lcid) override { check(m_v->put_LCID(lcid)); }
    com::Ptr<com::IDispatch> AVI() override {
        com::Ptr<com::IDispatch> avi;
        check(m_v->get_AVI(&avi));
        return avi;
    }

private:
    // Serves the getters with an int32_t out parameter; float, bool and string getters need their
    // own local.
    int32_t get(com::HRESULT (vxvview::IVXVView::*member)(int32_t*)) {
        int32_t v = 0;
        check(((*m_v).*member)(&v));
        return v;
    }

    com::Ptr<vxvview::IVXVView> m_v;
};

} // namespace

// A null ctl also ends in nullptr, since qobject_cast passes null through.
std::unique_ptr<ViewControl> adaptViewControl(forms::Control* ctl) {
    auto* component = qobject_cast<forms::ComponentControl*>(ctl);
    if (!component)
        return nullptr;
    com::Ptr<vxvview::IVXVView> v = component->query<vxvview::IVXVView>();
    if (!v)
        return nullptr;
    return std::make_unique<VXVViewControl>(std::move(v));
}
