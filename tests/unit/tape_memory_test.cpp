// The verifier's memory is bounded by the game, not by what a tape says: hostile tapes of up to
// the largest size a tape may have are refused or verified, each in a process of its own that
// grows by at most 64 MB over what it had before the verification. Each case prints its verdict,
// its peak and its time, the figures docs/TAPES.md quotes.
#include "harness.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "tape/making.h"
#include "tape/recorder.h"
#include "tape/verify.h"

namespace nad::test {
namespace {

constexpr long kBoundKiB = 64 * 1024;

// A field of /proc/self/status in KiB.
long statusKiB(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}

// The headless twin with a flood of events: from `from` on, each poll hands out the next event
// of `cycle` until `count` have gone; with `onePerLoop`, every other poll finds nothing, so that
// the program goes round its loop (and lays out its captions) between two.
class Flooding : public HeadlessPlatform {
public:
  using HeadlessPlatform::HeadlessPlatform;
  int64_t from = INT64_MAX;
  std::vector<Event> cycle;
  int64_t count = 0;
  bool onePerLoop = false;
  // Every caption, text and line as large as the window lets it be.
  bool hugeText = false;

  bool poll(Event &out) override {
    if (count > 0 && ticks() >= from && !(onePerLoop && (rest_ = !rest_))) {
      out = cycle[size_t(sent_++) % cycle.size()];
      --count;
      return true;
    }
    return HeadlessPlatform::poll(out);
  }
  void showInfo(const std::string &, const std::string &) override {} // closed at once, kept nowhere
  void render(Font font, std::string_view utf8, TextImage &out) override {
    HeadlessPlatform::render(font, utf8, out);
    if (!hugeText) return;
    out.w = tape::kMaxTextWidth, out.h = tape::kMaxTextHeight;
    out.coverage.assign(size_t(out.w) * size_t(out.h), 0);
  }
  int measure(Font font, std::string_view utf8) override {
    return hugeText ? tape::kMaxTextWidth : HeadlessPlatform::measure(font, utf8);
  }
  int lineHeight(Font font) override { return hugeText ? tape::kMaxTextHeight : HeadlessPlatform::lineHeight(font); }

private:
  int64_t sent_ = 0;
  bool rest_ = false;
};

// A game started at 100 ms and left to run to its end, taped; `setUp` floods it.
std::string tapedGame(const std::function<void(Flooding &)> &setUp) {
  TempDir dir;
  Flooding hp{dir.path()};
  TapeRecorder taping{hp.platform()};
  Form f{taping.platform()};
  f.scene.loadPictures(gameDir() / "pictures");
  taping.begin(tapeHeader(f));
  setUp(hp);
  int x, y;
  f.scene.clientOrigin(Image1, x, y);
  hp.click(100, x + 2, y + 2);
  hp.idleUntil(135000);
  Form_Load(f);
  try {
    RunProgram(f);
  } catch (const ProgramEnd &) {
  }
  return taping.bytes();
}

Event keyUp(int code) { return Event{EventKind::KeyUp, code}; }

// Every TextRender record whose text starts with `prefix` drawn at width x height.
std::string withCaptions(const std::string &tape, std::string_view prefix, int width, int height) {
  Result<tape::Reader> r = tape::Reader::open(tape);
  EXPECT_TRUE(r.ok());
  tape::Writer w(r->header());
  tape::Record rec;
  for (;;) {
    Result<bool> got = r->next(rec);
    EXPECT_TRUE(got.ok()) << got.reason();
    if (!got.ok() || !got.value()) break;
    if (rec.kind == tape::Kind::TextRender && rec.text.rfind(prefix, 0) == 0) rec.width = width, rec.height = height;
    w.put(rec);
  }
  return w.bytes();
}

struct Measured {
  tape::Refusal refusal = tape::Refusal::none;
  long growthKiB = -1;
  size_t identityBytes = 0;
  double seconds = 0;
};

class TapeMemory : public ::testing::Test {
protected:
  static void SetUpTestSuite() { verifier = std::make_unique<tape::Verifier>(gameDir()); }
  static void TearDownTestSuite() { verifier.reset(); }
  static std::unique_ptr<tape::Verifier> verifier;

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory and shadows the rest: no peak to measure";
#endif
  }

  // Verifies `tape` in a child process, from its peak reset to what it holds then.
  static Measured verifyAlone(const std::string &tape, const char *what) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      Measured m;
      // Free memory the parent left resident would be reused unseen: give it back first.
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
      const long idle = statusKiB("VmRSS");
      const auto started = std::chrono::steady_clock::now();
      const tape::Checked v = verifier->verify(tape);
      m.refusal = v.refusal;
      m.identityBytes = v.verdict.identity.size();
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      m.growthKiB = statusKiB("VmHWM") - idle;
      if (write(out[1], &m, sizeof m) != sizeof m) _exit(2);
      _exit(0);
    }
    close(out[1]);
    Measured m;
    EXPECT_EQ(read(out[0], &m, sizeof m), ssize_t(sizeof m));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    std::printf("%s: %zu bytes (identity %zu), refusal %d, %.2f s, peak %ld KiB over idle\n", what, tape.size(),
                m.identityBytes, int(m.refusal), m.seconds, m.growthKiB);
    return m;
  }
};
std::unique_ptr<tape::Verifier> TapeMemory::verifier;

TEST_F(TapeMemory, HostileTapesStayWithinTheBound) {
  const std::string honest = tapedGame([](Flooding &) {});
  const size_t room = tape::kMaxBytes - honest.size();
  struct Case {
    const char *what;
    std::string tape;
    bool verifies; // or is refused
  } cases[] = {
      {"an honest game", honest, true},
      {"every caption, text and line as large as the window", tapedGame([](Flooding &hp) { hp.hugeText = true; }),
       true},
      {"the clock's caption alone as large as the window",
       withCaptions(honest, "Čas", tape::kMaxTextWidth, tape::kMaxTextHeight), true},
      {"the clock's caption alone 65536 pixels each way", withCaptions(honest, "Čas", 1 << 16, 1 << 16), false},
      {"4 MiB of empty polls after the game", honest + std::string(room, '\x82'), false},
      {"the window exposed over and over in the menu, to the largest tape", tapedGame([&](Flooding &hp) {
         hp.from = 134000, hp.cycle = {Event{EventKind::Expose}}, hp.count = int64_t(room - 1024) / 2;
       }),
       true},
      {"pause boxes one after another, to the largest tape (a box holds the game: they never nest)",
       tapedGame(
           [&](Flooding &hp) { hp.from = 1000, hp.cycle = {keyUp(key::P)}, hp.count = int64_t(room - 1024) / 5; }),
       true},
      {"a new caption at every turn of the loop", tapedGame([&](Flooding &hp) {
         hp.from = 1000, hp.cycle = {keyUp(key::KeypadPlus)}, hp.count = 20000, hp.onePerLoop = true;
       }),
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.tape.size(), tape::kMaxBytes);
    const Measured m = verifyAlone(c.tape, c.what);
    EXPECT_EQ(m.refusal == tape::Refusal::none, c.verifies) << int(m.refusal);
    EXPECT_GE(m.growthKiB, 0);
    EXPECT_LE(m.growthKiB, kBoundKiB);
  }
}

// The verdicts' key is read without a replay: a whole tape of the largest size in a few
// milliseconds of one core (printed, not held to a time).
TEST_F(TapeMemory, TheCanonicalFormOfTheLargestTapeIsReadWithoutAReplay) {
  const std::string honest = tapedGame([](Flooding &) {});
  const std::string largest = honest + std::string(tape::kMaxBytes - honest.size(), '\x82');
  const auto started = std::chrono::steady_clock::now();
  const Result<std::string> key = tape::canonicalIdentity(largest);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(key.ok()) << key.reason();
  EXPECT_LT(key->size(), largest.size());
  std::printf("canonical form of a %zu-byte tape of one-byte records: %.1f ms\n", largest.size(), ms);
}

} // namespace
} // namespace nad::test
