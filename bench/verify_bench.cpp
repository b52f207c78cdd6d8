// What proving a score costs the tables server: tape::Verifier::verify on the tape of a whole
// 130-second game with gifts delivered (tests/sessions/name-entry.session, taped in process as
// the game tapes itself). Reported as CPU time per verification and as verifications a second
// on one core.
//
// BM_VerifyOnce runs one verification only, for an instruction count under callgrind
// (docs/PERFORMANCE.md has the command).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "flow/lifecycle.h"
#include "platform/headless/headless_platform.h"
#include "replay/session_file.h"
#include "tape/making.h"
#include "tape/recorder.h"
#include "tape/verify.h"

namespace nad {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string &why) {
  std::fprintf(stderr, "verify_bench: %s\n", why.c_str());
  std::exit(1);
}

// The session played on the headless twin with a recorder in front, its table a scratch copy of
// the installed one, as `nadilka-replay SESSION --tape-out FILE` does.
std::string tapeOfSession(const fs::path &session) {
  std::ifstream in(session, std::ios::binary);
  Result<std::vector<replay::ScriptedEvent>> script = replay::parseSession(in);
  if (!in.is_open() || !script.ok()) fail("cannot read " + session.string() + ": " + script.reason());
  const fs::path scratch = fs::temp_directory_path() / ("nadilka-verify-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::copy_file(fs::path(NADILKA_GAME_DIR) / "extract.ext", scratch / "extract.ext",
                fs::copy_options::overwrite_existing);
  std::string tape;
  {
    HeadlessPlatform hp(scratch);
    for (replay::ScriptedEvent &ev : script.value()) hp.at(ev.t, std::move(ev.e));
    TapeRecorder taping(hp.platform());
    Form f{taping.platform()};
    f.scene.loadPictures(fs::path(NADILKA_GAME_DIR) / "pictures");
    taping.begin(tapeHeader(f));
    Form_Load(f);
    try {
      RunProgram(f);
    } catch (const ProgramEnd &) {
    }
    tape = taping.bytes();
  }
  fs::remove_all(scratch);
  return tape;
}

struct Bench {
  tape::Verifier verifier{NADILKA_GAME_DIR};
  std::string tape = tapeOfSession(fs::path(NADILKA_SOURCE_DIR) / "tests/sessions/name-entry.session");

  // One verification, which must prove the game (a refused tape would cost far less).
  void verify(benchmark::State &state) {
    auto checked = verifier.verify(tape);
    if (!checked.ok()) state.SkipWithError("the bench's own tape does not verify");
    benchmark::DoNotOptimize(checked);
  }
};

Bench &theBench() {
  static Bench b;
  return b;
}

void BM_Verify(benchmark::State &state) {
  Bench &b = theBench();
  for (auto _ : state) b.verify(state);
  // With UseRealTime off the rate is per CPU second of this thread: verifications a second per core.
  state.counters["verifications_per_core_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["tape_bytes"] = double(b.tape.size());
}

void BM_VerifyOnce(benchmark::State &state) {
  Bench &b = theBench();
  for (auto _ : state) b.verify(state);
}

BENCHMARK(BM_Verify)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nad

BENCHMARK_MAIN();
