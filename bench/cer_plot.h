// Character error rate against SNR as an SVG picture: one panel per
// condition, one curve per decoder, CER on a logarithmic scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Turns sets of (SNR, CER) points into one SVG file, written front to back in a single pass. A
// caller fills curves, groups them into panels and hands the lot to write_svg, which keeps no
// state between calls. Each panel gets its own SNR range from its points, while the CER scale is
// the same for all, so panels compare by height. Within a panel the order is grid, curves, legend,
// because SVG paints later elements over earlier ones.
struct Curve {
  std::string label;
  std::string colour;
  bool dashed = false;
  std::vector<std::pair<double, double>> points;  // SNR dB, CER (0..1)
};

struct Panel {
  std::string title;
  std::vector<Curve> curves;
};

// Heading, titles, labels and colours go into the markup unescaped, so they must already be valid
// XML text, with no bare & or <. An existing file at the path is overwritten.
inline bool write_svg(const std::string& path, const std::string& heading, const std::vector<Panel>& panels) {
  constexpr int kColumns = 3, kW = 360, kH = 270, kLeft = 58, kRight = 12, kTop = 34, kBottom = 40;
  constexpr double kFloor = 1e-4;  // 0.01 %: a CER of 0 is drawn here
  // Rounds up, so a part-filled row still gets its height: 7 panels give (7 + 2) / 3 = 3 rows.
  const int rows = static_cast<int>((panels.size() + kColumns - 1) / kColumns);
  const int width = kColumns * kW, height = rows * kH + 60;
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "font-family=\"sans-serif\" font-size=\"11\">\n", width, height);
  std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  std::fprintf(f, "<text x=\"10\" y=\"20\" font-size=\"14\">%s</text>\n", heading.c_str());
  std::fprintf(f, "<text x=\"10\" y=\"38\" fill=\"#555\">CER (log scale) against SNR in 3000 Hz; "
                  "a CER of 0 is drawn on the bottom line (0.01 %%)</text>\n");
  for (size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    // Panels fill row by row: p = 4 lands in column 1, row 1, so ox = 360 and oy = 50 + 270 = 320.
    const int ox = static_cast<int>(p % kColumns) * kW, oy = 50 + static_cast<int>(p / kColumns) * kH;
    const int pw = kW - kLeft - kRight, ph = kH - kTop - kBottom;
    double lo = 1e9, hi = -1e9;
    for (const auto& c : panel.curves)
      for (const auto& [s, v] : c.points) lo = std::min(lo, s), hi = std::max(hi, s);
    // A single SNR value would make the range zero and x() divide by it; a 1 dB range avoids that.
    if (lo >= hi) hi = lo + 1;
    auto x = [&](double s) { return ox + kLeft + (s - lo) / (hi - lo) * pw; };
    auto y = [&](double v) {
      // The clamp comes before the logarithm, as log10(0) is minus infinity. With ph = 196 a
      // decade takes 49 units, so a CER of 0.01 lies 98 below the top.
      const double l = std::log10(std::max(v, kFloor));
      return oy + kTop + (0.0 - l) / (0.0 - std::log10(kFloor)) * ph;
    };
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" font-weight=\"bold\">%s</text>\n", ox + kLeft, oy + 20,
                 panel.title.c_str());
    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>\n",
                 ox + kLeft, oy + kTop, pw, ph);
    // The decades 0 to -4 match kFloor and the five labels, indexed by -d; change all three
    // together.
    for (int d = 0; d >= -4; --d) {
      const double yy = y(std::pow(10.0, d));
      std::fprintf(f, "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", ox + kLeft,
                   ox + kLeft + pw, yy, yy);
      const char* labels[] = {"100%", "10%", "1%", "0.1%", "0.01%"};
      std::fprintf(f, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", ox + kLeft - 4, yy + 4, labels[-d]);
    }
    // Keeps the labels from crowding: -13 to -5 dB spans 8, so the step is 2 and the first grid
    // line is at ceil(-6.5) * 2 = -12.
    const double step = (hi - lo) > 12 ? 5 : (hi - lo) > 5 ? 2 : 1;
    for (double s = std::ceil(lo / step) * step; s <= hi + 1e-9; s += step) {
      std::fprintf(f, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#ddd\"/>\n", x(s), x(s), oy + kTop,
                   oy + kTop + ph);
      std::fprintf(f, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%g</text>\n", x(s), oy + kTop + ph + 14, s);
    }
    std::fprintf(f, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">SNR dB</text>\n", ox + kLeft + pw / 2,
                 oy + kTop + ph + 30);
    int entries = 0;
    for (const auto& c : panel.curves) {
      if (c.points.empty()) continue;
      // Counted here because the legend's box is drawn before its rows and needs its height first.
      ++entries;
      std::string d;
      for (const auto& [s, v] : c.points) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", d.empty() ? "M" : " L", x(s), y(v));
        d += buf;
      }
      std::fprintf(f, "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.8\"%s/>\n", d.c_str(),
                   c.colour.c_str(), c.dashed ? " stroke-dasharray=\"5,3\"" : "");
      // A path of one point draws no line, so the circles are what make a lone measurement
      // visible.
      for (const auto& [s, v] : c.points)
        std::fprintf(f, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>\n", x(s), y(v), c.colour.c_str());
    }
    // The legend over the curves, top right.
    const int lx = ox + kLeft + pw - 130;
    std::fprintf(f, "<rect x=\"%d\" y=\"%d\" width=\"126\" height=\"%d\" fill=\"white\" fill-opacity=\"0.85\"/>\n",
                 lx - 4, oy + kTop + 4, 13 * entries + 4);
    int legend = 0;
    for (const auto& c : panel.curves) {
      if (c.points.empty()) continue;
      // Skips empty curves as the count did, so rows fit the box: with 4 entries it spans 4 to 60
      // below the frame's top, and the last baseline is at 55.
      const int ly = oy + kTop + 16 + 13 * legend++;
      std::fprintf(f, "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"%s/>\n",
                   lx, lx + 18, ly - 4, ly - 4, c.colour.c_str(), c.dashed ? " stroke-dasharray=\"5,3\"" : "");
      std::fprintf(f, "<text x=\"%d\" y=\"%d\">%s</text>\n", lx + 22, ly, c.label.c_str());
    }
  }
  std::fprintf(f, "</svg>\n");
  // Buffered output may reach the disk only at the close, so an error such as a full disk can
  // first show here.
  return std::fclose(f) == 0;
}

}  // namespace bench
