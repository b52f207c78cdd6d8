#!/usr/bin/env python3
"""nadilka-server --backup end to end: a copy of a SQLite database taken while games are being
entered restores every row acknowledged (201) before the copy began; a new server on the copy
serves them. Also: PostgreSQL is pointed to pg_dump (status 2), and a copy that cannot be made is
one line and status 1.

    backup.py SERVER REPLAY SESSIONS_DIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SERVER, REPLAY, SESSIONS = sys.argv[1:4]
sys.argv = [sys.argv[0], SERVER, REPLAY, SESSIONS, "sqlite"]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_e2e import Server, check, committed, make_tape, new_table, outcome, rows, submit  # noqa: E402

GAMES = 24  # entered during the test, a new table each, from three senders


def backup(database, copy):
    return subprocess.run([SERVER, "--backup", copy, "--database", database], capture_output=True, text=True,
                          timeout=60)


def main():
    work = tempfile.mkdtemp(prefix="nadilka-backup-test.")
    try:
        gifts = committed("gifts")
        tape, points = make_tape(work, "gifts", gifts.replace("12000 quit", ""))
        database = "sqlite:" + os.path.join(work, "tables.sqlite")
        copy = os.path.join(work, "copy.sqlite")
        server = Server(database, "--workers", "2")
        acknowledged, lock = [], threading.Lock()
        try:
            tables = [new_table(server)[0] for _ in range(GAMES)]

            def send(mine):
                for table in mine:
                    status, answer, _ = submit(server, table, "Jan", points, tape)
                    if status == 201:
                        with lock:
                            acknowledged.append((table, answer["row"]))

            senders = [threading.Thread(target=send, args=(tables[i::3],)) for i in range(3)]
            for t in senders:
                t.start()
            deadline = time.monotonic() + 30
            while len(acknowledged) < GAMES // 3 and time.monotonic() < deadline:
                time.sleep(0.01)
            with lock:
                before = list(acknowledged)
            started = time.monotonic()
            made = backup(database, copy)
            took = time.monotonic() - started
            with lock:
                during = len(acknowledged) - len(before)
            for t in senders:
                t.join()
            check(made.returncode == 0 and made.stdout == "" and made.stderr == "",
                  f"the backup: {made.returncode} {made.stdout} {made.stderr}")
            check(0 < len(before) < GAMES, f"the copy was taken while games went in: {len(before)} before it")
            print(f"copied after {len(before)} of {GAMES} rows were acknowledged, in {took:.2f} s; "
                  f"{during} more acknowledged meanwhile", flush=True)
        finally:
            server.stop()
        check(len(acknowledged) == GAMES, f"every game entered: {len(acknowledged)}")

        # The copy is a whole database of its own: checked, no journal beside it, and served.
        with sqlite3.connect(copy) as db:
            check(db.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "the copy's integrity")
        check(not os.path.exists(copy + "-wal") and not os.path.exists(copy + ".partial"), "nothing beside the copy")
        restored = Server("sqlite:" + copy)
        try:
            for table, row in before:
                check([r["row"] for r in rows(restored, table)] == [row], f"row {row} of {table} in the copy")
            # The copy is a database like any: it takes new tables and games.
            table, _ = new_table(restored)
            check(submit(restored, table, "Eva", points, tape)[0] == 201, "the copy takes games")
        finally:
            restored.stop()

        # A second copy over the first replaces it whole; with no server on the database it leaves
        # nothing beside it (a -wal or -shm of the copier's would bar a server of another user).
        again = backup(database, copy)
        check(again.returncode == 0, f"a copy over a copy: {again.stderr}")
        source = database[len("sqlite:"):]
        check(not os.path.exists(source + "-wal") and not os.path.exists(source + "-shm"),
              "nothing left beside the database")
        with sqlite3.connect(copy) as db:
            check(db.execute("SELECT count(*) FROM scores").fetchone()[0] == GAMES, "the second copy has every row")

        for args, status, what in [
                (["--backup", copy, "--database", "postgresql://u@127.0.0.1:1/x"], 2, "PostgreSQL"),
                (["--backup", os.path.join(work, "no", "such", "copy.sqlite"), "--database", database], 1,
                 "a folder that is not there"),
                (["--backup", copy, "--database", "sqlite:" + os.path.join(work, "none.sqlite")], 1,
                 "no database to copy")]:
            p = subprocess.run([SERVER, *args], capture_output=True, text=True, timeout=30)
            lines = p.stderr.strip().splitlines()
            check(p.returncode == status and len(lines) == 1 and lines[0].startswith("nadilka-server: "),
                  f"{what}: {p.returncode} {p.stderr}")
            if status == 2:
                check("pg_dump" in p.stderr, f"{what} names pg_dump: {p.stderr}")
        check(not os.path.exists(os.path.join(work, "none.sqlite")), "a copy makes no database where there was none")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
