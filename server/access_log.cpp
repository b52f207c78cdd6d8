/*
 * Formats access-log lines and hands them to a single lazily created queue, whose detached thread
 * writes them to standard output. Callers format a line with accessLine (built from isoMillis and
 * shownText) and pass it to logLine, which only appends under the queue's mutex and wakes the
 * writer. The writer takes the whole queue at once and writes it with the lock released; drainLog
 * waits on the same mutex until nothing is queued or being written.
 */
#include "server/access_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace nad::server {
namespace {

// About a megabyte of lines: minutes of a busy server's requests while its output is stalled.
constexpr std::size_t kQueuedLines = 8192;

// The mutex guards every field; writing stays true while a batch is out of the lock, so a drain
// does not end mid-write.
struct LogQueue {
  std::mutex mutex;
  std::condition_variable ready, empty;
  std::deque<std::string> lines;
  bool writing = false;
  std::uint64_t dropped = 0, droppedSaid = 0;

  LogQueue() {
    // Never joined: at the end a writer blocked on a full pipe must not hold the process.
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Also wakes for unreported drops alone, so the notice goes out with nothing queued: dropped
      // 5, droppedSaid 2 writes "3 log lines dropped".
      ready.wait(lock, [this] { return !lines.empty() || dropped != droppedSaid; });
      std::string text;
      if (dropped != droppedSaid) {
        text = "nadilka-server: " + std::to_string(dropped - droppedSaid) +
               " log lines dropped: standard output did not take them in time\n";
        droppedSaid = dropped;
      }
      while (!lines.empty()) {
        text += lines.front();
        text += '\n';
        lines.pop_front();
      }
      writing = true;
      // Released for the write, so logLine never waits on a stalled standard output and can refill
      // the freed queue meanwhile.
      lock.unlock();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // nowhere to write: the lines are lost, the server goes on
        done += static_cast<std::size_t>(n);
      }
      lock.lock();
      writing = false;
      // Lines queued during the write keep drainLog waiting for the next batch.
      if (lines.empty()) empty.notify_all();
    }
  }
};

LogQueue &queue() {
  // Never deleted, so exit-time destruction cannot remove the mutex the detached thread still
  // uses.
  static LogQueue *q = new LogQueue; // NOLINT: lives as long as its detached thread, to the end
  return *q;
}

} // namespace

std::string isoMillis(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // 1500 ms gives second 1 and ".500".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::string shownText(std::string_view text, std::size_t most) {
  if (text.empty()) return "-";
  std::string out;
  for (const char ch : text) {
    // Checked before each character, so "abc" at most 2 gives "ab...", and "ab" stays "ab".
    if (out.size() >= most) return out + "...";
    const auto byte = static_cast<unsigned char>(ch);
    if (byte > ' ' && byte < 0x7f && byte != '%') {
      out += ch;
    } else {
      char hex[4];
      // A blank becomes "%20" and '%' becomes "%25".
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out += hex;
    }
  }
  return out;
}

std::string accessLine(std::chrono::system_clock::time_point at, std::string_view client, std::string_view method,
                       std::string_view path, int status, std::size_t bytes, int64_t milliseconds,
                       std::string_view reason) {
  std::string line = isoMillis(at);
  line += ' ';
  line += shownText(client, 64);
  line += ' ';
  line += shownText(method, 16);
  line += ' ';
  line += shownText(path, 200);
  line += ' ' + std::to_string(status) + ' ' + std::to_string(bytes) + ' ' + std::to_string(milliseconds) + "ms";
  if (!reason.empty()) line += ' ' + shownText(reason, 40);
  return line;
}

void logLine(std::string line) {
  LogQueue &q = queue();
  {
    std::lock_guard lock(q.mutex);
    // When full, the new line is dropped and the queued ones kept.
    if (q.lines.size() >= kQueuedLines) {
      ++q.dropped;
      return;
    }
    q.lines.push_back(std::move(line));
  }
  q.ready.notify_one();
}

void drainLog(std::chrono::milliseconds most) {
  LogQueue &q = queue();
  std::unique_lock lock(q.mutex);
  // Returns after `most` even if lines remain.
  q.empty.wait_for(lock, most, [&q] { return q.lines.empty() && !q.writing; });
}

std::uint64_t droppedLogLines() {
  LogQueue &q = queue();
  std::lock_guard lock(q.mutex);
  return q.dropped;
}

} // namespace nad::server
