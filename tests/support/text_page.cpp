/*
 * Makes 8-bit grey pages and distorts them in known ways. Text is drawn by Cairo and pictures are
 * filled discs; a finished page can then be turned, tilted, roughened or packed to bits. Tilting
 * runs the library itself, while the other steps index the pixels directly and rely on rows being
 * width bytes long with no padding. Random draws come from a generator seeded on each call, so
 * adding, dropping or moving a draw changes what is drawn after it.
 */
#include "support/text_page.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "support/image.h"

namespace skewmend::test {

namespace {

// Common English words with their share of ascenders, descenders and
// capitals, so the text's shape is that of real prose.
const char* const kWords[] = {
    "the",      "of",      "and",      "to",      "in",         "a",
    "is",       "that",    "for",      "it",      "as",         "was",
    "with",     "be",      "by",       "on",      "not",        "he",
    "I",        "this",    "are",      "or",      "his",        "from",
    "at",       "which",   "but",      "have",    "an",         "had",
    "they",     "you",     "were",     "their",   "one",        "all",
    "we",       "can",     "her",      "has",     "there",      "been",
    "if",       "more",    "when",     "will",    "would",      "who",
    "so",       "no",      "scanner",  "page",    "document",   "quality",
    "rotation", "image",   "driver",   "library", "paper",      "light",
    "edge",     "corner",  "straight", "report",  "January",    "London",
    "Monday",   "figure",  "results",  "quickly", "jumping",    "Thompson",
    "purple",   "highway", "budget",   "agency",  "psychology", "weekly",
    "typed",    "copy",    "number",   "people",  "could",      "time"};
constexpr int kWordCount = sizeof kWords / sizeof *kWords;

}  // namespace

IMAGEDESC GreyPage::Desc() {
  IMAGEDESC d{};
  // The address points into pixels, so the descriptor is good until that vector is resized or
  // destroyed.
  d.addr = pixels.data();
  d.rowbytes = width;
  d.im_h = height;
  d.srect = IMAGERECT{0, 0, width, height};
  return d;
}

GreyPage RenderTextPage(const TextStyle& style, std::uint32_t seed) {
  Prng prng(seed);
  const int w = static_cast<int>(style.width_inches * style.dpi);
  const int h = static_cast<int>(style.height_inches * style.dpi);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, style.font, CAIRO_FONT_SLANT_NORMAL,
                         CAIRO_FONT_WEIGHT_NORMAL);
  // A point is 1/72 inch: 10 points at 300 dpi make 41.67 pixels.
  const double size = style.points * style.dpi / 72.0;
  cairo_set_font_size(cr, size);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  // One inch on each side. With w 2400, 300 dpi and two columns, each column is (2400 - 600 - 90)
  // / 2 = 855 pixels wide.
  const double margin = style.dpi, gutter = 0.3 * style.dpi;
  const double column_width =
      (w - 2 * margin - (style.columns - 1) * gutter) / style.columns;
  for (int c = 0; c < style.columns; ++c) {
    const double x = margin + c * (column_width + gutter);
    double y = margin + size;
    for (int line = 0; line < style.max_lines && y < h - margin; ++line) {
      const bool paragraph_end = prng.Next() % 7 == 0;
      // A line that ends a paragraph may fill 30 to 79.5 percent of the column.
      const double limit =
          paragraph_end ? column_width * (0.3 + 0.005 * (prng.Next() % 100))
                        : column_width;
      std::string text;
      for (;;) {
        std::string word = kWords[prng.Next() % kWordCount];
        if (text.empty() && prng.Next() % 2)
          word[0] = static_cast<char>(std::toupper(word[0]));
        std::string next = text.empty() ? word : text + " " + word;
        if (prng.Next() % 9 == 0) next += prng.Next() % 2 ? "," : ".";
        cairo_text_extents_t extents;
        cairo_text_extents(cr, next.c_str(), &extents);
        // The word that would overrun the limit is dropped, not carried to the next line; if the
        // first word is too wide, the line stays blank.
        if (extents.x_advance > limit) break;
        text = next;
      }
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, text.c_str());
      y += size * style.line_spacing + (paragraph_end ? size * 0.6 : 0.0);
    }
  }
  // Cairo needs the flush before its pixels are read directly.
  cairo_surface_flush(surface);
  GreyPage page{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h)};
  const unsigned char* alpha = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The surface holds coverage alone, so inverting it gives black text on white: full ink, 255,
  // becomes 0.
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      page.pixels[static_cast<size_t>(yy) * w + xx] =
          static_cast<unsigned char>(255 - alpha[yy * stride + xx]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return page;
}

GreyPage RenderPicture(int width, int height, std::uint32_t seed) {
  Prng prng(seed);
  GreyPage page{
      width, height,
      std::vector<unsigned char>(static_cast<size_t>(width) * height, 255)};
  // Later discs cover earlier ones. Radii run from 50 to 449 and greys from 0 to 199, so each disc
  // is darker than the white ground.
  for (int k = 0; k < 40; ++k) {
    const int cx = prng.Next() % width, cy = prng.Next() % height;
    const int r = 50 + prng.Next() % 400;
    const auto grey = static_cast<unsigned char>(prng.Next() % 200);
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
          page.pixels[static_cast<size_t>(y) * width + x] = grey;
  }
  return page;
}

GreyPage TurnClockwise(const GreyPage& page, int degrees) {
  if (degrees == 0) return page;
  GreyPage out = page;
  if (degrees == 180) {
    // With packed rows, reversing the array flips rows and columns at once, which is a half turn.
    std::reverse(out.pixels.begin(), out.pixels.end());
    return out;
  }
  std::swap(out.width, out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Turned clockwise, the source's left column becomes the top row.
      const int sx = degrees == 90 ? y : page.width - 1 - y;
      // For a page 3 wide and 2 high turned by 90, the output's (0, 0) reads column 0, row 1: the
      // bottom left corner moves to the top left. Any angle but 0, 90 and 180 is handled as 270.
      const int sy = degrees == 90 ? page.height - 1 - x : x;
      out.pixels[static_cast<size_t>(y) * out.width + x] =
          page.pixels[static_cast<size_t>(sy) * page.width + sx];
    }
  }
  return out;
}

GreyPage Tilt(const GreyPage& page, double degrees) {
  if (degrees == 0) return page;
  // Starts white, so pixels the library doesn't write stay white.
  GreyPage out{page.width, page.height,
               std::vector<unsigned char>(page.pixels.size(), 255)};
  GreyPage source = page;
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = source.Desc();
  rec.dstimg = out.Desc();
  rec.pos1 = IMAGEPOINT{page.width / 2, page.height / 2};
  rec.pos2 = rec.pos1;
  rec.bpp = 8;
  // The record's angle turns the picture counter-clockwise.
  rec.radian = -degrees * 3.14159265358979323846 / 180.0;
  rec.correct = 1;
  fnSkewmend(&rec);
  return out;
}

void AddScannerLook(GreyPage* page, std::uint32_t seed) {
  Prng prng(seed);
  const int w = page->width, h = page->height;
  // Results go to a second buffer, because the blur must read neighbours that are still unchanged.
  std::vector<unsigned char> out(page->pixels.size());
  const unsigned char* in = page->pixels.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sum = 0, weight = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = y + dy, xx = x + dx;
          // Neighbours off the page are skipped and their weight left out, so borders aren't
          // darkened: the total is 12 inside, 9 on an edge and 7 in a corner.
          if (yy < 0 || xx < 0 || yy >= h || xx >= w) continue;
          const int k = dx == 0 && dy == 0 ? 4 : 1;
          sum += in[static_cast<size_t>(yy) * w + xx] * k;
          weight += k;
        }
      }
      // Two uniform draws: noise of a triangular spread about 6 levels wide.
      const int noise = static_cast<int>(prng.Next() % 11) +
                        static_cast<int>(prng.Next() % 11) - 10;
      const double shade = 0.85 + 0.15 * x / w;
      // White at the left edge is 255 * 0.85 = 216.75 before noise. Noise comes after shading and
      // can pass 255 or fall below 0, so the clamp must precede the cast.
      const double v = static_cast<double>(sum) / weight * shade + noise;
      out[static_cast<size_t>(y) * w + x] =
          static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
  }
  page->pixels.swap(out);
}

std::vector<unsigned char> PackBits(const GreyPage& page, int* rowbytes) {
  *rowbytes = (page.width + 7) / 8;
  // Starts at 0, so light pixels and the unused bits that end a row stay clear: 10 pixels take 2
  // bytes, with 6 spare bits.
  std::vector<unsigned char> bits(static_cast<size_t>(*rowbytes) * page.height,
                                  0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixels[static_cast<size_t>(y) * page.width + x] < 128)
        bits[static_cast<size_t>(y) * *rowbytes + x / 8] |=
            static_cast<unsigned char>(0x80 >> (x & 7));
  return bits;
}

}  // namespace skewmend::test
