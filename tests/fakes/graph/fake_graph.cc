// The fake Graph server: an in-memory drive behind the URL forms the SharePoint service uses.
#include "tests/fakes/graph/fake_graph.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include "fmt/format.h"
#include "nlohmann/json.hpp"

namespace vorn::fakes {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Lower-cases `name` before the lookup, because handle() stores header names in lower case;
// "If-Match" is therefore found under "if-match". A missing header and one with an empty value
// both give "", so has_header() is the way to tell them apart.
std::string LoggedRequest::header(std::string_view name) const {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), ::tolower);
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

bool LoggedRequest::has_header(std::string_view name) const {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), ::tolower);
  return headers.contains(key);
}

namespace {

// A file or folder of the drive. The tree is held twice, as `parent` in the child and as name ->
// id in the parent's `children`, and an operation that changes one has to change the other.
struct Item {
  std::string id;
  std::string name;
  bool folder = false;
  std::string parent;
  // Immutable and shared: replacing a file points this at a new string and leaves the old one
  // alone. An answer being sent after the lock is released therefore keeps the bytes it started
  // with, and copies of a file cost no extra memory.
  std::shared_ptr<const std::string> content = std::make_shared<const std::string>();
  // Part of the eTag, so it has to go up with each change that should make an older If-Match fail.
  int version = 1;
  std::string modified;
  std::map<std::string, std::string> children;  // name -> id
};

// An upload in progress. The length of `data` is also the offset at which the next fragment has to
// start, so no separate position is kept.
struct Session {
  std::string path;
  std::string secret;
  std::string data;
};

// A copy that has been accepted but is carried out only by a later poll, in monitor(). It holds
// ids, not pointers, since source or parent may be deleted between the start and that poll.
struct CopyJob {
  int polls_left = 0;
  std::string source;
  std::string parent;
  std::string name;
  // Taken from `fail_copies` when the job starts, so switching that flag later does not change
  // jobs already running.
  bool fail = false;
  std::string result;
  bool finished = false;
  bool failed = false;
};

// What a handler answers; written to the connection in one place so that faults can cut it.
struct Answer {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  // A file's bytes, served with the server's range handling.
  std::shared_ptr<const std::string> content;
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer json_answer(int status, const Json& body) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

Answer graph_error(int status, std::string_view code, std::string_view message) {
  return json_answer(status, Json{{"error", {{"code", code}, {"message", message}}}});
}

// The current UTC time with milliseconds. Seconds and milliseconds come from one clock reading, so
// they cannot disagree around a change of second; gmtime_r fills a local struct, which matters
// because requests run on several threads.
std::string now_text() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// Turns %XX into the byte it names, so "a%20b" becomes "a b". A '%' without two hex digits after
// it is kept as it stands, and '+' is not turned into a space.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound makes sure both digits exist: in "%20" the index is 0 and 0 + 2 < 3 holds, while
    // in "%2" it does not and the '%' is copied literally.
    if (s[i] == '%' && i + 2 < s.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Decodes the URL alphabet ('-' and '_' for 62 and 63) without padding. For "TWE" the first two
// characters give 12 bits, of which 8 make 'M'; the third brings the count to 10, giving 'a', and
// the last 2 bits are dropped.
std::string base64_url_decode(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = value(c);
    // A marker in place of an error, also reached by a padding '='. It starts with a control
    // character, so the comparison with the folder URL in resolve_share() does not match it.
    if (v < 0) return std::string("\x01invalid");
    // High bits that are shifted out of `acc` were already written; at most 12 bits are pending at
    // a time, so 32 are plenty.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Empty segments are dropped, so "/a//b/" and "a/b" both give {"a", "b"}, and "" or "/" gives an
// empty list. Callers can therefore pass paths with or without a leading slash.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!seg.empty()) out.emplace_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

// The drive, the tokens and the two HTTP servers behind FakeGraph. A request goes through
// handle(), which routes it, logs it, applies a fault if one is waiting, lets answer_graph() or
// answer_content() work on the drive, and passes the Answer to write(). The Graph host hands out
// URLs of the content host for uploads, downloads and copy polls.
struct FakeGraph::State {
  Options options;
  // Guards the drive, the tokens, the log, the faults and the switches. The drive and answer
  // methods below do not take it themselves: handle() and FakeGraph's methods hold it around them.
  // It is not recursive, so code running under it must not call back into a FakeGraph method that
  // locks.
  mutable std::mutex lock;
  // Items by id. A std::map keeps references to its elements valid while others are inserted or
  // erased, and the methods below rely on that when they hold an Item& across add().
  std::map<std::string, Item> items;
  // One counter for items, upload sessions, copy jobs and issued tokens, so the numbers of items
  // alone can have gaps.
  std::uint64_t next_id = 1;
  // Accepted bearer tokens and when they run out; an empty optional means no expiry.
  std::map<std::string, std::optional<Clock::time_point>> tokens;
  // Refresh tokens not yet used, each with the lifetime in seconds of the access token it will
  // buy.
  std::map<std::string, std::uint64_t> refresh_tokens;
  std::map<std::string, Session> sessions;
  std::map<std::string, CopyJob> jobs;
  std::map<std::string, std::shared_ptr<const std::string>> raw;
  std::vector<Fault> faults;
  std::vector<LoggedRequest> log;
  // Atomic because handle() reads it and set_latency() writes it without the lock.
  std::atomic<long long> latency_ms{0};
  bool fail_copies = false;
  Paging paging = Paging::kNormal;
  bool replacing_uploads_200 = false;
  bool every_share = false;

  httplib::Server graph;
  httplib::Server content;
  int graph_port = 0;
  int content_port = 0;
  std::thread graph_thread;
  std::thread content_thread;

  // Fixed ids for the two items made by the constructor. They do not come from new_id(), so URLs
  // and lookups can name them without a search.
  static constexpr const char* kRoot = "root";
  static constexpr const char* kAnchor = "anchor";

  std::string graph_root() const { return fmt::format("http://127.0.0.1:{}/v1.0", graph_port); }
  std::string content_base() const { return fmt::format("http://127.0.0.1:{}", content_port); }

  // ---- The drive ----

  std::string new_id() { return fmt::format("01ITEM{:06}", next_id++); }

  // Null when there is no such id. The pointer stays good until that item itself is removed.
  Item* find(const std::string& id) {
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
  }

  Item* child(Item& folder, const std::string& name) {
    auto it = folder.children.find(name);
    return it == folder.children.end() ? nullptr : find(it->second);
  }

  // The item `rel` below `base` (an empty `rel` is `base` itself).
  Item* walk(const std::string& base, std::string_view rel) {
    // Null as soon as a level is missing or a file stands where a folder is needed; only the last
    // segment may be a file. With "docs/a.txt" below the anchor, "docs" has to be a folder while
    // "a.txt" can be either.
    Item* at = find(base);
    for (const std::string& seg : split_path(rel)) {
      if (at == nullptr || !at->folder) return nullptr;
      at = child(*at, seg);
    }
    return at;
  }

  // Puts a new item into the map and links it from `parent`. It does not look for an existing
  // entry: with a name already taken the link would be overwritten and the old item left in
  // `items` without a way to reach it, so callers check with child() first.
  Item& add(Item& parent, const std::string& name, bool folder) {
    Item it;
    it.id = new_id();
    it.name = name;
    it.folder = folder;
    it.parent = parent.id;
    it.modified = now_text();
    parent.children[name] = it.id;
    // Kept apart because `it` is moved from in the next step and its id can no longer be read
    // there.
    std::string id = it.id;
    items.emplace(id, std::move(it));
    return items.at(id);
  }

  // Deletes an item with everything below it, children first; an unknown id is ignored.
  void remove(const std::string& id) {
    Item* it = find(id);
    if (it == nullptr) return;
    // Walks a copy of the children, since each nested call erases its own entry from the map of
    // this item, which would invalidate the loop's iterator.
    for (const auto& [name, cid] : std::map<std::string, std::string>(it->children)) remove(cid);
    if (Item* parent = find(it->parent)) parent->children.erase(it->name);
    items.erase(id);
  }

  // The folder `rel` below the anchor, created level by level when missing.
  Item* make_folders(std::string_view rel) {
    Item* at = find(kAnchor);
    for (const std::string& seg : split_path(rel)) {
      Item* next = child(*at, seg);
      if (next == nullptr) next = &add(*at, seg, true);
      // A file in the way ends the walk with null. No folder has been created by then: below a
      // folder that was just added there is nothing to collide with.
      if (!next->folder) return nullptr;
      at = next;
    }
    return at;
  }

  // The path from the drive root, without the root's own name: "" for the root, "/Lib" for the
  // anchor and "/Lib/docs/a.txt" for a file in its folder "docs".
  std::string path_of(const Item& it) const {
    std::string out;
    const Item* at = &it;
    while (at->id != kRoot) {
      out = "/" + at->name + out;
      auto parent = items.find(at->parent);
      if (parent == items.end()) break;
      at = &parent->second;
    }
    return out;
  }

  // For a folder, the sum over everything below it, worked out anew on each call. A child id that
  // is missing from `items` makes at() throw, so links have to be kept exact.
  std::uint64_t size_of(const Item& it) const {
    if (!it.folder) return it.content->size();
    std::uint64_t total = 0;
    for (const auto& [name, id] : it.children) total += size_of(items.at(id));
    return total;
  }

  // Id and version in quotes, for example "{01ITEM000001},1" with the quotes included.
  // if_match_fails() compares the whole text, so a client has to send it back unchanged.
  std::string etag_of(const Item& it) const {
    return fmt::format("\"{{{}}},{}\"", it.id, it.version);
  }

  Json item_json(const Item& it) const {
    Json j;
    j["@odata.context"] = "fake";
    j["id"] = it.id;
    j["name"] = it.name;
    j["eTag"] = etag_of(it);
    j["cTag"] = fmt::format("\"c:{{{}}},{}\"", it.id, it.version);
    j["createdDateTime"] = it.modified;
    j["lastModifiedDateTime"] = it.modified;
    j["size"] = size_of(it);
    j["webUrl"] = "https://contoso.sharepoint.com/fake" + path_of(it);
    Json parent = {{"driveId", options.drive_id}, {"driveType", "documentLibrary"}};
    // The root has no parent, so its reference carries only the drive's id and type.
    if (!it.parent.empty()) {
      parent["id"] = it.parent;
      const Item& p = items.at(it.parent);
      parent["path"] = "/drive/root:" + path_of(p);
    }
    j["parentReference"] = parent;
    if (it.folder) {
      j["folder"] = {{"childCount", it.children.size()}};
    } else {
      j["file"] = {{"mimeType", "application/octet-stream"}, {"hashes", {{"quickXorHash", "x"}}}};
    }
    return j;
  }

  // ---- Answers per operation ----

  Answer resolve_share(const std::string& share) {
    if (every_share && share.starts_with("u!")) return json_answer(200, item_json(*find(kAnchor)));
    if (!share.starts_with("u!") || base64_url_decode(share.substr(2)) != options.folder_url) {
      return graph_error(404, "itemNotFound", "The sharing link no longer exists.");
    }
    return json_answer(200, item_json(*find(kAnchor)));
  }

  // One page of a folder in name order, the order of the children map. The skip token is simply
  // the number of children already served, so a change to the folder between two pages shifts what
  // the next one holds.
  Answer list_children(Item& folder, const httplib::Request& req) {
    if (!folder.folder) return graph_error(400, "invalidRequest", "The item is not a folder.");
    std::size_t top = static_cast<std::size_t>(options.default_page_size);
    if (req.has_param("$top")) top = std::stoul(req.get_param_value("$top"));
    std::size_t skip =
        req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
    Json page;
    page["value"] = Json::array();
    std::size_t index = 0;
    for (const auto& [name, id] : folder.children) {
      if (index >= skip && index < skip + top) page["value"].push_back(item_json(items.at(id)));
      ++index;
    }
    // With 5 children and a page size of 2 the pages start at 0, 2 and 4; at 4 the sum 6 is not
    // below 5 and the link is left out. With paging other than kNormal there is a link on each
    // page, even past the end.
    if (skip + top < folder.children.size() || paging != Paging::kNormal) {
      // kCircular points the link back at the page just served, so a client that follows it gets
      // the same page again; otherwise it moves on by `top`.
      const std::size_t next = paging == Paging::kCircular ? skip : skip + top;
      page["@odata.nextLink"] = fmt::format(
          "{}/drives/{}/items/{}/children?$select=id,name,lastModifiedDateTime,eTag,size,"
          "parentReference,folder,file&$top={}&$skiptoken={}",
          graph_root(), options.drive_id, folder.id, top, next);
    }
    return json_answer(200, page);
  }

  // Answers 201 for a new folder and 200 for one that is already there, which keeps its contents
  // whatever the conflict behaviour says. Only a file of that name is a conflict, and "replace"
  // deletes it.
  Answer create_folder(Item& parent, const std::string& body) {
    // Parsing without exceptions: malformed text yields a discarded value, for which is_object()
    // is false, so bad JSON and JSON of the wrong shape end in the same 400.
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("folder")) {
      return graph_error(400, "invalidRequest", "Invalid request body.");
    }
    std::string name = j["name"];
    if (Item* existing = child(parent, name)) {
      if (existing->folder) return json_answer(200, item_json(*existing));
      if (j.value("@microsoft.graph.conflictBehavior", "fail") != "replace") {
        return graph_error(409, "nameAlreadyExists", "An item with that name exists.");
      }
      remove(existing->id);
    }
    return json_answer(201, item_json(add(parent, name, true)));
  }

  // Moves, renames or both: a missing parent id keeps the folder and a missing name keeps the
  // name. The item keeps its id, but its version goes up, so an eTag read before the move no
  // longer matches.
  Answer move(Item& item, const httplib::Request& req) {
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object()) return graph_error(400, "invalidRequest", "Invalid request body.");
    Item* target = find(item.parent);
    if (j.contains("parentReference") && j["parentReference"].contains("id")) {
      target = find(j["parentReference"]["id"].get<std::string>());
    }
    if (target == nullptr || !target->folder) {
      return graph_error(404, "itemNotFound", "The target folder does not exist.");
    }
    std::string name = j.value("name", item.name);
    bool replace = req.get_param_value("@microsoft.graph.conflictBehavior") == "replace";
    // Finding the item itself under the target name is no conflict; without the id check a move to
    // its own place would be refused, or with "replace" would delete the item.
    if (Item* existing = child(*target, name); existing != nullptr && existing->id != item.id) {
      if (!replace) return graph_error(409, "nameAlreadyExists", "An item with that name exists.");
      remove(existing->id);
    }
    // Uses the old parent and the old name, so it has to come before both are overwritten.
    find(item.parent)->children.erase(item.name);
    item.parent = target->id;
    item.name = name;
    item.version++;
    item.modified = now_text();
    target->children[name] = item.id;
    return json_answer(200, item_json(item));
  }

  // True when the request must be refused with 412. Without If-Match nothing is checked; "*" asks
  // only that the item exists; another value has to equal the current eTag, and a missing item
  // fails in either case.
  bool if_match_fails(const httplib::Request& req, const Item* existing) {
    if (!req.has_header("If-Match")) return false;
    std::string wanted = req.get_header_value("If-Match");
    return existing == nullptr || (wanted != "*" && wanted != etag_of(*existing));
  }

  // Stores a file at `rel` below the anchor; 201 for a new one, 200 for a replaced one.
  Answer store(const std::string& rel, std::shared_ptr<const std::string> bytes) {
    std::vector<std::string> segs = split_path(rel);
    if (segs.empty()) return graph_error(400, "invalidRequest", "No file name.");
    std::string name = segs.back();
    segs.pop_back();
    std::string folder_rel;
    for (const auto& s : segs) folder_rel += "/" + s;
    // Missing folders on the way are created, so an upload to "/a/b/c.txt" needs neither "a" nor
    // "a/b" beforehand.
    Item* folder = make_folders(folder_rel);
    if (folder == nullptr) return graph_error(409, "nameAlreadyExists", "A file is in the way.");
    Item* existing = child(*folder, name);
    if (existing != nullptr && existing->folder) {
      return graph_error(409, "nameAlreadyExists", "A folder has that name.");
    }
    int status = existing ? 200 : 201;
    // A replaced file keeps its id and gets a higher version, so the same item shows a new eTag; a
    // new file starts at version 1.
    Item& it = existing ? *existing : add(*folder, name, false);
    if (existing) it.version++;
    it.content = std::move(bytes);
    it.modified = now_text();
    return json_answer(status, item_json(it));
  }

  // Checks the precondition now and only remembers the path: the file is created or replaced when
  // the last fragment arrives, and If-Match is not looked at again then.
  Answer create_upload_session(const std::string& rel, const httplib::Request& req) {
    Item* existing = walk(kAnchor, rel);
    if (if_match_fails(req, existing)) {
      return graph_error(412, "preconditionFailed", "The ETag does not match.");
    }
    Json j = Json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("item")) {
      return graph_error(400, "invalidRequest", "Invalid request body.");
    }
    std::string id = fmt::format("s{}", next_id++);
    Session s;
    s.path = rel;
    // Sent as `tempauth` in the upload URL and compared on each fragment, standing in for the
    // bearer token that the content host refuses.
    s.secret = fmt::format("SECRET-{}", id);
    sessions[id] = s;
    return json_answer(
        200,
        Json{{"uploadUrl", fmt::format("{}/upload/{}?tempauth={}", content_base(), id, s.secret)},
             {"expirationDateTime", "2099-01-01T00:00:00Z"},
             {"nextExpectedRanges", Json::array({"0-"})}});
  }

  // Takes the fragments strictly in order. For 10 bytes sent as "bytes 0-4/10" and "bytes 5-9/10",
  // the first gives 202 with "5-" as the next range, and the second completes the data and stores
  // the file.
  Answer upload_fragment(const std::string& id, const httplib::Request& req, std::string& body) {
    auto it = sessions.find(id);
    if (it == sessions.end() || req.get_param_value("tempauth") != it->second.secret) {
      return graph_error(404, "itemNotFound", "The upload session does not exist.");
    }
    Session& s = it->second;
    std::uint64_t first = 0, last = 0, total = 0;
    std::string range = req.get_header_value("Content-Range");
    // Both ends are inclusive, so 0-4 has to come with 4 - 0 + 1 = 5 bytes of body. The order
    // check comes before the subtraction, which would wrap around for unsigned values.
    if (std::sscanf(range.c_str(), "bytes %lu-%lu/%lu", &first, &last, &total) != 3 ||
        last < first || last - first + 1 != body.size() || last >= total) {
      return graph_error(400, "invalidRequest", "Bad Content-Range.");
    }
    // A repeated, overlapping or skipping fragment gets 416, and the session stays as it was, so
    // the client can go on from the right offset.
    if (first != s.data.size()) {
      return graph_error(416, "invalidRange", "The fragment does not continue the upload.");
    }
    // One allocation for the announced size, instead of growing and copying the data with each
    // fragment.
    if (s.data.empty()) s.data.reserve(total);
    s.data += body;
    if (s.data.size() < total) {
      return json_answer(202,
                         Json{{"expirationDateTime", "2099-01-01T00:00:00Z"},
                              {"nextExpectedRanges", Json::array({fmt::format("{}-", last + 1)})}});
    }
    auto bytes = std::make_shared<const std::string>(std::move(s.data));
    // Copied out because `s` refers into the map entry that the erase destroys.
    std::string path = s.path;
    sessions.erase(it);
    Answer a = store(path, std::move(bytes));
    // store() says 200 for a replaced file; Graph may say so too, or 201 for every upload.
    if (!(replacing_uploads_200 && a.status == 200)) a.status = 201;
    return a;
  }

  // Only registers the job and answers 202 with the URL to poll. Whether the name is free is not
  // checked here but when the job finishes.
  Answer start_copy(Item& source, const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("parentReference") || !j["parentReference"].contains("id")) {
      return graph_error(400, "invalidRequest", "Invalid request body.");
    }
    Item* parent = find(j["parentReference"]["id"].get<std::string>());
    if (parent == nullptr || !parent->folder) {
      return graph_error(400, "invalidRequest", "The target folder does not exist.");
    }
    CopyJob job;
    job.polls_left = options.copy_polls_in_progress;
    job.source = source.id;
    job.parent = parent->id;
    job.name = j.value("name", source.name);
    job.fail = fail_copies;
    std::string id = fmt::format("job-{}", next_id++);
    jobs[id] = job;
    Answer a;
    a.status = 202;
    a.headers.emplace_back("Location", fmt::format("{}/monitor/{}", content_base(), id));
    return a;
  }

  // Copies an item and everything below it under new ids, starting at version 1. File bytes are
  // shared with the source, which works because they are never modified in place.
  std::string deep_copy(const Item& source, Item& parent, const std::string& name) {
    Item& copy = add(parent, name, source.folder);
    copy.content = source.content;
    std::string copy_id = copy.id;
    for (const auto& [child_name, cid] : std::map<std::string, std::string>(source.children)) {
      Item src = items.at(cid);
      deep_copy(src, items.at(copy_id), child_name);
    }
    return copy_id;
  }

  // The polls drive the copy; nothing happens in the background. With 2 polls in progress
  // configured, the first two get 202 and the third does the work and reports the outcome. A
  // client that stops polling leaves the copy undone.
  Answer monitor(const std::string& id) {
    auto it = jobs.find(id);
    if (it == jobs.end()) return graph_error(404, "itemNotFound", "No such job.");
    CopyJob& job = it->second;
    if (!job.finished && job.polls_left > 0) {
      --job.polls_left;
      return json_answer(
          202,
          Json{{"operation", "itemCopy"}, {"percentageComplete", 42.5}, {"status", "inProgress"}});
    }
    // Runs once per job: `finished` is set first, and later polls repeat the stored outcome
    // without copying again.
    if (!job.finished) {
      job.finished = true;
      Item* source = find(job.source);
      Item* parent = find(job.parent);
      // Source and target are looked up now, so one deleted since the start makes the job fail,
      // and so does a name taken in the meantime. All of these report the same error code.
      if (job.fail || source == nullptr || parent == nullptr ||
          child(*parent, job.name) != nullptr) {
        job.failed = true;
      } else {
        job.result = deep_copy(*source, *parent, job.name);
      }
    }
    if (job.failed) {
      return json_answer(
          200,
          Json{{"operation", "itemCopy"},
               {"percentageComplete", 0.0},
               {"status", "failed"},
               {"error",
                {{"code", "nameAlreadyExists"}, {"message", "The copy could not be completed."}}}});
    }
    return json_answer(200, Json{{"operation", "itemCopy"},
                                 {"percentageComplete", 100.0},
                                 {"resourceId", job.result},
                                 {"status", "completed"}});
  }

  Answer content_of(const Item& it) {
    if (it.folder) return graph_error(404, "itemNotFound", "A folder has no content.");
    Answer a;
    a.type = "application/octet-stream";
    a.content = it.content;
    a.headers.emplace_back("ETag", etag_of(it));
    return a;
  }

  // ---- Requests ----

  bool authorised(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return false;
    auto it = tokens.find(auth.substr(7));
    if (it == tokens.end()) return false;
    return !it->second || Clock::now() < *it->second;
  }

  // Trades a refresh token for a new pair. The old one is erased, so using it a second time gives
  // invalid_grant; the new one inherits the lifetime, so a chain of refreshes keeps the same
  // expires_in.
  Answer token(const httplib::Request& req) {
    if (req.get_param_value("grant_type") != "refresh_token") {
      return json_answer(400, Json{{"error", "unsupported_grant_type"}});
    }
    auto it = refresh_tokens.find(req.get_param_value("refresh_token"));
    if (it == refresh_tokens.end()) {
      return json_answer(400, Json{{"error", "invalid_grant"},
                                   {"error_description", "AADSTS70000: The grant is invalid."}});
    }
    std::uint64_t expires_in = it->second;
    refresh_tokens.erase(it);
    // The counter is raised only on the next line, so both tokens of a pair carry the same number.
    std::string access = fmt::format("access-{}", next_id);
    std::string refresh = fmt::format("refresh-{}", next_id++);
    tokens[access] = Clock::now() + std::chrono::seconds(expires_in);
    refresh_tokens[refresh] = expires_in;
    return json_answer(200, Json{{"token_type", "Bearer"},
                                 {"scope", "Sites.ReadWrite.All"},
                                 {"expires_in", expires_in},
                                 {"access_token", access},
                                 {"refresh_token", refresh}});
  }

  // Which operation a request of the Graph host is, and what it addresses.
  struct Route {
    std::string op = "Unknown";
    std::string base;  // item id the URL starts from
    std::string rel;   // path below it, decoded ("" for the item itself)
    bool by_path = false;
    std::string share;
  };

  // Splits the raw path into operation, start item and relative path.
  // "/v1.0/drives/d/items/anchor:/docs/a%20b.txt:/content" with GET gives DownloadContent, base
  // "anchor" and rel "/docs/a b.txt". What does not fit, including a known path with another
  // method, keeps the op "Unknown".
  static Route route_graph(const std::string& method, std::string_view path) {
    Route r;
    if (path.starts_with("/identity/") && path.ends_with("/oauth2/v2.0/token")) {
      if (method == "POST") r.op = "Token";
      return r;
    }
    constexpr std::string_view kShares = "/v1.0/shares/";
    if (path.starts_with(kShares) && path.ends_with("/driveItem")) {
      // The 10 is the length of "/driveItem"; what remains between prefix and suffix is the share
      // token.
      r.share = std::string(path.substr(kShares.size(), path.size() - kShares.size() - 10));
      if (method == "GET") r.op = "ResolveShare";
      return r;
    }
    constexpr std::string_view kDrives = "/v1.0/drives/";
    if (!path.starts_with(kDrives)) return r;
    std::string_view rest = path.substr(kDrives.size());
    std::size_t items = rest.find("/items/");
    if (items == std::string_view::npos) return r;
    rest = rest.substr(items + 7);
    // The base id ends at ':' when a path follows, at '/' when an action follows, and at the end
    // of the string for the item itself.
    std::size_t end = rest.find_first_of(":/");
    r.base = percent_decode(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string action;
    if (rest.starts_with(":")) {
      r.by_path = true;
      std::string_view p = rest.substr(1);
      // The last ":/" separates the action from the path. Decoding waits until after this cut, so
      // a colon written as %3A in a name is not taken for the separator.
      std::size_t colon = p.rfind(":/");
      if (colon != std::string_view::npos && colon > 0) {
        action = std::string(p.substr(colon + 2));
        p = p.substr(0, colon);
      }
      r.rel = percent_decode(p);
    } else if (rest.starts_with("/")) {
      action = std::string(rest.substr(1));
    }
    if (action.empty()) {
      if (method == "GET") r.op = "GetItem";
      if (method == "DELETE") r.op = "DeleteItem";
      if (method == "PATCH") r.op = "MoveItem";
    } else if (action == "children") {
      if (method == "GET") r.op = "ListChildren";
      if (method == "POST") r.op = "CreateFolder";
    } else if (action == "content") {
      if (method == "GET") r.op = "DownloadContent";
      if (method == "PUT") r.op = "UploadContent";
    } else if (action == "createUploadSession" && method == "POST") {
      r.op = "CreateUploadSession";
    } else if (action == "copy" && method == "POST") {
      r.op = "CopyItem";
    }
    return r;
  }

  // Carries out a routed request with the lock held. The order matters: the token request comes
  // first because it has no bearer token yet, and authorisation comes before the check for unknown
  // requests, so an unauthorised client gets 401 for those too.
  Answer answer_graph(const Route& r, const httplib::Request& req, std::string& body) {
    if (r.op == "Token") return token(req);
    if (!authorised(req)) {
      Answer a =
          graph_error(401, "InvalidAuthenticationToken", "Access token is empty or expired.");
      a.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"fake\", error=\"invalid_token\"");
      return a;
    }
    if (r.op == "ResolveShare") return resolve_share(r.share);
    if (r.op == "Unknown") return graph_error(400, "invalidRequest", "Unknown request.");
    if (r.base != kAnchor && find(r.base) == nullptr) {
      return graph_error(404, "itemNotFound", "The resource could not be found.");
    }
    // Uploads are handled before the general lookup below, because their target may not exist yet
    // and would get a 404 there.
    if (r.op == "UploadContent") {
      Item* existing = walk(r.base, r.rel);
      if (if_match_fails(req, existing)) {
        return graph_error(412, "preconditionFailed", "The ETag does not match.");
      }
      // The bytes are moved, not copied. For a PUT they are in `body`, as the handler in start()
      // reads them itself; the POST and PATCH operations parse `req.body`.
      return store(r.rel, std::make_shared<const std::string>(std::move(body)));
    }
    if (r.op == "CreateUploadSession") return create_upload_session(r.rel, req);
    if (r.op == "CreateFolder") {
      Item* parent = walk(r.base, r.rel);
      if (parent == nullptr)
        return graph_error(404, "itemNotFound", "The parent folder does not exist.");
      return create_folder(*parent, req.body);
    }
    Item* item = walk(r.base, r.rel);
    if (item == nullptr)
      return graph_error(404, "itemNotFound", "The resource could not be found.");
    if (r.op == "GetItem") return json_answer(200, item_json(*item));
    if (r.op == "ListChildren") return list_children(*item, req);
    if (r.op == "DeleteItem") {
      // The root has to stay, since path_of() climbs to it and the anchor hangs below it.
      if (item->id == kRoot) return graph_error(403, "accessDenied", "The drive root stays.");
      remove(item->id);
      Answer a;
      a.status = 204;
      a.type.clear();
      return a;
    }
    if (r.op == "MoveItem") return move(*item, req);
    if (r.op == "CopyItem") return start_copy(*item, req.body);
    if (r.op == "DownloadContent") {
      // With redirects on, a file is served in two steps: a 302 to the content host, where the
      // signature in the URL replaces the bearer token. A folder falls through to content_of() and
      // its 404.
      if (options.redirect_downloads && !item->folder) {
        Answer a;
        a.status = 302;
        a.type.clear();
        a.headers.emplace_back(
            "Location", fmt::format("{}/download/{}?sig=SECRET-DL", content_base(), item->id));
        return a;
      }
      return content_of(*item);
    }
    return graph_error(400, "invalidRequest", "Unknown request.");
  }

  // Sorts the content host's requests by prefix and method. The names are also what faults and
  // log_of() match against, so renaming one affects both.
  static std::string route_content(const std::string& method, std::string_view path) {
    if (path.starts_with("/download/") && method == "GET") return "Download";
    if (path.starts_with("/upload/") && method == "PUT") return "UploadFragment";
    if (path.starts_with("/monitor/") && method == "GET") return "MonitorCopy";
    if (path.starts_with("/raw/") && (method == "GET" || method == "PUT")) return "Raw";
    return "Unknown";
  }

  Answer answer_content(const std::string& op, std::string_view path, const httplib::Request& req,
                        std::string& body) {
    // These URLs carry their own credential; a bearer token has no business here.
    if (req.has_header("Authorization")) {
      return graph_error(401, "unauthenticated", "This host does not take Authorization headers.");
    }
    // Everything after the second slash, so "/raw/a/b" gives "a/b". For a path without a second
    // slash find() returns npos, npos + 1 wraps to 0, and the id is the whole path instead of an
    // exception.
    std::string id(path.substr(path.find('/', 1) + 1));
    if (op == "Download") {
      Item* item = find(id);
      if (item == nullptr || req.get_param_value("sig") != "SECRET-DL") {
        return graph_error(404, "itemNotFound", "No such download.");
      }
      return content_of(*item);
    }
    if (op == "UploadFragment") return upload_fragment(id, req, body);
    if (op == "MonitorCopy") return monitor(id);
    if (op == "Raw") {
      if (req.method == "PUT") {
        raw[id] = std::make_shared<const std::string>(std::move(body));
        Answer a;
        a.status = 201;
        return a;
      }
      auto it = raw.find(id);
      if (it == raw.end()) return graph_error(404, "itemNotFound", "No such file.");
      Answer a;
      a.type = "application/octet-stream";
      a.content = it->second;
      return a;
    }
    return graph_error(400, "invalidRequest", "Unknown request.");
  }

  // ---- The connection side ----

  std::optional<Fault> take_fault(const std::string& op) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->op != op || it->times == 0) continue;
      // Copied before the erase, which would destroy the entry.
      Fault f = *it;
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return f;
    }
    return std::nullopt;
  }

  // The part of `size` bytes that a Range header asks for, as [first, end); none when the
  // header does not parse.
  static std::optional<std::pair<std::uint64_t, std::uint64_t>> range_of(const std::string& header,
                                                                         std::uint64_t size) {
    unsigned long long a = 0, b = 0;
    // A suffix range, the last `a` bytes: "bytes=-500" of 1000 gives [500, 1000). Asking for more
    // than there is gives the whole, as min() keeps the subtraction from wrapping.
    if (std::sscanf(header.c_str(), "bytes=-%llu", &a) == 1) {
      return std::make_pair(size - std::min<std::uint64_t>(a, size), size);
    }
    int n = std::sscanf(header.c_str(), "bytes=%llu-%llu", &a, &b);
    // The header's end is inclusive and the result's is not, hence the + 1: "bytes=0-99" gives [0,
    // 100). An end beyond the data is cut to `size`; the start is not, and write() answers 416 for
    // it.
    if (n == 2) return std::make_pair(std::uint64_t{a}, std::min<std::uint64_t>(b + 1, size));
    if (n == 1) return std::make_pair(std::uint64_t{a}, size);
    return std::nullopt;
  }

  // Sends `bytes[first, end)` chunked: the server's own range handling cuts any body with a
  // length when the request has a Range header, so ranged answers never give it one.
  static void send_chunked(std::shared_ptr<const std::string> bytes, std::uint64_t first,
                           std::uint64_t end, const std::string& type, httplib::Response& res) {
    // The callback runs after this function has returned, so it holds its own share of the bytes.
    res.set_chunked_content_provider(
        type, [bytes, first, end](std::size_t offset, httplib::DataSink& sink) {
          std::uint64_t at = first + offset;
          if (at >= end) {
            sink.done();
            return true;
          }
          // At most 1 MiB per call; the server calls again with a higher offset until the end is
          // reached.
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, 1 << 20));
          return sink.write(bytes->data() + at, n);
        });
  }

  // A body that never ends, until the client goes away or the fake stops.
  void write_endless(const Fault& fault, httplib::Response& res) {
    res.status = fault.status == 0 ? 200 : fault.status;
    for (const auto& [k, v] : fault.headers) res.set_header(k, v);
    auto piece = std::make_shared<const std::string>(std::size_t{64} << 10, 'x');
    auto provider = [this, piece](std::size_t, httplib::DataSink& sink) {
      // Returning false breaks off the transfer. Without the look at `stopping`, a client that
      // keeps reading would hold a server thread for good and stop() could not finish.
      return !stopping.load() && sink.write(piece->data(), piece->size());
    };
    if (fault.endless == Fault::Endless::kChunked) {
      res.set_chunked_content_provider("application/json", provider);
    } else {
      // Sent without a length and without chunking, so the client cannot tell from the headers
      // where the body should end.
      res.set_content_provider("application/json", provider);
    }
  }

  // Turns an Answer into the response; it uses no State and runs without the lock. A file with a
  // Range header becomes 200, 206 or 416 whatever `a.status` says. Ranged answers are sent whole:
  // `short_body` takes effect only without a Range header.
  static void write(const Answer& a, bool short_body, const httplib::Request& req,
                    httplib::Response& res) {
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    bool ranged = req.has_header("Range");
    if (a.content && ranged) {
      std::uint64_t size = a.content->size();
      auto range = range_of(req.get_header_value("Range"), size);
      // An empty file has no byte to serve, so the next test would refuse even "bytes=0-"; a range
      // starting at 0 gets a plain 200 with an empty body instead.
      if (size == 0 && range && range->first == 0) {
        res.status = 200;
        res.set_content("", a.type);
      } else if (!range || range->first >= size || range->first >= range->second) {
        res.status = 416;
        res.set_header("Content-Range", fmt::format("bytes */{}", size));
        auto body = std::make_shared<const std::string>(Json{
            {"error", {{"code", "invalidRange"}, {"message", "Requested range not satisfiable"}}}}
                                                            .dump());
        send_chunked(body, 0, body->size(), "application/json", res);
      } else {
        res.status = 206;
        res.set_header("Content-Range",
                       fmt::format("bytes {}-{}/{}", range->first, range->second - 1, size));
        send_chunked(a.content, range->first, range->second, a.type, res);
      }
      return;
    }
    if (a.content) {
      auto content = a.content;
      // For a short body the full length is still announced but only half is sent: of 1000 bytes
      // the provider gives 500 and then returns false, so the client sees the connection end
      // early.
      std::size_t cut = short_body ? content->size() / 2 : content->size();
      res.status = a.status;
      res.set_content_provider(
          content->size(), a.type,
          [content, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= cut) return false;
            std::size_t n = std::min({length, cut - offset, std::size_t{1} << 20});
            return sink.write(content->data() + offset, n);
          });
      return;
    }
    res.status = a.status;
    if (a.body.empty()) {
      if (!a.type.empty()) res.set_content("", a.type);
      return;
    }
    auto body = std::make_shared<const std::string>(a.body);
    // A JSON or error body is sent whole with its own status; only the chunked form is needed, so
    // that the server does not cut it by the Range header.
    if (ranged) {
      send_chunked(body, 0, body->size(), a.type, res);
      return;
    }
    if (short_body) {
      res.set_content_provider(
          body->size(), a.type, [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset >= body->size() / 2) return false;
            return sink.write(body->data() + offset, body->size() / 2 - offset);
          });
      return;
    }
    res.set_content(a.body, a.type);
  }

  // `body` is the request's body: read by the handler itself for PUT (straight into one block
  // of the announced length), else the server's copy.
  void handle(bool content_host, const httplib::Request& req, std::string body,
              httplib::Response& res) {
    // Taken before any work, as the latency is counted from here.
    const auto arrived = Clock::now();
    // The raw target is used because route_graph() needs the path still encoded; it does its own
    // decoding after splitting.
    std::string target = req.target;
    std::string path = target.substr(0, target.find('?'));
    std::string op;
    Route r;
    if (content_host) {
      op = route_content(req.method, path);
    } else {
      r = route_graph(req.method, path);
      op = r.op;
    }
    LoggedRequest entry;
    entry.op = op;
    entry.method = req.method;
    entry.target = target;
    entry.content_host = content_host;
    for (const auto& [k, v] : req.headers) {
      std::string key = k;
      std::transform(key.begin(), key.end(), key.begin(), ::tolower);
      // httplib puts these entries about the connection among the request's headers; the client
      // did not send them, so they stay out of the log.
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" ||
          key == "local_port")
        continue;
      entry.headers[key] = v;
    }
    // The full size is logged, but only the first 64 KiB of the body, so large uploads do not fill
    // the log. This has to happen before the operation, which may move the body away.
    entry.body_size = body.size();
    entry.body = body.substr(0, 65536);
    std::optional<Fault> fault;
    {
      // Logging and taking the fault are one step, so a request is in the log even when a fault
      // answers it. The lock is dropped before any waiting, so a slow request does not hold up the
      // others.
      std::lock_guard guard(lock);
      log.push_back(std::move(entry));
      fault = take_fault(op);
    }
    if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    // The service's time per request: the fake's own work counts towards it.
    const auto due = arrived + std::chrono::milliseconds(latency_ms.load());
    if (fault && fault->endless != Fault::Endless::kNo) {
      write_endless(*fault, res);
      return;
    }
    // A fault with a status replaces the operation: the drive is not touched. One with status 0
    // and `short_body` lets the operation run and cuts only its answer, so an upload can take
    // effect although the client sees a broken reply.
    if (fault && fault->status != 0) {
      std::this_thread::sleep_until(due);
      Answer a;
      a.status = fault->status;
      a.body = fault->body;
      a.headers = fault->headers;
      write(a, fault->short_body, req, res);
      return;
    }
    Answer a;
    {
      std::lock_guard guard(lock);
      a = content_host ? answer_content(op, path, req, body) : answer_graph(r, req, body);
    }
    std::this_thread::sleep_until(due);
    write(a, fault && fault->short_body, req, res);
  }

  void start() {
    for (httplib::Server* s : {&graph, &content}) {
      bool content_host = s == &content;
      auto h = [this, content_host](const httplib::Request& req, httplib::Response& res) {
        handle(content_host, req, req.body, res);
      };
      // PUT bodies are read by hand into one string reserved from Content-Length, which avoids
      // repeated growth for large uploads; a chunked body without a length simply grows.
      auto put = [this, content_host](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        std::string body;
        if (req.has_header("Content-Length")) {
          body.reserve(std::stoull(req.get_header_value("Content-Length")));
        }
        reader([&](const char* data, std::size_t n) {
          body.append(data, n);
          return true;
        });
        handle(content_host, req, std::move(body), res);
      };
      // One catch-all pattern per method: the choice of operation is made in handle(), so requests
      // that match nothing are logged and answered too.
      s->Get(".*", h);
      s->Post(".*", h);
      s->Put(".*", put);
      s->Patch(".*", h);
      s->Delete(".*", h);
      s->set_keep_alive_max_count(100000);
      // Answers go out at once, as from a real service, not held back for an acknowledgement.
      s->set_tcp_nodelay(true);
      // 2 GiB, the largest request body the servers accept.
      s->set_payload_max_length(std::size_t{1} << 31);
    }
    // The system picks free ports, so several fakes can run side by side. Binding comes before the
    // threads start because the URLs handed out are built from these numbers.
    graph_port = graph.bind_to_any_port("127.0.0.1");
    content_port = content.bind_to_any_port("127.0.0.1");
    graph_thread = std::thread([this] { graph.listen_after_bind(); });
    content_thread = std::thread([this] { content.listen_after_bind(); });
    // Returns only once both servers run, so a caller can connect at once and a stop() straight
    // afterwards meets running servers.
    while (!graph.is_running() || !content.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Read by the endless bodies on the server threads, hence atomic.
  std::atomic<bool> stopping{false};

  // The flag comes first: it ends endless bodies, so the listening threads can finish and the
  // joins return.
  void stop() {
    stopping = true;
    graph.stop();
    content.stop();
    if (graph_thread.joinable()) graph_thread.join();
    if (content_thread.joinable()) content_thread.join();
  }
};

FakeGraph::FakeGraph() : FakeGraph(Options{}) {}

// Builds the root and the anchor "Lib" below it, then starts the servers. Starting comes last
// because requests may arrive from then on, and the setup before it runs without the lock.
FakeGraph::FakeGraph(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = std::move(options);
  s.latency_ms = s.options.latency.count();
  Item root;
  root.id = State::kRoot;
  root.name = "root";
  root.folder = true;
  root.modified = now_text();
  s.items.emplace(root.id, root);
  Item anchor;
  anchor.id = State::kAnchor;
  anchor.name = "Lib";
  anchor.folder = true;
  anchor.parent = State::kRoot;
  anchor.modified = now_text();
  s.items.emplace(anchor.id, anchor);
  // The parent's half of the link; the anchor's `parent` above is the other half, and walks from
  // the root need this one.
  s.items.at(State::kRoot).children["Lib"] = State::kAnchor;
  s.tokens[s.options.token] = std::nullopt;
  s.start();
}

// The threads have to be joined before State goes away, since they use its members and destroying
// a joinable std::thread ends the program.
FakeGraph::~FakeGraph() { state_->stop(); }

std::string FakeGraph::graph_root() const { return state_->graph_root(); }
std::string FakeGraph::identity_base() const {
  return fmt::format("http://127.0.0.1:{}/identity", state_->graph_port);
}
std::string FakeGraph::content_base() const { return state_->content_base(); }
// A reference without the lock: the options are not changed after the constructor.
const std::string& FakeGraph::folder_url() const { return state_->options.folder_url; }
const std::string& FakeGraph::token() const { return state_->options.token; }

// Goes through the same store() as uploads, so missing folders are created and a replaced file
// gets a new eTag. A conflict, such as a folder already at `path`, comes back as an error answer
// that is dropped here, leaving the drive as it was.
void FakeGraph::put_file(const std::string& path, std::string content) {
  std::lock_guard guard(state_->lock);
  state_->store(path, std::make_shared<const std::string>(std::move(content)));
}

void FakeGraph::put_folder(const std::string& path) {
  std::lock_guard guard(state_->lock);
  state_->make_folders(path);
}

// The bytes are copied while the lock is held, so a later upload does not alter the result.
// Nothing is returned for a missing path or a folder, while an empty file gives an empty string.
std::optional<std::string> FakeGraph::file(const std::string& path) const {
  std::lock_guard guard(state_->lock);
  Item* it = state_->walk(State::kAnchor, path);
  if (it == nullptr || it->folder) return std::nullopt;
  return *it->content;
}

bool FakeGraph::is_folder(const std::string& path) const {
  std::lock_guard guard(state_->lock);
  Item* it = state_->walk(State::kAnchor, path);
  return it != nullptr && it->folder;
}

bool FakeGraph::exists(const std::string& path) const {
  std::lock_guard guard(state_->lock);
  return state_->walk(State::kAnchor, path) != nullptr;
}

std::string FakeGraph::etag(const std::string& path) const {
  std::lock_guard guard(state_->lock);
  Item* it = state_->walk(State::kAnchor, path);
  return it == nullptr ? std::string() : state_->etag_of(*it);
}

// Names in sorted order. A missing path, a file and an empty folder all give an empty list;
// is_folder() tells them apart.
std::vector<std::string> FakeGraph::children(const std::string& path) const {
  std::lock_guard guard(state_->lock);
  std::vector<std::string> out;
  Item* it = state_->walk(State::kAnchor, path);
  if (it == nullptr) return out;
  for (const auto& [name, id] : it->children) out.push_back(name);
  return out;
}

// Replaces the expiry if the token is already known, so this also revives one that expire_token()
// has ended.
void FakeGraph::accept_token(const std::string& token,
                             std::optional<std::chrono::seconds> lifetime) {
  std::lock_guard guard(state_->lock);
  if (lifetime) {
    state_->tokens[token] = Clock::now() + *lifetime;
  } else {
    state_->tokens[token] = std::nullopt;
  }
}

// Sets the expiry one second back instead of erasing the token. A token not seen before is added
// as expired, which authorised() refuses just like an unknown one.
void FakeGraph::expire_token(const std::string& token) {
  std::lock_guard guard(state_->lock);
  state_->tokens[token] = Clock::now() - std::chrono::seconds(1);
}

void FakeGraph::allow_refresh(const std::string& refresh_token, std::uint64_t expires_in) {
  std::lock_guard guard(state_->lock);
  state_->refresh_tokens[refresh_token] = expires_in;
}

// Faults for the same operation are used in the order they were added, so a sequence of different
// failures can be queued up.
void FakeGraph::add_fault(Fault fault) {
  std::lock_guard guard(state_->lock);
  state_->faults.push_back(std::move(fault));
}

// Needs no lock as the value is atomic. A request that has already worked out when its answer is
// due keeps the old latency.
void FakeGraph::set_latency(std::chrono::milliseconds latency) {
  state_->latency_ms = latency.count();
}

void FakeGraph::fail_copy_jobs(bool fail) {
  std::lock_guard guard(state_->lock);
  state_->fail_copies = fail;
}

void FakeGraph::set_paging(Paging paging) {
  std::lock_guard guard(state_->lock);
  state_->paging = paging;
}

// Ends the access tokens known at this moment, including those without expiry. Refresh tokens are
// untouched, so a client can still get a new access token, which will be accepted.
void FakeGraph::refuse_held_tokens() {
  std::lock_guard guard(state_->lock);
  for (auto& [token, expiry] : state_->tokens) expiry = Clock::now() - std::chrono::seconds(1);
}

void FakeGraph::answer_replacing_uploads_with_200(bool on) {
  std::lock_guard guard(state_->lock);
  state_->replacing_uploads_200 = on;
}

void FakeGraph::clear_faults() {
  std::lock_guard guard(state_->lock);
  state_->faults.clear();
}

void FakeGraph::resolve_every_share(bool on) {
  std::lock_guard guard(state_->lock);
  state_->every_share = on;
}

// A copy, so the caller can go through it while requests keep adding entries.
std::vector<LoggedRequest> FakeGraph::log() const {
  std::lock_guard guard(state_->lock);
  return state_->log;
}

// `op` is the routed name, such as "UploadFragment" or "Unknown", not the HTTP method; the matches
// are copied in the order the requests were logged.
std::vector<LoggedRequest> FakeGraph::log_of(std::string_view op) const {
  std::lock_guard guard(state_->lock);
  std::vector<LoggedRequest> out;
  for (const auto& e : state_->log) {
    if (e.op == op) out.push_back(e);
  }
  return out;
}

void FakeGraph::clear_log() {
  std::lock_guard guard(state_->lock);
  state_->log.clear();
}

}  // namespace vorn::fakes
