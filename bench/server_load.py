#!/usr/bin/env python3
"""Helpers of bench/server (python3 stdlib only, traffic to 127.0.0.1 only).

    server_load.py fill DATABASE TABLE ROWS      a table of ROWS rows written straight into SQLite
    server_load.py verify PORT DIR C             the tapes of DIR/hostile-*.tape, C at a time, each
                                                 to a table of its own; prints tapes per second
    server_load.py tables PORT N                 N new tables, their ids one a line
    server_load.py hostile PORT TABLES DIR SECONDS
                                                 20 addresses (127.0.0.10-29) submit the tapes of
                                                 DIR/hostile-*.tape as fast as they are let, while
                                                 one more (127.0.0.50) submits DIR/honest-*.tape
                                                 once a second; prints the honest verdicts' median
                                                 and slowest time and the hostile answers
"""
import base64
import hashlib
import http.client
import json
import os
import sqlite3
import sys
import threading
import time


def request(port, method, path, body=None, source="127.0.0.1"):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
    c.request(method, path, body=json.dumps(body).encode() if body is not None else None,
              headers={"Content-Type": "application/json"} if body is not None else {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, json.loads(data) if data else None


def fill(database, table, rows):
    # Rows as the server writes them; only their number and size matter to a read.
    db = sqlite3.connect(database)
    for i in range(rows):
        db.execute("INSERT INTO scores (table_id, row_id, name, points, at, game_sha256) VALUES (?, ?, ?, ?, ?, ?)",
                   (table, f"row{i:08d}", f"Hráč číslo {i}", (i * 7919) % 5000, "2026-12-11T07:05:00Z",
                    hashlib.sha256(str(i).encode()).hexdigest()))
    db.commit()


def load_tapes(folder, pattern):
    """The tapes of folder/pattern as base64 with their points (from NAME.tape.points)."""
    import glob
    out = []
    for path in sorted(glob.glob(os.path.join(folder, pattern))):
        with open(path, "rb") as f:
            tape = f.read()
        with open(path + ".points") as f:
            out.append((base64.b64encode(tape).decode(), int(f.read())))
    return out


def verify(port, folder, concurrency):
    tapes = load_tapes(folder, "hostile-*.tape")
    n = len(tapes)
    tables = [request(port, "POST", "/api/tables", {"title": f"bench {i}"})[1]["id"] for i in range(n)]
    statuses, lock = [], threading.Lock()

    # Each sender from an address of its own: one address may have only two tapes being checked.
    def send(mine, source):
        for t, (tape, points) in mine:
            status, _ = request(port, "POST", f"/api/tables/{t}/scores", {"name": "Bench", "points": points, "tape": tape},
                                source=source)
            with lock:
                statuses.append(status)

    jobs = list(zip(tables, tapes))
    threads = [threading.Thread(target=send, args=(jobs[i::concurrency], f"127.0.3.{i + 1}")) for i in range(concurrency)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - start
    if statuses.count(201) != n:
        sys.exit(f"not every tape was accepted: {sorted(set(statuses))}")
    print(f"{n / seconds:.2f}")


def tables(port, n):
    for i in range(n):
        print(request(port, "POST", "/api/tables", {"title": f"bench {i}"})[1]["id"])


def hostile(port, table_file, folder, seconds):
    with open(table_file) as f:
        ids = f.read().split()
    bad, good = load_tapes(folder, "hostile-*.tape"), load_tapes(folder, "honest-*.tape")
    answers, lock = {}, threading.Lock()
    stop = time.monotonic() + seconds

    def attacker(i):
        mine = bad[i::20]
        n = 0
        while time.monotonic() < stop:
            tape, points = mine[n % len(mine)]
            n += 1
            try:
                status, _ = request(port, "POST", f"/api/tables/{ids[i]}/scores",
                                    {"name": "Hostile", "points": points, "tape": tape}, source=f"127.0.0.{10 + i}")
            except OSError:
                status = "error"
            with lock:
                answers[status] = answers.get(status, 0) + 1

    threads = [threading.Thread(target=attacker, args=(i,)) for i in range(20)]
    for t in threads:
        t.start()
    times = []
    time.sleep(1)
    for k, (tape, points) in enumerate(good):
        if time.monotonic() > stop - 1:
            break
        start = time.monotonic()
        status, _ = request(port, "POST", f"/api/tables/{ids[20 + k]}/scores",
                            {"name": "Honest", "points": points, "tape": tape}, source="127.0.0.50")
        times.append((time.monotonic() - start, status))
        time.sleep(max(0.0, 1 - (time.monotonic() - start)))
    for t in threads:
        t.join()
    spans = sorted(t for t, _ in times)
    print(f"{len(times)} {spans[len(spans) // 2]:.3f} {spans[-1]:.3f} "
          f"{'/'.join(str(s) for s in sorted(set(s for _, s in times)))} "
          f"{','.join(f'{k}:{v}' for k, v in sorted((str(k), v) for k, v in answers.items()))}")


if __name__ == "__main__":
    if sys.argv[1] == "fill":
        fill(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "tables":
        tables(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "hostile":
        hostile(int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]))
    else:
        verify(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
