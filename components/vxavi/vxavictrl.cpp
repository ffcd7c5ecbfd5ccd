/*
 * Carries calls from a COM client to the video reader and the drawing functions, and their results
 * back as pictures or result codes. A surface arrives as a variant and is resolved either to a
 * painter lent by the host or to a picture object; the frame comes from the reader, and free
 * functions of the same namespace do the pixel work. Drawing a frame or taking a part of one needs
 * an open file, while creating, mixing and saving pictures do not. The dispatch table at the end
 * ties the names clients use to the methods.
 */
#include "components/vxavi/vxavictrl.h"

#include "components/vxavi/mergecut.h"
#include "components/vxavi/pictures.h"
#include "platform/com/factory.h"

namespace vxavi {
namespace {

// Lends a painter to COM clients without owning it. A client may hold its reference longer than
// the painter lives, so withdraw() clears the pointer and later calls get null instead of a
// dangling address.
class DeviceContext final : public com::Object<IDeviceContext> {
public:
    explicit DeviceContext(QPainter& p) : m_painter(&p) {}
    QPainter* painter() noexcept override { return m_painter; }
    void withdraw() { m_painter = nullptr; }

private:
    QPainter* m_painter;
};

// A variant that holds no object, or a null one, gives a null image, so callers need only the one
// isNull test.
QImage imageOf(const com::Variant& v) {
    com::Ptr<com::IUnknown> u;
    if (com::FAILED(v.to(u)) || !u)
        return {};
    return com::pictureImage(u.get());
}

// Clients receive no object at all for a null image, rather than a picture with nothing in it.
com::Ptr<com::IPictureDisp> pictureOrNothing(const QImage& img) {
    if (img.isNull())
        return {};
    return com::createPicture(img);
}

} // namespace

// Only the painter's address is kept, so the painter must outlive each use of the object.
// ScopedDeviceContext sees to that by withdrawing it.
com::Ptr<IDeviceContext> makeDeviceContext(QPainter& painter) {
    return com::make<DeviceContext>(painter);
}

ScopedDeviceContext::ScopedDeviceContext(QPainter& painter) : m_dc(makeDeviceContext(painter)) {}

ScopedDeviceContext::~ScopedDeviceContext() {
    // References handed out through variant() can keep the object alive past this scope, so the
    // painter is taken away here. The cast holds because the constructor filled m_dc from
    // makeDeviceContext, which makes exactly this type.
    static_cast<DeviceContext*>(m_dc.get())->withdraw();
}

com::Variant ScopedDeviceContext::variant() const {
    return com::Variant(m_dc);
}

// Runs `paint` at most once, before returning, so callers may capture locals by reference. A
// device context is drawn on directly; a picture is drawn on through an image that is then set
// back. False means that nothing could be painted or that the picture refused the result.
bool paintOnSurface(const com::Variant& target, const std::function<void(QPainter&)>& paint) {
    com::Ptr<com::IUnknown> u;
    if (com::FAILED(target.to(u)) || !u)
        return false;
    if (com::Ptr<IDeviceContext> dc = com::query<IDeviceContext>(u.get())) {
        QPainter* p = dc->painter();
        // The painter is null once withdrawn, and an inactive one has no device to draw on.
        if (!p || !p->isActive())
            return false;
        paint(*p);
        return true;
    }
    if (com::Ptr<com::IPicture> pic = com::query<com::IPicture>(u.get())) {
        QImage img = pic->image();
        if (img.isNull())
            return false;
        {
            // The inner scope ends the painter before the image is handed to setImage; drawing
            // must be finished by then.
            QPainter p(&img);
            paint(p);
        }
        return com::SUCCEEDED(pic->setImage(img));
    }
    return false;
}

// The reading counterpart of paintOnSurface. A device context yields an image only if its painter
// draws on a QImage: the devType test is what makes the cast valid, and a painter on a widget or
// printer gives a null image.
QImage surfaceImage(const com::Variant& target) {
    com::Ptr<com::IUnknown> u;
    if (com::FAILED(target.to(u)) || !u)
        return {};
    if (com::Ptr<IDeviceContext> dc = com::query<IDeviceContext>(u.get())) {
        QPainter* p = dc->painter();
        QPaintDevice* dev = p ? p->device() : nullptr;
        return dev && dev->devType() == QInternal::Image ? *static_cast<QImage*>(dev) : QImage();
    }
    return com::pictureImage(u.get());
}

// ==================================================================== the control

VxAVICtrl::VxAVICtrl() = default;
VxAVICtrl::~VxAVICtrl() {
    // Goes through aviReadClose so that the process-wide note of the open file is removed too.
    aviReadClose();
}

void* VxAVICtrl::queryOther(const com::Guid& riid) noexcept {
    // Callers that ask for the control's dispinterface get its IDispatch.
    if (riid == DIID__DVxAVI)
        return static_cast<com::IDispatch*>(this);
    // The cast above matters because the result is a void pointer: it must point at the IDispatch
    // base, not at the start of the control. Null here means the interface is not one of these
    // extras.
    return nullptr;
}

com::HRESULT VxAVICtrl::GetConnectionInterface(com::Guid* out) {
    return m_events.connectionInterface(out);
}
// The cookie filled in here is what Unadvise needs to end the same subscription.
com::HRESULT VxAVICtrl::Advise(com::IUnknown* sink, uint32_t* cookie) {
    return m_events.advise(sink, cookie);
}
com::HRESULT VxAVICtrl::Unadvise(uint32_t cookie) {
    return m_events.unadvise(cookie);
}

void VxAVICtrl::fireMergeCutDone(int32_t result) {
    m_events.fire(DISPID_VXAVI_EVENT_AVIMERGECUTDONE, {com::Variant(result)});
}

// For example 0x8000000F is stored as 0x0000000F.
void VxAVICtrl::setBackColor(int32_t oleColor) {
    // A system colour (high bit set) has no meaning here; keep its RGB part.
    m_backColor = uint32_t(oleColor) & 0x00ffffffu;
}

// Open files are noted process-wide so that a merge-cut never writes over one.
int32_t VxAVICtrl::aviReadOpen(const QString& file, int32_t mode) {
    // The previous file is closed before the new one is tried, so a failed open does not leave the
    // old one in use.
    aviReadClose();
    const int32_t rc = m_reader.open(file, mode);
    // isOpen decides, not rc, because aviReadClose uses the same test: each note made here is then
    // matched by one removal.
    if (m_reader.isOpen())
        noteFileOpened(m_reader.fileName());
    return rc;
}

void VxAVICtrl::aviReadClose() {
    // Must come before close(), while the reader still answers for the file. A repeated call finds
    // it closed and removes no second note.
    if (m_reader.isOpen())
        noteFileClosed(m_reader.fileName());
    m_reader.close();
}

int32_t VxAVICtrl::drawFrame(const com::Variant& dc, int32_t frame, int32_t zoom, int32_t srcX, int32_t srcY,
                             int32_t width, int32_t height, int32_t shiftX, int32_t shiftY) {
    if (!m_reader.isOpen())
        return VXAVI_E_NOTOPEN;
    // Frames count from 0: with 100 frames, 0 to 99 are accepted.
    if (frame < 0 || frame >= m_reader.frameCount())
        return VXAVI_E_FRAME;
    if (zoom < 1)
        return VXAVI_E_ARGUMENT;
    const QImage img = m_reader.frame(frame);
    // A frame that is in range but cannot be delivered reports the same code as one out of range.
    if (img.isNull())
        return VXAVI_E_FRAME;
    // The vxavi:: prefix is needed: inside the class the plain name would find this method instead
    // of the free function.
    const bool ok = paintOnSurface(
        dc, [&](QPainter& p) { vxavi::drawFrame(p, img, zoom, srcX, srcY, width, height, shiftX, shiftY); });
    return ok ? 0 : VXAVI_E_ARGUMENT;
}

int32_t VxAVICtrl::drawFramePart(const com::Variant& pictureBox, int32_t frame, int32_t zoom, int32_t left,
                                 int32_t top, int32_t width, int32_t height, int32_t destX, int32_t destY) {
    if (!m_reader.isOpen())
        return VXAVI_E_NOTOPEN;
    if (frame < 0 || frame >= m_reader.frameCount())
        return VXAVI_E_FRAME;
    // Unlike drawFrame, which passes its size on unchecked, an empty or negative part is refused
    // here before a frame is fetched.
    if (zoom < 1 || width < 1 || height < 1)
        return VXAVI_E_ARGUMENT;
    const QImage img = m_reader.frame(frame);
    if (img.isNull())
        return VXAVI_E_FRAME;
    const bool ok = paintOnSurface(pictureBox, [&](QPainter& p) {
        vxavi::drawFramePart(p, img, zoom, left, top, width, height, destX, destY);
    });
    return ok ? 0 : VXAVI_E_ARGUMENT;
}

com::Ptr<com::IPictureDisp> VxAVICtrl::createPicture(int32_t width, int32_t height, int32_t oleColor,
                                                     int32_t /*bits: always 24-bit colour here*/) {
    return pictureOrNothing(vxavi::createPicture(width, height, uint32_t(oleColor)));
}

com::Ptr<com::IPictureDisp> VxAVICtrl::buildBackground(const com::Variant& a, const com::Variant& b,
                                                       const com::Variant& c, int32_t /*flags*/,
                                                       float /*threshold*/) {
    // The flags and threshold are accepted for the callers' sake of signature but have no effect
    // on the result.
    return pictureOrNothing(vxavi::buildBackground(imageOf(a), imageOf(b), imageOf(c)));
}

com::Ptr<com::IPictureDisp> VxAVICtrl::mixPicture(const com::Variant& background,
                                                  const com::Variant& pictures,
                                                  const com::Variant& /*unused*/, int32_t flags,
                                                  float threshold, int32_t oleColor) {
    com::SafeArray arr;
    // The first two elements are used, counted from the array's own lower bound: an array from 1
    // to 2 gives elements 1 and 2. Further elements are ignored, and fewer than two give no
    // picture.
    if (com::FAILED(pictures.to(arr)) || arr.count() < 2)
        return {};
    return pictureOrNothing(vxavi::mixPicture(imageOf(background), imageOf(arr.at(arr.lowerBound())),
                                              imageOf(arr.at(arr.lowerBound() + 1)), flags, threshold,
                                              uint32_t(oleColor)));
}

// A string passed by reference has VT_BYREF set beside its type, so that bit is masked off before
// the comparison. If the first argument is not text, the second must convert to the file name.
int32_t VxAVICtrl::savePicture(const com::Variant& first, const com::Variant& second) {
    // Callers give (file, picture) or (picture, file): the text is the file.
    const bool fileFirst = (first.vt() & ~com::VT_BYREF) == com::VT_BSTR;
    QString file;
    if (com::FAILED((fileFirst ? first : second).to(file)) || file.isEmpty())
        return VXAVI_E_ARGUMENT;
    const QImage img = imageOf(fileFirst ? second : first);
    if (img.isNull())
        return VXAVI_E_ARGUMENT;
    QString why;
    const int32_t rc = vxavi::savePicture(file, img, &why);
    // The explanation is kept only for failures other than a bad argument or failed encoding.
    // Success and those two clear it, so text from an earlier save does not linger.
    const bool system = rc != kWriteOk && rc != kWriteBadArgument && rc != kWriteEncodeFailed;
    m_writeError = system ? why : QString();
    switch (rc) {
    case kWriteOk:
        return 0;
    case kWriteDiskFull:
        return VXAVI_E_DISKFULL;
    case kWriteFileTooLarge:
        return VXAVI_E_TOOLARGE;
    case kWriteNoPermission:
        return VXAVI_E_DENIED;
    case kWriteReadOnly:
        return VXAVI_E_READONLY;
    case kWriteNoFolder:
        return VXAVI_E_NOFOLDER;
    case kWriteQuota:
        return VXAVI_E_QUOTA;
    case kWriteDeviceError:
        return VXAVI_E_DEVICE;
    // Bad arguments, failed encoding and codes without a case of their own all end up here.
    default:
        return VXAVI_E_WRITE;
    }
}

// With no result code to return, a closed reader and a frame out of range both give an empty
// pointer.
com::Ptr<com::IPictureDisp> VxAVICtrl::picturePart(int32_t frame, int32_t zoom, int32_t left, int32_t top,
                                                   int32_t width, int32_t height) {
    if (!m_reader.isOpen() || frame < 0 || frame >= m_reader.frameCount())
        return {};
    return pictureOrNothing(
        vxavi::picturePart(m_reader.frame(frame), zoom, left, top, width, height, rgbFromOle(m_backColor)));
}

const com::DispatchTable<VxAVICtrl>& VxAVICtrl::dispatchTable() {
    using T = com::DispatchTable<VxAVICtrl>;
    // Built on the first call and then shared by all instances, which works because entries hold
    // member pointers, not objects. BackColor and ForcedFrameRate have a setter as well;
    // PicturePart is a property that takes arguments.
    static const T table{
        T::property("BackColor", DISPID_VXAVI_BACKCOLOR, &VxAVICtrl::backColor, &VxAVICtrl::setBackColor),
        T::property("NumberOfFrames", DISPID_VXAVI_NUMBEROFFRAMES, &VxAVICtrl::numberOfFrames),
        T::property("FrameRate", DISPID_VXAVI_FRAMERATE, &VxAVICtrl::frameRate),
        T::property("FrameWidth", DISPID_VXAVI_FRAMEWIDTH, &VxAVICtrl::frameWidth),
        T::property("FrameHeight", DISPID_VXAVI_FRAMEHEIGHT, &VxAVICtrl::frameHeight),
        T::property("FileName", DISPID_VXAVI_FILENAME, &VxAVICtrl::fileName),
        T::property("IsOpen", DISPID_VXAVI_ISOPEN, &VxAVICtrl::isOpen),
        T::property("AVIMode", DISPID_VXAVI_AVIMODE, &VxAVICtrl::aviMode),
        T::property("AVIPixelAspect", DISPID_VXAVI_AVIPIXELASPECT, &VxAVICtrl::aviPixelAspect),
        T::property("AVIWriteError", DISPID_VXAVI_AVIWRITEERROR, &VxAVICtrl::aviWriteError),
        T::property("AVIDamagedFrame", DISPID_VXAVI_AVIDAMAGEDFRAME, &VxAVICtrl::aviDamagedFrame),
        T::property("AVIEndUnreadable", DISPID_VXAVI_AVIENDUNREADABLE, &VxAVICtrl::aviEndUnreadable),
        T::method("AVIFrameReady", DISPID_VXAVI_AVIFRAMEREADY, &VxAVICtrl::aviFrameReady),
        T::property("ForcedFrameRate", DISPID_VXAVI_FORCEDFRAMERATE, &VxAVICtrl::forcedFrameRate,
                    &VxAVICtrl::setForcedFrameRate),
        T::method("AVIReadOpen", DISPID_VXAVI_AVIREADOPEN, &VxAVICtrl::aviReadOpen),
        T::method("AVIReadClose", DISPID_VXAVI_AVIREADCLOSE, &VxAVICtrl::aviReadClose),
        T::method("DrawFrame", DISPID_VXAVI_DRAWFRAME, &VxAVICtrl::drawFrame),
        T::method("DrawFramePart", DISPID_VXAVI_DRAWFRAMEPART, &VxAVICtrl::drawFramePart),
        T::method("CreatePicture", DISPID_VXAVI_CREATEPICTURE, &VxAVICtrl::createPicture),
        T::method("BuildBackground", DISPID_VXAVI_BUILDBACKGROUND, &VxAVICtrl::buildBackground),
        T::method("MixPicture", DISPID_VXAVI_MIXPICTURE, &VxAVICtrl::mixPicture),
        T::method("AVIWriteOpen", DISPID_VXAVI_AVIWRITEOPEN, &VxAVICtrl::aviWriteOpen),
        T::method("AVIWriteClose", DISPID_VXAVI_AVIWRITECLOSE, &VxAVICtrl::aviWriteClose),
        T::method("AVIWriteAppendFrame", DISPID_VXAVI_AVIWRITEAPPENDFRAME, &VxAVICtrl::aviWriteAppendFrame),
        T::method("AVIWriteCodec", DISPID_VXAVI_AVIWRITECODEC, &VxAVICtrl::aviWriteCodec),
        T::method("SavePicture", DISPID_VXAVI_SAVEPICTURE, &VxAVICtrl::savePicture),
        T::property("PicturePart", DISPID_VXAVI_PICTUREPART, &VxAVICtrl::picturePart),
        T::method("AVIMergeCut", DISPID_VXAVI_AVIMERGECUT, &VxAVICtrl::aviMergeCut),
    };
    return table;
}

// Both program ids, with and without a version, lead to the same class; the caller gets the
// registration's result to check.
com::HRESULT registerVxAVICtrl() {
    return com::registerClass<VxAVICtrl>(CLSID_VxAVICtrl, QString::fromLatin1(kVxAVIProgId),
                                         QString::fromLatin1(kVxAVIVersionIndependentProgId));
}

} // namespace vxavi
