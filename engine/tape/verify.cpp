#include "tape/verify.h"

#include <map>
#include <mutex>
#include <string>

#include "core/form.h"
#include "flow/lifecycle.h"
#include "platform/bmp_file.h"
#include "tape/format.h"
#include "tape/player.h"

namespace nad::tape {

// The pictures, read once: each verification copies them into its own window.
struct Verifier::Pictures {
  std::map<std::string, Surface> byFile;
  tape::Header header;
};

Verifier::Verifier(const std::filesystem::path &runFolder) : pictures_(std::make_unique<Pictures>()) {
  Scene scene;
  scene.loadPictures([&](const std::string &fileName) {
    Surface s = readBmp((runFolder / "pictures" / fileName).string());
    pictures_->byFile.emplace(fileName, s);
    return s;
  });
  pictures_->header = {kRulesVersion, scene.picturesHash()};
}

Verifier::~Verifier() = default;

namespace {

Checked refused(Refusal why, std::string reason) { return Checked{why, std::move(reason), {}}; }

// Whether a tape with this header can be replayed here, and if not, which way it differs.
Checked madeHere(std::string_view tape, const Header &mine) {
  const std::optional<uint8_t> format = formatOf(tape);
  if (format && *format > kFormat)
    return refused(Refusal::newerMaking, "a tape of format " + std::to_string(*format) +
                                             ", newer than this program's " + std::to_string(kFormat));
  Result<Reader> reader = Reader::open(tape);
  if (!reader.ok()) return refused(Refusal::damaged, reader.reason());
  const Header &taped = reader->header();
  if (Status same = sameMaking(taped, mine); !same.ok())
    return refused(taped.rules < mine.rules ? Refusal::olderRules : Refusal::newerMaking, same.reason());
  return {};
}

} // namespace

Checked Verifier::verify(std::string_view tape, const VerifyLimits &limits) const {
  if (tape.size() > limits.maxBytes)
    return refused(Refusal::overLimit,
                   "a tape of " + std::to_string(tape.size()) + " bytes, more than " + std::to_string(limits.maxBytes));
  if (Checked made = madeHere(tape, pictures_->header); !made.ok()) return made;
  Result<tape::Reader> reader = tape::Reader::open(tape);
  // A failed read or save on the tape is the player's machine's; it says nothing about the server.
  const ProblemCapture quiet([](std::string_view) {});
  try {
    // The replay touches no file: every read and write of the table comes from the tape.
    TapePlayer player(reader.value(), "/nonexistent", TapeLimits{limits.maxFrames, limits.maxRecords});
    player.keepCalls = false;
    Form f{player.platform()};
    f.scene.sharePictures(
        [this](const std::string &fileName) -> const Surface & { return pictures_->byFile.at(fileName); });
    f.scene.deferDrawing(pic); // the rules read only the pixels under the falling gifts
    try {
      Form_Load(f);
      RunProgram(f);
      // The program ended on its own (its idle wait had nothing more to wait for); what follows
      // on the tape is nothing the game asked for.
      if (!player.atEnd()) return refused(Refusal::damaged, "the tape goes on after the program's end");
    } catch (const ProgramEnd &) {
      // The window was closed: nothing is taped after that.
      if (!player.atEnd()) return refused(Refusal::damaged, "the tape goes on after the program's end");
    } catch (const TapeStop &stop) {
      if (!stop.end) return refused(stop.overLimit ? Refusal::overLimit : Refusal::damaged, stop.what());
    }
    const std::vector<TapePlayer::EndedGame> &ended = player.endedGames();
    if (ended.empty()) return refused(Refusal::noGame, "the tape holds no game that ran to its end");
    const TapePlayer::EndedGame &last = ended.back();
    return Checked{
        Refusal::none, "",
        Verdict{last.points, last.tapeEnd, int(ended.size()), player.identity().substr(0, last.identityEnd)}};
  } catch (const TapeStop &stop) {
    // atEnd() reads on: the record after the program's end is damaged
    return refused(stop.overLimit ? Refusal::overLimit : Refusal::damaged, stop.what());
  } catch (const std::exception &e) {
    return refused(Refusal::damaged, std::string("the tape cannot be replayed: ") + e.what());
  }
}

} // namespace nad::tape
