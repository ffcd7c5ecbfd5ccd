#pragma once
// One video view of the view controller: a panel on the main window with a caption, a border that
// shows focus and activity, the view control that shows the video (or a still picture when the view
// is passive), the audio diagram and the view's own timeline; the file's mode, zoom and offsets; the
// collections of what the user draws and measures in it. UI thread only.
#include "app/timeline/ctl.h"
#include "app/timeline/hosts.h"
#include "app/view/viewcontrol.h"
#include "components/measure/interfaces.h"

#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>

namespace forms {
class Control;
class Controls;
class Form;
class Image;
class Label;
class PictureBox;
class Shape;
} // namespace forms

class frmCalibDist;
class frmPrpGraphObj;
class QObject;

constexpr int32_t VWTYPE_NONE = 0;
constexpr int32_t VWTYPE_FILE = 1;
constexpr int32_t VWTYPE_VIDOP = 2;
// m_AviZoom of a picture fitted into the view.
constexpr int32_t AVIZOOM_FIT = -1;
// An offset argument that keeps the control's current offset.
constexpr int32_t AVI_KEEP = -1;
// A mode word flag of our replay engine: fields when the file is interlaced, else full frames. The
// engine resolves it on open; the view keeps the word the file was opened in.
constexpr int32_t AVIMODE_FIELDS_IF_INTERLACED = 0x40000;
// The view control's zoom range; it keeps its previous zoom for a value outside.
constexpr int32_t VXVVIEW_ZOOM_MIN = 1;
constexpr int32_t VXVVIEW_ZOOM_MAX = 1999;

// View actions: what a left press in a view draws or measures. 11-13, 15, 16, 18 and 20 are the
// later clicks of the angles.
constexpr int32_t VWACTION_NONE = 0;
constexpr int32_t VWACTION_FREEHAND = 1;
constexpr int32_t VWACTION_LINE = 2;
constexpr int32_t VWACTION_CIRCLE = 3;
constexpr int32_t VWACTION_RECT = 4;
constexpr int32_t VWACTION_TEXT = 5;
constexpr int32_t VWACTION_CROSS = 6;
constexpr int32_t VWACTION_CLOCK = 7;
constexpr int32_t VWACTION_CALIB = 8;
constexpr int32_t VWACTION_ANGLE2L = 10;
constexpr int32_t VWACTION_ANGLE2L_2 = 11;
constexpr int32_t VWACTION_ANGLE2L_3 = 12;
constexpr int32_t VWACTION_ANGLE2L_4 = 13;
constexpr int32_t VWACTION_ANGLE3P = 14;
constexpr int32_t VWACTION_ANGLE3P_2 = 15;
constexpr int32_t VWACTION_ANGLE3P_3 = 16;
constexpr int32_t VWACTION_ANGLEH = 17;
constexpr int32_t VWACTION_ANGLEH_2 = 18;
constexpr int32_t VWACTION_ANGLEV = 19;
constexpr int32_t VWACTION_ANGLEV_2 = 20;
constexpr int32_t VWACTION_DIST = 22;

inline constexpr const char* kVXVViewProgId = "VXVVIEW.VXVViewCtrl";
inline constexpr const char* kVxDiaProgId = "VXDIA.VXDIACtrl";

class CVw : public CTLViewIface {
public:
    CVw();
    // Reports a release without preTerminate and then runs it.
    ~CVw() override;
    CVw(const CVw&) = delete;
    CVw& operator=(const CVw&) = delete;

    // ---- public state
    int32_t m_VwType = VWTYPE_NONE;
    CVwCtrlIface* m_VwCtrl = nullptr;
    int16_t m_Idx = 0;
    int32_t m_VwCtrlMode = VWCTRLMODE_ACTIVE;
    bool m_Enabled = false;
    bool m_Focus = false;
    bool m_Selected = false;
    int32_t m_AviMode = 0;
    QString m_AviFileName;
    int32_t m_AviNumFrames = 0;
    double m_AviFrameRate = 0;
    int32_t m_AviWidth = 0;
    int32_t m_AviHeight = 0;
    int32_t m_AviOffsetX = 0;
    int32_t m_AviOffsetY = 0;
    int32_t m_AviZoom = 0;
    bool m_IsVidPlaying = false;
    com::Ptr<measure::ICalibFactory> m_vxCal2Ds;
    // The view's 2D calibration: set only once a reference line was measured successfully.
    com::Ptr<measure::ICal2D> m_vxCal2D;
    double m_CalibAspectRatio = 0;
    int32_t m_CalibUnit = 0;
    double m_CalibDist = 0;
    int32_t m_gidCalib = -1;
    int32_t m_VwAction = 0;
    int32_t m_VwActionSave = 0;
    int32_t m_DrwColor = 0;
    int32_t m_LineWidth = 1;
    int32_t m_NumHorizLines = 0;
    int32_t m_NumVertLines = 0;
    com::Ptr<measure::IGraphicItemList> m_vxGis;
    com::Ptr<measure::IGraphicItem> m_vxGiDrw;
    int32_t m_gidHit = -1;
    bool m_IsTextInput = false;
    com::Ptr<measure::IGraphicItem> m_vxGiClock;
    // Frame buffer of a selected source view.
    com::Ptr<com::IPictureDisp> m_picOp;
    bool m_ShowAudioTrack = false;
    bool m_IsAudioLoaded = false;
    int32_t m_MouseX = 0;
    int32_t m_MouseY = 0;
    bool m_ShowMeasure = false;
    forms::Shape* m_shpBrd = nullptr;
    std::unique_ptr<CTL> m_TL;

    // Controls with events.
    forms::Control* m_vxVVw = nullptr;
    forms::Control* m_vxDia = nullptr;
    forms::Form* m_frmParent = nullptr;
    forms::PictureBox* m_picPanel = nullptr;
    forms::Label* m_lblFile = nullptr;
    forms::Image* m_imgVid = nullptr;

    // What the timeline reads and sets (CTLViewIface).
    CVwCtrlIface* VwCtrl() const override { return m_VwCtrl; }
    int16_t Idx() const override { return m_Idx; }
    int32_t AviNumFrames() const override { return m_AviNumFrames; }
    double AviFrameRate() const override { return m_AviFrameRate; }
    bool IsVidPlaying() const override { return m_IsVidPlaying; }
    void setIsVidPlaying(bool b) override { m_IsVidPlaying = b; }

    // The view control's members, typed (nullptr before ctrls_load).
    ViewControl* vxVVw() const { return m_vv; }

    // ---- life cycle and layout
    void preTerminate();
    void ctrls_load(CVwCtrlIface* pVwCtrl, int32_t nIdx, forms::Form* frm, forms::Control* cont);
    void ctrls_resize();
    void ctrls_enable(bool b);
    void ctrls_focus(bool b);
    void ctrls_highlight();
    void ctrls_setRcStr();
    void ctrls_visible(bool b);
    void addXY(int32_t dx, int32_t dy);
    void setXY(int32_t nX, int32_t nY);
    void setXYWH(int32_t nX, int32_t nY, int32_t nW, int32_t nH);
    void setWH(int32_t nW, int32_t nH);
    bool isFile() const;
    bool isSrc() const;

    // ---- file, modes, caption
    bool vidLoadFile(const QString& sFileName, int32_t nAviMode, int32_t nAviOffsetX = AVI_KEEP,
                     int32_t nAviOffsetY = AVI_KEEP, int32_t nAviZoom = AVIZOOM_FIT);
    void m_lblFile_setCaption();
    void vidShowInfoMsg();
    bool vidShowFra(int32_t fraNr) override;
    bool vidPlayShowFra(int32_t fraNr) override;

    bool Fields() const override;
    void setFields(bool b);
    bool Fullframes() const;
    void setFullframes(bool b);
    bool JVC100() const;
    void setJVC100(bool b);
    bool JVC100Vert() const;
    void setJVC100Vert(bool b);
    bool JVC200() const;
    void setJVC200(bool b);
    bool Mirror() const;
    void setMirror(bool b);
    int32_t Rotation() const;
    void setRotation(int32_t degrees);

    // ---- zoom, pan, view mode, selection
    void m_vxVVw_resetOffsetAndZoom();
    void m_vxVVw_zoom100();
    void m_vxVVw_zoomIn();
    void m_vxVVw_zoomOut();
    // Moves the picture by dx, dy window pixels (the picture follows the mouse).
    void m_vxVVw_mvOffset(int32_t dx, int32_t dy);
    // The window position that a fixed zoom keeps in place (the last Shift+Ctrl press).
    void setZoomPoint(int32_t x, int32_t y) {
        m_ZoomX = x;
        m_ZoomY = y;
    }
    int32_t VwCtrlMode() const { return m_VwCtrlMode; }
    void setVwCtrlMode(int32_t m);
    bool Selected() const { return m_Selected; }
    void setSelected(bool b);

    // ---- audio track (cvw_audio.cpp)
    bool ShowAudioTrack() const override { return m_ShowAudioTrack; }
    // Shows or hides the diagram; the first show reads the file's audio track into it.
    void setShowAudioTrack(bool b);

    // ---- drawing and measuring
    int32_t VwAction() const { return m_VwAction; }
    void setVwAction(int32_t nAction);
    // Finishes the text being typed, or discards the drawing or measurement in progress.
    void graphObj_finalDrw();
    // Runs the calibration dialog and waits for the reference line.
    void calibrate();
    void setNumHorizLines(int16_t nLines);
    void setNumVertLines(int16_t nLines);
    void graphObj_rmAll();
    void graphObj_rmId(int32_t nId);
    void graphObj_rmLast();
    void graphObj_showPrp();
    void clock_update(double t);
    // Makes the view the output view of a derived video: a black picture of the size, shown as a
    // still image; the rate taken.
    void vidOp_reset(int32_t nWidth, int32_t nHeight, double nFraRate);
    // Reopens the file in a whole video mode word (mode, rotation and mirror), as it was before a
    // mode was switched for a while.
    void reopenMode(int32_t word);
    // The view control's mouse events: flags (1 left, 2 right, 4 Shift, 8 Ctrl), window and frame
    // positions.
    void vxVVw_SpecialMouseDown(int32_t nFlags, int32_t x, int32_t y, double fx, double fy);
    void vxVVw_SpecialMouseMove(int32_t nFlags, int32_t x, int32_t y, double fx, double fy);
    void vxVVw_SpecialMouseUp(int32_t nFlags, int32_t x, int32_t y, double fx, double fy);
    // A press on the panel or the still picture (outside the video).
    void outside_MouseDown(int32_t button, int32_t shift, float x, float y);
    // A typed character (Backspace is 8).
    void vw_keyPress(int16_t ch);
    measure::IGraphicItemList* vxGis() const { return m_vxGis.get(); }
    measure::IStillList* vxAngles() const { return m_vxAngles.get(); }
    measure::IStillList* vxDists() const { return m_vxDists.get(); }
    measure::IAngle* vxAngleDrw() const { return m_vxAngleDrw.get(); }
    measure::IDistance* vxDistDrw() const { return m_vxDistDrw.get(); }
    frmCalibDist* m_frmCalibDist = nullptr;
    frmPrpGraphObj* m_frmPrpGraphObj = nullptr;

    // ---- what the timeline asks of its view
    int32_t vxVVw_AVIFrame() const override;
    void vxDia_setCursorTime(float t) override;

private:
    void vars_init();
    void vars_free();
    void ctrls_unload();
    QString idxText() const;
    void m_shpBrd_resize();
    void m_lblFile_resize();
    void m_vxVVw_resize();
    void m_vxVVw_zoom();
    void m_imgVid_resize();
    void m_TL_resize();
    void m_vxDia_load(forms::Controls& ctrls, forms::PictureBox& panel);
    void m_vxDia_resize();
    bool m_vxDia_readTrack();
    void m_vxVVw_step(int32_t dz, const char* routine);
    // Reopens the file in a new mode word; a refused word leaves the previous one open.
    void reopen(int32_t word, const char* routine, bool back = false);
    int32_t usableWidth() const;
    int32_t usableHeight() const;
    int32_t labelHeight() const;
    // Drawing and measuring.
    void vw_mouseDwn(bool inVideo, int32_t button, int32_t shift, int32_t x, int32_t y, double fx, double fy);
    void vw_mouseMv(int32_t flags, int32_t x, int32_t y, double fx, double fy);
    void vw_mouseUp(int32_t flags, int32_t x, int32_t y, double fx, double fy);
    // What a press, a move or a release does under the current action: one routine per drawing
    // state or family of states (cvw_draw.cpp).
    void act(int what, double fx, double fy);
    struct DrawAt;
    void drw_new(int32_t type, const DrawAt& p);
    void drw_update(int32_t type, const DrawAt& p);
    void drw_stroke(int32_t type, const DrawAt& p);
    void drw_box(int32_t type, const DrawAt& p);
    void drw_text(const DrawAt& p);
    void drw_cross(const DrawAt& p);
    void drw_clock(const DrawAt& p);
    void clock_fit();
    void drw_calib(const DrawAt& p);
    void drw_calibEnd(const DrawAt& p);
    void drw_angleStart(int32_t kind, const DrawAt& p);
    void drw_angleNext(int32_t kind, int32_t point, int32_t next, const DrawAt& p);
    void drw_angle2LSecondLine(const DrawAt& p);
    void drw_angleLast(int32_t kind, int32_t point, const DrawAt& p);
    void drw_dist(const DrawAt& p);
    static bool isVwActionAngle(int32_t action);
    void showCtx(bool inVideo, int32_t x, int32_t y, double fx, double fy);
    int32_t graphObj_idHit(double fx, double fy);
    void frmCalib_show();
    // The width of one shown pixel over its height, from the replay object (1 when it cannot tell).
    double videoPixelAspect();
    void m_frmCalibDist_Ok(double nCalibDist, int32_t nCalibUnit, double nCalibAspectRatio);
    void setGuideLines(int32_t id, int32_t n, const char* routine);
    // After the file was reopened in another mode word: drawings, measurements, reference lines
    // and the calibration follow the picture from `oldWord` (shown oldW x oldH); `back` restores
    // them exactly when the word returns to the one before the latest change (cvw_follow.cpp).
    void graphObj_followMode(int32_t oldWord, int32_t oldW, int32_t oldH, bool back);
    // A mode that makes other pictures of the frames: what was drawn on the old ones goes.
    void graphObj_dropForPictures();
    // The labels of the angles and distances at their places and with their values.
    void graphObj_updateLabels();
    // Drops the object in progress without a trace; an angle starts again at its first click.
    void drw_discard();
    void vxVVw_connect();
    // A text is being typed (the panel then takes input-method text), or no longer.
    void textInput_set(bool on);
    // Where the text being typed stands in the panel, for the input method's window.
    QRect textCaretRect() const;
    // The keys that end a text: it is finished as a click elsewhere finishes it.
    void textEnd();

    // The calibration waiting for its reference line, and that line's id; the view keeps its
    // previous calibration until this one is calculated.
    com::Ptr<measure::ICal2D> m_vxCal2DNew;
    int32_t m_gidCalibNew = -1;
    // What the latest mode change moved, as it was before, and the words it went between.
    struct DrawingsState;
    std::shared_ptr<DrawingsState> m_modeUndo;
    int32_t m_modeUndoFrom = 0, m_modeUndoTo = 0;
    QObject* m_keyFilter = nullptr;

    bool m_PreTerm = false;
    com::Ptr<measure::IStillContainer> m_vxGraphics;
    com::Ptr<measure::IStillList> m_vxDists;
    com::Ptr<measure::IStillList> m_vxAngles;
    com::Ptr<measure::IDistance> m_vxDistDrw;
    com::Ptr<measure::IAngle> m_vxAngleDrw;
    int32_t m_ZoomX = 0;
    int32_t m_ZoomY = 0;
    // The frame point under the zoom point, kept across repeated steps so that rounding the
    // offsets step by step does not walk the picture away from the mouse.
    struct ZoomAnchor {
        double frame = 0;
        int32_t offset = -1, point = 0, zoom = 0;
    };
    ZoomAnchor m_anchorX, m_anchorY;
    QString m_picPanelName, m_shpBrdName, m_lblFileName, m_imgVidName, m_vxDiaName, m_vxVVwName;

    ViewControl* m_vv = nullptr;
    std::unique_ptr<ViewControl> m_vvAdapter;
};
