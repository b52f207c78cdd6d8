/*
 * Serves HTTP over Boost.Asio and Beast: each accepted connection gets a strand, where a Session
 * reads a head, checks it against the route's plan, reads any body within a server-wide memory
 * budget, and has the handlers answer either there or on the api thread pool, whose reply is
 * posted back to the strand. Impl holds what sessions share: per-address connection counts, the
 * live-session registry and the stopping flag, plus an atomic count of reserved body bytes.
 * listen() comes before serve(), which runs until SIGINT or SIGTERM starts stopAll(): accepting
 * ends, waiting sessions close, handlers drain, and io stops when sessions are gone or the grace
 * ends.
 */
#include "server/http_server.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <csignal>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "server/access_log.h"
#include "server/api.h"
#include "server/rate_limit.h"

namespace nad::server {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Set on every answer before the handler's own headers are inserted.
const std::pair<const char *, const char *> kSecurityHeaders[3] = {
    {"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "same-origin"}, {"X-Frame-Options", "DENY"}};

namespace {

class Session;

// What a closing connection still reads of what its client sends, so that the client gets our
// answer rather than a reset: at most this much, for at most this long.
constexpr std::size_t kLingerBytes = std::size_t{256} * 1024;
constexpr auto kLingerTime = 1s;

} // namespace

struct HttpServer::Impl {
  HttpHandlers handlers;
  HttpLimits limits;
  TrustedProxies trusted;
  int ioThreads;

  // Set once by stopAll; read before another request, before queuing a handler and for keep-alive.
  std::atomic<bool> stopping{false};
  // Sum of the Content-Length reserved by bodies being read, kept within limits.bodyBudget.
  std::atomic<std::size_t> bodyBytes{0};
  std::mutex mutex;
  // Incremented at accept, decremented in ~Session and erased at zero; capped by
  // limits.perAddress.
  std::unordered_map<std::string, int> connections; // by addressKey
  // Weak pointers, so the registry never keeps a session alive; each session adds itself in
  // start() and removes itself in its destructor.
  std::unordered_map<Session *, std::weak_ptr<Session>> sessions;

  // Declared after what sessions use, so that they go first.
  net::io_context io;
  tcp::acceptor acceptor{io};
  // Runs the handlers of plans marked background, off the io threads.
  net::thread_pool api;

  Impl(HttpHandlers h, HttpLimits l, TrustedProxies t, int ioThreads_, int apiThreads)
      : handlers(std::move(h)), limits(l), trusted(std::move(t)), ioThreads(std::max(1, ioThreads_)),
        api(static_cast<std::size_t>(std::max(1, apiThreads))) {}

  void accept();
  void stopAll(const std::function<void()> &stopping, std::thread &drainer);
};

namespace {

std::string_view bufferText(const beast::flat_buffer &b) {
  return {static_cast<const char *>(b.data().data()), b.data().size()};
}

// Every refusal closes the connection once sent and carries its code as the reason written to the
// access log.
Reply refusal(http::status status, std::string_view message, std::string_view code) {
  Reply r;
  r.status = status;
  r.body = errorJson(message, code);
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.close = true;
  r.reason = code;
  return r;
}

class Session : public std::enable_shared_from_this<Session> {
public:
  // The buffer's maximum is the head limit plus 1024, so an oversized head may end as
  // buffer_overflow as well as header_limit; onHead treats both alike.
  Session(HttpServer::Impl &server, tcp::socket socket, std::string peer, std::string key)
      : server_(server), stream_(std::move(socket)), buffer_(server.limits.headerBytes + 1024), peer_(std::move(peer)),
        key_(std::move(key)) {}

  // Trusted proxies have an empty key and were never counted, so only counted sessions decrement.
  ~Session() {
    releaseBody();
    std::lock_guard lock(server_.mutex);
    server_.sessions.erase(this);
    if (!key_.empty()) {
      const auto it = server_.connections.find(key_);
      if (it != server_.connections.end() && --it->second <= 0) server_.connections.erase(it);
    }
  }

  // Registered before the first read so that stopAll can reach it; the read starts on the socket's
  // strand, like every later step.
  void start() {
    {
      std::lock_guard lock(server_.mutex);
      server_.sessions.emplace(this, weak_from_this());
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHead(true); });
  }

  auto executor() { return stream_.get_executor(); }

  // On stopping: a connection that waits for a request, or is sending one, ends now.
  void stopIfWaiting() {
    // Only a session reading or lingering is cut off; one whose handler runs or whose answer is
    // being written finishes.
    if (waiting_) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      stream_.socket().close(ec);
    }
  }

private:
  const HttpLimits &limits() const { return server_.limits; }

  // Clears what was kept for the previous request; client_ starts as the peer so that a failed
  // head is logged under the peer.
  void readHead(bool first) {
    if (server_.stopping) return close();
    request_ = {};
    method_.clear();
    path_.clear();
    client_ = peer_;
    forceClose_ = false;
    head_.emplace();
    head_->header_limit(static_cast<std::uint32_t>(limits().headerBytes));
    // Decided by the route, below (Beast 1.74 takes an empty limit for "none" with chunks only).
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // The first request gets headerTime; a kept-alive connection waits idleTime for its next.
    stream_.expires_after(first ? limits().headerTime : limits().idleTime);
    waiting_ = true;
    http::async_read_header(stream_, buffer_, *head_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(beast::error_code ec) {
    waiting_ = false;
    started_ = std::chrono::steady_clock::now();
    // A head over the limit is answered 414 or 431 rather than dropped.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // The parser keeps the head unread until it is whole, so the buffer shows whether the
      // request line itself is what is too long.
      if (bufferText(buffer_).find('\n') == std::string_view::npos)
        return answer(refusal(http::status::uri_too_long, "the request line is too long", "address-too-long"));
      return answer(
          refusal(http::status::request_header_fields_too_large, "the request's head is over 16 KB", "head-too-large"));
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof || ec == net::error::bad_descriptor)
      return close();
    if (ec) return answer(refusal(http::status::bad_request, "the request is malformed", "bad-request"));

    const auto &h = head_->get();
    path_ = std::string(h.target().substr(0, h.target().find('?')));
    method_ = std::string(h.method_string());
    client_ = clientAddress(peer_, forwardedFor(h), server_.trusted);
    plan_ = server_.handlers.plan(h.method_string(), path_);
    const bool chunked = head_->chunked();
    const std::uint64_t length = head_->content_length().value_or(0);
    if (!chunked && length == 0) return takeHead(false);
    if (!plan_.known) return takeHead(true); // answered without its body, then closed
    // A known route with bodyLimit 0 refuses any body before reading it.
    if (plan_.bodyLimit == 0)
      return answer(refusal(http::status::payload_too_large, "this address takes no body", "body-too-large"));
    // Chunked bodies are refused because their size is unknown before reading, and the budget
    // below needs it up front.
    if (chunked)
      return answer(
          refusal(http::status::length_required, "a body is taken only with its Content-Length", "length-required"));
    if (length > plan_.bodyLimit)
      return answer(refusal(http::status::payload_too_large,
                            "the body is over " + std::to_string(plan_.bodyLimit) + " bytes", "body-too-large"));
    // Bodies being read are held in memory: all of them together stay within the budget.
    if (server_.bodyBytes.fetch_add(length) + length > limits().bodyBudget) {
      // fetch_add returned the total before this body: with a budget of 1000 KB, 900 KB reserved
      // and a 200 KB body the sum is 1100 KB, so the reservation is undone.
      server_.bodyBytes.fetch_sub(length);
      Reply busy = refusal(http::status::service_unavailable, "the server is busy; try again later", "busy");
      busy.headers.emplace_back("Retry-After", "5");
      return answer(std::move(busy));
    }
    // Released by releaseBody, once the body is read or in the destructor.
    reserved_ = length;
    if (beast::iequals(h[http::field::expect], "100-continue")) {
      // Clients that ask (curl, for a large body) wait for this before they send it.
      interim_.emplace(http::status::continue_, h.version());
      stream_.expires_after(limits().headerTime);
      return http::async_write(stream_, *interim_, [self = shared_from_this()](beast::error_code e, std::size_t) {
        self->interim_.reset();
        if (e) return self->close();
        self->readBody();
      });
    }
    readBody();
  }

  void readBody() {
    try {
      // The body parser takes over the head already parsed; if that throws, the request is refused
      // as malformed.
      body_.emplace(std::move(*head_));
    } catch (const std::exception &) {
      return answer(refusal(http::status::bad_request, "the request is malformed", "bad-request"));
    }
    head_.reset();
    body_->body_limit(plan_.bodyLimit);
    // Time allowed is headerTime plus the body at the slowest accepted rate: 200000 bytes at
    // 100000 bytes a second add 2000 ms.
    const auto slowest =
        std::chrono::milliseconds(reserved_ * 1000 / std::max<std::size_t>(1, limits().bodyBytesPerSecond));
    stream_.expires_after(limits().headerTime + slowest);
    waiting_ = true;
    http::async_read(stream_, buffer_, *body_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->waiting_ = false;
      // The reservation ends here on every outcome; a body read in full now lives in request_,
      // outside the budget.
      self->releaseBody();
      if (ec == http::error::body_limit)
        return self->answer(refusal(http::status::payload_too_large, "the body is over its limit", "body-too-large"));
      if (ec) return self->close();
      self->request_ = self->body_->release();
      self->body_.reset();
      self->dispatch(false);
    });
  }

  // Makes a bodiless request from the head alone; with bodyLeft the unread body still waits in the
  // stream, so the connection is closed after the answer.
  void takeHead(bool bodyLeft) {
    request_ = http::request<http::string_body>(std::move(head_->release().base()));
    head_.reset();
    dispatch(bodyLeft);
  }

  // All X-Forwarded-For lines joined with commas, the form clientAddress reads.
  static std::string forwardedFor(const http::fields &head) {
    std::string joined;
    const auto [from, to] = head.equal_range("X-Forwarded-For");
    for (auto f = from; f != to; ++f) {
      if (!joined.empty()) joined += ',';
      joined.append(f->value());
    }
    return joined;
  }

  void dispatch(bool forceClose) {
    forceClose_ = forceClose;
    // No timer while the handler works: its time is not charged to the client.
    stream_.expires_never();
    if (!plan_.background) return answer(handled());
    if (server_.stopping) {
      Reply r = refusal(http::status::service_unavailable, "the server is stopping; try again later", "stopping");
      r.headers.emplace_back("Retry-After", "5");
      return answer(std::move(r));
    }
    // The reply is built on the api pool and posted back to the session's strand, where every use
    // of the stream happens.
    net::post(server_.api, [self = shared_from_this()] {
      Reply r = self->handled();
      net::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable { self->answer(std::move(r)); });
    });
  }

  // An exception becomes a 500 and a report, and never escapes to the thread running the handler.
  Reply handled() {
    try {
      return server_.handlers.handle(Incoming{request_, path_, client_});
    } catch (const std::exception &e) {
      reportProblem(std::string("a request failed: ") + e.what());
    }
    return refusal(http::status::internal_server_error, "the server could not do that; try again later", "server");
  }

  template <class Message> void decorate(Message &m, const Reply &r, bool keepAlive) {
    for (const auto &[name, value] : kSecurityHeaders) m.set(name, value);
    for (const auto &[name, value] : r.headers) m.insert(name, value);
    m.keep_alive(keepAlive);
  }

  // Status and reason are kept for the access log; a request with no parsed version is answered as
  // HTTP/1.1.
  void answer(Reply r) {
    answered_ = static_cast<int>(r.status);
    reason_ = std::move(r.reason);
    const unsigned version = request_.version() ? request_.version() : 11;
    // Kept alive only when the reply, an unread body, stopping and the client all allow it.
    const bool keepAlive = !r.close && !forceClose_ && !server_.stopping && request_.keep_alive();
    const bool head = request_.method() == http::verb::head;
    std::size_t size = r.body.size();
    // A file that cannot be opened becomes a 404; that refusal sets no file, so the second call
    // ends there.
    if (!r.file.empty()) {
      beast::error_code ec;
      http::file_body::value_type file;
      file.open(r.file.c_str(), beast::file_mode::scan, ec);
      if (ec) {
        r = refusal(http::status::not_found, "no such file", "not-found");
        return answer(std::move(r));
      }
      size = static_cast<std::size_t>(file.size());
      if (!head) {
        fileAnswer_.emplace(r.status, version);
        decorate(*fileAnswer_, r, keepAlive);
        fileAnswer_->body() = std::move(file);
        fileAnswer_->prepare_payload();
        return write(*fileAnswer_, size, keepAlive);
      }
    }
    if (head) {
      headAnswer_.emplace(r.status, version);
      decorate(*headAnswer_, r, keepAlive);
      headAnswer_->content_length(size);
      return write(*headAnswer_, 0, keepAlive);
    }
    textAnswer_.emplace(r.status, version);
    decorate(*textAnswer_, r, keepAlive);
    textAnswer_->body() = std::move(r.body);
    textAnswer_->prepare_payload();
    write(*textAnswer_, size, keepAlive);
  }

  // The write timeout grows with the answer's size, as the body read's does: 50000 bytes at 100000
  // bytes a second add 500 ms to headerTime.
  template <class Message> void write(Message &m, std::size_t size, bool keepAlive) {
    // A client that reads its answer slowly is held to the same rate as one that sends slowly.
    stream_.expires_after(
        limits().headerTime +
        std::chrono::milliseconds(size * 1000 / std::max<std::size_t>(1, limits().bodyBytesPerSecond)));
    http::async_write(stream_, m, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t sent) {
      self->logAnswer(sent);
      self->textAnswer_.reset();
      self->fileAnswer_.reset();
      self->headAnswer_.reset();
      if (ec) return self->close();
      // A connection to be closed lingers first; otherwise the next request is read.
      if (!keepAlive) return self->linger();
      self->readHead(false);
    });
  }

  // One line a request, once its answer went out (or failed to).
  void logAnswer(std::size_t sent) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    // A request whose head never parsed is logged with '-' for its method.
    logLine(accessLine(std::chrono::system_clock::now(), client_, method_.empty() ? "-" : method_, path_, answered_,
                       sent, ms, reason_));
  }

  // Our side is done; what the client still sends is read and dropped for a moment, so that the
  // answer reaches it before the connection is reset.
  void linger() {
    beast::error_code ec;
    // Shutting only our sending side tells the client the answer is complete while its late bytes
    // can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    stream_.expires_after(kLingerTime);
    waiting_ = true;
    lingerRead();
  }
  // Reads and drops until an error, the linger timer or kLingerBytes ends it.
  void lingerRead() {
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->lingered_ += n;
      if (ec || self->lingered_ >= kLingerBytes) return self->close();
      self->lingerRead();
    });
  }

  void close() {
    waiting_ = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  // Zeroing reserved_ makes a second call do nothing, so the destructor may always call it.
  void releaseBody() {
    if (reserved_) server_.bodyBytes.fetch_sub(reserved_);
    reserved_ = 0;
  }

  HttpServer::Impl &server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::string peer_, key_;
  bool waiting_ = false; // reading a request (or lingering): what stopping ends at once
  bool forceClose_ = false;
  std::size_t reserved_ = 0; // of the body budget
  // Parses the head alone, so the route can judge the body before it is read.
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> body_;
  http::request<http::string_body> request_;
  std::string path_, client_, method_;
  Plan plan_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int answered_ = 0;
  std::string reason_;
  std::optional<http::response<http::empty_body>> interim_, headAnswer_;
  std::optional<http::response<http::string_body>> textAnswer_;
  std::optional<http::response<http::file_body>> fileAnswer_;
  std::array<char, 4096> scratch_{};
  std::size_t lingered_ = 0;
};

} // namespace

// Each accepted socket gets its own strand, and the handler calls accept() again to take the next
// connection.
void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    // The acceptor closed by stopAll ends the accept loop.
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors: wait a moment rather than spin, then take connections again.
      auto pause = std::make_shared<net::steady_timer>(io, 50ms);
      pause->async_wait([this, pause](beast::error_code) {
        if (acceptor.is_open()) accept();
      });
      return;
    }
    beast::error_code e;
    const auto endpoint = socket.remote_endpoint(e);
    if (e) return accept();
    std::string peer = canonicalAddress(endpoint.address().to_string());
    // Connections from trusted proxies get no key and are never limited per address.
    std::string key = trusted.contains(peer) ? std::string() : addressKey(peer);
    if (!key.empty()) {
      std::lock_guard lock(mutex);
      int &count = connections[key];
      // At perAddress connections from one key, new ones are closed without an answer.
      if (count >= limits.perAddress) {
        socket.close(e);
        return accept();
      }
      ++count;
    }
    socket.set_option(tcp::no_delay(true), e);
    std::make_shared<Session>(*this, std::move(socket), std::move(peer), std::move(key))->start();
    accept();
  });
}

void HttpServer::Impl::stopAll(const std::function<void()> &whenStopping, std::thread &drainer) {
  if (stopping.exchange(true)) return;
  beast::error_code ec;
  acceptor.close(ec);
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(mutex);
    for (auto &[_, weak] : sessions)
      if (auto s = weak.lock()) live.push_back(std::move(s));
  }
  // Posted to each session's strand, since its socket is touched only there.
  for (auto &s : live) net::post(s->executor(), [s] { s->stopIfWaiting(); });
  // The stopping callback and the api pool's join can block, so they run on their own thread while
  // the io threads keep writing answers.
  drainer = std::thread([this, whenStopping] {
    whenStopping();
    // After this no handler is left, so every answer still to come is already posted to io.
    api.join();
    // The answers of the last requests go out, or the grace ends.
    net::post(io, [this] {
      auto deadline = std::chrono::steady_clock::now() + limits.stopGrace;
      auto timer = std::make_shared<net::steady_timer>(io);
      // The check reschedules itself every 20 ms through a shared copy of itself, a cycle that
      // lasts until it clears itself.
      auto check = std::make_shared<std::function<void()>>();
      *check = [this, deadline, timer, check] {
        bool none;
        {
          std::lock_guard lock(mutex);
          none = sessions.empty();
        }
        if (none || std::chrono::steady_clock::now() >= deadline) {
          // The cycle through the lambda ends here, and with it this lambda's captures: what
          // follows uses only a copy.
          net::io_context &context = io;
          *check = nullptr;
          return context.stop();
        }
        timer->expires_after(20ms);
        timer->async_wait([check](beast::error_code) {
          if (*check) (*check)();
        });
      };
      (*check)();
    });
  });
}

HttpServer::HttpServer(HttpHandlers handlers, HttpLimits limits, TrustedProxies trusted, int ioThreads, int apiThreads)
    : impl_(std::make_unique<Impl>(std::move(handlers), limits, std::move(trusted), ioThreads, apiThreads)) {}

HttpServer::~HttpServer() = default;

// The host must be a numeric IP address. Returns the port actually bound, so port 0 yields the one
// the kernel chose.
Result<int> HttpServer::listen(const std::string &host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  beast::error_code ec;
  const auto address = net::ip::make_address(host, ec);
  if (ec) return Result<int>::Failed("cannot listen on " + where + ": not an IP address");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  tcp::acceptor &a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only: with SO_REUSEPORT a second server started by mistake on the same port
  // would silently take half of the connections.
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Result<int>::Failed("cannot listen on " + where + ": " + ec.message());
  return static_cast<int>(a.local_endpoint().port());
}

// The work guard keeps run() from returning while idle; the calling thread is one of the
// ioThreads, and serve returns only after io stops and the drainer is joined.
void HttpServer::serve(const std::function<void()> &stopping) {
  Impl &s = *impl_;
  auto guard = net::make_work_guard(s.io);
  net::signal_set signals(s.io, SIGINT, SIGTERM);
  std::thread drainer;
  signals.async_wait([&](beast::error_code ec, int) {
    if (!ec) s.stopAll(stopping, drainer);
  });
  s.accept();
  std::vector<std::thread> threads;
  // From 1, because the calling thread runs io as well below.
  for (int i = 1; i < s.ioThreads; ++i) threads.emplace_back([&s] { s.io.run(); });
  s.io.run();
  for (auto &t : threads) t.join();
  if (drainer.joinable()) drainer.join();
}

} // namespace nad::server
