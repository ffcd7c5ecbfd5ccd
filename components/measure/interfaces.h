#pragma once
// The interfaces and class ids of the measuring libraries: VxGraph (graphic items), VxStill (angles
// and distances), VxCalib (calibrations and projection), VEXAData (motion data and point
// specifications) and VxAudioReader. Create the classes by class id after registerMeasureClasses().
//
// Conventions: graphic items hold frame pixels; angles, distances, calibration points and motion
// data hold positions normalised to the frame (x / width, y / height); a coordinate of -1e9 or less
// means "no position". Colours are 0x00BBGGRR. Collection indices (ObjectAt, ItemAt, RemoveObject of
// angles and distances) start at 1; point, connection and channel indices start at 0.
//
// Threads: every object guards its state with its own lock, so the capture thread may paint a
// collection while the user-interface thread edits it. Paint takes a painter, so it is called
// through the interface, not through IDispatch.
#include "components/measure/envelope.h"
#include "components/measure/samples.h"
#include "platform/com/dispatch.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace measure {

using com::HRESULT;
using com::Ptr;

// ---- VxGraph ---------------------------------------------------------------------------------

inline constexpr com::Guid CLSID_GraphicItemList =
    com::Guid::literal("{822A33B1-DF30-11D0-AB20-0000E81C19AF}");

struct IGraphicItem : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{94B0FED7-0436-45CB-98BA-911CA3C5DCDF}");
    using Base = com::IDispatch;
    virtual HRESULT get_ID(int32_t* v) = 0;
    virtual HRESULT put_ID(int32_t v) = 0;
    virtual HRESULT get_ItemType(int32_t* v) = 0; // 1 line, 2 rectangle, 5 circle, 6 marker, 8 text
    virtual HRESULT get_Style(int32_t* v) = 0;    // line style 2 x (width - 1); text size x 256
    virtual HRESULT put_Style(int32_t v) = 0;
    virtual HRESULT get_ItemColor(int32_t* v) = 0;
    virtual HRESULT put_ItemColor(int32_t v) = 0;
    virtual HRESULT get_ItemText(QString* v) = 0;
    virtual HRESULT put_ItemText(const QString& v) = 0;
    virtual HRESULT get_MarkerSize(float* v) = 0; // marker arm or circle radius + 1, frame pixels
    virtual HRESULT put_MarkerSize(float v) = 0;
    virtual HRESULT get_PointX(int32_t index, float* v) = 0; // index 0 or 1
    virtual HRESULT put_PointX(int32_t index, float v) = 0;
    virtual HRESULT get_PointY(int32_t index, float* v) = 0;
    virtual HRESULT put_PointY(int32_t index, float v) = 0;
    virtual HRESULT get_FirstFrame(int32_t* v) = 0;
    virtual HRESULT put_FirstFrame(int32_t v) = 0;
    virtual HRESULT get_LastFrame(int32_t* v) = 0;
    virtual HRESULT put_LastFrame(int32_t v) = 0;
    virtual HRESULT get_DrawnFrame(int32_t* v) = 0;
    virtual HRESULT put_DrawnFrame(int32_t v) = 0;
};

struct IGraphicItemList : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{96703949-C007-48C8-9927-AB431632C340}");
    using Base = com::IDispatch;
    // A new item of the type, not yet in the collection; E_INVALIDARG for another type.
    virtual HRESULT NewItem(int32_t type, Ptr<IGraphicItem>* item) = 0;
    // Appends the item under the id (the item's ID becomes id).
    virtual HRESULT AddObject(IGraphicItem* item, int32_t id) = 0;
    // Removes every item of the id; none is no error.
    virtual HRESULT RemoveObject(int32_t id) = 0;
    virtual HRESULT RemoveAll() = 0;
    // The topmost item shown in the frame within tolerance (frame pixels) of (x, y); hit non-zero on
    // a hit, else a null object and 0.
    virtual HRESULT HitTest(int32_t frame, float x, float y, float tolerance, Ptr<com::IDispatch>* object,
                            int32_t* hit) = 0;
    virtual HRESULT ObjectCount(int32_t* count) = 0;
    virtual HRESULT ObjectAt(int32_t index, Ptr<com::IDispatch>* object) = 0; // 1-based
    virtual HRESULT ItemAt(int32_t index, Ptr<IGraphicItem>* item) = 0;       // 1-based
    // Marks (highlights) every item of the id, present or added later, while flag is true.
    virtual HRESULT MarkItems(int32_t id, bool flag) = 0;
    // Draws every item shown in the frame, clipped to the rectangle; value = number drawn.
    virtual HRESULT Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t frameWidth, int32_t frameHeight, double zoom, double h,
                          double v, int32_t* value) = 0;
};

struct IStillList;

// The figures whose value labels the item list shows: a text item whose id is the user data of an
// angle or a distance is that figure's label. The label's position is where it starts from; the
// painting moves it, as little as it can, beside the figure's lines and arc and clear of the other
// texts, and hit tests find it where it was painted. Offered by the GraphicItemList.
struct IFigureLabels : com::IUnknown {
    static constexpr com::Guid iid = com::Guid::literal("{3F0B6C52-8E2D-4C1A-9B57-6A1D2E4F7C90}");
    using Base = com::IUnknown;
    // Null for either: no figures of that kind. The list keeps references to both.
    virtual HRESULT SetFigures(IStillList* angles, IStillList* distances) = 0;
};

// ---- VxCalib ---------------------------------------------------------------------------------

inline constexpr com::Guid CLSID_CalibFactory = com::Guid::literal("{D9C49FF4-ED1F-11D0-AB52-0000E81C19AF}");
inline constexpr com::Guid CLSID_Projection3D = com::Guid::literal("{CF3D1BC3-9DFC-11D1-B686-0000E81C1F38}");

struct IPointSpec;

struct ICal2D : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{A87B7F99-53C4-4E7B-9107-1B8514ECBF32}");
    using Base = com::IDispatch;
    virtual HRESULT get_Unit(int32_t index, int32_t* code) = 0; // index 1; 1 m, 2 cm, 3 mm, -1 other
    virtual HRESULT put_Unit(int32_t index, int32_t code) = 0;
    virtual HRESULT get_Distance(int32_t index, double* v) = 0; // index 0: the reference distance
    virtual HRESULT put_Distance(int32_t index, double v) = 0;
    virtual HRESULT get_PointX(int32_t index, float* v) = 0; // 0, 1 reference points, then figure points
    virtual HRESULT put_PointX(int32_t index, float v) = 0;
    virtual HRESULT get_PointY(int32_t index, float* v) = 0;
    virtual HRESULT put_PointY(int32_t index, float v) = 0;
    virtual HRESULT get_AspectRatio(float* v) = 0; // the aspect factor of the video format
    virtual HRESULT put_AspectRatio(float v) = 0;
    // The frame size in pixels the normalised points refer to; the DV aspect factors imply theirs.
    virtual HRESULT get_FrameWidth(int32_t* v) = 0;
    virtual HRESULT put_FrameWidth(int32_t v) = 0;
    virtual HRESULT get_FrameHeight(int32_t* v) = 0;
    virtual HRESULT put_FrameHeight(int32_t v) = 0;
    // result 0 on success; otherwise the reason (see calibration.h) and the calibration measures nothing.
    virtual HRESULT Calculate(int32_t* result) = 0;
    virtual HRESULT get_UnitName(QString* v) = 0;
    virtual HRESULT get_CalSpecification(Ptr<IPointSpec>* spec) = 0;
};

struct ICal3D : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{2F08CF11-1988-43A6-8DBB-5D51AC264BC4}");
    using Base = com::IDispatch;
    virtual HRESULT get_Unit(int32_t index, int32_t* code) = 0;
    virtual HRESULT put_Unit(int32_t index, int32_t code) = 0;
    virtual HRESULT get_UnitName(QString* v) = 0;
    virtual HRESULT get_CalSpecification(Ptr<IPointSpec>* spec) = 0;
    virtual HRESULT put_CalSpecification(IPointSpec* spec) = 0;
    // Control point index (0-based): world position and its normalised image position.
    virtual HRESULT SetPoint(int32_t index, double x, double y, double z, double imageX, double imageY) = 0;
    virtual HRESULT get_PointCount(int32_t* v) = 0;
    // The image position of a control point.
    virtual HRESULT PointPosition(int32_t index, double* x, double* y) = 0;
    // Fits the camera (at least six control points not in one plane); result 0 on success.
    virtual HRESULT Calculate(int32_t* result) = 0;
};

struct ICalibFactory : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{6E454C53-1B24-4F43-A92A-5AEB545753BA}");
    using Base = com::IDispatch;
    virtual HRESULT NewCal2D(Ptr<ICal2D>* cal) = 0;
    virtual HRESULT NewCal3D(Ptr<ICal3D>* cal) = 0;
    // After this the factory makes no more calibrations (E_UNEXPECTED); those made stay valid.
    virtual HRESULT CloseFactory() = 0;
};

struct IProjection3D : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{B85B338D-EEAF-425C-90D3-2B51343930C5}");
    using Base = com::IDispatch;
    virtual HRESULT SetCalibration(int32_t camera, ICal3D* cal) = 0; // camera 0
    // Normalised image position of a world point; fails (E_FAIL, outputs -1e9) for a point on or
    // behind the camera plane, E_UNEXPECTED while the calibration is not calculated.
    virtual HRESULT ProjectPoint(int32_t camera, double x, double y, double z, double* imageX, double* imageY,
                                 double* value) = 0;
};

// ---- VEXAData --------------------------------------------------------------------------------

inline constexpr com::Guid CLSID_DataFactory = com::Guid::literal("{65F81010-5E6A-11D0-9CDD-0000E81C19AF}");
inline constexpr com::Guid CLSID_PointSpecification =
    com::Guid::literal("{4C13472E-8668-4B04-BE64-6F31040787DF}");

struct IVexaData : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{36BBBC4F-BE60-4FED-9AE9-498CF0ED1027}");
    using Base = com::IDispatch;
    // Position of a point in a frame; S_FALSE and -1e9 coordinates when not recorded. z may be null.
    virtual HRESULT Point2D(int32_t pointId, int32_t frame, double* x, double* y, double* z,
                            double* value) = 0;
    // Position at a time in seconds, linear between frames at FrameRate.
    virtual HRESULT Point3D(int32_t pointId, double seconds, double* x, double* y, double* z,
                            double* value) = 0;
    virtual HRESULT SetPoint(int32_t pointId, int32_t frame, double x, double y, double z) = 0;
    virtual HRESULT get_FrameRate(double* v) = 0;
    virtual HRESULT put_FrameRate(double v) = 0;
    virtual HRESULT get_FrameCount(int32_t* v) = 0;
    // A sampled signal (an audio channel): samples in -1..1 and samples per second.
    virtual HRESULT get_SampleRate(double* v) = 0;
    virtual HRESULT get_SampleCount(int32_t* v) = 0;
    virtual HRESULT Sample(int32_t index, float* v) = 0; // 0-based
    virtual HRESULT GetSamples(std::vector<float>* samples, double* rate) = 0;
    virtual HRESULT SetSamples(const std::vector<float>& samples, double rate) = 0;
    // The samples without a copy; the buffer never changes. Null when there are none. A long
    // channel read from a file does not keep its samples: it decodes them again into a new buffer
    // on every call (so does GetSamples), and Sample decodes a short stretch around the index.
    virtual HRESULT SharedSamples(std::shared_ptr<const Samples>* samples, double* rate) = 0;
    // The signal's min/max envelope (made from the samples on the first call, or while a file
    // channel was read); empty without a signal. What a diagram needs, however long the signal.
    virtual HRESULT SharedEnvelope(Envelope* envelope, double* rate) = 0;
};

struct IPointSpec : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{7BBFD4B7-404F-4879-B16C-C12AA8B3EFB4}");
    using Base = com::IDispatch;
    virtual HRESULT get_PointCount(int32_t* v) = 0;
    virtual HRESULT get_PointID(int32_t index, int32_t* id) = 0;
    virtual HRESULT get_PointIndex(int32_t pointId, int32_t* index) = 0; // E_INVALIDARG and -1 when absent
    virtual HRESULT get_ConnectionCount(int32_t* v) = 0;
    virtual HRESULT get_ConnectionPoint1(int32_t connection, int32_t* pointId) = 0;
    // A point id, or a negative number: a circle of that many frame pixels around point 1.
    virtual HRESULT get_ConnectionPoint2(int32_t connection, int32_t* pointId) = 0;
    virtual HRESULT get_ConnectionColor(int32_t connection, int32_t* color) = 0;
    virtual HRESULT AddPoint(int32_t pointId) = 0;
    virtual HRESULT AddConnection(int32_t point1, int32_t point2, int32_t color) = 0;
};

struct IDataFactory : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{760708C9-FD2A-44A7-AC97-993FBE7770D9}");
    using Base = com::IDispatch;
    // The two numbers are accepted as callers pass them (-1, 1); every data object starts empty.
    virtual HRESULT NewData(int32_t kind, int32_t version, Ptr<IVexaData>* data) = 0;
};

// ---- VxStill ---------------------------------------------------------------------------------

inline constexpr com::Guid CLSID_StillContainer =
    com::Guid::literal("{FEA4E486-B4D9-11D0-AA97-0000E81C19AF}");

struct IAngle : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{6A5909F1-4BD4-4340-8057-6A09E0D46076}");
    using Base = com::IDispatch;
    virtual HRESULT get_AngleType(int32_t* v) = 0; // 1 horizontal, 2 vertical, 3 three points, 4 two lines
    virtual HRESULT put_AngleType(int32_t v) = 0;
    virtual HRESULT get_Calibration(Ptr<ICal2D>* cal) = 0;
    virtual HRESULT put_Calibration(ICal2D* cal) = 0;
    virtual HRESULT get_UserData(int32_t* v) = 0;
    virtual HRESULT put_UserData(int32_t v) = 0;
    virtual HRESULT get_PointX(int32_t index, float* v) = 0; // index 0..3
    virtual HRESULT put_PointX(int32_t index, float v) = 0;
    virtual HRESULT get_PointY(int32_t index, float* v) = 0;
    virtual HRESULT put_PointY(int32_t index, float v) = 0;
    virtual HRESULT get_FirstFrame(int32_t* v) = 0;
    virtual HRESULT put_FirstFrame(int32_t v) = 0;
    virtual HRESULT get_LastFrame(int32_t* v) = 0;
    virtual HRESULT put_LastFrame(int32_t v) = 0;
    virtual HRESULT get_DrawnFrame(int32_t* v) = 0;
    virtual HRESULT put_DrawnFrame(int32_t v) = 0;
    // Degrees: 0..360 (Complement: the other side), orthopaedic -180..180 (180 minus that).
    virtual HRESULT get_Value(float* v) = 0;
    virtual HRESULT get_Orthopaedic(bool* v) = 0;
    virtual HRESULT put_Orthopaedic(bool v) = 0;
    virtual HRESULT get_Complement(bool* v) = 0;
    virtual HRESULT put_Complement(bool v) = 0;
    virtual HRESULT get_AngleColor(int32_t* v) = 0;
    virtual HRESULT put_AngleColor(int32_t v) = 0;
    virtual HRESULT get_AngleLineWidth(int32_t* v) = 0;
    virtual HRESULT put_AngleLineWidth(int32_t v) = 0;
    virtual HRESULT get_AngleOption28(bool* v) = 0;
    virtual HRESULT put_AngleOption28(bool v) = 0;
    virtual HRESULT get_AngleOption50(int32_t* v) = 0;
    virtual HRESULT put_AngleOption50(int32_t v) = 0;
    virtual HRESULT get_AngleOption26(int32_t* v) = 0;
    virtual HRESULT put_AngleOption26(int32_t v) = 0;
};

struct IDistance : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{A1069A2C-8A21-4595-A0B6-FA2D0E010A6E}");
    using Base = com::IDispatch;
    virtual HRESULT get_DistanceType(int32_t* v) = 0;
    virtual HRESULT put_DistanceType(int32_t v) = 0;
    virtual HRESULT get_Calibration(Ptr<ICal2D>* cal) = 0;
    virtual HRESULT put_Calibration(ICal2D* cal) = 0;
    virtual HRESULT get_UserData(int32_t* v) = 0;
    virtual HRESULT put_UserData(int32_t v) = 0;
    virtual HRESULT get_PointX(int32_t index, float* v) = 0; // index 0..1
    virtual HRESULT put_PointX(int32_t index, float v) = 0;
    virtual HRESULT get_PointY(int32_t index, float* v) = 0;
    virtual HRESULT put_PointY(int32_t index, float v) = 0;
    virtual HRESULT get_FirstFrame(int32_t* v) = 0;
    virtual HRESULT put_FirstFrame(int32_t v) = 0;
    virtual HRESULT get_LastFrame(int32_t* v) = 0;
    virtual HRESULT put_LastFrame(int32_t v) = 0;
    virtual HRESULT get_DrawnFrame(int32_t* v) = 0;
    virtual HRESULT put_DrawnFrame(int32_t v) = 0;
    // The length in the calibration's unit; E_UNEXPECTED while the calibration is missing or not
    // calculated.
    virtual HRESULT get_Value(float* v) = 0;
    virtual HRESULT get_DistanceColor(int32_t* v) = 0;
    virtual HRESULT put_DistanceColor(int32_t v) = 0;
    virtual HRESULT get_DistanceLineWidth(int32_t* v) = 0;
    virtual HRESULT put_DistanceLineWidth(int32_t v) = 0;
    virtual HRESULT get_DistanceOption26(int32_t* v) = 0;
    virtual HRESULT put_DistanceOption26(int32_t v) = 0;
    virtual HRESULT get_DistanceOption24(int32_t* v) = 0;
    virtual HRESULT put_DistanceOption24(int32_t v) = 0;
};

// The angle collection and the distance collection.
struct IStillList : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{ABFDEACF-2642-40A0-B485-9F5625DA05DF}");
    using Base = com::IDispatch;
    // Appends an angle (distance) of this library; the text is kept for callers' form and ignored.
    virtual HRESULT AddObject(com::IDispatch* object, const QString& text) = 0;
    virtual HRESULT RemoveObject(int32_t index) = 0; // 1-based
    // Positions normalised; tolerance in units of the frame width.
    virtual HRESULT HitTest(int32_t frame, float x, float y, float tolerance, Ptr<com::IDispatch>* object,
                            int32_t* hit) = 0;
    virtual HRESULT ObjectCount(int32_t* count) = 0;
    virtual HRESULT ObjectAt(int32_t index, Ptr<com::IDispatch>* object) = 0; // 1-based
    virtual HRESULT Paint(int32_t frame, QPainter* painter, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t frameWidth, int32_t frameHeight, double zoom, double h,
                          double v, int32_t* value) = 0;
};

struct IStillContainer : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{0FBC091F-14F8-4743-A359-DCAF8F7DFE44}");
    using Base = com::IDispatch;
    virtual HRESULT NewAngle(Ptr<IAngle>* angle) = 0;
    virtual HRESULT get_AngleList(Ptr<IStillList>* list) = 0;
    virtual HRESULT NewDistance(Ptr<IDistance>* distance) = 0;
    virtual HRESULT get_DistanceList(Ptr<IStillList>* list) = 0;
};

// ---- VxAudioReader ---------------------------------------------------------------------------

inline constexpr com::Guid CLSID_VxAudioReader = com::Guid::literal("{A98D3DA2-5921-11D3-BA6C-0000E81C1F38}");

// A file without an audio track.
inline constexpr HRESULT VXAUDIO_E_NOAUDIO = com::makeHresult(0x80040217u);
// An audio track that is there but gives no sound (a header no recording has, a codec or codec
// settings no decoder takes, data the decoder refuses).
inline constexpr HRESULT VXAUDIO_E_BADTRACK = com::makeHresult(0x80040218u);
inline constexpr HRESULT VXAUDIO_E_FILENOTFOUND = com::makeHresult(0x80070002u);
inline constexpr HRESULT VXAUDIO_E_UNKNOWNFILE = com::makeHresult(0x80040240u);

struct IVxAudioReader : com::IDispatch {
    static constexpr com::Guid iid = com::Guid::literal("{C7F7760E-6AEE-49C2-8E40-F7F5FA9D0161}");
    using Base = com::IDispatch;
    // A local file only. VXAUDIO_E_NOAUDIO without an audio track, VXAUDIO_E_BADTRACK with one that
    // cannot be read.
    virtual HRESULT OpenFile(const QString& path) = 0;
    virtual HRESULT get_ChannelCount(int32_t* v) = 0;
    // Fills the data object's samples and rate with the channel (0-based). VXAUDIO_E_BADTRACK when
    // the track's data does not decode.
    virtual HRESULT ReadChannel(IVexaData* data, int32_t channel) = 0;
    virtual HRESULT CloseFile() = 0;
};

// Registers the classes above in this process (class ids and ProgIDs). Call once at start.
HRESULT registerMeasureClasses();

} // namespace measure
