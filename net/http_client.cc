// The libcurl adaptor: one transfer per request on a pooled multi handle (each keeps its own
// connections for reuse), the body handed out piece by piece with the transfer paused while the
// caller does not read.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "fmt/format.h"
#include "net/http_client.h"

namespace vorn::net {

// ---- Headers and ranges ----

namespace {

// Folds ASCII letters only and by hand, so the process locale has no say. The sizes are compared
// first because std::equal reads as many characters from `b` as `a` has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lx = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
           auto ly = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
           return lx == ly;
         });
}

}  // namespace

void Headers::add(std::string name, std::string value) {
  items_.push_back(Header{std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  // Must run before `name` is moved from. The replaced field loses its old place: the new one goes
  // to the end of the list.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(items_, [&](const Header& h) { return iequals(h.name, name); });
}

// The view points into the stored header, so it must not be used after a change to the list.
std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Header& h : items_) {
    if (iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// `suffix` wins over the other two members, then `last` decides between a closed and an open
// range: between(0, 499) gives "bytes=0-499", last_bytes(500) gives "bytes=-500" and from(500)
// gives "bytes=500-".
std::string Range::header_value() const {
  if (suffix) return fmt::format("bytes=-{}", *suffix);
  if (last) return fmt::format("bytes={}-{}", first, *last);
  return fmt::format("bytes={}-", first);
}

// ---- The client's shared parts ----

namespace {

// Bounds the idle pool, not the number of requests in flight: a busier client creates more handles
// and destroys the surplus as they come back.
constexpr std::size_t kMaxIdleHandles = 16;
// Body bytes held for the reader before the transfer pauses.
constexpr std::size_t kPendingLimit = 1 << 20;
// Pieces of a body without a known length grow as usual up to this size.
constexpr std::size_t kSmallPiece = 64 << 10;
// Typed long because curl_easy_setopt is variadic and reads this option as a long; an int would be
// passed with the wrong width.
constexpr long kSendBuffer = 512 * 1024;
constexpr const char* kUserAgent = "Vorn";

// "16 MiB", "1000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A multi handle with its easy handle; the multi keeps the connections for the next request.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

}  // namespace

// What the transfers of one client have in common: a libcurl share for DNS entries and TLS
// sessions, and a pool of idle handles. Live connections are not in the share; they stay with the
// multi handle of their pair. Each Transfer keeps a plain reference to this object, so a stream
// must be destroyed before its client.
struct Client::Shared {
  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() {
    // The easy handles go first: curl_easy_reset leaves the share attached to them, and
    // curl_share_cleanup refuses a share that is still in use.
    for (Handles& h : idle) destroy(h);
    curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // Each kind of shared data maps to a mutex by its number, so DNS lookups do not wait for TLS
    // session access. unlock must compute the same index. The access mode is ignored: a reader
    // locks exclusively too.
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % kLocks].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % kLocks].unlock();
  }

  // Hands out the pair returned last, or a new one created outside the lock. Creation can fail and
  // leave a null member, which start() checks.
  Handles take() const {
    {
      std::lock_guard guard(pool_lock);
      if (!idle.empty()) {
        Handles h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return Handles{curl_multi_init(), curl_easy_init()};
  }
  void give_back(Handles h) const {
    // Also reached with an empty pair, when start() failed before it took one. Incomplete pairs
    // are destroyed here, so the pool holds complete ones only.
    if (h.multi == nullptr || h.easy == nullptr) {
      destroy(h);
      return;
    }
    std::lock_guard guard(pool_lock);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    destroy(h);
  }
  static void destroy(Handles h) {
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
  }

  static constexpr std::size_t kLocks = 8;
  CURLSH* share = nullptr;
  std::array<std::mutex, kLocks> locks;
  mutable std::mutex pool_lock;
  mutable std::vector<Handles> idle;
};

// ---- One transfer ----

class Transfer {
 public:
  Transfer(const Client::Shared& shared, Request request)
      : shared_(shared), request_(std::move(request)), shown_(redact_url(request_.url)) {}

  // The order matters: the easy handle leaves the multi, then drops its pointers to this object
  // and to the header list, and only then is the list freed. Giving the handles back comes last,
  // because another thread may take them at once.
  ~Transfer() {
    if (handles_.multi && handles_.easy) {
      if (attached_) curl_multi_remove_handle(handles_.multi, handles_.easy);
      // Settings that point into this object must not outlive it.
      curl_easy_reset(handles_.easy);
    }
    curl_slist_free_all(header_list_);
    // An abandoned body leaves its connection closed by libcurl; the handles stay usable.
    shared_.give_back(handles_);
  }

  // Validates the URL, borrows handles, sets the options and drives the transfer until the head is
  // there. It can return early at several points without cleaning up, since the destructor copes
  // with each partly built state.
  HttpResult<void> start() {
    auto url = parse_absolute_url(request_.url);
    if (!url) return fail(ErrorKind::kInvalidRequest, "invalid URL", url.message());
    handles_ = shared_.take();
    if (handles_.multi == nullptr || handles_.easy == nullptr) {
      return fail(ErrorKind::kOther, "could not create a request", "out of memory");
    }
    CURL* c = handles_.easy;
    if (auto headers = build_header_list(); !headers) return headers;

    curl_easy_setopt(c, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, shared_.share);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which would act on the whole process and
    // do not mix with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kSendBuffer);
    const Timeouts& t = request_.timeouts;
    // Zero has two meanings here: for the total time it means no limit, while for the connect time
    // it selects libcurl's built-in default.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(t.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     t.low_speed_bytes == 0 ? 0L : static_cast<long>(t.low_speed_time.count()));
    // Loopback addresses are never reached through a proxy.
    if (is_loopback_host(url->host)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // The progress callback runs only with this switched off. Through it a cancel flag is noticed
    // even while curl_multi_perform is busy moving data.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    set_method_and_body(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list_);

    if (curl_multi_add_handle(handles_.multi, c) != CURLM_OK) {
      return fail(ErrorKind::kOther, "could not start the request", "libcurl refused the handle");
    }
    // Set only once the multi has accepted the handle, so that the destructor removes just what
    // was added.
    attached_ = true;
    return pump([this] { return head_done_; });
  }

  const Response& head() const { return head_; }
  std::uint64_t body_limit() const { return request_.body_limit; }

  // The failure of a body that passed the request's limit.
  Error too_large() const {
    return fail(ErrorKind::kTooLarge, "the response is too large",
                fmt::format("more than {}", size_text(request_.body_limit)))
        .error();
  }

  // Bytes already held are handed out before a failure is reported: if the connection breaks with
  // data pending, this call returns the data and the next one the error. Once the transfer has
  // ended and nothing is held, each further call gives the same outcome again.
  HttpResult<std::string> read() {
    if (pending_.empty() && !done_) {
      if (paused_) resume();
      if (auto ok = pump([this] { return !pending_.empty(); }); !ok) return ok.error();
    }
    if (!pending_.empty()) {
      std::string piece;
      // Emptied before resume(), because on_write may run inside that call and append the held
      // piece. With the old bytes still there it would find the buffer full and pause again.
      piece.swap(pending_);
      if (paused_) resume();
      return piece;
    }
    return finish_status();
  }

 private:
  // ---- Setup ----

  static bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char ch : name) {
      auto c = static_cast<unsigned char>(ch);
      // The lower bound covers blanks, CR and LF as well as other control characters. A colon
      // would end the name early and turn the rest into part of the value.
      if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    }
    return true;
  }
  // Visible characters, tab and bytes from 0x80 up; nothing that could end the line.
  static bool valid_header_value(std::string_view value) {
    for (char ch : value) {
      auto c = static_cast<unsigned char>(ch);
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
  }

  HttpResult<void> build_header_list() {
    // Works on a copy, so the caller's fields in `request_` stay as given. A set `range` replaces
    // a Range field among them.
    Headers headers = request_.headers;
    // The body decides Content-Length; libcurl writes it.
    headers.remove("Content-Length");
    if (request_.range) headers.set("Range", request_.range->header_value());
    for (const Header& h : headers.items()) {
      if (!valid_header_name(h.name)) {
        return fail(ErrorKind::kInvalidRequest, "invalid header name",
                    fmt::format("\"{}\"", h.name.size() <= 40 ? h.name : h.name.substr(0, 40)));
      }
      if (!valid_header_value(h.value)) {
        return fail(ErrorKind::kInvalidRequest, "invalid header value",
                    fmt::format("the value of {} holds a control character", h.name));
      }
      // In libcurl's list syntax "Name:" with nothing behind it suppresses a header, and "Name;"
      // sends one with an empty value. An empty value therefore needs the semicolon, while the two
      // lines appended after the loop use the colon form to suppress.
      append_header(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    // No 100-continue round trip, and no form content type that the caller did not ask for.
    append_header("Expect:");
    if (!std::holds_alternative<std::monostate>(request_.body) && !headers.has("Content-Type")) {
      append_header("Content-Type:");
    }
    return {};
  }

  void append_header(const std::string& line) {
    // libcurl copies the line, so a temporary string will do. The call returns the head of the
    // list, which is new after the first append.
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }

  void set_method_and_body(CURL* c) {
    const std::string& method = request_.method;
    bool has_body = !std::holds_alternative<std::monostate>(request_.body);
    // HEAD comes first because its answer has no body to wait for; a body set on such a request is
    // not sent.
    if (method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      return;
    }
    if (!has_body && (method == "GET" || method == "DELETE" || method == "OPTIONS")) {
      if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
      }
      return;
    }
    // Every other request sends a body, an empty one when none was given, with its length.
    std::uint64_t length = 0;
    if (const auto* text = std::get_if<std::string>(&request_.body)) length = text->size();
    if (const auto* source = std::get_if<BodySource>(&request_.body)) length = source->length;
    body_length_ = length;
    // POST without a data pointer makes libcurl fetch the body through on_read, and the size set
    // next lets it announce a Content-Length. Other methods use the same path under their own
    // name: PUT without a body sends length 0, and GET with a body goes out as GET.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(c, CURLOPT_READDATA, this);
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // ---- libcurl callbacks ----

  static std::size_t on_read(char* out, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t room = size * count;
    // Never offers more than the announced length. With 100,000 bytes to send and room for 65,536,
    // the calls yield 65,536, then 34,464, then 0, which tells libcurl that the body is complete.
    std::uint64_t left = self->body_length_ - self->body_sent_;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
    if (room == 0) return 0;
    std::size_t n = 0;
    if (const auto* text = std::get_if<std::string>(&self->request_.body)) {
      std::memcpy(out, text->data() + self->body_sent_, room);
      n = room;
    } else if (auto* source = std::get_if<BodySource>(&self->request_.body)) {
      auto got = source->read(out, room);
      if (!got) {
        self->body_error_ = got.message();
        return CURL_READFUNC_ABORT;
      }
      // A source that reports more than it was asked for cannot push body_sent_ past body_length_,
      // which would make the subtraction above wrap around.
      n = std::min(*got, room);
      // Returning 0 here would pass for a regular end although bytes are still owed, so the
      // transfer is aborted. The text in body_error_ later tells this apart from a cancelled
      // request.
      if (n == 0) {
        self->body_error_ = fmt::format("the body ended after {} of {} bytes", self->body_sent_,
                                        self->body_length_);
        return CURL_READFUNC_ABORT;
      }
    }
    self->body_sent_ += n;
    return n;
  }

  // libcurl passes one complete line per call, without a terminating zero. Each path returns the
  // full size, since any other value would abort the transfer. Trailer fields after a chunked body
  // come through here too and are added to the same headers.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    Response& head = self->head_;
    if (line.starts_with("HTTP/")) {
      // A new status line (after an interim 1xx answer): start the head over.
      head = Response{};
      // "HTTP/1.1 404 Not Found" splits into version "HTTP/1.1", status 404 and reason "Not
      // Found"; the second blank ends the code, so the reason may hold blanks itself. "HTTP/2 200"
      // leaves the reason empty.
      std::size_t sp = line.find(' ');
      head.version = std::string(line.substr(0, sp));
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        std::size_t sp2 = rest.find(' ');
        std::string_view code = rest.substr(0, sp2);
        int status = 0;
        for (char c : code) {
          if (c < '0' || c > '9') break;
          status = status * 10 + (c - '0');
        }
        head.status = status;
        if (sp2 != std::string_view::npos) head.reason = std::string(rest.substr(sp2 + 1));
      }
      return n;
    }
    if (line.empty()) {
      // The blank line after an interim 1xx answer does not count, so start() keeps waiting for
      // the status line that follows.
      if (head.status >= 200) self->complete_head();
      return n;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      head.headers.add(std::string(name), std::string(value));
    }
    return n;
  }

  // Called at the blank line, at the first body bytes and at the end of the transfer; the first
  // call does the work. The length is left unset where it would not match the bytes to read: with
  // a Content-Encoding it counts encoded bytes, and after HEAD no body comes. A value such as
  // "12a" is dropped whole.
  void complete_head() {
    if (head_done_) return;
    head_done_ = true;
    auto length = head_.headers.get("Content-Length");
    if (length && !head_.headers.has("Content-Encoding") && request_.method != "HEAD") {
      std::uint64_t value = 0;
      bool digits = !length->empty();
      for (char c : *length) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits) head_.content_length = value;
    }
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    self->complete_head();
    // After a pause libcurl keeps the piece and delivers it again, so nothing may be stored or
    // counted before returning. With 1,040,000 bytes held, a piece of 16,384 would pass 1,048,576
    // and pauses. An empty buffer accepts a piece of any size; otherwise one above the limit could
    // never get through.
    if (!self->pending_.empty() && self->pending_.size() + n > kPendingLimit) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->reserve_for(n);
    self->pending_.append(data, n);
    self->received_ += n;
    return n;
  }

  // Room for `n` more bytes of the piece being gathered: a large body gets one block per piece,
  // so that it is not copied as the piece grows; a small one grows as usual (and reuses memory).
  void reserve_for(std::size_t n) {
    std::size_t want = pending_.size() + n;
    if (want <= pending_.capacity()) return;
    std::size_t target = want;
    // With 300,000 bytes announced, the first piece reserves 300,000 at once. A huge announcement
    // reserves no more than kPendingLimit, unless the bytes at hand need more. Without a length,
    // growth beyond 64 KiB jumps straight to 1 MiB.
    if (head_.content_length && *head_.content_length > received_) {
      std::uint64_t rest = *head_.content_length - received_;
      target = std::max<std::size_t>(want, static_cast<std::size_t>(std::min<std::uint64_t>(
                                               pending_.size() + rest, kPendingLimit)));
    } else if (want > kSmallPiece) {
      target = std::max(want, kPendingLimit);
    }
    pending_.reserve(target);
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Transfer*>(user);
    // A nonzero value makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // transfer_error() reports as kCancelled when body_error_ is empty.
    return self->cancelled() ? 1 : 0;
  }

  bool cancelled() const { return request_.cancel != nullptr && request_.cancel->load(); }

  // ---- Driving the transfer ----

  void resume() {
    // Cleared before the call, since on_write may pause again from inside it; clearing afterwards
    // would wipe out that new pause.
    paused_ = false;
    // libcurl may hand over the held piece at once, from inside this call.
    curl_easy_pause(handles_.easy, CURLPAUSE_CONT);
  }

  // Runs the transfer on the calling thread until `ready` holds or the transfer ends; between
  // calls nothing moves. Success does not imply that `ready` holds: a body that ended normally
  // also returns success, and read() then finds nothing pending.
  template <class Pred>
  HttpResult<void> pump(Pred ready) {
    while (!ready() && !done_) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(handles_.multi, &running);
      if (mc != CURLM_OK) {
        return fail(ErrorKind::kOther, "request failed", curl_multi_strerror(mc));
      }
      int left = 0;
      // The multi carries a single easy handle, so a DONE message can only concern this transfer.
      // The result is copied because the message belongs to libcurl.
      while (CURLMsg* msg = curl_multi_info_read(handles_.multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = msg->data.result;
        }
      }
      // Checked again before waiting, so that data which has just arrived is not held up by the
      // poll.
      if (ready() || done_) break;
      if (cancelled()) return fail(ErrorKind::kCancelled, "request cancelled", "");
      // Wakes on socket activity or after 200 ms, which bounds how long a cancel flag goes unseen
      // on an idle connection.
      curl_multi_poll(handles_.multi, nullptr, 0, 200, nullptr);
    }
    // A transfer that failed before its head arrived fails here; a failure after what the caller
    // waits for reaches it on a later read.
    if (done_ && result_ != CURLE_OK && !ready()) return finish_status().error();
    if (done_) complete_head();
    return {};
  }

  // The outcome once the transfer has ended: an empty piece, or the transfer's error.
  HttpResult<std::string> finish_status() {
    if (result_ == CURLE_OK) return std::string();
    return transfer_error();
  }

  // Prefers the text libcurl wrote for this transfer over the general one for the code.
  // Connection, time-out, send and receive failures are marked temporary; URL, TLS and
  // cancellation errors are not.
  Error transfer_error() {
    std::string detail =
        error_buffer_[0] ? std::string(error_buffer_) : curl_easy_strerror(result_);
    switch (result_) {
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        return fail(ErrorKind::kInvalidRequest, "invalid URL", detail).error();
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        return fail(ErrorKind::kConnect, "could not connect", detail, true).error();
      case CURLE_OPERATION_TIMEDOUT:
        return fail(ErrorKind::kTimeout, "request timed out", detail, true).error();
      case CURLE_ABORTED_BY_CALLBACK:
      case CURLE_READ_ERROR:
        // A failing body source and a raised cancel flag can end in the same libcurl code; only
        // body_error_ separates them.
        if (!body_error_.empty()) {
          return fail(ErrorKind::kSend, "could not read the request body", body_error_).error();
        }
        return fail(ErrorKind::kCancelled, "request cancelled", "").error();
      case CURLE_SEND_ERROR:
        return fail(ErrorKind::kSend, "could not send the request", detail, true).error();
      case CURLE_PARTIAL_FILE: {
        Error e =
            fail(ErrorKind::kPartialBody, "the response body ended early", detail, true).error();
        // If 1,000 bytes were announced and 400 came, the error carries 1,000 and 400. Without a
        // usable length both fields hold the received count.
        e.expected_bytes = head_.content_length.value_or(received_);
        e.received_bytes = received_;
        return e;
      }
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_HTTP2:
      case CURLE_HTTP2_STREAM:
        return fail(ErrorKind::kReceive, "could not read the response", detail, true).error();
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
        return fail(ErrorKind::kTls, "secure connection failed", detail).error();
      default:
        return fail(ErrorKind::kOther, "request failed", detail).error();
    }
  }

  // Returns a result so that start() and pump() can return it directly; callers that need the bare
  // Error take it out with error().
  HttpResult<void> fail(ErrorKind kind, std::string_view what, std::string_view detail,
                        bool temporary = false) const {
    Error e;
    e.kind = kind;
    e.temporary = temporary;
    e.text = fmt::format("{}: {} {}", what, request_.method, shown_);
    if (!detail.empty()) e.text += fmt::format(": {}", detail);
    return e;
  }

  const Client::Shared& shared_;
  // Declared before shown_, whose initialiser reads the URL from here. on_read takes the body from
  // it for as long as the transfer runs.
  Request request_;
  std::string shown_;
  Handles handles_;
  bool attached_ = false;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {0};

  std::uint64_t body_length_ = 0;
  std::uint64_t body_sent_ = 0;
  std::string body_error_;

  Response head_;
  bool head_done_ = false;
  std::string pending_;
  bool paused_ = false;
  // Counts the bytes accepted into pending_ over the whole transfer, including those already
  // handed to the reader; a piece refused by a pause is not counted.
  std::uint64_t received_ = 0;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

// ---- Streams and the client ----

ResponseStream::ResponseStream(std::unique_ptr<Transfer> transfer)
    : transfer_(std::move(transfer)) {}
// Defined here because destroying the unique_ptr needs the complete Transfer, which the header
// only declares.
ResponseStream::~ResponseStream() = default;

const Response& ResponseStream::head() const { return transfer_->head(); }

HttpResult<std::string> ResponseStream::read() { return transfer_->read(); }

HttpResult<std::string> ResponseStream::read_all() {
  const std::uint64_t limit = transfer_->body_limit();
  const auto& announced = transfer_->head().content_length;
  // A body announced too large is refused before any of it is read.
  if (limit != 0 && announced && *announced > limit) return transfer_->too_large();
  std::string all;
  for (;;) {
    auto piece = transfer_->read();
    if (!piece) return std::move(piece).error();
    if (piece->empty()) return all;
    // Checked before appending, since the length may be absent or wrong. A body of exactly the
    // limit passes.
    if (limit != 0 && all.size() + piece->size() > limit) return transfer_->too_large();
    if (all.empty()) {
      all = std::move(*piece);
    } else {
      all += *piece;
    }
  }
}

HttpResult<std::string> ResponseStream::read_prefix(std::size_t max_bytes) {
  std::string out;
  while (out.size() < max_bytes) {
    auto piece = transfer_->read();
    if (!piece) return std::move(piece).error();
    if (piece->empty()) break;
    // Pieces are taken whole from the transfer: with max_bytes 1,000 and a piece of 16,384, the
    // first 1,000 are kept and the other 15,384 dropped. A later read goes on behind that piece.
    out.append(*piece, 0, std::min(piece->size(), max_bytes - out.size()));
  }
  return out;
}

// The body limit is not applied here. The view passed to `sink` is valid only during the call,
// because the piece is released before the next read.
HttpResult<void> ResponseStream::read_into(const BodySink& sink) {
  for (;;) {
    auto piece = transfer_->read();
    if (!piece) return std::move(piece).error();
    if (piece->empty()) return {};
    if (!sink(*piece)) {
      Error e;
      e.kind = ErrorKind::kCancelled;
      e.text = "the response body was refused by its reader";
      return e;
    }
  }
}

Client::Client() : shared_(std::make_unique<Shared>()) { global_init(); }
Client::~Client() = default;

HttpResult<std::unique_ptr<ResponseStream>> Client::fetch(Request request) const {
  global_init();
  auto transfer = std::make_unique<Transfer>(*shared_, std::move(request));
  // On failure the Transfer is destroyed here, which returns its handles to the pool.
  if (auto started = transfer->start(); !started) return std::move(started).error();
  return std::make_unique<ResponseStream>(std::move(transfer));
}

HttpResult<Response> Client::send(Request request) const {
  auto stream = fetch(std::move(request));
  if (!stream) return std::move(stream).error();
  // Copied, because the stream owns the head and goes away when this function returns.
  Response response = (*stream)->head();
  auto body = (*stream)->read_all();
  if (!body) return std::move(body).error();
  response.body = std::move(*body);
  return response;
}

HttpResult<Response> Client::send(Request request, const BodySink& sink) const {
  auto stream = fetch(std::move(request));
  if (!stream) return std::move(stream).error();
  Response response = (*stream)->head();
  // The sink receives the body whatever the status is, and it may already have taken pieces when a
  // later one fails.
  if (auto ok = (*stream)->read_into(sink); !ok) return std::move(ok).error();
  return response;
}

}  // namespace vorn::net
