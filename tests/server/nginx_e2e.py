#!/usr/bin/env python3
"""The tables server behind Debian's nginx with the package's own site for nginx
(packaging/server/nginx-site and its API snippet), on loopback only: a private nginx on free
ports (plain http, https with a self-signed certificate, and the redirect to https) in front of a
real nadilka-server started with --trust-proxy 127.0.0.1. Only the addresses, the ports, the
certificate and the site's folder of the shipped file are replaced, each where the file has it
once. Plays the API through nginx, checks the rate limit per client address as nginx saw it,
refuses hostile requests with the right status, serves the site's files with their .br / .gz
twins and the server's security headers, and answers 503 when the server is away.

    nginx_e2e.py SERVER REPLAY SESSIONS_DIR sqlite|postgresql NGINX_SITE NGINX_API_SNIPPET
"""
import base64
import gzip
import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import server_e2e as e2e  # noqa: E402  (the same first four arguments)
import hostile  # noqa: E402

NGINX_SITE, NGINX_API = sys.argv[5:7]
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
BROTLI_MODULE = "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so"
check = e2e.check
MB = 1024 * 1024


class Proxy:
    """nginx's plain-http port, spoken to as the tests speak to the server."""

    def __init__(self, port):
        self.port = port

    request = e2e.Server.request


def replaced(text, old, new):
    """The shipped file with `old` (there exactly once) replaced."""
    count = text.count(old)
    if count != 1:
        raise SystemExit(f"the nginx site has {old!r} {count} times, not once")
    return text.replace(old, new)


def nginx_config(work, server_port, ports, site, cert, key):
    with open(NGINX_SITE) as f:
        text = f.read()
    text = replaced(text, "server 127.0.0.1:8642;", f"server 127.0.0.1:{server_port};")
    text = text.replace("include /etc/nginx/snippets/nadilka-api.conf;", f"include {NGINX_API};")
    text = replaced(text, "root /usr/share/nadilka-server/site;", f"root {site};")
    text = replaced(text, "    listen 80;\n", f"    listen 127.0.0.1:{ports['redirect']};\n")
    text = replaced(text, "    listen [::]:80;\n", "")
    text = replaced(text, "    listen 443 ssl http2;\n",
                    f"    listen 127.0.0.1:{ports['https']} ssl http2;\n    listen 127.0.0.1:{ports['http']};\n")
    text = replaced(text, "    listen [::]:443 ssl http2;\n", "")
    text = replaced(text, "/etc/ssl/certs/nadilka.example.org.pem;", f"{cert};")
    text = replaced(text, "/etc/ssl/private/nadilka.example.org.key;", f"{key};")
    with open(os.path.join(work, "site.conf"), "w") as f:
        f.write(text)
    temps = "\n".join(f"    {name}_temp_path {work}/{name}_temp;" for name in
                      ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write(f"""load_module {BROTLI_MODULE};
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 1024; }}
http {{
    access_log {work}/access.log;
{temps}
    include /etc/nginx/mime.types;
    include {work}/site.conf;
}}
""")
    return os.path.join(work, "nginx.conf")


def make_site(site):
    """A small site: the page, a script with its .br and .gz twins, a wasm file, a large file
    for the connection and byte-rate limits, and a dot file nginx must not serve."""
    os.makedirs(site)
    files = {"index.html": b"<!doctype html><title>Nadilka</title>\n", "app.js": b"console.log('nadilka');\n" * 200,
             "game.wasm": b"\0asm\1\0\0\0", ".secret": b"no\n"}
    for name, data in files.items():
        with open(os.path.join(site, name), "wb") as f:
            f.write(data)
    with open(os.path.join(site, "app.js.gz"), "wb") as f:
        f.write(gzip.compress(files["app.js"], mtime=0))
    subprocess.run(["brotli", "-q", "5", "-o", os.path.join(site, "app.js.br"), os.path.join(site, "app.js")], check=True)
    with open(os.path.join(site, "big.bin"), "wb") as f:
        f.write(os.urandom(4 * MB))
    os.chmod(site, 0o755)


def self_signed(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


def once(headers, name):
    return len([k for k in headers if k.lower() == name.lower()]) == 1


def test_api(proxy, port, tapes):
    """A table's life through nginx, from one client address."""
    source = "127.0.0.4"
    own = {"Origin": f"http://127.0.0.1:{port}"}
    status, table, headers = proxy.request("POST", "/api/tables", {"title": "Za nginxem"}, own, source)
    check(status == 201, f"a new table through nginx with the page's own Origin: {status} {table}")
    status, answer, _ = proxy.request("POST", "/api/tables", {"title": "Cizí"}, {"Origin": "http://evil.example"}, source)
    check(status == 403, f"a write from another site: {status} {answer}")
    status, answer, headers = proxy.request("GET", f"/api/tables/{table['id']}", source=source)
    check(status == 200 and answer["rows"] == [], f"read: {status} {answer}")
    check(headers.get("Cache-Control") == "no-store", f"the API's Cache-Control: {headers}")
    raw_headers = list(headers)
    for name in ("X-Content-Type-Options", "Referrer-Policy", "X-Frame-Options"):
        check(once(raw_headers, name), f"{name} once on an API answer: {headers}")
    tape, points = tapes["gifts"]
    status, answer, _ = e2e.submit(proxy, table["id"], "Jan", points, tape, source)
    check(status == 201 and answer["rank"] == 1, f"a game through nginx: {status} {answer}")
    row = answer["row"]
    status, answer, _ = e2e.submit(proxy, table["id"], "Jan", points, tape, source)
    check(status == 409, f"the same game again: {status} {answer}")
    rows = proxy.request("GET", f"/api/tables/{table['id']}", source=source)[1]["rows"]
    check([(r["name"], r["points"]) for r in rows] == [("Jan", points)], f"the table: {rows}")
    status, _, _ = proxy.request("DELETE", f"/api/tables/{table['id']}/scores/{row}",
                                 headers={"Authorization": "Bearer " + table["key"]}, source=source)
    check(status == 204, f"removal: {status}")
    rows = proxy.request("GET", f"/api/tables/{table['id']}", source=source)[1]["rows"]
    check(rows == [], f"the table after the removal: {rows}")
    return table["id"]


def test_rate_limit(proxy):
    """The server's write limit (burst 8) per client address as nginx saw it; an X-Forwarded-For
    the client sends is replaced, so forging it gives no fresh allowance."""
    statuses = [proxy.request("POST", "/api/tables", {"title": f"f{i}"}, {"X-Forwarded-For": f"10.0.0.{i}"},
                              "127.0.0.1")[0] for i in range(10)]
    check(statuses[:8] == [201] * 8 and statuses[-1] == 429, f"forged addresses from 127.0.0.1: {statuses}")
    statuses = [proxy.request("POST", "/api/tables", {"title": f"a{i}"}, source="127.0.0.2")[0] for i in range(10)]
    check(statuses[:8] == [201] * 8 and statuses[-1] == 429, f"writes from 127.0.0.2: {statuses}")
    status = proxy.request("POST", "/api/tables", {"title": "b"}, source="127.0.0.3")[0]
    check(status == 201, f"another address meanwhile: {status}")


def test_hostile(port, table):
    status, sent, seconds = hostile.flood(port, b"GET /", b"a" * 65536, 64 * MB)
    check(status == 414 and sent < 4 * MB, f"a 64 MB request line: {status} after {sent} bytes")
    print(f"request line of up to 64 MB: {status} after {sent / MB:.2f} MB, {seconds * 1000:.0f} ms", flush=True)
    status, sent, seconds = hostile.flood(port, b"GET / HTTP/1.1\r\nHost: x\r\n", b"X-Padding: " + b"a" * 1000 + b"\r\n",
                                          64 * MB)
    check(status in (400, 431) and sent < 4 * MB, f"64 MB of headers: {status} after {sent} bytes")
    print(f"headers of up to 64 MB: {status} after {sent / MB:.2f} MB, {seconds * 1000:.0f} ms", flush=True)
    status, sent, seconds = hostile.flood(port, b"GET / HTTP/1.1\r\nHost: x\r\nX-Long: ", b"a" * 65536, 64 * MB)
    check(status in (400, 431) and sent < 4 * MB, f"a 64 MB header line: {status} after {sent} bytes")

    # A declared body over the scores route's limit: refused before a byte of it, in the API's shape.
    s = hostile.connect(port, "127.0.0.6")
    start = time.monotonic()
    s.sendall((f"POST /api/tables/{table}/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               f"Content-Length: {200 * MB}\r\n\r\n").encode())
    data = hostile.read_answer(s)
    s.close()
    body = data.partition(b"\r\n\r\n")[2]
    check(hostile.status_of(data) == 413 and time.monotonic() - start < 2 and b'"reason": "too-large"' in body,
          f"a declared 200 MB score: {data[:300]!r}")
    # The limit itself: a body of exactly the server's kMaxBody passes nginx (the server reads it
    # and finds no JSON), one byte more does not.
    limit = (4 * MB + 2) // 3 * 4 + 1024
    for size, expected in ((limit, 400), (limit + 1, 413)):
        status, _ = hostile.post(port, f"/api/tables/{table}/scores", b"x" * size, source="127.0.0.6")
        check(status == expected, f"a score body of {size} bytes: {status}, not {expected}")
    status, _ = hostile.post(port, "/api/tables", b"{" + b" " * 5000 + b"}", source="127.0.0.6")
    check(status == 413, f"a 5 KB new table: {status}")

    # A head that dribbles in, a byte a second: closed by nginx's client_header_timeout (10 s).
    s = hostile.connect(port, "127.0.0.7", timeout=20)
    start = time.monotonic()
    s.sendall(b"GET / HTTP/1.1\r\n")
    closed_after = None
    try:
        while time.monotonic() - start < 16:
            s.sendall(b"X")
            s.settimeout(1)
            try:
                if s.recv(4096) == b"":
                    closed_after = time.monotonic() - start
                    break
            except socket.timeout:
                pass
    except (BrokenPipeError, ConnectionResetError):
        closed_after = time.monotonic() - start
    s.close()
    check(closed_after is not None and 9 <= closed_after <= 13, f"a slow head closed after {closed_after} s")
    print(f"a head a byte a second: closed after {closed_after:.1f} s", flush=True)


def test_connections_and_rate(port):
    """16 requests at once from one address, the 17th refused with 429; a download runs at the
    per-connection byte rate once its first 2 MB are out."""
    sockets, statuses = [], []
    for _ in range(20):
        s = hostile.connect(port, "127.0.0.8")
        s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        sockets.append(s)
        time.sleep(0.02)
    for s in sockets:
        data = b""
        while b"\r\n" not in data:
            got = s.recv(256)
            if not got:
                break
            data += got
        statuses.append(hostile.status_of(data))
    for s in sockets:
        s.close()
    check(statuses.count(200) == 16 and statuses.count(429) == 4, f"20 downloads at once from one address: {statuses}")
    status, _, body, seconds = hostile.get(port, "/big.bin", source="127.0.0.9")
    check(status == 200 and len(body) == 4 * MB and seconds >= 1.5, f"4 MB at 1 MB/s after 2 MB: {status} in {seconds:.2f} s")
    print(f"connections from one address: {statuses.count(200)} served, {statuses.count(429)} refused; "
          f"4 MB in {seconds:.2f} s", flush=True)


def test_site(port, site, server_port):
    """nginx serves the site's files with the headers the server itself gives them."""
    status, fields, body, _ = hostile.get(port, "/")
    _, own, _, _ = hostile.get(server_port, "/")
    check(status == 200 and fields.get("content-type") == ["text/html; charset=utf-8"], f"the page: {status} {fields}")
    for name in ("content-type", "content-security-policy", "x-content-type-options", "referrer-policy",
                 "x-frame-options", "cache-control"):
        check(fields.get(name) == own.get(name) and own.get(name), f"the page's {name}: nginx {fields.get(name)}, "
              f"the server {own.get(name)}")
    with open(os.path.join(site, "app.js"), "rb") as f:
        plain = f.read()
    for accept, encoding, twin in (("br", "br", ".br"), ("gzip", "gzip", ".gz"), ("gzip, br", None, None),
                                   (None, None, "")):
        status, fields, body, _ = hostile.get(port, "/app.js", {"Accept-Encoding": accept} if accept else {})
        if twin is None:
            check(fields.get("content-encoding", [""])[0] in ("br", "gzip"), f"app.js for {accept}: {fields}")
            continue
        with open(os.path.join(site, "app.js" + twin), "rb") as f:
            expected = f.read()
        check(status == 200 and body == expected and fields.get("content-encoding", [None])[0] == encoding,
              f"app.js for Accept-Encoding {accept}: {status} {fields.get('content-encoding')} {len(body)} bytes")
        check("content-security-policy" not in fields and fields.get("x-content-type-options") == ["nosniff"],
              f"a script's headers: {fields}")
    check(gzip.decompress(open(os.path.join(site, "app.js.gz"), "rb").read()) == plain, "the .gz twin")
    status, fields, _, _ = hostile.get(port, "/app.js", {"Accept-Encoding": "gzip"})
    check("Accept-Encoding" in fields.get("vary", [""])[0], f"Vary on a twin: {fields.get('vary')}")
    for path in ("/game.wasm", "/app.js"):
        status, fields, _, _ = hostile.get(port, path)
        own = hostile.get(server_port, path)[1]
        check(status == 200 and fields.get("content-type") == own.get("content-type"),
              f"{path}'s type: nginx {fields.get('content-type')}, the server {own.get('content-type')}")
    for path in ("/.secret", "/%2esecret", "/../etc/passwd", "/missing.js"):
        status, _, _, _ = hostile.get(port, path)
        check(status in (400, 404), f"{path}: {status}")


def test_https(ports, cert):
    context = ssl.create_default_context(cafile=cert)
    c = http.client.HTTPSConnection("127.0.0.1", ports["https"], context=context, timeout=10)
    c.request("GET", "/")
    r = c.getresponse()
    r.read()
    c.close()
    check(r.status == 200 and r.getheader("Strict-Transport-Security", "").startswith("max-age="),
          f"the page over https: {r.status} {r.getheaders()}")
    # A browser's write over HTTP/2: its Origin against the Host nginx makes from :authority.
    if shutil.which("curl"):
        origin = f"https://127.0.0.1:{ports['https']}"
        out = subprocess.run(["curl", "-s", "--http2", "--interface", "127.0.0.11", "--cacert", cert,
                              "-o", "/dev/null", "-w", "%{http_version} %{http_code}",
                              "-H", "Content-Type: application/json", "-H", f"Origin: {origin}",
                              "--data", '{"title": "h2"}', f"{origin}/api/tables"],
                             capture_output=True, text=True, timeout=30).stdout
        check(out == "2 201", f"a new table over HTTP/2: {out}")
    c = http.client.HTTPConnection("127.0.0.1", ports["redirect"], timeout=10)
    c.request("GET", "/api/tables/x", headers={"Host": "nadilka.example.org"})
    r = c.getresponse()
    r.read()
    c.close()
    check(r.status == 301 and r.getheader("Location") == "https://nadilka.example.org/api/tables/x",
          f"plain http: {r.status} {r.getheader('Location')}")


def test_server_away(proxy, server):
    server.stop()
    status, answer, headers = proxy.request("GET", "/api/tables/NoSuchTable0", source="127.0.0.10")
    check(status == 503 and answer.get("reason") == "server-away" and headers.get("Retry-After") == "30",
          f"the server away: {status} {answer} {headers}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    if not os.path.exists(NGINX) or not os.path.exists(BROTLI_MODULE):
        print("skipped: nginx and libnginx-mod-http-brotli-static are not installed (scripts/setup.sh's TEST_PACKAGES)")
        return 77
    if e2e.DATABASE == "postgresql" and os.geteuid() != 0:
        print("skipped: the PostgreSQL cluster is started as its own user with runuser, which needs root")
        return 77
    work = tempfile.mkdtemp(prefix="nadilka-nginx-test.")
    os.chmod(work, 0o755)
    cluster = server = nginx = None
    try:
        gifts = e2e.committed("gifts")
        tapes = {"gifts": e2e.make_tape(work, "gifts", gifts.replace("12000 quit", ""))}
        if e2e.DATABASE == "postgresql":
            cluster = e2e.Postgres()
            database = cluster.url
        else:
            database = "sqlite:" + os.path.join(work, "tables.sqlite")
        site = os.path.join(work, "site")
        make_site(site)
        server = e2e.Server(database, "--trust-proxy", "127.0.0.1", "--rate", "6", "--burst", "8", "--site", site)
        cert, key = self_signed(work)
        ports = {name: e2e.free_port() for name in ("http", "https", "redirect")}
        conf = nginx_config(work, server.port, ports, site, cert, key)
        tested = subprocess.run([NGINX, "-t", "-c", conf, "-p", work], capture_output=True, text=True)
        if tested.returncode != 0:
            raise SystemExit(f"nginx -t: {tested.stderr}")
        check("[warn]" not in tested.stderr, f"nginx -t warns: {tested.stderr}")
        nginx = subprocess.Popen([NGINX, "-c", conf, "-p", work, "-g", "daemon off;"], stderr=subprocess.PIPE, text=True)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", ports["http"]), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        proxy = Proxy(ports["http"])
        table = test_api(proxy, ports["http"], tapes)
        test_rate_limit(proxy)
        test_site(ports["http"], site, server.port)
        test_https(ports, cert)
        test_connections_and_rate(ports["http"])
        test_hostile(ports["http"], table)
        test_server_away(proxy, server)
    finally:
        if nginx:
            nginx.terminate()
            try:
                nginx.wait(10)
            except subprocess.TimeoutExpired:
                nginx.kill()
        if server:
            server.stop()
        if cluster:
            cluster.close()
        if e2e.failures:
            for log in ("error.log",):
                path = os.path.join(work, log)
                if os.path.exists(path):
                    print(f"--- nginx {log}:\n" + open(path).read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    if e2e.failures:
        print(f"{len(e2e.failures)} failures")
        return 1
    print("nginx in front: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
