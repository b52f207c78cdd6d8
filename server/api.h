#pragma once
// The API's texts: request bodies read into typed values with every rule a body must keep, and
// the JSON answers. Plain functions, tested without a network.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/report.h"
#include "server/store.h"
#include "tape/format.h"

namespace nad::server {

// A whole tape the game can write, in base64 with its JSON around it: the body limit and the
// tape's limit agree, so no honest sitting is refused for its length.
inline constexpr std::size_t kMaxBody = (tape::kMaxBytes + 2) / 3 * 4 + 1024;
// Bodies of the routes that take one: a new table is a title.
inline constexpr std::size_t kMaxTableBody = 4096;
inline constexpr std::size_t kMaxNameChars = 20;
inline constexpr std::size_t kMaxTitleChars = 60;

struct ScoreClaim {
  std::string name; // trimmed
  int64_t points = 0;
  std::string tape; // decoded
};

// {"title": "..."} -> the trimmed title.
Result<std::string> parseNewTable(std::string_view body);
// {"name": "...", "points": N, "tape": "base64"}.
Result<ScoreClaim> parseScoreClaim(std::string_view body);

// A player's name or a table's title: valid UTF-8 without controls, put in Normalization Form C
// and trimmed of blanks, then 1 to `maxChars` code points with at least one visible character,
// no invisible formatting (direction marks, joiners but inside an emoji) and at most two marks
// on a letter. `what` names it in the reason. Rows kept before these rules stay as they are.
Result<std::string> checkText(std::string_view text, std::size_t maxChars, std::string_view what);

// The key of "Authorization: Bearer KEY".
Result<std::string> bearerKey(std::string_view authorization);

// The shape our ids have (URL-safe base64); anything else is no table or row of ours.
bool looksLikeId(std::string_view id);

// "2026-12-11T07:05:00Z".
std::string isoTime(std::chrono::system_clock::time_point t);

std::string createdJson(std::string_view id, std::string_view key);
std::string tableJson(const ScoreTable &table);
std::string addedJson(std::string_view row, int64_t points, int64_t rank);
// A proved game below the table's kept rows: the rank it would have had.
std::string notKeptJson(int64_t points, int64_t rank);
std::string keyJson(std::string_view key);
// {"database": "ok", "rules": N, "schema": N, "queue": N}: the rules' version tapes must have,
// the schema's, and the tapes waiting for a worker.
std::string healthJson(uint32_t rules, int schema, std::size_t queued);
std::string errorJson(std::string_view message);
// With a stable code beside the English text, which clients act on ("other-rules", "bad-name").
std::string errorJson(std::string_view message, std::string_view reason);

} // namespace nad::server
