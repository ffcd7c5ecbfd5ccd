// The dispatch interface _DVXVView: every member by name and dispid, over the typed interface.
#include "components/vxavi/vxavictrl.h"
#include "viewctl/vviewctrl.h"

#include <QPainter>

namespace vxvview {

using com::Ptr;
using com::Variant;
using C = CVViewCtrl;
using T = com::DispatchTable<CVViewCtrl>;

namespace {

// Turns a failed HRESULT from the typed interface into a thrown com::Error that keeps its code, so
// the table entries can return plain values. A result that FAILED does not report is dropped, so
// callers of the table cannot tell one success code from another.
void check(HRESULT hr) {
    if (com::FAILED(hr))
        throw com::Error(hr);
}

// Adapts the "write through a pointer, return an HRESULT" shape to a plain return value. The
// caller names V, and M is deduced from the member pointer. It suits methods as well as getters,
// as long as the out pointer is the sole argument.
template <class V, class M> V read(C& c, M m) {
    // The braces give numbers, flags and pointers a zero value, so a call that succeeds without
    // storing anything yields 0, false or an empty pointer rather than garbage.
    V v{};
    // The inner parentheses are required, because a call binds tighter than the member-pointer
    // operator. The pointers name members of IVXVView but are applied to the derived control, so
    // virtual calls reach its overrides. On failure check throws and v is not returned.
    check((c.*m)(&v));
    return v;
}

// A property get and put of a scalar or text.
template <class V>
T::Entry prop(const char* name, com::DispId id, HRESULT (IVXVView::*getter)(V*),
              HRESULT (IVXVView::*setter)(V)) {
    // The lambdas capture the member pointers by value because the entries outlive this call
    // inside the static table. V is deduced from getter and setter together, so a get through
    // int32_t* needs a put that takes int32_t, otherwise the entry does not compile.
    return T::property(
        name, id, [getter](C& c) { return read<V>(c, getter); },
        [setter](C& c, V v) { check((c.*setter)(v)); });
}
// Registers a getter without a setter. V comes from the getter's pointer argument alone, so a
// member returning text fits here too, although a text property with a put needs text().
template <class V> T::Entry readOnly(const char* name, com::DispId id, HRESULT (IVXVView::*getter)(V*)) {
    return T::property(name, id, [getter](C& c) { return read<V>(c, getter); });
}
// Separate from prop() because the put takes a const reference: V would be deduced as QString from
// the getter and as a const reference from the setter, and the two would not match.
T::Entry text(const char* name, com::DispId id, HRESULT (IVXVView::*getter)(QString*),
              HRESULT (IVXVView::*setter)(const QString&)) {
    return T::property(
        name, id, [getter](C& c) { return read<QString>(c, getter); },
        [setter](C& c, QString v) { check((c.*setter)(v)); });
}
// An object property: a get hands out a new reference, a put takes any object (or Nothing).
T::Entry object(const char* name, com::DispId id, HRESULT (IVXVView::*getter)(Ptr<com::IUnknown>*),
                HRESULT (IVXVView::*setter)(com::IUnknown*)) {
    // The put lambda's Ptr holds the object for the length of the call and lends the control a raw
    // pointer. A put that keeps the object must take its own reference, since this one is released
    // when the lambda ends. Nothing arrives as a null pointer.
    return T::property(
        name, id, [getter](C& c) { return read<Ptr<com::IUnknown>>(c, getter); },
        [setter](C& c, Ptr<com::IUnknown> v) { check((c.*setter)(v.get())); });
}
// A method without arguments and a long result.
T::Entry method0(const char* name, com::DispId id, HRESULT (IVXVView::*m)(int32_t*)) {
    // The long result travels through an out pointer just as a property value does, so read()
    // serves here unchanged. The HRESULT does not become the result; a failure leaves as an
    // exception.
    return T::method(name, id, [m](C& c) { return read<int32_t>(c, m); });
}

// Paints on a device context lent by the caller, or into a picture's image.
void paintOnSurface(const Variant& target, const std::function<void(QPainter&)>& paint) {
    // Finds something to paint on behind the variant and runs the callback at most once, before
    // returning. When no usable surface is found it returns quietly, so the caller sees no error,
    // only that its callback did not run.
    Ptr<com::IUnknown> u;
    // Covers both a value that does not convert to an object and one that converts to Nothing.
    if (com::FAILED(target.to(u)) || !u)
        return;
    // The device context is asked for first, so an object that offers both interfaces is painted
    // on directly and its picture image is left alone.
    if (auto dc = com::query<vxavi::IDeviceContext>(u.get())) {
        // The painter is borrowed from the context: it is neither ended nor deleted here, and the
        // callback has to leave its state as it found it.
        QPainter* p = dc->painter();
        if (p && p->isActive())
            paint(*p);
        // Returns even when the painter was missing or inactive, so a device context does not fall
        // through to the picture branch.
        return;
    }
    if (auto pic = com::query<com::IPicture>(u.get())) {
        // A local copy is painted. QImage shares its pixels until one side writes, so the picture
        // keeps its old content until setImage below.
        QImage img = pic->image();
        if (img.isNull())
            return;
        {
            // The inner block ends the painter before the image is handed on; a QPainter must be
            // finished with its device before that image is passed elsewhere.
            QPainter p(&img);
            paint(p);
        }
        // Stores the painted copy back, without which the drawing would be lost. If the callback
        // throws, this step is skipped and the picture stays as it was.
        pic->setImage(img);
    }
}

} // namespace

// Maps each automation name and dispid to a call on the typed interface. For example, a get of
// "Zoom" runs read() on get_Zoom and returns the number, while a put runs put_Zoom through
// check(). A new member needs its name, its dispid and its member pointer to agree, because the
// compiler does not compare them.
const com::DispatchTable<CVViewCtrl>& CVViewCtrl::dispatchTable() {
    // Built once, on the first call, and shared by all controls of the class. For that reason no
    // entry may capture a control; each one receives it as its first argument.
    static const T table{
        readOnly("AVIWidth", DISPID_VV_AVIWIDTH, &IVXVView::get_AVIWidth),
        readOnly("AVIHeight", DISPID_VV_AVIHEIGHT, &IVXVView::get_AVIHeight),
        prop("Zoom", DISPID_VV_ZOOM, &IVXVView::get_Zoom, &IVXVView::put_Zoom),
        object("RawDatas", DISPID_VV_RAWDATAS, &IVXVView::get_RawDatas, &IVXVView::put_RawDatas),
        object("Specification", DISPID_VV_SPECIFICATION, &IVXVView::get_Specification,
               &IVXVView::put_Specification),
        prop("PenWidth", DISPID_VV_PENWIDTH, &IVXVView::get_PenWidth, &IVXVView::put_PenWidth),
        prop("PointsVisible", DISPID_VV_POINTSVISIBLE, &IVXVView::get_PointsVisible,
             &IVXVView::put_PointsVisible),
        prop("ConnectionsVisible", DISPID_VV_CONNECTIONSVISIBLE, &IVXVView::get_ConnectionsVisible,
             &IVXVView::put_ConnectionsVisible),
        prop("HorizontalOffset", DISPID_VV_HORIZONTALOFFSET, &IVXVView::get_HorizontalOffset,
             &IVXVView::put_HorizontalOffset),
        prop("VerticalOffset", DISPID_VV_VERTICALOFFSET, &IVXVView::get_VerticalOffset,
             &IVXVView::put_VerticalOffset),
        prop("LiveVideo", DISPID_VV_LIVEVIDEO, &IVXVView::get_LiveVideo, &IVXVView::put_LiveVideo),
        prop("FireStatusEnabled", DISPID_VV_FIRESTATUSENABLED, &IVXVView::get_FireStatusEnabled,
             &IVXVView::put_FireStatusEnabled),
        T::property(
            "Angles", DISPID_VV_ANGLES,
            [](C& c) { return read<Ptr<com::IDispatch>>(c, &IVXVView::get_Angles); },
            [](C& c, Ptr<com::IDispatch> v) { check(c.put_Angles(v.get())); }),
        T::property(
            "CaptureFrameRate", DISPID_VV_CAPTUREFRAMERATE,
            [](C& c) { return float(read<int32_t>(c, &IVXVView::get_CaptureFrameRate)); }, [](C&, float) {}),
        text("CaptureFilename", DISPID_VV_CAPTUREFILENAME, &IVXVView::get_CaptureFilename,
             &IVXVView::put_CaptureFilename),
        prop("AVIFrame", DISPID_VV_AVIFRAME, &IVXVView::get_AVIFrame, &IVXVView::put_AVIFrame),
        readOnly("AVINumberOfFrames", DISPID_VV_AVINUMBEROFFRAMES, &IVXVView::get_AVINumberOfFrames),
        T::property("AVIFrameReady", DISPID_VV_AVIFRAMEREADY,
                    [](C& c, int32_t frame) {
                        // An indexed property: the frame number comes before the out pointer, a
                        // shape read() cannot call, so the steps are written out.
                        bool ready = false;
                        check(c.get_AVIFrameReady(frame, &ready));
                        return ready;
                    }),
        readOnly("AVIFrameRate", DISPID_VV_AVIFRAMERATE, &IVXVView::get_AVIFrameRate),
        readOnly("CaptureWidth", DISPID_VV_CAPTUREWIDTH, &IVXVView::get_CaptureWidth),
        readOnly("CaptureHeight", DISPID_VV_CAPTUREHEIGHT, &IVXVView::get_CaptureHeight),
        prop("AVIFrameOffset", DISPID_VV_AVIFRAMEOFFSET, &IVXVView::get_AVIFrameOffset,
             &IVXVView::put_AVIFrameOffset),
        text("ToolTipText", DISPID_VV_TOOLTIPTEXT, &IVXVView::get_ToolTipText, &IVXVView::put_ToolTipText),
        object("OverlayPicture", DISPID_VV_OVERLAYPICTURE, &IVXVView::get_OverlayPicture,
               &IVXVView::put_OverlayPicture),
        prop("OverlayFlags", DISPID_VV_OVERLAYFLAGS, &IVXVView::get_OverlayFlags,
             &IVXVView::put_OverlayFlags),
        prop("OverlayTransparentColor", DISPID_VV_OVERLAYTRANSPARENTCOLOR,
             &IVXVView::get_OverlayTransparentColor, &IVXVView::put_OverlayTransparentColor),
        object("GraphicItems", DISPID_VV_GRAPHICITEMS, &IVXVView::get_GraphicItems,
               &IVXVView::put_GraphicItems),
        object("Distances", DISPID_VV_DISTANCES, &IVXVView::get_Distances, &IVXVView::put_Distances),
        object("Cal3D", DISPID_VV_CAL3D, &IVXVView::get_Cal3D, &IVXVView::put_Cal3D),
        object("Cal2D", DISPID_VV_CAL2D, &IVXVView::get_Cal2D, &IVXVView::put_Cal2D),
        prop("UpdateFrame", DISPID_VV_UPDATEFRAME, &IVXVView::get_UpdateFrame, &IVXVView::put_UpdateFrame),
        readOnly("AVIFilename", DISPID_VV_AVIFILENAME, &IVXVView::get_AVIFilename),
        prop("LCID", DISPID_VV_LCID, &IVXVView::get_LCID, &IVXVView::put_LCID),
        prop("CaptureFileSize", DISPID_VV_CAPTUREFILESIZE, &IVXVView::get_CaptureFileSize,
             &IVXVView::put_CaptureFileSize),
        prop("CaptureDevice", DISPID_VV_CAPTUREDEVICE, &IVXVView::get_CaptureDevice,
             &IVXVView::put_CaptureDevice),
        prop("CaptureMode", DISPID_VV_CAPTUREMODE, &IVXVView::get_CaptureMode, &IVXVView::put_CaptureMode),
        prop("CapturePreviewMode", DISPID_VV_CAPTUREPREVIEWMODE, &IVXVView::get_CapturePreviewMode,
             &IVXVView::put_CapturePreviewMode),
        T::method("AVIOpen", DISPID_VV_AVIOPEN,
                  [](C& c, QString file, int32_t mode) {
                      // The pattern of the methods with arguments: a local result starts at 0, the
                      // call fills it, and check() throws before the return if the call failed.
                      // The caller therefore gets either a result or an error, not both.
                      int32_t r = 0;
                      check(c.AVIOpen(file, mode, &r));
                      return r;
                  }),
        method0("AVIClose", DISPID_VV_AVICLOSE, &IVXVView::AVIClose),
        method0("DoDialogVideoSource", DISPID_VV_DODIALOGVIDEOSOURCE, &IVXVView::DoDialogVideoSource),
        method0("DoDialogVideoFormat", DISPID_VV_DODIALOGVIDEOFORMAT, &IVXVView::DoDialogVideoFormat),
        method0("DoDialogVideoDisplay", DISPID_VV_DODIALOGVIDEODISPLAY, &IVXVView::DoDialogVideoDisplay),
        method0("CaptureSequence", DISPID_VV_CAPTURESEQUENCE, &IVXVView::CaptureSequence),
        T::method("Copy", DISPID_VV_COPY, [](C& c) { return read<bool>(c, &IVXVView::Copy); }),
        T::method("CaptureSaveAs", DISPID_VV_CAPTURESAVEAS,
                  [](C& c, QString file) {
                      int32_t r = 0;
                      check(c.CaptureSaveAs(file, &r));
                      return r;
                  }),
        method0("QuickRefresh", DISPID_VV_QUICKREFRESH, &IVXVView::QuickRefresh),
        T::method("Save", DISPID_VV_SAVE,
                  [](C& c, Ptr<com::IUnknown> s) {
                      int32_t r = 0;
                      // The Ptr argument keeps the object alive during the call while the control
                      // sees only a raw pointer, which is null when the caller passed Nothing.
                      check(c.Save(s.get(), &r));
                      return r;
                  }),
        T::method("Load", DISPID_VV_LOAD,
                  [](C& c, Ptr<com::IUnknown> s) {
                      int32_t r = 0;
                      check(c.Load(s.get(), &r));
                      return r;
                  }),
        // A window handle does not cross automation here: the page opens without a parent.
        T::method("EditProperties", DISPID_VV_EDITPROPERTIES,
                  [](C& c, int32_t) {
                      int32_t r = 0;
                      // The caller's number is accepted to keep the argument count but is dropped;
                      // the control gets 0 whatever was passed.
                      check(c.EditProperties(0, &r));
                      return r;
                  }),
        method0("CaptureStop", DISPID_VV_CAPTURESTOP, &IVXVView::CaptureStop),
        T::method("MovePointer", DISPID_VV_MOVEPOINTER,
                  [](C& c, float fx, float fy) {
                      int32_t r = 0;
                      check(c.MovePointer(fx, fy, &r));
                      return r;
                  }),
        T::method("Draw", DISPID_VV_DRAW,
                  [](C& c, Variant hdc, int32_t l, int32_t t, int32_t r, int32_t b) {
                      // Named result because r is already the right edge here. It stays 0 when
                      // paintOnSurface finds nothing to paint on.
                      int32_t result = 0;
                      // Capturing by reference is sound because paintOnSurface runs the callback
                      // before it returns. A failed Draw throws out through paintOnSurface, so
                      // with a picture as target the half-painted image is not stored.
                      paintOnSurface(hdc, [&](QPainter& p) { check(c.Draw(&p, l, t, r, b, &result)); });
                      return result;
                  }),
        T::method("GetCaptureStatistics", DISPID_VV_GETCAPTURESTATISTICS,
                  [](C& c, Variant count, Variant minimum, Variant maximum, Variant average) {
                      // Out arguments are references to the caller's variables; a missing one fails.
                      bool r = false;
                      // The figures are collected in locals first, so the caller's variables
                      // change only after the call has succeeded.
                      int32_t n = 0;
                      Variant lo, hi, mean;
                      // All four must be references: with three references and one plain value,
                      // given is false and the control receives a null count pointer.
                      const bool given =
                          count.isByRef() && minimum.isByRef() && maximum.isByRef() && average.isByRef();
                      check(c.GetCaptureStatistics(given ? &n : nullptr, &lo, &hi, &mean, &r));
                      // A false result is not an error: the caller gets false and its four
                      // variables keep their former values.
                      if (r) {
                          // The Variant parameter is local to the lambda but refers to the
                          // caller's variable, so the value has to be written through the
                          // reference. Assigning to the parameter itself would not do that.
                          count.setReferenced(Variant(n));
                          minimum.setReferenced(lo);
                          maximum.setReferenced(hi);
                          average.setReferenced(mean);
                      }
                      return r;
                  }),
        method0("CaptureInit", DISPID_VV_CAPTUREINIT, &IVXVView::CaptureInit),
        method0("CaptureStart", DISPID_VV_CAPTURESTART, &IVXVView::CaptureStart),
        T::property("Picture", DISPID_VV_PICTURE,
                    [](C& c, int32_t frame, int32_t zoom, bool lines, bool overlay) {
                        // Starts empty, so a get that succeeds without storing a picture gives the
                        // caller an empty reference instead of an error.
                        Ptr<com::IUnknown> p;
                        check(c.get_Picture(frame, zoom, lines, overlay, &p));
                        return p;
                    }),
        T::property("PicturePart", DISPID_VV_PICTUREPART,
                    [](C& c, int32_t frame, int32_t zoom, int32_t l, int32_t t, int32_t w, int32_t h,
                       bool lines, bool overlay) {
                        Ptr<com::IUnknown> p;
                        // The rectangle goes in as left, top, width and height, unlike Draw, which
                        // takes left, top, right and bottom. All are int32_t, so a mix-up would
                        // still compile.
                        check(c.get_PicturePart(frame, zoom, l, t, w, h, lines, overlay, &p));
                        return p;
                    }),
        T::property("ReferenceTime", DISPID_VV_REFERENCETIME,
                    [](C& c, int32_t type) {
                        // Returned as a Variant, so the caller receives the value in whatever type
                        // the control stored.
                        Variant v;
                        check(c.get_ReferenceTime(type, &v));
                        return v;
                    }),
        T::property("CaptureDeviceName", DISPID_VV_CAPTUREDEVICENAME,
                    [](C& c, int32_t type) {
                        QString v;
                        check(c.get_CaptureDeviceName(type, &v));
                        return v;
                    }),
        prop("FrameRateForced", DISPID_VV_FRAMERATEFORCED, &IVXVView::get_FrameRateForced,
             &IVXVView::put_FrameRateForced),
        readOnly("CameraType", DISPID_VV_CAMERATYPE, &IVXVView::get_CameraType),
        readOnly("CameraPropertiesAvailable", DISPID_VV_CAMERAPROPERTIESAVAILABLE,
                 &IVXVView::get_CameraPropertiesAvailable),
        T::method("LoadCameraProperties", DISPID_VV_LOADCAMERAPROPERTIES,
                  [](C& c, QString section, QString ini) {
                      int32_t r = 0;
                      // Section comes first and ini second, as in SaveCameraProperties; both are
                      // strings, so swapping them would go unnoticed by the compiler.
                      check(c.LoadCameraProperties(section, ini, &r));
                      return r;
                  }),
        T::method("SaveCameraProperties", DISPID_VV_SAVECAMERAPROPERTIES,
                  [](C& c, QString section, QString ini) {
                      int32_t r = 0;
                      check(c.SaveCameraProperties(section, ini, &r));
                      return r;
                  }),
        T::method("ShowCameraProperties", DISPID_VV_SHOWCAMERAPROPERTIES,
                  [](C& c, int32_t) {
                      int32_t r = 0;
                      // As with EditProperties, the number passed by the caller is ignored and 0
                      // goes to the control.
                      check(c.ShowCameraProperties(0, &r));
                      return r;
                  }),
        T::property(
            "Flag", DISPID_VV_FLAG,
            [](C& c, int32_t type) {
                // An indexed property with a put as well. The put receives the index first and the
                // new value last; both are int32_t, so their order has to be kept by hand.
                int32_t v = 0;
                check(c.get_Flag(type, &v));
                return v;
            },
            [](C& c, int32_t type, int32_t v) { check(c.put_Flag(type, v)); }),
        T::method("CaptureInitStartMultiple", DISPID_VV_CAPTUREINITSTARTMULTIPLE,
                  [](C& c, Variant devices, Variant objects, Variant all, int32_t ms) {
                      // The results go back through a reference to the caller's variable, when given.
                      int32_t r = 0;
                      // The address is that of the lambda's own Variant, which refers to the
                      // caller's variable, so it is valid only during this call. A plain value is
                      // passed as null, since anything written to it would be lost on return.
                      check(c.CaptureInitStartMultiple(devices, objects, all.isByRef() ? &all : nullptr, ms,
                                                       &r));
                      return r;
                  }),
        method0("CaptureUnInitStartMultiple", DISPID_VV_CAPTUREUNINITSTARTMULTIPLE,
                &IVXVView::CaptureUnInitStartMultiple),
        method0("CaptureStartMultiple", DISPID_VV_CAPTURESTARTMULTIPLE, &IVXVView::CaptureStartMultiple),
        method0("CaptureStopMultiple", DISPID_VV_CAPTURESTOPMULTIPLE, &IVXVView::CaptureStopMultiple),
        T::method("ActivateRectangle", DISPID_VV_ACTIVATERECTANGLE,
                  [](C& c, bool activate, int32_t flags, float l, float t, float r, float b) {
                      // Called result because r is the right edge, as in Draw, and here too the
                      // rectangle is given by its edges.
                      int32_t result = 0;
                      check(c.ActivateRectangle(activate, flags, l, t, r, b, &result));
                      return result;
                  }),
        T::method("DoMixPicture", DISPID_VV_DOMIXPICTURE,
                  [](C& c, Ptr<com::IUnknown> bg, QString file, int32_t mode, int32_t sync, int32_t flags,
                     float threshold, int32_t color) {
                      int32_t r = 0;
                      // The background object is only lent for the call; the Ptr parameter
                      // releases it once the lambda returns.
                      check(c.DoMixPicture(bg.get(), file, mode, sync, flags, threshold, color, &r));
                      return r;
                  }),
        object("Datas3D", DISPID_VV_DATAS3D, &IVXVView::get_Datas3D, &IVXVView::put_Datas3D),
        T::method("CaptureStartAcquisitionOfAllBCAMs", DISPID_VV_CAPTURESTARTACQUISITIONOFALLBCAMS,
                  [](C& c, bool run, bool acquire) {
                      int32_t r = 0;
                      // Both flags are bool, so run before acquire is an order the compiler cannot
                      // verify.
                      check(c.CaptureStartAcquisitionOfAllBCAMs(run, acquire, &r));
                      return r;
                  }),
        T::property("AVI", DISPID_VV_AVI,
                    [](C& c) { return read<Ptr<com::IDispatch>>(c, &IVXVView::get_AVI); }),
        prop("BackColor", DISPID_VV_BACKCOLOR, &IVXVView::get_BackColor, &IVXVView::put_BackColor),
        prop("Appearance", DISPID_VV_APPEARANCE, &IVXVView::get_Appearance, &IVXVView::put_Appearance),
        T::method("Refresh", DISPID_VV_REFRESH, [](C& c) { check(c.Refresh()); }),
    };
    // The reference stays valid after the call because the table is static, so a caller may keep
    // it.
    return table;
}

// Answers a query for the dispatch interface's id and returns null for other ids. The cast to
// IVXVView matters: the result is an untyped pointer, so it must already point at that base and
// not merely at the start of the object. No reference is added here, so the code that hands the
// pointer out has to count it.
void* CVViewCtrl::queryOther(const com::Guid& riid) noexcept {
    // The dispatch interface's own id answers with the same IDispatch.
    return riid == DIID__DVXVView ? static_cast<IVXVView*>(this) : nullptr;
}

} // namespace vxvview
