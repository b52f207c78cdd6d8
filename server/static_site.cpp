/*
 * Serves the site's files from one folder. open resolves the folder to its real path, and find
 * maps a request path to a regular file inside it, with its content type and a precompressed twin
 * when the client accepts one. percentDecoded and acceptsEncoding handle the path and the
 * Accept-Encoding header for find. A refusal is a SiteFile carrying only a status: 400 for a
 * malformed path, 404 for anything missing, dot-named or outside the folder.
 */
#include "server/static_site.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

namespace nad::server {

namespace fs = std::filesystem;

// Scripts, styles, connections, workers and the manifest may come only from the site's own origin,
// and frame-ancestors 'none' keeps its pages out of any frame.
const char kPageSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; media-src 'self' blob:; worker-src 'self'; manifest-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'";

namespace {

// The types the browser needs for each of the site's files; the rest are plain bytes.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {{"html", "text/html; charset=utf-8"},
                                                                    {"js", "text/javascript; charset=utf-8"},
                                                                    {"wasm", "application/wasm"},
                                                                    {"data", "application/octet-stream"},
                                                                    {"webmanifest", "application/manifest+json"},
                                                                    {"json", "application/json"},
                                                                    {"mp3", "audio/mpeg"},
                                                                    {"mid", "audio/midi"},
                                                                    {"png", "image/png"},
                                                                    {"svg", "image/svg+xml"},
                                                                    {"ico", "image/x-icon"},
                                                                    {"ttf", "font/ttf"},
                                                                    {"css", "text/css; charset=utf-8"},
                                                                    {"txt", "text/plain; charset=utf-8"}};

// extension() includes the dot, hence the size + 1. The match is case-sensitive, so "x.PNG" is
// served as plain bytes.
std::string_view typeOf(const fs::path &file) {
  const std::string ext = file.extension().string();
  for (const auto &[e, type] : kTypes)
    if (ext.size() == e.size() + 1 && ext.substr(1) == e) return type;
  return "application/octet-stream";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The error_code form returns false instead of throwing for a path that cannot be inspected.
bool isRegularFile(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

SiteFile refused(int status) {
  SiteFile f;
  f.status = status;
  return f;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

} // namespace

// "%2F" becomes '/', and find splits only after decoding, so an encoded slash separates segments
// like a plain one. A '%' without two hex digits after it, as in a trailing "%4", fails. '+' is
// kept as it is.
Result<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return Result<std::string>::Failed("a broken percent escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// A named coding overrides "*": for "gzip;q=0, *" and the coding gzip, the result is false. q only
// counts as zero or not zero, and a repeated name keeps its last entry. coding must be given in
// lower case.
bool acceptsEncoding(std::string_view header, std::string_view coding) {
  bool any = false, named = false, namedOk = false;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    double q = 1;
    const std::size_t semi = item.find(';');
    if (semi != std::string_view::npos) {
      std::string_view param = trimmed(item.substr(semi + 1));
      item = item.substr(0, semi);
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        // "0", "0.0", "0.000": refused; anything else accepts.
        param.remove_prefix(2);
        // "0.5" has a digit other than 0, so it accepts. An empty value after "q=" has no such
        // character, so it refuses.
        q = param.find_first_not_of("0.") == std::string_view::npos ? 0 : 1;
      }
    }
    const std::string name = lowered(trimmed(item));
    if (name == coding) {
      named = true;
      namedOk = q > 0;
    } else if (name == "*") {
      any = q > 0;
    }
  }
  return named ? namedOk : any;
}

// canonical resolves symlinks and "..", so root_ is the real path that inside compares against.
Result<StaticSite> StaticSite::open(const std::string &folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real, ec))
    return Result<StaticSite>::Failed("the site folder " + folder + " is not there");
  return StaticSite(real);
}

// Compares whole path elements, so a root "/a/site" does not contain "/a/site2/x". The root itself
// is not inside, because at would be at the end.
bool StaticSite::inside(const fs::path &real) const {
  const auto [rootEnd, at] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
  return rootEnd == root_.end() && at != real.end();
}

SiteFile StaticSite::find(std::string_view path, std::string_view acceptEncoding) const {
  const Result<std::string> decoded = percentDecoded(path);
  if (!decoded.ok()) return refused(400);
  const std::string &text = decoded.value();
  if (text.empty() || text.front() != '/') return refused(400);
  // Checked after decoding, so "%00" and other encoded control bytes are refused too.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return refused(400);
  fs::path wanted = root_;
  // Empty segments, as in "//", are skipped. Any segment starting with '.' is refused before the
  // file system is touched, which covers ".", ".." and hidden files.
  for (std::size_t at = 1; at <= text.size();) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    const std::string_view segment = std::string_view(text).substr(at, slash - at);
    if (!segment.empty() && segment.front() == '.') return refused(404);
    if (!segment.empty()) wanted /= segment;
    at = slash + 1;
  }
  std::error_code ec;
  if (fs::is_directory(wanted, ec)) wanted /= "index.html";
  // A symlink inside the folder that leads out resolves to a path outside root_, so the inside
  // check refuses it.
  const fs::path real = fs::canonical(wanted, ec);
  if (ec || !inside(real) || !isRegularFile(real)) return refused(404);

  SiteFile file;
  file.path = real;
  file.type = typeOf(real);
  // A compressed twin of the same file, made by the site's build; it must stay inside too.
  for (const auto &[coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
    fs::path twin = real;
    twin += suffix;
    const fs::path realTwin = fs::canonical(twin, ec);
    if (ec || !inside(realTwin) || !isRegularFile(realTwin)) continue;
    file.varies = true;
    if (file.encoding.empty() && acceptsEncoding(acceptEncoding, coding)) {
      file.encoding = coding;
      file.path = realTwin;
    }
  }
  return file;
}

} // namespace nad::server
