// Open workbook sessions: the session folders and the five process-wide registries keyed by the
// session folder's path, each behind its own lock.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

// One process-wide map from session key to value; every access takes the lock once.
template <class V>
class Registry {
 public:
  // An existing value under `key` is replaced, and the old one is destroyed while the lock is
  // held.
  void insert(const std::string& key, V value) {
    std::lock_guard lock(mutex_);
    map_.insert_or_assign(key, std::move(value));
  }
  // Hands out a copy, so the caller works on it after the lock is gone. For the registries of
  // shared_ptr the copy also keeps the object alive when the session is closed meanwhile.
  std::optional<V> copy(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  // Changes the value under `key`, when there is one, under the lock.
  template <class Fn>
  void update(const std::string& key, Fn fn) {
    // `fn` runs with the mutex held, and std::mutex is not recursive: a callback that used the
    // same registry again would deadlock. A key that is absent stays absent, so an update cannot
    // bring back a closed session.
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it != map_.end()) fn(it->second);
  }
  bool contains(const std::string& key) {
    std::lock_guard lock(mutex_);
    return map_.count(key) != 0;
  }
  // Values are destroyed under the lock (a folder holder deletes its folder then).
  void erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    map_.erase(key);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return map_.size();
  }
  std::vector<std::string> keys() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, v] : map_) out.push_back(k);
    return out;
  }
  // The snapshot of shared_ptr values holds its own references, so the objects outlive an erase
  // that comes while the caller walks the list.
  std::vector<V> values() {
    std::lock_guard lock(mutex_);
    std::vector<V> out;
    for (const auto& [k, v] : map_) out.push_back(v);
    return out;
  }
  // Linear scan in the map's unspecified order. The first match wins, and `pred` runs under the
  // lock, so it must not use this registry.
  template <class Pred>
  std::optional<std::string> find_key(Pred pred) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : map_) {
      if (pred(v)) return k;
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, V> map_;
};

// A password that is wiped from memory when it is dropped.
class Secret {
 public:
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(const Secret&) = default;
  Secret(Secret&&) = default;
  Secret& operator=(const Secret&) = default;
  Secret& operator=(Secret&&) = default;
  ~Secret() {
    // Writing through a volatile pointer keeps the compiler from dropping the loop as dead stores
    // to a string that is about to be freed.
    volatile char* p = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Each registry is a function-local static: it is built on first use, which the language makes
// thread-safe, and does not depend on the initialisation order of other files.
Registry<SessionFileState>& session_hashes() {  // WORKBOOK_SESSION_HASHES
  static Registry<SessionFileState> r;
  return r;
}
// Holds the canonical path of the workbook file, not the spelling the caller used; lookups
// canonicalise their argument and compare it with this.
Registry<std::string>& session_paths() {  // WORKBOOK_SESSION_PATHS
  static Registry<std::string> r;
  return r;
}
Registry<Secret>& session_passwords() {  // WORKBOOK_SESSION_PASSWORDS
  static Registry<Secret> r;
  return r;
}
Registry<std::shared_ptr<const RemoteWorkbookSession>>& remote_sessions() {
  static Registry<std::shared_ptr<const RemoteWorkbookSession>> r;  // REMOTE_WORKBOOK_SESSIONS
  return r;
}
// The base each session's three-way save compares with.
Registry<std::shared_ptr<SessionBase>>& session_bases() {
  static Registry<std::shared_ptr<SessionBase>> r;
  return r;
}
// Being in this registry is what counts as open: session_folder_registered(), set_session_base()
// and check_session_writable() all ask it.
Registry<std::shared_ptr<platform::TempDir>>& session_dirs() {  // WORKBOOK_SESSION_DIRS
  static Registry<std::shared_ptr<platform::TempDir>> r;
  return r;
}

// Milliseconds since 1970, or -1 when stat fails or the time lies before 1970. 5 s and 250,000,000
// ns give 5 * 1000 + 250 = 5250; fractions of a millisecond are cut off.
std::int64_t mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// fs::canonical resolves links and needs the file to exist, so a missing file gives nullopt here
// instead of an exception.
std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return c;
}

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;

// FNV-1a: xor the byte in, then multiply, wrapping modulo 2^64. The running state goes in and
// comes out, so hashing "a" and then "b" from the returned state equals hashing "ab" at once;
// ConcurrentHash relies on that. The loop variable is unsigned because a negative char would be
// sign-extended and disturb the upper bits.
std::uint64_t fnv1a_update(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Gives the same value as a ConcurrentHash fed the same bytes, so results of the two can be
// compared.
std::uint64_t workbook_content_hash(std::string_view bytes) {
  return fnv1a_update(kFnvOffsetBasis, bytes);
}

// If the thread cannot be started, `worker_` stays non-joinable, and that is the sign extend(),
// settle() and get() use to choose the path without a worker.
ConcurrentHash::ConcurrentHash() : hash_(kFnvOffsetBasis) {
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: extend() hashes in the caller.
  }
}

// Only a view of `bytes` is kept while the worker runs, so the buffer has to stay in place until
// settle() or get() has returned.
ConcurrentHash::ConcurrentHash(std::string_view bytes) : ConcurrentHash() { extend(bytes); }

// Destroying a joinable std::thread ends the process, so the worker is joined here; after an
// earlier get() this does nothing more.
ConcurrentHash::~ConcurrentHash() { get(); }

// The worker's loop: sleep until bytes are pending or the end is announced, hash the pending part,
// publish the result. An end announced with bytes still pending does not cut the work short,
// because the return needs `hashed_` to have caught up with `given_`.
void ConcurrentHash::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return hashed_ < given_ || ended_; });
    if (hashed_ == given_) return;  // ended
    const std::string_view part(data_ + hashed_, given_ - hashed_);
    std::uint64_t h = hash_;
    // Hashing runs without the lock, so extend() can announce more bytes in the meantime without
    // waiting for this part.
    lock.unlock();
    h = fnv1a_update(h, part);
    lock.lock();
    hash_ = h;
    // Advances by the part just hashed and not to `given_`, which may have grown meanwhile. With
    // 100 of 300 bytes hashed, the part is 200 long; if extend() raises `given_` to 500 during it,
    // `hashed_` becomes 300 and the next round takes the other 200.
    hashed_ += part.size();
    changed_.notify_all();
  }
}

// `so_far` is all the data from its first byte, not just the new piece: after "abc", a call with
// "abcdef" adds only "def". The bytes given before must be unchanged, and the view must not be
// shorter than the last one. With a worker, this only announces the new end and returns.
void ConcurrentHash::extend(std::string_view so_far) {
  if (!worker_.joinable()) {
    // Without a worker the new tail is hashed right here, and `hashed_` and `given_` stay equal.
    hash_ = fnv1a_update(hash_, so_far.substr(given_));
    data_ = so_far.data();
    hashed_ = given_ = so_far.size();
    return;
  }
  std::lock_guard lock(mutex_);
  data_ = so_far.data();
  given_ = so_far.size();
  changed_.notify_all();
}

// Returns once the worker has hashed everything given so far. From then until the next extend() it
// reads nothing from the buffer, so the caller may move or reallocate it. Without a worker there
// is nothing to wait for.
void ConcurrentHash::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return hashed_ == given_ || !worker_.joinable(); });
}

// Ends the worker, which first finishes what is pending, and returns the final hash. After join()
// no other thread touches `hash_`, so it is read without the lock. A second call finds no joinable
// worker and returns the same value.
std::uint64_t ConcurrentHash::get() {
  if (worker_.joinable()) {
    {
      // The inner scope gives the lock back before join(); held any longer, it would keep the
      // worker from waking out of its wait, and both would hang.
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }
    worker_.join();
  }
  return hash_;
}

// Sixteen lower-case digits, zero-padded: 255 becomes "00000000000000ff".
std::string hash_hex(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

// The caller receives ownership: the unpacked folder exists as long as the returned TempDir, or
// whatever it is moved into.
Result<platform::TempDir> extract_to_temp_dir(std::string_view bytes,
                                              const std::optional<std::string>& password) {
  auto dir = platform::make_temp_dir();
  if (!dir) return std::move(dir).error();
  platform::TempDir holder = std::move(*dir);
  VORN_TRY(extract_zip_entries(bytes, password, holder.path()));  // the holder removes it
  return holder;
}

// Unpacks and checks first, registers last. Every failure returns before the first insert, so
// `dir` is still the owner and takes the folder with it, and no registry holds a half-open
// session. Returns the folder's path, the key for all registries.
Result<std::string> validate_and_register_session(std::string_view bytes,
                                                  const std::optional<std::string>& password) {
  auto dir = extract_to_temp_dir(bytes, password);
  if (!dir) return std::move(dir).error();
  // Taken now because `*dir` is moved from when the folder is registered.
  const std::string key = dir->path().string();
  const fs::path manifest = dir->path() / ".vorn" / "manifest.json";
  if (!metadata_readable(manifest)) {
    return make_error("No manifest found \xE2\x80\x94 this file may not be a valid Vorn workbook.");
  }
  auto text = read_file(manifest);
  if (!text) return std::move(text).error();
  auto probe = parse_record<ManifestIdProbe>(*text);
  if (!probe) return std::move(probe).error();
  if (!probe->id) {
    return make_error("This workbook uses an old, unsupported format and can no longer be opened.");
  }
  auto base = make_session_base(bytes, dir->path());
  if (!base) return std::move(base).error();
  session_dirs().insert(key, std::make_shared<platform::TempDir>(std::move(*dir)));
  session_bases().insert(key, std::move(*base));
  // Stored only when the caller gave one, so session_password() tells a session opened without a
  // password by nullopt.
  if (password) session_passwords().insert(key, Secret(*password));
  return key;
}

// Returns the key of the session already open for this file, or reads, unpacks and registers a new
// one. The file lock is held throughout, and the path, file state and base stamp are added once
// validate_and_register_session() has produced the key.
Result<std::string> vorn_open_workbook(const WorkbookEnv& env, const std::string& path,
                                       const std::optional<std::string>& password) {
  if (!metadata_readable(path)) return make_error("Workbook does not exist");
  // A row comment or an encryption of this file waits until the session is registered: it then
  // goes into the session, or into the file before it is read here.
  WorkbookFileLock file_lock(path);
  if (auto canonical = canonical_path(path)) {
    auto found = session_paths().find_key(
        [&](const std::string& stored) { return fs::path(stored) == *canonical; });
    // The same file reached through a link or another spelling has the same canonical path and so
    // gets the same session. If the path cannot be resolved, the lookup is skipped and the file is
    // read as new.
    if (found) {
      env.log("workbook.open.reused", fmt::format("path=\"{}\" session=\"{}\"", path, *found));
      return *found;
    }
  }
  // The hash is a serial pass over the whole file: it follows the read and then runs beside the
  // unpacking.
  ConcurrentHash hashing;
  auto file = FileBytes::read(path, &hashing);
  if (!file) return std::move(file).error();
  const std::string_view bytes = file->view();
  // Ends the hash before the bytes go, whichever way this returns.
  struct HashFirst {
    ConcurrentHash& hashing;
    // Locals are destroyed in reverse order: `hashing` is declared before `file` and would outlive
    // the bytes its worker reads. This guard, declared after `file`, joins the worker first, on
    // early returns and exceptions too.
    ~HashFirst() { hashing.get(); }
  } hash_first{hashing};
  auto key = validate_and_register_session(bytes, password);
  const std::uint64_t hash = hashing.get();
  if (!key) return key;
  // Without a canonical path the session still opens, but find_session_for_workbook() will not
  // find it.
  if (auto canonical = canonical_path(path)) session_paths().insert(*key, canonical->string());
  // What was opened and what was last seen on disk are the same bytes at this point, so both
  // hashes start out equal; store_session_seen_file() later moves only the seen pair.
  session_hashes().insert(*key, SessionFileState{hash, file->stamp(), hash});
  if (auto base = session_base(*key)) {
    // The stamp goes into a copy that then replaces the registered base, so an object already
    // handed out by session_base() does not change under its holder.
    auto described = std::make_shared<SessionBase>(*base);
    described->archive = file->stamp();  // the archive the base was read from is this file
    session_bases().insert(*key, std::move(described));
  }
  env.log("workbook.open", fmt::format("path=\"{}\" session=\"{}\" bytes={} hash={} mtime_ms={}",
                                       path, *key, bytes.size(), hash_hex(hash), mtime_ms(path)));
  return key;
}

// A missing manifest is an empty optional and not an error; one that is there but cannot be read
// or parsed is an error.
Result<std::optional<WorkbookManifest>> vorn_read_manifest(const std::string& temp_path) {
  const fs::path file = fs::path(temp_path) / ".vorn" / "manifest.json";
  if (!metadata_readable(file)) return std::optional<WorkbookManifest>();
  auto text = read_file(file);
  if (!text) return std::move(text).error();
  auto manifest = parse_record<WorkbookManifest>(*text);
  if (!manifest) return std::move(manifest).error();
  return std::optional<WorkbookManifest>(std::move(*manifest));
}

Status vorn_write_manifest(const std::string& temp_path, const WorkbookManifest& manifest) {
  // A session folder is always absolute; an empty or relative one would land in the working
  // directory.
  if (temp_path.empty() || !fs::path(temp_path).is_absolute()) {
    return make_error("Invalid file path");
  }
  // Has to come before create_directory(), or a write arriving after the close could put files
  // into a folder that no longer belongs to an open session.
  VORN_TRY(check_session_writable(temp_path));
  const fs::path dir = fs::path(temp_path) / ".vorn";
  std::error_code ec;
  // An existing folder is not an error for create_directory(). It makes one level only, which is
  // enough since check_session_writable() has found the parent to be a directory.
  fs::create_directory(dir, ec);
  if (ec) return make_error(fs_error(ec));
  return write_file_atomic(dir / "manifest.json", manifest_to_pretty(manifest));
}

namespace {

// The walk behind collect_document_files; links back to a folder being walked are skipped.
Status collect_walk(const fs::path& root, const fs::path& folder, std::vector<std::string>& out,
                    std::vector<fs::path>& chain) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(fs_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(fs_error(ec));
    const fs::path& path = it->path();
    // Skipped at every depth, not only directly below the root.
    if (path.filename() == ".vorn") continue;
    if (fs::is_directory(path, ec)) {
      fs::path real = fs::canonical(path, ec);
      if (ec) return make_error(fs_error(ec));
      // `chain` holds the real paths of the folders from the start down to the current one. A link
      // a/loop pointing at a resolves to an entry of the chain and is passed over, which ends the
      // recursion. Entries are popped after their walk, so a folder reached by two separate links
      // is listed under both.
      if (std::find(chain.begin(), chain.end(), real) != chain.end()) continue;
      chain.push_back(real);
      VORN_TRY(collect_walk(root, path, out, chain));
      chain.pop_back();
      continue;
    }
    // Relative to `root`, not to `folder`: walking root/doc-a yields "doc-a/content.md". The
    // computation is on the text alone, so a file below a linked folder keeps the link's name.
    std::string rel = path.lexically_relative(root).generic_string();
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
    out.push_back(std::move(rel));
  }
  // A failing increment() turns the iterator into the end iterator, so the loop simply stops; this
  // check is what tells a broken listing from a complete one.
  if (ec) return make_error(fs_error(ec));
  return {};
}

}  // namespace

// The chain starts with the folder's own real path, so a link back to the starting point is caught
// as well. Names are appended to `out`, which may be partly filled when an error comes back.
Status collect_document_files(const fs::path& root, const fs::path& folder,
                              std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<fs::path> chain{fs::canonical(folder, ec)};
  if (ec) return make_error(fs_error(ec));
  return collect_walk(root, folder, out, chain);
}

Result<std::vector<std::string>> vorn_scan_workbook_documents(const std::string& temp_path) {
  std::vector<std::string> out;
  // A session folder that is gone gives an empty list, not an error.
  if (!metadata_readable(temp_path)) return out;
  VORN_TRY(collect_document_files(temp_path, temp_path, out));
  return out;
}

// Nothing is written back to the workbook file. An unknown key is harmless, since erasing it does
// nothing. Each registry is locked on its own, so another thread can see the session gone from
// some and still present in others.
void vorn_close_workbook(const WorkbookEnv& env, const std::string& temp_path) {
  env.log("workbook.close", fmt::format("session=\"{}\"", temp_path));
  session_hashes().erase(temp_path);
  session_bases().erase(temp_path);
  session_dirs().erase(temp_path);  // deletes the folder
  session_passwords().erase(temp_path);
  session_paths().erase(temp_path);
  remote_sessions().erase(temp_path);
}

void vorn_close_all_workbooks(const WorkbookEnv& env) {
  // Counted before the registries are cleared, for the log line.
  const std::size_t open = session_dirs().size();
  env.log("workbook.close-all", fmt::format("open_sessions={}", open));
  session_hashes().clear();
  session_bases().clear();
  session_dirs().clear();
  session_passwords().clear();
  session_paths().clear();
  remote_sessions().clear();
}

std::optional<std::string> session_password(const std::string& key) {
  auto secret = session_passwords().copy(key);
  if (!secret) return std::nullopt;
  return secret->text();
}

// Replaces the whole state and leaves both hashes empty, so session_content_hash() gives nullopt
// until a hash is stored again.
void store_session_written_file(const std::string& key, std::optional<FileStamp> stamp) {
  session_hashes().insert(key, SessionFileState{std::nullopt, stamp, std::nullopt});
}

// Changes only what was last seen; `state.hash` keeps its value, and a session without a state
// gets none.
void store_session_seen_file(const std::string& key, std::optional<FileStamp> stamp,
                             std::uint64_t hash) {
  session_hashes().update(key, [&](SessionFileState& state) {
    state.seen = stamp;
    state.seen_hash = hash;
  });
}

std::shared_ptr<SessionBase> session_base(const std::string& key) {
  auto found = session_bases().copy(key);
  return found ? *found : nullptr;
}

// A base that arrives after the session was closed is dropped, since vorn_close_workbook() would
// no longer come by to erase it.
void set_session_base(const std::string& key, std::shared_ptr<SessionBase> base) {
  if (session_dirs().contains(key)) session_bases().insert(key, std::move(base));
}

std::optional<SessionFileState> session_file_state(const std::string& key) {
  return session_hashes().copy(key);
}

// nullopt has two causes: no state for this key, or a state stored by
// store_session_written_file(), which carries no hash.
std::optional<std::uint64_t> session_content_hash(const std::string& key) {
  auto state = session_hashes().copy(key);
  if (!state) return std::nullopt;
  return state->hash;
}

std::optional<std::string> session_workbook_path(const std::string& key) {
  return session_paths().copy(key);
}

// Keys are compared as text, so `key` must be spelled exactly as vorn_open_workbook() returned it.
bool session_folder_registered(const std::string& key) { return session_dirs().contains(key); }

// A missing folder is refused and a registered one accepted. An unregistered folder is refused
// when it lies in the temp root and accepted anywhere else. If the temp root cannot be had or
// resolved, the folder is accepted too.
Status check_session_writable(const std::string& content_dir) {
  std::error_code ec;
  if (!fs::is_directory(content_dir, ec)) return make_error(kSessionNotOpen);
  if (session_folder_registered(content_dir)) return {};
  // A folder where sessions live is written only while its session is open.
  auto root = platform::workbook_temp_root();
  if (!root) return {};
  const fs::path real_root = fs::canonical(*root, ec);
  if (ec) return {};
  const fs::path folder = fs::weakly_canonical(content_dir, ec);
  if (ec) return make_error(kSessionNotOpen);
  // Compares whole path components. With the root /tmp/vorn-1000, the folder /tmp/vorn-1000/ab
  // uses up the root and is refused, while /tmp/vorn-10001/ab differs in its second name and
  // passes, where a comparison of characters would take it for a match. Passing both ends copes
  // with a folder path shorter than the root.
  auto [r, f] = std::mismatch(real_root.begin(), real_root.end(), folder.begin(), folder.end());
  if (r == real_root.end()) return make_error(kSessionNotOpen);
  return {};
}

std::optional<std::string> find_session_for_workbook(const std::string& path) {
  // Exact after canonicalisation: on this system Plans.vorn and plans.vorn are two files, and a
  // case-blind match would put a comment into the other one's session.
  auto canonical = canonical_path(path);
  // A file that no longer exists cannot be resolved, so its session is not found by path even
  // while it is still open.
  if (!canonical) return std::nullopt;
  return session_paths().find_key(
      [&](const std::string& stored) { return fs::path(stored) == *canonical; });
}

void set_remote_workbook_session(const std::string& key,
                                 std::shared_ptr<const RemoteWorkbookSession> session) {
  remote_sessions().insert(key, std::move(session));
}

std::shared_ptr<const RemoteWorkbookSession> remote_workbook_session(const std::string& key) {
  auto found = remote_sessions().copy(key);
  return found ? *found : nullptr;
}

// Removes old session and base folders directly below `root` and returns how many went. The
// registries know this process only; a folder used by another process is kept by its age alone.
std::size_t sweep_stale_workbook_sessions_in(const fs::path& root,
                                             std::chrono::system_clock::time_point now) {
  // In use here: the open sessions' folders and the folders of their bases.
  std::vector<fs::path> in_use;
  // Folders are later compared by their spelled path, so `root` must be written the way the
  // session keys are.
  for (const auto& key : session_dirs().keys()) in_use.emplace_back(key);
  for (const auto& base : session_bases().values()) {
    if (base && base->dir) in_use.push_back(base->dir->path());
  }
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return 0;
  const auto cutoff = now - std::chrono::seconds(kStaleSessionAgeSecs);
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code e2;
    // Real folders only: a link is never followed into someone else's tree.
    if (!entry.is_directory(e2) || entry.is_symlink(e2)) continue;
    // A session folder holds a manifest; a session's base is named by its prefix.
    const bool base = entry.path().filename().string().starts_with(kBaseFolderPrefix);
    // A base folder is known by its name and needs no manifest; any other folder without one is
    // not taken for a session and stays.
    if (!base && !fs::is_regular_file(entry.path() / ".vorn" / "manifest.json", e2)) continue;
    if (std::find(in_use.begin(), in_use.end(), entry.path()) != in_use.end()) continue;
    auto written = entry.last_write_time(e2);
    if (e2) continue;
    // The file clock may count from another epoch, so the time is converted before it is compared
    // with the system-clock cutoff.
    if (std::chrono::file_clock::to_sys(written) > cutoff) continue;
    fs::remove_all(entry.path(), e2);
    // A folder that could not be removed completely is not counted, and the sweep goes on with the
    // next.
    if (!e2) ++removed;
  }
  return removed;
}

std::size_t sweep_stale_workbook_sessions() {
  auto root = platform::workbook_temp_root();
  if (!root) return 0;
  return sweep_stale_workbook_sessions_in(*root, std::chrono::system_clock::now());
}

}  // namespace vorn::workbook
