// The "mixed" scene of the line benchmarks: paragraphs of English and Hebrew words with digits and punctuation
// from a fixed seed, and Pango laying them out in DejaVu Sans at the scene's size and width (when its development
// package is installed: QZ_HAVE_PANGO).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#if QZ_HAVE_PANGO
#include <pango/pangoft2.h>
#endif

namespace qz::textbench {

constexpr int32_t kSizePx = 16, kWidthPx = 300, kParagraphs = 250, kWordsPerParagraph = 330;

inline std::vector<std::u16string> paragraphs() {
  const std::vector<std::u16string> words = {
      u"office", u"efficient", u"Wave", u"AVATAR", u"Today", u"the", u"of", u"and", u"a", u"river", u"morning,",
      u"quietly", u"people", u"Paris.", u"3.5", u"2026", u"(fifty)", u"well-known", u"\u05E9\u05DC\u05D5\u05DD",
      u"\u05E2\u05D5\u05DC\u05DD", u"\u05E1\u05E4\u05E8", u"\u05D9\u05D5\u05DD", u"\u05D8\u05D5\u05D1,"};
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::vector<std::u16string> out;
  for (int32_t p = 0; p < kParagraphs; ++p) {
    std::u16string text;
    for (int32_t i = 0; i < kWordsPerParagraph; ++i) {
      if (i > 0) text += u' ';
      text += words[pick(rng)];
    }
    out.push_back(text);
  }
  return out;
}

#if QZ_HAVE_PANGO
/// Pango over the same paragraphs; layOut gives the number of lines.
struct Reference {
  PangoFontMap* map;
  PangoContext* context;
  PangoLayout* layout;
  std::vector<std::string> texts;
  explicit Reference(const std::vector<std::u16string>& paragraphs) {
    map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    context = pango_font_map_create_context(map);
    // Unrounded glyph positions, as ours: rounded ones move Pango's breaks.
    pango_context_set_round_glyph_positions(context, FALSE);
    layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, kSizePx * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, kWidthPx * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    for (const std::u16string& p : paragraphs) {
      gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(p.data()), long(p.size()), nullptr, nullptr,
                                    nullptr);
      texts.emplace_back(utf8);
      g_free(utf8);
    }
  }
  ~Reference() {
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
  }
  int64_t layOut() {
    int64_t lines = 0;
    for (const std::string& t : texts) {
      pango_layout_set_text(layout, t.c_str(), int(t.size()));
      lines += pango_layout_get_line_count(layout);
    }
    return lines;
  }
  /// The UTF-16 index where each line of each paragraph starts (untimed).
  std::vector<std::vector<int32_t>> lineStarts() {
    std::vector<std::vector<int32_t>> out;
    for (const std::string& t : texts) {
      pango_layout_set_text(layout, t.c_str(), int(t.size()));
      std::vector<int32_t>& starts = out.emplace_back();
      for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
        const int byte = static_cast<PangoLayoutLine*>(l->data)->start_index;
        int32_t units = 0;
        for (int k = 0; k < byte; ++k) {
          const auto c = static_cast<unsigned char>(t[size_t(k)]);
          if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        }
        starts.push_back(units);
      }
    }
    return out;
  }
};
#endif

/// Prints how many lines of the scene start where the reference's do; false (with a message) when a paragraph's
/// lines differ in more than 2 % of the lines or the reference gave no lines.
inline bool lineStartsAgree(const std::vector<std::vector<int32_t>>& ours,
                            const std::vector<std::vector<int32_t>>& reference) {
  int64_t same = 0, total = 0, paragraphsAlike = 0;
  for (size_t p = 0; p < reference.size(); ++p) {
    total += int64_t(reference[p].size());
    if (p < ours.size() && ours[p] == reference[p]) ++paragraphsAlike;
    for (size_t k = 0; p < ours.size() && k < reference[p].size() && k < ours[p].size(); ++k) {
      if (ours[p][k] != reference[p][k]) break;  // later lines follow from the first that differs
      ++same;
    }
  }
  std::printf("mixed: %lld of %lld lines start where Pango's do (before a paragraph's first difference); %lld of "
              "%zu paragraphs alike\n",
              static_cast<long long>(same), static_cast<long long>(total), static_cast<long long>(paragraphsAlike),
              reference.size());
  if (total > 0 && (total - same) * 50 <= total) return true;
  std::fprintf(stderr, "line starts differ in more than 2%% of the lines\n");
  return false;
}

/// Prints both line counts of the scene; false (with a message) when they differ by more than 2 %.
inline bool lineCountsAgree(const char* ours, int64_t lines, int64_t reference) {
  std::printf("mixed: %lld lines (%s), %lld lines (Pango)\n", static_cast<long long>(lines), ours,
              static_cast<long long>(reference));
  if (std::llabs(lines - reference) * 50 <= reference) return true;
  std::fprintf(stderr, "line counts differ by more than 2%%\n");
  return false;
}

}  // namespace qz::textbench
