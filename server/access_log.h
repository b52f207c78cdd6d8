#pragma once
// The server's log on standard output, one line per request (journald keeps it, with the
// problems on standard error). Lines are written by a thread of their own from a bounded queue:
// a standard output no one reads (a full pipe, a stalled journal) never holds a request, and
// what it cannot take is dropped and counted rather than kept without bound.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nad::server {

// "2026-12-12T07:05:00.123Z 203.0.113.9 GET /api/tables/ID 201 345 12ms": the time the answer
// went out (UTC), the client's address (client_address.h), the method, the path without its
// query, the status, the bytes sent and the milliseconds from the request's head to the answer's
// end; then the refusal's reason code when there is one. Nothing of the request's headers (its
// Authorization) is written, and the path is shown by `shownText`.
std::string accessLine(std::chrono::system_clock::time_point at, std::string_view client, std::string_view method,
                       std::string_view path, int status, std::size_t bytes, int64_t milliseconds,
                       std::string_view reason);

// A client's text as one printable field: bytes outside printable ASCII, the blank and '%' as
// %XX, cut to `most` characters with "..." after, "-" for nothing; so that no request can write a
// line of its own into the log or make one long.
std::string shownText(std::string_view text, std::size_t most);

// ISO 8601 with milliseconds, UTC.
std::string isoMillis(std::chrono::system_clock::time_point at);

// Queues `line` (without its newline) for standard output; never waits.
void logLine(std::string line);

// Waits up to `most` for the queued lines to be written (at the end of the program).
void drainLog(std::chrono::milliseconds most);

// Lines the queue could not take since the start.
std::uint64_t droppedLogLines();

} // namespace nad::server
