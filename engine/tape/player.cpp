/*
 * Replays a tape into the game by answering its clock, events, seed, dialogs, high-score files and
 * game results from the tape's records. Each call takes the next record through take, which stops
 * the replay with TapeStop unless that record is of the kind asked for. Text sizes go through
 * lookUp instead, which answers repeats from a cache. peek holds at most one record read ahead and
 * counts records against the limit. Each record taken, but no text size, is appended to identity_,
 * and gameEnded marks where each game's part ends.
 */
#include "tape/player.h"

namespace nad {
namespace {

// Names a record's kind for the out-of-step message. The three text kinds share one name, and the
// last return covers a byte outside the enum.
const char *kindName(tape::Kind k) {
  switch (k) {
  case tape::Kind::Tick: return "a clock reading";
  case tape::Kind::Wait: return "the frame wait";
  case tape::Kind::Poll: return "an event poll";
  case tape::Kind::WaitEvent: return "the idle wait";
  case tape::Kind::Seed: return "the random seed";
  case tape::Kind::DialogClose: return "a message box";
  case tape::Kind::TextRender:
  case tape::Kind::TextMeasure:
  case tape::Kind::LineHeight: return "a text size";
  case tape::Kind::TableRead: return "a high-score file read";
  case tape::Kind::TableWrite: return "a high-score file write";
  case tape::Kind::TableLock: return "the high-score file's lock";
  case tape::Kind::GameEnd: return "a game's end";
  }
  return "an unknown record";
}

// sameKey and sizeOf are overloaded on the map's key and mapped type, so one lookUp serves all
// three caches. A pair key compares font and text, a font key only the font. A pair value takes
// width and height; an int takes a TextMeasure record's width and any other record's height.
bool sameKey(const tape::Record &r, const std::pair<Font, std::string> &key) {
  return r.font == key.first && r.text == key.second;
}
bool sameKey(const tape::Record &r, Font key) { return r.font == key; }
std::pair<int, int> sizeOf(const tape::Record &r, std::pair<int, int>) { return {r.width, r.height}; }
int sizeOf(const tape::Record &r, int) { return r.kind == tape::Kind::TextMeasure ? r.width : r.height; }

} // namespace

// identity_ starts as the header's bytes, so every game's identity prefix includes the header.
TapePlayer::TapePlayer(tape::Reader reader, std::filesystem::path programDir, TapeLimits limits)
    : HeadlessPlatform(std::move(programDir)), reader_(reader), limits_(limits), identity_(reader_.headerBytes()) {}

const tape::Record *TapePlayer::peek() {
  if (!haveAhead_) {
    Result<bool> got = reader_.next(ahead_);
    // A reader failure ends the replay as damage (end false), unlike a clean end, which returns
    // nullptr.
    if (!got.ok()) throw TapeStop(false, got.reason());
    if (!got.value()) return nullptr;
    // Each record costs a bounded step of the game, so records bound the work with frames.
    if (++records_ > limits_.maxRecords)
      throw TapeStop(false, "the tape holds more than " + std::to_string(limits_.maxRecords) + " records", true);
    haveAhead_ = true;
  }
  return &ahead_;
}

tape::Record &TapePlayer::take(tape::Kind kind, const char *what) {
  const tape::Record *next = peek();
  if (!next) throw TapeStop(true, std::string("the tape ends where the game asks for ") + what);
  // Each text size is taped where the game first asks for it; one anywhere else is no answer
  // to the game, only another spelling of the same run.
  if (next->kind != kind)
    throw TapeStop(false,
                   std::string("the tape does not follow the game: it holds ") +
                       (tape::isText(next->kind) ? "a text size the game did not ask for" : kindName(next->kind)) +
                       " where the game asks for " + what + " (before byte " + std::to_string(reader_.offset()) + ")");
  // Only records taken by kind join the identity; lookUp clears haveAhead_ without this step,
  // which keeps text sizes out of it.
  identity_ += reader_.recordBytes();
  haveAhead_ = false;
  return ahead_;
}

template <class Map, class Key>
const typename Map::mapped_type &TapePlayer::lookUp(Map &map, const Key &key, tape::Kind kind, const char *what) {
  // A text already asked for is answered from the map and reads nothing from the tape, just as the
  // recorder tapes each size once.
  auto it = map.find(key);
  if (it != map.end()) return it->second;
  const tape::Record *next = peek();
  if (!next) throw TapeStop(true, std::string("the tape ends where the game asks for ") + what);
  if (next->kind != kind || !sameKey(*next, key))
    throw TapeStop(false, std::string("the tape does not follow the game: it lacks ") + what + " (before byte " +
                              std::to_string(reader_.offset()) + ")");
  haveAhead_ = false;
  const tape::Record &r = ahead_;
  // The second argument only picks the sizeOf overload. Example: measure on the same font and text
  // twice reads one TextMeasure record, and the second call returns the cached width.
  return map.emplace(key, sizeOf(r, typename Map::mapped_type{})).first->second;
}

int64_t TapePlayer::ticks() {
  const tape::Record &r = take(tape::Kind::Tick, "a clock reading");
  moveClockTo(r.time);
  return r.time;
}

void TapePlayer::waitUntilAfter(int64_t deadline) {
  const tape::Record &r = take(tape::Kind::Wait, "the frame wait");
  // A real frame wait returns only after its deadline, so a taped time at or before it is refused.
  // One frame is counted per wait.
  if (r.time <= deadline)
    throw TapeStop(false, "the tape does not follow the game: its frame wait ends before the deadline");
  moveClockTo(r.time);
  if (++frames_ > limits_.maxFrames)
    throw TapeStop(false, "the tape runs longer than " + std::to_string(limits_.maxFrames) + " frames", true);
}

uint64_t TapePlayer::randomSeed() { return uint64_t(take(tape::Kind::Seed, "the random seed").number); }

bool TapePlayer::poll(Event &out) {
  tape::Record &r = take(tape::Kind::Poll, "an event poll");
  // The clock moves to the poll's time even when the poll found nothing.
  moveClockTo(r.time);
  if (!r.hasEvent) return false;
  out = std::move(r.event);
  return true;
}

// The deadline is ignored: the tape's flag and time are the answer.
bool TapePlayer::waitEvent(int64_t /*deadline*/) {
  const tape::Record &r = take(tape::Kind::WaitEvent, "the idle wait");
  moveClockTo(r.time);
  return r.flag;
}

void TapePlayer::render(Font font, std::string_view utf8, TextImage &out) {
  const auto &[w, h] =
      lookUp(rendered_, std::make_pair(font, std::string(utf8)), tape::Kind::TextRender, "the size of a text drawn");
  // Within the window's size (the reader holds to it), so a caption's pixels stay bounded.
  out.w = w, out.h = h;
  // The size_t casts multiply without int overflow; the pixels are left all zero.
  out.coverage.assign(size_t(w) * size_t(h), 0);
}

int TapePlayer::measure(Font font, std::string_view utf8) {
  return lookUp(measured_, std::make_pair(font, std::string(utf8)), tape::Kind::TextMeasure,
                "the width of a text measured");
}

int TapePlayer::lineHeight(Font font) { return lookUp(heights_, font, tape::Kind::LineHeight, "a line height"); }

void TapePlayer::openUrl(const std::string &address) {
  if (keepCalls) HeadlessPlatform::openUrl(address);
}
void TapePlayer::setFileName(const std::string &path) {
  if (keepCalls) HeadlessPlatform::setFileName(path);
}
void TapePlayer::play() {
  if (keepCalls) HeadlessPlatform::play();
}
void TapePlayer::pause() {
  if (keepCalls) HeadlessPlatform::pause();
}

void TapePlayer::dialog(const char *what, const std::string &title, const std::string &text) {
  // The call is kept as title|text before onDialog runs, and the closing time is taken last, so a
  // tape that ends here stops after onDialog has run.
  if (keepCalls) record(what, title + "|" + text);
  if (onDialog) onDialog();
  moveClockTo(take(tape::Kind::DialogClose, "a message box's closing").time);
}

void TapePlayer::showInfo(const std::string &title, const std::string &text) { dialog("msgbox", title, text); }
void TapePlayer::showWarning(const std::string &title, const std::string &text) { dialog("warning", title, text); }

files::ReadResult TapePlayer::read(const std::filesystem::path & /*path*/, std::size_t maxBytes) {
  files::ReadResult r = std::move(take(tape::Kind::TableRead, "a high-score file read").read);
  // A taped file larger than the game's own limit could not have been read, so it is refused.
  if (r.bytes.size() > maxBytes) throw TapeStop(false, "the tape holds a high-score file larger than the game reads");
  return r;
}

Status TapePlayer::write(const std::filesystem::path & /*path*/, std::string_view /*bytes*/) {
  // The path and bytes are ignored; the taped status, failure included, is what the game gets.
  return take(tape::Kind::TableWrite, "a high-score file write").status;
}

Status TapePlayer::lock(const std::filesystem::path & /*file*/) {
  return take(tape::Kind::TableLock, "the high-score file's lock").status;
}

void TapePlayer::gameEnded(int64_t points, const std::string & /*name*/) {
  // The recorder's own account must agree with the replay; the replay's is the one that counts.
  const tape::Record &r = take(tape::Kind::GameEnd, "a game's end");
  if (r.number != points)
    throw TapeStop(false, "the tape says its game ended with " + std::to_string(r.number) +
                              " points, its replay gives " + std::to_string(points));
  // tapeEnd and identityEnd are prefix lengths: this game's tape and identity are the first bytes
  // of each, up to its GameEnd record.
  ended_.push_back({points, reader_.offset(), identity_.size()});
}

} // namespace nad
