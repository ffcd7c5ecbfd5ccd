#pragma once
// The graphics store of the video views: what a drawing or a measurement consists of (graphic items,
// angles and distances that share one graphic object id), how each is created, follows the mouse,
// is finished, found, hit and removed. It owns no collection: each view hands in its own.
// UI thread only; the id counter, the reference line and the circle in progress are shared by all
// views (the mouse draws in one view at a time).
#include "components/measure/interfaces.h"

#include <QString>
#include <cstdint>
#include <vector>

class ViewControl;

// Fixed graphic object ids; the counter never hands these out.
constexpr int32_t GID_CLOCK = 100000;
constexpr int32_t GID_HORIZLINES = 100002;
constexpr int32_t GID_VERTLINES = 100003;

// Drawing types.
constexpr int32_t VXGS_TYPE_ANGLE2L = 0;
constexpr int32_t VXGS_TYPE_ANGLE3P = 1;
constexpr int32_t VXGS_TYPE_ANGLEH = 2;
constexpr int32_t VXGS_TYPE_ANGLEV = 3;
constexpr int32_t VXGS_TYPE_CALIB = 4;
constexpr int32_t VXGS_TYPE_CIRCLE = 5;
constexpr int32_t VXGS_TYPE_CLOCK = 6;
constexpr int32_t VXGS_TYPE_CROSS = 7;
constexpr int32_t VXGS_TYPE_DIST = 8;
constexpr int32_t VXGS_TYPE_FREEHAND = 10;
constexpr int32_t VXGS_TYPE_LINE = 11;
constexpr int32_t VXGS_TYPE_RECT = 12;
constexpr int32_t VXGS_TYPE_TEXT = 13;

// Angle kinds (equal to the drawing type of their label).
constexpr int32_t VXGS_ANGLE_2L = 0;
constexpr int32_t VXGS_ANGLE_3P = 1;
constexpr int32_t VXGS_ANGLE_H = 2;
constexpr int32_t VXGS_ANGLE_V = 3;

// Distance kinds.
constexpr int32_t VXGS_DIST_CALIB = 8;

namespace M_VxGS {

using measure::IAngle;
using measure::ICal2D;
using measure::IDistance;
using measure::IGraphicItem;
using measure::IGraphicItemList;
using measure::IStillContainer;
using measure::IStillList;
template <class T> using Ptr = com::Ptr<T>;

// The text style of new texts and labels: size 18.
constexpr int32_t kTextStyle = 18 * 256;

// The next id the counter hands out (for tests).
int32_t gidNext();

// An angle's value as its label shows it ("90.00°"), a distance's ("5.00 cm").
QString angleLabel(float value);
QString distLabel(float value, const QString& unit);

int32_t vxGi_giType(int32_t nType);
Ptr<IGraphicItem> vxGi_new(int32_t nType, IGraphicItemList* gis, double x, double y, int32_t color,
                           int32_t lineWidth, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                           int32_t id, bool replace);
Ptr<IGraphicItem> vxGi_new_1(int32_t nType, IGraphicItemList* gis, double x, double y, int32_t color,
                             int32_t lineWidth, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                             int32_t id, bool replace);
// Moves the item being drawn to the mouse; freehand may replace `gi` by the next segment.
void vxGi_update(int32_t nType, IGraphicItemList* gis, Ptr<IGraphicItem>& gi, int32_t x, int32_t y,
                 const QString& lbl);
void vxGi_update_VXGS_TYPE_TEXT(int16_t ch, IGraphicItem* gi);
void vxGi_final(int32_t nType, IGraphicItemList* gis, IGraphicItem* gi, double x, double y);
std::vector<Ptr<IGraphicItem>> vxGi_get(IGraphicItemList* gis, int32_t id);
Ptr<IGraphicItem> vxGi_get1st(IGraphicItemList* gis, int32_t id);
int32_t vxGi_idHit(IGraphicItemList* gis, ViewControl* vv, double x, double y);
int32_t vxGi_idLast(IGraphicItemList* gis);
void vxGi_setFrames(IGraphicItem* gi, int32_t first, int32_t last, int32_t drawn);
int32_t vxGi_style2lineWidth(int32_t style);
int32_t vxGi_lineWidth2style(int32_t width);

int32_t vxAngle_type(int32_t nKind);
Ptr<IAngle> vxAngle_new(int32_t nKind, IStillList* angles, IStillContainer* graphics, ICal2D* cal, double x,
                        double y, int32_t color, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                        bool complement, int32_t id);
void vxAngle_update(int32_t nKind, IAngle* angle, int32_t idx, double x, double y);
int32_t vxAngle_getIdxMaxX(IAngle* angle, int32_t n);
void vxAngle_getLblXY(int32_t nKind, IAngle* angle, int32_t w, int32_t h, int32_t& x, int32_t& y);
void vxAngle_interior(IAngle* angle, bool inner);
void vxAngle_orthopaedic(IAngle* angle);
std::vector<Ptr<IAngle>> vxAngle_get(IStillList* angles, int32_t id);
Ptr<IAngle> vxAngle_get1st(IStillList* angles, int32_t id);
int32_t vxAngle_idHit(IStillList* angles, ViewControl* vv, double x, double y);
void vxAngle_rmId(IStillList* angles, int32_t id);
void vxAngle_rmAll(IStillList* angles);
void vxAngle_setFrames(IAngle* angle, int32_t first, int32_t last, int32_t drawn);

int32_t vxDist_type(int32_t nKind);
Ptr<IDistance> vxDist_new(int32_t nKind, IStillList* dists, IStillContainer* graphics, ICal2D* cal, double x,
                          double y, int32_t color, int32_t drawnFrame, int32_t firstFrame, int32_t lastFrame,
                          int32_t id);
void vxDist_update(IDistance* dist, double x, double y);
std::vector<Ptr<IDistance>> vxDist_get(IStillList* dists, int32_t id);
Ptr<IDistance> vxDist_get1st(IStillList* dists, int32_t id);
int32_t vxDist_idHit(IStillList* dists, ViewControl* vv, double x, double y);
void vxDist_rmId(IStillList* dists, int32_t id);
void vxDist_rmAll(IStillList* dists);
void vxDist_setFrames(IDistance* dist, int32_t first, int32_t last, int32_t drawn);

} // namespace M_VxGS
