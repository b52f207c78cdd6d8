/*
 * Keeps the score tables in one SQLite file behind the Store interface, using a set of connections
 * opened by openSqliteStore, each with its own prepared statements. A call borrows a connection
 * from the pool, which also sets the connection's deadline, and runs statements through Use, which
 * resets a statement when it goes out of scope. createTable, addScore and removeTable read and
 * then write inside BEGIN IMMEDIATE, and end through finish, which commits only the outcomes that
 * should stay. The busy handler waitForLock reads the same deadline, so a writer waits for another
 * process's lock only until its call's time runs out.
 */
#include "server/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "server/connection_pool.h"
#include "server/schema.h"

namespace nad::server {
namespace {

// A prepared statement, reset for its next use when the step that used it ends.
class Statement {
public:
  // Length -1 reads the SQL up to its NUL. On failure stmt_ is left null, so every caller must
  // check prepared() before using it.
  Statement(sqlite3 *db, const char *sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  bool prepared() const { return stmt_ != nullptr; }
  sqlite3_stmt *get() { return stmt_; }
  // The connection's last message, which describes the failed prepare when read right after it.
  std::string error() const { return sqlite3_errmsg(db_); }

private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_ = nullptr;
};

// Binds, steps and reads one statement for one use. The destructor runs on every return path,
// including early failures, so the next Use starts with no pending row and no bound values, and an
// unfinished SELECT does not keep holding its read.
class Use {
public:
  explicit Use(Statement &s) : s_(s) {}
  ~Use() {
    sqlite3_reset(s_.get());
    sqlite3_clear_bindings(s_.get());
  }
  Use(const Use &) = delete;
  Use &operator=(const Use &) = delete;
  Use &text(int at, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, as the view may not outlive the step.
    // Positions start at 1, matching ?1, ?2 in the SQL.
    sqlite3_bind_text(s_.get(), at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Use &number(int at, int64_t v) {
    sqlite3_bind_int64(s_.get(), at, v);
    return *this;
  }
  int step() { return sqlite3_step(s_.get()); }
  // Valid only after step() returned SQLITE_ROW. It copies by byte count, so embedded NULs
  // survive, and a NULL column gives an empty string.
  std::string column(int at) {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s_.get(), at));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_.get(), at))) : std::string();
  }
  int64_t columnNumber(int at) { return sqlite3_column_int64(s_.get(), at); }

private:
  Statement &s_;
};

using Clock = std::chrono::steady_clock;

// One SQLite handle with its statements. The busy handler receives this object's address, so
// deadline is shared between the call that holds the connection and waitForLock.
struct Connection {
  sqlite3 *db = nullptr;
  std::string path;           // for the reports: which database failed
  Clock::time_point deadline; // of the call that holds it: a writer's lock is waited for until then
  std::unique_ptr<Statement> begin, commit, rollback, insertTable, countCreated, selectTable, selectRows, selectKey,
      insertScore, rankOf, trimRows, removeRow, updateKey, deleteScores, deleteTable, ping, size;
  // The statements are finalized before the close: sqlite3_close refuses to close a handle that
  // still has unfinalized statements.
  ~Connection() {
    for (auto *s :
         {&begin, &commit, &rollback, &insertTable, &countCreated, &selectTable, &selectRows, &selectKey, &insertScore,
          &rankOf, &trimRows, &removeRow, &updateKey, &deleteScores, &deleteTable, &ping, &size})
      s->reset();
    sqlite3_close(db);
  }
};

// A busy or locked error is prefixed with kDatabaseUnavailable instead of "database: ", e.g.
// "database: cannot add a row (<path>): <sqlite message>" for any other error.
Failure failed(Connection &c, std::string_view what) {
  // Another writer (another server on the same file) held the lock past the call's time.
  const int code = sqlite3_errcode(c.db);
  const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
  return {(busy ? std::string(kDatabaseUnavailable) + ": " : std::string("database: ")) + std::string(what) + " (" +
          c.path + "): " + sqlite3_errmsg(c.db)};
}

// Writers queue for the file's lock rather than fail at once, but only within the call's time.
int waitForLock(void *connection, int /*tries*/) {
  // Returning 0 makes SQLite give up with SQLITE_BUSY, and returning 1 makes it try again. Each
  // pause is at most 2 ms and never passes the deadline: with 5 ms left it sleeps 2, 2 and 1, then
  // returns 0.
  const auto &c = *static_cast<const Connection *>(connection);
  const auto left = c.deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(2)));
  return 1;
}

// The schema's missing changes, in one transaction that also takes the file's write lock, so
// that servers opening the file together make each change once.
Status upgrade(sqlite3 *db) {
  // sqlite3_exec runs every statement in the text. Its error message is allocated by SQLite and
  // must be freed with sqlite3_free; when there is none, the connection's message is used.
  auto exec = [db](const std::string &sql) -> Status {
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
    std::string reason = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return Status::Failed(reason);
  };
  // The write lock is taken before the version is read, so two servers cannot both read the same
  // version and both apply the same change. The wait is bounded by the 30 s deadline that connect
  // sets.
  if (Status s = exec("BEGIN IMMEDIATE"); !s.ok()) return s;
  int version = -1;
  sqlite3_stmt *read = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read, nullptr) == SQLITE_OK &&
      sqlite3_step(read) == SQLITE_ROW)
    version = sqlite3_column_int(read, 0);
  sqlite3_finalize(read);
  Status s;
  if (version < 0)
    s = Status::Failed(std::string("cannot read the schema's version: ") + sqlite3_errmsg(db));
  else if (version > kSchemaVersion)
    s = Status::Failed("the schema has " + std::to_string(version) + " changes, this server knows " +
                       std::to_string(kSchemaVersion) + "; use a newer server");
  // Starting at the recorded count, e.g. at version 1 this applies changes 1 and 2 and then writes
  // 3. At version 3 nothing runs and nothing is written.
  for (int change = version; s.ok() && change < kSchemaVersion; ++change)
    s = exec(kSchemaChanges[static_cast<size_t>(change)].sqlite);
  if (s.ok() && version != kSchemaVersion) s = exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  if (s.ok()) return exec("COMMIT");
  (void)exec("ROLLBACK");
  return s;
}

// withSchema is true only for the first connection. If the open fails, c's destructor still closes
// any handle SQLite allocated.
Result<std::unique_ptr<Connection>> connect(const std::string &path, bool withSchema) {
  auto c = std::make_unique<Connection>();
  c->path = path;
  // NOMUTEX drops SQLite's own per-connection lock, so a connection must never be used by two
  // threads at once.
  if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return Result<std::unique_ptr<Connection>>::Failed("cannot open the database " + path + ": " +
                                                       (c->db ? sqlite3_errmsg(c->db) : "out of memory"));
  // Opening waits longer for the lock than a call: another server may be making the schema.
  c->deadline = Clock::now() + std::chrono::seconds(30);
  // c.get() stays valid after connect returns, because only the unique_ptr moves and the
  // Connection stays where it is.
  sqlite3_busy_handler(c->db, waitForLock, c.get());
  char *error = nullptr;
  // foreign_keys applies only to the connection that sets it, so every connection runs this. WAL
  // with FULL sync makes each commit durable before it returns.
  const char *setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
  if (sqlite3_exec(c->db, setup, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string reason = error ? error : sqlite3_errmsg(c->db);
    sqlite3_free(error);
    return Result<std::unique_ptr<Connection>>::Failed("cannot open the database " + path + ": " + reason);
  }
  if (withSchema) {
    if (Status s = upgrade(c->db); !s.ok())
      return Result<std::unique_ptr<Connection>>::Failed("cannot open the database " + path + ": " + s.reason());
  }
  // insertTable stores an empty creator as NULL, which countCreated's "creator = ?1" never
  // matches. countCreated compares created as text against now minus a day in the same format, so
  // the text order is the time order.
  const std::pair<std::unique_ptr<Statement> Connection::*, const char *> statements[] = {
      {&Connection::begin, "BEGIN IMMEDIATE"},
      {&Connection::commit, "COMMIT"},
      {&Connection::rollback, "ROLLBACK"},
      {&Connection::insertTable,
       "INSERT INTO score_tables (id, title, key_sha256, creator) VALUES (?1, ?2, ?3, NULLIF(?4, ''))"},
      {&Connection::countCreated, "SELECT count(*) FROM score_tables WHERE creator = ?1 AND "
                                  "created > strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 day')"},
      {&Connection::selectTable, "SELECT title FROM score_tables WHERE id = ?1"},
      {&Connection::selectRows, "SELECT row_id, name, points, at FROM scores WHERE table_id = ?1 AND removed = 0 "
                                "ORDER BY points DESC, seq LIMIT ?2"},
      {&Connection::selectKey, "SELECT key_sha256 FROM score_tables WHERE id = ?1"},
      // Any unique index refuses the row: the game's digest or its identity known in the table
      // (or a row id drawn twice, which 72 random bits make as good as impossible).
      {&Connection::insertScore, "INSERT INTO scores (table_id, row_id, name, points, at, game_sha256, game_identity) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULLIF(?7, '')) ON CONFLICT DO NOTHING"},
      {&Connection::rankOf, "SELECT count(*) FROM scores WHERE table_id = ?1 AND removed = 0 AND "
                            "(points > ?2 OR (points = ?2 AND seq <= last_insert_rowid()))"},
      {&Connection::trimRows, "DELETE FROM scores WHERE table_id = ?1 AND removed = 0 AND seq NOT IN (SELECT seq "
                              "FROM scores WHERE table_id = ?1 AND removed = 0 ORDER BY points DESC, seq LIMIT ?2)"},
      {&Connection::removeRow, "UPDATE scores SET removed = 1 WHERE table_id = ?1 AND row_id = ?2 AND removed = 0"},
      {&Connection::updateKey, "UPDATE score_tables SET key_sha256 = ?3 WHERE id = ?1 AND key_sha256 = ?2"},
      {&Connection::deleteScores, "DELETE FROM scores WHERE table_id = ?1"},
      {&Connection::deleteTable, "DELETE FROM score_tables WHERE id = ?1"},
      {&Connection::ping, "SELECT count(*) FROM (SELECT 1 FROM score_tables LIMIT 1)"},
      {&Connection::size, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()"},
  };
  // If a prepare fails, returning drops c, which finalizes the statements already set and closes
  // the handle.
  for (const auto &[member, sql] : statements) {
    auto s = std::make_unique<Statement>(c->db, sql);
    if (!s->prepared()) return Result<std::unique_ptr<Connection>>::Failed("cannot prepare a statement: " + s->error());
    (*c).*member = std::move(s);
  }
  return c;
}

class SqliteStore final : public Store {
public:
  explicit SqliteStore(std::vector<std::unique_ptr<Connection>> connections) : pool_(std::move(connections)) {}

  // Without a positive perDay or a creator, nothing is counted. With perDay 100, a creator who
  // already has 100 tables in the last day gets tooMany, and finish rolls back the empty
  // transaction.
  Result<CreateOutcome> createTable(const NewTable &table) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    // The count and the insert under the write lock: servers sharing the file count alike.
    if (Use(*c->begin).step() != SQLITE_DONE) return failed(*c, "cannot begin a transaction");
    auto result = [&]() -> Result<CreateOutcome> {
      if (table.perDay > 0 && !table.creator.empty()) {
        Use count(*c->countCreated);
        if (count.text(1, table.creator).step() != SQLITE_ROW) return failed(*c, "cannot count the tables made");
        if (count.columnNumber(0) >= table.perDay) return CreateOutcome::tooMany;
      }
      Use insert(*c->insertTable);
      insert.text(1, table.id).text(2, table.title).text(3, table.keyDigest).text(4, table.creator);
      // An id already present violates the primary key, so it lands here as a failure and is
      // rolled back.
      if (insert.step() != SQLITE_DONE) return failed(*c, "cannot add a table");
      return CreateOutcome::created;
    }();
    return finish(*c, std::move(result), [](CreateOutcome o) { return o == CreateOutcome::created; });
  }

  // A plain BEGIN takes no lock until the first read; in WAL both selects then see the same
  // snapshot.
  Result<std::optional<ScoreTable>> table(std::string_view id) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    // One read transaction, so the title and the rows are of the same moment.
    if (sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return failed(*c, "cannot read a table");
    auto read = [&]() -> Result<std::optional<ScoreTable>> {
      ScoreTable t;
      {
        Use select(*c->selectTable);
        const int s = select.text(1, id).step();
        // An unknown id gives an empty optional, not a failure.
        if (s == SQLITE_DONE) return std::optional<ScoreTable>();
        if (s != SQLITE_ROW) return failed(*c, "cannot read a table");
        t.id = id;
        t.title = select.column(0);
      }
      Use rows(*c->selectRows);
      // At most kRowsShown live rows, best points first, ties by the earlier seq.
      rows.text(1, id).number(2, kRowsShown);
      int s;
      while ((s = rows.step()) == SQLITE_ROW)
        t.rows.push_back({rows.column(0), rows.column(1), rows.columnNumber(2), rows.column(3)});
      if (s != SQLITE_DONE) return failed(*c, "cannot read a table's rows");
      return std::optional<ScoreTable>(std::move(t));
    };
    // Both Use objects live inside the lambda, so they are reset before the COMMIT.
    auto result = read();
    // Its result is ignored: it only ends the read, whether the read succeeded or not.
    sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
    return result;
  }

  Result<std::optional<std::string>> keyDigest(std::string_view tableId) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    Use select(*c->selectKey);
    const int s = select.text(1, tableId).step();
    if (s == SQLITE_DONE) return std::optional<std::string>();
    if (s != SQLITE_ROW) return failed(*c, "cannot read a table's key");
    return std::optional<std::string>(select.column(0));
  }

  Result<Added> addScore(const NewScore &score) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    if (Use(*c->begin).step() != SQLITE_DONE) return failed(*c, "cannot begin a transaction");
    return finish(*c, add(*c, score), [](const Added &a) { return a.outcome == AddOutcome::added; });
  }

  // Rows are marked, not deleted. Only a row that is still live matches, so a second removal of
  // the same row reports unknownRow.
  Result<RemoveOutcome> removeScore(std::string_view tableId, std::string_view row) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    Use update(*c->removeRow);
    if (update.text(1, tableId).text(2, row).step() != SQLITE_DONE) return failed(*c, "cannot remove a row");
    return sqlite3_changes(c->db) == 1 ? RemoveOutcome::removed : RemoveOutcome::unknownRow;
  }

  // Compare-and-set: the key changes only while the stored digest equals oldDigest. false covers
  // both an unknown table and a wrong old digest.
  Result<bool> replaceKey(std::string_view tableId, std::string_view oldDigest, std::string_view newDigest) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    Use update(*c->updateKey);
    if (update.text(1, tableId).text(2, oldDigest).text(3, newDigest).step() != SQLITE_DONE)
      return failed(*c, "cannot change a table's key");
    return sqlite3_changes(c->db) == 1;
  }

  // The scores go first because foreign_keys=ON would refuse to delete a table that still has
  // rows. sqlite3_changes counts only the last statement, the table delete, so an unknown id gives
  // false and is rolled back.
  Result<bool> removeTable(std::string_view tableId) override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    if (Use(*c->begin).step() != SQLITE_DONE) return failed(*c, "cannot begin a transaction");
    auto result = [&]() -> Result<bool> {
      if (Use(*c->deleteScores).text(1, tableId).step() != SQLITE_DONE) return failed(*c, "cannot remove a table");
      if (Use(*c->deleteTable).text(1, tableId).step() != SQLITE_DONE) return failed(*c, "cannot remove a table");
      return sqlite3_changes(c->db) == 1;
    }();
    return finish(*c, std::move(result), [](bool removed) { return removed; });
  }

  // A cheap read of score_tables, which fails if the file cannot be read or the schema is absent.
  Status ping() override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    if (Use(*c->ping).step() != SQLITE_ROW) return failed(*c, "cannot read the tables");
    return {};
  }

  Result<int64_t> sizeBytes() override {
    auto lease = borrow();
    if (!lease) return noConnection();
    auto &c = *lease;
    Use size(*c->size);
    if (size.step() != SQLITE_ROW) return failed(*c, "cannot read the database's size");
    return size.columnNumber(0);
  }

private:
  // The wait for a free connection ends at kConnectionWait or at the call's time, whichever comes
  // first. The call's deadline is then stored on the connection, so lock waits inside the call
  // share the same bound.
  std::optional<ConnectionPool<Connection>::Lease> borrow() {
    const auto deadline = Clock::now() + kCallTime;
    auto lease = pool_.borrow(std::min(deadline, Clock::now() + kConnectionWait));
    if (lease) (*lease)->deadline = deadline;
    return lease;
  }
  // Ends the transaction `result` ran in: committed when it succeeded and `commits` says so,
  // else rolled back.
  template <class T, class Commits> static Result<T> finish(Connection &c, Result<T> result, Commits commits) {
    if (result.ok() && commits(result.value())) {
      if (Use(*c.commit).step() != SQLITE_DONE) {
        Result<T> failure = failed(c, "cannot commit");
        Use(*c.rollback).step();
        return failure;
      }
      return result;
    }
    Use(*c.rollback).step();
    return result;
  }
  static Failure noConnection() { return {std::string(kDatabaseUnavailable) + ": no connection came free in time"}; }

  // The table is looked up first so that an unknown id gives unknownTable rather than a
  // foreign-key failure from the insert.
  static Result<Added> add(Connection &c, const NewScore &score) {
    {
      Use select(*c.selectTable);
      const int s = select.text(1, score.tableId).step();
      if (s == SQLITE_DONE) return Added{AddOutcome::unknownTable};
      if (s != SQLITE_ROW) return failed(c, "cannot read a table");
    }
    {
      Use insert(*c.insertScore);
      insert.text(1, score.tableId).text(2, score.row).text(3, score.name).number(4, score.points);
      // With no tape digest, the identity fills game_sha256 so that its NOT NULL and unique index
      // still hold. An empty identity is stored as NULL, which the identity index does not
      // compare.
      const std::string &digest = score.gameDigest.empty() ? score.gameIdentity : score.gameDigest;
      if (insert.text(5, score.at).text(6, digest).text(7, score.gameIdentity).step() != SQLITE_DONE)
        return failed(c, "cannot add a row");
      // ON CONFLICT DO NOTHING makes a duplicate game finish with SQLITE_DONE and zero changes.
      if (sqlite3_changes(c.db) == 0) return Added{AddOutcome::sameGame};
    }
    int64_t place = 0;
    {
      // last_insert_rowid() is the new row's seq, because an INTEGER PRIMARY KEY is the rowid. For
      // live points 50, 40, 40 and a new 40, the count is 1 higher score plus 3 ties up to the new
      // row, giving place 4.
      Use rank(*c.rankOf);
      if (rank.text(1, score.tableId).number(2, score.points).step() != SQLITE_ROW)
        return failed(c, "cannot rank a row");
      place = rank.columnNumber(0);
    }
    // Below the kept rows: the insert is rolled back.
    if (place > score.keep) return Added{AddOutcome::notKept, place};
    // Deletes every live row past the best keep, which is more than one if keep is lower than the
    // table's current length. Rows marked removed are kept.
    Use trim(*c.trimRows);
    if (trim.text(1, score.tableId).number(2, score.keep).step() != SQLITE_DONE)
      return failed(c, "cannot trim a table");
    return Added{AddOutcome::added, place};
  }

  ConnectionPool<Connection> pool_;
};

} // namespace

// Only the first connection brings the schema up to date, and it does so before the others open.
// On a failure, the connections already opened are closed when the vector is destroyed.
Result<std::unique_ptr<Store>> openSqliteStore(const std::string &path, int connections) {
  std::vector<std::unique_ptr<Connection>> opened;
  for (int i = 0; i < connections; ++i) {
    auto c = connect(path, i == 0);
    if (!c.ok()) return Result<std::unique_ptr<Store>>::Failed(c.reason());
    opened.push_back(std::move(c.value()));
  }
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(std::move(opened)));
}

} // namespace nad::server
