/*
 * Keeps the games waiting for a shared table in a JSON file of the form {"games": [...]}, and
 * works on it under a file lock. load, add, markTried and remove all read the whole list through
 * readLocked; the last three change it and write it back atomically. Reading is lenient: malformed
 * entries and those past kMaxQueued are skipped and counted. Only the first problem of a QueueFile
 * is reported. Games are matched by QueuedGame equality.
 */
#include "tables/queue.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "tables/address.h"

namespace nad::tables {
namespace {

using nlohmann::json;

std::string_view gamesWord(std::size_t n) { return n == 1 ? "game" : "games"; }

} // namespace

// Holds only name, points and tape; the table and the tried flag appear only in the queue file's
// format.
std::string requestBody(const QueuedGame &game) {
  return json{{"name", game.name}, {"points", game.points}, {"tape", game.tape}}.dump();
}

std::string formatQueue(const std::vector<QueuedGame> &games) {
  json list = json::array();
  for (const QueuedGame &g : games) {
    json entry = {{"table", g.table}, {"name", g.name}, {"points", g.points}, {"tape", g.tape}};
    // tried is written only when true; parseQueue reads its absence as false.
    if (g.tried) entry["tried"] = true;
    list.push_back(std::move(entry));
  }
  return json{{"games", std::move(list)}}.dump() + "\n";
}

ParsedQueue parseQueue(std::string_view text) {
  ParsedQueue out;
  // Invalid UTF-8 is taken as it comes: the server judges the names.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("games") || !doc["games"].is_array()) {
    out.status = Status::Failed("it is not a list of games");
    return out;
  }
  std::size_t wrong = 0;
  for (const json &g : doc["games"]) {
    const bool shaped = g.is_object() && g.contains("table") && g["table"].is_string() && g.contains("name") &&
                        g["name"].is_string() && g.contains("points") && g["points"].is_number_integer() &&
                        g.contains("tape") && g["tape"].is_string();
    // An entry whose table is not a valid address is counted as unreadable, like one of the wrong
    // shape.
    if (!shaped || !readTableAddress(g["table"].get<std::string>()).ok()) {
      ++wrong;
      continue;
    }
    const auto tried = g.find("tried");
    out.games.push_back({g["table"].get<std::string>(), g["name"].get<std::string>(), g["points"].get<int64_t>(),
                         g["tape"].get<std::string>(), tried != g.end() && tried->is_boolean() && tried->get<bool>()});
  }
  // Past kMaxQueued, the oldest games, first in the list, are dropped and counted as unreadable:
  // five good entries over the bound lose the first five.
  if (out.games.size() > kMaxQueued) {
    wrong += out.games.size() - kMaxQueued;
    out.games.erase(out.games.begin(), out.games.end() - kMaxQueued);
  }
  if (wrong)
    out.status =
        Status::Failed(std::to_string(wrong) + " " + std::string(gamesWord(wrong)) + " in it could not be read");
  return out;
}

// A missing file is an empty queue and is not reported. A read error or an oversized file gives no
// games at all. Parse problems still keep the entries that could be read. reported_ limits the
// report to once per QueueFile.
std::vector<QueuedGame> QueueFile::readLocked() {
  files::ReadResult read = files::readAtMost(path_, kMaxQueueBytes);
  if (read.missing) return {};
  Status problem = read.status;
  if (problem.ok() && read.tooLarge)
    problem = Status::Failed("it is larger than " + std::to_string(kMaxQueueBytes >> 20) + " MiB");
  ParsedQueue parsed;
  if (problem.ok()) parsed = parseQueue(read.bytes), problem = parsed.status;
  if (!problem.ok() && !reported_) {
    reported_ = true;
    reportProblem("the games waiting for a shared table in " + path_.string() +
                  " were not all read: " + problem.reason());
  }
  return std::move(parsed.games);
}

std::vector<QueuedGame> QueueFile::load() {
  const files::FileLock lock(path_);
  return readLocked();
}

Status QueueFile::add(const QueuedGame &game) {
  const files::FileLock lock(path_);
  std::vector<QueuedGame> games = readLocked();
  games.push_back(game);
  // A file over its bound would be read as damaged and lose every game: the oldest give way
  // first, as they do past kMaxQueued (the new one stays, whatever its size).
  const auto from = [&](std::size_t first) {
    return formatQueue({games.begin() + std::ptrdiff_t(first), games.end()});
  };
  // Starts by dropping whatever lies past kMaxQueued, then drops one more of the oldest for each
  // pass until the text fits. The loop never drops the newest game.
  std::size_t over = games.size() > kMaxQueued ? games.size() - kMaxQueued : 0;
  std::string text = from(over);
  while (text.size() > kMaxQueueBytes && over + 1 < games.size()) text = from(++over);
  // Every dropped game is reported by its points, whether it went for the count or for the size.
  for (std::size_t i = 0; i < over; ++i)
    reportProblem("the game with " + std::to_string(games[i].points) +
                  " points waited too long for a shared table and is dropped");
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored); // the write says what failed
  return files::writeAtomically(path_, text);
}

Status QueueFile::markTried(const QueuedGame &game) {
  const files::FileLock lock(path_);
  std::vector<QueuedGame> games = readLocked();
  const auto it = std::find(games.begin(), games.end(), game);
  // A game that is not found, or is already marked, leaves the file untouched and succeeds.
  if (it == games.end() || it->tried) return {};
  it->tried = true;
  return files::writeAtomically(path_, formatQueue(games));
}

Status QueueFile::remove(const QueuedGame &game) {
  const files::FileLock lock(path_);
  std::vector<QueuedGame> games = readLocked();
  const auto it = std::find(games.begin(), games.end(), game);
  if (it == games.end()) return {};
  games.erase(it);
  // An emptied queue removes the file; if that fails, an empty list is written instead.
  if (games.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (!ec) return {};
  }
  return files::writeAtomically(path_, formatQueue(games));
}

} // namespace nad::tables
