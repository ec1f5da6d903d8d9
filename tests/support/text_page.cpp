/*
 * Draws made-up document pages (text in several scripts, tables, forms, noise, pictures) and turns
 * them into images that look scanned. DrawRecipe runs the path: a page is rendered upright, turned
 * by quarter turns, tilted by fnSkewmend, then blurred, shaded and given noise, and last packed to
 * 1 bit or spread to 24 bits if the recipe asks for it. OrientationRecipes builds the list of
 * recipes, whose seeds decide content, depth and tilt. The drawing helpers share one Prng by
 * reference, so adding or removing a draw changes what is drawn after it. Grey pages hold 255 for
 * paper and 0 for full ink, in rows without padding.
 */
#include "support/text_page.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "support/image.h"

namespace skewmend::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Common English words with their share of ascenders, descenders and
// capitals, so the text's shape is that of real prose.
const char* const kLatinWords[] = {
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

const char* const kCyrillicWords[] = {
    "и",       "в",        "не",     "на",      "он",       "что",    "по",
    "это",     "она",      "как",    "из",      "который",  "за",     "свой",
    "год",     "от",       "так",    "для",     "все",      "тот",    "мочь",
    "человек", "такой",    "его",    "сказать", "только",   "или",    "ещё",
    "себя",    "один",     "когда",  "уже",     "до",       "время",  "если",
    "другой",  "говорить", "наш",    "знать",   "стать",    "при",    "чтобы",
    "дело",    "жизнь",    "кто",    "первый",  "очень",    "день",   "новый",
    "рука",    "даже",     "раз",    "где",     "там",      "под",    "можно",
    "какой",   "после",    "работа", "без",     "потом",    "надо",   "слово",
    "большой", "место",    "Москва", "Россия",  "страница", "бумага", "сканер",
    "печать",  "журнал"};

const char* const kGreekWords[] = {
    "και",    "το",     "να",     "του",     "η",       "της",     "με",
    "που",    "για",    "την",    "από",     "στο",     "τα",      "είναι",
    "θα",     "δεν",    "των",    "ένα",     "στην",    "μου",     "αυτό",
    "σε",     "οι",     "τον",    "ότι",     "πολύ",    "έχει",    "μια",
    "αλλά",   "Αθήνα",  "σελίδα", "κείμενο", "γράμμα",  "φως",     "ψυχή",
    "βιβλίο", "χρόνος", "ημέρα",  "λόγος",   "σχολείο", "θάλασσα", "πόλη"};

const char* const kHebrewWords[] = {
    "של",    "את",    "על",    "זה",    "הוא",   "היא",   "לא",    "כי",
    "עם",    "גם",    "אני",   "מה",    "יש",    "אבל",   "כל",    "או",
    "רק",    "אם",    "היה",   "בין",   "אחרי",  "ספר",   "עבודה", "ירושלים",
    "שלום",  "מדינת", "ישראל", "הם",    "אנחנו", "לפני",  "יותר",  "הרבה",
    "שנה",   "יום",   "בית",   "דף",    "מכונה", "תמונה", "שורה",  "טקסט",
    "קריאה", "כתיבה", "מילים", "ארץ",   "חדש",   "גדול",  "קטן",   "טוב",
    "צריך",  "אפשר",  "עכשיו", "פעם",   "כך",    "אותו",  "שלהם",  "ממשלה",
    "ציבור", "פרק",   "סוף",   "ראשון", "שני",   "קול",   "ילד"};

// Prose to draw Japanese lines from, a character at a time.
const char kJapaneseText[] =
    "日本語の文章はこのように書かれています。私たちは毎日新聞を読み、学校で勉"
    "強して、友達と話をします。東京から大阪まで電車に乗って会社へ行く人も多い"
    "。今年の春は桜がとても美しかった。この本は図書館で借りたもので、来週まで"
    "に返さなければならない。紙の上の文字を機械が読み取り、画像を正しい向きに"
    "直す。山田さんは駅の近くの店で野菜と果物を買いました。";

// The array length is deduced from the argument, so a word list can grow or shrink without a count
// to update. One call takes one draw.
template <std::size_t n>
const char* Pick(const char* const (&words)[n], Prng& prng) {
  return words[prng.Next() % n];
}

// The code points of a UTF-8 string, each as its own string.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> out;
  // The loop has no step of its own: i moves by the length of the sequence just cut out.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte of a UTF-8 sequence tells its length: 0xD1 starts a two-byte Cyrillic letter,
    // 0xE6 a three-byte Japanese one. Bytes below 0xC0 are taken singly.
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    out.push_back(text.substr(i, n));
    // For a sequence cut short at the end of the text, substr stops at the end and i passes
    // size(), which ends the loop.
    i += n;
  }
  return out;
}

// Measures with the font and size currently set on cr, so both must be chosen before. The advance,
// unlike the width of the ink, counts spaces and the room around letters, which is what a line
// length needs.
double Advance(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// A blank A8 surface of the page's size, drawn on by `draw`, as a grey page.
GreyPage DrawOnPage(int w, int h, const std::function<void(cairo_t*)>& draw) {
  // A new image surface starts all zero, which is transparent here and becomes white paper below.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(surface);
  // An A8 surface keeps alpha alone, so the colour has no effect; alpha 1 makes strokes and fills
  // full ink.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  draw(cr);
  // Cairo may hold back drawing; the flush is needed before the pixels are read directly.
  cairo_surface_flush(surface);
  GreyPage page{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h)};
  const unsigned char* alpha = cairo_image_surface_get_data(surface);
  // Cairo pads rows to a multiple of four bytes: a width of 2481 gives a stride of 2484. The copy
  // below steps by stride in the surface and by w in the page.
  const int stride = cairo_image_surface_get_stride(surface);
  // Alpha is turned into grey by inversion: no ink 0 becomes 255, full ink 255 becomes 0, and a
  // half-covered edge pixel lands near 127.
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      page.pixels[static_cast<size_t>(yy) * w + xx] =
          static_cast<unsigned char>(255 - alpha[yy * stride + xx]);
  // The surface owns the memory behind alpha, so it is let go after the copy is complete.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return page;
}

// One word of the headline script at (x, baseline), x-height `size` / 2:
// a bar along the top, each letter a stem with a bowl, hook or loop hanging
// from it, a few marks above the bar or below the baseline.  Returns its
// width.
double DrawHeadlineWord(cairo_t* cr, double x, double baseline, double size,
                        int letters, Prng& prng, bool draw) {
  const double xh = size * 0.5, stroke = size * 0.07;
  const double top = baseline - xh;
  double cx = x;
  cairo_set_line_width(cr, stroke);
  // Each letter takes exactly two draws, whether draw is true or not. RenderTextPage relies on
  // this: a measuring call and a drawing call from equal generator states give the same letters
  // and the same width.
  for (int i = 0; i < letters; ++i) {
    // A letter is 0.7 to 0.95 of the x-height wide, in steps of 0.05.
    const double w = xh * (0.7 + 0.05 * (prng.Next() % 6));
    // One number settles the whole letter: its remainder by 5 the stem, and the values shifted by
    // 3, 6 and 9 bits the body, the upper mark and the lower mark.
    const unsigned shape = prng.Next();
    if (draw) {
      // The stem on the right, most letters.
      if (shape % 5 != 0) {
        cairo_move_to(cr, cx + w - stroke, top);
        cairo_line_to(cr, cx + w - stroke, baseline);
      }
      switch ((shape >> 3) % 4) {
        case 0:  // a bowl on the left
          // Starts the arc apart from what came before; otherwise cairo would join the stem's end
          // to the arc's start with a line.
          cairo_new_sub_path(cr);
          cairo_arc(cr, cx + w * 0.4, top + xh * 0.55, xh * 0.28, 0, 2 * kPi);
          break;
        case 1:  // a hook from the bar down and back
          cairo_move_to(cr, cx + w * 0.2, top);
          cairo_curve_to(cr, cx, top + xh * 0.6, cx + w * 0.6, top + xh * 0.9,
                         cx + w * 0.7, top + xh * 0.4);
          break;
        case 2:  // a cross stroke and a short leg
          cairo_move_to(cr, cx + w * 0.1, top + xh * 0.5);
          cairo_line_to(cr, cx + w - stroke, top + xh * 0.5);
          cairo_move_to(cr, cx + w * 0.3, top + xh * 0.5);
          cairo_line_to(cr, cx + w * 0.2, baseline);
          break;
        default:  // a small loop low down
          cairo_new_sub_path(cr);
          cairo_arc(cr, cx + w * 0.35, baseline - xh * 0.25, xh * 0.2, 0,
                    2 * kPi);
          break;
      }
      if ((shape >> 6) % 7 == 0) {  // a mark rising above the bar
        cairo_move_to(cr, cx + w * 0.6, top);
        cairo_curve_to(cr, cx + w * 0.6, top - xh * 0.5, cx + w * 0.1,
                       top - xh * 0.5, cx, top - xh * 0.2);
      }
      if ((shape >> 9) % 9 == 0) {  // a mark below the baseline
        cairo_move_to(cr, cx + w * 0.5, baseline + xh * 0.05);
        cairo_curve_to(cr, cx + w * 0.3, baseline + xh * 0.45, cx + w * 0.8,
                       baseline + xh * 0.45, cx + w * 0.7, baseline + xh * 0.2);
      }
    }
    cx += w;
  }
  if (draw) {
    // Strokes the stems, bodies and marks of the whole word at once and empties the path, so the
    // bar's rectangle is filled by itself.
    cairo_stroke(cr);
    // The bar runs the full width of the word, joining its letters, and reaches 0.8 of a stroke
    // above and below the top line.
    cairo_rectangle(cr, x, top - stroke * 0.8, cx - x, stroke * 1.6);
    cairo_fill(cr);
  }
  return cx - x;
}

// One line of the style's script, filling at most `limit` pixels.
std::string ComposeLine(cairo_t* cr, const TextStyle& style, double limit,
                        bool indent, Prng& prng) {
  // Japanese has no spaces between words, so the line grows by single characters and can end after
  // any of them. The indent flag matters in this branch alone.
  if (style.script == Script::kJapanese) {
    // Split once, on the first Japanese line, and kept for later calls.
    static const std::vector<std::string> characters =
        CodePoints(kJapaneseText);
    std::string text = indent ? "\u3000" : "";
    // Starts at a random character and reads on in order, wrapping round at the end of the text,
    // so one draw serves the whole line.
    std::size_t at = prng.Next() % characters.size();
    for (;;) {
      const std::string next = text + characters[at];
      // The candidate is measured before it is accepted, so the returned line stays within limit.
      // If not even one character fits, what comes back is the indent or an empty string.
      if (Advance(cr, next) > limit) break;
      text = next;
      at = (at + 1) % characters.size();
    }
    return text;
  }
  std::string text;
  // Adds words until one does not fit. The rejected word is dropped, not carried to the next line,
  // though its draws have been used up.
  for (;;) {
    std::string word;
    switch (style.script) {
      case Script::kCyrillic:
        word = Pick(kCyrillicWords, prng);
        break;
      case Script::kGreek:
        word = Pick(kGreekWords, prng);
        break;
      case Script::kHebrew:
        word = Pick(kHebrewWords, prng);
        break;
      default:
        word = Pick(kLatinWords, prng);
        // The draw is made for the first word of a line alone, since the test on text comes first.
        // Upper-casing a single byte works because the Latin words are ASCII.
        if (text.empty() && prng.Next() % 2)
          word[0] = static_cast<char>(std::toupper(word[0]));
        break;
    }
    // The space is part of what is measured, and so is the punctuation that about one word in nine
    // gets.
    std::string next = text.empty() ? word : text + " " + word;
    if (prng.Next() % 9 == 0) next += prng.Next() % 2 ? "," : ".";
    if (Advance(cr, next) > limit) break;
    text = next;
  }
  if (style.script == Script::kHebrew) {
    // Read right to left: the first letter is drawn rightmost.
    std::vector<std::string> points = CodePoints(text);
    // Reversing whole code points keeps each two-byte letter intact, where reversing bytes would
    // break the UTF-8. The whole line is reversed, words and punctuation included, because
    // cairo_show_text lays glyphs out from left to right without reordering them.
    std::reverse(points.begin(), points.end());
    text.clear();
    for (const std::string& p : points) text += p;
  }
  return text;
}

}  // namespace

// The descriptor points into pixels and owns nothing: it holds while this page lives and its
// pixels are not resized or swapped.
IMAGEDESC GreyPage::Desc() {
  IMAGEDESC d{};
  d.addr = pixels.data();
  d.rowbytes = width;
  d.im_h = height;
  d.srect = IMAGERECT{0, 0, width, height};
  return d;
}

// Fontconfig answers with the nearest font when the family is not installed, so getting a match
// proves nothing. The family is present when the match itself carries the requested name, compared
// exactly, letter case included.
bool FontPresent(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) return false;
  // FcFontMatch expects a pattern that has been through both substitutions.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool present = false;
  if (match != nullptr) {
    FcChar8* found = nullptr;
    // A font may list several family names, so they are tried by index until one is equal or the
    // list runs out.
    for (int i = 0; !present && FcPatternGetString(match, FC_FAMILY, i,
                                                   &found) == FcResultMatch;
         ++i)
      present = std::strcmp(reinterpret_cast<const char*>(found), family) == 0;
    // The string in found belongs to match, so the comparison has to be finished before this.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return present;
}

GreyPage RenderTextPage(const TextStyle& style, std::uint32_t seed) {
  Prng prng(seed);
  // The page size in pixels is cut down to whole numbers: 8.5 inches at 300 dpi give 2550.
  const int w = static_cast<int>(style.width_inches * style.dpi);
  const int h = static_cast<int>(style.height_inches * style.dpi);
  return DrawOnPage(w, h, [&](cairo_t* cr) {
    cairo_select_font_face(cr, style.font, CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    // A point is 1/72 inch: 10 points at 300 dpi give about 41.7 pixels.
    const double size = style.points * style.dpi / 72.0;
    cairo_set_font_size(cr, size);
    // One inch of margin on all sides and 0.3 inch between columns.
    const double margin = style.dpi, gutter = 0.3 * style.dpi;
    // With w = 2550, 300 dpi and two columns: (2550 - 600 - 90) / 2 = 930 pixels a column.
    const double column_width =
        (w - 2 * margin - (style.columns - 1) * gutter) / style.columns;
    const bool flush_right = style.script == Script::kHebrew;
    bool paragraph_start = true;
    for (int c = 0; c < style.columns; ++c) {
      const double x = margin + c * (column_width + gutter);
      // y is a baseline, so the first one lies a font size below the margin to leave room for the
      // letters.
      double y = margin + size;
      // The line limit counts per column; a column ends at that count or at the bottom margin,
      // whichever comes first.
      for (int line = 0; line < style.max_lines && y < h - margin; ++line) {
        const bool paragraph_end = prng.Next() % 7 == 0;
        // About one line in seven ends a paragraph and is cut to between 30 and 79.5 percent of
        // the column.
        const double limit =
            paragraph_end ? column_width * (0.3 + 0.005 * (prng.Next() % 100))
                          : column_width;
        if (style.script == Script::kHeadline) {
          double cx = x;
          for (;;) {
            const int letters = 2 + static_cast<int>(prng.Next() % 6);
            // Measuring runs on a copy, so prng still stands where it was and the drawing call
            // below repeats the measured letters. Passing prng itself here would draw a word of
            // another width than the one checked.
            Prng probe = prng;
            const double width =
                DrawHeadlineWord(cr, cx, y, size, letters, probe, false);
            // The word that does not fit is left out; its letter count has been drawn from prng,
            // its shapes have not.
            if (cx + width > x + limit) break;
            DrawHeadlineWord(cr, cx, y, size, letters, prng, true);
            cx += width + size * 0.3;
          }
        } else {
          const std::string text =
              ComposeLine(cr, style, limit, paragraph_start, prng);
          // Hebrew lines end at the right edge of the column, so the start is moved left by the
          // line's measured advance.
          cairo_move_to(
              cr, flush_right ? x + column_width - Advance(cr, text) : x, y);
          cairo_show_text(cr, text.c_str());
        }
        // Carried from line to line and also into the next column, so a paragraph that ends at the
        // foot of one column makes the next one start indented where the script indents.
        paragraph_start = paragraph_end;
        y += size * style.line_spacing + (paragraph_end ? size * 0.6 : 0.0);
      }
    }
  });
}

// OrientationRecipes uses these names as set names too, so they must stay equal to the entries of
// OrientationSetNames.
const char* FigureName(Figure figure) {
  switch (figure) {
    case Figure::kBlocks:
      return "blocks";
    case Figure::kTable:
      return "table";
    case Figure::kForm:
      return "form";
    case Figure::kPicture:
      return "picture";
    case Figure::kNoise:
      return "noise";
    case Figure::kMarks:
      return "marks";
  }
  // Reached just for a value outside the enumeration.
  return "?";
}

GreyPage RenderFigurePage(Figure figure, int w, int h, std::uint32_t seed) {
  // Pictures are made of many grey levels and are written straight into the pixels, without cairo.
  if (figure == Figure::kPicture) return RenderPicture(w, h, seed);
  Prng prng(seed);
  // Gives 0 to n - 1. n must be above zero, and since w and h are passed in below, so must they.
  auto below = [&](int n) { return static_cast<int>(prng.Next() % n); };
  const double unit = w / 82.7;  // a tenth of an inch on an A4 page
  const double margin = 10 * unit;
  return DrawOnPage(w, h, [&](cairo_t* cr) {
    auto box = [&](double x, double y, double bw, double bh) {
      cairo_rectangle(cr, x, y, bw, bh);
      cairo_fill(cr);
    };
    auto frame = [&](double x, double y, double bw, double bh, double line) {
      cairo_set_line_width(cr, line);
      cairo_rectangle(cr, x, y, bw, bh);
      cairo_stroke(cr);
    };
    // A line of bars standing for words, each `em` high.
    auto bar_line = [&](double x0, double x1, double y, double em) {
      // Words are 1.5 to 4 em long with a gap of half an em plus a pixel. The last one is cut at
      // x1 so the line ends there exactly, and nothing is drawn when x0 is not left of x1.
      for (double x = x0; x < x1;) {
        const double word = em * (1 + below(6)) / 2 + em;
        box(x, y, std::min(word, x1 - x), em);
        x += word + em * 0.5 + 1;
      }
    };
    switch (figure) {
      case Figure::kBlocks: {
        const double em = unit * (0.8 + 0.1 * below(8));
        double y = margin;
        bar_line(margin, w / 2.0, y, 2 * em);  // a heading
        y += 4 * em;
        const bool figure_box = below(2) == 0;
        // The box starts 16 em below the first text line and takes a fifth of the page height.
        const double figure_top = y + 16 * em,
                     figure_bottom = figure_top + h / 5;
        while (y + em < h - margin) {
          // True when the next text line would come within an em of the box. The box is then drawn
          // and y jumps two em below it, which makes this test false from then on, so it is drawn
          // once.
          if (figure_box && y >= figure_top - em && y < figure_bottom + em) {
            frame(margin + w / 8.0, figure_top, w - 2 * margin - w / 4.0,
                  figure_bottom - figure_top, 3);
            box(margin + w / 4.0, figure_top + 2 * em, w / 2.0 - margin,
                figure_bottom - figure_top - 4 * em);
            y = figure_bottom + 2 * em;
            continue;
          }
          // About one line in six ends a paragraph: it stops at 3/8 to 7/8 of the text width and
          // is followed by a wider gap.
          const bool last = below(6) == 0;
          const double end =
              last ? margin + (w - 2 * margin) * (3 + below(5)) / 8
                   : w - margin;
          bar_line(margin + (below(4) == 0 ? 2 * em : 0), end, y, em);
          y += (last ? 3 : 2) * em + below(3);
        }
        break;
      }
      case Figure::kTable: {
        const int columns = 3 + below(4), rows = 12 + below(20);
        const double x0 = margin, x1 = w - margin, y0 = margin * 1.5;
        // The table starts at 1.5 margins, so taking off 2.5 margins puts its last rule exactly
        // one margin above the page's foot.
        const double row_h = (h - margin * 2.5) / rows;
        const double line = 2 + below(3);
        std::vector<double> xs{x0};
        // Inner rules are moved by up to 0.15 of an even column either way, so they stay in rising
        // order and no column vanishes.
        for (int c = 1; c < columns; ++c)
          xs.push_back(x0 + (x1 - x0) * (c + 0.3 * (below(100) / 100.0 - 0.5)) /
                                columns);
        xs.push_back(x1);
        cairo_set_line_width(cr, line);
        for (int r = 0; r <= rows; ++r) {
          cairo_move_to(cr, x0, y0 + r * row_h);
          cairo_line_to(cr, x1, y0 + r * row_h);
        }
        for (double x : xs) {
          cairo_move_to(cr, x, y0);
          cairo_line_to(cr, x, y0 + rows * row_h);
        }
        cairo_stroke(cr);
        box(x0, y0, x1 - x0, row_h * 0.999);  // a dark header row
        const double em = std::min(row_h * 0.4, unit * 1.2);
        // Row 0 is the dark header, where ink would not show, so the cells start at row 1.
        for (int r = 1; r < rows; ++r)
          for (int c = 0; c < columns; ++c) {
            const double cw = xs[c + 1] - xs[c] - 2 * em;
            // The content takes 20 to 99 percent of the cell's inner width; a number bar is half
            // as long.
            const double len = cw * (0.2 + 0.8 * below(100) / 100.0);
            const double y = y0 + r * row_h + (row_h - em) / 2;
            if (c == 0)
              bar_line(xs[c] + em, xs[c] + em + len, y, em);
            else  // numbers, flush right
              box(xs[c + 1] - em - len * 0.5, y, len * 0.5, em);
          }
        break;
      }
      case Figure::kForm: {
        frame(margin * 0.7, margin * 0.7, w - 1.4 * margin, h - 1.4 * margin,
              4);
        const double em = unit * (0.9 + 0.1 * below(5));
        double y = margin * 1.2;
        bar_line(margin, w * 0.6, y, 2 * em);  // the form's title
        y += 5 * em;
        // frame() changes the context's line width. The frames in the loop pass 2 as well, so the
        // ruled fields, which set no width, keep this one.
        cairo_set_line_width(cr, 2);
        while (y < h - margin * 2) {
          // The values 2 and 3 both go to the default, so half of the entries are ruled fields and
          // a quarter each are tick boxes and writing boxes.
          switch (below(4)) {
            case 0: {  // tick boxes with labels
              // A label ends at most 10 em from its box's left side, inside the 12 em tested for
              // here and short of the next box at 14 em.
              for (double x = margin; x + 12 * em < w - margin; x += 14 * em) {
                frame(x, y - 0.2 * em, 1.4 * em, 1.4 * em, 2);
                bar_line(x + 2 * em, x + (5 + below(6)) * em, y, em);
              }
              y += 3 * em;
              break;
            }
            case 1: {  // a box to write in
              const double bh = (4 + below(8)) * em;
              bar_line(margin, margin + 8 * em, y, em);
              frame(margin, y + 1.8 * em, w - 2 * margin, bh, 2);
              y += bh + 4 * em;
              break;
            }
            default: {  // a label and a ruled field
              const double label = (5 + below(10)) * em;
              bar_line(margin, margin + label, y, em);
              cairo_move_to(cr, margin + label + em, y + em);
              cairo_line_to(cr, w - margin - below(3) * 20 * em, y + em);
              cairo_stroke(cr);
              y += 3 * em;
              break;
            }
          }
        }
        break;
      }
      case Figure::kNoise: {
        const int specks = 2000 + below(8000);
        for (int i = 0; i < specks; ++i) {
          // Radii are 1 to 4 pixels; about one speck in twenty gets up to 11 more.
          const double r = 1 + below(4) + (below(20) == 0 ? below(12) : 0);
          cairo_new_sub_path(cr);
          cairo_arc(cr, below(w), below(h), r, 0, 2 * kPi);
        }
        // The specks are one path filled once; under cairo's default winding rule overlapping
        // circles simply merge.
        cairo_fill(cr);
        for (int i = 0; i < 6; ++i) {  // smudges
          // Partial alpha gives grey instead of black: 0.2 leaves paper at 204. Smudges that
          // overlap grow darker.
          cairo_set_source_rgba(cr, 0, 0, 0, 0.2 + 0.1 * below(4));
          cairo_new_sub_path(cr);
          cairo_arc(cr, below(w), below(h), 20 + below(200), 0, 2 * kPi);
          cairo_fill(cr);
        }
        break;
      }
      case Figure::kMarks: {
        const double em = unit * (0.8 + 0.1 * below(8));
        const double pitch = em * (2 + 0.2 * below(6));
        cairo_set_line_width(cr, std::max(2.0, em / 6));
        // The six shapes below are mirror images of themselves about the row line y, so a row has
        // as much ink above it as below and does not show which way is up.
        for (double y = margin; y < h - margin; y += pitch) {
          const double end =
              below(5) == 0 ? w * (0.3 + 0.1 * below(5)) : w - margin;
          for (double x = margin; x < end; x += em * (1.2 + 0.2 * below(4))) {
            const double r = em * (0.3 + 0.1 * below(3));
            switch (below(6)) {
              case 0:  // a dot
                cairo_new_sub_path(cr);
                cairo_arc(cr, x, y, r * 0.6, 0, 2 * kPi);
                cairo_fill(cr);
                break;
              case 1:  // a ring
                cairo_new_sub_path(cr);
                cairo_arc(cr, x, y, r, 0, 2 * kPi);
                cairo_stroke(cr);
                break;
              case 2:  // a cross
                cairo_move_to(cr, x - r, y - r);
                cairo_line_to(cr, x + r, y + r);
                cairo_move_to(cr, x + r, y - r);
                cairo_line_to(cr, x - r, y + r);
                cairo_stroke(cr);
                break;
              case 3:  // a plus sign
                cairo_move_to(cr, x - r, y);
                cairo_line_to(cr, x + r, y);
                cairo_move_to(cr, x, y - r);
                cairo_line_to(cr, x, y + r);
                cairo_stroke(cr);
                break;
              case 4:  // a tall bar, as far above the row as below
                cairo_move_to(cr, x, y - 1.6 * r);
                cairo_line_to(cr, x, y + 1.6 * r);
                cairo_stroke(cr);
                break;
              default:  // a diamond
                cairo_move_to(cr, x, y - r);
                cairo_line_to(cr, x + r, y);
                cairo_line_to(cr, x, y + r);
                cairo_line_to(cr, x - r, y);
                cairo_close_path(cr);
                cairo_fill(cr);
                break;
            }
          }
        }
        break;
      }
      // Handled before drawing starts; the case is here so that the switch names the value.
      case Figure::kPicture:
        break;
    }
  });
}

GreyPage RenderPicture(int width, int height, std::uint32_t seed) {
  Prng prng(seed);
  GreyPage page{
      width, height,
      std::vector<unsigned char>(static_cast<size_t>(width) * height, 255)};
  // Forty discs painted in order, later ones covering earlier ones, with radii of 50 to 449 and
  // greys of 0 to 199, so each stands out from the white ground.
  for (int k = 0; k < 40; ++k) {
    const int cx = prng.Next() % width, cy = prng.Next() % height;
    const int r = 50 + prng.Next() % 400;
    const auto grey = static_cast<unsigned char>(prng.Next() % 200);
    // The disc's bounding square is clipped to the page, since the centre lies on the page but the
    // disc may reach past its edges.
    for (int y = std::max(0, cy - r); y < std::min(height, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(width, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
          page.pixels[static_cast<size_t>(y) * width + x] = grey;
  }
  return page;
}

// Takes 0, 90, 180 or 270. Another value would be handled as 270, because the last branch does not
// test for it.
GreyPage TurnClockwise(const GreyPage& page, int degrees) {
  if (degrees == 0) return page;
  GreyPage out = page;
  if (degrees == 180) {
    // With no padding between rows, reversing the whole buffer flips rows and columns together,
    // which is a half turn.
    std::reverse(out.pixels.begin(), out.pixels.end());
    return out;
  }
  std::swap(out.width, out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Turned clockwise, the source's left column becomes the top row.
      const int sx = degrees == 90 ? y : page.width - 1 - y;
      // Traced for a page 3 wide and 2 high turned by 90: the result is 2 wide and 3 high, and its
      // pixel (0, 0) comes from x = 0, y = 2 - 1 - 0 = 1, the source's bottom left corner.
      const int sy = degrees == 90 ? page.height - 1 - x : x;
      out.pixels[static_cast<size_t>(y) * out.width + x] =
          page.pixels[static_cast<size_t>(sy) * page.width + sx];
    }
  }
  return out;
}

// Positive degrees lean the page clockwise. The size stays the same, so corners that turn out of
// the frame are lost.
GreyPage Tilt(const GreyPage& page, double degrees) {
  if (degrees == 0) return page;
  // The target starts white, so pixels the rotation does not write look like paper.
  GreyPage out{page.width, page.height,
               std::vector<unsigned char>(page.pixels.size(), 255)};
  // Desc() hands out a writable address and is not const, so the constant page is copied first.
  GreyPage source = page;
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = source.Desc();
  rec.dstimg = out.Desc();
  // The same centre in both images turns the page in place.
  rec.pos1 = IMAGEPOINT{page.width / 2, page.height / 2};
  rec.pos2 = rec.pos1;
  rec.bpp = 8;
  // The record's angle turns the picture counter-clockwise.
  rec.radian = -degrees * kPi / 180.0;
  rec.correct = 1;
  fnSkewmend(&rec);
  return out;
}

void AddScannerLook(GreyPage* page, std::uint32_t seed) {
  Prng prng(seed);
  const int w = page->width, h = page->height;
  // The result goes to its own buffer because the blur reads neighbours that must still hold their
  // old values.
  std::vector<unsigned char> out(page->pixels.size());
  const unsigned char* in = page->pixels.data();
  for (int y = 0; y < h; ++y) {
    const bool inner_row = y > 0 && y + 1 < h;
    const unsigned char* above = in + static_cast<size_t>(y - 1) * w;
    const unsigned char* here = in + static_cast<size_t>(y) * w;
    const unsigned char* under = in + static_cast<size_t>(y + 1) * w;
    for (int x = 0; x < w; ++x) {
      int sum = 0, weight = 0;
      // A shortcut for pixels with all eight neighbours. It gives the same sum as the loop below:
      // the centre counts 4 and the neighbours 1 each, 12 in all.
      if (inner_row && x > 0 && x + 1 < w) {
        sum = above[x - 1] + above[x] + above[x + 1] + here[x - 1] +
              4 * here[x] + here[x + 1] + under[x - 1] + under[x] +
              under[x + 1];
        weight = 12;
      } else {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int yy = y + dy, xx = x + dx;
            // Neighbours off the page are left out of both sum and weight, so edges do not darken:
            // a corner has weight 7, another edge pixel 9.
            if (yy < 0 || xx < 0 || yy >= h || xx >= w) continue;
            const int k = dx == 0 && dy == 0 ? 4 : 1;
            sum += in[static_cast<size_t>(yy) * w + xx] * k;
            weight += k;
          }
        }
      }
      // Two uniform draws: noise of a triangular spread about 6 levels wide.
      const int noise = static_cast<int>(prng.Next() % 11) +
                        static_cast<int>(prng.Next() % 11) - 10;
      // Brightness rises from 0.85 at the left edge to nearly 1 at the right. White paper at x = 0
      // becomes 216.75 before noise, so 206 to 226 after it.
      const double shade = 0.85 + 0.15 * x / w;
      const double v = static_cast<double>(sum) / weight * shade + noise;
      // The clamp comes before the conversion, because turning a double outside 0 to 255 into an
      // unsigned char is undefined.
      out[static_cast<size_t>(y) * w + x] =
          static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
  }
  // The pointer in refers to the old buffer and must not be used as the page's pixels after this.
  page->pixels.swap(out);
}

std::vector<unsigned char> PackBits(const GreyPage& page, int* rowbytes) {
  *rowbytes = (page.width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(*rowbytes) * page.height,
                                  0);
  // Levels below 128 set a bit, and the leftmost pixel is the highest bit of its byte: x = 10 goes
  // to byte 1 with mask 0x20. Unused bits at a row's end stay 0, like paper.
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.pixels[static_cast<size_t>(y) * page.width + x] < 128)
        bits[static_cast<size_t>(y) * *rowbytes + x / 8] |=
            static_cast<unsigned char>(0x80 >> (x & 7));
  return bits;
}

IMAGEDESC RecipeScan::Desc() {
  IMAGEDESC desc = grey.Desc();
  // bits holds either the 1-bit or the 24-bit form. Height and rectangle come from the grey page
  // in both cases, and the descriptor carries no depth, so the caller takes that from the recipe.
  if (!bits.empty()) {
    desc.addr = bits.data();
    desc.rowbytes = bit_rowbytes;
  }
  return desc;
}

RecipeScan DrawRecipe(const PageRecipe& recipe) {
  const TextStyle& style = recipe.style;
  const GreyPage upright =
      recipe.text
          ? RenderTextPage(style, recipe.seed)
          : RenderFigurePage(
                recipe.figure, static_cast<int>(style.width_inches * style.dpi),
                static_cast<int>(style.height_inches * style.dpi), recipe.seed);
  RecipeScan scan;
  // The quarter turn comes first, so the tilt works on the page in its final shape. The scanner
  // look follows both, which keeps its shading running across the scan from left to right whatever
  // the turn.
  scan.grey = Tilt(TurnClockwise(upright, recipe.turn), recipe.tilt);
  AddScannerLook(&scan.grey, recipe.seed);
  // Packing works on the finished grey scan, so blur, shade and noise decide which edge pixels
  // turn black.
  if (recipe.bpp == 1) scan.bits = PackBits(scan.grey, &scan.bit_rowbytes);
  if (recipe.bpp == 24) {
    // Cream paper, and ink that leans to blue.
    scan.bit_rowbytes = scan.grey.width * 3;
    scan.bits.resize(scan.grey.pixels.size() * 3);
    // Level 216 becomes the bytes 207, 213 and 255, and level 0 becomes 0, 0 and 40. The min stops
    // the third byte from wrapping round for levels above 215.
    for (std::size_t i = 0; i < scan.grey.pixels.size(); ++i) {
      const int g = scan.grey.pixels[i];
      scan.bits[3 * i] = static_cast<unsigned char>(g - g / 24);
      scan.bits[3 * i + 1] = static_cast<unsigned char>(g - g / 64);
      scan.bits[3 * i + 2] = static_cast<unsigned char>(std::min(255, g + 40));
    }
  }
  return scan;
}

// These names must match the set names given to add_turns below; asking OrientationRecipes for a
// name it does not use gives an empty list.
std::vector<std::string> OrientationSetNames() {
  return {"latin",    "typewriter", "colour", "cyrillic-greek", "hebrew",
          "japanese", "headline",   "blocks", "table",          "form",
          "picture",  "noise",      "marks"};
}

std::vector<PageRecipe> OrientationRecipes(const std::string& set) {
  std::vector<PageRecipe> recipes;
  // Counts up for recipes that are really added. Sets filtered out and fonts not installed take no
  // seeds, so a page can get another seed, and with it another tilt and content, when a single set
  // is asked for than in the full list.
  std::uint32_t seed = 101;
  // Every turn of one upright page, the depth and tilt varying with the
  // seed.
  auto add_turns = [&](const std::string& set_name, const std::string& name,
                       const PageRecipe& base) {
    // An empty set name selects everything.
    if (!set.empty() && set != set_name) return;
    for (int turn : {0, 90, 180, 270}) {
      PageRecipe r = base;
      r.set = set_name;
      r.turn = turn;
      r.seed = seed++;
      // Seeds start odd and a page takes four of them, so turns 0 and 180 come out at 8 bits and
      // turns 90 and 270 at 1 bit. Recipes set to 24 bits keep that depth.
      if (r.bpp != 24) r.bpp = r.seed % 2 ? 8 : 1;
      // Gives -3.0 to +3.0 degrees. For seed 101: 3737 % 61 = 16, and 16 - 30 wraps round in
      // unsigned arithmetic until the cast makes it -14, so the tilt is -1.4.
      r.tilt = static_cast<int>(r.seed * 37 % 61 - 30) / 10.0;
      r.name = name + " turn " + std::to_string(turn) + " " +
               std::to_string(r.bpp) + " bit";
      recipes.push_back(r);
    }
  };
  auto text = [](const char* font, double points, int columns,
                 double spacing = 1.3, Script script = Script::kLatin) {
    PageRecipe r;
    r.style.font = font;
    r.style.points = points;
    r.style.columns = columns;
    r.style.line_spacing = spacing;
    r.style.script = script;
    return r;
  };
  auto named = [](const PageRecipe& r) {
    return std::string(r.style.font) + " " +
           std::to_string(static_cast<int>(r.style.points)) + " pt" +
           (r.style.columns > 1 ? " 2 columns" : "");
  };
  struct Face {
    const char* font;
    double points;
    int columns;
  };
  const Face latin[] = {{"DejaVu Sans", 10, 1},
                        {"DejaVu Serif", 11, 2},
                        {"DejaVu Sans Mono", 10, 1},
                        {"DejaVu Sans Condensed", 9, 2},
                        {"DejaVu Serif Condensed", 10, 1},
                        {"Nimbus Roman", 11, 1},
                        {"Nimbus Roman", 9, 2},
                        {"Nimbus Sans", 10, 1},
                        {"Nimbus Sans Narrow", 10, 2},
                        {"C059", 11, 1},
                        {"P052", 10, 2},
                        {"URW Bookman", 10, 1},
                        {"URW Gothic", 11, 1},
                        {"Z003", 14, 1},
                        {"Noto Mono", 10, 1},
                        {"Nimbus Mono PS", 8, 2}};
  for (const Face& f : latin) {
    // Without this check cairo would draw the page in a substitute face under the wrong name. The
    // list is therefore shorter where fonts are missing.
    if (!FontPresent(f.font)) continue;
    const PageRecipe r = text(f.font, f.points, f.columns);
    add_turns("latin", named(r), r);
  }
  // Typewritten pages: a Courier-like face, double spaced, scanned at
  // 480 dpi (about 4000 pixels wide), the file telling the truth, nothing
  // or a wrong 72 dpi; and a 300 dpi page.
  for (const char* font : {"Nimbus Mono PS", "DejaVu Sans Mono"}) {
    if (!FontPresent(font)) continue;
    for (int tag : {480, 0, 72}) {
      PageRecipe r = text(font, 12, 1, 2.0);
      r.style.dpi = 480;
      r.dpi_tag = tag;
      add_turns("typewriter",
                std::string(font) + " 480 dpi, tagged " + std::to_string(tag),
                r);
      // The second face gets the first tag alone; the three tags are tried with the first face.
      if (std::string(font) == "DejaVu Sans Mono") break;
    }
    add_turns("typewriter", std::string(font) + " 300 dpi",
              text(font, 12, 1, 2.0));
  }
  for (const char* font : {"DejaVu Sans", "DejaVu Serif"}) {
    add_turns("cyrillic-greek", std::string("Cyrillic ") + font,
              text(font, 10, 1, 1.3, Script::kCyrillic));
    add_turns("cyrillic-greek", std::string("Greek ") + font,
              text(font, 10, 1, 1.3, Script::kGreek));
  }
  // Scripts whose letters do not put more ink above than below.
  auto unsure = [&](PageRecipe r) {
    r.must_be_unsure = true;
    return r;
  };
  for (int columns : {1, 2}) {
    add_turns(
        "hebrew",
        std::string("Hebrew DejaVu Sans") + (columns > 1 ? " 2 columns" : ""),
        unsure(text("DejaVu Sans", 11, columns, 1.3, Script::kHebrew)));
    // Guards the Japanese pages alone; the Hebrew and headline pages are added either way.
    if (FontPresent("Droid Sans Fallback"))
      add_turns("japanese",
                std::string("Japanese Droid Sans Fallback") +
                    (columns > 1 ? " 2 columns" : ""),
                unsure(text("Droid Sans Fallback", 10, columns, 1.5,
                            Script::kJapanese)));
    // The size is 11 points for one column and 10 for two.
    add_turns(
        "headline",
        std::string("headline script") + (columns > 1 ? " 2 columns" : ""),
        unsure(text("", 12 - columns, columns, 1.5, Script::kHeadline)));
  }
  // Colour scans at 24 bits: text of three faces, a picture and a page of
  // bars, each turned four ways.
  auto colour = [](PageRecipe r) {
    r.bpp = 24;
    return r;
  };
  for (const char* font : {"DejaVu Serif", "DejaVu Sans", "Nimbus Roman"}) {
    if (!FontPresent(font)) continue;
    add_turns("colour", std::string(font) + " in colour",
              colour(text(font, 10, 1)));
  }
  for (Figure figure : {Figure::kPicture, Figure::kBlocks}) {
    PageRecipe r;
    r.text = false;
    r.figure = figure;
    r.must_be_unsure = true;
    add_turns("colour", std::string(FigureName(figure)) + " in colour",
              colour(r));
  }
  for (Figure figure : {Figure::kBlocks, Figure::kTable, Figure::kForm,
                        Figure::kPicture, Figure::kNoise, Figure::kMarks}) {
    // The two copies have the same names and differ in their seeds, which give them different
    // content and tilt.
    for (int copy = 0; copy < 2; ++copy) {
      PageRecipe r;
      r.text = false;
      r.figure = figure;
      r.must_be_unsure = true;
      add_turns(FigureName(figure), FigureName(figure), r);
    }
  }
  return recipes;
}

}  // namespace skewmend::test
