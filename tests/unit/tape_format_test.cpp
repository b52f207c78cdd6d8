// The tape's byte format: what is written reads back as written, and a damaged or hostile tape is
// refused with its place, never read past its end or into a huge allocation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tape/format.h"

namespace nad::tape {
namespace {

// The header every tape in these tests is written with: the rules' version, which sameMaking
// reports when it differs, and the pictures value.
const Header kHeader{7, 0x0123456789ABCDEFull};

// Builds a table read result; by default its status is ok and it is neither missing nor too large,
// so a case only spells out what it tests.
files::ReadResult readOf(std::string bytes, Status status = {}, bool missing = false, bool tooLarge = false) {
  files::ReadResult r;
  r.bytes = std::move(bytes), r.status = std::move(status), r.missing = missing, r.tooLarge = tooLarge;
  return r;
}

// One record of every kind, with the edges of its fields: times that step back and far, long
// texts, failures with their reasons.
struct Case {
  const char *what;
  // Appends exactly one record, since the round-trip test reads one record after the leading tick
  // and then expects the end.
  std::function<void(Writer &)> write;
  std::function<void(const Record &)> check;
};

// The events are captured by value into the lambdas, so each call yields self-contained cases that
// can be run in any order.
std::vector<Case> cases() {
  Event key{EventKind::KeyDown, 38, true};
  key.shift = true;
  // A negative x and a y far beyond any window check that coordinates keep their sign and size
  // through the format.
  Event click{EventKind::MouseDown, 0, false, -5, 100000};
  Event text{EventKind::Text};
  // Non-ASCII UTF-8 and quotes must come back byte for byte.
  text.text = "Ježíšek \"#1\"";
  return {
      {"tick within a short step", [](Writer &w) { w.tick(63); }, [](const Record &r) { EXPECT_EQ(r.time, 63); }},
      {"tick far ahead", [](Writer &w) { w.tick(int64_t(1) << 35); },
       [](const Record &r) { EXPECT_EQ(r.time, int64_t(1) << 35); }},
      {"frame wait", [](Writer &w) { w.wait(21); }, [](const Record &r) { EXPECT_EQ(r.kind, Kind::Wait); }},
      {"poll with nothing", [](Writer &w) { w.poll(nullptr, 0); }, [](const Record &r) { EXPECT_FALSE(r.hasEvent); }},
      {"poll with nothing, later", [](Writer &w) { w.poll(nullptr, 500); },
       [](const Record &r) {
         // An empty poll still carries its time, so the clock survives polls that find nothing.
         EXPECT_FALSE(r.hasEvent);
         EXPECT_EQ(r.time, 500);
       }},
      {"key press", [key](Writer &w) { w.poll(&key, 3); },
       [](const Record &r) {
         // ASSERT rather than EXPECT, so that the event's fields are never read from a record
         // without one.
         ASSERT_TRUE(r.hasEvent);
         EXPECT_EQ(r.event.kind, EventKind::KeyDown);
         EXPECT_EQ(r.event.code, 38);
         EXPECT_TRUE(r.event.repeat);
         EXPECT_TRUE(r.event.shift);
         EXPECT_EQ(r.time, 3);
       }},
      {"click", [click](Writer &w) { w.poll(&click, 0); },
       [](const Record &r) {
         EXPECT_EQ(r.event.x, -5);
         EXPECT_EQ(r.event.y, 100000);
       }},
      {"typed text", [text](Writer &w) { w.poll(&text, 0); },
       [](const Record &r) { EXPECT_EQ(r.event.text, "Ježíšek \"#1\""); }},
      {"idle wait", [](Writer &w) { w.waitEvent(false, 9000); },
       [](const Record &r) {
         EXPECT_FALSE(r.flag);
         EXPECT_EQ(r.time, 9000);
       }},
      {"seed", [](Writer &w) { w.seed(UINT64_MAX); },
       [](const Record &r) { EXPECT_EQ(uint64_t(r.number), UINT64_MAX); }},
      {"box closed", [](Writer &w) { w.dialogClose(40); }, [](const Record &r) { EXPECT_EQ(r.time, 40); }},
      {"text drawn", [](Writer &w) { w.textRender(Font::LabelBig, "Bodů : 120", 97, 21); },
       [](const Record &r) {
         EXPECT_EQ(r.font, Font::LabelBig);
         EXPECT_EQ(r.text, "Bodů : 120");
         EXPECT_EQ(r.width, 97);
         EXPECT_EQ(r.height, 21);
       }},
      {"text measured", [](Writer &w) { w.textMeasure(Font::Default, std::string(5000, 'x'), kMaxTextWidth); },
       [](const Record &r) { EXPECT_EQ(r.width, kMaxTextWidth); }},
      {"text as large as the window", [](Writer &w) { w.textRender(Font::Default, "", kMaxTextWidth, kMaxTextHeight); },
       [](const Record &r) {
         // The largest width and height the format allows are accepted; one pixel more is refused,
         // as the spelling test checks.
         EXPECT_EQ(r.width, kMaxTextWidth);
         EXPECT_EQ(r.height, kMaxTextHeight);
       }},
      {"line height", [](Writer &w) { w.lineHeight(Font::TableSerif, 13); },
       [](const Record &r) { EXPECT_EQ(r.height, 13); }},
      {"table read", [](Writer &w) { w.tableRead(readOf("\"a\",\"1\"\r\n")); },
       [](const Record &r) {
         // The file's bytes, quotes and CRLF included, are kept verbatim.
         EXPECT_EQ(r.read.bytes, "\"a\",\"1\"\r\n");
         EXPECT_TRUE(r.read.status.ok());
       }},
      {"table missing", [](Writer &w) { w.tableRead(readOf("", Status::Failed("cannot open x"), true)); },
       [](const Record &r) {
         // The missing flag and the failure's reason travel together in one record.
         EXPECT_TRUE(r.read.missing);
         EXPECT_EQ(r.read.status.reason(), "cannot open x");
       }},
      {"table write failed", [](Writer &w) { w.tableWrite(Status::Failed("disk full")); },
       [](const Record &r) { EXPECT_EQ(r.status.reason(), "disk full"); }},
      {"lock taken", [](Writer &w) { w.tableLock({}); }, [](const Record &r) { EXPECT_TRUE(r.status.ok()); }},
      {"game end", [](Writer &w) { w.gameEnd(-600); }, [](const Record &r) { EXPECT_EQ(r.number, -600); }},
  };
}

// For each case: open the tape, check the header, skip the leading tick, read the case's record,
// check it, then require that the whole buffer was consumed and that the next read is a clean end.
TEST(TapeFormat, EveryRecordReadsBackAsWritten) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    Writer w(kHeader);
    w.tick(10); // a time to step from
    c.write(w);
    Result<Reader> r = Reader::open(w.bytes());
    ASSERT_TRUE(r.ok()) << r.reason();
    EXPECT_EQ(r->header(), kHeader);
    // This is the tick(10) record written before the case.
    ASSERT_TRUE(r->next().ok());
    Result<std::optional<Record>> rec = r->next();
    ASSERT_TRUE(rec.ok()) << rec.reason();
    ASSERT_TRUE(rec.value().has_value());
    c.check(*rec.value());
    // The reader stopped exactly at the tape's end, so the record used all of its bytes and no
    // more.
    EXPECT_EQ(r->offset(), w.bytes().size());
    // A clean end is ok() with an empty optional, which is distinct from a failure.
    Result<std::optional<Record>> end = r->next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value().has_value());
  }
}

// The reader takes only what the writer writes: every record read, reusing one record's storage,
// and written again gives the same bytes.
TEST(TapeFormat, WhatIsReadIsWrittenAgainToTheSameBytes) {
  Writer w(kHeader);
  for (const Case &c : cases()) c.write(w);
  // After the cases: a far step forward to 2^20, a step back by one, a step forward by one and a
  // repeat of the same time, so the rewrite also covers those clock changes.
  w.poll(nullptr, 1 << 20), w.tick((1 << 20) - 1), w.wait(1 << 20), w.poll(nullptr, 1 << 20);
  Result<Reader> r = Reader::open(w.bytes());
  ASSERT_TRUE(r.ok()) << r.reason();
  // Built from the header read back, so the header's bytes must survive the round trip as well.
  Writer again(r->header());
  // One Record is reused for every read, so any field left over from an earlier kind would show up
  // as different bytes in the rewrite.
  Record rec;
  for (;;) {
    // Gives false at a clean end and a failed Result on damage.
    Result<bool> got = r->next(rec);
    ASSERT_TRUE(got.ok()) << got.reason();
    if (!got.value()) break;
    again.put(rec);
  }
  EXPECT_EQ(again.bytes(), w.bytes());
}

TEST(TapeFormat, ClockReadingsAndEmptyPollsTakeOneByteEach) {
  Writer w(kHeader);
  const size_t header = w.bytes().size();
  // The times 21, 21, 21 and 22 change by at most 21 between records; the header's size is taken
  // off so that only these four records are counted.
  w.wait(21), w.tick(21), w.poll(nullptr, 21), w.tick(22);
  EXPECT_EQ(w.bytes().size() - header, 4u);
}

// Reads the whole tape; the failure's reason, or "" when it reads to its end.
std::string readAll(std::string_view bytes) {
  // A failure to open, such as a bad header, is reported with the reader's own reason.
  Result<Reader> r = Reader::open(bytes);
  if (!r.ok()) return r.reason();
  for (;;) {
    Result<std::optional<Record>> rec = r->next();
    if (!rec.ok()) return rec.reason();
    // An empty optional is a clean end, reported as "".
    if (!rec.value()) return "";
  }
}

// Every strict prefix, from the empty string up to one byte short of the whole, must either fail
// with a reason or read cleanly; neither may crash or read past its end.
TEST(TapeFormat, EveryCutOfATapeIsReadToAFailureOrACleanEnd) {
  Writer w(kHeader);
  for (const Case &c : cases()) c.write(w);
  const std::string &whole = w.bytes();
  // Checks first that the uncut tape reads cleanly, so any failure below comes from the cut.
  ASSERT_EQ(readAll(whole), "");
  int failed = 0;
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    // A cut that falls on a record boundary is a valid shorter tape, so only the failures are
    // counted.
    if (!readAll(cut).empty()) ++failed;
  }
  EXPECT_GT(failed, int(whole.size()) / 2) << "most cuts fall inside a record";
}

TEST(TapeFormat, HostileFieldsAreRefusedWithTheirPlace) {
  // The header alone; each hostile record is appended to it.
  const std::string head = Writer(kHeader).bytes();
  // Base-128 with the low seven bits first and the high bit set on every byte but the last; for
  // example, 300 becomes 0xAC 0x02.
  auto varint = [](uint64_t v) {
    std::string s;
    while (v >= 0x80) s += char(uint8_t(v) | 0x80), v >>= 7;
    return s + char(uint8_t(v));
  };
  // A record body that must be refused, and a piece of text the refusal's reason must contain.
  struct Hostile {
    const char *what;
    std::string records;
    const char *says;
  } hostile[] = {
      {"a text longer than any", std::string("\x89\x00", 2) + varint(kMaxTextBytes + 1), "more than"},
      {"a text longer than the tape", std::string("\x89\x00", 2) + varint(100) + "abc", "ends inside a text"},
      {"a table file past its bound", std::string("\x8B\x00", 2) + varint(kMaxTableBytes + 1), "more than"},
      {"a clock far in the future", "\x80" + varint(uint64_t(1) << 50), "clock leaves its range"},
      {"a clock before the start", "\x80" + varint(1), "clock leaves its range"},
      {"an endless number", "\x80" + std::string(12, '\xFF'), "too"},
      {"an unknown record", "\x8F", "unknown record"},
      {"an unknown event", "\x9F", "unknown record"},
      {"an unknown font", "\x8A\x07\x01", "unknown font"},
      {"a key code past any key", "\x90" + varint(1 << 20), "key code"},
      {"typed bytes that are not UTF-8", "\x94" + varint(2) + "\xC3\x28" + varint(0), "not UTF-8"},
      {"a click far outside", "\x92" + varint(uint64_t(1) << 30) + varint(0) + varint(0), "outside"},
  };
  for (const Hostile &h : hostile) {
    SCOPED_TRACE(h.what);
    const std::string reason = readAll(head + h.records);
    // Every refusal names the byte where the damage was found.
    EXPECT_NE(reason.find("damaged at byte"), std::string::npos) << reason;
    EXPECT_NE(reason.find(h.says), std::string::npos) << reason;
  }
  // The four leading bytes with nothing after them are no tape, and formatOf finds no format in
  // them; with one more byte, formatOf reads that byte as the format.
  EXPECT_EQ(readAll("NdTp"), "not a tape");
  EXPECT_EQ(formatOf("NdTp"), std::nullopt);
  EXPECT_EQ(formatOf("NdTp\x02"), 2);
  EXPECT_EQ(readAll("PK\x03\x04 something else"), "not a tape");
  // The leading bytes are recognised, but the format is refused by number.
  EXPECT_NE(readAll("NdTp\x02").find("format 2"), std::string::npos);
}

// A value has one spelling: a second one would give the same run other bytes, so another
// identity. Each of these reads (as the first bytes show) where it is spelled as the writer does.
TEST(TapeFormat, EverySecondSpellingIsRefused) {
  const std::string head = Writer(kHeader).bytes();
  auto varint = [](uint64_t v) {
    std::string s;
    while (v >= 0x80) s += char(uint8_t(v) | 0x80), v >>= 7;
    return s + char(uint8_t(v));
  };
  // The same value in one byte more: the continuation bit is set on the last byte and a zero byte
  // follows, so 7 becomes 0x87 0x00.
  auto padded = [&](uint64_t v) {
    std::string s = varint(v);
    s.back() = char(s.back() | 0x80);
    return s + '\0';
  };
  // Zigzag maps signed values to unsigned ones: 0 to 0, -1 to 1, 1 to 2, 100 to 200.
  auto zz = [](int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); };
  const std::string later = "\x80" + varint(zz(100)); // a time to step back from
  struct Spelling {
    const char *what;
    std::string tape, fine; // the second spelling, and the writer's spelling
    const char *says;
  } spellings[] = {
      {"the rules' version in two bytes", "NdTp\x01" + padded(7) + head.substr(6), head, "shortest form"},
      {"a clock reading of 0 in the long form", head + "\x80" + varint(zz(0)), head + "\x00", "long form"},
      {"a clock reading of 63 in the long form", head + "\x80" + varint(zz(63)), head + "\x3F", "long form"},
      {"a frame wait of 5 in the long form", head + "\x81" + varint(zz(5)), head + "\x45", "long form"},
      {"an empty poll with a zero change", head + "\x83" + varint(0), head + "\x82", "long form"},
      {"a clock reading's change in two bytes", head + "\x80" + padded(zz(64)), head + "\x80" + varint(zz(64)),
       "shortest form"},
      {"a seed in two bytes", head + "\x86" + padded(5), head + "\x86" + varint(5), "shortest form"},
      {"a text's length in two bytes", head + std::string("\x89\x00", 2) + padded(1) + "x" + varint(6),
       head + std::string("\x89\x00", 2) + varint(1) + "x" + varint(6), "shortest form"},
      {"a text's width in two bytes", head + std::string("\x89\x00", 2) + varint(1) + "x" + padded(6),
       head + std::string("\x89\x00", 2) + varint(1) + "x" + varint(6), "shortest form"},
      {"a key code in two bytes", head + "\x91" + padded(38) + varint(0), head + "\x91" + varint(38) + varint(0),
       "shortest form"},
      {"a number's last byte zero after ten", head + "\x86" + std::string(9, '\x80') + '\0', head + "\x86" + varint(0),
       "shortest form"},
      {"a caption wider than the window",
       head + std::string("\x88\x00", 2) + varint(0) + varint(kMaxTextWidth + 1) + varint(13),
       head + std::string("\x88\x00", 2) + varint(0) + varint(kMaxTextWidth) + varint(13), "window"},
      {"a caption taller than the window",
       head + std::string("\x88\x00", 2) + varint(0) + varint(6) + varint(kMaxTextHeight + 1),
       head + std::string("\x88\x00", 2) + varint(0) + varint(6) + varint(kMaxTextHeight), "window"},
      {"a line taller than the window", head + std::string("\x8A\x00", 2) + varint(kMaxTextHeight + 1),
       head + std::string("\x8A\x00", 2) + varint(kMaxTextHeight), "window"},
      {"a step back of 1 is no short step", head + later + "\x80" + varint(zz(-1)) + "\x83" + varint(zz(0)),
       head + later + "\x80" + varint(zz(-1)) + "\x82", "long form"},
  };
  for (const Spelling &s : spellings) {
    SCOPED_TRACE(s.what);
    // The writer's spelling must read cleanly, so the refusal below is caused only by the second
    // spelling.
    EXPECT_EQ(readAll(s.fine), "");
    const std::string reason = readAll(s.tape);
    EXPECT_NE(reason.find("damaged at byte"), std::string::npos) << reason;
    EXPECT_NE(reason.find(s.says), std::string::npos) << reason;
  }
}

// sameMaking is ok only for identical headers; otherwise its reason names the other version or
// says the pictures differ.
TEST(TapeFormat, AHeaderOfOtherRulesOrPicturesIsNotTheSameMaking) {
  EXPECT_TRUE(sameMaking(kHeader, kHeader).ok());
  EXPECT_NE(sameMaking({8, kHeader.pictures}, kHeader).reason().find("version 8"), std::string::npos);
  EXPECT_NE(sameMaking({7, 1}, kHeader).reason().find("other pictures"), std::string::npos);
}

} // namespace
} // namespace nad::tape
