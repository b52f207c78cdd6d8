// libFuzzer target for the tape's reader alone, fast: the raw bytes as a tape, then as the records
// of a tape with a right header. Beside crashes and sanitizer reports it holds the reader to the
// one spelling of each record: whatever it reads to the end, tape::Writer writes again to the
// very same bytes, and the canonical identity is those bytes without the text sizes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/form.h"
#include "tape/format.h"

namespace {

const nad::tape::Header kHeader{nad::kRulesVersion, 0x0123456789ABCDEFull};

// Reads every record and writes it again; nullopt when the reader refuses the bytes.
std::optional<std::string> rewritten(std::string_view bytes, std::string &withoutTexts) {
  nad::Result<nad::tape::Reader> r = nad::tape::Reader::open(bytes);
  if (!r.ok()) return std::nullopt;
  nad::tape::Writer all(r->header()), noTexts(r->header());
  nad::tape::Record rec;
  for (;;) {
    nad::Result<bool> got = r->next(rec);
    if (!got.ok()) return std::nullopt;
    if (!got.value()) break;
    all.put(rec);
    if (!nad::tape::isText(rec.kind)) noTexts.put(rec);
  }
  withoutTexts = noTexts.bytes();
  return all.bytes();
}

void check(std::string_view bytes) {
  std::string withoutTexts;
  const std::optional<std::string> again = rewritten(bytes, withoutTexts);
  const nad::Result<std::string> identity = nad::tape::canonicalIdentity(bytes);
  if (!again) {
    // Refused by the reader: refused by the canonical form too, unless not replayed here at all.
    const std::optional<uint8_t> format = nad::tape::formatOf(bytes);
    if (identity.ok() && identity.value() != bytes && format == nad::tape::kFormat) __builtin_trap();
    return;
  }
  if (*again != bytes) __builtin_trap(); // a second spelling was read
  if (!identity.ok()) __builtin_trap();
  const nad::Result<nad::tape::Reader> r = nad::tape::Reader::open(bytes);
  if (r->header().rules == nad::kRulesVersion ? identity.value() != withoutTexts : identity.value() != bytes)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  check(input);
  check(nad::tape::Writer(kHeader).bytes() + std::string(input));
  return 0;
}
