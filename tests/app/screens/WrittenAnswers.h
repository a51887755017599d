#pragma once
// Answers written by hand for the end-to-end runs: the digits of a single-line stroke font of the
// hershey-fonts-data package, scaled to a child's handwriting on the answer board, as the host's replay file of
// pointer lines ("N down X Y", "N move X Y", "N up X Y") that a headless run plays frame by frame.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qz::written {

using Stroke = std::vector<std::pair<double, double>>;
using Glyph = std::vector<Stroke>;

/// The ten digit glyphs of a .jhf font (glyphs in ASCII order from the space), in font units (y down); empty when
/// the file cannot be read.
inline std::vector<Glyph> readDigits(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> records;
  std::string line, record;
  // A record may continue on the next lines: it holds 2 characters per vertex after its 8-character head.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (record.empty()) {
      record = line;
    } else {
      record += line;
    }
    if (record.size() < 8) continue;
    int vertices = std::atoi(record.substr(5, 3).c_str());
    if (int(record.size()) >= 8 + 2 * vertices) {
      records.push_back(record);
      record.clear();
    }
  }
  std::vector<Glyph> digits;
  for (int d = 0; d < 10; ++d) {
    size_t at = size_t('0' + d - ' ');
    if (at >= records.size()) return {};
    const std::string& r = records[at];
    int vertices = std::atoi(r.substr(5, 3).c_str());
    Glyph g(1);
    // After the left and right bounds, pairs of coordinates offset by 'R'; " R" lifts the pen.
    for (int v = 1; v < vertices; ++v) {
      char cx = r[8 + 2 * v], cy = r[9 + 2 * v];
      if (cx == ' ' && cy == 'R') {
        g.emplace_back();
        continue;
      }
      g.back().emplace_back(double(cx - 'R'), double(cy - 'R'));
    }
    digits.push_back(g);
  }
  return digits;
}

/// Appends the replay lines that write `number` (its decimal digits) from frame `frame` on, the first digit's
/// top-left corner at design point (x, y), `scale` design units per font unit; answers the frame after the last
/// line. Points follow every 4 design units along a stroke, `movesPerFrame` of them a frame (each move is
/// painted and recorded on its own; the frames only show them).
inline int64_t writeNumber(std::string& out, const std::vector<Glyph>& digits, long number, double x, double y,
                           double scale, int64_t frame, int movesPerFrame = 2) {
  std::string text = std::to_string(number);
  char line[96];
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = digits[size_t(text[i] - '0')];
    double left = x + double(i) * 24 * scale, top = y;
    for (const Stroke& s : g) {
      if (s.empty()) continue;
      auto at = [&](std::pair<double, double> p) {
        return std::pair<double, double>{left + (p.first + 10) * scale, top + (p.second + 12) * scale};
      };
      std::pair<double, double> p = at(s[0]);
      std::snprintf(line, sizeof line, "%lld down %.1f %.1f\n", (long long)frame, p.first, p.second);
      out += line;
      int moves = 0;
      for (size_t k = 1; k < s.size(); ++k) {
        std::pair<double, double> a = at(s[k - 1]), b = at(s[k]);
        double length = std::hypot(b.first - a.first, b.second - a.second);
        int steps = std::max(1, int(length / 4));
        for (int t = 1; t <= steps; ++t) {
          double f = double(t) / steps;
          if (++moves % movesPerFrame == 0) ++frame;
          std::snprintf(line, sizeof line, "%lld move %.1f %.1f\n", (long long)frame, a.first + (b.first - a.first) * f,
                        a.second + (b.second - a.second) * f);
          out += line;
        }
      }
      p = at(s.back());
      ++frame;
      std::snprintf(line, sizeof line, "%lld up %.1f %.1f\n", (long long)frame, p.first, p.second);
      out += line;
      frame += 2;
    }
  }
  return frame;
}

}  // namespace qz::written
