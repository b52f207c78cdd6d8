#include "server/api.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "server/base64.h"

namespace nad::server {
namespace {

using nlohmann::json;

template <class T> Result<T> refused(std::string reason) { return Result<T>::Failed(std::move(reason)); }

// Blanks a name may have around it: the space and Unicode's other space separators.
bool isBlank(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Letters that draw nothing: the Hangul fillers and the blank Braille pattern, which pass for a
// name that is not there.
bool isFiller(char32_t c) { return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800; }

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr int kMaxMarks = 2;

bool isPictographic(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// An emoji's own modifiers (the presentation selector, the skin tones) between it and a joiner.
bool modifiesEmoji(char32_t c) { return c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF); }

// The joiner at `at` has an emoji, perhaps with its modifiers, before it and one after it.
bool joinsEmoji(std::u32string_view codes, size_t at) {
  size_t before = at;
  while (before > 0 && modifiesEmoji(codes[before - 1])) --before;
  return before > 0 && isPictographic(codes[before - 1]) && at + 1 < codes.size() && isPictographic(codes[at + 1]);
}

// Valid UTF-8 in Normalization Form C, as code points.
std::u32string composed(std::string_view text) {
  utf8proc_uint8_t *nfc = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &nfc, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::string_view normal = length >= 0 ? std::string_view(reinterpret_cast<const char *>(nfc),
                                                                 static_cast<size_t>(length))
                                              : text; // only out of memory, as the text is valid
  std::u32string codes;
  for (size_t at = 0; at < normal.size();) {
    const utf8::Char c = utf8::decode(normal, at);
    codes.push_back(c.code);
    at += c.length;
  }
  std::free(nfc);
  return codes;
}

Result<json> parseObject(std::string_view body) {
  if (body.size() > kMaxBody) return refused<json>("the body is over its limit");
  json j = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return refused<json>("the body is not valid JSON");
  if (!j.is_object()) return refused<json>("the body is not a JSON object");
  return j;
}

Result<std::string> stringField(const json &j, const char *name) {
  const auto it = j.find(name);
  if (it == j.end()) return refused<std::string>(std::string("'") + name + "' is missing");
  if (!it->is_string()) return refused<std::string>(std::string("'") + name + "' is not a string");
  return it->get<std::string>();
}

std::string dumped(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

Result<std::string> checkText(std::string_view text, std::size_t maxChars, std::string_view what) {
  const std::string name(what);
  if (!utf8::isValid(text)) return refused<std::string>("the " + name + " is not valid UTF-8");
  for (size_t at = 0; at < text.size();) {
    const utf8::Char c = utf8::decode(text, at);
    if (utf8::isControl(c.code)) return refused<std::string>("the " + name + " holds a control character");
    at += c.length;
  }
  // One spelling of each text: "é" as one character or as "e" and its accent look the same and
  // must count, compare and show the same.
  const std::u32string codes = composed(text);
  size_t first = codes.size(), end = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (!isBlank(codes[i])) {
      first = std::min(first, i);
      end = i + 1;
    }
  }
  if (first == codes.size()) return refused<std::string>("the " + name + " is empty");
  const std::u32string_view kept = std::u32string_view(codes).substr(first, end - first);
  if (kept.size() > maxChars)
    return refused<std::string>("the " + name + " is longer than " + std::to_string(maxChars) + " characters");

  bool visible = false;
  int marks = 0; // on the letter before them
  for (size_t i = 0; i < kept.size(); ++i) {
    const char32_t c = kept[i];
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    const bool format =
        category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    // A joiner only inside an emoji sequence (a family, a profession with a skin tone), where it
    // draws one picture; anywhere else it is invisible, as are the direction marks that reorder
    // what is shown.
    if (format && !(c == kZeroWidthJoiner && joinsEmoji(kept, i)))
      return refused<std::string>("the " + name + " holds an invisible formatting character");
    const bool mark = category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME;
    marks = mark ? marks + 1 : 0;
    // Marks stacked past any language's needs grow out of the line over the rows around it.
    if (marks > kMaxMarks)
      return refused<std::string>("the " + name + " has more than " + std::to_string(kMaxMarks) +
                                  " marks on one letter");
    visible = visible || (!format && !mark && !isBlank(c) && !isFiller(c));
  }
  if (!visible) return refused<std::string>("the " + name + " has nothing visible");
  std::string out;
  for (const char32_t c : kept) utf8::append(out, c);
  return out;
}

Result<std::string> parseNewTable(std::string_view body) {
  auto j = parseObject(body);
  if (!j.ok()) return refused<std::string>(j.reason());
  auto title = stringField(j.value(), "title");
  if (!title.ok()) return title;
  return checkText(title.value(), kMaxTitleChars, "title");
}

Result<ScoreClaim> parseScoreClaim(std::string_view body) {
  auto j = parseObject(body);
  if (!j.ok()) return refused<ScoreClaim>(j.reason());
  ScoreClaim claim;
  auto name = stringField(j.value(), "name");
  if (!name.ok()) return refused<ScoreClaim>(name.reason());
  auto checked = checkText(name.value(), kMaxNameChars, "name");
  if (!checked.ok()) return refused<ScoreClaim>(checked.reason());
  claim.name = std::move(checked.value());

  // Only an integer token within 64 bits: 1.5, 1e3, "12" and 2^63 are refused, not rounded.
  const auto points = j->find("points");
  if (points == j->end()) return refused<ScoreClaim>("'points' is missing");
  if (points->is_number_unsigned()) {
    if (points->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return refused<ScoreClaim>("'points' is too large");
    claim.points = static_cast<int64_t>(points->get<uint64_t>());
  } else if (points->is_number_integer()) {
    claim.points = points->get<int64_t>();
  } else {
    return refused<ScoreClaim>("'points' is not a whole number");
  }

  auto tape = stringField(j.value(), "tape");
  if (!tape.ok()) return refused<ScoreClaim>(tape.reason());
  auto bytes = decodeBase64(tape.value());
  if (!bytes.ok()) return refused<ScoreClaim>("'tape' is not base64: " + bytes.reason());
  if (bytes->empty()) return refused<ScoreClaim>("'tape' is empty");
  claim.tape = std::move(bytes.value());
  return claim;
}

Result<std::string> bearerKey(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() <= kScheme.size() || authorization.substr(0, kScheme.size()) != kScheme)
    return refused<std::string>("no Bearer key");
  const std::string_view key = authorization.substr(kScheme.size());
  if (key.size() > 256) return refused<std::string>("the key is too long");
  return std::string(key);
}

bool looksLikeId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::string isoTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

std::string createdJson(std::string_view id, std::string_view key) { return dumped({{"id", id}, {"key", key}}); }

std::string tableJson(const ScoreTable &table) {
  json rows = json::array();
  for (const auto &r : table.rows)
    rows.push_back({{"row", r.row}, {"name", r.name}, {"points", r.points}, {"at", r.at}});
  return dumped({{"id", table.id}, {"title", table.title}, {"rows", std::move(rows)}});
}

std::string addedJson(std::string_view row, int64_t points, int64_t rank) {
  return dumped({{"row", row}, {"points", points}, {"rank", rank}});
}

std::string notKeptJson(int64_t points, int64_t rank) {
  return dumped({{"kept", false}, {"rank", rank}, {"points", points}});
}

std::string keyJson(std::string_view key) { return dumped({{"key", key}}); }

std::string healthJson(uint32_t rules, int schema, std::size_t queued) {
  return dumped({{"database", "ok"}, {"rules", rules}, {"schema", schema}, {"queue", queued}});
}

std::string errorJson(std::string_view message) { return dumped({{"error", message}}); }

std::string errorJson(std::string_view message, std::string_view reason) {
  return dumped({{"error", message}, {"reason", reason}});
}

} // namespace nad::server
