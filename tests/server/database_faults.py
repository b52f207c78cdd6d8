#!/usr/bin/env python3
"""The tables server when its database fails, and the schema's upgrade, end to end.

A database made by hand with the schema the server had before its schema was numbered, with
rows in it, is opened by the real server: every row is kept and the new column is there (SQLite,
then PostgreSQL). Then, on a PostgreSQL cluster of the test's own, the database is stopped
(pg_ctl stop -m immediate) and paused (SIGSTOP on the postmaster and its processes): an API
request answers 503 with Retry-After within 3 s, the site's index.html answers at once, and once
the database is back the next request succeeds. The PostgreSQL half needs root (the cluster runs
as the postgres user); without it the test ends as skipped after the SQLite half.

    database_faults.py SERVER
"""
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import http.client

SERVER = sys.argv[1]
# server_e2e reads its own command line when imported: give it one naming this server.
sys.argv = [sys.argv[0], SERVER, "", "", "postgresql"]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_e2e import Postgres, Server, check, failures, outcome  # noqa: E402

HELD = 3.0  # seconds a stopped database may hold a request
AT_ONCE = 1.0  # seconds for a file of the site, whatever the database does

# The schema before it had a number (each store's own text at the time), and rows in it.
OLD_SQLITE = """
CREATE TABLE score_tables (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  key_sha256 TEXT NOT NULL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));
CREATE TABLE scores (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  table_id TEXT NOT NULL REFERENCES score_tables (id),
  row_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  points INTEGER NOT NULL,
  at TEXT NOT NULL,
  game_sha256 TEXT NOT NULL,
  removed INTEGER NOT NULL DEFAULT 0,
  UNIQUE (table_id, game_sha256));
CREATE INDEX scores_order ON scores (table_id, removed, points DESC, seq);
"""
OLD_POSTGRESQL = """
CREATE TABLE score_tables (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  key_sha256 TEXT NOT NULL,
  created TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE TABLE scores (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  table_id TEXT NOT NULL REFERENCES score_tables (id),
  row_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  points BIGINT NOT NULL,
  at TEXT NOT NULL,
  game_sha256 TEXT NOT NULL,
  removed BOOLEAN NOT NULL DEFAULT false,
  UNIQUE (table_id, game_sha256));
CREATE INDEX scores_order ON scores (table_id, removed, points DESC, seq);
"""
TABLES = [("OldTable0001", "Vánoční liga", "a" * 64), ("OldTable0002", "Druhá", "b" * 64)]
# (table, row, name, points, at, game digest, removed)
SCORES = [("OldTable0001", "OldRow000001", "Jan", 794, "2026-12-01T10:00:00Z", "1" * 64, False),
          ("OldTable0001", "OldRow000002", "Žofie 🎅", 900, "2026-12-01T10:05:00Z", "2" * 64, False),
          ("OldTable0001", "OldRow000003", "Eva", 794, "2026-12-01T10:06:00Z", "3" * 64, False),
          ("OldTable0001", "OldRow000004", "Smazaný", 5000, "2026-12-01T10:07:00Z", "4" * 64, True),
          ("OldTable0002", "OldRow000005", "Petr", -30, "2026-12-02T08:00:00Z", "1" * 64, False)]


def insert_sql(removed_true, removed_false):
    """The old rows as SQL, the way a database writes its booleans."""
    lines = [f"INSERT INTO score_tables (id, title, key_sha256) VALUES ('{i}', '{t}', '{k}');" for i, t, k in TABLES]
    for table, row, name, points, at, digest, removed in SCORES:
        flag = removed_true if removed else removed_false
        lines.append("INSERT INTO scores (table_id, row_id, name, points, at, game_sha256, removed) VALUES "
                     f"('{table}', '{row}', '{name}', {points}, '{at}', '{digest}', {flag});")
    return "\n".join(lines)


def check_rows_kept(server, what):
    """Each table reads as its rows made it, best first, the removed one left out."""
    for table, title, _ in TABLES:
        status, answer, _ = server.request("GET", f"/api/tables/{table}")
        expected = sorted([s for s in SCORES if s[0] == table and not s[6]], key=lambda s: -s[3])
        got = [(r["row"], r["name"], r["points"], r["at"]) for r in answer["rows"]] if status == 200 else None
        check(status == 200 and answer["title"] == title and got == [(s[1], s[2], s[3], s[4]) for s in expected],
              f"{what}: table {table} after the upgrade: {status} {answer}")


def test_sqlite_upgrade(work):
    path = os.path.join(work, "old.sqlite")
    with sqlite3.connect(path) as db:
        db.executescript(OLD_SQLITE + insert_sql("1", "0"))
    server = Server("sqlite:" + path)
    try:
        check_rows_kept(server, "SQLite")
    finally:
        server.stop()
    with sqlite3.connect(path) as db:
        check(db.execute("PRAGMA user_version").fetchone()[0] == 3, "SQLite: the schema's version is recorded")
        columns = [c[1] for c in db.execute("PRAGMA table_info(scores)")]
        check("game_identity" in columns, f"SQLite: the new column: {columns}")
        tables = [c[1] for c in db.execute("PRAGMA table_info(score_tables)")]
        check("creator" in tables, f"SQLite: the tables' new column: {tables}")
        check(db.execute("SELECT count(*) FROM score_tables WHERE creator IS NULL").fetchone()[0] == len(TABLES),
              "SQLite: every table kept, made by no one")
        check(db.execute("SELECT count(*) FROM scores").fetchone()[0] == len(SCORES), "SQLite: every row kept")
    # Opened again, a database already upgraded is left as it is.
    server = Server("sqlite:" + path)
    try:
        check_rows_kept(server, "SQLite, opened again")
    finally:
        server.stop()


def psql(cluster, sql):
    out = subprocess.run(["runuser", "-u", "postgres", "--", f"{cluster.bin}/psql", "-h", "127.0.0.1", "-p",
                          str(cluster.port), "-U", "postgres", "-d", "nadilka", "-q", "-t", "-A", "-v",
                          "ON_ERROR_STOP=1", "-c", sql], check=True, capture_output=True, text=True)
    return out.stdout.strip()


def test_postgresql_upgrade(cluster, site):
    psql(cluster, OLD_POSTGRESQL + insert_sql("true", "false"))
    server = Server(cluster.url, "--site", site)
    check_rows_kept(server, "PostgreSQL")
    check(psql(cluster, "SELECT version FROM schema_version") == "3", "PostgreSQL: the schema's version")
    check(psql(cluster, "SELECT count(*) FROM scores WHERE game_identity IS NULL") == str(len(SCORES)),
          "PostgreSQL: every row kept, with the new column")
    check(psql(cluster, "SELECT count(*) FROM score_tables WHERE creator IS NULL") == str(len(TABLES)),
          "PostgreSQL: every table kept, with the new column")
    return server


def timed(server, method, path, body=None):
    """(status, headers, seconds) of one request on a connection of its own."""
    start = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=30)
    try:
        c.request(method, path, body=body, headers={"Content-Type": "application/json"} if body else {})
        r = c.getresponse()
        r.read()
        return r.status, dict(r.getheaders()), time.monotonic() - start
    finally:
        c.close()


def check_unavailable(server, how):
    for method, path, body in [("GET", "/api/tables/OldTable0001", None),
                               ("POST", "/api/tables", b'{"title": "Nov\\u00e1"}')]:
        status, headers, seconds = timed(server, method, path, body)
        check(status == 503 and int(headers.get("Retry-After", "0")) >= 1 and seconds <= HELD,
              f"{how}: {method} {path}: {status} Retry-After {headers.get('Retry-After')} after {seconds:.2f} s")
        print(f"{how}: {method} {path} answered {status} after {seconds:.2f} s", flush=True)
    status, _, seconds = timed(server, "GET", "/index.html")
    check(status == 200 and seconds <= AT_ONCE, f"{how}: the site's index: {status} after {seconds:.2f} s")


def check_available(server, how):
    for method, path, body, expected in [("GET", "/api/tables/OldTable0001", None, 200),
                                         ("POST", "/api/tables", b'{"title": "Po"}', 201)]:
        status, _, seconds = timed(server, method, path, body)
        check(status == expected, f"{how}: {method} {path}: {status} after {seconds:.2f} s")


def cluster_processes(cluster):
    with open(f"{cluster.dir}/data/postmaster.pid") as f:
        postmaster = int(f.readline())
    children = subprocess.run(["ps", "-o", "pid=", "--ppid", str(postmaster)], capture_output=True,
                              text=True).stdout.split()
    return [postmaster] + [int(p) for p in children]


def test_faults(cluster, server):
    check_available(server, "before")  # every pooled connection may be in use by now
    cluster.pg("pg_ctl", "-D", f"{cluster.dir}/data", "stop", "-m", "immediate")
    check_unavailable(server, "stopped")
    cluster.pg("pg_ctl", "-D", f"{cluster.dir}/data", "-o",
               f"-p {cluster.port} -k {cluster.dir} -c listen_addresses=127.0.0.1", "-l", f"{cluster.dir}/log",
               "start", "-w")
    check_available(server, "restarted")

    paused = cluster_processes(cluster)
    for pid in paused:
        os.kill(pid, signal.SIGSTOP)
    try:
        check_unavailable(server, "paused")
    finally:
        for pid in paused:
            os.kill(pid, signal.SIGCONT)
    check_available(server, "resumed")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    work = tempfile.mkdtemp(prefix="nadilka-faults.")
    os.chmod(work, 0o755)
    cluster = server = None
    try:
        test_sqlite_upgrade(work)
        if os.geteuid() != 0:
            print("PostgreSQL skipped: its cluster is started as its own user with runuser, which needs root")
            return 1 if failures else 77
        site = os.path.join(work, "site")
        os.makedirs(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<!doctype html><title>nadilka</title>")
        cluster = Postgres()
        server = test_postgresql_upgrade(cluster, site)
        test_faults(cluster, server)
    finally:
        if server:
            server.stop()
        if cluster:
            cluster.close()
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
