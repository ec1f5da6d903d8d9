// Overlay pictures drawn with Cairo.  Each picture is laid out once (a
// heading of text lines, then the images side by side at one scale), the
// images are reduced by ScaledRgb and dimmed so the marks stand out, and the
// marks are drawn in picture pixels: an image pixel (x, y) has its centre at
// panel + (x + 0.5) * scale.
//
// A batch's report draws its pictures on several threads at once.  Each
// call makes its own surfaces and contexts and destroys them before it
// returns, and fonts are chosen by name, so the threads share only the
// caches Cairo and fontconfig keep for the process, which take their own
// locks.  (ThreadSanitizer does report Cairo handing its own small objects
// from one thread's drawing to the next: tests/tsan.supp says why that is
// not a race.)
#include "review/overlay.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "review/request_check.h"
#include "review/thumbnail.h"

namespace skewmend::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxPanelSide = 1400;  // a scan's longer side, at most
constexpr int kMinPanelSide = 480;   // small images are enlarged to this
constexpr int kMinWidth = 960;       // room for the heading
constexpr double kPad = 16, kGap = 28;
// Room beside and below each image for the corner labels.
constexpr double kMargin = 110, kMarginBelow = 34;
constexpr double kFontSize = 15, kLineHeight = 21;
constexpr double kMarkRadius = 5.5;
constexpr char kFont[] = "DejaVu Sans";

const Rgb kText = {235, 235, 235};
const Rgb kDoubt = {255, 95, 85};
const Rgb kBackground = {38, 40, 44};
const Rgb kHalo = {20, 20, 20};

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Context = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Cairo and fontconfig keep fonts and their configuration for the whole
// process; they are handed back at exit (every thread drawing is done by
// then), so a leak checker sees only what is ours.
void ReleaseCachesAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

void SetColour(cairo_t* cr, Rgb c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

// Keeps far-off points (a corrupt record) within what Cairo's fixed point
// holds; they are drawn off the picture either way.
double Bounded(double v) { return std::max(-1e5, std::min(1e5, v)); }

struct Panel {
  double x = 0, y = 0, scale = 1;
  int width = 0, height = 0;  // in picture pixels
  // The centre of image pixel (x, y), or of a point between pixels.
  double X(double x_image) const {
    return Bounded(x + (x_image + 0.5) * scale);
  }
  double Y(double y_image) const {
    return Bounded(y + (y_image + 0.5) * scale);
  }
};

// Where a picture is drawn: in pixels, or as an SVG drawing whose images
// are left as pictures of their own (`vector`).
struct Canvas {
  Surface surface;
  Context context;
  VectorOverlay* vector = nullptr;
  cairo_t* cr() const { return context.get(); }
};

cairo_status_t AppendToString(void* closure, const unsigned char* data,
                              unsigned int length) {
  static_cast<std::string*>(closure)->append(
      reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A drawing's image: reduced by the whole factor nearest the panel's scale
// (a fraction of the time of an exact scale; the viewer scales the rest),
// named in the drawing and kept for the caller to write, and dimmed by
// mid-grey laid over it at half strength.
bool LinkImage(cairo_t* cr, const Raster& image, const Panel& panel,
               VectorOverlay* vector, std::string* error) {
  const int factor =
      std::max(1, static_cast<int>(std::lround(1 / panel.scale)));
  Raster small = ReducedBy(image, factor);
  // The drawing only names the picture: a surface of its size with the
  // fewest bytes stands in for it.
  Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_A1, small.width, small.height));
  if (vector->images.size() >= vector->image_names.size()) {
    *error = "no name for the picture of an image";
    return false;
  }
  const std::string& name = vector->image_names[vector->images.size()];
  char* uri = strdup(name.c_str());
  if (small.width <= 0 ||
      cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      uri == nullptr ||
      cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_URI,
                                  reinterpret_cast<const unsigned char*>(uri),
                                  std::strlen(uri), std::free,
                                  uri) != CAIRO_STATUS_SUCCESS) {
    std::free(uri);
    *error = "cannot make a picture of the image";
    return false;
  }
  vector->images.push_back(std::move(small));
  const Raster& picture = vector->images.back();
  cairo_save(cr);
  cairo_translate(cr, panel.x, panel.y);
  cairo_scale(cr, static_cast<double>(panel.width) / picture.width,
              static_cast<double>(panel.height) / picture.height);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_rectangle(cr, panel.x, panel.y, panel.width, panel.height);
  cairo_set_source_rgba(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0, 0.5);
  cairo_fill(cr);
  return true;
}

// The image reduced to the panel and dimmed toward mid-grey (each channel
// v becomes 64 + v / 2), or linked from a drawing.
bool PaintImage(Canvas* canvas, const Raster& image, const Panel& panel,
                std::string* error) {
  cairo_t* cr = canvas->cr();
  if (canvas->vector) return LinkImage(cr, image, panel, canvas->vector, error);
  const Raster small = ScaledRgb(image, panel.width, panel.height);
  if (small.width != panel.width) {
    *error = "cannot scale the image for the picture";
    return false;
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, panel.width,
                                             panel.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot make a picture of the image";
    return false;
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < small.height; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
    const unsigned char* in = small.row(y);
    for (int x = 0; x < small.width; ++x) {
      auto dim = [](unsigned char v) -> std::uint32_t { return 64 + v / 2; };
      out[x] =
          dim(in[3 * x]) << 16 | dim(in[3 * x + 1]) << 8 | dim(in[3 * x + 2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  cairo_set_source_surface(cr, surface.get(), panel.x, panel.y);
  cairo_paint(cr);
  return true;
}

void SelectFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(
      cr, kFont, CAIRO_FONT_SLANT_NORMAL,
      bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Text with a dark halo, readable over any part of a scan.  `align` 0 puts
// x at the left end, 1 at the right end, 0.5 in the middle.
void Label(cairo_t* cr, double x, double y, const std::string& text, Rgb colour,
           double align = 0) {
  x -= TextWidth(cr, text) * align;
  if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_SVG) {
    // A drawing keeps text as glyphs used again, not as outlines of every
    // letter: a dark band behind it stands for the halo.
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_rectangle(cr, x + e.x_bearing - 3, y + e.y_bearing - 3, e.width + 6,
                    e.height + 6);
    SetColour(cr, kHalo, 0.6);
    cairo_fill(cr);
    cairo_move_to(cr, x, y);
    SetColour(cr, colour);
    cairo_show_text(cr, text.c_str());
    return;
  }
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text.c_str());
  SetColour(cr, kHalo, 0.85);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(cr);
  SetColour(cr, colour);
  cairo_fill(cr);
}

// A picture of `width` x `height` on the overlays' background, the text
// font selected.  False with a message when Cairo cannot make it.
bool StartPicture(int width, int height, Canvas* canvas, std::string* error) {
  if (canvas->vector) {
    canvas->vector->svg.clear();
    canvas->vector->images.clear();
    canvas->surface.reset(cairo_svg_surface_create_for_stream(
        AppendToString, &canvas->vector->svg, width, height));
    cairo_svg_surface_set_document_unit(canvas->surface.get(),
                                        CAIRO_SVG_UNIT_PX);
  } else {
    canvas->surface.reset(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  }
  canvas->context.reset(cairo_create(canvas->surface.get()));
  cairo_t* cr = canvas->cr();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot make a picture of " + std::to_string(width) + "x" +
             std::to_string(height);
    return false;
  }
  SetColour(cr, kBackground);
  cairo_paint(cr);
  SelectFont(cr, kFontSize, false);
  return true;
}

// The legend: a swatch of each mark's colour and its meaning, in a row.
struct LegendKey {
  Rgb colour;
  std::string meaning;
};
void DrawLegend(cairo_t* cr, double y, const std::vector<LegendKey>& keys) {
  double x = kPad;
  for (const LegendKey& k : keys) {
    cairo_rectangle(cr, x, y - 11, 12, 12);
    SetColour(cr, k.colour);
    cairo_fill(cr);
    Label(cr, x + 17, y, k.meaning, kText);
    x += 17 + TextWidth(cr, k.meaning) + 22;
  }
}

// Words wrapped to lines no wider than `width`, in the current font.
std::vector<std::string> Wrap(cairo_t* cr, const std::string& text,
                              double width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && TextWidth(cr, longer) > width) {
      lines.push_back(line);
      line = "    " + word;
    } else {
      line = longer;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Polygon(cairo_t* cr, const Panel& p, const PointF* points, int count) {
  cairo_new_path(cr);
  for (int i = 0; i < count; ++i)
    cairo_line_to(cr, p.X(points[i].x), p.Y(points[i].y));
  cairo_close_path(cr);
}

void Stroke(cairo_t* cr, Rgb colour, double width, bool dashed) {
  const double dash[] = {7, 5};
  cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
  // A dark edge under the colour, so a line shows on white and on black.
  SetColour(cr, kHalo, 0.7);
  cairo_set_line_width(cr, width + 2);
  cairo_stroke_preserve(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
  cairo_set_dash(cr, dash, 0, 0);
}

// A filled dot whose centre pixels are exactly `colour`, ringed in black.
void Mark(cairo_t* cr, double x, double y, Rgb colour) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, kMarkRadius + 1.5, 0, 2 * kPi);
  SetColour(cr, kHalo);
  cairo_fill(cr);
  cairo_arc(cr, x, y, kMarkRadius, 0, 2 * kPi);
  SetColour(cr, colour);
  cairo_fill(cr);
}

void Cross(cairo_t* cr, double x, double y, Rgb colour) {
  const double r = 11;
  cairo_new_path(cr);
  cairo_move_to(cr, x - r, y);
  cairo_line_to(cr, x + r, y);
  cairo_move_to(cr, x, y - r);
  cairo_line_to(cr, x, y + r);
  Stroke(cr, colour, 2, false);
  cairo_arc(cr, x, y, r * 0.6, 0, 2 * kPi);
  Stroke(cr, colour, 1.5, false);
}

void Arrow(cairo_t* cr, double x0, double y0, double x1, double y1,
           Rgb colour) {
  const double a = std::atan2(y1 - y0, x1 - x0), head = 11;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_move_to(cr, x1 - head * std::cos(a - 0.45),
                y1 - head * std::sin(a - 0.45));
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x1 - head * std::cos(a + 0.45),
                y1 - head * std::sin(a + 0.45));
  Stroke(cr, colour, 2.5, false);
}

// Which way the library turns the page, as a curved arrow round the centre.
void TurnArrow(cairo_t* cr, double x, double y, double radian) {
  if (radian == 0) return;
  const double r = 34, span = kPi / 3;
  // A positive angle turns the picture counter-clockwise on the screen,
  // which in Cairo's rows-down coordinates is a decreasing angle.
  const double from = -kPi / 2 + (radian > 0 ? span / 2 : -span / 2);
  const double to = -kPi / 2 + (radian > 0 ? -span / 2 : span / 2);
  cairo_new_path(cr);
  if (radian > 0)
    cairo_arc_negative(cr, x, y, r, from, to);
  else
    cairo_arc(cr, x, y, r, from, to);
  Stroke(cr, kCentreColour, 2, false);
  const double tx = x + r * std::cos(to), ty = y + r * std::sin(to);
  const double tangent = to + (radian > 0 ? -kPi / 2 : kPi / 2);
  Arrow(cr, tx - 6 * std::cos(tangent), ty - 6 * std::sin(tangent),
        tx + 2 * std::cos(tangent), ty + 2 * std::sin(tangent), kCentreColour);
}

std::string PointText(const IMAGEPOINT& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

std::string RectText(const IMAGERECT& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + ") " +
         std::to_string(r.width) + "x" + std::to_string(r.height);
}

std::string DepthText(const Raster& image) {
  return std::to_string(image.width) + "x" + std::to_string(image.height) +
         ", " + std::to_string(image.bpp) + (image.bpp == 1 ? " bit" : " bits");
}

// The four corners with labels pushed away from the page's middle.
void CornerMarks(cairo_t* cr, const Panel& p, const PointF corners[4],
                 const std::string labels[4]) {
  double mx = 0, my = 0;
  for (int i = 0; i < 4; ++i) {
    mx += p.X(corners[i].x) / 4;
    my += p.Y(corners[i].y) / 4;
  }
  for (int i = 0; i < 4; ++i)
    Mark(cr, p.X(corners[i].x), p.Y(corners[i].y), kCornerColours[i]);
  SelectFont(cr, kFontSize, true);
  for (int i = 0; i < 4; ++i) {
    const double x = p.X(corners[i].x), y = p.Y(corners[i].y);
    const bool left = x < mx, top = y < my;
    Label(cr, x + (left ? -10 : 10), y + (top ? -10 : 22), labels[i],
          kCornerColours[i], left ? 1 : 0);
  }
}

// The value the destination holds outside the page, looked up at its
// corners and edge middles: what the fill left there.
bool ValueOutsidePage(const Raster& d, const PointF page[4], Rgb* value) {
  const int xs[] = {0, d.width / 2, d.width - 1};
  const int ys[] = {0, d.height / 2, d.height - 1};
  for (int y : ys)
    for (int x : xs) {
      // Outside the page's quadrilateral by a pixel or more: the corners
      // go round it clockwise on the screen (LT, RT, RB, LB).
      const PointF round[4] = {page[0], page[2], page[3], page[1]};
      bool outside = false;
      for (int i = 0; i < 4 && !outside; ++i) {
        const PointF a = round[i], b = round[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double side =
            ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) /
            std::max(len, 1e-9);
        outside = side < -1.5;
      }
      if (!outside) continue;
      const unsigned char* row = d.row(y);
      if (d.bpp == 24) {
        *value = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      } else {
        const unsigned char v =
            d.bpp == 8 ? row[x] : (GetBit(d, x, y) ? 0 : 255);
        *value = {v, v, v};
      }
      return true;
    }
  return false;
}

std::string ValueText(const Raster& d, Rgb v) {
  if (d.bpp == 24)
    return std::to_string(v.r) + "," + std::to_string(v.g) + "," +
           std::to_string(v.b);
  if (d.bpp == 1) return v.r ? "white" : "black";
  return std::to_string(v.r);
}

// The pixels as a 24-bit picture, or the drawing written out.
bool Finish(Canvas* canvas, Raster* picture, std::string* error) {
  cairo_surface_t* surface = canvas->surface.get();
  canvas->context.reset();
  if (canvas->vector) cairo_surface_finish(surface);
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("drawing failed: ") +
             cairo_status_to_string(cairo_surface_status(surface));
    return false;
  }
  if (canvas->vector) return true;
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  if (!AllocateRasterForOverwrite(w, h, 24, picture, error)) return false;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    unsigned char* out = picture->row(y);
    for (int x = 0; x < w; ++x) {
      out[3 * x] = static_cast<unsigned char>(in[x] >> 16);
      out[3 * x + 1] = static_cast<unsigned char>(in[x] >> 8);
      out[3 * x + 2] = static_cast<unsigned char>(in[x]);
    }
  }
  return true;
}

double ScaleFor(int longest) {
  if (longest > kMaxPanelSide)
    return static_cast<double>(kMaxPanelSide) / longest;
  if (longest < kMinPanelSide)
    return static_cast<double>(kMinPanelSide) / longest;
  return 1;
}

int Scaled(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

}  // namespace

bool OverlaysBuiltIn() { return true; }

namespace {

// What the replay's picture shows, worked out before it is drawn.
struct ReplayDrawing {
  const ReplayScene& scene;
  const Raster& src;
  const Raster& dst;
  FitGeometry fit;
  std::vector<std::string> doubts;
  double scale = 1;
  Panel left, right;  // the source, the destination
  int width = 0, height = 0;
  struct Line {
    std::string text;
    Rgb colour;
  };
  std::vector<Line> heading;
  double legend_y = 0, captions_y = 0;
  PointF corners[4];  // LT, LB, RT, RB in the source
  PointF placed[4];   // and where they land
  Rgb outside{};      // what the destination holds beside the page
  bool has_outside = false;

  ReplayDrawing(const ReplayScene& s, const Raster& source,
                const Raster& destination)
      : scene(s), src(source), dst(destination) {}
};

// The panels' sizes, and the heading's lines wrapped to the picture's
// width, measured on a scratch surface before its height is known.
void LayOutReplay(ReplayDrawing* w) {
  const SKEWMEND2& r = w->scene.record;
  w->fit = DeriveFitGeometry(r, w->scene.right_aligned);
  w->doubts =
      CheckRequest(r, w->fit, w->src.width, w->src.height,
                   w->scene.corners_from == CornersFrom::kFinder ||
                       w->scene.corners_from == CornersFrom::kWholeScan);
  const Raster &src = w->src, &dst = w->dst;
  w->scale = ScaleFor(std::max({src.width, src.height, dst.width, dst.height}));
  w->left.scale = w->right.scale = w->scale;
  w->left.width = Scaled(src.width, w->scale);
  w->left.height = Scaled(src.height, w->scale);
  w->right.width = Scaled(dst.width, w->scale);
  w->right.height = Scaled(dst.height, w->scale);
  w->width = std::max<int>(
      kMinWidth, static_cast<int>(2 * kPad + 4 * kMargin + w->left.width +
                                  kGap + w->right.width));
  const IMAGEPOINT* c[4] = {&r.leftTop, &r.leftBottom, &r.rightTop,
                            &r.rightBottom};
  for (int i = 0; i < 4; ++i) {
    w->corners[i] = {double(c[i]->x), double(c[i]->y)};
    w->placed[i] = SourceToDestination(w->fit, w->corners[i]);
  }
  w->has_outside = ValueOutsidePage(dst, w->placed, &w->outside);

  Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  Context measure(cairo_create(scratch.get()));
  SelectFont(measure.get(), kFontSize, false);
  auto add = [&](const std::string& text, Rgb colour) {
    for (const std::string& l : Wrap(measure.get(), text, w->width - 2 * kPad))
      w->heading.push_back({l, colour});
  };
  for (const std::string& h : w->scene.heading) add(h, kText);
  const FitGeometry& fit = w->fit;
  char turn[96];
  std::snprintf(turn, sizeof turn, "%.3f\xC2\xB0 %s",
                std::fabs(fit.radian) * 180 / kPi,
                fit.radian >= 0 ? "counter-clockwise" : "clockwise");
  add(std::string(ScanTitle(w->scene.corners_from)) +
          " (left): " + DepthText(src) + "; turned " +
          std::string(fit.radian == 0 ? "not at all" : turn) + " about " +
          PointText(fit.centre) + ", rotated rectangle " +
          RectText(fit.source_rect),
      kText);
  add("Destination (right): " + DepthText(dst) + ", " +
          (w->scene.right_aligned ? "page at the right (fnSkewmend2)"
                                  : "page at the left (fnSkewmend3)") +
          ", destination rectangle " + RectText(fit.destination_rect) +
          ", centre lands at " + PointText(fit.placement),
      kText);
  add("Fill: " + (w->scene.fill.empty() ? "not known" : w->scene.fill) +
          (w->has_outside
               ? "; outside the page it holds " + ValueText(dst, w->outside)
               : std::string()),
      kText);
  for (const std::string& d : w->doubts) add("\xE2\x9A\xA0 " + d, kDoubt);
  if (w->doubts.empty()) add("Corners and slant agree with each other.", kText);
  w->legend_y = kPad + kLineHeight * (w->heading.size() + 0.75);
  w->captions_y = w->legend_y + kLineHeight * 1.5;
  w->left.x = kPad + kMargin;
  w->right.x = w->left.x + w->left.width + 2 * kMargin + kGap;
  w->left.y = w->right.y = std::ceil(w->captions_y + kLineHeight * 1.5);
  w->height =
      static_cast<int>(w->left.y + std::max(w->left.height, w->right.height) +
                       kMarginBelow + kPad);
}

// The heading, the legend and a title over each panel, the destination's
// with the fill's swatch.
void DrawReplayHeading(cairo_t* cr, const ReplayDrawing& w) {
  for (std::size_t i = 0; i < w.heading.size(); ++i)
    Label(cr, kPad, kPad + kLineHeight * (i + 0.75), w.heading[i].text,
          w.heading[i].colour);
  DrawLegend(cr, w.legend_y,
             {{kOutlineColour, "page outline"},
              {kSourceRectColour, "rectangle rotated"},
              {kLandingColour, "what fills the destination rectangle"},
              {kCentreColour, "centre and where it lands"},
              {kSlantColour, "slant"}});
  SelectFont(cr, kFontSize, true);
  Label(cr, w.left.x, w.captions_y, ScanTitle(w.scene.corners_from), kText);
  Label(cr, w.right.x, w.captions_y, "Destination", kText);
  if (!w.has_outside) return;
  const double fx = w.right.x + TextWidth(cr, "Destination") + 12;
  cairo_rectangle(cr, fx, w.captions_y - 12, 14, 14);
  SetColour(cr, w.outside);
  cairo_fill_preserve(cr);
  SetColour(cr, kText);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  SelectFont(cr, kFontSize, false);
  Label(cr, fx + 20, w.captions_y, "fill " + ValueText(w.dst, w.outside),
        kText);
}

// The slant, from LT along the edge it describes, a third of that edge
// long (or of the picture, for corners that make no edge).
void DrawSlant(cairo_t* cr, const ReplayDrawing& w) {
  const IMAGEPOINT& slant = w.scene.record.slant;
  if (slant.x == 0 && slant.y == 0) return;
  const Panel& left = w.left;
  const double sx = slant.x, sy = slant.y, n = std::hypot(sx, sy);
  const bool along_top = slant.x >= slant.y;
  const PointF& far = along_top ? w.corners[2] : w.corners[1];
  double length = std::hypot(left.X(far.x) - left.X(w.corners[0].x),
                             left.Y(far.y) - left.Y(w.corners[0].y)) /
                  3;
  if (length < 40 || length > left.width) length = left.width / 4.0;
  const double x0 = left.X(w.corners[0].x), y0 = left.Y(w.corners[0].y);
  const double x1 = x0 + sx / n * length, y1 = y0 + sy / n * length;
  Arrow(cr, x0, y0, x1, y1, kSlantColour);
  SelectFont(cr, kFontSize, false);
  Label(cr, x1 + (along_top ? 0 : 8), y1 + (along_top ? 20 : 0),
        "slant " + PointText(slant), kSlantColour);
}

// The source panel: the scan, the rectangle rotated, what lands in the
// destination rectangle, the page's outline, its slant, centre and corners.
bool DrawReplaySource(Canvas* canvas, const ReplayDrawing& w,
                      std::string* error) {
  cairo_t* cr = canvas->cr();
  const Panel& left = w.left;
  const FitGeometry& fit = w.fit;
  if (!PaintImage(canvas, w.src, left, error)) return false;
  const IMAGERECT& s = fit.source_rect;
  if (s.width > 0 && s.height > 0) {
    cairo_new_path(cr);
    cairo_rectangle(cr, left.X(s.x - 0.5), left.Y(s.y - 0.5), s.width * w.scale,
                    s.height * w.scale);
    Stroke(cr, kSourceRectColour, 1.5, true);
  }
  const IMAGERECT& d = fit.destination_rect;
  if (d.width > 0 && d.height > 0) {
    const PointF a = {d.x - 0.5, d.y - 0.5},
                 b = {d.x + d.width - 0.5, d.y - 0.5},
                 c = {d.x + d.width - 0.5, d.y + d.height - 0.5},
                 e = {d.x - 0.5, d.y + d.height - 0.5};
    const PointF landing[4] = {
        DestinationToSource(fit, a), DestinationToSource(fit, b),
        DestinationToSource(fit, c), DestinationToSource(fit, e)};
    Polygon(cr, left, landing, 4);
    Stroke(cr, kLandingColour, 1.5, true);
  }
  const PointF round_page[4] = {w.corners[0], w.corners[2], w.corners[3],
                                w.corners[1]};
  Polygon(cr, left, round_page, 4);
  Stroke(cr, kOutlineColour, 2, false);
  DrawSlant(cr, w);
  const double cx = left.X(fit.centre.x), cy = left.Y(fit.centre.y);
  Cross(cr, cx, cy, kCentreColour);
  TurnArrow(cr, cx, cy, fit.radian);
  SelectFont(cr, kFontSize, false);
  Label(cr, cx + 14, cy + 28, "centre " + PointText(fit.centre), kCentreColour);
  const SKEWMEND2& r = w.scene.record;
  const IMAGEPOINT* points[4] = {&r.leftTop, &r.leftBottom, &r.rightTop,
                                 &r.rightBottom};
  std::string labels[4];
  for (int i = 0; i < 4; ++i)
    labels[i] = std::string(kCornerNames[i]) + " " + PointText(*points[i]);
  CornerMarks(cr, left, w.corners, labels);
  return true;
}

// The destination panel: the page where the library put it.
bool DrawReplayDestination(Canvas* canvas, const ReplayDrawing& w,
                           std::string* error) {
  cairo_t* cr = canvas->cr();
  const Panel& right = w.right;
  if (!PaintImage(canvas, w.dst, right, error)) return false;
  const IMAGERECT& d = w.fit.destination_rect;
  if (d.width > 0 && d.height > 0) {
    cairo_new_path(cr);
    cairo_rectangle(cr, right.X(d.x - 0.5), right.Y(d.y - 0.5),
                    d.width * w.scale, d.height * w.scale);
    Stroke(cr, kSourceRectColour, 1.5, true);
  }
  const PointF round_placed[4] = {w.placed[0], w.placed[2], w.placed[3],
                                  w.placed[1]};
  Polygon(cr, right, round_placed, 4);
  Stroke(cr, kOutlineColour, 2, false);
  const IMAGEPOINT& placement = w.fit.placement;
  const double px = right.X(placement.x), py = right.Y(placement.y);
  Cross(cr, px, py, kCentreColour);
  SelectFont(cr, kFontSize, false);
  Label(cr, px + 14, py + 28, "centre lands at " + PointText(placement),
        kCentreColour);
  std::string labels[4];
  for (int i = 0; i < 4; ++i) labels[i] = kCornerNames[i];
  CornerMarks(cr, right, w.placed, labels);
  return true;
}

}  // namespace

namespace {

bool DrawReplay(const ReplayScene& scene, Canvas* canvas, Raster* picture,
                OverlayLayout* layout, std::string* error) {
  if (!scene.source || !scene.destination || scene.source->width <= 0 ||
      scene.destination->width <= 0) {
    *error = "no images to draw";
    return false;
  }
  ReleaseCachesAtExit();
  ReplayDrawing w(scene, *scene.source, *scene.destination);
  LayOutReplay(&w);
  if (!StartPicture(w.width, w.height, canvas, error)) return false;
  DrawReplayHeading(canvas->cr(), w);
  if (!DrawReplaySource(canvas, w, error) ||
      !DrawReplayDestination(canvas, w, error) ||
      !Finish(canvas, picture, error))
    return false;
  if (layout) {
    layout->scale = w.scale;
    layout->source_x = static_cast<int>(w.left.x);
    layout->source_y = static_cast<int>(w.left.y);
    layout->destination_x = static_cast<int>(w.right.x);
    layout->destination_y = static_cast<int>(w.right.y);
  }
  return true;
}

}  // namespace

bool DrawReplayOverlay(const ReplayScene& scene, Raster* picture,
                       OverlayLayout* layout, std::string* error) {
  Canvas canvas;
  return DrawReplay(scene, &canvas, picture, layout, error);
}

bool DrawReplayOverlay(const ReplayScene& scene, VectorOverlay* drawing,
                       std::string* error) {
  Canvas canvas;
  canvas.vector = drawing;
  return DrawReplay(scene, &canvas, nullptr, nullptr, error);
}

namespace {

// What the finder measured drawn over the scan: each fitted edge (drawn on
// past its corners so its line shows) and their points, or lines along the
// text's direction across the page, a tenth apart.
void DrawEvidence(cairo_t* cr, const FindScene& scene, const Panel& panel,
                  const PointF corners[4], const PointF round_page[4]) {
  if (scene.from_edges) {
    for (int i = 0; i < 4; ++i) {
      const PointF a = round_page[i], b = round_page[(i + 1) % 4];
      const double dx = b.x - a.x, dy = b.y - a.y, reach = 0.08;
      cairo_new_path(cr);
      cairo_move_to(cr, panel.X(a.x - dx * reach), panel.Y(a.y - dy * reach));
      cairo_line_to(cr, panel.X(b.x + dx * reach), panel.Y(b.y + dy * reach));
      Stroke(cr, kEvidenceColour, 1.5, true);
    }
  } else {
    const PointF lt = corners[0], lb = corners[1], rt = corners[2];
    for (int k = 1; k < 10; ++k) {
      const double t = k / 10.0;
      const PointF a = {lt.x + (lb.x - lt.x) * t, lt.y + (lb.y - lt.y) * t};
      const PointF b = {a.x + (rt.x - lt.x), a.y + (rt.y - lt.y)};
      cairo_new_path(cr);
      cairo_move_to(cr, panel.X(a.x), panel.Y(a.y));
      cairo_line_to(cr, panel.X(b.x), panel.Y(b.y));
      Stroke(cr, kEvidenceColour, 1, true);
    }
  }
  for (const auto& p : scene.evidence_points) {
    cairo_new_path(cr);
    cairo_arc(cr, panel.X(p.first - 0.5), panel.Y(p.second - 0.5), 2, 0,
              2 * kPi);
    SetColour(cr, kEvidenceColour);
    cairo_fill(cr);
  }
}

}  // namespace

namespace {

bool DrawFind(const FindScene& scene, Canvas* canvas, Raster* picture,
              OverlayLayout* layout, std::string* error) {
  if (!scene.scan || scene.scan->width <= 0) {
    *error = "no image to draw";
    return false;
  }
  ReleaseCachesAtExit();
  const Raster& scan = *scene.scan;
  const double scale = ScaleFor(std::max(scan.width, scan.height));
  Panel panel;
  panel.scale = scale;
  panel.width = Scaled(scan.width, scale);
  panel.height = Scaled(scan.height, scale);
  // A page found from its content may reach past the scan: room for it.
  double past[4] = {0, 0, 0, 0};  // left, top, right, bottom, in the picture
  for (const auto& c : scene.corners) {
    past[0] = std::max(past[0], -Bounded(c[0]) * scale);
    past[1] = std::max(past[1], -Bounded(c[1]) * scale);
    past[2] = std::max(past[2], (Bounded(c[0]) - scan.width) * scale);
    past[3] = std::max(past[3], (Bounded(c[1]) - scan.height) * scale);
  }
  for (double& p : past) p = std::min(std::ceil(p), 2.0 * kMaxPanelSide);
  const int width = std::max<int>(
      kMinWidth, static_cast<int>(2 * kPad + 2 * kMargin + past[0] +
                                  panel.width + past[2]));

  Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  Context measure(cairo_create(scratch.get()));
  SelectFont(measure.get(), kFontSize, false);
  std::vector<std::string> heading;
  auto add = [&](const std::string& text) {
    for (const std::string& l : Wrap(measure.get(), text, width - 2 * kPad))
      heading.push_back(l);
  };
  for (const std::string& h : scene.heading) add(h);
  char found[160];
  std::snprintf(
      found, sizeof found,
      "Found by the page finder: tilt %.2f\xC2\xB0 %s, confidence %.2f, from "
      "the %s",
      std::fabs(scene.tilt_degrees),
      scene.tilt_degrees == 0  ? "(upright)"
      : scene.tilt_degrees > 0 ? "clockwise"
                               : "counter-clockwise",
      scene.confidence, scene.from_edges ? "page's edges" : "text lines");
  add(found);
  add(std::string("Scan: ") + DepthText(scan));
  const double legend_y = kPad + kLineHeight * (heading.size() + 0.75);
  panel.x = kPad + kMargin + past[0];
  panel.y = std::ceil(legend_y + kLineHeight * 1.5 + past[1]);
  const int height =
      static_cast<int>(panel.y + panel.height + past[3] + kMarginBelow + kPad);

  if (!StartPicture(width, height, canvas, error)) return false;
  cairo_t* cr = canvas->cr();
  for (std::size_t i = 0; i < heading.size(); ++i)
    Label(cr, kPad, kPad + kLineHeight * (i + 0.75), heading[i], kText);
  DrawLegend(
      cr, legend_y,
      {{kOutlineColour, "page outline"},
       {kEvidenceColour, scene.from_edges ? "edges fitted (and their points)"
                                          : "direction of the text lines"}});
  if (!PaintImage(canvas, scan, panel, error)) return false;

  // Measured corners are in pixel-edge coordinates: pixel x spans x..x+1.
  PointF corners[4];
  for (int i = 0; i < 4; ++i)
    corners[i] = {scene.corners[i][0] - 0.5, scene.corners[i][1] - 0.5};
  const PointF round_page[4] = {corners[0], corners[2], corners[3], corners[1]};
  DrawEvidence(cr, scene, panel, corners, round_page);
  Polygon(cr, panel, round_page, 4);
  Stroke(cr, kOutlineColour, 2, false);
  std::string labels[4];
  for (int i = 0; i < 4; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s (%.0f,%.0f)", kCornerNames[i],
                  scene.corners[i][0], scene.corners[i][1]);
    labels[i] = text;
  }
  CornerMarks(cr, panel, corners, labels);

  if (!Finish(canvas, picture, error)) return false;
  if (layout) {
    layout->scale = scale;
    layout->source_x = static_cast<int>(panel.x);
    layout->source_y = static_cast<int>(panel.y);
  }
  return true;
}

}  // namespace

bool DrawFindOverlay(const FindScene& scene, Raster* picture,
                     OverlayLayout* layout, std::string* error) {
  Canvas canvas;
  return DrawFind(scene, &canvas, picture, layout, error);
}

bool DrawFindOverlay(const FindScene& scene, VectorOverlay* drawing,
                     std::string* error) {
  Canvas canvas;
  canvas.vector = drawing;
  return DrawFind(scene, &canvas, nullptr, nullptr, error);
}

}  // namespace skewmend::tool
