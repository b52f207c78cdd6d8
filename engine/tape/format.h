#pragma once
// A tape: every value from outside the game that can change what the game does, in the order
// the game took it: clock readings and the time after each wait, polled events, the random seed,
// message boxes closing, the high-score file's bytes and the outcome of its writes, and the text
// measurements the rules read. Replaying a tape gives the same run, frame for frame, on any
// machine. The byte format is in docs/TAPES.md; a tape may come from anyone, so the reader
// bounds every length and trusts nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "scene/scene.h"

namespace nad::tape {

// The format this program writes and reads (the byte after the mark).
inline constexpr uint8_t kFormat = 1;
// A sitting's tape grows past this only by a very long sitting; a longer one stops recording.
inline constexpr std::size_t kMaxBytes = 4u << 20;
// Bounds of single records, far above what the game produces.
inline constexpr std::size_t kMaxTextBytes = 64u << 10;
inline constexpr std::size_t kMaxReasonBytes = 1024;
inline constexpr std::size_t kMaxTableBytes = 1u << 20;
// Every caption and text the game lays out fits its window: a larger size is no font's answer,
// and the replay allocates a caption's pixels by the size the tape gives.
inline constexpr int kMaxTextWidth = kClientWidth, kMaxTextHeight = kClientHeight;

// What a tape was made with: the rules' version and a hash of the pictures' pixels. A tape of
// other rules or pictures replays differently, so it is refused.
struct Header {
  uint32_t rules = 0;
  uint64_t pictures = 0;
  bool operator==(const Header &) const = default;
};

// Whether a tape with header `taped` replays on a program that makes `mine`; if not, why.
Status sameMaking(const Header &taped, const Header &mine);

// The format byte of `bytes` when they start as a tape does, else nullopt.
std::optional<uint8_t> formatOf(std::string_view bytes);

enum class Kind : uint8_t {
  Tick,        // a clock reading: `time`
  Wait,        // the frame wait returned at `time`
  Poll,        // an event poll: `event` when `hasEvent`, at `time` afterwards
  WaitEvent,   // the idle wait returned `flag` at `time`
  Seed,        // the random seed: `number`
  DialogClose, // a message box closed at `time`
  TextRender,  // the size of `text` drawn in `font`: `width` x `height`
  TextMeasure, // the width of `text` in `font`: `width`
  LineHeight,  // the line height of `font`: `height`
  TableRead,   // the high-score file read: `read`
  TableWrite,  // the high-score file written: `status`
  TableLock,   // the lock between copies taken: `status`
  GameEnd,     // a game ran to its end with `number` points (the recorder's own account)
};

inline bool isText(Kind k) { return k == Kind::TextRender || k == Kind::TextMeasure || k == Kind::LineHeight; }

struct Record {
  Kind kind = Kind::Tick;
  int64_t time = 0; // absolute, from the deltas on the tape
  int64_t number = 0;
  bool flag = false;
  bool hasEvent = false;
  Event event;
  Font font = Font::Default;
  std::string text;
  int width = 0, height = 0;
  files::ReadResult read;
  Status status;
};

class Writer {
public:
  explicit Writer(const Header &h);
  // Each appends one record; times are absolute and stored as the change since the last one.
  void tick(int64_t time);
  void wait(int64_t time);
  void poll(const Event *event, int64_t time);
  void waitEvent(bool result, int64_t time);
  void seed(uint64_t seed);
  void dialogClose(int64_t time);
  void textRender(Font font, std::string_view text, int width, int height);
  void textMeasure(Font font, std::string_view text, int width);
  void lineHeight(Font font, int height);
  void tableRead(const files::ReadResult &read);
  void tableWrite(const Status &status);
  void tableLock(const Status &status);
  void gameEnd(int64_t points);
  // Appends a record as Reader gave it.
  void put(const Record &r);

  const std::string &bytes() const { return out_; }

private:
  void timed(uint8_t shortBase, uint8_t longCode, int64_t time);
  void text(std::string_view s, std::size_t limit);
  void status(const Status &s);
  std::string out_;
  int64_t time_ = 0;
};

// Reads a tape from anyone. Each value has one encoding, the one Writer gives it: a number in
// more bytes than it needs, a clock step in a long record where a short one holds it, a poll
// that found nothing written with a zero change, a text size beyond the window, are damage. So
// two tapes read alike only when they are the same bytes, and a tape the recorder wrote is read
// as it was written.
class Reader {
public:
  // Reads the header; a tape that is not one, or of another format, is refused here.
  static Result<Reader> open(std::string_view bytes);
  const Header &header() const { return header_; }
  // The header's bytes.
  std::string_view headerBytes() const { return in_.substr(0, headerEnd_); }
  // The next record; std::nullopt at the tape's end; a failure names the damage and its place.
  Result<std::optional<Record>> next();
  // The same into `out`, reusing its texts' storage (a field its kind has not is left as it was):
  // false at the tape's end.
  Result<bool> next(Record &out);
  // Bytes read so far (the whole record last returned included).
  std::size_t offset() const { return pos_; }
  // The bytes of the record last returned.
  std::string_view recordBytes() const { return in_.substr(recordStart_, pos_ - recordStart_); }

private:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  Status fail(const std::string &what) const;
  Status varint(uint64_t &out);
  Status signedVarint(int64_t &out);
  Status byte(uint8_t &out);
  Status string(std::string &out, std::size_t limit);
  Status font(Font &out);
  Status pixels(int &out, int limit);
  Status status(Status &out);
  Status event(uint8_t code, Event &out);

  std::string_view in_;
  std::size_t pos_ = 0, headerEnd_ = 0, recordStart_ = 0;
  Header header_;
  int64_t time_ = 0;
};

// The whole tape in its one spelling, without the text sizes, read without a replay (a tape of
// 4 MiB in milliseconds): the same bytes for every tape whose replays take the same records.
// Its hash keys the server's verdicts, so a tape sent again, with another name or another
// caption size, costs no second replay. A failure means that Verifier::verify refuses it as
// damaged. A tape of another version of the rules or of the format is taken as it is (the
// verifier refuses it by its header alone).
Result<std::string> canonicalIdentity(std::string_view tape);

} // namespace nad::tape
