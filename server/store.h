#pragma once
// Where the shared tables live: the interface both databases give, so that the server's handlers
// never see SQL. Every method is safe to call from several threads at once and commits before it
// returns success.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report.h"

namespace nad::server {

inline constexpr int kRowsShown = 100;

struct ScoreRow {
  std::string row; // the row's own id, for good
  std::string name;
  int64_t points = 0;
  std::string at; // ISO 8601, UTC
};

struct ScoreTable {
  std::string id;
  std::string title;
  std::vector<ScoreRow> rows; // best first, equal points in the order entered
};

struct NewScore {
  std::string tableId;
  std::string row;
  std::string name;
  int64_t points = 0;
  std::string at;
  std::string gameDigest;   // hex SHA-256 of the tape's bytes up to the game's end
  std::string gameIdentity; // hex SHA-256 of the game's canonical identity
  int keep = kRowsShown;    // the table's rows kept (the best)
  // One game per table: a row whose digest or identity is either of these is the same game (the
  // rows kept before identities were known have only the digest). When the digest is empty the
  // identity stands in for it.
};

struct NewTable {
  std::string id;
  std::string title;
  std::string keyDigest;
  std::string creator; // the client's addressKey
  int perDay = 0;      // tables the creator may have made in the last 24 hours, this one included
};

enum class CreateOutcome { created, tooMany };

// `keep` rows of a table are kept, the best; a game that would rank below them is not stored,
// and a row pushed below them by a better one is deleted (a removed row stays, marked removed).
enum class AddOutcome { added, unknownTable, sameGame, notKept };
struct Added {
  AddOutcome outcome = AddOutcome::added;
  int64_t rank = 0; // 1 is the best; when added, or the rank it would have had when not kept
};

enum class RemoveOutcome { removed, unknownRow };

// How long one call of a Store may be held by a database that does not answer (stopped, paused,
// unreachable, or every connection busy): the server answers 503 in time for its client to try
// again rather than hang. A call waits at most kConnectionWait of it for a free connection.
inline constexpr std::chrono::milliseconds kCallTime{2800};
inline constexpr std::chrono::milliseconds kConnectionWait{2000};
// PostgreSQL ends a statement of ours that runs longer (the database is there but overloaded).
inline constexpr std::chrono::milliseconds kStatementTime{2000};

// The start of a failure's reason when the database could not be reached or did not answer in
// time, which passes (answer 503 with Retry-After); any other failure is the server's own (500).
inline constexpr std::string_view kDatabaseUnavailable = "the database is unavailable";
inline bool databaseUnavailable(std::string_view reason) { return reason.starts_with(kDatabaseUnavailable); }

// A database's failure as whatever Status or Result the step returns.
struct Failure {
  std::string reason;
  operator Status() const { return Status::Failed(reason); } // NOLINT(google-explicit-constructor)
  template <class T> operator Result<T>() const { return Result<T>::Failed(reason); } // NOLINT
};

class Store {
public:
  virtual ~Store() = default;
  virtual Result<CreateOutcome> createTable(const NewTable &table) = 0;
  // The table with its best kRowsShown rows; nullopt when there is no such table.
  virtual Result<std::optional<ScoreTable>> table(std::string_view id) = 0;
  // The hex SHA-256 of the table's owner key; nullopt when there is no such table.
  virtual Result<std::optional<std::string>> keyDigest(std::string_view tableId) = 0;
  virtual Result<Added> addScore(const NewScore &score) = 0;
  // A removed row keeps its game, so the same tape cannot come back.
  virtual Result<RemoveOutcome> removeScore(std::string_view tableId, std::string_view row) = 0;
  // Replaces the owner key's digest when it is still `oldDigest` (false: no such table, or the
  // key changed meanwhile).
  virtual Result<bool> replaceKey(std::string_view tableId, std::string_view oldDigest, std::string_view newDigest) = 0;
  // The table and all its rows, for good (false: no such table).
  virtual Result<bool> removeTable(std::string_view tableId) = 0;
  // Whether the database answers, within the same bounds as every call.
  virtual Status ping() = 0;
  // The database's size on disk, in bytes.
  virtual Result<int64_t> sizeBytes() = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://"); creates the schema when missing and
// makes the changes it lacks (server/schema.h).
// `connections` bounds the connections held open at once.
Result<std::unique_ptr<Store>> openStore(std::string_view url, int connections);

} // namespace nad::server
