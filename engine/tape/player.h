#pragma once
// Plays a tape back into the game on the headless twin: every clock reading, event, seed, box
// closing, file read and text size comes from the tape, in the order the game asks for them,
// and nothing touches a file. The calls that leave the program (boxes, web addresses, music) are
// recorded as the headless twin records them, so a replay's account matches the original's.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "tape/format.h"

namespace nad {

// Ends a tape's replay from wherever the game was: the tape ran out (`end`), or it cannot go on
// (damaged, out of step with the game, or past a limit: `overLimit`; `what` says which).
struct TapeStop : std::runtime_error {
  TapeStop(bool atEnd, const std::string &what, bool pastLimit = false)
      : std::runtime_error(what), end(atEnd), overLimit(pastLimit) {}
  bool end;
  bool overLimit;
};

// Counted in the game's own steps, never in time: a replay's outcome is the same on any machine.
struct TapeLimits {
  int64_t maxFrames = INT64_MAX;
  int64_t maxRecords = INT64_MAX;
};

class TapePlayer : public HeadlessPlatform, public TableFiles, public GameResults {
public:
  // `reader` has read the header already; the tape's bytes must outlive the player.
  TapePlayer(tape::Reader reader, std::filesystem::path programDir, TapeLimits limits = {});

  Platform platform() { return Platform{*this, *this, *this, *this, *this, *this, *this, programDir(), false, this}; }

  struct EndedGame {
    int64_t points;
    std::size_t tapeEnd;     // bytes of the tape up to the game's end
    std::size_t identityEnd; // bytes of identity() up to the game's end
  };
  const std::vector<EndedGame> &endedGames() const { return ended_; }
  int64_t frames() const { return frames_; }
  // Bytes of the tape read so far.
  std::size_t tapeRead() const { return reader_.offset(); }
  // The header and every record the game took, as Writer writes them, without the text sizes:
  // a game's identity is its prefix up to the game's end (EndedGame::identityEnd).
  const std::string &identity() const { return identity_; }
  // Whether the tape holds nothing more; a record left unread after the program ended is one
  // the game never asked for.
  bool atEnd() { return peek() == nullptr; }
  // What the program did that leaves the window ("msgbox", "play", ...) is kept in `calls` unless
  // this is off; a verifier keeps nothing whose count a tape chooses.
  bool keepCalls = true;

  int64_t ticks() override;
  void waitUntilAfter(int64_t deadline) override;
  uint64_t randomSeed() override;
  bool poll(Event &out) override;
  bool waitEvent(int64_t deadline) override;
  void render(Font font, std::string_view utf8, TextImage &out) override;
  int measure(Font font, std::string_view utf8) override;
  int lineHeight(Font font) override;
  void showInfo(const std::string &title, const std::string &text) override;
  void showWarning(const std::string &title, const std::string &text) override;
  void openUrl(const std::string &address) override;
  void setFileName(const std::string &path) override;
  void play() override;
  void pause() override;
  files::ReadResult read(const std::filesystem::path &path, std::size_t maxBytes) override;
  Status write(const std::filesystem::path &path, std::string_view bytes) override;
  Status lock(const std::filesystem::path &file) override;
  void unlock() override {}
  void gameEnded(int64_t points, const std::string &name) override;

private:
  // The next record, which the game asks for and must be of `kind` (a text size there is one the
  // game did not ask for).
  // The record stays valid until the next one is read.
  tape::Record &take(tape::Kind kind, const char *what);
  // The next record of any kind, without taking it.
  const tape::Record *peek();
  // Looks a text size up; the first time the game asks for one, the next record must give it.
  template <class Map, class Key>
  const typename Map::mapped_type &lookUp(Map &map, const Key &key, tape::Kind kind, const char *what);
  void moveClockTo(int64_t t) { advance(t - HeadlessPlatform::ticks()); }
  void dialog(const char *what, const std::string &title, const std::string &text);

  tape::Reader reader_;
  tape::Record ahead_; // read and not yet taken when haveAhead_
  bool haveAhead_ = false;
  TapeLimits limits_;
  int64_t frames_ = 0;
  int64_t records_ = 0;
  std::string identity_;
  std::vector<EndedGame> ended_;
  std::map<std::pair<Font, std::string>, std::pair<int, int>> rendered_;
  std::map<std::pair<Font, std::string>, int> measured_;
  std::map<Font, int> heights_;
};

} // namespace nad
