#include "review/find_scene.h"

#include "host/find.h"

namespace skewmend::tool {

// The options deskew takes; a turn first when the content is not upright,
// the corners then those of the turned scan.
std::string DeskewOptionsLine(const skewmend_find_result& r, int turn) {
  std::string corners;
  for (const IMAGEPOINT& p :
       {r.leftTop, r.leftBottom, r.rightTop, r.rightBottom})
    corners += (corners.empty() ? "" : ",") + std::to_string(p.x) + "," +
               std::to_string(p.y);
  return (turn != 0 ? "--turn " + std::to_string(turn) + " " : "") +
         "--corners " + corners + " --slant " + std::to_string(r.slant.x) +
         "," + std::to_string(r.slant.y) + "\n";
}

FindScene FoundScene(const Raster& scan, const skewmend_find_result& found,
                     int turn) {
  FindScene scene;
  scene.scan = &scan;
  for (int i = 0; i < 4; ++i) {
    scene.corners[i][0] = found.measuredCorners[2 * i];
    scene.corners[i][1] = found.measuredCorners[2 * i + 1];
  }
  scene.from_edges = found.source == SKEWMEND_FIND_EDGES;
  scene.tilt_degrees = found.tiltDegrees;
  scene.confidence = found.confidence;
  std::string options = DeskewOptionsLine(found, turn);
  options.pop_back();  // its line's end
  scene.heading = {"for deskew: " + options};
  if (host::Unsure(found))
    scene.heading.push_back("unsure: deskew --auto leaves this page unrotated");
  return scene;
}

}  // namespace skewmend::tool
