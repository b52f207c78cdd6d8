// The page's fonts (hinting, every layout feature but kerning and the characters the game never
// draws taken out, web/CMakeLists.txt) hold to the desktop's: the browser's text renderer draws
// every caption the same from either. Each font at the game's size draws every code point the
// kept list names (tools/site/font_chars.txt) as the desktop's file does, one at a time and in
// pairs (kerning), and the game's own Czech texts; coverage and extent must match. Every other
// code point draws as the missing-glyph box.
//   font_check DESKTOP_FONT_DIR WEB_FONT_DIR FONT_CHARS
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "platform/web/stb_text.h"

namespace {

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// pyftsubset's --unicodes-file: hexadecimal code points or ranges (U+0020-007E), '#' comments.
bool readRanges(const char *file, Ranges &out) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    while (words >> word) {
      if (word.rfind("U+", 0) == 0) word.erase(0, 2);
      const std::size_t dash = word.find('-');
      try {
        const auto first = static_cast<char32_t>(std::stoul(word.substr(0, dash), nullptr, 16));
        const auto last =
            dash == std::string::npos ? first : static_cast<char32_t>(std::stoul(word.substr(dash + 1), nullptr, 16));
        out.emplace_back(first, last);
      } catch (const std::exception &) {
        return false;
      }
    }
  }
  return !out.empty();
}

bool kept(const Ranges &ranges, char32_t c) {
  for (const auto &[first, last] : ranges)
    if (c >= first && c <= last) return true;
  return false;
}

} // namespace

int main(int argc, char **argv) {
  Ranges ranges;
  if (argc != 4) {
    std::fprintf(stderr, "usage: font_check DESKTOP_FONT_DIR WEB_FONT_DIR FONT_CHARS\n");
    return 2;
  }
  if (!readRanges(argv[3], ranges)) {
    std::fprintf(stderr, "font_check: cannot read the kept characters from %s\n", argv[3]);
    return 1;
  }
  std::unique_ptr<nad::StbText> desktopFonts, webFonts;
  try {
    desktopFonts = std::make_unique<nad::StbText>(argv[1]);
    webFonts = std::make_unique<nad::StbText>(argv[2]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "font_check: %s (the page's fonts come from scripts/web --build)\n", e.what());
    return 1;
  }
  nad::StbText &desktop = *desktopFonts, &web = *webFonts;
  // Every kept code point; one the desktop's fonts lack draws as their missing-glyph box alike.
  std::vector<std::string> texts = {"Krásne prožití Vánočních svátku přejí",
                                    "Dárku dodáno : 0",
                                    "Rychlost : 25 Km/h",
                                    "Music : ON",
                                    "Bodů : 0",
                                    "Čas   : 129",
                                    "AVAWAYTaTeToLTP.Yo\"ff",
                                    "… — × ČŘŠŽŤĎŇÚŮÝÁÉĚÍÓ"};
  // Others: the box, as a code point no font has draws it.
  std::vector<std::string> dropped;
  for (char32_t cp = 0x20; cp < 0xD800; ++cp) {
    std::string text;
    nad::utf8::append(text, cp);
    (kept(ranges, cp) ? texts : dropped).push_back(text);
  }
  for (char32_t a = 0x20; a < 0x180; ++a) {
    std::string row;
    for (char32_t b = 0x20; b < 0x180; ++b) {
      nad::utf8::append(row, a);
      nad::utf8::append(row, b);
      row += ' ';
    }
    texts.push_back(row);
  }
  int differ = 0;
  nad::TextImage a, b;
  for (nad::Font font : {nad::Font::Default, nad::Font::LabelBig, nad::Font::TableSerif}) {
    if (desktop.lineHeight(font) != web.lineHeight(font)) ++differ;
    for (const std::string &t : texts) {
      desktop.render(font, t, a);
      web.render(font, t, b);
      if (a.w != b.w || a.h != b.h || a.coverage != b.coverage) {
        if (++differ <= 5) std::fprintf(stderr, "font %d draws \"%s\" otherwise\n", int(font), t.c_str());
      }
    }
    nad::TextImage box;
    web.render(font, "\xEF\xBF\xBF", box); // U+FFFF, never a character
    for (const std::string &t : dropped) {
      web.render(font, t, b);
      if (b.w != box.w || b.h != box.h || b.coverage != box.coverage) {
        if (++differ <= 5)
          std::fprintf(stderr, "font %d draws the dropped \"%s\" as more than the box\n", int(font), t.c_str());
      }
    }
  }
  std::printf("%zu kept texts in 3 fonts: %d drawn otherwise; %zu dropped code points drawn as the box\n", texts.size(),
              differ, dropped.size());
  return differ == 0 ? 0 : 1;
}
