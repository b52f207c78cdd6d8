// nadilka-server: the shared high-score tables, with the browser version's site beside them.
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "server/access_log.h"
#include "server/backup.h"
#include "server/http_server.h"
#include "server/options.h"
#include "server/routes.h"
#include "tape/verify.h"

namespace fs = std::filesystem;
using namespace nad;
using namespace nad::server;

namespace {

constexpr int kUsageError = 2, kRunError = 1;

int failure(const std::string &reason) {
  reportProblem(reason);
  return kRunError;
}

fs::path ownFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// Each idle or slow connection is a descriptor: the soft limit's 1024 would be reached long
// before memory or the per-address limit matter.
void raiseDescriptorLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

// The CPU time of the calling thread, in milliseconds: what one replay cost.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One line a replay: its verdict with the reason code, and what it cost.
tape::Checked verifiedAndLogged(tape::Verifier &verifier, std::string_view tape) {
  const double before = threadCpuMs();
  tape::Checked checked = verifier.verify(tape);
  const auto cpu = static_cast<int64_t>(threadCpuMs() - before);
  std::string line = isoMillis(std::chrono::system_clock::now()) + " verdict ";
  line += checked.ok() ? "proved " + std::to_string(checked.verdict.points) + " points"
                       : std::string(refusalCode(checked.refusal));
  line += " " + std::to_string(tape.size()) + " bytes cpu " + std::to_string(cpu) + "ms";
  logLine(std::move(line));
  return checked;
}

int backup(const ServerOptions &o) {
  constexpr std::string_view kSqlite = "sqlite:";
  if (!o.database.starts_with(kSqlite)) {
    std::fprintf(stderr, "nadilka-server: --backup copies a SQLite database; for PostgreSQL use pg_dump\n");
    return kUsageError;
  }
  if (Status s = backupSqlite(o.database.substr(kSqlite.size()), *o.backup); !s.ok()) return failure(s.reason());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  setReportName("nadilka-server");
  const Result<ServerOptions> parsed = parseServerOptions(std::vector<std::string_view>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::fprintf(stderr, "nadilka-server: %s (see --help)\n", parsed.reason().c_str());
    return kUsageError;
  }
  const ServerOptions &o = parsed.value();
  if (o.help) {
    std::fputs(kServerUsage, stdout);
    return 0;
  }
  if (o.backup) return backup(o);
  // A client gone away is an error on its socket, not the end.
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  std::optional<StaticSite> site;
  if (o.site) {
    Result<StaticSite> opened = StaticSite::open(*o.site);
    if (!opened.ok()) return failure(opened.reason());
    site.emplace(std::move(opened.value()));
  }

  const int workers = o.workers > 0 ? o.workers : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // A submission holds an API thread while it waits for its verdict: at most workers + queue of
  // them do (the pool refuses the rest at once), and `readThreads` stay for everything else.
  const int apiThreads = workers + o.queue + o.readThreads;
  auto store = openStore(o.database, std::min(apiThreads, 16));
  if (!store.ok()) return failure(store.reason());

  std::unique_ptr<tape::Verifier> verifier;
  try {
    verifier = std::make_unique<tape::Verifier>(o.runFolder ? fs::path(*o.runFolder) : ownFolder());
  } catch (const StartupError &e) {
    return failure(e.what());
  }
  VerifyPool verifications([&](std::string_view tape) { return verifiedAndLogged(*verifier, tape); }, workers, o.queue);
  RateLimiter writes(o.ratePerMinute, o.burst);
  RateLimiter reads(kReadsPerMinute, kReadBurst);
  RateLimiter healthChecks(kHealthPerMinute, kHealthBurst);
  const OperatorLimits limits{o.tablesPerDay, o.rowsPerTable, int64_t{o.maxDatabaseMb} << 20};
  Services services{*store.value(), verifications, writes, reads, site ? &*site : nullptr, limits, &healthChecks};

  // Two I/O threads are plenty: they only move bytes and serve files; waiting happens elsewhere.
  const int ioThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
  HttpServer http(routes(services), HttpLimits{}, TrustedProxies(o.trustedProxies), ioThreads, apiThreads);
  const Result<int> port = http.listen(o.host, o.port);
  if (!port.ok()) return failure(port.reason());
  const std::string shown = o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
  std::printf("listening on http://%s:%d/\n", shown.c_str(), port.value());
  std::fflush(stdout);

  // Stopping: the queued tapes are answered 503 at once, the running ones finish and commit.
  http.serve([&] { verifications.close(); });
  drainLog(std::chrono::seconds(1));
  return 0;
}
