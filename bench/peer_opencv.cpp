// OpenCV beside our kernels, on one thread: cv::warpAffine with nearest and
// linear sampling into a destination of the same size as ours, and
// cv::rotate for the quarter turn.  OpenCV has no 1-bit images.
#include "bench_rows.h"

#ifdef SKEWMEND_BENCH_WITH_OPENCV

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace skewmend::bench {

namespace {

// The same mapping as ours: the page centre lands on the destination centre
// and a positive angle turns the picture counter-clockwise.
cv::Mat AffineOf(const Placement& p, double degrees) {
  cv::Mat m =
      cv::getRotationMatrix2D(cv::Point2f(p.pos1.x, p.pos1.y), degrees, 1.0);
  m.at<double>(0, 2) += p.pos2.x - p.pos1.x;
  m.at<double>(1, 2) += p.pos2.y - p.pos1.y;
  return m;
}

// The page as OpenCV sees it, without a copy.
cv::Mat Wrap(Image& page) {
  return cv::Mat(page.height, page.width, page.bpp == 24 ? CV_8UC3 : CV_8UC1,
                 page.bytes.data(), page.rowbytes);
}

void AddWarp(const Case& c, const char* label, int interpolation) {
  const Placement p = PlaceRotation(c);
  AddRow(GroupName(c), label,
         std::int64_t{p.destination.width} * p.destination.height * c.bpp / 8,
         [c, p, interpolation](benchmark::State& state) {
           cv::setNumThreads(1);
           Image page = SourcePage(c.dpi, c.bpp);
           const cv::Mat source = Wrap(page);
           cv::Mat destination(p.destination.height, p.destination.width,
                               source.type());
           const cv::Mat m = AffineOf(p, c.degrees);
           for (auto _ : state) {
             cv::warpAffine(source, destination, m, destination.size(),
                            interpolation, cv::BORDER_CONSTANT,
                            cv::Scalar::all(255));
             benchmark::ClobberMemory();
           }
         });
}

}  // namespace

void AddOpenCvRows(const Case& c) {
  if (c.bpp == 1) return;
  AddWarp(c, "opencv_warpAffine_nearest", cv::INTER_NEAREST);
  AddWarp(c, "opencv_warpAffine_linear", cv::INTER_LINEAR);
  if (c.degrees != 90) return;
  const Placement p = PlaceRotation(c);
  AddRow(GroupName(c), "opencv_rotate",
         std::int64_t{p.destination.width} * p.destination.height * c.bpp / 8,
         [c](benchmark::State& state) {
           cv::setNumThreads(1);
           Image page = SourcePage(c.dpi, c.bpp);
           const cv::Mat source = Wrap(page);
           cv::Mat destination;
           cv::rotate(source, destination, cv::ROTATE_90_COUNTERCLOCKWISE);
           for (auto _ : state) {
             cv::rotate(source, destination, cv::ROTATE_90_COUNTERCLOCKWISE);
             benchmark::ClobberMemory();
           }
         });
}

std::string OpenCvDescription() {
  cv::setNumThreads(1);
  return std::string(CV_VERSION) + ", " + std::to_string(cv::getNumThreads()) +
         " thread, SIMD: " + cv::getCPUFeaturesLine();
}

}  // namespace skewmend::bench

#else

namespace skewmend::bench {
void AddOpenCvRows(const Case&) {}
std::string OpenCvDescription() {
  return "not found when this benchmark was configured: its rows are skipped";
}
}  // namespace skewmend::bench

#endif
