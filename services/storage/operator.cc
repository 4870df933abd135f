// The operator: path normalisation, option checks against the declared capabilities, refusals
// made before any request, the simulation of recursive listing, and the error context of
// every operation.
#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {

// ---- Backend defaults: an operation a service does not offer ----

Result<void> Backend::create_dir(const Context&, const std::string&) { return unsupported_error(); }
// read_stream also calls stat to learn a file's size when suffix ranges are not declared, without
// consulting cap.stat. A service that offers read but not read_with_suffix_range therefore needs
// its own stat.
Result<Metadata> Backend::stat(const Context&, const std::string&, const StatOptions&) {
  return unsupported_error();
}
Result<std::unique_ptr<Reader>> Backend::read(const Context&, const std::string&,
                                              const ReadOptions&) {
  return unsupported_error();
}
Result<std::unique_ptr<OneShotWriter>> Backend::write(const Context&, const std::string&,
                                                      const WriteOptions&) {
  return unsupported_error();
}
// The deleter is obtained without a path; the path and its options arrive with delete_once.
Result<std::unique_ptr<OneShotDeleter>> Backend::deleter(const Context&) {
  return unsupported_error();
}
Result<std::unique_ptr<PageLister>> Backend::list(const Context&, const std::string&,
                                                  const ListOptions&) {
  return unsupported_error();
}
Result<void> Backend::copy(const Context&, const std::string&, const std::string&,
                           const CopyOptions&) {
  return unsupported_error();
}
Result<void> Backend::rename(const Context&, const std::string&, const std::string&,
                             const RenameOptions&) {
  return unsupported_error();
}
Result<PresignedRequest> Backend::presign(const Context&, const std::string&, Operation,
                                          std::chrono::seconds) {
  return unsupported_error();
}

// These names appear in error texts, through decorator and unsupported_option, so renaming one
// changes what callers see.
std::string_view operation_name(Operation op) {
  switch (op) {
    case Operation::kStat:
      return "stat";
    case Operation::kRead:
      return "read";
    case Operation::kWrite:
      return "write";
    case Operation::kList:
      return "list";
    case Operation::kCreateDir:
      return "create_dir";
    case Operation::kDelete:
      return "delete";
    case Operation::kCopy:
      return "copy";
    case Operation::kRename:
      return "rename";
    case Operation::kPresign:
      return "presign";
  }
  // Reached only for a value outside the enumerators. With no default label above, a compiler that
  // warns about unhandled enumerators can point out a new one.
  return "unknown";
}

// The queue must not be empty: there is no check before items_[head_]. The entry is moved out and
// head_ steps past it, so nothing shifts; slots before head_ are spent.
Entry EntryQueue::pop_front() {
  Entry e = std::move(items_[head_++]);
  // With three entries head_ goes 1, 2, 3; at 3 it equals the size, so the vector is cleared,
  // keeping its capacity, and head_ returns to 0. The next page then fills from the front.
  if (head_ == items_.size()) {
    items_.clear();
    head_ = 0;
  }
  return e;
}

Entry::Entry(std::string p, Metadata m)
    : path(p.empty() ? std::string(1, '/') : std::move(p)), metadata(std::move(m)) {}

namespace {

Error unsupported_option(Operation op, std::string_view option) {
  return Error(ErrorKind::kUnsupported,
               fmt::format("the service does not support {} with {}", operation_name(op), option));
}

// The first option that is set but not declared, as an error.
struct OptionCheck {
  // Used for one call only: the operation goes into the message, and failure stays empty while
  // every option checked so far is acceptable.
  Operation op;
  std::optional<Error> failure;
  // Returns itself so that checks chain. Their order matters, because the first failure is kept
  // and later ones are ignored.
  OptionCheck& check(bool set, bool declared, std::string_view option) {
    if (set && !declared && !failure) failure = unsupported_option(op, option);
    return *this;
  }
};

}  // namespace

// ---- Streams, writers and listers ----

ReadStream::ReadStream(Metadata metadata, std::unique_ptr<BodyStream> body)
    : metadata_(std::move(metadata)), body_(std::move(body)) {}

// A failure is passed on as the body reports it; Operator::read adds operation, service and path
// itself.
Result<Buffer> ReadStream::next() { return body_->next(); }

Writer::Writer(std::unique_ptr<OneShotWriter> inner, std::function<Error(Error)> decorate)
    : inner_(std::move(inner)), decorate_(std::move(decorate)) {}

// held_ being set is what marks the writer as used, so even an empty buffer counts as the one
// piece. This refusal carries no operation or path, as decorate_ is applied in close alone.
Result<void> Writer::write(Buffer content) {
  if (held_) return Error(ErrorKind::kUnsupported, "the writer takes its content in one piece");
  held_ = std::move(content);
  return {};
}

Result<Metadata> Writer::close() {
  // held_ is left in place after the upload, so another close, for instance after a failure, sends
  // the same content again.
  auto meta = inner_->write_once(held_ ? *held_ : Buffer());
  if (!meta) return decorate_(std::move(meta).error());
  return meta;
}

// Until close runs, none of the content has been handed to inner_, so forgetting it is enough.
void Writer::abort() { held_.reset(); }

Lister::Lister(std::shared_ptr<Backend> backend, Context ctx, std::string path, ListOptions options,
               std::function<Error(Error)> decorate)
    : backend_(std::move(backend)),
      ctx_(std::move(ctx)),
      options_(std::move(options)),
      decorate_(std::move(decorate)) {
  // Only queues the starting folder. Nothing is requested until the first next(), so a failure to
  // open the listing surfaces there.
  folders_.push_back(std::move(path));
}

// Needs a non-empty folders_, which next() checks first. On success pages_ is set and page_ is
// blank, the state in which next() starts fetching.
Result<void> Lister::open_next_folder() {
  // Kept for the whole folder, because next() compares entry paths with it to recognise the
  // folder's own entry.
  current_folder_ = std::move(folders_.front());
  folders_.pop_front();
  // The change goes into a copy: options_.recursive must stay true, since next() reads it to know
  // that it has to walk subfolders.
  ListOptions one_level = options_;
  // Without native support the layer walks the folders itself, one level at a time.
  if (!backend_->capability().list_with_recursive) one_level.recursive = false;
  auto pages = backend_->list(ctx_, current_folder_, one_level);
  if (!pages) return decorate_(std::move(pages).error());
  pages_ = std::move(*pages);
  // Token, entries and done flag all start over. A done flag left from the previous folder would
  // end this one before its first page was fetched.
  page_ = PageContext{};
  return {};
}

// Each turn of the loop does one step: open a folder, hand out a buffered entry, fetch a page, or
// close the finished folder. It returns as soon as it has an entry, an error or the end.
Result<std::optional<Entry>> Lister::next() {
  bool simulate = options_.recursive && !backend_->capability().list_with_recursive;
  for (;;) {
    if (!pages_) {
      // A success holding no entry means the end; calling again gives the same answer.
      if (folders_.empty()) return std::optional<Entry>();
      if (auto opened = open_next_folder(); !opened) return std::move(opened).error();
    }
    if (!page_.entries.empty()) {
      Entry entry = page_.entries.pop_front();
      // A service may list the folder itself among its contents. The match is exact, so the
      // service has to spell the path as it was given, with the trailing "/".
      bool self = entry.path == current_folder_;
      if (simulate && self && !first_folder_) continue;  // already handed out as a child
      // Subfolders join the back of the queue, so the walk goes level by level: listing "a/" that
      // holds "a/b/" and "a/x.txt" returns both, and only then opens "a/b/". Without the self test
      // the starting folder would be queued again and its children returned twice.
      if (simulate && !self && entry.metadata.is_dir()) folders_.push_back(entry.path);
      return std::optional<Entry>(std::move(entry));
    }
    // Looked at only once the buffered entries are used up, because the last page can set done and
    // carry entries together. A page with no entries that is not done simply leads to another
    // fetch.
    if (!page_.done) {
      if (auto page = pages_->next_page(page_); !page) return decorate_(std::move(page).error());
      continue;
    }
    // A null pages_ sends the next turn to the following queued folder, or to the end if there is
    // none.
    pages_.reset();
    first_folder_ = false;
  }
}

// ---- The operator ----

Operator::Operator(std::shared_ptr<Backend> backend, std::shared_ptr<const net::Client> http)
    : backend_(std::move(backend)) {
  // Without a client given, the operator makes one of its own. Copies of the operator, and the
  // listers it creates, share it through ctx_.
  ctx_.http = http ? std::move(http) : std::make_shared<const net::Client>();
}

// Builds the function that completes an error. Everything is captured by value, since Writer and
// Lister keep the function and may outlive the operator. The callers pass the path as it was
// typed, not the normalised one, so errors show the caller's own text.
std::function<Error(Error)> Operator::decorator(Operation op, std::string path) const {
  std::string scheme = backend_->info().scheme;
  return [op, scheme = std::move(scheme), path = std::move(path)](Error e) {
    e.with_operation(std::string(operation_name(op)));
    e.with_context("service", scheme);
    // two_paths passes an empty path here and adds "from" and "to" instead.
    if (!path.empty()) e.with_context("path", path);
    return e;
  };
}

Result<Metadata> Operator::stat(std::string_view raw, const StatOptions& o) const {
  auto decorate = decorator(Operation::kStat, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  Capability cap = backend_->capability();
  OptionCheck c{Operation::kStat, std::nullopt};
  // The first check stands for the operation itself: it counts as set when the service lacks stat
  // and is never declared, so it fails exactly then and wins over the option checks that follow.
  // The other operations use the same form.
  c.check(!cap.stat, false, "stat")
      .check(o.if_match.has_value(), cap.stat_with_if_match, "if_match")
      .check(o.if_none_match.has_value(), cap.stat_with_if_none_match, "if_none_match")
      .check(o.if_modified_since.has_value(), cap.stat_with_if_modified_since, "if_modified_since")
      .check(o.if_unmodified_since.has_value(), cap.stat_with_if_unmodified_since,
             "if_unmodified_since")
      .check(o.version.has_value(), cap.stat_with_version, "version");
  if (c.failure) return decorate(std::move(*c.failure));
  auto meta = backend_->stat(ctx_, *path, o);
  if (!meta) return decorate(std::move(meta).error());
  return meta;
}

Result<ReadStream> Operator::read_stream(std::string_view raw, const ReadOptions& given) const {
  auto decorate = decorator(Operation::kRead, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  // The root normalises to "/", so reading "" or "/" is refused here too.
  if (path->ends_with('/')) {
    return decorate(Error(ErrorKind::kIsADirectory, "read path is a directory"));
  }
  Capability cap = backend_->capability();
  // A copy, because the range may be rewritten below before it reaches the backend.
  ReadOptions o = given;
  OptionCheck c{Operation::kRead, std::nullopt};
  c.check(!cap.read, false, "read")
      .check(o.if_match.has_value(), cap.read_with_if_match, "if_match")
      .check(o.if_none_match.has_value(), cap.read_with_if_none_match, "if_none_match")
      .check(o.if_modified_since.has_value(), cap.read_with_if_modified_since, "if_modified_since")
      .check(o.if_unmodified_since.has_value(), cap.read_with_if_unmodified_since,
             "if_unmodified_since")
      .check(o.version.has_value(), cap.read_with_version, "version");
  if (c.failure) return decorate(std::move(*c.failure));
  // Placed after the option checks, so an undeclared option is still refused for an empty range.
  // No request is made, which means a missing file is not noticed here.
  if (o.range.size && *o.range.size == 0) {
    // Nothing to fetch: an empty range has no Range header form.
    Metadata empty;
    empty.mode = EntryMode::kFile;
    empty.content_length = 0;
    struct Empty : BodyStream {
      Result<Buffer> next() override { return Buffer(); }
    };
    return ReadStream(std::move(empty), std::make_unique<Empty>());
  }
  // Turns "the last N bytes" into an offset range using the file's size: for 1000 bytes and the
  // last 200, n is 200 and the range is 200 bytes from 800. Taking the minimum keeps total - n
  // from wrapping below zero: the last 200 of a 50-byte file become 50 bytes from 0.
  if (o.range.suffix && !cap.read_with_suffix_range) {
    auto meta = backend_->stat(ctx_, *path, StatOptions{});
    if (!meta) return decorate(std::move(meta).error());
    std::uint64_t total = meta->content_length.value_or(0);
    std::uint64_t n = std::min(total, o.range.size.value_or(0));
    o.range = ByteRange::of(total - n, n);
  }
  auto reader = backend_->read(ctx_, *path, o);
  if (!reader) return decorate(std::move(reader).error());
  // The reader is destroyed when this function returns, while the body lives on in the ReadStream.
  // A service's body must therefore own whatever it needs and not point back into its reader.
  auto result = (*reader)->read(o.range);
  if (!result) return decorate(std::move(result).error());
  return ReadStream(std::move(result->metadata), std::move(result->body));
}

// Collects the pieces of read_stream until an empty buffer marks the end. Errors from read_stream
// are already complete and pass unchanged; those met while reading pieces are completed here.
Result<Buffer> Operator::read(std::string_view raw, const ReadOptions& o) const {
  auto stream = read_stream(raw, o);
  if (!stream) return std::move(stream).error();
  Buffer all;
  for (;;) {
    auto piece = stream->next();
    if (!piece) return decorator(Operation::kRead, std::string(raw))(std::move(piece).error());
    if (piece->empty()) break;
    all.append(*piece);
  }
  // Catches a body that ends early without reporting an error: asking for 5 bytes from offset 10
  // and receiving 3 fails with expect 5 and actual 3. A range without a size has nothing to
  // compare with.
  if (o.range.size && all.size() != *o.range.size) {
    return decorator(Operation::kRead, std::string(raw))(
        Error(ErrorKind::kUnexpected, "reader got unexpected data size")
            .with_context("expect", *o.range.size)
            .with_context("actual", all.size()));
  }
  return all;
}

Result<Writer> Operator::writer(std::string_view raw, const WriteOptions& o) const {
  auto decorate = decorator(Operation::kWrite, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  if (path->ends_with('/')) {
    return decorate(Error(ErrorKind::kIsADirectory, "write path is a directory"));
  }
  Capability cap = backend_->capability();
  OptionCheck c{Operation::kWrite, std::nullopt};
  c.check(!cap.write, false, "write")
      .check(o.append, cap.write_can_append, "append")
      .check(o.content_type.has_value(), cap.write_with_content_type, "content_type")
      .check(o.content_disposition.has_value(), cap.write_with_content_disposition,
             "content_disposition")
      .check(o.content_encoding.has_value(), cap.write_with_content_encoding, "content_encoding")
      .check(o.cache_control.has_value(), cap.write_with_cache_control, "cache_control")
      .check(o.if_match.has_value(), cap.write_with_if_match, "if_match")
      .check(o.if_none_match.has_value(), cap.write_with_if_none_match, "if_none_match")
      .check(o.if_not_exists, cap.write_with_if_not_exists, "if_not_exists")
      .check(o.user_metadata.has_value(), cap.write_with_user_metadata, "user_metadata");
  if (c.failure) return decorate(std::move(*c.failure));
  auto inner = backend_->write(ctx_, *path, o);
  if (!inner) return decorate(std::move(inner).error());
  // The writer takes decorate along, so that a failure at close names the same operation and path.
  return Writer(std::move(*inner), std::move(decorate));
}

Result<Metadata> Operator::write(std::string_view path, Buffer content,
                                 const WriteOptions& o) const {
  auto w = writer(path, o);
  if (!w) return std::move(w).error();
  // A fresh writer holds nothing yet, so its single write is accepted; the content is uploaded by
  // close, whose metadata is the result.
  if (auto ok = w->write(std::move(content)); !ok) return std::move(ok).error();
  return w->close();
}

Result<Lister> Operator::lister(std::string_view raw, const ListOptions& o) const {
  auto decorate = decorator(Operation::kList, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  Capability cap = backend_->capability();
  OptionCheck c{Operation::kList, std::nullopt};
  // The recursive option is not checked: where it is not declared, Lister walks the folders
  // itself.
  c.check(!cap.list, false, "list")
      .check(o.limit.has_value(), cap.list_with_limit, "limit")
      .check(o.start_after.has_value(), cap.list_with_start_after, "start_after")
      .check(o.versions, cap.list_with_versions, "versions")
      .check(o.deleted, cap.list_with_deleted, "deleted");
  if (c.failure) return decorate(std::move(*c.failure));
  // The lister shares the backend and so stays usable after this operator is gone.
  return Lister(backend_, ctx_, std::move(*path), o, std::move(decorate));
}

// Runs the lister to its end and keeps all entries in memory. An error part way drops the entries
// gathered so far; callers who want them should use lister.
Result<std::vector<Entry>> Operator::list(std::string_view path, const ListOptions& o) const {
  auto l = lister(path, o);
  if (!l) return std::move(l).error();
  std::vector<Entry> out;
  for (;;) {
    auto entry = l->next();
    if (!entry) return std::move(entry).error();
    if (!*entry) return out;
    out.push_back(std::move(**entry));
  }
}

Result<void> Operator::create_dir(std::string_view raw) const {
  auto decorate = decorator(Operation::kCreateDir, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  // Checked after normalisation, which keeps a trailing "/", so "a/b" is refused while "a//b/"
  // passes as "a/b/".
  if (!path->ends_with('/')) {
    return decorate(Error(ErrorKind::kNotADirectory, "create_dir path must end with \"/\""));
  }
  if (!backend_->capability().create_dir) return decorate(unsupported_error());
  auto done = backend_->create_dir(ctx_, *path);
  if (!done) return decorate(std::move(done).error());
  return {};
}

Result<void> Operator::remove(std::string_view raw, const DeleteOptions& o) const {
  auto decorate = decorator(Operation::kDelete, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  // The root is the whole library: never removed through a path that names nothing.
  if (*path == "/") {
    // Blank input, "/" and "///" all normalise to "/", so comparing the normalised path catches
    // each of them before a deleter is requested.
    return decorate(Error(ErrorKind::kPermissionDenied, "deleting the root folder is refused"));
  }
  Capability cap = backend_->capability();
  OptionCheck c{Operation::kDelete, std::nullopt};
  c.check(!cap.delete_, false, "delete")
      .check(o.version.has_value(), cap.delete_with_version, "version");
  if (c.failure) return decorate(std::move(*c.failure));
  auto deleter = backend_->deleter(ctx_);
  if (!deleter) return decorate(std::move(deleter).error());
  auto done = (*deleter)->delete_once(*path, o);
  if (!done) return decorate(std::move(done).error());
  return {};
}

namespace {

// The refusals shared by copy and rename, in their order.
Result<void> check_two_files(const std::string& from, const std::string& to) {
  // A folder is recognised by its trailing "/" alone, so this also refuses the root, and no
  // request is needed to find out.
  if (from.ends_with('/')) return Error(ErrorKind::kIsADirectory, "from path is a directory");
  if (to.ends_with('/')) return Error(ErrorKind::kIsADirectory, "to path is a directory");
  // Both paths are normalised by now, so "/a//b.txt" and "a/b.txt" count as the same file.
  if (from == to) return Error(ErrorKind::kIsSameFile, "from and to paths are same");
  return {};
}

}  // namespace

// The common course of copy and rename, which supply only their option check and backend call.
// Path refusals come before the capability check: copying a file onto itself reports kIsSameFile
// even on a service without copy.
Result<void> Operator::two_paths(
    Operation op, std::string_view raw_from, std::string_view raw_to,
    const std::function<std::optional<Error>(const Capability&)>& check,
    const std::function<Result<void>(const std::string&, const std::string&)>& run) const {
  auto decorate = decorator(op, std::string());
  auto with_paths = [&](Error e) {
    return decorate(std::move(e))
        .with_context("from", std::string(raw_from))
        .with_context("to", std::string(raw_to));
  };
  auto from = normalize_path(raw_from);
  if (!from) return with_paths(std::move(from).error());
  auto to = normalize_path(raw_to);
  if (!to) return with_paths(std::move(to).error());
  if (auto checked = check_two_files(*from, *to); !checked) {
    return with_paths(std::move(checked).error());
  }
  if (auto refused = check(backend_->capability())) return with_paths(std::move(*refused));
  auto done = run(*from, *to);
  if (!done) return with_paths(std::move(done).error());
  return {};
}

Result<void> Operator::copy(std::string_view from, std::string_view to,
                            const CopyOptions& o) const {
  return two_paths(
      Operation::kCopy, from, to,
      [&](const Capability& cap) {
        OptionCheck c{Operation::kCopy, std::nullopt};
        c.check(!cap.copy, false, "copy")
            .check(o.if_not_exists, cap.copy_with_if_not_exists, "if_not_exists")
            .check(o.if_match.has_value(), cap.copy_with_if_match, "if_match")
            .check(o.source_version.has_value(), cap.copy_with_source_version, "source_version");
        // Empty when nothing was refused, which lets two_paths go on to the backend call.
        return c.failure;
      },
      [&](const std::string& f, const std::string& t) { return backend_->copy(ctx_, f, t, o); });
}

Result<void> Operator::rename(std::string_view from, std::string_view to,
                              const RenameOptions& o) const {
  return two_paths(
      Operation::kRename, from, to,
      [&](const Capability& cap) {
        OptionCheck c{Operation::kRename, std::nullopt};
        c.check(!cap.rename, false, "rename")
            .check(o.if_not_exists, cap.rename_with_if_not_exists, "if_not_exists");
        return c.failure;
      },
      [&](const std::string& f, const std::string& t) { return backend_->rename(ctx_, f, t, o); });
}

Result<PresignedRequest> Operator::presign(std::string_view raw, Operation operation,
                                           std::chrono::seconds expire) const {
  auto decorate = decorator(Operation::kPresign, std::string(raw));
  auto path = normalize_path(raw);
  if (!path) return decorate(std::move(path).error());
  // Only presign itself is checked here; whether the requested operation can be signed is left to
  // the backend. Errors name presign as the operation, not the one being signed.
  if (!backend_->capability().presign) return decorate(unsupported_error());
  auto signed_request = backend_->presign(ctx_, *path, operation, expire);
  if (!signed_request) return decorate(std::move(signed_request).error());
  return signed_request;
}

}  // namespace vorn::storage
