/*
 * Writes and reads a tape: a byte stream of what one run of the game saw, behind a header made of
 * the four magic bytes, a format byte, the rules version as a varint and the 64-bit pictures value
 * in little-endian order. Writer appends one record per call and remembers the last time, so each
 * timed record stores only the change since the previous one. Reader walks the bytes in the same
 * order with the same clock, and refuses any value out of range or not in its shortest spelling,
 * so a given sequence of records has exactly one byte form. canonicalIdentity relies on this to
 * key a tape by its bytes with the text records left out.
 */
#include "tape/format.h"

#include "core/form.h"
#include "platform/utf8.h"

namespace nad::tape {
namespace {

// Compared by formatOf and never written with a terminator: sizeof is 4, with no trailing zero.
constexpr char kMagic[] = {'N', 'd', 'T', 'p'};

// One byte per record for what comes every frame: a clock reading or the frame wait within 63 ms
// of the last time, a poll that found nothing. Longer steps and everything else take a code
// byte and their fields.
enum Code : uint8_t {
  // The low six bits carry the delta, so 0x00..0x3F are clock readings and 0x40..0x7F are frame
  // waits. Any byte below kTick is one of these short records.
  kTickShort = 0x00, // + delta 0..63
  kWaitShort = 0x40, // + delta 0..63
  kTick = 0x80,
  kWait = 0x81,
  kPollNone = 0x82,
  kPollNoneLater = 0x83,
  kWaitEventFalse = 0x84,
  kWaitEventTrue = 0x85,
  kSeed = 0x86,
  kDialogClose = 0x87,
  kTextRender = 0x88,
  kTextMeasure = 0x89,
  kLineHeight = 0x8A,
  kTableRead = 0x8B,
  kTableWrite = 0x8C,
  kTableLock = 0x8D,
  kGameEnd = 0x8E,
  // The code byte is kEvent plus the event's index in kTapedEvents. Reader::event refuses any code
  // past the last index.
  kEvent = 0x90, // + the event's kind, 0x90..0x96
};
// Also used as the mask kShortLimit - 1 (0x3F), which takes the delta out of a short code byte.
constexpr int kShortLimit = 64;

// Event kinds on the tape, in this order after kEvent; the headless-only kinds never reach a tape.
constexpr EventKind kTapedEvents[] = {EventKind::KeyDown, EventKind::KeyUp, EventKind::MouseDown, EventKind::MouseUp,
                                      EventKind::Text,    EventKind::Quit,  EventKind::Expose};
// Seven kinds, so event codes run from 0x90 to 0x96.
constexpr int kTapedEventCount = int(std::size(kTapedEvents));

// Far beyond a program's life (35 years in ms) and any window, so that no sum overflows.
constexpr int64_t kMaxTime = int64_t(1) << 40;
// Bounds on decoded clicks, so that the conversion to int and later sums stay well within range.
constexpr int kMaxCoordinate = 1 << 20;
// Key codes are masked to 16 bits when written, so the reader's check on this limit holds for
// anything Writer produced.
constexpr uint64_t kMaxKeyCode = 0xFFFF;
// Bit flags for the TableRead record. Combined they reach 7, which is why the reader refuses any
// flags byte above 7.
constexpr uint8_t kReadFailed = 1, kReadMissing = 2, kReadTooLarge = 4;

// Writes seven bits per byte, low bits first, with the high bit set on every byte but the last.
// For example, 300 becomes 0xAC 0x02.
void putVarint(std::string &out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}
// Maps signed values to small unsigned ones so short negative deltas stay short: 0→0, -1→1, 1→2,
// -2→3.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
// The inverse of zigzag: the low bit gives the sign and the rest gives the magnitude, so 3 → -2.
int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

} // namespace

// Compares the rules version first, so a tape that differs in both is reported by its rules. An
// empty Status means the tape can be replayed here.
Status sameMaking(const Header &taped, const Header &mine) {
  if (taped.rules != mine.rules)
    return Status::Failed("a tape of the rules' version " + std::to_string(taped.rules) +
                          ", this program plays version " + std::to_string(mine.rules));
  if (taped.pictures != mine.pictures) return Status::Failed("a tape made with other pictures than this program's");
  return {};
}

// Needs the magic plus one more byte. Only that byte is returned, so the caller decides what a
// different format means.
std::optional<uint8_t> formatOf(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic + 1 || bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
    return std::nullopt;
  return uint8_t(bytes[sizeof kMagic]);
}

// The header layout must match what Reader::open reads back: magic, format, rules varint, then
// eight pictures bytes, least significant first.
Writer::Writer(const Header &h) {
  out_.append(kMagic, sizeof kMagic);
  out_ += char(kFormat);
  putVarint(out_, h.rules);
  for (int i = 0; i < 8; ++i) out_ += char(uint8_t(h.pictures >> (8 * i)));
}

// For a step of 30 ms after time 100, a tick is the single byte 0x1E. A step of 100 ms, or any
// step backwards, is written as kTick followed by zigzag(100) = 200 as the varint 0xC8 0x01.
void Writer::timed(uint8_t shortBase, uint8_t longCode, int64_t time) {
  const int64_t delta = time - time_;
  time_ = time;
  if (delta >= 0 && delta < kShortLimit) {
    out_ += char(shortBase + uint8_t(delta));
    return;
  }
  out_ += char(longCode);
  putVarint(out_, zigzag(delta));
}

void Writer::tick(int64_t time) { timed(kTickShort, kTick, time); }
void Writer::wait(int64_t time) { timed(kWaitShort, kWait, time); }

// An empty poll at the unchanged time is one byte with no delta. At a later time it is
// kPollNoneLater followed by the delta. An event poll is its code, its fields and then the delta.
void Writer::poll(const Event *e, int64_t time) {
  if (!e) {
    if (time == time_) {
      out_ += char(kPollNone);
      return;
    }
    out_ += char(kPollNoneLater);
  } else {
    int kind = 0;
    while (kind < kTapedEventCount && kTapedEvents[kind] != e->kind) ++kind;
    out_ += char(kEvent + kind);
    switch (e->kind) {
    case EventKind::KeyDown:
      putVarint(out_, uint64_t(e->code) & kMaxKeyCode);
      // Bit 0 is repeat and bit 1 is shift; the reader refuses a flags byte above 3.
      out_ += char((e->repeat ? 1 : 0) | (e->shift ? 2 : 0));
      break;
    case EventKind::KeyUp: putVarint(out_, uint64_t(e->code) & kMaxKeyCode); break;
    case EventKind::MouseDown:
    case EventKind::MouseUp:
      putVarint(out_, zigzag(e->x));
      putVarint(out_, zigzag(e->y));
      break;
    case EventKind::Text: text(e->text, kMaxTextBytes); break;
    default: break;
    }
  }
  putVarint(out_, zigzag(time - time_));
  time_ = time;
}

void Writer::waitEvent(bool result, int64_t time) {
  out_ += char(result ? kWaitEventTrue : kWaitEventFalse);
  putVarint(out_, zigzag(time - time_));
  time_ = time;
}

void Writer::seed(uint64_t seed) {
  out_ += char(kSeed);
  putVarint(out_, seed);
}

void Writer::dialogClose(int64_t time) {
  out_ += char(kDialogClose);
  putVarint(out_, zigzag(time - time_));
  time_ = time;
}

// Truncates to `limit` before writing the length. The reader refuses any length above the same
// limit, so a tape this writer wrote stays readable.
void Writer::text(std::string_view s, std::size_t limit) {
  s = s.substr(0, limit);
  putVarint(out_, s.size());
  out_ += s;
}

// One byte, 0 for success or 1 for failure; the reason follows only for a failure.
void Writer::status(const Status &s) {
  out_ += char(s.ok() ? 0 : 1);
  if (!s.ok()) text(s.reason(), kMaxReasonBytes);
}

void Writer::textRender(Font font, std::string_view s, int width, int height) {
  out_ += char(kTextRender);
  out_ += char(font);
  text(s, kMaxTextBytes);
  putVarint(out_, uint64_t(width));
  putVarint(out_, uint64_t(height));
}

void Writer::textMeasure(Font font, std::string_view s, int width) {
  out_ += char(kTextMeasure);
  out_ += char(font);
  text(s, kMaxTextBytes);
  putVarint(out_, uint64_t(width));
}

void Writer::lineHeight(Font font, int height) {
  out_ += char(kLineHeight);
  out_ += char(font);
  putVarint(out_, uint64_t(height));
}

// The flags byte comes first, then the file's bytes. The failure reason is written only when the
// status failed, which matches the reader's check of kReadFailed.
void Writer::tableRead(const files::ReadResult &read) {
  out_ += char(kTableRead);
  out_ += char((read.status.ok() ? 0 : kReadFailed) | (read.missing ? kReadMissing : 0) |
               (read.tooLarge ? kReadTooLarge : 0));
  text(read.bytes, kMaxTableBytes);
  if (!read.status.ok()) text(read.status.reason(), kMaxReasonBytes);
}

void Writer::tableWrite(const Status &s) {
  out_ += char(kTableWrite);
  status(s);
}

void Writer::tableLock(const Status &s) {
  out_ += char(kTableLock);
  status(s);
}

void Writer::gameEnd(int64_t points) {
  out_ += char(kGameEnd);
  putVarint(out_, zigzag(points));
}

// Dispatches a decoded Record back to the matching writer. Feeding Reader's records through put
// gives the same bytes again, since each value has only one spelling.
void Writer::put(const Record &r) {
  switch (r.kind) {
  case Kind::Tick: tick(r.time); break;
  case Kind::Wait: wait(r.time); break;
  case Kind::Poll: poll(r.hasEvent ? &r.event : nullptr, r.time); break;
  case Kind::WaitEvent: waitEvent(r.flag, r.time); break;
  case Kind::Seed: seed(uint64_t(r.number)); break;
  case Kind::DialogClose: dialogClose(r.time); break;
  case Kind::TextRender: textRender(r.font, r.text, r.width, r.height); break;
  case Kind::TextMeasure: textMeasure(r.font, r.text, r.width); break;
  case Kind::LineHeight: lineHeight(r.font, r.height); break;
  case Kind::TableRead: tableRead(r.read); break;
  case Kind::TableWrite: tableWrite(r.status); break;
  case Kind::TableLock: tableLock(r.status); break;
  case Kind::GameEnd: gameEnd(r.number); break;
  }
}

// --- reading ---

Result<Reader> Reader::open(std::string_view bytes) {
  Reader r(bytes);
  const std::optional<uint8_t> format = formatOf(bytes);
  if (!format) return Result<Reader>::Failed("not a tape");
  if (*format != kFormat)
    return Result<Reader>::Failed("a tape of format " + std::to_string(*format) + ", this program reads format " +
                                  std::to_string(kFormat));
  // Records start after the magic and the format byte. The rules varint and the pictures bytes are
  // read with the same damage checks as the records.
  r.pos_ = sizeof kMagic + 1;
  uint64_t rules = 0;
  if (Status s = r.varint(rules); !s.ok()) return Result<Reader>::Failed(s.reason());
  // Rules is a 32-bit field in Header, so a larger varint can only come from a damaged header.
  if (rules > UINT32_MAX) return Result<Reader>::Failed("the tape's header is damaged");
  r.header_.rules = uint32_t(rules);
  for (int i = 0; i < 8; ++i) {
    uint8_t b = 0;
    if (Status s = r.byte(b); !s.ok()) return Result<Reader>::Failed(s.reason());
    r.header_.pictures |= uint64_t(b) << (8 * i);
  }
  // headerEnd_ marks the header's bytes for headerBytes. recordStart_ is reset at each record so
  // that the record's own bytes can be sliced.
  r.headerEnd_ = r.recordStart_ = r.pos_;
  return r;
}

Status Reader::fail(const std::string &what) const {
  return Status::Failed("the tape is damaged at byte " + std::to_string(pos_) + ": " + what);
}

Status Reader::byte(uint8_t &out) {
  if (pos_ >= in_.size()) return fail("it ends inside a record");
  out = uint8_t(in_[pos_++]);
  return {};
}

Status Reader::varint(uint64_t &out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = 0;
    if (Status s = byte(b); !s.ok()) return s;
    // At shift 63 only one bit of the 64 is left, so a last byte above 1 would lose bits.
    if (shift == 63 && b > 1) return fail("a number is too large");
    out |= uint64_t(b & 0x7F) << shift;
    if (b & 0x80) continue;
    // A last byte of 0 after the first adds nothing: the same number has a shorter form.
    if (b == 0 && shift > 0) return fail("a number not in its shortest form");
    return {};
  }
  return fail("a number is too long");
}

Status Reader::signedVarint(int64_t &out) {
  uint64_t v = 0;
  if (Status s = varint(v); !s.ok()) return s;
  out = unzigzag(v);
  return {};
}

Status Reader::string(std::string &out, std::size_t limit) {
  uint64_t n = 0;
  if (Status s = varint(n); !s.ok()) return s;
  if (n > limit) return fail("a text of " + std::to_string(n) + " bytes, more than " + std::to_string(limit));
  // Compared against the bytes that remain, not as pos_ + n, so that a huge length cannot wrap
  // around the sum.
  if (n > in_.size() - pos_) return fail("it ends inside a text");
  out.assign(in_.substr(pos_, n));
  pos_ += n;
  return {};
}

Status Reader::font(Font &out) {
  uint8_t b = 0;
  if (Status s = byte(b); !s.ok()) return s;
  // Font values run from 0 to TableSerif, so a byte past that names no font.
  if (b > uint8_t(Font::TableSerif)) return fail("an unknown font " + std::to_string(b));
  out = Font(b);
  return {};
}

Status Reader::pixels(int &out, int limit) {
  uint64_t v = 0;
  if (Status s = varint(v); !s.ok()) return s;
  if (v > uint64_t(limit))
    return fail("a text size of " + std::to_string(v) + " pixels, more than the window's " + std::to_string(limit));
  out = int(v);
  return {};
}

Status Reader::status(Status &out) {
  uint8_t b = 0;
  if (Status s = byte(b); !s.ok()) return s;
  if (b > 1) return fail("an unknown outcome " + std::to_string(b));
  out = Status();
  if (b == 0) return {};
  std::string reason;
  if (Status s = string(reason, kMaxReasonBytes); !s.ok()) return s;
  out = Status::Failed(reason);
  return {};
}

Status Reader::event(uint8_t code, Event &e) {
  const int kind = code - kEvent;
  // The caller passes only codes at or above kEvent, so kind is never negative. Codes 0x97 to 0xFF
  // are refused here.
  if (kind >= kTapedEventCount) return fail("an unknown record " + std::to_string(code));
  // Keeps the old text's buffer and resets every other field, so that reading many events into the
  // same Record does not allocate each time.
  std::string text = std::move(e.text);
  text.clear();
  e = Event();
  e.kind = kTapedEvents[kind];
  e.text = std::move(text);
  uint64_t v = 0;
  int64_t x = 0, y = 0;
  switch (e.kind) {
  case EventKind::KeyDown:
  case EventKind::KeyUp: {
    if (Status s = varint(v); !s.ok()) return s;
    if (v > kMaxKeyCode) return fail("a key code " + std::to_string(v));
    e.code = int(v);
    if (e.kind == EventKind::KeyUp) break;
    uint8_t flags = 0;
    if (Status s = byte(flags); !s.ok()) return s;
    if (flags > 3) return fail("unknown key flags");
    e.repeat = flags & 1, e.shift = flags & 2;
    break;
  }
  case EventKind::MouseDown:
  case EventKind::MouseUp:
    if (Status s = signedVarint(x); !s.ok()) return s;
    if (Status s = signedVarint(y); !s.ok()) return s;
    if (x < -kMaxCoordinate || x > kMaxCoordinate || y < -kMaxCoordinate || y > kMaxCoordinate)
      return fail("a click far outside any window");
    e.x = int(x), e.y = int(y);
    break;
  case EventKind::Text:
    if (Status s = string(e.text, kMaxTextBytes); !s.ok()) return s;
    // Typed text is refused unless it is valid UTF-8; the writer does not check this.
    if (!utf8::isValid(e.text)) return fail("typed text that is not UTF-8");
    break;
  default: break;
  }
  return {};
}

Result<std::optional<Record>> Reader::next() {
  Record r;
  Result<bool> got = next(r);
  if (!got.ok()) return Result<std::optional<Record>>::Failed(got.reason());
  if (!got.value()) return std::optional<Record>();
  return std::optional<Record>(std::move(r));
}

Result<bool> Reader::next(Record &r) {
  using Out = Result<bool>;
  // Marks where this record begins so that recordBytes can return it. At the end of the bytes,
  // false means a clean end and not damage.
  recordStart_ = pos_;
  if (pos_ >= in_.size()) return false;
  // The texts of a record are set where its kind has them.
  r.kind = Kind::Tick, r.time = 0, r.number = 0, r.flag = false, r.hasEvent = false;
  r.font = Font::Default, r.width = 0, r.height = 0;
  // Most records are a byte (a frame's clock readings, its wait, its empty polls): the short way.
  if (const uint8_t first = uint8_t(in_[pos_]); first < kTick || first == kPollNone) {
    const int64_t delta = first < kTick ? first & (kShortLimit - 1) : 0;
    if (time_ + delta <= kMaxTime) {
      ++pos_;
      r.kind = first < kWaitShort ? Kind::Tick : first < kTick ? Kind::Wait : Kind::Poll;
      time_ += delta;
      r.time = time_;
      return true;
    }
  }
  uint8_t code = 0;
  if (Status s = byte(code); !s.ok()) return Out::Failed(s.reason());
  // Every record that carries time carries its change; the sum stays within a program's life.
  auto later = [&](int64_t delta) -> Status {
    if (delta < -kMaxTime || delta > kMaxTime || time_ + delta < 0 || time_ + delta > kMaxTime)
      return fail("the clock leaves its range");
    time_ += delta;
    r.time = time_;
    return {};
  };
  auto laterBy = [&]() -> Status {
    int64_t delta = 0;
    if (Status s = signedVarint(delta); !s.ok()) return s;
    return later(delta);
  };
  // A long clock step within the short records' reach, or an empty poll's zero change spelled
  // out, is a second spelling of a one-byte record.
  auto laterByBeyond = [&](int64_t shortest, const char *what) -> Status {
    int64_t delta = 0;
    if (Status s = signedVarint(delta); !s.ok()) return s;
    // For a tick, a step of 0..63 in the long form is refused because the one-byte form exists.
    // For kPollNoneLater the limit is 1, so only a zero step is refused, since kPollNone spells
    // that.
    if (delta >= 0 && delta < shortest) return fail(std::string(what) + " in the long form for a short step");
    return later(delta);
  };
  Status s;
  if (code < kTick) {
    r.kind = code < kWaitShort ? Kind::Tick : Kind::Wait;
    s = later(code & (kShortLimit - 1));
  } else if (code >= kEvent) {
    r.kind = Kind::Poll;
    r.hasEvent = true;
    s = event(code, r.event);
    if (s.ok()) s = laterBy();
  } else {
    switch (code) {
    case kTick: r.kind = Kind::Tick, s = laterByBeyond(kShortLimit, "a clock reading"); break;
    case kWait: r.kind = Kind::Wait, s = laterByBeyond(kShortLimit, "a frame wait"); break;
    case kPollNone: r.kind = Kind::Poll, s = later(0); break;
    case kPollNoneLater: r.kind = Kind::Poll, s = laterByBeyond(1, "an empty poll"); break;
    case kWaitEventFalse:
    case kWaitEventTrue:
      r.kind = Kind::WaitEvent, r.flag = code == kWaitEventTrue;
      s = laterBy();
      break;
    case kSeed: {
      uint64_t v = 0;
      // A seed is stored as a plain varint, not zigzagged. It goes back to the signed field bit
      // for bit, as Writer::put casts it.
      r.kind = Kind::Seed, s = varint(v);
      r.number = int64_t(v);
      break;
    }
    case kDialogClose: r.kind = Kind::DialogClose, s = laterBy(); break;
    case kTextRender:
    case kTextMeasure:
      r.kind = code == kTextRender ? Kind::TextRender : Kind::TextMeasure;
      s = font(r.font);
      if (s.ok()) s = string(r.text, kMaxTextBytes);
      if (s.ok()) s = pixels(r.width, kMaxTextWidth);
      if (s.ok() && r.kind == Kind::TextRender) s = pixels(r.height, kMaxTextHeight);
      break;
    case kLineHeight:
      r.kind = Kind::LineHeight, s = font(r.font);
      if (s.ok()) s = pixels(r.height, kMaxTextHeight);
      break;
    case kTableRead: {
      r.kind = Kind::TableRead;
      uint8_t flags = 0;
      s = byte(flags);
      // Flags 0..7 cover all three bits. missing and tooLarge are taken from the flags even when
      // reading the bytes failed, because s carries that failure.
      if (s.ok() && flags > 7) s = fail("unknown file flags");
      r.read.status = Status();
      if (s.ok()) s = string(r.read.bytes, kMaxTableBytes);
      r.read.missing = flags & kReadMissing, r.read.tooLarge = flags & kReadTooLarge;
      // The reason is present only when the failure bit is set, as Writer::tableRead writes it.
      if (s.ok() && (flags & kReadFailed)) {
        std::string reason;
        s = string(reason, kMaxReasonBytes);
        r.read.status = Status::Failed(reason);
      }
      break;
    }
    case kTableWrite: r.kind = Kind::TableWrite, s = status(r.status); break;
    case kTableLock: r.kind = Kind::TableLock, s = status(r.status); break;
    case kGameEnd: r.kind = Kind::GameEnd, s = signedVarint(r.number); break;
    default: return Out::Failed(fail("an unknown record " + std::to_string(code)).reason());
    }
  }
  if (!s.ok()) return Out::Failed(s.reason());
  // Records with no time of their own, such as seeds, text and game end, carry the clock as it
  // stands.
  r.time = time_;
  return true;
}

Result<std::string> canonicalIdentity(std::string_view tape) {
  // Another format or version of the rules: not replayed here, keyed by its bytes as they are.
  const std::optional<uint8_t> format = formatOf(tape);
  // A tape of another format cannot be parsed here, so its raw bytes are its identity. A tape with
  // no magic at all falls through and fails in Reader::open.
  if (format && *format != kFormat) return std::string(tape);
  Result<Reader> reader = Reader::open(tape);
  if (!reader.ok()) return Result<std::string>::Failed(reader.reason());
  if (reader->header().rules != kRulesVersion) return std::string(tape);
  std::string identity(reader->headerBytes());
  identity.reserve(tape.size());
  Record r;
  for (;;) {
    Result<bool> got = reader->next(r);
    if (!got.ok()) return Result<std::string>::Failed(got.reason());
    if (!got.value()) return identity;
    // Keeps every record except text ones, byte for byte. Two tapes that differ only in their text
    // records give the same identity.
    if (!isText(r.kind)) identity += reader->recordBytes();
  }
}

} // namespace nad::tape
