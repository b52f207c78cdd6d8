#pragma once
// The tables' schema as the list of its changes, shared by both databases: a database records
// the number of changes it has (SQLite in PRAGMA user_version, PostgreSQL in schema_version),
// and a server that opens it makes the missing ones in one transaction. Rows are never rewritten:
// a change only adds. A database with more changes than the server knows is refused, as the
// server would not keep what they added.
#include <array>

namespace nad::server {

struct SchemaChange {
  const char *sqlite;
  const char *postgresql;
};

inline constexpr std::array<SchemaChange, 3> kSchemaChanges{{
    // The first tables; IF NOT EXISTS, as the databases made before the schema had a number
    // have them already.
    {R"sql(
CREATE TABLE IF NOT EXISTS score_tables (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  key_sha256 TEXT NOT NULL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));
CREATE TABLE IF NOT EXISTS scores (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  table_id TEXT NOT NULL REFERENCES score_tables (id),
  row_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  points INTEGER NOT NULL,
  at TEXT NOT NULL,
  game_sha256 TEXT NOT NULL,
  removed INTEGER NOT NULL DEFAULT 0,
  UNIQUE (table_id, game_sha256));
CREATE INDEX IF NOT EXISTS scores_order ON scores (table_id, removed, points DESC, seq);
)sql",
     R"sql(
CREATE TABLE IF NOT EXISTS score_tables (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  key_sha256 TEXT NOT NULL,
  created TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE TABLE IF NOT EXISTS scores (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  table_id TEXT NOT NULL REFERENCES score_tables (id),
  row_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  points BIGINT NOT NULL,
  at TEXT NOT NULL,
  game_sha256 TEXT NOT NULL,
  removed BOOLEAN NOT NULL DEFAULT false,
  UNIQUE (table_id, game_sha256));
CREATE INDEX IF NOT EXISTS scores_order ON scores (table_id, removed, points DESC, seq);
)sql"},
    // A game known by its canonical identity, which no bytes after its end or spelling of the
    // same records can change. The rows kept before have none (NULL, which no unique index
    // compares) and stay known by game_sha256, the digest of their tape's bytes.
    {R"sql(
ALTER TABLE scores ADD COLUMN game_identity TEXT;
CREATE UNIQUE INDEX scores_identity ON scores (table_id, game_identity);
)sql",
     R"sql(
ALTER TABLE scores ADD COLUMN game_identity TEXT;
CREATE UNIQUE INDEX scores_identity ON scores (table_id, game_identity);
)sql"},
    // Who made a table (the client's addressKey), so that an address makes only so many a day.
    // Tables made before have none and count for no one.
    {R"sql(
ALTER TABLE score_tables ADD COLUMN creator TEXT;
CREATE INDEX score_tables_creator ON score_tables (creator, created);
)sql",
     R"sql(
ALTER TABLE score_tables ADD COLUMN creator TEXT;
CREATE INDEX score_tables_creator ON score_tables (creator, created);
)sql"},
}};

inline constexpr int kSchemaVersion = static_cast<int>(kSchemaChanges.size());

} // namespace nad::server
