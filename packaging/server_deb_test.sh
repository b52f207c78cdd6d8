#!/usr/bin/env bash
# The server's package as an operator gets it (run by packaging/deb_test.sh after scripts/package,
# as root): lintian, what the .deb holds, the unit checked by systemd-analyze (exposure at most
# 2.0), apt-get install, the unit's ExecStart command line run as the unit would run it (a user of
# the test's own in place of the dynamic one, the state folder, the environment file, the working
# folder and umask), a table created and a game entered with a tape of this build's nadilka-replay,
# then apt-get remove (the tables stay) and purge (they go).
#   packaging/server_deb_test.sh DEB REPLAY SESSIONS_DIR
set -euo pipefail
DEB=$1 REPLAY=$2 SESSIONS=$3
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STATE=/var/lib/nadilka
UNIT=/lib/systemd/system/nadilka-server.service

tmp=$(mktemp -d "${TMPDIR:-/tmp}/nadilka-server-deb.XXXXXX")
chmod 755 "$tmp"
we_installed= user= server_pid=
is_installed() { dpkg-query -W -f='${Status}' nadilka-server 2>/dev/null | grep -q "install ok installed"; }
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$we_installed" ]; then apt_get purge nadilka-server >/dev/null 2>&1 || true; rm -rf "$STATE"; fi
  if [ -n "$user" ]; then userdel "$user" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- server: $* ($SECONDS s)"; }

[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs and removes the package with apt-get"
is_installed && fail "nadilka-server is installed already; this test installs and purges it, so remove it first"
[ ! -e "$STATE" ] || fail "$STATE exists: this test would take it for the package's own"
[ -s "$DEB" ] || fail "no $DEB"

step "lintian"
lintian_ok=1
lintian --display-info --pedantic --fail-on error,warning "$DEB" >"$tmp/lintian.log" 2>&1 || lintian_ok=
grep -v 'running with root privileges' "$tmp/lintian.log" || true
[ -n "$lintian_ok" ] || fail "lintian found errors or warnings in $(basename "$DEB")"

step "what the .deb holds"
dpkg-deb -x "$DEB" "$tmp/x"
for f in usr/sbin/nadilka-server usr/share/nadilka-server/site/index.html usr/share/nadilka-server/pictures/santa.bmp \
  lib/systemd/system/nadilka-server.service etc/default/nadilka-server etc/nginx/sites-available/nadilka \
  etc/nginx/snippets/nadilka-api.conf usr/share/man/man8/nadilka-server.8.gz usr/share/doc/nadilka-server/copyright \
  usr/share/doc/nadilka-server/SERVER.md.gz; do
  [ -s "$tmp/x/$f" ] || fail "the package has no /$f"
done
[ "$(ls "$tmp/x/usr/share/nadilka-server/pictures" | wc -l)" -eq 48 ] || fail "the package does not hold the 48 pictures"
[ ! -e "$tmp/x/etc/nginx/sites-enabled" ] || fail "the package enables its nginx site"
dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles >"$tmp/conffiles"
for f in /etc/default/nadilka-server /etc/nginx/sites-available/nadilka /etc/nginx/snippets/nadilka-api.conf; do
  grep -qx "$f" "$tmp/conffiles" || fail "$f is not a conffile"
done
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$tmp/x/usr/share/man/man8/nadilka-server.8.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has problems: $warnings"

step "the unit: systemd-analyze security"
mkdir "$tmp/unit"
cp "$tmp/x$UNIT" "$tmp/unit/"
exposure=$( (cd "$tmp/unit" && systemd-analyze security --offline=yes ./nadilka-server.service 2>&1) |
  sed -n 's/.*Overall exposure level for nadilka-server.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
echo "   exposure level $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure level $exposure is over 2.0"

step "apt-get install ./$(basename "$DEB")"
we_installed=1
apt_get install "$(realpath "$DEB")" >"$tmp/apt.log" 2>&1 || {
  apt-get update -qq && apt_get install "$(realpath "$DEB")" >"$tmp/apt.log" 2>&1
} || { cat "$tmp/apt.log" >&2; fail "apt-get install"; }
is_installed || fail "apt-get did not install nadilka-server"
# Installing starts nothing here (no systemd runs) and makes no state yet.
[ ! -e "$STATE" ] || fail "installing made $STATE before the service ran"
verify=$(systemd-analyze verify "$UNIT" 2>&1 | grep -v "Command 'man nadilka-server(8)' failed" || true)
[ -z "$verify" ] || fail "systemd-analyze verify $UNIT: $verify"
[ "$(sed -n 's/^DynamicUser=//p' "$UNIT")" = yes ] && [ "$(sed -n 's/^StateDirectory=//p' "$UNIT")" = nadilka ] ||
  fail "the unit has no DynamicUser=yes and StateDirectory=nadilka"

step "the unit's command line, run as the unit runs it"
# What systemd does for DynamicUser= and StateDirectory=: an unprivileged user of its own, the
# state folder its own (0700), the environment file read, the working folder and the umask.
user=nadilka-test-$$
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
install -d -m 0700 -o "$user" -g "$user" "$STATE"
exec_start=$(sed -n 's/^ExecStart=//p' "$UNIT")
env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$UNIT")
working=$(sed -n 's/^WorkingDirectory=//p' "$UNIT")
umask_value=$(sed -n 's/^UMask=//p' "$UNIT")
[ "$working" = "$STATE" ] || fail "the unit's working folder is $working, not $STATE"
# $NAME in ExecStart= is split at blanks, as an unquoted shell word is; the test listens on a free
# port in place of 8642 (a later --listen wins).
command=$(set -a; . "$env_file"; eval "printf '%q ' $exec_start")
echo "   $command"
[[ "$command" == *"--database sqlite:$STATE/tables.sqlite"* ]] || fail "the database is not in $STATE"
# setpriv execs (runuser would stay as the parent), so the process id is the server's own.
(cd "$working" && umask "$umask_value" && exec setpriv --reuid "$user" --regid "$user" --clear-groups --no-new-privs \
  env -i PATH=/usr/bin:/bin bash -c "exec $command --listen 127.0.0.1:0") >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$tmp/server.out" && break; sleep 0.1; done
line=$(head -n1 "$tmp/server.out")
[[ "$line" == "listening on http://127.0.0.1:"* ]] || fail "the server did not start: $line $(cat "$tmp/server.err")"
port=${line##*:}
port=${port%/}

step "a table and a game through the installed server"
python3 - "$port" "$REPLAY" "$SESSIONS" "$tmp" <<'EOF' || fail "the installed server's API"
import base64, http.client, json, os, subprocess, sys
port, replay, sessions, work = sys.argv[1:5]
def request(method, path, body=None):
    c = http.client.HTTPConnection("127.0.0.1", int(port), timeout=60)
    c.request(method, path, body=json.dumps(body) if body is not None else None,
              headers={"Content-Type": "application/json"} if body is not None else {})
    r = c.getresponse()
    raw = r.read()
    c.close()
    is_json = (r.getheader("Content-Type") or "").startswith("application/json")
    return r.status, json.loads(raw) if raw and is_json else raw
with open(os.path.join(sessions, "gifts.session")) as f:
    session = f.read().replace("12000 quit", "")
with open(os.path.join(work, "gifts.session"), "w") as f:
    f.write(session)
out = subprocess.run([replay, os.path.join(work, "gifts.session"), "--tape-out", os.path.join(work, "gifts.tape")],
                     check=True, capture_output=True, text=True).stdout
points = [json.loads(l)["points"] for l in out.splitlines() if l.startswith('{"frame"')][-1]
tape = base64.b64encode(open(os.path.join(work, "gifts.tape"), "rb").read()).decode()
status, table = request("POST", "/api/tables", {"title": "Balíček"})
assert status == 201, (status, table)
score = {"name": "Správce", "points": points, "tape": tape}
status, answer = request("POST", f"/api/tables/{table['id']}/scores", score)
assert status == 201 and answer["rank"] == 1, (status, answer)
status, answer = request("POST", f"/api/tables/{table['id']}/scores", score)
assert status == 409, (status, answer)
status, answer = request("GET", f"/api/tables/{table['id']}")
assert status == 200 and [(r["name"], r["points"]) for r in answer["rows"]] == [("Správce", points)], answer
status, page = request("GET", "/")
assert status == 200 and b"<html" in page.lower(), status
print(f"   table {table['id']}: one game of {points} points entered and read back, the same again 409")
EOF
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server ended with status $? on SIGTERM"
server_pid=
db=$STATE/tables.sqlite
[ -s "$db" ] || fail "no $db"
[ "$(stat -c '%U %a' "$db")" = "$user 600" ] || fail "$db is $(stat -c '%U %a' "$db"), not the service's own 0600"

step "apt-get remove nadilka-server: the tables stay"
apt_get remove nadilka-server >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get remove"; }
is_installed && fail "nadilka-server is still installed"
[ ! -e /usr/sbin/nadilka-server ] || fail "/usr/sbin/nadilka-server is left"
[ -s "$db" ] || fail "removing the package removed $db"
[ -s /etc/default/nadilka-server ] || fail "removing the package removed its configuration (a conffile stays until purge)"

step "apt-get purge nadilka-server: the tables go"
apt_get purge nadilka-server >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get purge"; }
we_installed=
[ ! -e "$STATE" ] || fail "purging left $STATE"
for f in /etc/default/nadilka-server /etc/nginx/sites-available/nadilka /etc/nginx/snippets/nadilka-api.conf "$UNIT"; do
  [ ! -e "$f" ] || fail "purging left $f"
done
echo "server package checked, installed, run, removed and purged in $SECONDS s (exposure level $exposure)"
