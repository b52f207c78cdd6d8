// libFuzzer target for tapes replayed into the game: the bytes as the records of a tape with a
// right header, replayed with the real pictures (as the server's verifier does;
// NADILKA_FUZZ_PICTURES names their folder), bounded to a few frames: the fuzzer is after the
// player, and a frame under the sanitizers is slow (the reader alone has its own, faster target,
// tape_reader_fuzz.cpp). A crash, a sanitizer report or a hang is a finding, and so is a replay
// that took every record but whose identity is not the tape's canonical one; any refusal is fine.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/form.h"
#include "flow/lifecycle.h"
#include "tape/format.h"
#include "tape/making.h"
#include "tape/player.h"

namespace {

std::unique_ptr<nad::Form> gPictures; // the pictures, read once
nad::tape::Header gHeader;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *folder = std::getenv("NADILKA_FUZZ_PICTURES");
  nad::HeadlessPlatform hp{"/nonexistent"};
  gPictures = std::make_unique<nad::Form>(hp.platform());
  gPictures->scene.loadPictures(folder ? folder : "build/game/pictures");
  gHeader = nad::tapeHeader(*gPictures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string tape = nad::tape::Writer(gHeader).bytes() + std::string(reinterpret_cast<const char *>(data), size);
  nad::Result<nad::tape::Reader> reader = nad::tape::Reader::open(tape);
  if (!reader.ok()) __builtin_trap(); // a right header is always read
  nad::TapePlayer player(std::move(reader.value()), "/nonexistent", nad::TapeLimits{60, 100000});
  player.keepCalls = false;
  nad::Form f{player.platform()};
  f.scene.loadPictures([](const std::string &fileName) {
    for (int i = 0; i < nad::ControlCount; ++i) {
      const nad::Control &c = gPictures->scene[nad::Id(i)];
      if (c.kind == nad::Kind::Panel && nad::pictureFileName(c.name) == fileName) return c.picture;
    }
    return nad::Surface(1, 1);
  });
  const nad::ProblemCapture quiet([](std::string_view) {});
  bool tookAll = false;
  try {
    nad::Form_Load(f);
    nad::RunProgram(f);
    tookAll = player.atEnd();
  } catch (const nad::ProgramEnd &) {
    try {
      tookAll = player.atEnd();
    } catch (const nad::TapeStop &) {
    }
  } catch (const nad::TapeStop &stop) {
    tookAll = stop.end;
  }
  // Every record taken: the replay's identity is the whole tape's canonical form.
  if (tookAll) {
    const nad::Result<std::string> canonical = nad::tape::canonicalIdentity(tape);
    if (!canonical.ok() || canonical.value() != player.identity()) __builtin_trap();
  }
  return 0;
}
