/*
 * Sits between the game and the real platform. Each call goes to inner_ first, and its result is
 * written to the tape through keep, together with the clock reading taken just after. Text sizes
 * are written only the first time a font and text are asked for, matching the player's caches.
 * Once the tape passes tape::kMaxBytes, keep writes nothing more, and games that end afterwards
 * are not reported.
 */
#include "tape/recorder.h"

namespace nad {

// The writer starts with an empty header; begin replaces it before the program's first step.
TapeRecorder::TapeRecorder(const Platform &inner, TapedGameResults *next)
    : inner_(inner), next_(next), writer_(tape::Header{}) {}

Platform TapeRecorder::platform() {
  return Platform{
      *this, *this, inner_.display, *this, *this, inner_.music, *this, inner_.programDir, inner_.programDirShared,
      this};
}

// The record that crosses the limit is still appended, so the bytes may exceed tape::kMaxBytes by
// one record. After it, full_ stays set and onFull runs only this once.
void TapeRecorder::keep(const std::function<void(tape::Writer &)> &append) {
  if (full_) return;
  append(writer_);
  if (writer_.bytes().size() <= tape::kMaxBytes) return;
  full_ = true;
  if (onFull) onFull();
}

int64_t TapeRecorder::ticks() {
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.tick(t); });
  return t;
}

void TapeRecorder::waitUntilAfter(int64_t deadline) {
  inner_.clock.waitUntilAfter(deadline);
  // The time is read after the wait returns, so it lies after the deadline, as the player
  // requires.
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.wait(t); });
}

uint64_t TapeRecorder::randomSeed() {
  const uint64_t seed = inner_.clock.randomSeed();
  keep([&](tape::Writer &w) { w.seed(seed); });
  return seed;
}

bool TapeRecorder::poll(Event &out) {
  const bool got = inner_.events.poll(out);
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.poll(got ? &out : nullptr, t); });
  return got;
}

bool TapeRecorder::waitEvent(int64_t deadline) {
  const bool more = inner_.events.waitEvent(deadline);
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.waitEvent(more, t); });
  return more;
}

void TapeRecorder::render(Font font, std::string_view utf8, TextImage &out) {
  inner_.text.render(font, utf8, out);
  // emplace reports a first asking; a repeat still returns the real size but tapes nothing.
  if (rendered_.emplace(font, std::string(utf8)).second)
    keep([&](tape::Writer &w) { w.textRender(font, utf8, out.w, out.h); });
}

int TapeRecorder::measure(Font font, std::string_view utf8) {
  const int width = inner_.text.measure(font, utf8);
  if (measured_.emplace(font, std::string(utf8)).second)
    keep([&](tape::Writer &w) { w.textMeasure(font, utf8, width); });
  return width;
}

int TapeRecorder::lineHeight(Font font) {
  const int height = inner_.text.lineHeight(font);
  if (heights_.insert(font).second) keep([&](tape::Writer &w) { w.lineHeight(font, height); });
  return height;
}

void TapeRecorder::showInfo(const std::string &title, const std::string &text) {
  inner_.dialogs.showInfo(title, text);
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.dialogClose(t); });
}

void TapeRecorder::showWarning(const std::string &title, const std::string &text) {
  inner_.dialogs.showWarning(title, text);
  const int64_t t = now();
  keep([&](tape::Writer &w) { w.dialogClose(t); });
}

files::ReadResult TapeRecorder::read(const std::filesystem::path &path, std::size_t maxBytes) {
  files::ReadResult r = inner_.files.read(path, maxBytes);
  // Failed reads, writes and locks are taped as they came, so the replay returns the same failure.
  keep([&](tape::Writer &w) { w.tableRead(r); });
  return r;
}

Status TapeRecorder::write(const std::filesystem::path &path, std::string_view bytes) {
  Status s = inner_.files.write(path, bytes);
  keep([&](tape::Writer &w) { w.tableWrite(s); });
  return s;
}

Status TapeRecorder::lock(const std::filesystem::path &file) {
  Status s = inner_.files.lock(file);
  keep([&](tape::Writer &w) { w.tableLock(s); });
  return s;
}

void TapeRecorder::gameEnded(int64_t points, const std::string &name) {
  keep([&](tape::Writer &w) { w.gameEnd(points); });
  // If the gameEnd record itself made the tape full, that game also goes unreported.
  if (full_) return; // the tape lacks this game: it cannot be proven anywhere
  if (onGameTaped) onGameTaped(writer_.bytes());
  if (next_) next_->gameTaped(points, name, writer_.bytes());
}

} // namespace nad
