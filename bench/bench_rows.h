// What the benchmark's rows share: the cases, the pages, the geometry of a
// rotation into a destination of the rotated page's size, and the table of
// rows that the summary reads after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skewmend.h"

namespace skewmend::bench {

// One page rotation: an A4 page at `dpi` and `bpp`, turned by `degrees`
// (positive: counter-clockwise on the screen) about its centre.
struct Case {
  int dpi;
  int bpp;
  double degrees;
};

struct Size {
  int width, height;
};

// An image in rows of 4-byte aligned bytes, as a scanner driver holds it.
struct Image {
  Image(int width, int height, int bpp);
  IMAGEDESC Desc();
  int width, height, bpp, rowbytes;
  std::vector<std::uint8_t> bytes;
};

// The text page of a case, rendered once per depth and resolution.
const Image& SourcePage(int dpi, int bpp);

// The rotation of a case: the page centre lands on the centre of a
// destination just large enough for the whole rotated page.
struct Placement {
  Size source, destination;
  IMAGEPOINT pos1, pos2;
  double radian;
};
Placement PlaceRotation(const Case& c);

// Rows are grouped by case; each group names up to two reference rows, and
// the summary prints each row's time beside reference / row.
std::string GroupName(const Case& c);
void AddRow(const std::string& group, const std::string& label,
            std::int64_t destination_bytes,
            std::function<void(benchmark::State&)> body);
void SetReferences(const std::string& group, const std::string& first,
                   const std::string& second);

// The peers, compiled in when CMake finds them.
void AddOpenCvRows(const Case& c);
void AddLeptonicaRows(const Case& c);
std::string OpenCvDescription();
std::string LeptonicaDescription();

}  // namespace skewmend::bench
