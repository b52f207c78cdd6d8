#include "server/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

#include "server/connection_pool.h"
#include "server/schema.h"

namespace nad::server {
namespace {

using Clock = std::chrono::steady_clock;

// Statement names and their text, prepared on every connection.
constexpr std::array<std::pair<const char *, const char *>, 16> kStatements{{
    {"insert_table", "INSERT INTO score_tables (id, title, key_sha256, creator) VALUES ($1, $2, $3, NULLIF($4, ''))"},
    // Servers sharing the database count one creator's tables in turn (a lock per creator).
    {"lock_creator", "SELECT pg_advisory_xact_lock(7226372, hashtext($1))"},
    {"count_created", "SELECT count(*) FROM score_tables WHERE creator = $1 AND created > now() - interval '1 day'"},
    {"select_table", "SELECT title FROM score_tables WHERE id = $1"},
    // Games entered into one table at once take turns, so that the rank and the rows kept agree.
    {"lock_table", "SELECT title FROM score_tables WHERE id = $1 FOR UPDATE"},
    {"select_rows", "SELECT row_id, name, points, at FROM scores WHERE table_id = $1 AND NOT removed "
                    "ORDER BY points DESC, seq LIMIT $2"},
    {"select_key", "SELECT key_sha256 FROM score_tables WHERE id = $1"},
    // Any unique index refuses the row: the game's digest or its identity known in the table (or
    // a row id drawn twice, which 72 random bits make as good as impossible).
    {"insert_score", "INSERT INTO scores (table_id, row_id, name, points, at, game_sha256, game_identity) "
                     "VALUES ($1, $2, $3, $4, $5, $6, NULLIF($7, '')) ON CONFLICT DO NOTHING RETURNING seq"},
    {"rank_of", "SELECT count(*) FROM scores WHERE table_id = $1 AND NOT removed AND "
                "(points > $2 OR (points = $2 AND seq <= $3))"},
    {"trim_rows", "DELETE FROM scores WHERE table_id = $1 AND NOT removed AND seq NOT IN (SELECT seq FROM scores "
                  "WHERE table_id = $1 AND NOT removed ORDER BY points DESC, seq LIMIT $2)"},
    {"remove_row", "UPDATE scores SET removed = true WHERE table_id = $1 AND row_id = $2 AND NOT removed"},
    {"update_key", "UPDATE score_tables SET key_sha256 = $3 WHERE id = $1 AND key_sha256 = $2"},
    {"delete_scores", "DELETE FROM scores WHERE table_id = $1"},
    {"delete_table", "DELETE FROM score_tables WHERE id = $1"},
    {"ping", "SELECT count(*) FROM (SELECT 1 FROM score_tables LIMIT 1) AS one"},
    {"size", "SELECT pg_database_size(current_database())"},
}};

// Servers that start together take turns at changing the schema (a lock of this number).
constexpr const char *kSchemaLock = "SELECT pg_advisory_xact_lock(7226371)";

struct PgResult {
  PGresult *r;
  explicit PgResult(PGresult *r) : r(r) {}
  ~PgResult() { PQclear(r); }
  PgResult(const PgResult &) = delete;
  PgResult &operator=(const PgResult &) = delete;
  PgResult(PgResult &&other) noexcept : r(std::exchange(other.r, nullptr)) {}
  PgResult &operator=(PgResult &&) = delete;
  ExecStatusType status() const { return PQresultStatus(r); }
  int rows() const { return PQntuples(r); }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
  }
  int64_t number(int row, int col) const {
    int64_t v = 0;
    const char *p = PQgetvalue(r, row, col);
    std::from_chars(p, p + PQgetlength(r, row, col), v);
    return v;
  }
};

// Where the database is, for a problem's report: host, port and database, never the password.
std::string whereIs(const std::string &uri) {
  PQconninfoOption *options = PQconninfoParse(uri.c_str(), nullptr);
  if (!options) return "PostgreSQL";
  std::string host = "localhost", port = "5432", db;
  for (PQconninfoOption *o = options; o->keyword; ++o) {
    if (!o->val) continue;
    const std::string_view k(o->keyword);
    if (k == "host" || k == "hostaddr") host = o->val;
    if (k == "port") port = o->val;
    if (k == "dbname") db = o->val;
  }
  PQconninfoFree(options);
  return "PostgreSQL at " + host + ":" + port + (db.empty() ? "" : "/" + db);
}

// One pooled connection. libpq's own calls wait for the database as long as it takes; ours send
// and then wait on the socket until the call's deadline, so a stopped or paused database holds a
// request for a bounded time.
struct Connection {
  std::string uri;
  std::string where; // whereIs(uri), for the reports
  PGconn *conn = nullptr;
  Clock::time_point deadline;
  // Set by the last statement: the connection was lost (worth a new one and one more try), or
  // the database did not answer in time; either way what failed passes with the database.
  bool lost = false;
  bool late = false;
  std::string error; // why, when the connection was dropped
  ~Connection() { PQfinish(conn); }
  bool broken() const { return !conn || PQstatus(conn) != CONNECTION_OK; }
  void drop() {
    PQfinish(conn);
    conn = nullptr;
  }
};

std::string oneLine(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char &ch : message)
    if (ch == '\n' || ch == '\t') ch = ' ';
  return message;
}

Failure failed(Connection &c, std::string_view what) {
  const std::string message = !c.error.empty() ? c.error : c.conn ? oneLine(PQerrorMessage(c.conn)) : "not connected";
  const bool passing = c.lost || c.late;
  return {(passing ? std::string(kDatabaseUnavailable) + ": " : std::string("database: ")) + std::string(what) + " (" +
          c.where + "): " + message};
}

// Waits until the socket is ready for `events` or the deadline passes (false).
bool awaitSocket(PGconn *conn, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{PQsocket(conn), events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// The failures after which the connection is no more: the socket closed, no answer that is the
// database's (no SQLSTATE), a connection exception (class 08) or the server shutting down.
bool connectionGone(Connection &c, const PGresult *r) {
  if (c.broken() || !r) return true;
  const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (!state) return true;
  const std::string_view s(state);
  return s.starts_with("08") || s == "57P01" || s == "57P02" || s == "57P03";
}

// Sends with `send` and reads the answer until the deadline; the last result, as PQexec gives.
template <class Send> PgResult execute(Connection &c, Send send) {
  c.lost = c.late = false;
  c.error.clear();
  if (c.broken() || !send(c.conn)) {
    c.lost = true;
    return PgResult(nullptr);
  }
  // Nothing more will come through this socket in time: it is dropped, so that no later answer
  // to this statement is taken for the next one's.
  auto giveUp = [&c](bool late, PGresult *partial) {
    PQclear(partial);
    c.lost = true;
    c.late = late;
    c.error = late ? "no answer in time" : oneLine(PQerrorMessage(c.conn));
    c.drop();
    return PgResult(nullptr);
  };
  for (int flushed; (flushed = PQflush(c.conn)) != 0;) {
    if (flushed < 0) return giveUp(false, nullptr);
    if (!awaitSocket(c.conn, POLLOUT | POLLIN, c.deadline)) return giveUp(true, nullptr);
    if (!PQconsumeInput(c.conn)) return giveUp(false, nullptr);
  }
  PGresult *last = nullptr;
  for (;;) {
    while (!PQisBusy(c.conn)) {
      PGresult *r = PQgetResult(c.conn);
      if (!r) {
        PgResult result(last);
        if (result.status() != PGRES_COMMAND_OK && result.status() != PGRES_TUPLES_OK)
          c.lost = connectionGone(c, result.r);
        return result;
      }
      PQclear(last);
      last = r;
    }
    if (!awaitSocket(c.conn, POLLIN, c.deadline)) return giveUp(true, last);
    if (!PQconsumeInput(c.conn)) return giveUp(false, last);
  }
}

PgResult command(Connection &c, const char *sql) {
  return execute(c, [sql](PGconn *conn) { return PQsendQuery(conn, sql) == 1; });
}

bool commandOk(Connection &c, const char *sql) { return command(c, sql).status() == PGRES_COMMAND_OK; }

// Runs a prepared statement with text parameters.
PgResult run(Connection &c, const char *name, std::initializer_list<std::string_view> params) {
  std::vector<std::string> owned(params.begin(), params.end()); // libpq wants them NUL-terminated
  std::vector<const char *> values;
  values.reserve(owned.size());
  for (const auto &p : owned) values.push_back(p.c_str());
  return execute(c, [&](PGconn *conn) {
    return PQsendQueryPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) == 1;
  });
}

// The schema's missing changes, in one transaction under the servers' lock.
Status upgrade(Connection &c) {
  if (!commandOk(c, "BEGIN") || command(c, kSchemaLock).status() != PGRES_TUPLES_OK ||
      !commandOk(c, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))
    return failed(c, "cannot read the schema's version");
  PgResult read = command(c, "SELECT version FROM schema_version");
  if (read.status() != PGRES_TUPLES_OK) return failed(c, "cannot read the schema's version");
  const int version = read.rows() == 0 ? 0 : static_cast<int>(read.number(0, 0));
  Status s;
  if (version > kSchemaVersion)
    s = Status::Failed("the schema has " + std::to_string(version) + " changes, this server knows " +
                       std::to_string(kSchemaVersion) + "; use a newer server");
  for (int change = version; s.ok() && change < kSchemaVersion; ++change)
    if (!commandOk(c, kSchemaChanges[static_cast<size_t>(change)].postgresql))
      s = failed(c, "cannot change the schema");
  const std::string record =
      "DELETE FROM schema_version; INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")";
  if (s.ok() && version != kSchemaVersion && !commandOk(c, record.c_str()))
    s = failed(c, "cannot record the schema's version");
  if (s.ok() && !commandOk(c, "COMMIT")) s = failed(c, "cannot change the schema");
  if (!s.ok()) (void)command(c, "ROLLBACK");
  return s;
}

// Opens c.uri until c.deadline: the connection, its settings and its statements.
Status open(Connection &c, bool withSchema) {
  c.drop();
  c.lost = c.late = false;
  c.error.clear();
  // The URI's own settings win over these defaults. The keepalives find a database host gone
  // away while a connection is idle; tcp_user_timeout one gone while we send.
  const char *keywords[] = {"connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
                            "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  const char *values[] = {"3", "1", "30", "5", "3", "5000", c.uri.c_str(), nullptr};
  c.conn = PQconnectStartParams(keywords, values, /*expand_dbname=*/1);
  if (!c.conn) return Status::Failed(std::string(kDatabaseUnavailable) + ": cannot connect: out of memory");
  for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING;;) {
    if (PQstatus(c.conn) == CONNECTION_BAD || polled == PGRES_POLLING_FAILED) {
      c.lost = true;
      return failed(c, "cannot connect");
    }
    if (polled == PGRES_POLLING_OK) break;
    if (!awaitSocket(c.conn, polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, c.deadline)) {
      c.late = true;
      c.error = "no answer in time";
      c.drop();
      return failed(c, "cannot connect");
    }
    polled = PQconnectPoll(c.conn);
  }
  PQsetnonblocking(c.conn, 1);
  // The server's notices ("relation ... already exists, skipping") are no problem of ours.
  PQsetNoticeProcessor(
      c.conn, [](void *, const char *) {}, nullptr);
  if (withSchema) {
    if (Status s = upgrade(c); !s.ok()) return s;
  }
  const std::string timeout = "SET statement_timeout = " + std::to_string(kStatementTime.count());
  if (!commandOk(c, timeout.c_str())) return failed(c, "cannot set the statement timeout");
  for (const auto &statement : kStatements) {
    PgResult prepared = execute(
        c, [&](PGconn *conn) { return PQsendPrepare(conn, statement.first, statement.second, 0, nullptr) == 1; });
    if (prepared.status() != PGRES_COMMAND_OK) return failed(c, "cannot prepare a statement");
  }
  return {};
}

// Whether an idle connection was closed by its database (a restart, a fail-over): an idle
// connection has nothing to read but that end or the server's last words before it.
bool closedWhileIdle(Connection &c) {
  if (c.broken()) return true;
  pollfd p{PQsocket(c.conn), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return !PQconsumeInput(c.conn) || c.broken();
}

class PostgresStore final : public Store {
public:
  explicit PostgresStore(std::vector<std::unique_ptr<Connection>> connections) : pool_(std::move(connections)) {}

  Result<CreateOutcome> createTable(const NewTable &table) override {
    return call<CreateOutcome>([&](Connection &c, bool &committing) -> Result<CreateOutcome> {
      if (!commandOk(c, "BEGIN")) return failed(c, "cannot begin a transaction");
      auto made = [&]() -> Result<CreateOutcome> {
        if (table.perDay > 0 && !table.creator.empty()) {
          if (run(c, "lock_creator", {table.creator}).status() != PGRES_TUPLES_OK)
            return failed(c, "cannot count the tables made");
          PgResult count = run(c, "count_created", {table.creator});
          if (count.status() != PGRES_TUPLES_OK || count.rows() != 1) return failed(c, "cannot count the tables made");
          if (count.number(0, 0) >= table.perDay) return CreateOutcome::tooMany;
        }
        if (run(c, "insert_table", {table.id, table.title, table.keyDigest, table.creator}).status() !=
            PGRES_COMMAND_OK)
          return failed(c, "cannot add a table");
        return CreateOutcome::created;
      }();
      if (!made.ok() || made.value() != CreateOutcome::created) {
        (void)command(c, "ROLLBACK");
        return made;
      }
      if (auto done = commit(c, committing, "cannot add a table"); !done.ok()) return Failure{done.reason()};
      return made;
    });
  }

  Result<std::optional<ScoreTable>> table(std::string_view id) override {
    return call<std::optional<ScoreTable>>([&](Connection &c, bool &) -> Result<std::optional<ScoreTable>> {
      // One snapshot for the title and the rows.
      if (!commandOk(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) return failed(c, "cannot read a table");
      auto read = [&]() -> Result<std::optional<ScoreTable>> {
        PgResult title = run(c, "select_table", {id});
        if (title.status() != PGRES_TUPLES_OK) return failed(c, "cannot read a table");
        if (title.rows() == 0) return std::optional<ScoreTable>();
        ScoreTable t{std::string(id), title.text(0, 0), {}};
        PgResult rows = run(c, "select_rows", {id, std::to_string(kRowsShown)});
        if (rows.status() != PGRES_TUPLES_OK) return failed(c, "cannot read a table's rows");
        for (int i = 0; i < rows.rows(); ++i)
          t.rows.push_back({rows.text(i, 0), rows.text(i, 1), rows.number(i, 2), rows.text(i, 3)});
        return std::optional<ScoreTable>(std::move(t));
      };
      auto result = read();
      if (!result.ok()) {
        (void)command(c, "ROLLBACK");
        return result;
      }
      if (!commandOk(c, "COMMIT")) return failed(c, "cannot read a table");
      return result;
    });
  }

  Result<std::optional<std::string>> keyDigest(std::string_view tableId) override {
    return call<std::optional<std::string>>([&](Connection &c, bool &) -> Result<std::optional<std::string>> {
      PgResult key = run(c, "select_key", {tableId});
      if (key.status() != PGRES_TUPLES_OK) return failed(c, "cannot read a table's key");
      if (key.rows() == 0) return std::optional<std::string>();
      return std::optional<std::string>(key.text(0, 0));
    });
  }

  Result<Added> addScore(const NewScore &score) override {
    return call<Added>([&](Connection &c, bool &committing) -> Result<Added> {
      if (!commandOk(c, "BEGIN")) return failed(c, "cannot begin a transaction");
      auto result = add(c, score);
      if (!result.ok() || result->outcome != AddOutcome::added) {
        (void)command(c, "ROLLBACK");
        return result;
      }
      if (auto done = commit(c, committing, "cannot commit a row"); !done.ok()) return Failure{done.reason()};
      return result;
    });
  }

  Result<RemoveOutcome> removeScore(std::string_view tableId, std::string_view row) override {
    return call<RemoveOutcome>([&](Connection &c, bool &committing) -> Result<RemoveOutcome> {
      if (!commandOk(c, "BEGIN")) return failed(c, "cannot begin a transaction");
      PgResult update = run(c, "remove_row", {tableId, row});
      if (update.status() != PGRES_COMMAND_OK) {
        Failure f = failed(c, "cannot remove a row");
        (void)command(c, "ROLLBACK");
        return f;
      }
      const bool removed = std::string_view(PQcmdTuples(update.r)) == "1";
      if (auto done = commit(c, committing, "cannot remove a row"); !done.ok()) return Failure{done.reason()};
      return removed ? RemoveOutcome::removed : RemoveOutcome::unknownRow;
    });
  }

  Result<bool> replaceKey(std::string_view tableId, std::string_view oldDigest, std::string_view newDigest) override {
    // One statement commits by itself; tried again after a lost connection, a change that took
    // finds the old digest gone and answers false, which the caller reads as "changed meanwhile".
    return call<bool>([&](Connection &c, bool &) -> Result<bool> {
      PgResult update = run(c, "update_key", {tableId, oldDigest, newDigest});
      if (update.status() != PGRES_COMMAND_OK) return failed(c, "cannot change a table's key");
      return std::string_view(PQcmdTuples(update.r)) == "1";
    });
  }

  Result<bool> removeTable(std::string_view tableId) override {
    return call<bool>([&](Connection &c, bool &committing) -> Result<bool> {
      if (!commandOk(c, "BEGIN")) return failed(c, "cannot begin a transaction");
      if (run(c, "delete_scores", {tableId}).status() != PGRES_COMMAND_OK) {
        Failure f = failed(c, "cannot remove a table");
        (void)command(c, "ROLLBACK");
        return f;
      }
      PgResult table = run(c, "delete_table", {tableId});
      if (table.status() != PGRES_COMMAND_OK) {
        Failure f = failed(c, "cannot remove a table");
        (void)command(c, "ROLLBACK");
        return f;
      }
      const bool removed = std::string_view(PQcmdTuples(table.r)) == "1";
      if (auto done = commit(c, committing, "cannot remove a table"); !done.ok()) return Failure{done.reason()};
      return removed;
    });
  }

  Status ping() override {
    return call<bool>([&](Connection &c, bool &) -> Result<bool> {
             if (run(c, "ping", {}).status() != PGRES_TUPLES_OK) return failed(c, "cannot read the tables");
             return true;
           })
        .status();
  }

  Result<int64_t> sizeBytes() override {
    return call<int64_t>([&](Connection &c, bool &) -> Result<int64_t> {
      PgResult size = run(c, "size", {});
      if (size.status() != PGRES_TUPLES_OK || size.rows() != 1) return failed(c, "cannot read the database's size");
      return size.number(0, 0);
    });
  }

private:
  // Runs `attempt` on a pooled connection within kCallTime. A connection the database closed is
  // opened again first; one lost during the attempt is opened again and the attempt made once
  // more, unless its COMMIT had gone out: whether that took is unknown, and another try could
  // answer "already there" for what this one entered.
  template <class T, class Attempt> Result<T> call(Attempt attempt) {
    const auto deadline = Clock::now() + kCallTime;
    auto lease = pool_.borrow(std::min(deadline, Clock::now() + kConnectionWait));
    if (!lease) return Failure{std::string(kDatabaseUnavailable) + ": no connection came free in time"};
    Connection &c = **lease;
    c.deadline = deadline;
    for (int tries = 1;; ++tries) {
      if (closedWhileIdle(c)) {
        if (Status s = open(c, false); !s.ok()) {
          c.drop();
          return Failure{s.reason()};
        }
      }
      bool committing = false;
      Result<T> result = attempt(c, committing);
      // A connection left inside a transaction (its ROLLBACK failed too) is not lent again.
      if (c.lost || (c.conn && PQtransactionStatus(c.conn) != PQTRANS_IDLE)) c.drop();
      if (result.ok() || !c.lost || committing || tries == 2 || Clock::now() >= deadline) return result;
    }
  }

  static Result<bool> commit(Connection &c, bool &committing, std::string_view what) {
    committing = true;
    if (!commandOk(c, "COMMIT")) return failed(c, what);
    return true;
  }

  static Result<Added> add(Connection &c, const NewScore &score) {
    PgResult table = run(c, "lock_table", {score.tableId});
    if (table.status() != PGRES_TUPLES_OK) return failed(c, "cannot read a table");
    if (table.rows() == 0) return Added{AddOutcome::unknownTable};
    const std::string points = std::to_string(score.points);
    const std::string &digest = score.gameDigest.empty() ? score.gameIdentity : score.gameDigest;
    PgResult inserted =
        run(c, "insert_score", {score.tableId, score.row, score.name, points, score.at, digest, score.gameIdentity});
    if (inserted.status() != PGRES_TUPLES_OK) return failed(c, "cannot add a row");
    if (inserted.rows() == 0) return Added{AddOutcome::sameGame};
    PgResult rank = run(c, "rank_of", {score.tableId, points, inserted.text(0, 0)});
    if (rank.status() != PGRES_TUPLES_OK || rank.rows() != 1) return failed(c, "cannot rank a row");
    const int64_t place = rank.number(0, 0);
    // Below the kept rows: the insert is rolled back.
    if (place > score.keep) return Added{AddOutcome::notKept, place};
    if (run(c, "trim_rows", {score.tableId, std::to_string(score.keep)}).status() != PGRES_COMMAND_OK)
      return failed(c, "cannot trim a table");
    return Added{AddOutcome::added, place};
  }

  ConnectionPool<Connection> pool_;
};

} // namespace

Result<std::unique_ptr<Store>> openPostgresStore(const std::string &uri, int connections) {
  std::vector<std::unique_ptr<Connection>> opened;
  for (int i = 0; i < connections; ++i) {
    auto c = std::make_unique<Connection>();
    c->uri = uri;
    // At start-up the first connection may wait for another server's change of the schema.
    c->deadline = Clock::now() + (i == 0 ? std::chrono::seconds(120) : std::chrono::seconds(10));
    c->where = whereIs(uri);
    if (Status s = open(*c, i == 0); !s.ok()) {
      const bool said = s.reason().find(c->where) != std::string::npos;
      return Result<std::unique_ptr<Store>>::Failed(said ? s.reason() : s.reason() + " (" + c->where + ")");
    }
    opened.push_back(std::move(c));
  }
  return std::unique_ptr<Store>(std::make_unique<PostgresStore>(std::move(opened)));
}

} // namespace nad::server
