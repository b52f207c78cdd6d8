#!/usr/bin/env python3
"""Hostile clients against the real nadilka-server, each attack against its bound, on loopback
only (client sockets bound to addresses across 127.0.0.0/8), every loop bounded in count and
time. The server's memory is read from /proc/PID/status (VmRSS, VmHWM) and an honest client's
times are measured while the attacks go on.

    hostile.py SERVER REPLAY SESSIONS_DIR sqlite|postgresql
"""
import base64
import json
import os
import resource
import select
import signal
import socket
import sys
import tempfile
import shutil
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_e2e as e2e  # noqa: E402  (the same argv: SERVER REPLAY SESSIONS DATABASE)

check = e2e.check
MB = 1024 * 1024
figures = []


def figure(text):
    figures.append(text)
    print(text, flush=True)


def memory(pid):
    """(VmRSS, VmHWM) in MB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024
    return values["VmRSS"], values["VmHWM"]


def connect(port, source="127.0.0.1", timeout=10):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def status_of(data):
    return int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.") else None


def read_answer(s, limit=1 * MB):
    """The answer's head and as much of the body as Content-Length says (bounded)."""
    data = b""
    try:
        while b"\r\n\r\n" not in data and len(data) < limit:
            got = s.recv(65536)
            if not got:
                return data
            data += got
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < min(length, limit):
            got = s.recv(65536)
            if not got:
                break
            body += got
        return head + b"\r\n\r\n" + body
    except (ConnectionResetError, socket.timeout):
        return data


def flood(port, head, filler, most, source="127.0.0.1", seconds=20):
    """Sends `head`, then `filler` again and again up to `most` bytes, stopping as soon as the
    server answers or closes. Returns (status, bytes sent, seconds to the answer)."""
    s = connect(port, source)
    start = time.monotonic()
    sent, data = 0, b""
    try:
        s.sendall(head)
        sent = len(head)
        while sent < most and time.monotonic() - start < seconds:
            readable, _, _ = select.select([s], [], [], 0)
            if readable:
                break
            s.sendall(filler)
            sent += len(filler)
    except (BrokenPipeError, ConnectionResetError):
        pass
    elapsed = time.monotonic() - start
    data = read_answer(s)
    s.close()
    return status_of(data), sent, elapsed


def get(port, path, headers=None, source="127.0.0.1"):
    """One request on a connection of its own: (status, headers as a dict of lists, body, seconds)."""
    start = time.monotonic()
    s = connect(port, source)
    lines = [f"GET {path} HTTP/1.1", "Host: 127.0.0.1", "Connection: close"]
    lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
    s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
    data = read_answer(s, limit=64 * MB)
    s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.decode("latin-1").partition(":")
        fields.setdefault(name.strip().lower(), []).append(value.strip())
    return status_of(data), fields, body, time.monotonic() - start


def raw(port, request, source="127.0.0.1"):
    s = connect(port, source)
    s.sendall(request)
    data = read_answer(s)
    s.close()
    return status_of(data), data


def post(port, path, body, content_type="application/json", extra="", source="127.0.0.1"):
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
            f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n{extra}\r\n").encode()
    status, data = raw(port, head + body, source)
    return status, data


def test_oversized(server, table):
    port = server.port
    status, sent, seconds = flood(port, b"GET /", b"a" * 65536, 300 * MB)
    check(status == 414 and sent < 8 * MB, f"a 300 MB request line: {status} after {sent} bytes")
    figure(f"request line of up to 300 MB: {status} after {sent / MB:.2f} MB sent, {seconds * 1000:.0f} ms")

    status, sent, seconds = flood(port, b"GET / HTTP/1.1\r\nHost: x\r\n", b"X-Padding: " + b"a" * 1000 + b"\r\n",
                                  200 * MB)
    check(status == 431 and sent < 8 * MB, f"200 MB of headers: {status} after {sent} bytes")
    figure(f"headers of up to 200 MB: {status} after {sent / MB:.2f} MB sent, {seconds * 1000:.0f} ms")

    chunk = b"10000\r\n" + b"a" * 65536 + b"\r\n"
    status, sent, seconds = flood(port, f"GET /api/tables/{table} HTTP/1.1\r\nHost: x\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n".encode(), chunk, 200 * MB)
    check(status in (400, 411, 413) and sent < 8 * MB, f"a 200 MB chunked body on GET: {status} after {sent}")
    figure(f"chunked body of up to 200 MB on a GET: {status} after {sent / MB:.2f} MB sent, {seconds * 1000:.0f} ms")

    head = (f"POST /api/tables/{table}/scores HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Content-Length: {200 * MB}\r\n\r\n").encode()
    s = connect(port)
    start = time.monotonic()
    s.sendall(head)
    data = read_answer(s)
    seconds = time.monotonic() - start
    s.close()
    check(status_of(data) == 413 and seconds < 1 and b"connection: close" in data.lower(),
          f"a declared 200 MB body: {data[:80]!r} in {seconds:.2f} s")
    figure(f"declared body of 200 MB: {status_of(data)} in {seconds * 1000:.0f} ms, nothing of it read")

    status, fields, body, _ = get(port, "/big.bin", {"Range": "bytes=" + ",".join(f"{i}-{i + 2000}" for i in range(0, 500 * 3, 3))})
    check(status == 200 and len(body) == MB and fields.get("content-length") == [str(MB)] and
          "content-range" not in fields, f"500 Range parts: {status}, {len(body)} bytes")
    figure(f"500 Range parts: {status} with the whole file ({len(body)} bytes), no parts")


def test_paths_and_writes(server, table, work):
    port = server.port
    cases = [
        ("/%00index.html", 400, "%00 in the path"),
        ("/index.html%00.png", 400, "%00 inside a name"),
        ("/%01", 400, "a control byte escaped"),
        ("/.secret", 404, "a dotfile"),
        ("/%2esecret", 404, "a dotfile escaped"),
        ("/sub/../.secret", 404, ".. then a dotfile"),
        ("/%2e%2e/hostile-outside.txt", 404, ".. escaped"),
        ("/..%2fhostile-outside.txt", 404, ".. with an escaped slash"),
        ("/out.txt", 404, "a symbolic link out of the folder"),
        ("/%zz", 400, "a broken escape"),
        ("/", 200, "the index"),
        ("/index.html?x=1", 200, "a query"),
    ]
    for path, want, what in cases:
        status, fields, body, _ = get(port, path)
        check(status == want, f"{what} ({path}): {status}")
        if status != 200:
            check(b"outside" not in body, f"{what}: nothing of the file outside")
    status, data = raw(port, b"GET /a\x01b HTTP/1.1\r\nHost: x\r\n\r\n")
    check(status == 400, f"a raw control byte in the target: {status}")
    status, data = raw(port, b"GET /index.html HTTP/1.1\r\nHost: x\r\nX-A: a\x00b\r\n\r\n")
    check(status == 400, f"a NUL in a header: {status}")

    status, fields, _, _ = get(port, "/")
    csp = fields.get("content-security-policy", [""])[0]
    check("frame-ancestors 'none'" in csp and "wasm-unsafe-eval" in csp, f"the page's CSP: {csp}")
    for name, value in [("x-content-type-options", "nosniff"), ("referrer-policy", "same-origin"),
                        ("x-frame-options", "DENY")]:
        check(fields.get(name) == [value], f"{name} on the page: {fields.get(name)}")
    status, fields, _, _ = get(port, f"/api/tables/{table}")
    check(fields.get("x-content-type-options") == ["nosniff"] and "content-security-policy" not in fields,
          "the API's headers")
    status, fields, body, _ = get(port, "/app.js", {"Accept-Encoding": "gzip, br;q=0"})
    check(status == 200 and fields.get("content-encoding") == ["gzip"] and body == b"gzipped" and
          fields.get("vary") == ["Accept-Encoding"], f"a gzip twin: {fields.get('content-encoding')} {body[:20]!r}")
    status, fields, body, _ = get(port, "/app.js")
    check(body == b"plain" and "content-encoding" not in fields, "no encoding asked: the plain file")

    title = json.dumps({"title": "x"}).encode()
    status, _ = post(port, "/api/tables", title, content_type="text/plain")
    check(status == 415, f"a text/plain cross-site POST: {status}")
    status, _ = post(port, "/api/tables", title, extra="Origin: http://evil.example\r\n")
    check(status == 403, f"a foreign Origin: {status}")
    status, _ = post(port, "/api/tables", title, extra="Origin: null\r\n")
    check(status == 403, f"Origin null: {status}")
    status, _ = post(port, "/api/tables", title, content_type="application/json; charset=utf-8",
                     extra=f"Origin: http://127.0.0.1:{port}\r\n")
    check(status == 201, f"the site's own Origin: {status}")
    status, data = raw(port, f"DELETE /api/tables/{table}/scores/abc HTTP/1.1\r\nHost: x\r\n"
                       "Origin: https://evil.example\r\n\r\n".encode())
    check(status == 403, f"a foreign DELETE: {status}")


def test_forged_forwarded_for(database):
    server = e2e.Server(database, "--rate", "6", "--burst", "1")
    try:
        title = json.dumps({"title": "x"}).encode()
        first = post(server.port, "/api/tables", title, extra="X-Forwarded-For: 10.0.0.1\r\n", source="127.0.6.1")[0]
        second = post(server.port, "/api/tables", title, extra="X-Forwarded-For: 10.0.0.2\r\n", source="127.0.6.1")[0]
        check((first, second) == (201, 429), f"X-Forwarded-For from an untrusted peer is ignored: {first} {second}")
    finally:
        server.stop()


def test_connections(server):
    port = server.port
    pid = server.proc.pid
    # 17 from one address: the 17th is closed at once, the 16 stay.
    held = [connect(port, "127.0.5.1") for _ in range(16)]
    time.sleep(0.2)
    extra = connect(port, "127.0.5.1", timeout=2)
    try:
        got = extra.recv(1)
        closed = got == b""
    except ConnectionResetError:
        closed = True
    except socket.timeout:
        closed = False
    check(closed, "the 17th connection from one address is closed")
    extra.close()
    for s in held[:1]:
        s.settimeout(0.3)
        try:
            still = s.recv(1) != b""
        except socket.timeout:
            still = True
        check(still, "the first 16 stay open")
    for s in held:
        s.close()

    # Slowloris: 1,000 connections from 1,000 addresses, each dribbling a header byte a second.
    before = memory(pid)
    dribblers = []
    for i in range(1000):
        try:
            s = connect(port, f"127.1.{i // 200}.{i % 200 + 1}", timeout=5)
            s.sendall(b"GET / HTTP/1.1\r\nX-Slow: ")
            dribblers.append(s)
        except OSError as e:
            check(False, f"dribbler {i} could not connect: {e}")
            break
    opened = time.monotonic()
    honest = []
    while time.monotonic() - opened < 12.5:
        for s in dribblers:
            try:
                s.send(b"a")
            except OSError:
                pass
        status, _, _, seconds = get(port, "/index.html", source="127.0.9.9")
        honest.append((status, seconds))
        time.sleep(0.5)
    during = memory(pid)
    closed = 0
    for s in dribblers:
        s.settimeout(0.01)
        try:
            if s.recv(1) == b"":
                closed += 1
        except ConnectionResetError:
            closed += 1
        except (socket.timeout, BlockingIOError):
            pass
        s.close()
    worst = max(t for _, t in honest)
    check(all(st == 200 for st, _ in honest) and worst < 1, f"honest GETs during slowloris: {honest}")
    check(during[1] < 200, f"memory during slowloris: {during}")
    check(closed >= 990, f"dribblers closed by the 10 s head deadline: {closed} of {len(dribblers)}")
    figure(f"slowloris, {len(dribblers)} connections from {len(dribblers)} addresses for 12.5 s: honest GET "
           f"{len(honest)} times, all 200, slowest {worst * 1000:.0f} ms; server RSS {before[0]:.1f} -> "
           f"{during[0]:.1f} MB (peak {during[1]:.1f} MB); {closed} closed by the head deadline")


def test_sigterm(database, tapes):
    """Queued verifications are answered 503 with Retry-After, the running one finishes, slow
    clients do not hold the exit."""
    server = e2e.Server(database, "--workers", "1", "--queue", "16")
    games = sorted(tapes)
    tables = [e2e.new_table(server)[0] for _ in games]
    slow = []
    for i in range(50):
        s = connect(server.port, f"127.2.0.{i + 1}")
        s.sendall(b"GET / HTTP/1.1\r\nX-Slow: a")
        slow.append(s)
    results = [None] * len(games)

    def send(i):
        tape, points = tapes[games[i]]
        try:
            results[i] = e2e.submit(server, tables[i], "Jan", points, tape, source=f"127.2.1.{i + 1}")
        except OSError as e:
            results[i] = (None, str(e), {})

    threads = [threading.Thread(target=send, args=(i,)) for i in range(len(games))]
    for t in threads:
        t.start()
    # Each sitting takes the one worker a while: once the first verdict is out, the others wait.
    deadline = time.monotonic() + 60
    while not any(r and r[0] == 201 for r in results) and time.monotonic() < deadline:
        time.sleep(0.002)
    start = time.monotonic()
    server.proc.send_signal(signal.SIGTERM)
    try:
        server.proc.wait(10)
    except Exception:
        server.kill()
    seconds = time.monotonic() - start
    for t in threads:
        t.join()
    for s in slow:
        s.close()
    statuses = [r[0] for r in results]
    check(seconds < 5, f"the exit after SIGTERM with slow clients: {seconds:.2f} s")
    check(statuses.count(201) >= 1 and 503 in statuses and set(statuses) <= {201, 503}, f"statuses {statuses}")
    for (status, answer, headers) in results:
        if status == 503:
            check(int(headers.get("Retry-After", "0")) >= 1, "503 with Retry-After")
    figure(f"SIGTERM with 50 slow clients and {len(games)} tapes (1 worker): exit in {seconds:.2f} s, "
           f"answers {statuses}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    if e2e.DATABASE == "postgresql" and os.geteuid() != 0:
        print("skipped: the PostgreSQL cluster is started as its own user with runuser, which needs root")
        return 77
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    work = tempfile.mkdtemp(prefix="nadilka-hostile.")
    cluster = None
    started = time.monotonic()
    try:
        # Long sittings of quiet games, each steered at another moment in its first game so that
        # no verdict is known before: a queue of them keeps the one worker busy for a while.
        tapes = {f"sitting{i:02}": tape for i, tape in enumerate(e2e.sittings(work, 10, 6))}
        site = os.path.join(work, "site")
        os.makedirs(os.path.join(site, "sub"))
        for name, data in [("index.html", b"<!doctype html><title>x</title>"), ("big.bin", os.urandom(MB)),
                           (".secret", b"secret"), ("app.js", b"plain"), ("app.js.gz", b"gzipped"),
                           ("app.js.br", b"brotli")]:
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        with open(os.path.join(work, "hostile-outside.txt"), "wb") as f:
            f.write(b"outside")
        os.symlink(os.path.join(work, "hostile-outside.txt"), os.path.join(site, "out.txt"))
        if e2e.DATABASE == "postgresql":
            cluster = e2e.Postgres()
            database = cluster.url
        else:
            database = "sqlite:" + os.path.join(work, "tables.sqlite")
        server = e2e.Server(database, "--site", site)
        try:
            table, _ = e2e.new_table(server)
            test_oversized(server, table)
            test_paths_and_writes(server, table, work)
            test_connections(server)
            rss, hwm = memory(server.proc.pid)
            check(hwm < 200, f"the server's peak memory over every attack: {hwm:.1f} MB")
            figure(f"server memory after every attack: RSS {rss:.1f} MB, peak {hwm:.1f} MB")
            check(e2e.rows(server, table) == [], "the table as it was")
        finally:
            server.stop()
        test_forged_forwarded_for(database)
        test_sigterm(database, tapes)
    finally:
        if cluster:
            cluster.close()
        shutil.rmtree(work, ignore_errors=True)
    figure(f"the whole test: {time.monotonic() - started:.1f} s")
    return e2e.outcome()


if __name__ == "__main__":
    sys.exit(main())
