// The Graph records: strict readers of the replies, the request bodies, and the helpers that
// turn a refused reply into a storage error.
#include <algorithm>

#include "core/record.h"
#include "core/text.h"
#include "fmt/format.h"
#include "net/status_text.h"
#include "services/sharepoint/core.h"

namespace vorn {

using sharepoint::AnchorParentReference;
using sharepoint::File;
using sharepoint::Folder;
using sharepoint::GraphApiSharePointListResponse;
using sharepoint::GraphApiSharePointVersionsResponse;
using sharepoint::GraphOAuthRefreshTokenResponseBody;
using sharepoint::ParentReference;
using sharepoint::SharePointAnchorItem;
using sharepoint::SharePointItem;
using sharepoint::SharePointItemVersion;
using sharepoint::SharePointMonitorStatus;
using sharepoint::SharePointUploadSessionCreationResponseBody;

// Each fields() below pairs a JSON key with the member that holds its value. The key is given as
// text, so renaming a member leaves the wire format alone, while changing the text changes what is
// read.
template <>
struct RecordTraits<ParentReference> {
  static constexpr std::string_view name = "ParentReference";
  static const auto& fields() {
    // A function-local static: the tuple is built on the first call, thread-safely, and each later
    // call hands out the same one by reference.
    static const auto f =
        std::make_tuple(field("driveId", &ParentReference::drive_id),
                        field("id", &ParentReference::id), field("path", &ParentReference::path));
    return f;
  }
};

// Read through decide_type below, where a value that does not fit this record is no error by
// itself: the item may still turn out to be a file.
template <>
struct RecordTraits<Folder> {
  static constexpr std::string_view name = "Folder";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("childCount", &Folder::child_count));
    return f;
  }
};

template <>
struct RecordTraits<File> {
  static constexpr std::string_view name = "File";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("mimeType", &File::mime_type));
    return f;
  }
};

template <>
struct RecordTraits<SharePointItemVersion> {
  static constexpr std::string_view name = "SharePointItemVersion";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("id", &SharePointItemVersion::id),
        field("lastModifiedDateTime", &SharePointItemVersion::last_modified_date_time),
        field("size", &SharePointItemVersion::size));
    return f;
  }
};

// A drive item: seven named keys read as they come, every other key kept so that the item
// type can be decided from "folder" and "file" once the object is complete.
template <>
struct JsonCodec<SharePointItem> {
  // Used by both from_text and from_value, so a value of the wrong type is described in the same
  // words on either path.
  static std::string expecting() { return "struct SharePointItem"; }

  // The position in this table is the field's identity: index_of returns it, `seen` is indexed by
  // it, and missing() and read_named() spell it out as numbers. Adding or moving a key means
  // changing all of them, and the 7s, together.
  static constexpr std::string_view kKeys[] = {
      "id", "name", "lastModifiedDateTime", "eTag", "size", "parentReference", "versions"};

  using Kept = std::vector<std::pair<std::string, Json>>;

  // Gives -1 for a key outside the table; the callers then treat it as a possible facet, not as an
  // error.
  static int index_of(std::string_view key) {
    for (int i = 0; i < 7; ++i) {
      if (kKeys[i] == key) return i;
    }
    return -1;
  }

  // Names the first absent field in table order. Positions 3 (eTag) and 6 (versions) are left out
  // because an item may lack them. An object with only "id" gives "missing field `name`".
  static std::optional<std::string> missing(const bool (&seen)[7]) {
    for (int i : {0, 1, 2, 4, 5}) {
      if (!seen[i]) return fmt::format("missing field `{}`", kKeys[i]);
    }
    return std::nullopt;
  }

  // A valid folder facet wins; else a valid file facet; each key must occur exactly once.
  static bool decide_type(const Kept& kept, SharePointItem& out) {
    // Returns null both for an absent key and for one that occurs twice, so a doubled "folder"
    // counts as no folder at all and "file" still gets its turn.
    auto only = [&](std::string_view key) -> const Json* {
      const Json* found = nullptr;
      int count = 0;
      for (const auto& [k, v] : kept) {
        if (k == key) {
          found = &v;
          ++count;
        }
      }
      return count == 1 ? found : nullptr;
    };
    if (const Json* folder = only("folder")) {
      // A facet that cannot be read is dropped without a message and the next one is tried. With
      // {"folder": {"childCount": 3}, "file": {"mimeType": "a/b"}} the folder is taken, with
      // child_count 3, and "file" is never looked at.
      if (auto facet = read_record<Folder>(*folder)) {
        out.item_type = *facet;
        return true;
      }
    }
    if (const Json* file = only("file")) {
      if (auto facet = read_record<File>(*file)) {
        out.item_type = *facet;
        return true;
      }
    }
    // Neither facet fits; both callers report this as kNoVariant.
    return false;
  }

  // Reads past one value, checking it as strictly as reading it would, without building it.
  static bool skip(JsonTextReader& r, std::string& scratch) {
    // The next character picks the branch. Objects and arrays call skip again for each value
    // inside, so whatever is wrong deep within an ignored key still fails the whole item.
    int c = r.peek();
    if (c == '"') return r.read_string(scratch);
    if (c == '{') {
      if (!r.begin_object()) return false;
      bool first = true;
      std::string_view key;
      std::string key_scratch;
      for (;;) {
        auto step = r.next_key(first, key, key_scratch);
        if (step == JsonTextReader::Step::kError) return false;
        if (step == JsonTextReader::Step::kEnd) return true;
        if (!r.colon() || !skip(r, scratch)) return false;
      }
    }
    if (c == '[') {
      if (!r.begin_array()) return false;
      bool first = true;
      for (;;) {
        auto step = r.next_element(first);
        if (step == JsonTextReader::Step::kError) return false;
        if (step == JsonTextReader::Step::kEnd) return true;
        if (!skip(r, scratch)) return false;
      }
    }
    // Numbers, true, false and null land here, and so does anything that starts no value;
    // parse_value tells them apart, and the result is thrown away.
    Json scalar;
    return r.parse_value(scalar);
  }

  static constexpr std::string_view kNoVariant =
      "data did not match any variant of untagged enum ItemType";

  // The one place that ties a position to a member, shared by the text and the value path, which
  // differ only in the `read` they pass. The last case is the default, so `i` must come from
  // index_of and lie in 0 to 6.
  template <class Reader>
  static bool read_named(int i, Reader&& read, SharePointItem& out) {
    switch (i) {
      case 0:
        return read(out.id);
      case 1:
        return read(out.name);
      case 2:
        return read(out.last_modified_date_time);
      case 3:
        return read(out.e_tag);
      case 4:
        return read(out.size);
      case 5:
        return read(out.parent_reference);
      default:
        return read(out.versions);
    }
  }

  // Reads an item straight from the text, in whatever order its keys come. On failure the message
  // stays in the reader and `out` may be partly filled, so callers must not use it.
  static bool from_text(JsonTextReader& r, SharePointItem& out) {
    if (r.peek() != '{') return r.fail_invalid_type(expecting());
    if (!r.begin_object()) return false;
    bool seen[7] = {};
    Kept kept;
    bool first = true;
    std::string_view key;
    std::string scratch;
    for (;;) {
      auto step = r.next_key(first, key, scratch);
      if (step == JsonTextReader::Step::kError) return false;
      if (step == JsonTextReader::Step::kEnd) break;
      int i = index_of(key);
      if (i < 0) {
        // Only the facets decide anything; every other key is read past without a value.
        if (key != "folder" && key != "file") {
          if (!r.colon() || !skip(r, scratch)) return false;
          continue;
        }
        // The key is only a view, while the kept pair must last until decide_type runs after the
        // loop, so the text is copied.
        std::string name(key);
        Json value;
        if (!r.colon() || !r.parse_value(value)) return false;
        kept.emplace_back(std::move(name), std::move(value));
        continue;
      }
      // A repeated named key fails at once, before its value is read: a second "size" gives
      // "duplicate field `size`". A repeated facet is not refused here but discounted later by
      // decide_type.
      if (seen[i]) return r.fail(fmt::format("duplicate field `{}`", key));
      seen[i] = true;
      if (!r.colon()) return false;
      // The member's own type selects the codec, so std::optional, integer and nested record
      // fields all go through this one lambda.
      auto read = [&](auto& member) {
        return JsonCodec<std::decay_t<decltype(member)>>::from_text(r, member);
      };
      if (!read_named(i, read, out)) return false;
    }
    // Checked before the facets are weighed, so an item that lacks both its name and its facets is
    // reported for the name.
    if (auto m = missing(seen)) return r.fail(*m);
    // The loop writes only the members it met. Clearing these two keeps an `out` that already held
    // an item from passing on its old eTag or versions.
    if (!seen[3]) out.e_tag.reset();
    if (!seen[6]) out.versions.reset();
    if (!decide_type(kept, out)) return r.fail(kNoVariant);
    return true;
  }

  // The counterpart of from_text for a value that is already parsed. There is no reader to hold
  // the failure, so the message goes to `error`.
  static bool from_value(const Json& v, SharePointItem& out, std::string& error) {
    if (!v.is_object()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    bool seen[7] = {};
    Kept kept;
    for (const auto& [k, entry] : v.items()) {
      int i = index_of(k);
      if (i < 0) {
        // The value is already built, so each unnamed key is simply kept; decide_type looks only
        // for "folder" and "file" among them.
        kept.emplace_back(k, entry);
        continue;
      }
      seen[i] = true;
      // A named reference: lambdas may not capture structured bindings before C++20 compilers
      // caught up (clang 14 refuses it).
      const Json& value = entry;
      auto read = [&](auto& member) {
        return JsonCodec<std::decay_t<decltype(member)>>::from_value(value, member, error);
      };
      if (!read_named(i, read, out)) return false;
    }
    if (auto m = missing(seen)) {
      error = *m;
      return false;
    }
    if (!decide_type(kept, out)) {
      error = std::string(kNoVariant);
      return false;
    }
    return true;
  }

  // Items are only read here. The request bodies below write their few keys by hand and never go
  // through this codec.
  static void write(JsonWriter&, const SharePointItem&) {}
};

// SharepointLister uses next_link as the token of its next page and marks the listing done when it
// is empty.
template <>
struct RecordTraits<GraphApiSharePointListResponse> {
  static constexpr std::string_view name = "GraphApiSharePointListResponse";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("@odata.nextLink", &GraphApiSharePointListResponse::next_link),
                        field("value", &GraphApiSharePointListResponse::value));
    return f;
  }
};

template <>
struct RecordTraits<GraphApiSharePointVersionsResponse> {
  static constexpr std::string_view name = "GraphApiSharePointVersionsResponse";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("value", &GraphApiSharePointVersionsResponse::value));
    return f;
  }
};

// The expiry is kept as the text received; nothing here turns it into a time.
template <>
struct RecordTraits<SharePointUploadSessionCreationResponseBody> {
  static constexpr std::string_view name = "SharePointUploadSessionCreationResponseBody";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("uploadUrl", &SharePointUploadSessionCreationResponseBody::upload_url),
        field("expirationDateTime",
              &SharePointUploadSessionCreationResponseBody::expiration_date_time));
    return f;
  }
};

template <>
struct RecordTraits<AnchorParentReference> {
  static constexpr std::string_view name = "AnchorParentReference";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("driveId", &AnchorParentReference::drive_id));
    return f;
  }
};

// A smaller view of a drive item: unlike SharePointItem it asks for no size, date or facet, so an
// anchor reply is not refused for lacking them.
template <>
struct RecordTraits<SharePointAnchorItem> {
  static constexpr std::string_view name = "SharePointAnchorItem";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("id", &SharePointAnchorItem::id), field("name", &SharePointAnchorItem::name),
        field("parentReference", &SharePointAnchorItem::parent_reference));
    return f;
  }
};

// These keys are in snake case because they come from the OAuth token endpoint, where expires_in
// is a lifetime in seconds and not a point in time.
template <>
struct RecordTraits<GraphOAuthRefreshTokenResponseBody> {
  static constexpr std::string_view name = "GraphOAuthRefreshTokenResponseBody";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("access_token", &GraphOAuthRefreshTokenResponseBody::access_token),
                        field("refresh_token", &GraphOAuthRefreshTokenResponseBody::refresh_token),
                        field("expires_in", &GraphOAuthRefreshTokenResponseBody::expires_in));
    return f;
  }
};

// "error" is kept as raw Json, so no shape is demanded of what a failed job reports.
template <>
struct RecordTraits<SharePointMonitorStatus> {
  static constexpr std::string_view name = "SharePointMonitorStatus";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("percentageComplete", &SharePointMonitorStatus::percentage_complete),
                        field("status", &SharePointMonitorStatus::status),
                        field("error", &SharePointMonitorStatus::error));
    return f;
  }
};

namespace sharepoint {
namespace {

// Graph replies nest at most 127 levels: the offset of the bracket that opens the 128th, if any.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  // Counts open brackets in one pass without parsing. 127 nested arrays pass; with 128 the result
  // is 127, the offset of the last opening bracket. Whether brackets match is not checked, as that
  // is the parser's part.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string. Without this,
        // brackets inside the text would be counted. A backslash at the very end just ends the
        // loop.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth >= 128) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}

std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("at line {} column {}", line, offset + 1 - line_start);
}

// Scans the depth and parses the body as two separate passes, then reports the one failure that
// comes first. Every parse function below is this template with its record type.
template <class T>
Result<T> parse_reply(std::string_view body) {
  auto deep = too_deep_at(body);
  JsonTextReader r(body);
  T out{};
  // finish() runs only after a successful read, so a failure inside the value is not followed by a
  // second one about the text behind it.
  bool ok = JsonCodec<T>::from_text(r, out) && r.finish();
  // Whichever comes first in the text is the failure, as a reader in one pass would meet it.
  if (deep && (ok || *deep < r.position())) {
    // A body that is fine but for its depth ends here. One with a syntax error before the 128th
    // bracket does not, and reports that error instead.
    return make_error(fmt::format("recursion limit exceeded {}", position_text(body, *deep)));
  }
  if (!ok) return make_error(r.error());
  return out;
}

}  // namespace

// Wrappers like this one instantiate the template here, so that core.h needs to show neither it
// nor the codecs.
Result<SharePointItem> parse_sharepoint_item(std::string_view body) {
  return parse_reply<SharePointItem>(body);
}
Result<GraphApiSharePointListResponse> parse_list_response(std::string_view body) {
  return parse_reply<GraphApiSharePointListResponse>(body);
}
Result<GraphApiSharePointVersionsResponse> parse_versions_response(std::string_view body) {
  return parse_reply<GraphApiSharePointVersionsResponse>(body);
}
Result<SharePointUploadSessionCreationResponseBody> parse_upload_session_response(
    std::string_view body) {
  return parse_reply<SharePointUploadSessionCreationResponseBody>(body);
}
Result<SharePointAnchorItem> parse_anchor_item(std::string_view body) {
  return parse_reply<SharePointAnchorItem>(body);
}
Result<GraphOAuthRefreshTokenResponseBody> parse_refresh_token_response(std::string_view body) {
  return parse_reply<GraphOAuthRefreshTokenResponseBody>(body);
}
Result<SharePointMonitorStatus> parse_monitor_status(std::string_view body) {
  return parse_reply<SharePointMonitorStatus>(body);
}

// For the name "a" this gives
// {"@microsoft.graph.conflictBehavior":"replace","name":"a","folder":{}}. The empty "folder"
// object is what tells Graph to make a folder.
std::string create_folder_request_body(std::string_view name) {
  std::string out;
  // Only a first guess that spares small reallocations; a longer name makes the string grow.
  out.reserve(128);
  JsonWriter w(out, false);
  w.begin_object();
  w.key("@microsoft.graph.conflictBehavior");
  w.string("replace");
  w.key("name");
  w.string(name);
  w.key("folder");
  w.begin_object();
  w.end_object();
  w.end_object();
  return out;
}

// Gives {"parentReference":{"driveId":"d","id":"p"},"name":"n"}: the target folder is named by
// drive and id, not by path, and the new name goes in the same body.
std::string move_item_request_body(std::string_view drive_id, std::string_view parent_id,
                                   std::string_view name) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out, false);
  w.begin_object();
  w.key("parentReference");
  w.begin_object();
  w.key("driveId");
  w.string(drive_id);
  w.key("id");
  w.string(parent_id);
  w.end_object();
  w.key("name");
  w.string(name);
  w.end_object();
  return out;
}

// Here the conflict behaviour and the name sit inside "item", one level deeper than in the folder
// body.
std::string upload_session_request_body(std::string_view name) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out, false);
  w.begin_object();
  w.key("item");
  w.begin_object();
  w.key("@microsoft.graph.conflictBehavior");
  w.string("replace");
  w.key("name");
  w.string(name);
  w.end_object();
  w.end_object();
  return out;
}

// Takes three bytes as one 24-bit number and writes it as four 6-bit digits: "Man" becomes "TWFu".
// Empty input gives an empty string.
std::string base64_url_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to whole groups of four, which is slightly more than needed when the last group is
  // short.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the cast a byte of 0x80 or more could be negative, and its sign bits would spoil the
  // neighbouring digits.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes may be left. They fill the top of the 24 bits and only the digits that carry
  // data are written: "M" gives "TQ" and "Ma" gives "TWE", with no "=" after them.
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// Works on bytes, so a UTF-8 character becomes several escapes: "a b/ü" gives "a%20b/%C3%BC". A
// slash stays a separator. "%" itself becomes "%25", so text must be encoded once only.
std::string percent_encode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
                c == '/' || c == '_' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

namespace {

// 304 and 412 are the two answers to a failed condition, such as the reader's If-None-Match, and
// share one kind. Statuses not listed, 401 and the 5xx among them, are unexpected.
storage::ErrorKind kind_for_status(int status) {
  switch (status) {
    case 304:
    case 412:
      return storage::ErrorKind::kConditionNotMatch;
    case 403:
      return storage::ErrorKind::kPermissionDenied;
    case 404:
      return storage::ErrorKind::kNotFound;
    case 409:
      return storage::ErrorKind::kAlreadyExists;
    case 429:
      return storage::ErrorKind::kRateLimited;
    default:
      return storage::ErrorKind::kUnexpected;
  }
}

// Decided apart from the kind: a 409 is both "already exists" and temporary, while a 500 is
// unexpected and temporary. 403, 404 and 412 are not temporary.
bool temporary_status(int status) {
  return status == 409 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

// The head as diagnostics show it, without the headers that carry credentials and with any
// URL in a header cut to scheme, host and path.
std::string render_head(const net::Response& response) {
  std::string headers;
  for (const net::Header& h : response.headers.items()) {
    // Header names are case-insensitive, so they are compared, and also shown, in lower case.
    std::string name = lower_key(h.name);
    if (name == "set-cookie" || name == "www-authenticate" || name == "proxy-authenticate") {
      continue;
    }
    std::string value = h.value;
    if (name == "location" || name == "content-location") value = net::redact_url(value);
    if (!headers.empty()) headers += ", ";
    headers += fmt::format("\"{}\": \"{}\"", name, value);
  }
  // Doubled braces print as single ones, so the headers appear inside a pair of their own within
  // "Parts { ... }".
  return fmt::format("Parts {{ status: {}, version: {}, headers: {{{}}} }}", response.status,
                     response.version, headers);
}

}  // namespace

// The lister and the reader come here with any status they do not take as success. The body may be
// only a prefix, as from the reader, and utf8_lossy copes with a character cut off at its end.
storage::Error parse_error(const net::Response& response, std::string_view request_url) {
  // A service's error page shows as its first 500 characters.
  storage::Error e(kind_for_status(response.status), net::first_chars(utf8_lossy(response.body)));
  // With an empty URL the "uri" entry is left out altogether, not added blank.
  if (!request_url.empty()) e.with_context("uri", net::redact_url(request_url));
  e.with_context("response", render_head(response));
  if (temporary_status(response.status)) e.set_temporary();
  return e;
}

// The message is fixed and the parser's own text, with its line and column, goes in as the source.
storage::Error deserialize_error(const vorn::Error& failure) {
  return storage::Error(storage::ErrorKind::kUnexpected, "deserialize json")
      .with_source(failure.message);
}

// Copies the text, since a view might not outlive the error that carries it.
storage::Error serialize_error(std::string_view failure) {
  return storage::Error(storage::ErrorKind::kUnexpected, "serialize json")
      .with_source(std::string(failure));
}

}  // namespace sharepoint
}  // namespace vorn
