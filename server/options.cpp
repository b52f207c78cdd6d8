/*
 * Turns the server's arguments into ServerOptions. An ArgumentReader walks them against the
 * kOptions table, and each option's value is checked and stored by a small parser for its kind: a
 * whole number in a range, HOST:PORT, or a comma list of addresses. The first refusal ends parsing
 * with its one-line reason. Otherwise the fields not given keep the defaults ServerOptions
 * declares, and kServerUsage is the text main prints for --help.
 */
#include "server/options.h"

#include <algorithm>

#include "platform/arguments.h"
#include "server/client_address.h"

namespace nad::server {

using options::ArgumentReader;
using options::LongOption;
using options::wholeNumber;

// The defaults in parentheses repeat those of ServerOptions, and the closing limits repeat
// HttpLimits, so a change there must be made here as well.
const char kServerUsage[] =
    "usage: nadilka-server [--listen HOST:PORT] [--database URL] [--site DIR]\n"
    "                      [--trust-proxy ADDRESS[,ADDRESS...]] [--workers N] [--queue N]\n"
    "                      [--run-folder DIR] [--rate N] [--burst N] [--read-threads N]\n"
    "                      [--tables-per-day N] [--rows-per-table N] [--max-database-mb N]\n"
    "       nadilka-server --backup FILE [--database sqlite:PATH]\n"
    "  Keeps the shared high-score tables and serves the browser version's site.\n"
    "  --listen HOST:PORT   where to listen (127.0.0.1:8642)\n"
    "  --database URL       sqlite:PATH (sqlite:nadilka-tables.sqlite) or postgresql://...\n"
    "  --site DIR           serve this folder's files beside the API\n"
    "  --trust-proxy ADDRESS[,ADDRESS...]\n"
    "                       the proxies in front (IP addresses): from them the client's address is\n"
    "                       the right-most of X-Forwarded-For that is not one of them\n"
    "  --workers N          threads replaying tapes (the number of cores)\n"
    "  --queue N            tapes that may wait for a worker before 503 (64)\n"
    "  --run-folder DIR     the game's run folder with pictures/ (the server's own folder)\n"
    "  --rate N             writes a minute per client address (60)\n"
    "  --burst N            writes an address may make at once (20)\n"
    "  --read-threads N     API threads kept for reads beyond the verifications' (16)\n"
    "  --tables-per-day N   new tables a client address may make in 24 hours (100)\n"
    "  --rows-per-table N   rows a table keeps, the best; a lesser game is not stored (100)\n"
    "  --max-database-mb N  the database's size in MB past which no new table is made (1024;\n"
    "                       0: no bound); games still go into the tables there are\n"
    "  --backup FILE        write a consistent copy of the SQLite database to FILE, even while a\n"
    "                       server runs on it, and end (PostgreSQL: use pg_dump)\n"
    "  Limits per connection: 16 KB of request head within 10 s, bodies at 16 KB/s or faster,\n"
    "  16 connections per client address. SIGTERM or SIGINT: queued tapes are answered 503,\n"
    "  running ones finish.\n";

namespace {

// The ids parseServerOptions switches on; kOptions ties each long name to one of them.
enum Opt {
  Help,
  Listen,
  Database,
  Site,
  TrustProxy,
  Workers,
  Queue,
  RunFolder,
  Rate,
  Burst,
  ReadThreads,
  TablesPerDay,
  RowsPerTable,
  MaxDatabaseMb,
  Backup
};
constexpr LongOption kOptions[] = {{"help", Help, false},
                                   {"listen", Listen, true},
                                   {"database", Database, true},
                                   {"site", Site, true},
                                   {"trust-proxy", TrustProxy, true},
                                   {"workers", Workers, true},
                                   {"queue", Queue, true},
                                   {"run-folder", RunFolder, true},
                                   {"rate", Rate, true},
                                   {"burst", Burst, true},
                                   {"read-threads", ReadThreads, true},
                                   {"tables-per-day", TablesPerDay, true},
                                   {"rows-per-table", RowsPerTable, true},
                                   {"max-database-mb", MaxDatabaseMb, true},
                                   {"backup", Backup, true}};

// Leaves `into` untouched when the value is refused. For --workers 0 the reason names the option
// and reads "wants a whole number from 1 to 256, not" followed by the quoted value.
Status number(const options::Item &item, int least, int most, int &into) {
  const auto v = wholeNumber<int>(item.value, least, most);
  if (!v)
    return Status::Failed(item.shownName + " wants a whole number from " + std::to_string(least) + " to " +
                          std::to_string(most) + ", not " + options::quoted(item.value));
  into = *v;
  return {};
}

Status listenAddress(std::string_view text, ServerOptions &o) {
  // Splitting at the last colon lets an IPv6 host keep its own colons: "[::1]:8642" gives host
  // "::1" and port 8642. A colon in first place leaves no host and is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return Status::Failed("--listen wants HOST:PORT, not " + options::quoted(text));
  // Port 0 is accepted, and listen then takes a free port.
  const auto port = wholeNumber<int>(text.substr(colon + 1), 0, 65535);
  if (!port) return Status::Failed("--listen: no port from 0 to 65535 in " + options::quoted(text));
  std::string_view host = text.substr(0, colon);
  // The brackets are dropped here; main adds them back when it prints where it listens.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  o.host = host;
  o.port = *port;
  return {};
}

Status proxyAddresses(std::string_view text, ServerOptions &o) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view one = text.substr(at, comma - at);
    if (canonicalAddress(one).empty())
      return Status::Failed("--trust-proxy wants IP addresses separated by commas, not " + options::quoted(one));
    // Kept as written, not in canonical form, and added to any addresses from an earlier
    // --trust-proxy.
    o.trustedProxies.emplace_back(one);
    at = comma + 1;
  }
  return {};
}

} // namespace

Result<ServerOptions> parseServerOptions(const std::vector<std::string_view> &args) {
  ServerOptions o;
  ArgumentReader reader(args, kOptions);
  // Options may repeat. A later value replaces an earlier one, except --trust-proxy, which
  // appends.
  while (!reader.atEnd()) {
    const Result<options::Item> next = reader.next();
    if (!next.ok()) return Result<ServerOptions>::Failed(next.reason());
    const options::Item &item = next.value();
    // An item without an option is a bare argument, and none are taken.
    if (!item.option)
      return Result<ServerOptions>::Failed("no arguments are taken, not " + options::quoted(item.value));
    // `s` stays ok unless a case refuses its value, and the check after the switch ends parsing on
    // the first refusal.
    Status s;
    int n = 0;
    switch (item.option->id) {
    case Help: o.help = true; break;
    case Listen: s = listenAddress(item.value, o); break;
    case Database:
      if (!item.value.starts_with("sqlite:") && !item.value.starts_with("postgresql://") &&
          !item.value.starts_with("postgres://"))
        s = Status::Failed("--database wants sqlite:PATH or postgresql://..., not " + options::quoted(item.value));
      else if (item.value == "sqlite:")
        s = Status::Failed("--database sqlite: wants a path");
      o.database = item.value;
      break;
    case Site: o.site = item.value; break;
    case TrustProxy: s = proxyAddresses(item.value, o); break;
    // The range starts at 1, so the default 0 (the number of cores) cannot be given on the command
    // line.
    case Workers: s = number(item, 1, 256, o.workers); break;
    case Queue: s = number(item, 0, 100000, o.queue); break;
    case RunFolder: o.runFolder = item.value; break;
    // Parsed as an int and stored in the double field. On a refusal n is 0, but parsing fails
    // right after the switch.
    case Rate:
      s = number(item, 1, 1000000, n);
      o.ratePerMinute = n;
      break;
    case Burst:
      s = number(item, 1, 1000000, n);
      o.burst = n;
      break;
    case ReadThreads: s = number(item, 1, 1024, o.readThreads); break;
    case TablesPerDay: s = number(item, 1, 1000000, o.tablesPerDay); break;
    case RowsPerTable: s = number(item, 1, 100000, o.rowsPerTable); break;
    // 0 is accepted and means no bound on the database's size.
    case MaxDatabaseMb: s = number(item, 0, 100000000, o.maxDatabaseMb); break;
    case Backup:
      if (item.value.empty()) s = Status::Failed("--backup wants a file");
      o.backup = item.value;
      break;
    default: break;
    }
    if (!s.ok()) return Result<ServerOptions>::Failed(s.reason());
  }
  // --help does not stop parsing, so a bad option after it still fails; main looks at help only
  // once parsing has succeeded.
  return o;
}

} // namespace nad::server
