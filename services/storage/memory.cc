// "memory": a storage service kept in this process.
#include <mutex>

#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

// Keeps files and folders in one sorted map and serves the storage operations from it. The backend
// and every reader, writer, deleter and lister it hands out share one Tree, which therefore
// outlives the backend while any of them remains. Operations that touch the map take the tree's
// lock first, and Tree's own methods expect it to be held already. Contents are shared buffers, so
// reads and copies need not duplicate the bytes.
struct Node {
  bool dir = false;
  Buffer content;
  std::string etag;
  Timestamp modified;
};

// Paths are keys without a leading "/"; a folder's ends in "/"; the root always exists.
struct Tree {
  std::mutex lock;
  std::map<std::string, Node> nodes;
  // Counts writes and copies over the whole tree. Each takes the next number as its ETag, so
  // rewriting a file with the same bytes still changes its ETag.
  std::uint64_t writes = 0;

  Metadata meta_of(const Node& n) const {
    Metadata m;
    m.mode = n.dir ? EntryMode::kDir : EntryMode::kFile;
    // Folders report length 0 and carry no ETag.
    m.content_length = n.dir ? 0 : n.content.size();
    if (!n.dir) m.etag = n.etag;
    m.last_modified = n.modified;
    return m;
  }
  // For "a/b/c.txt" this adds "a/" and "a/b/"; for "a/b/" it adds only "a/", because a slash in
  // last position ends the loop and leaves the folder itself to the caller. Folders already
  // present keep their time.
  void make_parents(const std::string& path) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1)) {
      std::string folder = path.substr(0, slash + 1);
      if (!nodes.contains(folder)) nodes[folder] = Node{true, Buffer(), "", Timestamp::now()};
    }
  }
  bool parent_exists(const std::string& path) const {
    std::string parent = parent_path(path);
    return parent == "/" || nodes.contains(parent);
  }
};

Error not_found() { return Error(ErrorKind::kNotFound, "the item does not exist"); }

class MemoryReader : public Reader {
 public:
  MemoryReader(std::shared_ptr<Tree> tree, std::string path)
      : tree_(std::move(tree)), path_(std::move(path)) {}
  Result<ReadResult> read(const ByteRange& range) override {
    std::lock_guard guard(tree_->lock);
    auto it = tree_->nodes.find(path_);
    if (it == tree_->nodes.end() || it->second.dir) return not_found();
    const Buffer& all = it->second.content;
    // With 10 bytes stored, a suffix of 4 starts at 6, and a suffix of 20 is cut to 10 and starts
    // at 0. A suffix without a size counts as 0 and gives an empty result.
    std::uint64_t start =
        range.suffix ? all.size() - std::min(all.size(), range.size.value_or(0)) : range.offset;
    // A start equal to the size is allowed and yields no bytes; only one beyond it is an error.
    if (start > all.size()) {
      return Error(ErrorKind::kRangeNotSatisfied, "the range starts after the end");
    }
    std::uint64_t end =
        range.size && !range.suffix ? std::min(all.size(), start + *range.size) : all.size();
    // Hands over the whole slice on the first call and an empty buffer on later ones. The slice
    // holds its own reference to the bytes, so it can be read after the lock is released and even
    // after the file is overwritten or deleted.
    struct Once : BodyStream {
      explicit Once(Buffer b) : b(std::move(b)) {}
      Result<Buffer> next() override { return std::exchange(b, Buffer()); }
      Buffer b;
    };
    Metadata meta = tree_->meta_of(it->second);
    return ReadResult{meta, std::make_unique<Once>(all.slice(start, end))};
  }

 private:
  std::shared_ptr<Tree> tree_;
  std::string path_;
};

class MemoryWriter : public OneShotWriter {
 public:
  MemoryWriter(std::shared_ptr<Tree> tree, std::string path)
      : tree_(std::move(tree)), path_(std::move(path)) {}
  Result<Metadata> write_once(const Buffer& content) override {
    std::lock_guard guard(tree_->lock);
    // A file "a" and a folder "a/" are different keys, so the map alone would let both exist. This
    // check and the one in create_dir keep a name to one of them.
    if (tree_->nodes.contains(path_ + "/")) {
      return Error(ErrorKind::kIsADirectory, "a folder has that name");
    }
    tree_->make_parents(path_);
    Node& n = tree_->nodes[path_];
    n = Node{false, content, fmt::format("\"{}\"", ++tree_->writes), Timestamp::now()};
    return tree_->meta_of(n);
  }

 private:
  std::shared_ptr<Tree> tree_;
  std::string path_;
};

class MemoryDeleter : public OneShotDeleter {
 public:
  explicit MemoryDeleter(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}
  Result<void> delete_once(std::string path, const DeleteOptions&) override {
    std::lock_guard guard(tree_->lock);
    // Deleting "a" removes the file "a" and also "a/" with everything below it; deleting "a/"
    // leaves a file "a" alone. The added slash keeps "ab.txt" from matching. A path that is not
    // there counts as success.
    std::string folder = path.ends_with('/') ? path : path + "/";
    if (!path.ends_with('/')) tree_->nodes.erase(path);
    std::erase_if(tree_->nodes, [&](const auto& kv) { return kv.first.starts_with(folder); });
    return {};
  }

 private:
  std::shared_ptr<Tree> tree_;
};

class MemoryLister : public PageLister {
 public:
  MemoryLister(std::shared_ptr<Tree> tree, std::string path)
      : tree_(std::move(tree)), path_(std::move(path)) {}
  Result<void> next_page(PageContext& ctx) override {
    std::lock_guard guard(tree_->lock);
    // The root becomes an empty prefix, which every key starts with, and needs no existence check
    // because it has no node.
    std::string prefix = path_ == "/" ? "" : (path_.ends_with('/') ? path_ : path_ + "/");
    if (!prefix.empty() && !tree_->nodes.contains(prefix)) return not_found();
    Metadata self;
    self.mode = EntryMode::kDir;
    ctx.entries.emplace_back(path_, self);
    for (const auto& [key, node] : tree_->nodes) {
      if (!key.starts_with(prefix) || key == prefix) continue;
      std::string_view rest = std::string_view(key).substr(prefix.size());
      std::size_t slash = rest.find('/');
      // Keeps direct children only. Listing "a/" returns "a/b.txt" and "a/c/", whose one slash is
      // the last character, but skips "a/c/d.txt".
      if (slash != std::string_view::npos && slash + 1 != rest.size()) continue;
      ctx.entries.emplace_back(key, tree_->meta_of(node));
    }
    // Everything fits in one page, so there is no position to remember between calls.
    ctx.done = true;
    return {};
  }

 private:
  std::shared_ptr<Tree> tree_;
  std::string path_;
};

class MemoryBackend : public Backend {
 public:
  explicit MemoryBackend(std::string root) : root_(std::move(root)) {}

  std::string debug_text() const override {
    return fmt::format("MemoryBackend {{ root: \"{}\" }}", root_);
  }
  ServiceInfo info() const override { return ServiceInfo{"memory", root_, ""}; }
  Capability capability() const override {
    Capability c;
    c.stat = c.read = c.read_with_suffix_range = c.write = c.create_dir = c.delete_ = c.copy =
        c.rename = c.list = true;
    return c;
  }

  Result<void> create_dir(const Context&, const std::string& path) override {
    if (path == "/") return {};
    std::lock_guard guard(tree_->lock);
    // Dropping the last character turns "a/b/" into "a/b", the key a file of that name would have.
    // This relies on the path ending in a slash.
    if (tree_->nodes.contains(path.substr(0, path.size() - 1))) {
      return Error(ErrorKind::kNotADirectory, "a file has that name");
    }
    tree_->make_parents(path);
    if (!tree_->nodes.contains(path))
      tree_->nodes[path] = Node{true, Buffer(), "", Timestamp::now()};
    return {};
  }
  Result<Metadata> stat(const Context&, const std::string& path, const StatOptions&) override {
    std::lock_guard guard(tree_->lock);
    if (path == "/") return tree_->meta_of(Node{true, Buffer(), "", Timestamp{}});
    auto it = tree_->nodes.find(path);
    // The exact key is tried first, then the folder form, so "a" also finds "a/". A path given
    // with a slash never falls back to a file.
    if (it == tree_->nodes.end() && !path.ends_with('/')) it = tree_->nodes.find(path + "/");
    if (it == tree_->nodes.end()) return not_found();
    return tree_->meta_of(it->second);
  }
  Result<std::unique_ptr<Reader>> read(const Context&, const std::string& path,
                                       const ReadOptions&) override {
    return std::unique_ptr<Reader>(std::make_unique<MemoryReader>(tree_, path));
  }
  Result<std::unique_ptr<OneShotWriter>> write(const Context&, const std::string& path,
                                               const WriteOptions&) override {
    return std::unique_ptr<OneShotWriter>(std::make_unique<MemoryWriter>(tree_, path));
  }
  Result<std::unique_ptr<OneShotDeleter>> deleter(const Context&) override {
    return std::unique_ptr<OneShotDeleter>(std::make_unique<MemoryDeleter>(tree_));
  }
  Result<std::unique_ptr<PageLister>> list(const Context&, const std::string& path,
                                           const ListOptions&) override {
    return std::unique_ptr<PageLister>(std::make_unique<MemoryLister>(tree_, path));
  }
  Result<void> copy(const Context&, const std::string& from, const std::string& to,
                    const CopyOptions&) override {
    std::lock_guard guard(tree_->lock);
    auto it = tree_->nodes.find(from);
    if (it == tree_->nodes.end() || it->second.dir) return not_found();
    // A full copy of the node is taken before the map changes, which also makes copying a file
    // onto itself work: it gets a new ETag and time with the same content.
    Node copy = it->second;
    copy.etag = fmt::format("\"{}\"", ++tree_->writes);
    copy.modified = Timestamp::now();
    tree_->make_parents(to);
    tree_->nodes[to] = std::move(copy);
    return {};
  }
  Result<void> rename(const Context&, const std::string& from, const std::string& to,
                      const RenameOptions&) override {
    if (from == to) return {};
    std::lock_guard guard(tree_->lock);
    auto it = tree_->nodes.find(from);
    if (it == tree_->nodes.end() || it->second.dir) return not_found();
    // Unlike a copy, the moved node keeps its ETag and modification time. It is taken out before
    // the erase, which destroys what the iterator points to.
    Node moved = std::move(it->second);
    tree_->nodes.erase(it);
    tree_->make_parents(to);
    tree_->nodes[to] = std::move(moved);
    return {};
  }

 private:
  std::string root_;
  std::shared_ptr<Tree> tree_ = std::make_shared<Tree>();
};

}  // namespace

Result<Operator> build_memory_operator(const ServiceUri& uri) {
  std::string root = "/";
  // A missing or empty option means "/". Otherwise the normalized path gets a leading slash. The
  // root appears only in info and debug_text, and each operator starts with its own empty tree, so
  // two built with the same root share nothing.
  if (auto it = uri.options.find("root"); it != uri.options.end() && !it->second.empty()) {
    auto normal = normalize_path(it->second + "/");
    if (!normal) return std::move(normal).error();
    root = *normal == "/" ? "/" : "/" + *normal;
  }
  return Operator(std::make_shared<MemoryBackend>(std::move(root)));
}

}  // namespace vorn::storage
