// JSON forms of the registry records that the generic record table cannot express: the kind of
// a library and the library itself (its "targetPath" alias).
#include <array>

#include "app/settings/settings.h"

namespace vorn {

namespace {

// Translates library records between JSON and C++ along two reading paths, one from a parsed Json
// value and one straight from a text reader. Both turn a key or an array position into a
// LibraryField index, let read_field pick the member for it, mark it in a local `seen` array for
// the object form, and have fill_missing settle what was absent. Sharing these helpers keeps the
// two paths alike in keys, defaults and messages. The value path reports through `error`, the text
// path through the reader. Writing is spelled out by hand and leaves out what reading can restore.
constexpr std::string_view kLocal = "local";
constexpr std::string_view kRemote = "remote";

// The match is exact, so "Local" is refused; `out` is left untouched on failure.
bool kind_from_name(std::string_view s, LibraryKind& out, std::string& error) {
  if (s == kLocal) {
    out = LibraryKind::kLocal;
    return true;
  }
  if (s == kRemote) {
    out = LibraryKind::kRemote;
    return true;
  }
  error = fmt::format("unknown variant `{}`, expected `local` or `remote`", s);
  return false;
}

// Library fields in declared order (also the order of the array form).
enum LibraryField : std::size_t {
  // These numbers index kFieldKeys and `seen` and are also the positions of the array form. A new
  // field needs the same place in kFieldKeys and a case in both read_field and fill_missing;
  // kFieldCount has to stay last.
  kVersion,
  kId,
  kName,
  kPath,
  kKind,
  kRemoteInfo,
  kTemplatesLocation,
  kRole,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {
    "version", "id", "name", "path", "kind", "remote", "templatesLocation", "role"};

// The field of a key; "targetPath" stands for "path".
std::optional<std::size_t> field_of(std::string_view key) {
  // Both keys give index 3, so an object with "path" and "targetPath" trips the duplicate check,
  // and the message names `path`.
  if (key == "targetPath") return kPath;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldKeys[i] == key) return i;
  }
  return std::nullopt;
}

// Reads the member of field `i` through `read`.
template <class Fn>
bool read_field(std::size_t i, Library& out, Fn&& read) {
  // The members differ in type, so `read` is a generic callable instantiated once for each of
  // them. The default case sets no message; callers pass only indices below kFieldCount.
  switch (i) {
    case kVersion:
      return read(out.version);
    case kId:
      return read(out.id);
    case kName:
      return read(out.name);
    case kPath:
      return read(out.path);
    case kKind:
      return read(out.kind);
    case kRemoteInfo:
      return read(out.remote);
    case kTemplatesLocation:
      return read(out.templates_location);
    case kRole:
      return read(out.role);
    default:
      return false;
  }
}

bool text_field(JsonTextReader& r, std::size_t i, Library& out) {
  return read_field(i, out, [&](auto& member) {
    using T = std::decay_t<decltype(member)>;
    // The codec follows from the member's own type, so changing a field's type in Library also
    // changes what JSON it accepts.
    return JsonCodec<T>::from_text(r, member);
  });
}

bool value_field(const Json& v, std::size_t i, Library& out, std::string& error) {
  return read_field(i, out, [&](auto& member) {
    using T = std::decay_t<decltype(member)>;
    return JsonCodec<T>::from_value(v, member, error);
  });
}

// Applies the default of a missing field; false (with the message) for a required one.
bool fill_missing(std::size_t i, Library& out, std::string& error) {
  // Defaults are assigned explicitly, so a value left in `out` from earlier use does not survive
  // as if it had been read.
  switch (i) {
    case kVersion:
      out.version = 1;
      return true;
    case kId:
    case kName:
    case kPath:
      error = fmt::format("missing field `{}`", kFieldKeys[i]);
      return false;
    case kKind:
      out.kind = LibraryKind::kLocal;
      return true;
    case kRemoteInfo:
      out.remote.reset();
      return true;
    case kTemplatesLocation:
      out.templates_location.reset();
      return true;
    case kRole:
      out.role.reset();
      return true;
    default:
      return false;
  }
}

std::string too_short(std::size_t i) {
  // `i` is the first required field without an element. Two elements fail at index 2 with "invalid
  // length 2"; an empty array reports 1, because version has a default and id is the first
  // required field.
  return fmt::format("invalid length {}, expected struct Library with {} elements", i,
                     static_cast<std::size_t>(kFieldCount));
}

}  // namespace

bool JsonCodec<LibraryKind>::from_value(const Json& v, LibraryKind& out, std::string& error) {
  if (v.is_string()) return kind_from_name(v.get_ref<const std::string&>(), out, error);
  if (v.is_object() && v.size() == 1) {
    const auto& [key, inner] = *v.get_ref<const Json::object_t&>().begin();
    // The name is checked before the inner value, so an object with an unknown key reports the
    // unknown variant whatever its value is.
    if (!kind_from_name(key, out, error)) return false;
    if (!inner.is_null()) {
      error = record_detail::invalid_type(inner, "unit variant");
      return false;
    }
    return true;
  }
  error = record_detail::invalid_type(v, expecting());
  return false;
}

bool JsonCodec<LibraryKind>::from_text(JsonTextReader& r, LibraryKind& out) {
  const int c = r.peek();
  if (c == '"') {
    std::string s, error;
    if (!r.read_string(s)) return false;
    if (!kind_from_name(s, out, error)) return r.fail(error);
    return true;
  }
  if (c == '{') {
    // The object form is parsed whole and given to from_value, so the rule of one key with a null
    // value exists only once.
    Json v;
    if (!r.parse_value(v)) return false;
    std::string error;
    if (!from_value(v, out, error)) return r.fail(error);
    return true;
  }
  return r.fail_invalid_type(expecting());
}

void JsonCodec<LibraryKind>::write(JsonWriter& w, LibraryKind v) {
  w.string(v == LibraryKind::kRemote ? kRemote : kLocal);
}

bool JsonCodec<Library>::from_value(const Json& v, Library& out, std::string& error) {
  std::array<bool, kFieldCount> seen{};
  if (v.is_object()) {
    for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
      auto i = field_of(key);
      // Unknown keys are ignored, and since write knows only the declared fields, they are gone
      // once the library is saved again.
      if (!i) continue;
      if (seen[*i]) {
        error = fmt::format("duplicate field `{}`", kFieldKeys[*i]);
        return false;
      }
      seen[*i] = true;
      if (!value_field(value, *i, out, error)) return false;
    }
    // Runs in declared order: when id and name are both missing, the message names `id`.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!seen[i] && !fill_missing(i, out, error)) return false;
    }
    return true;
  }
  if (v.is_array()) {
    const auto& a = v.get_ref<const Json::array_t&>();
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (i < a.size()) {
        if (!value_field(a[i], i, out, error)) return false;
      } else if (!fill_missing(i, out, error)) {
        error = too_short(i);
        return false;
      }
    }
    // Checked last, so a bad element among the first eight is reported before the excess length;
    // nine good elements give "invalid length 9".
    if (a.size() > kFieldCount) {
      error = fmt::format("invalid length {}, expected fewer elements in array", a.size());
      return false;
    }
    return true;
  }
  error = record_detail::invalid_type(v, expecting());
  return false;
}

bool JsonCodec<Library>::from_text(JsonTextReader& r, Library& out) {
  std::array<bool, kFieldCount> seen{};
  std::string error;
  const int c = r.peek();
  if (c == '{') {
    if (!r.begin_object()) return false;
    bool first = true;
    std::string_view key;
    std::string scratch;
    for (;;) {
      auto step = r.next_key(first, key, scratch);
      if (step == JsonTextReader::Step::kError) return false;
      if (step == JsonTextReader::Step::kEnd) break;
      auto i = field_of(key);
      if (!i) {
        // The value has to be consumed although it is unused, or the next key would be looked for
        // in the middle of this member.
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen[*i]) return r.fail(fmt::format("duplicate field `{}`", kFieldKeys[*i]));
      seen[*i] = true;
      if (!r.colon() || !text_field(r, *i, out)) return false;
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!seen[i] && !fill_missing(i, out, error)) return r.fail(error);
    }
    return true;
  }
  if (c == '[') {
    if (!r.begin_array()) return false;
    bool first = true, ended = false;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!ended) {
        auto step = r.next_element(first);
        if (step == JsonTextReader::Step::kError) return false;
        if (step == JsonTextReader::Step::kItem) {
          if (!text_field(r, i, out)) return false;
          continue;
        }
        // From here on the reader is not asked again, and the remaining fields are settled by
        // fill_missing. An array of four elements is enough, since the fields after path have
        // defaults.
        ended = true;
      }
      if (!fill_missing(i, out, error)) return r.fail(too_short(i));
    }
    // When all eight fields came from elements, the end of the array has not been seen yet and
    // must follow now; a ninth element fails here.
    return ended || r.end_array_exact();
  }
  return r.fail_invalid_type(expecting());
}

void JsonCodec<Library>::write(JsonWriter& w, const Library& v) {
  w.begin_object();
  w.key("version");
  w.number(static_cast<std::uint64_t>(v.version));
  w.key("id");
  w.string(v.id);
  w.key("name");
  w.string(v.name);
  w.key("path");
  w.string(v.path);
  // A missing "kind" is read back as local, so leaving it out loses nothing.
  if (v.kind == LibraryKind::kRemote) {
    w.key("kind");
    JsonCodec<LibraryKind>::write(w, v.kind);
  }
  if (v.remote) {
    w.key("remote");
    write_record(w, *v.remote);
  }
  if (v.templates_location) {
    w.key("templatesLocation");
    w.string(*v.templates_location);
  }
  // A local library with a templates location thus has five keys: version, id, name, path and
  // templatesLocation.
  w.end_object();
}

std::string libraries_to_pretty(const std::vector<Library>& libraries) {
  return record_to_pretty(libraries);
}

std::string libraries_to_compact(const std::vector<Library>& libraries) {
  return record_to_compact(libraries);
}

}  // namespace vorn
