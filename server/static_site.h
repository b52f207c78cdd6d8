#pragma once
// The browser version's site: a request's path to one file of the site folder, or why not. No
// database and no network, so a stopped database never holds the page.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/report.h"

namespace nad::server {

struct SiteFile {
  int status = 200; // 200, or 400 / 404 with nothing else set
  std::filesystem::path path;
  std::string type;     // Content-Type
  std::string encoding; // "br", "gzip" or empty: the Content-Encoding of `path`
  bool varies = false;  // a compressed twin lies beside it: caches must key on Accept-Encoding
};

// The Content-Security-Policy of the site's HTML.
extern const char kPageSecurityPolicy[];

class StaticSite {
public:
  // The folder must be there; its real path is what every file must stay inside.
  static Result<StaticSite> open(const std::string &folder);

  // `path` is the request target's path (without the query). Percent-decoded once; NUL or other
  // control bytes are 400; a segment starting with '.' (dotfiles, "." and "..") and whatever
  // resolves outside the folder (a symbolic link out) are 404; "/" and folders give index.html.
  // NAME.br or NAME.gz is served instead of NAME when the client accepts that encoding.
  SiteFile find(std::string_view path, std::string_view acceptEncoding) const;

private:
  explicit StaticSite(std::filesystem::path root) : root_(std::move(root)) {}
  bool inside(const std::filesystem::path &real) const;
  std::filesystem::path root_; // real path
};

// Whether an Accept-Encoding header accepts `coding` (a q of 0 refuses it; "*" stands for any).
bool acceptsEncoding(std::string_view acceptEncoding, std::string_view coding);

// "%2e%2E/a%20b" -> "../a b"; nullopt-like empty Result for a broken escape.
Result<std::string> percentDecoded(std::string_view text);

} // namespace nad::server
