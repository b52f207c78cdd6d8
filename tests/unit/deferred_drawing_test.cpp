// The verifier's way of replaying (Scene::deferDrawing: the play field's transfers only noted,
// the rules' pixels worked out where they are read) against the game's (every frame drawn), on
// every committed session and the fuzzer's tape corpus: the same record after every frame, the
// same ended games, and every probed pixel the fully drawn frame's.
#include "harness.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "replay/session_file.h"
#include "tape/making.h"
#include "tape/player.h"
#include "tape/recorder.h"

namespace nad::test {
namespace {

namespace fs = std::filesystem;

struct Source {
  std::string name;
  fs::path file;
  bool session; // else the records of a tape from the fuzzer's corpus, without a header
};

void PrintTo(const Source &s, std::ostream *os) { *os << s.file.filename().string(); }

std::vector<Source> sources() {
  std::vector<Source> out;
  for (const auto &e : fs::directory_iterator(fs::path(NADILKA_SOURCE_DIR) / "tests/sessions"))
    if (e.path().extension() == ".session") out.push_back({e.path().stem().string(), e.path(), true});
  for (const auto &e : fs::directory_iterator(fs::path(NADILKA_SOURCE_DIR) / "fuzz/corpus-tape"))
    out.push_back({"corpus_" + e.path().filename().string(), e.path(), false});
  std::sort(out.begin(), out.end(), [](const Source &a, const Source &b) { return a.name < b.name; });
  for (Source &s : out)
    std::replace_if(
        s.name.begin(), s.name.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
  return out;
}

std::string fileBytes(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The session played as the game plays it, taped by the recorder in front of the headless twin,
// with a copy of the installed table.
std::string tapeOfSession(const fs::path &session) {
  std::ifstream in(session, std::ios::binary);
  Result<std::vector<replay::ScriptedEvent>> script = replay::parseSession(in);
  EXPECT_TRUE(script.ok()) << script.reason();
  if (!script.ok()) return {};
  TempDir dir;
  fs::copy_file(gameDir() / "extract.ext", dir.path() / "extract.ext");
  HeadlessPlatform hp(dir.path());
  for (replay::ScriptedEvent &ev : script.value()) hp.at(ev.t, std::move(ev.e));
  TapeRecorder taping(hp.platform());
  Form f{taping.platform()};
  f.scene.loadPictures(gameDir() / "pictures");
  taping.begin(tapeHeader(f));
  Form_Load(f);
  try {
    RunProgram(f);
  } catch (const ProgramEnd &) {
  }
  return taping.bytes();
}

std::string tapeOf(const Source &s) {
  if (s.session) return tapeOfSession(s.file);
  HeadlessPlatform hp("/nonexistent");
  Form f{hp.platform()};
  f.scene.loadPictures(gameDir() / "pictures");
  return tape::Writer(tapeHeader(f)).bytes() + fileBytes(s.file);
}

// Every field of the record and the captions a frame shows, exactly (doubles by their bits).
std::string snapshot(const Form &f) {
  std::string out;
  auto put = [&out](const auto &v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); };
  const GameState &s = f.s;
  put(s.gameRunning), put(s.loopBrake), put(s.frameCount), put(s.nextTick), put(s.speed), put(s.timeLeft);
  put(s.points), put(s.giftsDelivered), put(s.giftsDestroyed), put(s.chimneyColor), put(s.teamX);
  put(s.velocityX), put(s.velocityY), put(s.vertDir), put(s.horizDir), put(s.houseScroll), put(s.bannerPhase);
  put(s.deerStepToggle), put(s.trailY), put(s.deerFrame), put(s.giftActive), put(s.giftX), put(s.giftY);
  put(s.starX), put(s.starY), put(s.labelRow), put(s.fileRow), put(s.shiftRow), put(s.insertRow);
  for (const std::string &t : s.hiscoreName) out += t + '\n';
  for (const std::string &t : s.hiscorePoints) out += t + '\n';
  for (Id id : {Label3, Label4, Label5, Label6, Label7}) out += f.scene[id].caption + '\n';
  return out;
}

// Where MoveGifts reads the frame for gift slot i, once it has moved the gift.
std::pair<int, int> probe(const GameState &s, int i) {
  return {roundPixel(s.giftX[size_t(i)] + 7), roundPixel(s.giftY[size_t(i)] + 16)};
}

size_t hashOf(const Surface &img) {
  std::string_view bytes(reinterpret_cast<const char *>(img.row(0)),
                         size_t(img.width()) * size_t(img.height()) * sizeof(uint32_t));
  return std::hash<std::string_view>{}(bytes);
}

// Every this many frames the whole frame is compared too.
constexpr size_t kWholeFrameEvery = 25;

struct Replayed {
  std::vector<std::string> states;               // after each frame's UpdateWorld
  std::vector<std::array<uint32_t, 6>> probes;   // the frame's pixels under each gift slot
  std::map<size_t, size_t> frameHashes;          // every kWholeFrameEvery-th frame
  std::vector<std::pair<int64_t, size_t>> ended; // the ended games: points and tape bytes
  std::vector<std::string> calls;                // boxes, web addresses, music
  std::string stop;                              // why the replay ended early, if it did
  int deliveries = 0;                            // frames in which a probe found a chimney
};

// Replays `tape` drawing every frame, or (given the drawn replay) with drawing deferred, checking
// each frame against the drawn one as it goes.
Replayed replayTape(const std::string &tape, const Replayed *drawn) {
  Replayed out;
  Result<tape::Reader> reader = tape::Reader::open(tape);
  EXPECT_TRUE(reader.ok()) << reader.reason();
  if (!reader.ok()) return out;
  TapePlayer player(std::move(reader.value()), "/nonexistent");
  Form f{player.platform()};
  f.scene.loadPictures(gameDir() / "pictures");
  if (drawn) f.scene.deferDrawing(pic);
  bool failed = false; // past the first difference the rest says nothing new
  FrameLog log;
  log.afterUpdate = [&] {
    const size_t i = out.states.size();
    out.states.push_back(snapshot(f));
    std::array<uint32_t, 6> probes{};
    for (int k = 0; k < 6; ++k) {
      auto [x, y] = probe(f.s, k);
      probes[size_t(k)] = drawn ? f.scene.colorAt(pic, x, y) : f.scene.pixels(pic).colorAt(x, y);
      if (probes[size_t(k)] == f.s.chimneyColor) ++out.deliveries;
    }
    out.probes.push_back(probes);
    if (!drawn) {
      if (i % kWholeFrameEvery == 0) out.frameHashes[i] = hashOf(f.scene.pixels(pic));
      return;
    }
    if (failed) return;
    if (i >= drawn->states.size()) {
      failed = true;
      ADD_FAILURE() << "frame " << i << ": the drawn replay ended before";
      return;
    }
    if (out.states[i] != drawn->states[i]) {
      failed = true;
      ADD_FAILURE() << "frame " << i << ": the record differs from the drawn replay's";
      return;
    }
    for (size_t k = 0; k < 6; ++k)
      if (probes[k] != drawn->probes[i][k]) {
        failed = true;
        ADD_FAILURE() << "frame " << i << ", gift slot " << k << ": the probed pixel is " << std::hex << probes[k]
                      << ", the drawn frame's " << drawn->probes[i][k];
        return;
      }
    if (i % kWholeFrameEvery != 0) return;
    // Now and then every 7th pixel each way against the frame drawn from the same notes, and
    // that frame against the drawn replay's (drawing the notes also puts the restore to the
    // test that follows a drawn frame).
    std::vector<uint32_t> queried;
    for (int y = 0; y < 483; y += 7)
      for (int x = 0; x < 643; x += 7) queried.push_back(f.scene.colorAt(pic, x, y));
    const Surface &frame = f.scene.pixels(pic);
    size_t n = 0;
    for (int y = 0; y < 483; y += 7)
      for (int x = 0; x < 643; x += 7, ++n)
        if (queried[n] != frame.colorAt(x, y)) {
          failed = true;
          ADD_FAILURE() << "frame " << i << ": the pixel at (" << x << ", " << y << ") is " << std::hex << queried[n]
                        << " queried, " << frame.colorAt(x, y) << " drawn";
          return;
        }
    if (hashOf(frame) != drawn->frameHashes.at(i)) {
      failed = true;
      ADD_FAILURE() << "frame " << i << ": the frame drawn from the notes differs from the drawn replay's";
    }
  };
  f.observer = &log;
  try {
    Form_Load(f);
    RunProgram(f);
  } catch (const ProgramEnd &) {
  } catch (const TapeStop &stop) {
    if (!stop.end) out.stop = stop.what();
  }
  for (const TapePlayer::EndedGame &g : player.endedGames()) out.ended.push_back({g.points, g.tapeEnd});
  for (const HeadlessPlatform::Call &c : player.calls)
    out.calls.push_back(std::to_string(c.t) + " " + c.what + " " + c.arg);
  return out;
}

class DeferredDrawing : public ::testing::TestWithParam<Source> {};

TEST_P(DeferredDrawing, ReplaysAsTheDrawnFramesDo) {
  const std::string tape = tapeOf(GetParam());
  ASSERT_FALSE(tape.empty());
  const Replayed drawn = replayTape(tape, nullptr);
  const Replayed deferred = replayTape(tape, &drawn);
  EXPECT_EQ(deferred.states.size(), drawn.states.size());
  EXPECT_EQ(deferred.deliveries, drawn.deliveries);
  EXPECT_EQ(deferred.ended, drawn.ended);
  EXPECT_EQ(deferred.calls, drawn.calls);
  EXPECT_EQ(deferred.stop, drawn.stop);
  // A seed of the fuzzer may stop anywhere (its records need not follow today's game); a
  // session's tape plays its frames.
  if (GetParam().session) EXPECT_FALSE(drawn.states.empty()) << drawn.stop;
  // The comparison is only as strong as the tapes: this one's probes find chimneys.
  if (GetParam().name == "name_entry") EXPECT_GT(drawn.deliveries, 5);
}

INSTANTIATE_TEST_SUITE_P(Tapes, DeferredDrawing, ::testing::ValuesIn(sources()),
                         [](const ::testing::TestParamInfo<Source> &info) { return info.param.name; });

// Whatever reads or changes the play field's image in the deferred mode gets the whole frame:
// the notes are drawn first, also for a transfer from the field into itself and for the restore
// after it.
TEST(DeferredDrawing, AnyOtherReadOrChangeDrawsWhatWasNotedFirst) {
  Game deferred(false), drawn(false);
  deferred.sc.deferDrawing(pic);
  const auto both = [&](const std::function<void(Scene &)> &step) {
    step(deferred.sc);
    step(drawn.sc);
  };
  const auto sameEverywhere = [&](const char *when) {
    for (int y = -1; y <= 483; y += 3)
      for (int x = -1; x <= 643; x += 3)
        ASSERT_EQ(deferred.sc.colorAt(pic, x, y), drawn.sc.colorAt(pic, x, y)) << when << " at " << x << ", " << y;
  };
  both([](Scene &sc) {
    sc.restoreImage(pic);
    sc.transfer(pic, 100, 100, 40, 30, santa, 0, 0, RasterOp::SrcCopy);
    sc.transfer(pic, 120, 110, 17, 15, star(5), 0, 0, RasterOp::SrcAnd);
    sc.transfer(pic, 120, 110, 17, 15, star(0), 0, 0, RasterOp::SrcPaint);
    sc.transfer(pic, -5, -7, 40, 30, barak, 3, 2, RasterOp::SrcCopy);      // clipped at the field's corner
    sc.transfer(pic, 630, 470, 40, 30, santa, -10, -4, RasterOp::SrcCopy); // and outside the source
  });
  sameEverywhere("noted");
  EXPECT_FALSE(deferred.sc[pic].layers.empty());
  both([](Scene &sc) { sc.transfer(pic, 300, 300, 50, 50, pic, 90, 90, RasterOp::SrcCopy); });
  EXPECT_TRUE(deferred.sc[pic].layers.empty());
  EXPECT_EQ(hashOf(deferred.sc.pixels(pic)), hashOf(drawn.sc.pixels(pic)));
  both([](Scene &sc) {
    sc.restoreImage(pic);
    sc.transfer(pic, 0, 0, 643, 483, star(1), 0, 0, RasterOp::SrcPaint);
  });
  sameEverywhere("after a drawn frame's restore");
  EXPECT_EQ(hashOf(deferred.sc.pixels(pic)), hashOf(drawn.sc.pixels(pic)));
}

} // namespace
} // namespace nad::test
