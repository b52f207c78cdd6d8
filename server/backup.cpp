#include "server/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace nad::server {
namespace {

// How long the copy waits for servers holding the file's lock (a checkpoint, a schema change).
constexpr auto kLockWait = std::chrono::seconds(30);

struct Db {
  sqlite3 *db = nullptr;
  ~Db() { sqlite3_close(db); }
};

std::string message(sqlite3 *db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

Status syncFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Status::Failed("cannot write the copy " + path + " to disk: " + errnoText(err));
  }
  ::close(fd);
  return {};
}

} // namespace

Status backupSqlite(const std::string &databasePath, const std::string &file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(databasePath, ec)) return Status::Failed("no database to copy at " + databasePath);
  // A journal beside `file` would be read into the new copy as if it were the copy's own.
  for (const char *journal : {"-wal", "-journal"}) {
    const std::string beside = file + journal;
    if (fs::exists(beside, ec)) {
      std::string reason = "will not copy over " + file;
      reason += ": " + beside + " is beside it (a server uses it, or one stopped abruptly)";
      return Status::Failed(reason);
    }
  }
  Db source, copy;
  // Opened for writing though only read, and never created: a read-only connection to a WAL
  // database with no server on it would leave a -wal and -shm behind, owned by whoever made the
  // copy, which a server running as another user could then not open. This one, when it is the
  // last, removes them as it closes.
  if (sqlite3_open_v2(databasePath.c_str(), &source.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return Status::Failed("cannot open the database " + databasePath + ": " + message(source.db));
  sqlite3_busy_timeout(source.db, static_cast<int>(std::chrono::milliseconds(kLockWait).count()));
  const std::string partial = file + ".partial";
  fs::remove(partial, ec);
  if (sqlite3_open_v2(partial.c_str(), &copy.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return Status::Failed("cannot write the copy " + partial + ": " + message(copy.db));
  sqlite3_backup *backup = sqlite3_backup_init(copy.db, "main", source.db, "main");
  if (!backup) {
    const std::string reason = message(copy.db);
    fs::remove(partial, ec);
    return Status::Failed("cannot copy " + databasePath + ": " + reason);
  }
  // All pages in one step: one read transaction, so one moment of the database. A writer in WAL
  // mode goes on meanwhile; a lock held by a checkpoint is waited out.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  int rc;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    const std::string reason =
        rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? "the database stayed locked" : std::string(sqlite3_errstr(rc));
    sqlite3_close(copy.db);
    copy.db = nullptr;
    fs::remove(partial, ec);
    return Status::Failed("cannot copy " + databasePath + ": " + reason);
  }
  // The copy is a database of its own: no journal beside it to be lost on the way.
  sqlite3_exec(copy.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  sqlite3_close(copy.db);
  copy.db = nullptr;
  if (Status s = syncFile(partial); !s.ok()) {
    fs::remove(partial, ec);
    return s;
  }
  fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, ec);
    return Status::Failed("cannot write the copy " + file + ": " + ec.message());
  }
  const fs::path folder = fs::absolute(file, ec).parent_path();
  (void)syncFile(folder.string()); // the rename itself on disk; a folder that cannot be opened is no failure
  return {};
}

} // namespace nad::server
