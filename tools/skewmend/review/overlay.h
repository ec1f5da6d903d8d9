// Overlay pictures, for people who check deskews by eye: what a host or
// deskew asked the library for, drawn over the scan and beside the
// destination it got, and what the page finder found on a scan.  Lines and text
// are drawn with Cairo; a build without it (the Windows cross-build) draws none
// and says so.
#pragma once

#include <string>
#include <vector>

#include "io/raster.h"
#include "skewmend.h"

namespace skewmend::tool {

// The colours of the marks, which tests look for at the drawn positions.
// The corners in the library's order: leftTop, leftBottom, rightTop,
// rightBottom.
constexpr Rgb kCornerColours[4] = {
    {230, 30, 40}, {40, 110, 230}, {30, 170, 60}, {250, 140, 0}};
constexpr const char* kCornerNames[4] = {"LT", "LB", "RT", "RB"};
constexpr Rgb kOutlineColour = {255, 215, 0};     // the page's edges
constexpr Rgb kSourceRectColour = {0, 200, 220};  // what is rotated
constexpr Rgb kLandingColour = {170, 90, 255};    // what fills the result
constexpr Rgb kCentreColour = {235, 0, 235};      // centre and placement
constexpr Rgb kSlantColour = {255, 60, 150};      // the slant's direction

// Where the pictures of the images sit in an overlay.
struct OverlayLayout {
  double scale = 1;  // overlay pixels per image pixel, the same for both
  int source_x = 0, source_y = 0;  // the scan's top left corner
  int destination_x = 0, destination_y = 0;
};

// Where the corners and slant of a deskew request came from.
enum class CornersFrom {
  kHost,       // a host's request, traced and replayed
  kGiven,      // given to deskew (--corners, --slant)
  kFinder,     // found by the page finder (deskew --auto)
  kWholeScan,  // the whole scan: the finder was unsure where the page is
};

// The title over the scan in a picture of a request: where its corners
// came from.
inline const char* ScanTitle(CornersFrom from) {
  switch (from) {
    case CornersFrom::kHost:
      return "Scan sent by the host";
    case CornersFrom::kGiven:
      return "Scan, corners given";
    case CornersFrom::kFinder:
      return "Scan, corners found by the page finder";
    case CornersFrom::kWholeScan:
      return "Scan left whole, the page finder unsure";
  }
  return "Scan";
}

// A deskew request and what the library made of it: a traced one as replay
// rebuilt it, or one deskew made.
struct ReplayScene {
  const Raster* source = nullptr;       // the scan
  const Raster* destination = nullptr;  // the destination the library made
  SKEWMEND2 record{};                   // as the host (or deskew) filled it
  bool right_aligned = false;           // fnSkewmend2 rather than fnSkewmend3
  std::vector<std::string> heading;     // the first lines of text
  std::string fill;                     // what the destination was filled with
  CornersFrom corners_from = CornersFrom::kHost;
};

constexpr Rgb kEvidenceColour = {0, 210, 120};  // what the finder fitted

// What the page finder used and found on a scan.
struct FindScene {
  const Raster* scan = nullptr;
  // The corners as measured (LT, LB, RT, RB), in pixels from the scan's
  // top left corner, a pixel's centre at +0.5.
  double corners[4][2] = {};
  bool from_edges = true;   // else from the text lines
  double tilt_degrees = 0;  // positive turned clockwise
  double confidence = 0;
  // The edge points it fitted, where it tells them; without them the
  // fitted lines (edges) or the text-line direction (content) are drawn.
  std::vector<std::pair<double, double>> evidence_points;
  std::vector<std::string> heading;
};

// An overlay as an SVG drawing, for a report of many pages: its marks and
// text as vectors, and each image it shows (the scan, then the destination)
// a picture of its own at the size drawn, linked by name from the drawing
// and undimmed, for the caller to write beside it.  A fraction of the
// pixels a picture of the whole overlay would need to draw and compress.
struct VectorOverlay {
  std::vector<std::string> image_names;  // given, relative to the drawing
  std::string svg;                       // made
  std::vector<Raster> images;  // made, 8-bit grey unless the image is colour
};

// False where the tool was built without Cairo.
bool OverlaysBuiltIn();

// The scan, dimmed, titled by where its corners came from, with the four
// corners (labelled LT, LB, RT, RB), the page's outline, the slant's
// direction along the edge it follows, the rectangle the library rotates,
// the rotation centre and the part of the scan that fills the destination
// rectangle; beside it the destination with the destination rectangle, the
// page's outline and corners where the library put them, the placement,
// the alignment and the fill.  The doubts of CheckRequest head the picture
// in red.  A 24-bit picture; false with a message when it cannot be drawn.
bool DrawReplayOverlay(const ReplayScene& scene, Raster* picture,
                       OverlayLayout* layout, std::string* error);
bool DrawReplayOverlay(const ReplayScene& scene, VectorOverlay* drawing,
                       std::string* error);

// The scan, dimmed, with what the finder fitted (its edge lines and
// points, or lines along the text's direction), the four corners labelled
// LT, LB, RT, RB, the page's outline, and the tilt and confidence as text.
// `layout` gets the scan's place (its source_x, source_y and scale).
bool DrawFindOverlay(const FindScene& scene, Raster* picture,
                     OverlayLayout* layout, std::string* error);
bool DrawFindOverlay(const FindScene& scene, VectorOverlay* drawing,
                     std::string* error);

}  // namespace skewmend::tool
