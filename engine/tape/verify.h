#pragma once
// Proving a score: a tape replayed on the headless twin with the same rules and pictures that
// played it. The score of the tape's last ended game is what the replay gives, whatever the
// sender claims. Safe to call from several threads at once, each with its own tape.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report.h"
#include "tape/format.h"

namespace nad::tape {

// Every frame of play reads at least this much tape: the frame wait, a clock reading after it,
// and the events' poll with the timers' clock reading twice (RunGameLoop, DoEvents), one byte
// each at the least.
inline constexpr int64_t kMinFrameBytes = 6;

// What a replay may cost, counted in the game's own steps (never in time, so that a verdict is
// the same on every machine). The defaults are the most a tape the recorder wrote can hold.
struct VerifyLimits {
  std::size_t maxBytes = kMaxBytes;
  int64_t maxFrames = int64_t(kMaxBytes) / kMinFrameBytes; // about 100 games; one is ~6200 frames
  int64_t maxRecords = int64_t(kMaxBytes);                 // every record takes a byte at least
};

// Why a tape proves nothing, for the server to act on:
//   damaged      not a tape, damaged, or a run the game did not make (out of step with the game,
//                a score the replay does not give, a second spelling of a run);
//   olderRules   made by an older version of the rules (or of the format): it never will;
//   newerMaking  made by newer rules or format, or by other pictures at this version of the rules:
//                a newer server may prove it, so the game is worth keeping;
//   noGame       no game on the tape ran to its end;
//   overLimit    past VerifyLimits.
enum class Refusal { none, damaged, olderRules, newerMaking, noGame, overLimit };

struct Verdict {
  int64_t points = 0;      // the last ended game's score
  std::size_t gameEnd = 0; // the tape's bytes up to that game's end
  int gamesEnded = 0;      // games that ran to their end on the tape
  // The game as the replay took it: the header and every record up to and including that game's
  // end, as tape::Writer writes them, without the text sizes (which only follow the fonts of the
  // machine that played). Two tapes of the same game have the same identity.
  std::string identity;
};

struct Checked {
  Refusal refusal = Refusal::none;
  std::string reason; // English, one line, when refused
  Verdict verdict;    // when refusal == none
  bool ok() const { return refusal == Refusal::none; }
};

class Verifier {
public:
  // Reads the pictures from runFolder/pictures once (throws StartupError when it cannot).
  explicit Verifier(const std::filesystem::path &runFolder);
  ~Verifier();
  Verifier(const Verifier &) = delete;
  Verifier &operator=(const Verifier &) = delete;

  // The verdict, or the refusal with its kind and reason. Never throws. Memory stays within a
  // few megabytes whatever the tape says.
  Checked verify(std::string_view tape, const VerifyLimits &limits = {}) const;

private:
  struct Pictures;
  std::unique_ptr<Pictures> pictures_;
};

// tape::canonicalIdentity (format.h) keys the verdicts of tapes without a replay.

} // namespace nad::tape
