// Tapes of whole runs: which games count as ended, a replay that matches the run that was taped
// whatever fonts the replaying side has, and the verifier that proves a score from a tape.
#include "harness.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "replay/session_file.h"
#include "tape/making.h"
#include "tape/player.h"
#include "tape/recorder.h"
#include "tape/verify.h"

namespace nad::test {
namespace {

// A game as the recorder hands it on. The defaulted == lets a test compare the whole list of ended
// games in one expectation.
struct Ended {
  int64_t points;
  std::string name;
  bool operator==(const Ended &) const = default;
};

// Keeps every game the recorder hands on, in the order they end, but only the newest tape. So
// lastTape is the tape up to the last game that ended.
class ResultLog : public TapedGameResults {
public:
  std::vector<Ended> games;
  std::string lastTape;
  void gameTaped(int64_t points, const std::string &name, const std::string &tape) override {
    games.push_back({points, name});
    lastTape = tape;
  }
};

// A run taped as the game tapes itself: the recorder between the form and the headless twin.
// `Twin` lets a test give the taping side other text metrics than the replaying one.
template <class Twin = HeadlessPlatform> struct TapedRun {
  // Members are built in declaration order, and the order here is needed: dir must exist before hp
  // gets its path, and hp before taping wraps its platform. taping must also be built before f, so
  // that every platform call the form makes passes through the recorder.
  TempDir dir;
  Twin hp{dir.path()};
  ResultLog results;
  TapeRecorder taping{hp.platform(), &results};
  Form f{taping.platform()};
  FrameLog log;

  // The tape's header is taken from the form before any frame runs. The observer is attached last,
  // so the log sees only frames of the run itself.
  TapedRun() {
    f.scene.loadPictures(gameDir() / "pictures");
    taping.begin(tapeHeader(f));
    f.observer = &log;
  }
  // The program's end arrives as a ProgramEnd exception. It is swallowed so the test can go on to
  // its checks.
  void run() {
    Form_Load(f);
    try {
      RunProgram(f);
    } catch (const ProgramEnd &) {
    }
  }
  // Scripts a click for time t, at (dx, dy) inside the control's client area. The default (2, 2)
  // lands just inside its corner. Tests script all their input before run().
  void clickOn(int64_t t, Id id, int dx = 2, int dy = 2) {
    int x, y;
    f.scene.clientOrigin(id, x, y);
    hp.click(t, x + dx, y + dy);
  }
};

// The tape replayed on the headless twin with the installed table nowhere near.
struct Replayed {
  // The player and the form sit behind unique_ptr because the form is built on the player's
  // platform. Returning Replayed by value then moves only the pointers, and the form keeps
  // pointing at a live player.
  std::unique_ptr<TapePlayer> player;
  std::unique_ptr<Form> f;
  std::string stop; // why the replay ended early, "" when the tape ran out or the program ended
};
// Replays a tape on a plain headless player whose music folder does not exist, so nothing
// installed is reached. A ProgramEnd, or a TapeStop with end set, counts as a normal finish and
// leaves stop empty. Any other TapeStop keeps its message.
Replayed replayTape(const std::string &tape) {
  Replayed r;
  Result<tape::Reader> reader = tape::Reader::open(tape);
  EXPECT_TRUE(reader.ok()) << reader.reason();
  r.player = std::make_unique<TapePlayer>(std::move(reader.value()), "/nonexistent");
  r.f = std::make_unique<Form>(r.player->platform());
  r.f->scene.loadPictures(gameDir() / "pictures");
  try {
    Form_Load(*r.f);
    RunProgram(*r.f);
  } catch (const ProgramEnd &) {
  } catch (const TapeStop &stop) {
    if (!stop.end) r.stop = stop.what();
  }
  return r;
}

// The first game is scored with Space presses. The second is started at 131000 and left with
// Escape at 140000. Idling until 270000 leaves its clock time to run out while the menu is shown.
TEST(GameEnd, AGameEndsWhenItsClockRunsOutInPlayOrInTheMenuAfterEscape) {
  TapedRun run;
  run.clickOn(100, Image1);
  for (int t = 3000; t < 9000; t += 500) run.hp.press(t, key::Space);
  // The second game is left with Escape: its clock runs on in the menu and ends it there.
  run.clickOn(131000, Image6, 10, 5);
  run.clickOn(132000, Image1);
  run.hp.press(140000, key::Escape);
  run.hp.idleUntil(270000);
  double pointsAtEscape = 0;
  // This runs after every update, so at the end it holds the points of the last frame run. The
  // cast below truncates that double, as the recorder's int64 points are compared against it.
  run.log.afterUpdate = [&] { pointsAtEscape = run.f.s.points; };
  run.run();
  ASSERT_EQ(run.results.games.size(), 2u);
  EXPECT_NE(run.results.games[0].points, 0) << "the gifts score";
  EXPECT_EQ(run.results.games[1].points, int64_t(pointsAtEscape));
  EXPECT_EQ(run.results.games[0].name, "BRIMEL") << "the name box's text, as the name last typed";
  // Each game is handed on with the run's tape up to its end.
  ASSERT_FALSE(run.results.lastTape.empty());
  // The handed-on tape must be a prefix of the recorder's bytes: compare over its length returns 0
  // only if the recorder's bytes begin with it.
  EXPECT_EQ(run.taping.bytes().compare(0, run.results.lastTape.size(), run.results.lastTape), 0);
}

// Quitting at 60000, with the game still running, must hand on no game at all.
TEST(GameEnd, AGameClosedOrStillRunningHasNotEnded) {
  TapedRun run;
  run.clickOn(100, Image1);
  run.hp.quit(60000);
  run.run();
  EXPECT_TRUE(run.results.games.empty());
}

TEST(Tape, AReplayFollowsTheTapedRunFrameByFrameWithoutTouchingAFile) {
  TapedRun run;
  run.clickOn(100, Image1);
  // The third argument is false only for the first event at 1000, and true for each later one up
  // to 1960.
  for (int t = 1000; t < 2000; t += 40) run.hp.keyDown(t, key::Up, t > 1000);
  run.hp.keyUp(2000, key::Up);
  for (int t = 3000; t < 60000; t += 700) run.hp.press(t, key::Space);
  run.hp.press(61000, key::P);
  run.hp.closeDialog(64000);
  run.hp.idleUntil(131000);
  std::vector<std::pair<int64_t, double>> taped;
  // Each frame is recorded as its start time paired with the points after its update. The replay
  // at 136 must produce the same sequence exactly.
  run.log.afterUpdate = [&] { taped.push_back({run.log.starts.back(), run.f.s.points}); };
  run.run();

  Result<tape::Reader> reader = tape::Reader::open(run.taping.bytes());
  ASSERT_TRUE(reader.ok());
  // Unlike replayTape, this player is given the taped run's own folder, so its recorded calls can
  // be compared one by one with the taping twin's at 149.
  TapePlayer player(std::move(reader.value()), run.dir.path()); // the music's folder, for the calls
  Form f{player.platform()};
  f.scene.loadPictures(gameDir() / "pictures");
  FrameLog log;
  std::vector<std::pair<int64_t, double>> replayed;
  log.afterUpdate = [&] { replayed.push_back({log.starts.back(), f.s.points}); };
  f.observer = &log;
  Form_Load(f);
  try {
    RunProgram(f);
  } catch (const TapeStop &stop) {
    EXPECT_TRUE(stop.end) << stop.what();
  }
  EXPECT_EQ(replayed, taped);
  // The final pixels of pic must match row by row. Each row is compared over width() pixels, after
  // the widths are asserted equal.
  const Surface &mine = f.scene.pixels(pic), &original = run.f.scene.pixels(pic);
  ASSERT_EQ(mine.width(), original.width());
  for (int y = 0; y < mine.height(); ++y)
    ASSERT_TRUE(std::equal(mine.row(y), mine.row(y) + mine.width(), original.row(y))) << "row " << y;
  ASSERT_EQ(player.calls.size(), run.hp.calls.size());
  for (size_t i = 0; i < player.calls.size(); ++i) {
    EXPECT_EQ(player.calls[i].t, run.hp.calls[i].t) << i;
    // Each call must match in its time and in its kind together with its argument.
    EXPECT_EQ(player.calls[i].what + player.calls[i].arg, run.hp.calls[i].what + run.hp.calls[i].arg) << i;
  }
  // The replay finds the ended game on its own, with the points the recorder handed on.
  ASSERT_EQ(player.endedGames().size(), 1u);
  EXPECT_EQ(player.endedGames()[0].points, run.results.games[0].points);
}

// Text half as wide as the headless twin's: the music switch's caption then reaches less far.
class NarrowText : public HeadlessPlatform {
public:
  using HeadlessPlatform::HeadlessPlatform;
  // Halves every measured width with integer division, so a width of 61 becomes 30.
  int measure(Font font, std::string_view utf8) override { return HeadlessPlatform::measure(font, utf8) / 2; }
  void render(Font font, std::string_view utf8, TextImage &out) override {
    HeadlessPlatform::render(font, utf8, out);
    // The rendered image is cut to the halved width, and its coverage is rebuilt as w*h zeros, so
    // the image matches what measure reports.
    out.w /= 2;
    out.coverage.assign(size_t(out.w) * size_t(out.h), 0);
  }
};

// The click lands 5 pixels past the caption's narrow width. If the full width were 60 and the
// narrow one 30, the click at +35 misses on the taping side but would hit under the replaying
// twin's own fonts. Since the caption stays unchanged on replay, its size must come from the tape.
TEST(Tape, TextSizesComeFromTheTapeNotTheReplayingSidesFonts) {
  TapedRun<NarrowText> run;
  // Beyond the switch's caption in the taped metrics, within it in the replaying twin's own.
  int x, y;
  run.f.scene.clientOrigin(Label12, x, y);
  // A separate NarrowText is used only to measure, with the label's own font.
  const int taped = NarrowText(run.dir.path()).measure(run.f.scene[Label12].font, "Music : ON");
  run.hp.click(500, x + taped + 5, y + 3);
  run.hp.idleUntil(1000);
  run.run();
  ASSERT_EQ(run.f.scene[Label12].caption, "Music : ON") << "the click missed the narrow caption";
  Replayed r = replayTape(run.taping.bytes());
  EXPECT_EQ(r.stop, "");
  EXPECT_EQ(r.f->scene[Label12].caption, "Music : ON");
  // The label's width on replay is the taped one, not the replaying twin's.
  EXPECT_EQ(r.f->scene[Label12].width, run.f.scene[Label12].width);
}

// The byte right after the header is overwritten. Its offset is found by writing the same header
// alone and taking its length.
TEST(Tape, ATapeThatNoLongerFollowsTheGameStopsWithTheReason) {
  TapedRun run;
  run.clickOn(100, Image1);
  run.hp.idleUntil(5000);
  run.run();
  std::string tape = run.taping.bytes();
  // The first record after the header becomes a frame wait, which the load never asks for.
  const size_t at = tape::Writer(tapeHeader(run.f)).bytes().size();
  tape[at] = char(0x40);
  Replayed r = replayTape(tape);
  EXPECT_NE(r.stop.find("does not follow the game"), std::string::npos) << r.stop;
}

// Game A ends before the tape fills and is handed on. The recorder is then ticked until full() and
// once more. After that, game B must not be handed on, onFull must fire only once, and the bytes
// may exceed kMaxBytes by at most 16.
TEST(Tape, AFullTapeStopsGrowingTellsOnceAndPassesNoFurtherGameOn) {
  HeadlessPlatform hp{"/nonexistent"};
  ResultLog results;
  TapeRecorder taping(hp.platform(), &results);
  taping.begin({1, 2});
  int told = 0;
  taping.onFull = [&] { ++told; };
  taping.gameEnded(10, "A");
  while (!taping.full()) taping.ticks();
  taping.ticks();
  taping.gameEnded(20, "B");
  EXPECT_EQ(told, 1);
  EXPECT_LE(taping.bytes().size(), tape::kMaxBytes + 16);
  EXPECT_EQ(results.games, (std::vector<Ended>{{10, "A"}}));
}

// --- the verifier ---

// Each record of a tape with where it lies.
struct Placed {
  // The record's bytes lie in [from, to) of the tape.
  size_t from, to;
  tape::Record record;
};
// Reads records until next() returns an empty optional, which marks the end. A failed open or read
// is reported as a test failure, and the records read so far are returned.
std::vector<Placed> recordsOf(const std::string &tape) {
  std::vector<Placed> out;
  Result<tape::Reader> r = tape::Reader::open(tape);
  EXPECT_TRUE(r.ok()) << r.reason();
  if (!r.ok()) return out;
  for (;;) {
    const size_t from = r->offset();
    Result<std::optional<tape::Record>> rec = r->next();
    EXPECT_TRUE(rec.ok()) << rec.reason();
    if (!rec.ok() || !rec.value()) return out;
    out.push_back({from, r->offset(), std::move(*rec.value())});
  }
}

// Base-128 encoding, least significant group first: 7 bits per byte, with the high bit set on
// every byte but the last. For example, 300 gives 0xAC 0x02.
std::string varint(uint64_t v) {
  std::string s;
  while (v >= 0x80) s += char(uint8_t(v) | 0x80), v >>= 7;
  return s + char(uint8_t(v));
}
// The same number in one byte more than it needs.
std::string padded(uint64_t v) {
  // Sets the continuation bit on the last byte and appends a zero byte. The value stays the same
  // in one more byte: 5 becomes 0x85 0x00.
  std::string s = varint(v);
  s.back() = char(s.back() | 0x80);
  return s + '\0';
}
// Interleaves signs so small magnitudes stay short: 0→0, -1→1, 1→2, -2→3.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }

// One record as the writer spells it (a record without a time of its own).
std::string spelled(const std::function<void(tape::Writer &)> &write) {
  // The writer starts with a default header. Its length is cut off afterwards, so only the
  // record's own bytes are returned.
  tape::Writer w(tape::Header{});
  const size_t header = w.bytes().size();
  write(w);
  return w.bytes().substr(header);
}

// The sessions of the replay tool's tests: every way of playing the tests know.
std::vector<std::filesystem::path> sessions() {
  // Sorted because directory_iterator yields entries in no set order, and the tests should run the
  // sessions in the same order each time.
  std::vector<std::filesystem::path> out;
  for (const auto &e :
       std::filesystem::directory_iterator(std::filesystem::path(NADILKA_SOURCE_DIR) / "tests/sessions"))
    if (e.path().extension() == ".session") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Where the replay stood in the tape at each frame's start.
struct FrameBytes : FormObserver {
  const TapePlayer *player = nullptr;
  std::vector<size_t> at;
  // player must be set before the first frame starts. Each entry is how far the replay had read
  // when that frame began.
  void onFrameStart(int64_t) override { at.push_back(player->tapeRead()); }
};

struct VerifierTest : ::testing::Test {
  // One verifier, built from the game's folder, is shared by every test of the suite. It is
  // released when the suite ends.
  static void SetUpTestSuite() { verifier = std::make_unique<tape::Verifier>(gameDir()); }
  static void TearDownTestSuite() { verifier.reset(); }
  static std::unique_ptr<tape::Verifier> verifier;

  // A game with gifts that runs to its end: the tape up to there, and the whole run's tape,
  // which goes on a while after it until the program ends.
  struct Taped {
    std::string upToEnd, whole;
    int64_t points = 0;
    size_t header = 0;
  };
  // The same input as the first game of the GameEnd test. Idling until 135000 lets the game's
  // clock run out and the run continue past it. onGameTaped captures the tape at the game's end.
  // The header size is measured by writing the header alone.
  static Taped endedGameTape() {
    TapedRun run;
    run.clickOn(100, Image1);
    for (int t = 3000; t < 9000; t += 500) run.hp.press(t, key::Space);
    run.hp.idleUntil(135000);
    Taped taped;
    run.taping.onGameTaped = [&](const std::string &tape) { taped.upToEnd = tape; };
    run.run();
    taped.whole = run.taping.bytes();
    // at(0) throws if no game ended, instead of reading past an empty vector.
    taped.points = run.results.games.at(0).points;
    taped.header = tape::Writer(tapeHeader(run.f)).bytes().size();
    return taped;
  }
};
std::unique_ptr<tape::Verifier> VerifierTest::verifier;

TEST_F(VerifierTest, AnEndedGameIsProvenWithItsScoreEndAndIdentity) {
  const Taped t = endedGameTape();
  const tape::Checked v = verifier->verify(t.upToEnd);
  ASSERT_TRUE(v.ok()) << v.reason;
  EXPECT_NE(t.points, 0);
  EXPECT_EQ(v.verdict.points, t.points);
  // gameEnd is the byte length of the tape up to the game's end. For a tape cut there, it is the
  // whole size.
  EXPECT_EQ(v.verdict.gameEnd, t.upToEnd.size());
  EXPECT_EQ(v.verdict.gamesEnded, 1);
  // The identity: the header and every record but the text sizes, as they are on the tape.
  std::string expected = t.upToEnd.substr(0, t.header);
  int texts = 0;
  for (const Placed &p : recordsOf(t.upToEnd))
    if (tape::isText(p.record.kind))
      ++texts;
    else
      expected += t.upToEnd.substr(p.from, p.to - p.from);
  EXPECT_GT(texts, 0);
  EXPECT_EQ(v.verdict.identity, expected);
  Result<std::string> canonical = tape::canonicalIdentity(t.upToEnd);
  ASSERT_TRUE(canonical.ok()) << canonical.reason();
  EXPECT_EQ(canonical.value(), expected) << "the tape ends with its game";
  // The run went on after the game: neither its score nor the game moves; the whole tape's
  // canonical form goes on past the game's.
  ASSERT_GT(t.whole.size(), t.upToEnd.size());
  const tape::Checked longer = verifier->verify(t.whole);
  ASSERT_TRUE(longer.ok()) << longer.reason;
  EXPECT_EQ(longer.verdict.points, t.points);
  EXPECT_EQ(longer.verdict.gameEnd, t.upToEnd.size());
  EXPECT_EQ(longer.verdict.identity, expected);
  Result<std::string> wholeCanonical = tape::canonicalIdentity(t.whole);
  ASSERT_TRUE(wholeCanonical.ok()) << wholeCanonical.reason();
  // The whole tape's canonical form is longer than the game's and begins with it.
  EXPECT_GT(wholeCanonical->size(), expected.size());
  EXPECT_EQ(wholeCanonical->compare(0, expected.size(), expected), 0);
}

TEST_F(VerifierTest, ForgedAndDamagedTapesAreRefused) {
  const Taped t = endedGameTape();
  const std::string &tape = t.upToEnd;
  // The game's end as the recorder tells it, and the same claiming 1 point.
  const std::string claimed = spelled([&](tape::Writer &w) { w.gameEnd(t.points); });
  ASSERT_EQ(tape.substr(tape.size() - claimed.size()), claimed);
  struct Forgery {
    const char *what;
    std::string bytes;
    const char *says;
  } forgeries[] = {
      {"cut before the game's end", tape.substr(0, tape.size() - 40), ""}, // inside a record or not
      {"nothing but the header", tape.substr(0, t.header), "no game that ran to its end"},
      {"not a tape", "hello", "not a tape"},
      {"the recorder's own score changed",
       tape.substr(0, tape.size() - claimed.size()) + spelled([](tape::Writer &w) { w.gameEnd(1); }),
       "ended with 1 points, its replay gives"},
  };
  for (const Forgery &f : forgeries) {
    SCOPED_TRACE(f.what);
    const tape::Checked v = verifier->verify(f.bytes);
    ASSERT_FALSE(v.ok());
    EXPECT_TRUE(v.refusal == tape::Refusal::damaged || v.refusal == tape::Refusal::noGame);
    EXPECT_NE(v.reason.find(f.says), std::string::npos) << v.reason;
  }
}

TEST_F(VerifierTest, ARefusalSaysWhetherTheTapeIsDamagedOfOtherMakingOrWithoutAGame) {
  const Taped t = endedGameTape();
  const std::string records = t.upToEnd.substr(t.header);
  const tape::Header mine = tape::Reader::open(t.upToEnd)->header();
  // Rewrites the header and keeps every record byte as taped.
  auto madeBy = [&](tape::Header h) { return tape::Writer(h).bytes() + records; };
  // Overwrites byte 4 of the tape. The cases below expect the refusal to name it as the format,
  // for example "format 2".
  auto format = [&](char n) {
    std::string s = t.upToEnd;
    s[4] = n;
    return s;
  };
  using tape::Refusal;
  struct Case {
    const char *what;
    std::string tape;
    Refusal refusal;
    const char *says;
  } cases[] = {
      {"older rules", madeBy({mine.rules - 1, mine.pictures}), Refusal::olderRules, "rules' version"},
      {"newer rules", madeBy({mine.rules + 1, mine.pictures}), Refusal::newerMaking, "rules' version"},
      {"other pictures, the same rules", madeBy({mine.rules, mine.pictures ^ 1}), Refusal::newerMaking,
       "other pictures"},
      {"a newer format", format(2), Refusal::newerMaking, "format 2"},
      {"a format never made", format(0), Refusal::damaged, "format 0"},
      {"not a tape", "NdT", Refusal::damaged, "not a tape"},
      {"no game", t.upToEnd.substr(0, t.header), Refusal::noGame, "no game"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const tape::Checked v = verifier->verify(c.tape);
    EXPECT_EQ(v.refusal, c.refusal) << v.reason;
    EXPECT_NE(v.reason.find(c.says), std::string::npos) << v.reason;
    // Whatever cannot be replayed here is keyed by its bytes as they are.
    if (c.refusal == Refusal::olderRules || c.refusal == Refusal::newerMaking) {
      Result<std::string> key = tape::canonicalIdentity(c.tape);
      ASSERT_TRUE(key.ok()) << key.reason();
      // For a changed format byte or other rules, the key is the tape's bytes unchanged. The
      // pictures-only case is not checked here.
      const bool otherRules = c.tape[4] != t.upToEnd[4] || tape::Reader::open(c.tape)->header().rules != mine.rules;
      if (otherRules) {
        EXPECT_EQ(key.value(), c.tape);
      }
    }
  }
}

TEST_F(VerifierTest, AGameHasOneSpellingAndEveryOtherIsRefused) {
  const Taped t = endedGameTape();
  const std::string &tape = t.upToEnd;
  const std::vector<Placed> records = recordsOf(tape);
  // Returns the first record the predicate picks. A missing kind fails the expectation.
  auto first = [&](const std::function<bool(const Placed &)> &pick) -> const Placed & {
    auto it = std::find_if(records.begin(), records.end(), pick);
    EXPECT_NE(it, records.end());
    return *it;
  };
  auto code = [&](const Placed &p) { return uint8_t(tape[p.from]); };
  // Replaces the record's bytes [from, to) with the given spelling and keeps the rest of the tape.
  auto splice = [&](const Placed &p, const std::string &with) {
    return tape.substr(0, p.from) + with + tape.substr(p.to);
  };
  // Each of these short forms carries its value in the code byte itself. The long forms below
  // spell the same value as a zigzag varint after their own code byte: a tick of 5 becomes 0x80
  // 0x0A.
  const Placed &tick = first([&](const Placed &p) { return code(p) < 0x40; });
  const Placed &wait = first([&](const Placed &p) { return code(p) >= 0x40 && code(p) < 0x80; });
  const Placed &nothing = first([&](const Placed &p) { return code(p) == 0x82; });
  const Placed &caption = first([&](const Placed &p) { return p.record.kind == tape::Kind::TextRender; });
  const Placed &end = records.back();
  ASSERT_EQ(end.record.kind, tape::Kind::GameEnd);
  const tape::Record &c = caption.record;
  auto captionWith = [&](const std::string &length, const std::string &width, const std::string &height) {
    // Rebuilds the caption record field by field: code byte, font byte, text length, text, width,
    // height. The assertion at 431 shows that honest fields give back the tape, so each spelling
    // differs only where it means to.
    return splice(caption, "\x88" + std::string(1, char(c.font)) + length + c.text + width + height);
  };
  const std::string size = varint(c.text.size()), w = varint(uint64_t(c.width)), h = varint(uint64_t(c.height));
  ASSERT_EQ(captionWith(size, w, h), tape);
  const std::string extraCaption = spelled([](tape::Writer &wr) { wr.textRender(Font::Default, "x", 6, 13); });

  // The rules' version is read as byte 5. padded spells it in two bytes. For a game-end record of
  // 250 points, the zigzag value 500 becomes 0xF4 0x83 0x00 instead of 0xF4 0x03.
  struct Spelling {
    const char *what;
    std::string tape;
    const char *says;
    // True when canonicalIdentity alone already refuses the spelling. False when only a replay
    // shows it, so canonicalIdentity still succeeds.
    bool readerAlone; // the reader tells without a replay
  } spellings[] = {
      {"the rules' version in two bytes", tape.substr(0, 5) + padded(uint8_t(tape[5])) + tape.substr(6),
       "shortest form", true},
      {"a clock reading in the long form", splice(tick, "\x80" + varint(zigzag(code(tick)))), "long form", true},
      {"a frame wait in the long form", splice(wait, "\x81" + varint(zigzag(code(wait) - 0x40))), "long form", true},
      {"an empty poll with its zero change spelled out", splice(nothing, std::string("\x83\x00", 2)), "long form",
       true},
      {"a caption's text length in two bytes", captionWith(padded(c.text.size()), w, h), "shortest form", true},
      {"a caption's width in two bytes", captionWith(size, padded(uint64_t(c.width)), h), "shortest form", true},
      {"a game's points in two bytes", splice(end, "\x8E" + padded(zigzag(t.points))), "shortest form", true},
      {"a caption wider than the window", captionWith(size, varint(tape::kMaxTextWidth + 1), h), "window", true},
      {"a caption taller than the window", captionWith(size, w, varint(tape::kMaxTextHeight + 1)), "window", true},
      {"a caption the game did not ask for", splice(end, extraCaption + tape.substr(end.from)),
       "does not follow the game", false},
      {"a text size given twice",
       splice(caption, tape.substr(caption.from, caption.to - caption.from) +
                           tape.substr(caption.from, caption.to - caption.from)),
       "does not follow the game", false},
      {"a text size after the last record", tape + extraCaption, "does not follow the game", false},
      {"a record after the program's end", t.whole + spelled([](tape::Writer &wr) { wr.tick(0); }),
       "after the program's end", false},
  };
  const Result<std::string> honest = tape::canonicalIdentity(tape);
  ASSERT_TRUE(honest.ok());
  for (const Spelling &s : spellings) {
    SCOPED_TRACE(s.what);
    // Guards against a spelling that happens to equal the honest tape, which would test nothing.
    ASSERT_NE(s.tape, tape);
    const tape::Checked v = verifier->verify(s.tape);
    EXPECT_EQ(v.refusal, tape::Refusal::damaged) << v.reason;
    EXPECT_NE(v.reason.find(s.says), std::string::npos) << v.reason;
    const Result<std::string> key = tape::canonicalIdentity(s.tape);
    // The reader-only key must fail exactly for the spellings marked readerAlone, and with the
    // same reason.
    EXPECT_EQ(key.ok(), !s.readerAlone) << (key.ok() ? "" : key.reason());
    if (!key.ok()) {
      EXPECT_NE(key.reason().find(s.says), std::string::npos) << key.reason();
    }
  }
}

// Text sizes are left out of the identity. Widening the last caption by one pixel must keep both
// the score and the identity.
TEST_F(VerifierTest, ACaptionOfAnotherSizeIsTheSameGame) {
  const Taped t = endedGameTape();
  const tape::Checked honest = verifier->verify(t.upToEnd);
  ASSERT_TRUE(honest.ok()) << honest.reason;
  // Another machine's font draws the last caption of the game a pixel wider.
  const std::vector<Placed> records = recordsOf(t.upToEnd);
  // Index of the last TextRender record. It stays 0 if there is none.
  size_t last = 0;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].record.kind == tape::Kind::TextRender) last = i;
  // The tape is rewritten record by record under the same header, with only that caption's width
  // changed.
  tape::Writer w(tape::Reader::open(t.upToEnd)->header());
  for (size_t i = 0; i < records.size(); ++i) {
    tape::Record r = records[i].record;
    if (i == last) ++r.width;
    w.put(r);
  }
  ASSERT_NE(w.bytes(), t.upToEnd);
  const tape::Checked wider = verifier->verify(w.bytes());
  ASSERT_TRUE(wider.ok()) << wider.reason;
  EXPECT_EQ(wider.verdict.points, honest.verdict.points);
  EXPECT_EQ(wider.verdict.identity, honest.verdict.identity);
  EXPECT_EQ(tape::canonicalIdentity(w.bytes()).value(), tape::canonicalIdentity(t.upToEnd).value());
}

TEST_F(VerifierTest, BitFlipsNeverProveAnotherScoreSilently) {
  const Taped t = endedGameTape();
  const std::string &tape = t.upToEnd;
  int refused = 0, proven = 0;
  // Flips one bit at evenly spaced offsets after the header. The step is size/31, so a tape of
  // 3100 bytes is flipped every 100 bytes. at % 8 chooses which bit.
  for (size_t at = t.header; at < tape.size(); at += tape.size() / 31) {
    std::string flipped = tape;
    flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
    const tape::Checked v = verifier->verify(flipped);
    if (!v.ok()) {
      ++refused;
      continue;
    }
    ++proven;
    // A flip that still replays is a different game; its tape then says its own score.
    EXPECT_GE(v.verdict.gamesEnded, 1);
    // A flip that still verifies must come out as another identity than the honest tape's.
    EXPECT_NE(v.verdict.identity, verifier->verify(tape).verdict.identity);
  }
  EXPECT_GT(refused, proven) << "most flips leave the tape out of step with the game";
}

TEST_F(VerifierTest, ATapePastTheLimitsIsRefused) {
  const std::string tape = endedGameTape().upToEnd;
  // Default limits accept the honest tape. Each case below lowers just one of them, in the order
  // bytes, frames, records, to 1000.
  const tape::VerifyLimits whole;
  EXPECT_TRUE(verifier->verify(tape, whole).ok());
  struct Limit {
    tape::VerifyLimits limits;
    const char *says;
  } limits[] = {
      {{1000, whole.maxFrames, whole.maxRecords}, "more than 1000"},
      {{whole.maxBytes, 1000, whole.maxRecords}, "longer than 1000 frames"},
      {{whole.maxBytes, whole.maxFrames, 1000}, "more than 1000 records"},
  };
  for (const Limit &l : limits) {
    const tape::Checked v = verifier->verify(tape, l.limits);
    EXPECT_EQ(v.refusal, tape::Refusal::overLimit) << v.reason;
    EXPECT_NE(v.reason.find(l.says), std::string::npos) << v.reason;
  }
}

// What the recorder writes reads back as written, replays taking every record, and verifies:
// every session the replay tests know, taped with frames drawn (as the desktop and the browser
// draw them) and without (as the headless twin runs).
TEST_F(VerifierTest, EveryTapeTheRecorderWritesIsItsOnlySpellingAndVerifies) {
  // Each session is taped twice, once without frames drawn and once with them.
  for (const std::filesystem::path &session : sessions()) {
    std::ifstream in(session, std::ios::binary);
    const Result<std::vector<replay::ScriptedEvent>> script = replay::parseSession(in);
    ASSERT_TRUE(script.ok()) << session << script.reason();
    for (const bool drawn : {false, true}) {
      SCOPED_TRACE(session.filename().string() + (drawn ? ", frames drawn" : ", no frames drawn"));
      TapedRun run;
      // The run's folder starts empty. The game's extract.ext is copied in before the run.
      std::filesystem::copy_file(gameDir() / "extract.ext", run.dir.path() / "extract.ext");
      run.hp.composeFrames = drawn;
      for (const replay::ScriptedEvent &ev : script.value()) run.hp.at(ev.t, ev.e);
      std::string upToEnd;
      run.taping.onGameTaped = [&](const std::string &tape) { upToEnd = tape; };
      run.run();
      const std::string &whole = run.taping.bytes();

      // Writing the parsed records again must give the same bytes, which shows each record has
      // only one spelling.
      tape::Writer again(tapeHeader(run.f));
      for (const Placed &p : recordsOf(whole)) again.put(p.record);
      EXPECT_EQ(again.bytes(), whole) << "read back and written again";

      // Every frame takes at least kMinFrameBytes of tape, so the frame limit holds a full tape.
      Result<tape::Reader> reader = tape::Reader::open(whole);
      ASSERT_TRUE(reader.ok());
      TapePlayer player(std::move(reader.value()), "/nonexistent");
      Form f{player.platform()};
      f.scene.loadPictures(gameDir() / "pictures");
      FrameBytes frames;
      frames.player = &player;
      f.observer = &frames;
      Form_Load(f);
      try {
        RunProgram(f);
      } catch (const ProgramEnd &) {
      } catch (const TapeStop &stop) {
        ADD_FAILURE() << stop.what();
      }
      // The replay must have used every record of the tape.
      EXPECT_TRUE(player.atEnd());
      for (size_t i = 1; i < frames.at.size(); ++i)
        ASSERT_GE(int64_t(frames.at[i] - frames.at[i - 1]), tape::kMinFrameBytes) << "frame " << i;

      const tape::Checked v = verifier->verify(whole);
      // A session that ends no game must be refused as having none.
      if (run.results.games.empty()) {
        EXPECT_EQ(v.refusal, tape::Refusal::noGame) << v.reason;
        continue;
      }
      ASSERT_TRUE(v.ok()) << v.reason;
      // The whole tape proves the last game the recorder handed on. Its end lies at the length of
      // the last tape passed to onGameTaped.
      EXPECT_EQ(v.verdict.points, run.results.games.back().points);
      EXPECT_EQ(v.verdict.gameEnd, upToEnd.size());
      const tape::Checked game = verifier->verify(upToEnd);
      ASSERT_TRUE(game.ok()) << game.reason;
      EXPECT_EQ(game.verdict.identity, v.verdict.identity);
      EXPECT_EQ(tape::canonicalIdentity(upToEnd).value(), v.verdict.identity);
    }
  }
}

} // namespace
} // namespace nad::test
