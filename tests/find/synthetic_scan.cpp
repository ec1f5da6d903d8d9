#include "synthetic_scan.h"

#include <algorithm>
#include <cmath>

namespace skewmend::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Random {
  std::uint32_t state;
  explicit Random(std::uint32_t seed) : state(seed * 2654435761u + 12345u) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<unsigned>(n));
  }
  double Unit() { return (Next() >> 8) / 16777216.0; }
  double Normal() {  // four uniforms, scaled: near enough for sensor noise
    double s = 0;
    for (int i = 0; i < 4; ++i) s += Unit();
    return (s - 2) * 1.7320508;
  }
};

// An 8-bit page being drawn: ink 0..255 coverage per pixel.
struct Canvas {
  int width, height;
  std::vector<std::uint8_t> ink;
  void Box(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y)
      std::fill(ink.begin() + static_cast<std::size_t>(y) * width + x0,
                ink.begin() + static_cast<std::size_t>(y) * width + x1, 255);
  }
  // A ring (an ellipse's outline) of thickness `stroke`, or its upper or
  // lower half.
  void Ring(double cx, double cy, double rx, double ry, double stroke,
            int half) {
    for (int y = static_cast<int>(cy - ry - 1); y <= cy + ry + 1; ++y) {
      if (half > 0 && y > cy) continue;
      if (half < 0 && y < cy) continue;
      for (int x = static_cast<int>(cx - rx - 1); x <= cx + rx + 1; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        const double r = std::sqrt(dx * dx + dy * dy);
        const double scale = std::min(rx, ry);
        if (std::fabs(r - 1) * scale < stroke / 2)
          ink[static_cast<std::size_t>(y) * width + x] = 255;
      }
    }
  }
};

// One glyph-like letter at (x, baseline): stems, bowls and arches of a
// roman text face, x-height `xh`; returns its advance.
int Glyph(Canvas* c, Random* r, int x, int baseline, int xh, int stroke) {
  const int kind = r->Below(10);
  const int w = xh * (60 + r->Below(35)) / 100;
  const int asc = xh * 3 / 2, desc = xh / 2;
  switch (kind) {
    case 0:  // o, e, c
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 0);
      if (r->Below(2))
        c->Box(x + 1, baseline - xh / 2 - 1, x + w - 1,
               baseline - xh / 2 + stroke - 1);
      break;
    case 1:  // l, t, i with a dot
      if (r->Below(2)) {
        c->Box(x, baseline - asc, x + stroke, baseline);
      } else {
        c->Box(x, baseline - xh, x + stroke, baseline);
        c->Box(x, baseline - asc + stroke, x + stroke,
               baseline - asc + 2 * stroke);
      }
      return stroke + xh / 4;
    case 2:  // n, h, u
      c->Box(x, baseline - (r->Below(3) == 0 ? asc : xh), x + stroke, baseline);
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 1);
      c->Box(x + w - stroke, baseline - xh / 2, x + w, baseline);
      break;
    case 3:  // b, d, p, q: a bowl and a stem
    {
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 0);
      const bool left = r->Below(2), up = r->Below(2);
      const int sx = left ? x : x + w - stroke;
      if (up)
        c->Box(sx, baseline - asc, sx + stroke, baseline);
      else
        c->Box(sx, baseline - xh, sx + stroke, baseline + desc);
      break;
    }
    case 4:  // m
      c->Box(x, baseline - xh, x + stroke, baseline);
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 1);
      c->Ring(x + w * 1.5, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 1);
      c->Box(x + w - stroke / 2, baseline - xh / 2, x + w + stroke / 2 + 1,
             baseline);
      c->Box(x + 2 * w - stroke, baseline - xh / 2, x + 2 * w, baseline);
      return 2 * w + xh / 4;
    case 5:  // v, x, z as a slanted pair of strokes
      for (int y = 0; y < xh; ++y) {
        const int off = y * w / (2 * xh);
        c->Box(x + off, baseline - xh + y, x + off + stroke,
               baseline - xh + y + 1);
        c->Box(x + w - off - stroke, baseline - xh + y, x + w - off,
               baseline - xh + y + 1);
      }
      break;
    case 6:  // a capital: a tall stem and a bar
      c->Box(x, baseline - asc, x + stroke + 1, baseline);
      c->Box(x, baseline - asc, x + w, baseline - asc + stroke);
      if (r->Below(2)) c->Box(x, baseline - stroke, x + w, baseline);
      break;
    case 7:  // r
      c->Box(x, baseline - xh, x + stroke, baseline);
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0 - stroke, xh / 2.0,
              stroke, 1);
      return w * 2 / 3 + xh / 4;
    case 8:  // s, a: two half rings
      c->Ring(x + w / 2.0, baseline - xh * 0.75, w / 2.0, xh / 4.0, stroke, 0);
      c->Ring(x + w / 2.0, baseline - xh * 0.25, w / 2.0, xh / 4.0, stroke, 0);
      break;
    default:  // g, y: a bowl and a descender
      c->Ring(x + w / 2.0, baseline - xh / 2.0, w / 2.0, xh / 2.0, stroke, 0);
      c->Box(x + w - stroke, baseline - xh, x + w, baseline + desc);
      c->Box(x + 1, baseline + desc - stroke, x + w, baseline + desc);
      break;
  }
  return w + xh / 4;
}

// Sizes at 300 dpi scaled to the resolution a page is drawn at; exactly
// themselves at 300 dpi.
struct Scale {
  double k = 1;
  int operator()(int v) const {
    return k == 1 ? v : static_cast<int>(std::lround(v * k));
  }
  int AtLeastOne(int v) const { return std::max(1, (*this)(v)); }
};

void DrawPicture(Canvas* c, Random* r, int x0, int y0, int x1, int y1,
                 const Scale& at, int discs = 400);

// The page's text in ink coverage: margins of about 2.5 cm, a heading, a
// rule, a figure box, paragraphs of 11 pt lines; or a book page's larger
// type round a picture.  At most `max_lines` lines (0: no limit).
void DrawText(Canvas* c, Random* r, int x0, int y0, int x1, int y1,
              const Scale& at, bool book, int max_lines) {
  const int xh = at(book ? 22 + r->Below(4) : 20 + r->Below(4));
  const int stroke = at.AtLeastOne(3);
  const int pitch = at(book ? 60 + r->Below(8) : 50 + r->Below(6));
  int y = y0 + 2 * xh;
  if (!book) {
    // Heading in larger letters.
    for (int x = x0; x < x0 + (x1 - x0) / 2;) {
      for (int letters = 4 + r->Below(5); letters > 0 && x < x1 - at(60);
           --letters)
        x += Glyph(c, r, x, y, xh * 2, stroke * 2);
      x += xh * 2;
    }
    y += pitch * 2;
    c->Box(x0, y - pitch / 2, x1, y - pitch / 2 + at.AtLeastOne(4));  // rule
    y += pitch / 2;
  }
  const int figure_at =
      y + pitch * (book ? 6 + r->Below(6) : 10 + r->Below(10));
  const int figure_height =
      book ? (y1 - y0) * (24 + r->Below(10)) / 100 : at(500 + r->Below(300));
  int lines = 0;
  while (y < y1 && (max_lines == 0 || lines < max_lines)) {
    if (y >= figure_at && y < figure_at + figure_height) {
      const int fx0 = x0 + (x1 - x0) / 6, fx1 = x1 - (x1 - x0) / 6;
      if (book) {
        DrawPicture(c, r, fx0, y, fx1, y + figure_height, at, 150);
        y += figure_height + pitch;
        continue;
      }
      const int line = at.AtLeastOne(4);
      c->Box(fx0, y, fx1, y + line);
      c->Box(fx0, y + figure_height - line, fx1, y + figure_height);
      c->Box(fx0, y, fx0 + line, y + figure_height);
      c->Box(fx1 - line, y, fx1, y + figure_height);
      for (int k = 0; k < 12; ++k) {  // bars of a chart
        const int bx = fx0 + at(40) + k * (fx1 - fx0 - at(80)) / 12;
        c->Box(bx,
               y + figure_height - at(40) - r->Below(figure_height - at(100)),
               bx + at(30), y + figure_height - at(40));
      }
      y += figure_height + pitch;
      continue;
    }
    const bool last = r->Below(7) == 0;
    const int end = last ? x0 + (x1 - x0) * (2 + r->Below(6)) / 8 : x1;
    for (int x = x0 + (r->Below(8) == 0 ? 4 * xh : 0); x < end - 4 * xh;) {
      for (int letters = 2 + r->Below(8); letters > 0 && x < end - xh;
           --letters)
        x += Glyph(c, r, x, y, xh, stroke);
      x += xh * 3 / 4;
    }
    ++lines;
    y += last ? pitch * 2 : pitch;
  }
}

// A picture without lines: overlapping discs of many greys.
void DrawPicture(Canvas* c, Random* r, int x0, int y0, int x1, int y1,
                 const Scale& at, int discs) {
  for (int k = 0; k < discs; ++k) {
    const double cx = x0 + r->Below(x1 - x0), cy = y0 + r->Below(y1 - y0);
    const double radius = at(20 + r->Below(160));
    const std::uint8_t grey = static_cast<std::uint8_t>(60 + r->Below(196));
    for (int y = static_cast<int>(cy - radius); y <= cy + radius; ++y)
      for (int x = static_cast<int>(cx - radius); x <= cx + radius; ++x) {
        if (x < x0 || y < y0 || x >= x1 || y >= y1) continue;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
          c->ink[static_cast<std::size_t>(y) * c->width + x] = grey;
      }
  }
}

// To the nearest grey level, halves up, as std::lround would round the
// clamped value, but without its call: mingw's is slow, and this runs
// for every byte of every scan.  v - whole is exact, so the comparison
// with 0.5 is too.
unsigned char Clamp(double v) {
  const double clamped = std::min(255.0, std::max(0.0, v));
  const int whole = static_cast<int>(clamped);
  return static_cast<unsigned char>(whole + (clamped - whole >= 0.5 ? 1 : 0));
}

// A projective map, as a photo of a flat page makes: (x, y) to
// ((a x + b y + c) / (g x + h y + 1), (d x + e y + f) / (g x + h y + 1)).
struct Projective {
  double m[8];
  void Apply(double x, double y, double* u, double* v) const {
    const double w = m[6] * x + m[7] * y + 1;
    *u = (m[0] * x + m[1] * y + m[2]) / w;
    *v = (m[3] * x + m[4] * y + m[5]) / w;
  }
};

// Depth in from `side` of pixel (x, y) of a w x h scan, and its place
// along that side.
void SidePlace(ScanSide side, int x, int y, int w, int h, double* depth,
               double* along) {
  switch (side) {
    case ScanSide::kLeft:
      *depth = x + 0.5, *along = y + 0.5;
      break;
    case ScanSide::kRight:
      *depth = w - x - 0.5, *along = y + 0.5;
      break;
    case ScanSide::kTop:
      *depth = y + 0.5, *along = x + 0.5;
      break;
    default:
      *depth = h - y - 0.5, *along = x + 0.5;
      break;
  }
}

}  // namespace

skewmend_find_image SyntheticScan::View() const { return View(dpi); }

skewmend_find_image SyntheticScan::View(int tagged_dpi) const {
  skewmend_find_image view{};
  view.addr = pixels.data();
  view.rowbytes = rowbytes;
  view.width = width;
  view.height = height;
  view.bpp = bpp;
  view.xResolution = view.yResolution = tagged_dpi;
  return view;
}

SyntheticScan MakeScan(const ScanPlan& plan) {
  Random r(plan.seed);
  SyntheticScan out;
  const bool fills = plan.backing == Backing::kFills;
  // The page is drawn `fine` times finer than the scan below 300 dpi and
  // averaged down, so its strokes come out grey at their edges as a
  // sensor sees them; sizes are at 300 dpi and scaled by `at`.
  const int dpi = plan.dpi;
  const int fine = dpi < 300 ? (300 + dpi - 1) / dpi : 1;
  const Scale at{dpi == 300 ? 1.0 : dpi * fine / 300.0};
  const Scale to_scan{dpi == 300 ? 1.0 : dpi / 300.0};
  // A page that fills the scan is larger than it, so no page edge shows.
  const int pw = to_scan(plan.page_width + (fills ? 400 : 0));
  const int ph = to_scan(plan.page_height + (fills ? 400 : 0));
  const int cw = pw * fine, chh = ph * fine;
  Canvas canvas{
      cw, chh,
      std::vector<std::uint8_t>(static_cast<std::size_t>(cw) * chh, 0)};
  const int margin = at(fills ? 500 : plan.book ? 200 : 280);
  if (plan.picture)
    DrawPicture(&canvas, &r, margin, margin, cw - margin, chh - margin, at);
  else if (!plan.blank)
    DrawText(&canvas, &r, margin, margin, cw - margin, chh - margin,
             plan.type_scale == 1 ? at : Scale{at.k * plan.type_scale},
             plan.book, plan.max_lines);
  if (fine > 1) {
    // Each scan pixel the mean of its fine x fine block.
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        int sum = 0;
        for (int dy = 0; dy < fine; ++dy)
          for (int dx = 0; dx < fine; ++dx)
            sum += canvas.ink[static_cast<std::size_t>(y * fine + dy) * cw +
                              x * fine + dx];
        coverage[static_cast<std::size_t>(y) * pw + x] =
            static_cast<std::uint8_t>((sum + fine * fine / 2) / (fine * fine));
      }
    canvas = Canvas{pw, ph, std::move(coverage)};
  }

  // Paper and ink, in the three bytes of a colour scan (grey repeats one).
  const bool colour = plan.bpp == 24;
  double paper[3] = {246.0 - r.Below(6), 242.0 - r.Below(6),
                     232.0 - r.Below(8)};
  if (plan.paper >= 0)
    for (double& p : paper) p *= plan.paper / 246.0;
  const double ink[3] = {30.0 + r.Below(20), 30.0 + r.Below(20),
                         50.0 + r.Below(30)};
  double backing[3];
  const double level = plan.backing == Backing::kDark   ? 35 + r.Below(20)
                       : plan.backing == Backing::kGrey ? 96 + r.Below(16)
                                                        : 252;
  for (int i = 0; i < 3; ++i) backing[i] = level + (colour ? r.Below(15) : 0);
  if (plan.backing_level >= 0)
    for (double& b : backing) b += plan.backing_level - level;
  if (fills)
    for (int i = 0; i < 3; ++i) backing[i] = paper[i];
  const int channels = colour ? 3 : 1;

  std::vector<unsigned char> page(static_cast<std::size_t>(pw) * ph * channels);
  for (std::size_t p = 0; p < canvas.ink.size(); ++p)
    for (int ch = 0; ch < channels; ++ch) {
      const double a = canvas.ink[p] / 255.0;
      const double grey_paper =
          colour ? paper[ch] : 0.3 * paper[0] + 0.6 * paper[1] + 0.1 * paper[2];
      const double grey_ink =
          colour ? ink[ch] : 0.3 * ink[0] + 0.6 * ink[1] + 0.1 * ink[2];
      page[p * channels + ch] = Clamp(grey_paper * (1 - a) + grey_ink * a);
    }

  // The page laid on a strip of backing before it is turned, so its edge
  // is interpolated with the backing as its content is with the paper.
  const int lay = 8, laid_w = pw + 2 * lay, laid_h = ph + 2 * lay;
  std::vector<unsigned char> laid(static_cast<std::size_t>(laid_w) * laid_h *
                                  channels);
  for (std::size_t p = 0; p < laid.size(); ++p)
    laid[p] = Clamp(backing[p % channels]);
  for (int y = 0; y < ph; ++y)
    std::copy(
        page.begin() + static_cast<std::ptrdiff_t>(y) * pw * channels,
        page.begin() + static_cast<std::ptrdiff_t>(y + 1) * pw * channels,
        laid.begin() +
            (static_cast<std::ptrdiff_t>(y + lay) * laid_w + lay) * channels);

  // The scan: the tilted page's bounding box and some backing round it.
  const double theta = plan.tilt_degrees * kPi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  int sw, sh;
  if (fills) {
    sw = to_scan(plan.page_width);
    sh = to_scan(plan.page_height);
  } else {
    const int bed = to_scan(60 + r.Below(80));
    sw = static_cast<int>(std::ceil(pw * std::fabs(c) + ph * std::fabs(s))) +
         2 * bed;
    sh = static_cast<int>(std::ceil(pw * std::fabs(s) + ph * std::fabs(c))) +
         2 * bed;
  }
  std::vector<unsigned char> scan(static_cast<std::size_t>(sw) * sh * channels);
  for (std::size_t p = 0; p < scan.size(); ++p)
    scan[p] = Clamp(backing[p % channels]);

  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg.addr = laid.data();
  rec.srcimg.rowbytes = laid_w * channels;
  rec.srcimg.im_h = laid_h;
  rec.srcimg.srect = {0, 0, laid_w, laid_h};
  rec.dstimg.addr = scan.data();
  rec.dstimg.rowbytes = sw * channels;
  rec.dstimg.im_h = sh;
  rec.dstimg.srect = {0, 0, sw, sh};
  rec.pos1 = {laid_w / 2, laid_h / 2};
  rec.pos2 = {sw / 2 + r.Below(7) - 3, sh / 2 + r.Below(7) - 3};
  rec.bpp = colour ? 24 : 8;
  // A positive angle turns the picture counter-clockwise.  The kernel
  // takes the corners of its window by the angle's whole degrees, which
  // for an angle less than one degree below zero are those of a positive
  // one, and leaves part of a large page out; the same angle a turn on
  // draws all of it.
  rec.radian = theta > 0 && theta < kPi / 180 ? 2 * kPi - theta : -theta;
  // An upright page is scanned as it lies, not resampled.
  rec.correct = theta != 0 ? 1 : 0;
  fnSkewmend(&rec);

  // Where the kernel put things: destination pixel d shows the laid page
  // at index pos1 + M (d - pos2), plus (1/2, 1/2) for the bilinear kernel,
  // M from its Q15 sine and cosine.
  const double sq = std::trunc(std::sin(theta) * 32768) / 32768;
  const double cq = std::trunc(std::cos(theta) * 32768) / 32768;
  out.tilt_degrees = std::atan2(sq, cq) * 180 / kPi;
  const double det = cq * cq + sq * sq;
  auto landed = [&](double px, double py, int index) {
    // A page corner at continuous (px, py) of the page is index
    // (px + lay - 1/2, py + lay - 1/2) of the laid page.
    const double shift = rec.correct ? 1 : 0.5;
    const double ux = px + lay - shift - rec.pos1.x;
    const double uy = py + lay - shift - rec.pos1.y;
    // M = [[cq, sq], [-sq, cq]]; its inverse is the transpose over det.
    const double dx = (cq * ux - sq * uy) / det, dy = (sq * ux + cq * uy) / det;
    out.corners[2 * index] = rec.pos2.x + dx + 0.5;
    out.corners[2 * index + 1] = rec.pos2.y + dy + 0.5;
  };
  landed(0, 0, 0);
  landed(0, ph, 1);
  landed(pw, 0, 2);
  landed(pw, ph, 3);

  if (plan.damaged && !fills) {
    // In the page's own frame: u along its top edge, v down its left edge.
    const double* k = out.corners;
    const double e1x = (k[4] - k[0]) / pw, e1y = (k[5] - k[1]) / pw;
    const double e2x = (k[2] - k[0]) / ph, e2y = (k[3] - k[1]) / ph;
    const double finger[3] = {150, 110, 90};
    auto paint = [&](double u0, double v0, double u1, double v1, auto inside,
                     const double* value) {
      for (double v = v0; v < v1; v += 0.5)
        for (double u = u0; u < u1; u += 0.5) {
          if (!inside(u, v)) continue;
          const int x = static_cast<int>(k[0] + u * e1x + v * e2x);
          const int y = static_cast<int>(k[1] + u * e1y + v * e2y);
          if (x < 0 || y < 0 || x >= sw || y >= sh) continue;
          for (int ch = 0; ch < channels; ++ch)
            scan[(static_cast<std::size_t>(y) * sw + x) * channels + ch] =
                Clamp(value[ch]);
        }
    };
    const int a150 = to_scan(150), a160 = to_scan(160), a2 = to_scan(2);
    paint(
        -a2, -a2, a160, a160, [&](double u, double v) { return u + v < a150; },
        backing);
    const double fw = to_scan(60), fh = to_scan(90);
    paint(
        pw - fw, ph * 0.45 - fh, pw + to_scan(40), ph * 0.45 + fh,
        [&](double u, double v) {
          const double a = (u - pw) / fw, b = (v - ph * 0.45) / fh;
          return a * a + b * b < 1;
        },
        finger);
    paint(
        pw * 0.3, to_scan(20), pw * 0.3 + to_scan(120), to_scan(26),
        [](double, double) { return true; }, backing);
    paint(
        -a2, ph * 0.6, to_scan(30), ph * 0.85,
        [](double, double) { return true; }, backing);
  }

  if (plan.cut != ScanSide::kNone && !fills) {
    // Keep the scan up to `cut_share` of the page's extent inside the
    // page on the cut side.
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    for (int i = 0; i < 4; ++i)
      for (int axis = 0; axis < 2; ++axis) {
        lo[axis] = std::min(lo[axis], out.corners[2 * i + axis]);
        hi[axis] = std::max(hi[axis], out.corners[2 * i + axis]);
      }
    int x0 = 0, y0 = 0, x1 = sw, y1 = sh;
    const double share = plan.cut_share;
    switch (plan.cut) {
      case ScanSide::kLeft:
        x0 = static_cast<int>(std::ceil(lo[0] + share * (hi[0] - lo[0])));
        break;
      case ScanSide::kRight:
        x1 = static_cast<int>(std::floor(hi[0] - share * (hi[0] - lo[0])));
        break;
      case ScanSide::kTop:
        y0 = static_cast<int>(std::ceil(lo[1] + share * (hi[1] - lo[1])));
        break;
      default:
        y1 = static_cast<int>(std::floor(hi[1] - share * (hi[1] - lo[1])));
        break;
    }
    std::vector<unsigned char> kept(static_cast<std::size_t>(x1 - x0) *
                                    (y1 - y0) * channels);
    for (int y = y0; y < y1; ++y)
      std::copy(
          scan.begin() + (static_cast<std::ptrdiff_t>(y) * sw + x0) * channels,
          scan.begin() + (static_cast<std::ptrdiff_t>(y) * sw + x1) * channels,
          kept.begin() +
              static_cast<std::ptrdiff_t>(y - y0) * (x1 - x0) * channels);
    scan.swap(kept);
    sw = x1 - x0;
    sh = y1 - y0;
    for (int i = 0; i < 4; ++i) {
      out.corners[2 * i] -= x0;
      out.corners[2 * i + 1] -= y0;
    }
    out.cut = plan.cut;
  }

  if (plan.shadow != ScanSide::kNone) {
    // Darkest at the side, fading into what lies beyond over a few pixels,
    // along its length and across its depth.
    const bool rows =
        plan.shadow == ScanSide::kLeft || plan.shadow == ScanSide::kRight;
    const double length = (rows ? sh : sw) * plan.shadow_share;
    const double dark = 22, soft = std::max(1.5, to_scan(6) * 1.0);
    const double start = to_scan(static_cast<int>(plan.shadow_width));
    const double slope = plan.shadow_slope;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        double depth, along;
        SidePlace(plan.shadow, x, y, sw, sh, &depth, &along);
        const double reach = start + slope * along;
        const double f =
            std::min(1.0, std::max({0.0, (depth - reach) / soft + 0.5,
                                    (along - length) / soft + 0.5}));
        if (f >= 1) continue;
        for (int ch = 0; ch < channels; ++ch) {
          unsigned char& p =
              scan[(static_cast<std::size_t>(y) * sw + x) * channels + ch];
          p = Clamp(dark + (p - dark) * f);
        }
      }
    out.shadow = plan.shadow;
    out.shadow_depth[0] = start;
    out.shadow_depth[1] = start + slope * length;
    out.shadow_length = length;
  }

  if (plan.perspective > 0) {
    // A camera's view of the flat scan, square on at its centre (no turn
    // or stretch there) but closer at one side and corner: lines converge,
    // and a line's tilt changes by up to about `perspective` radians from
    // the centre to the border.  (x, y) from the centre is drawn from
    // (x, y) / (1 + g x + h y).
    const double g = (2 * r.Unit() - 1) * plan.perspective / (sw / 2.0);
    const double h = (2 * r.Unit() - 1) * plan.perspective / (sh / 2.0);
    const double cx = sw / 2.0, cy = sh / 2.0;
    // In scan coordinates u = cx + (x - cx) / w and v = cy + (y - cy) / w,
    // w = 1 + g (x - cx) + h (y - cy), divided through by w's constant.
    const double w0 = 1 - g * cx - h * cy;
    const Projective map{{(1 + g * cx) / w0, h * cx / w0,
                          (-g * cx * cx - h * cx * cy) / w0, g * cy / w0,
                          (1 + h * cy) / w0, (-g * cx * cy - h * cy * cy) / w0,
                          g / w0, h / w0}};
    std::vector<unsigned char> viewed(scan.size());
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        double u, v;
        map.Apply(x + 0.5, y + 0.5, &u, &v);
        u -= 0.5;
        v -= 0.5;
        const int ix = static_cast<int>(std::floor(u));
        const int iy = static_cast<int>(std::floor(v));
        const double fx = u - ix, fy = v - iy;
        for (int ch = 0; ch < channels; ++ch) {
          auto at_px = [&](int px, int py) -> double {
            if (px < 0 || py < 0 || px >= sw || py >= sh) return backing[ch];
            return scan[(static_cast<std::size_t>(py) * sw + px) * channels +
                        ch];
          };
          const double top = at_px(ix, iy) * (1 - fx) + at_px(ix + 1, iy) * fx;
          const double bottom =
              at_px(ix, iy + 1) * (1 - fx) + at_px(ix + 1, iy + 1) * fx;
          viewed[(static_cast<std::size_t>(y) * sw + x) * channels + ch] =
              Clamp(top * (1 - fy) + bottom * fy);
        }
      }
    scan.swap(viewed);
  }

  // The scanner: a soft optical blur, light falling off toward one corner,
  // sensor noise.
  if (plan.blur) {
    std::vector<unsigned char> blurred(scan.size());
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x)
        for (int ch = 0; ch < channels; ++ch) {
          int sum = 0, weight = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int xx = x + dx, yy = y + dy;
              if (xx < 0 || yy < 0 || xx >= sw || yy >= sh) continue;
              const int w = (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
              sum +=
                  w * scan[(static_cast<std::size_t>(yy) * sw + xx) * channels +
                           ch];
              weight += w;
            }
          blurred[(static_cast<std::size_t>(y) * sw + x) * channels + ch] =
              static_cast<unsigned char>((sum + weight / 2) / weight);
        }
    scan.swap(blurred);
  }
  const double fx = r.Unit(), fy = r.Unit();
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const double u = x / double(sw) - fx, v = y / double(sh) - fy;
      const double light =
          1 - plan.shading * std::min(1.0, (u * u + v * v) * 1.5);
      for (int ch = 0; ch < channels; ++ch) {
        unsigned char& p =
            scan[(static_cast<std::size_t>(y) * sw + x) * channels + ch];
        p = Clamp(p * light + plan.noise * r.Normal());
      }
    }

  out.width = sw;
  out.height = sh;
  out.bpp = plan.bpp;
  out.dpi = dpi;
  for (int ch = 0; ch < 3; ++ch)
    out.paper[ch] =
        colour ? paper[ch] : 0.3 * paper[0] + 0.6 * paper[1] + 0.1 * paper[2];
  out.page_width = pw;
  out.page_height = ph;
  if (plan.bpp == 1) {
    // Bilevel: black (a set bit) below the middle grey, the backing too.
    auto pack = [](const std::vector<unsigned char>& grey, int w, int h,
                   std::vector<unsigned char>* bits, int* rowbytes) {
      *rowbytes = (w + 7) / 8;
      bits->assign(static_cast<std::size_t>(*rowbytes) * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (grey[static_cast<std::size_t>(y) * w + x] < 128)
            (*bits)[static_cast<std::size_t>(y) * *rowbytes + x / 8] |=
                static_cast<unsigned char>(0x80 >> (x % 8));
    };
    if (plan.dither) {
      // Floyd and Steinberg's error diffusion: greys become a density of
      // black dots, as a bilevel scanner makes of grey paper.
      std::vector<double> error(scan.begin(), scan.end());
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
          double& e = error[static_cast<std::size_t>(y) * sw + x];
          const double set = e < 128 ? 0 : 255, rest = e - set;
          scan[static_cast<std::size_t>(y) * sw + x] =
              static_cast<unsigned char>(set);
          auto spread = [&](int dx, int dy, double share) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && xx < sw && yy < sh)
              error[static_cast<std::size_t>(yy) * sw + xx] += rest * share;
          };
          spread(1, 0, 7 / 16.0);
          spread(-1, 1, 3 / 16.0);
          spread(0, 1, 5 / 16.0);
          spread(1, 1, 1 / 16.0);
        }
    }
    pack(scan, sw, sh, &out.pixels, &out.rowbytes);
    pack(page, pw, ph, &out.page, &out.page_rowbytes);
  } else {
    out.rowbytes = sw * channels;
    out.pixels.swap(scan);
    out.page_rowbytes = pw * channels;
    out.page.swap(page);
  }
  return out;
}

}  // namespace skewmend::test
