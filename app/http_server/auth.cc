// Library authorisation: access keys, key-less same-user loopback callers and caller names.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <shared_mutex>
#include <sstream>

#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "core/files.h"
#include "fmt/format.h"

namespace vorn::http {

namespace {

// The space belongs to the prefix, so what follows these seven characters is the key itself.
constexpr std::string_view kBearer = "Bearer ";
constexpr std::size_t kMaxCallerName = 120;

// The address as /proc/net/tcp writes it: each 32-bit word of the address in host byte order
// as 8 hex digits, then ":" and the port as 4 hex digits.
std::string proc_net_address(const boost::asio::ip::address& addr, std::uint16_t port) {
  std::string out;
  auto word = [&out](const unsigned char* bytes) {
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    out += fmt::format("{:08X}", w);
  };
  if (addr.is_v4()) {
    const auto b = addr.to_v4().to_bytes();
    word(b.data());
  } else {
    const auto b = addr.to_v6().to_bytes();
    for (int i = 0; i < 16; i += 4) word(b.data() + i);
  }
  out += fmt::format(":{:04X}", port);
  return out;
}

// The address as inet_diag takes it: four 32-bit words in network order (IPv4 in the first).
void diag_address(const boost::asio::ip::address& addr, __be32 out[4]) {
  // For IPv4 only the first word is filled below, so the other three must be zero.
  std::memset(out, 0, 4 * sizeof(__be32));
  if (addr.is_v4()) {
    const auto b = addr.to_v4().to_bytes();
    std::memcpy(out, b.data(), b.size());
  } else {
    const auto b = addr.to_v6().to_bytes();
    std::memcpy(out, b.data(), b.size());
  }
}

// The two failures are kept apart because kNoSuchSocket is a final answer, while kUnavailable
// sends socket_peer_user on to the /proc tables.
enum class DiagAnswer { kFound, kNoSuchSocket, kUnavailable };

// Asks the kernel (sock_diag) for the one TCP socket whose own end is `own` and whose other end
// is `other`. An IPv4 lookup also finds a dual-stack socket that speaks IPv4.
DiagAnswer diag_socket_uid(const Endpoint& own, const Endpoint& other, std::uint32_t& uid) {
  if (own.address().is_v4() != other.address().is_v4()) return DiagAnswer::kNoSuchSocket;
  FileDescriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) return DiagAnswer::kUnavailable;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = own.address().is_v4() ? AF_INET : AF_INET6;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // Sets every state bit, so the lookup is not narrowed to particular TCP states.
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = htons(own.port());
  ask.request.id.idiag_dport = htons(other.port());
  diag_address(own.address(), ask.request.id.idiag_src);
  diag_address(other.address(), ask.request.id.idiag_dst);
  // With no cookie given the kernel matches on addresses and ports alone.
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof ask)) {
    return DiagAnswer::kUnavailable;
  }
  // The buffer is read through nlmsghdr pointers, so it needs the alignment of that type.
  alignas(nlmsghdr) char reply[8192];
  ssize_t n;
  do {
    n = ::recv(fd.get(), reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DiagAnswer::kUnavailable;
  auto* msg = reinterpret_cast<nlmsghdr*>(reply);
  auto left = static_cast<unsigned>(n);
  for (; NLMSG_OK(msg, left); msg = NLMSG_NEXT(msg, left)) {
    if (msg->nlmsg_type == NLMSG_ERROR) {
      const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(msg));
      if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return DiagAnswer::kUnavailable;
      // The kernel reports an unmatched lookup as ENOENT. Any other error says nothing about the
      // socket and has to lead to the fallback.
      return err->error == -ENOENT ? DiagAnswer::kNoSuchSocket : DiagAnswer::kUnavailable;
    }
    if (msg->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        msg->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(msg))->idiag_uid;
      return DiagAnswer::kFound;
    }
  }
  return DiagAnswer::kUnavailable;
}

// The uid of the socket whose local end is `local` and remote end is `remote`, from one table.
std::optional<unsigned long> find_socket_uid(const char* table, const std::string& local,
                                             const std::string& remote) {
  std::ifstream in(table);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, loc, rem, state, queues, timer, retrans;
    unsigned long uid = 0;
    // The queue and timer columns each hold two numbers joined by a colon and so read as one word,
    // which makes uid the eighth field. A line that does not parse is skipped.
    if (!(fields >> slot >> loc >> rem >> state >> queues >> timer >> retrans >> uid)) continue;
    if (loc == local && rem == remote) return uid;
  }
  return std::nullopt;
}

}  // namespace

bool is_loopback_peer(const Endpoint& peer) {
  const auto addr = peer.address();
  if (addr.is_v4()) return addr.to_v4().to_bytes()[0] == 127;
  return addr.to_v6() == boost::asio::ip::address_v6::loopback();
}

// Finds the user who owns the other end of a connection on this machine. The arguments are as the
// server sees them and are swapped in meaning for the lookup. No value means the owner could not
// be told, which callers must not take for their own user.
std::optional<std::uint32_t> socket_peer_user(const Endpoint& peer, const Endpoint& local) {
  // The peer's socket has the peer's address as its own end.
  std::uint32_t uid = 0;
  switch (diag_socket_uid(peer, local, uid)) {
    case DiagAnswer::kFound:
      return uid;
    case DiagAnswer::kNoSuchSocket:
      return std::nullopt;
    case DiagAnswer::kUnavailable:
      break;
  }
  // Without sock_diag the tables are read whole. An IPv4 peer may also sit in the IPv6 table
  // under its mapped address (a dual-stack client socket).
  std::vector<std::pair<const char*, std::pair<std::string, std::string>>> lookups;
  lookups.push_back({"/proc/net/tcp6",
                     {proc_net_address(peer.address(), peer.port()),
                      proc_net_address(local.address(), local.port())}});
  if (peer.address().is_v4() && local.address().is_v4()) {
    // Put in front so that the plain IPv4 table is searched first; the first match ends the
    // search.
    lookups.insert(lookups.begin(), {"/proc/net/tcp",
                                     {proc_net_address(peer.address(), peer.port()),
                                      proc_net_address(local.address(), local.port())}});
    using boost::asio::ip::address_v6;
    using boost::asio::ip::v4_mapped;
    lookups.push_back(
        {"/proc/net/tcp6",
         {proc_net_address(address_v6::v4_mapped(peer.address().to_v4()), peer.port()),
          proc_net_address(address_v6::v4_mapped(local.address().to_v4()), local.port())}});
  }
  for (const auto& [table, ends] : lookups) {
    if (auto found = find_socket_uid(table, ends.first, ends.second)) {
      return static_cast<std::uint32_t>(*found);
    }
  }
  return std::nullopt;
}

// Makes a displayable name from an optional header value. Blanks at the ends go first, then
// control characters are dropped wherever they stand. A null pointer, a value refused by
// is_header_text or one with nothing left gives "Local process".
std::string caller_name_from_source(const std::string* value) {
  std::string_view v = (value && is_header_text(*value)) ? std::string_view(*value) : "";
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!v.empty() && ws(v.front())) v.remove_prefix(1);
  while (!v.empty() && ws(v.back())) v.remove_suffix(1);
  std::string name;
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    // The limit counts the bytes kept, not those read, so dropped control characters do not use it
    // up.
    if (name.size() == kMaxCallerName) break;
    name.push_back(c);
  }
  return name.empty() ? std::string("Local process") : name;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
  // Picks the const char* overload, which the caches call directly with strings they already hold.
  return file_stamp(file.c_str());
}

namespace {

// Device and inode reveal a file that was replaced by another under the same name; size and the
// two times reveal one changed in place. Cached answers are reused only while the whole stamp
// compares equal.
FileStamp stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{st.st_dev,      st.st_ino,      static_cast<std::uint64_t>(st.st_size),
                   ns(st.st_mtim), ns(st.st_ctim), S_ISREG(st.st_mode)};
}

}  // namespace

std::optional<FileStamp> file_stamp(const char* file) {
  struct stat st {};
  if (::stat(file, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

// Describes the file behind the descriptor, even if its path has since come to name another file.
std::optional<FileStamp> open_file_stamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return stamp_of(st);
}

bool stamp_is_settled(const FileStamp& stamp, std::int64_t now_ns) {
  // Some file systems keep times to two seconds; the change time cannot be set back.
  constexpr std::int64_t kSettleNs = 3'000'000'000;
  // A second change soon after the first could leave the same times, so a young stamp proves
  // nothing. With a change at 10.0 s, the stamp is unsettled at 12.9 s and settled from 13.0 s on.
  // A change time in the future is unsettled as well.
  return stamp.ctime_ns <= now_ns - kSettleNs;
}

// Uses the real-time clock because file times are on that scale; a monotonic clock could not be
// compared with them.
std::int64_t wall_clock_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Works in two stages: the path of the config file is remembered per application-data folder, then
// the answer read from it is remembered per file stamp. Whenever a stage cannot give a path or a
// stamp, the value is read afresh and not cached.
Result<std::optional<std::string>> SettingsCache::app_dir(const SettingsPaths& paths) {
  std::optional<std::string> file;
  if (paths.local_app_data) {
    // The path is made once per application-data folder, the one thing it depends on.
    const std::string& key = paths.local_app_data->native();
    bool known = false;
    {
      std::shared_lock lock(mu_);
      if (config_file_ && config_file_->first == key) {
        known = true;
        file = config_file_->second;
      }
    }
    if (!known) {
      // Computed without holding the lock, so two threads may both do it; the later one simply
      // overwrites the entry.
      auto made = config_file_path(paths);
      file = made ? std::optional<std::string>(made->native()) : std::nullopt;
      std::unique_lock lock(mu_);
      config_file_.emplace(key, file);
    }
  }
  if (!file) return vorn_get_app_dir(paths);
  // Stamped before the read: a change made meanwhile shows at the next request.
  const auto now = wall_clock_ns();
  const auto stamp = file_stamp(file->c_str());
  if (!stamp) return vorn_get_app_dir(paths);
  {
    std::shared_lock lock(mu_);
    if (app_dir_ && app_dir_->first == *stamp) return app_dir_->second;
  }
  auto value = vorn_get_app_dir(paths);
  // `now` was taken before the stamp and the read, so the stamp's age is judged from the earliest
  // moment. An unsettled answer is returned but not kept.
  if (!stamp_is_settled(*stamp, now)) return value;
  std::unique_lock lock(mu_);
  app_dir_.emplace(*stamp, value);
  return value;
}

Result<std::string> SettingsCache::local_library_path(const std::string& app_dir,
                                                      const std::string& library_id) {
  const auto now = wall_clock_ns();
  // Joined by hand: this runs for every request.
  std::string registry = app_dir;
  if (!registry.empty() && registry.back() != '/') registry += '/';
  registry += "libraries.json";
  const auto stamp = file_stamp(registry.c_str());
  if (!stamp) return vorn::local_library_path(app_dir, library_id);
  {
    std::shared_lock lock(mu_);
    auto it = libraries_.find(app_dir);
    if (it != libraries_.end() && it->second.first == *stamp) {
      auto found = it->second.second.find(library_id);
      if (found != it->second.second.end()) return found->second;
    }
  }
  // The slow lookup runs with no lock held, so other requests can go on reading the cache.
  auto value = vorn::local_library_path(app_dir, library_id);
  if (!stamp_is_settled(*stamp, now)) return value;
  std::unique_lock lock(mu_);
  auto it = libraries_.find(app_dir);
  // The entry is looked up again because another thread may have changed it since the shared lock
  // was given up. If the stamp differs, all ids remembered for this folder go at once, since they
  // came from another state of the registry.
  if (it == libraries_.end() || !(it->second.first == *stamp)) {
    it = libraries_.insert_or_assign(app_dir, std::make_pair(*stamp, Paths{})).first;
  }
  auto& entry = it->second;
  // Ids a caller made up must not grow the cache without bound.
  if (entry.second.size() >= 1024) entry.second.clear();
  // The result is stored without checking whether it succeeded, so a failed lookup is also
  // repeated from the cache until the registry changes.
  entry.second.insert_or_assign(library_id, value);
  return value;
}

// The shared pointer keeps the body alive for the caller even if store() removes the entry
// meanwhile. An outdated entry is only passed over here and stays until store() replaces or clears
// it.
std::shared_ptr<const std::string> DocumentReplyCache::find(const std::string& file,
                                                            const FileStamp& stamp) {
  std::shared_lock lock(mu_);
  auto it = entries_.find(file);
  if (it == entries_.end() || !(it->second.first == stamp)) return nullptr;
  return it->second.second;
}

void DocumentReplyCache::store(const std::string& file, const FileStamp& stamp, std::string body,
                               std::int64_t now_ns) {
  // Stamps of anything but regular files, unsettled stamps and oversized bodies are turned away
  // without an error; the next request just misses.
  if (!stamp.regular || !stamp_is_settled(stamp, now_ns) || body.size() > kMaxEntryBytes) return;
  auto kept = std::make_shared<const std::string>(std::move(body));
  std::unique_lock lock(mu_);
  if (auto it = entries_.find(file); it != entries_.end()) {
    // total_bytes_ must equal the sum of the stored body sizes. The old body is therefore
    // subtracted before the limit is checked, so replacing a document does not count it twice.
    total_bytes_ -= it->second.second->size();
    entries_.erase(it);
  }
  // Many large documents start the cache afresh rather than growing it without bound.
  if (total_bytes_ + kept->size() > kMaxTotalBytes) {
    entries_.clear();
    total_bytes_ = 0;
  }
  // The size has to be read before the pointer is moved into the map in the next statement.
  total_bytes_ += kept->size();
  entries_.emplace(file, std::make_pair(stamp, std::move(kept)));
}

std::variant<AuthorizedRequest, Refusal> authorize_library_request(const SettingsEnv& env,
                                                                   const RequestContext& ctx,
                                                                   const std::string& library_id,
                                                                   SettingsCache* cache) {
  auto app_dir = cache ? cache->app_dir(env.paths) : vorn_get_app_dir(env.paths);
  if (!app_dir) return Refusal{500, app_dir.message()};
  if (!app_dir->has_value()) return Refusal{500, "Vorn app directory not configured"};
  const std::string& dir = **app_dir;

  // A request that carries this header is judged by it alone: a wrong key ends in a refusal and
  // never falls through to the keyless path below, even for a local caller.
  if (const std::string* auth = ctx.headers.first("authorization")) {
    // The size test turns down a header with the prefix but no key. The comparison is
    // case-sensitive, so "bearer abc" gets 401 as well.
    if (!is_header_text(*auth) || auth->size() <= kBearer.size() || !auth->starts_with(kBearer)) {
      return Refusal{401, "Malformed Authorization header; expected `Bearer <accessKey>`"};
    }
    auto granted = authorize_access_key(dir, library_id, auth->substr(kBearer.size()), env);
    if (!granted) return Refusal{403, granted.message()};
    return AuthorizedRequest{granted->library_path, granted->participant.name,
                             granted->participant.id};
  }

  // Without a key all three must hold: the peer address is known, it is loopback, and the peer
  // runs as the same user.
  if (!ctx.peer_addr || !is_loopback_peer(*ctx.peer_addr) || !ctx.peer_is_same_user) {
    return Refusal{401, "Missing Authorization: Bearer <accessKey> header"};
  }
  auto path =
      cache ? cache->local_library_path(dir, library_id) : local_library_path(dir, library_id);
  if (!path) return Refusal{404, path.message()};
  // The name comes from the caller's own header, so it is only a label; the missing participant id
  // tells this case from a request with a key.
  return AuthorizedRequest{*path, caller_name_from_source(ctx.headers.first("x-vorn-source")),
                           std::nullopt};
}

}  // namespace vorn::http
