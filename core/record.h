// The strict record reader and the record writers: how a C++ struct is read from and written as
// JSON, declared once per record as a table of fields.
//
// A record type gets a `RecordTraits` specialisation that names it and lists its fields in
// declared order (the order of the written keys and of the array form):
//
//   struct Participant { std::string id, name, email; };
//   template <>
//   struct RecordTraits<Participant> {
//     static constexpr std::string_view name = "Participant";
//     static const auto& fields() {
//       static const auto f = std::make_tuple(field("id", &Participant::id),
//                                             field("name", &Participant::name),
//                                             field("email", &Participant::email));
//       return f;
//     }
//   };
//
//   Result<Participant> p = parse_record<Participant>(text);   // from a JSON text
//   Result<Participant> q = read_record<Participant>(json);    // from a parsed value
//   std::string s = record_to_compact(*p);                     // {"id":..,"name":..,"email":..}
//
// Reading rules, the same for every record:
// - The value is an object (keys matched exactly; unknown keys skipped with their values) or an
//   array of the field values in declared order. Anything else: "invalid type: <what>, expected
//   struct <name>".
// - In a text, a key given twice: "duplicate field `x`". Text errors end in " at line L column C".
// - After the object, the first missing field in declared order: "missing field `x`", unless
//   it is a `std::optional` (absent) or has a default (`.defaults_to(v)`, used only when the
//   key is missing: a null is still read as a value and usually rejected).
// - A `std::optional` field is absent when its key is missing or its value is null.
// - An array that ends early: "invalid length i, expected struct <name> with N elements" at the
//   first required field it lacks; one that is too long: "trailing characters" /
//   "trailing comma" in a text, "invalid length n, expected fewer elements in array" otherwise.
//
// Writing puts the keys in declared order. Every field is written (an empty optional as null)
// unless the field says otherwise: `.skip_if_absent()` leaves out an empty optional,
// `.skip_if(pred)` leaves the key out whenever pred(value) holds.
//
// Field types: std::string, bool, std::uint8_t/std::uint16_t/std::uint32_t/std::uint64_t,
// std::int64_t, double, Json (any value), OrderedJson (member order kept), std::optional<T>,
// std::vector<T>, std::map<std::string, T>, enums with `EnumTraits`, and other records. A field
// may name its own codec: `field<JsonListCodec<JsonObjectCodec, Json>>("rows", &X::rows)` reads a
// list of JSON values that must each be an object ("a map").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "fmt/format.h"

namespace vorn {

// Specialised per record type: `name` and `fields()` (see above).
template <class T>
struct RecordTraits;

// Specialised per enum written as text: `name` and `values`, an array of (value, text) pairs.
//   template <> struct EnumTraits<ItemKind> {
//     static constexpr std::string_view name = "ItemKind";
//     static constexpr std::array<std::pair<ItemKind, std::string_view>, 2> values{{...}};
//   };
template <class E>
struct EnumTraits;

template <class T>
concept JsonRecord = requires {
  RecordTraits<T>::name;
  RecordTraits<T>::fields();
};

template <class T>
concept JsonEnum = std::is_enum_v<T> && requires {
  EnumTraits<T>::values;
};

// How one C++ type is read and written. Every codec has:
//   static std::string expecting();                                  // for type errors
//   static bool from_value(const Json&, T& out, std::string& error); // in-memory value
//   static bool from_text(JsonTextReader&, T& out);                  // error kept in the reader
//   static void write(JsonWriter&, const T&);
template <class T, class = void>
struct JsonCodec;

namespace record_detail {

inline std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Tuple, class F>
bool for_each_field(const Tuple& t, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace record_detail

// One field of a record: its key, the member it fills, and its reading and writing rules.
template <class R, class T, class C>
struct FieldDesc {
  using Record = R;
  using Type = T;
  using Codec = C;

  std::string_view key;
  T R::*member;
  std::optional<T> default_value;
  bool (*skip)(const T&) = nullptr;

  // Value taken when the key is missing (not when it is null).
  FieldDesc defaults_to(T value) const {
    FieldDesc f = *this;
    f.default_value = std::move(value);
    return f;
  }
  // Leaves the key out of the written record whenever `pred(value)` holds.
  FieldDesc skip_if(bool (*pred)(const T&)) const {
    FieldDesc f = *this;
    f.skip = pred;
    return f;
  }
  // Leaves out an empty optional instead of writing null.
  FieldDesc skip_if_absent() const {
    static_assert(record_detail::IsOptional<T>::value, "skip_if_absent needs a std::optional");
    return skip_if([](const T& v) { return !v.has_value(); });
  }

  bool may_be_missing() const {
    return default_value.has_value() || record_detail::IsOptional<T>::value;
  }
  void fill_missing(R& out) const {
    if (default_value) {
      out.*member = *default_value;
    } else if constexpr (record_detail::IsOptional<T>::value) {
      out.*member = std::nullopt;
    }
  }
};

template <class C = void, class R, class T>
auto field(std::string_view key, T R::*member) {
  using Codec = std::conditional_t<std::is_void_v<C>, JsonCodec<T>, C>;
  return FieldDesc<R, T, Codec>{key, member, std::nullopt, nullptr};
}

// ---- Codecs of the plain types ----

template <>
struct JsonCodec<std::string> {
  static std::string expecting() { return "a string"; }
  static bool from_value(const Json& v, std::string& out, std::string& error) {
    if (!v.is_string()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out = v.get_ref<const std::string&>();
    return true;
  }
  static bool from_text(JsonTextReader& r, std::string& out) {
    if (r.peek() != '"') return r.fail_invalid_type(expecting());
    return r.read_string(out);
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct JsonCodec<bool> {
  static std::string expecting() { return "a boolean"; }
  static bool from_value(const Json& v, bool& out, std::string& error) {
    if (!v.is_boolean()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out = v.get<bool>();
    return true;
  }
  static bool from_text(JsonTextReader& r, bool& out) {
    int c = r.peek();
    if (c != 't' && c != 'f') return r.fail_invalid_type(expecting());
    Json v;
    if (!r.parse_value(v)) return false;
    out = v.get<bool>();
    return true;
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

// Integers: a JSON integer in range; a float (even 1.0) is the wrong type, an integer out of
// range the wrong value.
template <class T>
struct JsonCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expecting() {
    return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
  }
  static bool from_value(const Json& v, T& out, std::string& error) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n);
        return true;
      }
      error = fmt::format("invalid value: integer `{}`, expected {}", n, expecting());
      return false;
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            n <= static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(n);
          return true;
        }
      } else if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(n);
        return true;
      }
      error = fmt::format("invalid value: integer `{}`, expected {}", n, expecting());
      return false;
    }
    error = record_detail::invalid_type(v, expecting());
    return false;
  }
  static bool from_text(JsonTextReader& r, T& out) {
    int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(expecting());
    Json v;
    if (!r.parse_value(v)) return false;
    std::string error;
    if (!from_value(v, out, error)) return r.fail(error);
    return true;
  }
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.number(static_cast<std::int64_t>(v));
    } else {
      w.number(static_cast<std::uint64_t>(v));
    }
  }
};

template <>
struct JsonCodec<double> {
  static std::string expecting() { return "f64"; }
  static bool from_value(const Json& v, double& out, std::string& error) {
    if (!v.is_number()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out = v.get<double>();
    return true;
  }
  static bool from_text(JsonTextReader& r, double& out) {
    int c = r.peek();
    if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(expecting());
    Json v;
    if (!r.parse_value(v)) return false;
    out = v.get<double>();
    return true;
  }
  static void write(JsonWriter& w, double v) { w.number(v); }
};

// Any JSON value, objects in key order.
template <>
struct JsonCodec<Json> {
  static std::string expecting() { return "any valid JSON value"; }
  static bool from_value(const Json& v, Json& out, std::string&) {
    out = v;
    return true;
  }
  static bool from_text(JsonTextReader& r, Json& out) { return r.parse_value(out); }
  static void write(JsonWriter& w, const Json& v) { w.value(v); }
};

// Any JSON value, objects in member order (list schemas). From an in-memory `Json` the order
// is already the key order.
template <>
struct JsonCodec<OrderedJson> {
  static std::string expecting() { return "any valid JSON value"; }
  static bool from_value(const Json& v, OrderedJson& out, std::string&) {
    out = OrderedJson(v);
    return true;
  }
  static bool from_text(JsonTextReader& r, OrderedJson& out) { return r.parse_value(out); }
  static void write(JsonWriter& w, const OrderedJson& v) { w.value(v); }
};

// A JSON value that must be an object ("a map"), such as a list row.
struct JsonObjectCodec {
  static std::string expecting() { return "a map"; }
  static bool from_value(const Json& v, Json& out, std::string& error) {
    if (!v.is_object()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out = v;
    return true;
  }
  static bool from_text(JsonTextReader& r, Json& out) {
    if (r.peek() != '{') return r.fail_invalid_type(expecting());
    return r.parse_value(out);
  }
  static void write(JsonWriter& w, const Json& v) { w.value(v); }
};

// Absent when null (and, as a field, when its key is missing).
template <class T>
struct JsonCodec<std::optional<T>> {
  static std::string expecting() { return JsonCodec<T>::expecting(); }
  static bool from_value(const Json& v, std::optional<T>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!JsonCodec<T>::from_value(v, value, error)) return false;
    out = std::move(value);
    return true;
  }
  static bool from_text(JsonTextReader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      Json v;
      if (!r.parse_value(v)) return false;
      out.reset();
      return true;
    }
    T value{};
    if (!JsonCodec<T>::from_text(r, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      JsonCodec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

// A list read element by element with `ElemCodec`; the first bad element fails the whole list.
template <class ElemCodec, class Elem>
struct JsonListCodec {
  static std::string expecting() { return "a sequence"; }
  static bool from_value(const Json& v, std::vector<Elem>& out, std::string& error) {
    if (!v.is_array()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out.clear();
    out.reserve(v.size());
    for (const Json& e : v) {
      out.emplace_back();
      if (!ElemCodec::from_value(e, out.back(), error)) return false;
    }
    return true;
  }
  static bool from_text(JsonTextReader& r, std::vector<Elem>& out) {
    if (r.peek() != '[') return r.fail_invalid_type(expecting());
    if (!r.begin_array()) return false;
    out.clear();
    bool first = true;
    for (;;) {
      auto step = r.next_element(first);
      if (step == JsonTextReader::Step::kError) return false;
      if (step == JsonTextReader::Step::kEnd) return true;
      out.emplace_back();
      if (!ElemCodec::from_text(r, out.back())) {
        r.add_error_path_index(out.size() - 1);
        return false;
      }
    }
  }
  static void write(JsonWriter& w, const std::vector<Elem>& v) {
    w.begin_array();
    for (const Elem& e : v) ElemCodec::write(w, e);
    w.end_array();
  }
};

template <class T>
struct JsonCodec<std::vector<T>> : JsonListCodec<JsonCodec<T>, T> {};

// Text-keyed maps; a key given twice in a text keeps its later value.
template <class T>
struct JsonCodec<std::map<std::string, T>> {
  static std::string expecting() { return "a map"; }
  static bool from_value(const Json& v, std::map<std::string, T>& out, std::string& error) {
    if (!v.is_object()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    out.clear();
    for (const auto& [k, e] : v.items()) {
      if (!JsonCodec<T>::from_value(e, out[k], error)) return false;
    }
    return true;
  }
  static bool from_text(JsonTextReader& r, std::map<std::string, T>& out) {
    if (r.peek() != '{') return r.fail_invalid_type(expecting());
    if (!r.begin_object()) return false;
    out.clear();
    bool first = true;
    std::string_view key;
    std::string scratch;
    for (;;) {
      auto step = r.next_key(first, key, scratch);
      if (step == JsonTextReader::Step::kError) return false;
      if (step == JsonTextReader::Step::kEnd) return true;
      std::string k(key);
      T& slot = out[k];
      if (!r.colon()) return false;
      if (!JsonCodec<T>::from_text(r, slot)) {
        r.add_error_path_key(k);
        return false;
      }
    }
  }
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      JsonCodec<T>::write(w, e);
    }
    w.end_object();
  }
};

// Enums written as one of their texts.
template <JsonEnum E>
struct JsonCodec<E> {
  static std::string expecting() { return fmt::format("enum {}", EnumTraits<E>::name); }
  static bool from_name(std::string_view s, E& out, std::string& error) {
    for (const auto& [value, text] : EnumTraits<E>::values) {
      if (text == s) {
        out = value;
        return true;
      }
    }
    std::string names;
    for (const auto& [value, text] : EnumTraits<E>::values) {
      if (!names.empty()) names += ", ";
      names += fmt::format("`{}`", text);
    }
    error = fmt::format("unknown variant `{}`, expected one of {}", s, names);
    return false;
  }
  static bool from_value(const Json& v, E& out, std::string& error) {
    if (!v.is_string()) {
      error = record_detail::invalid_type(v, expecting());
      return false;
    }
    return from_name(v.get_ref<const std::string&>(), out, error);
  }
  static bool from_text(JsonTextReader& r, E& out) {
    if (r.peek() != '"') return r.fail_invalid_type(expecting());
    std::string s, error;
    if (!r.read_string(s)) return false;
    if (!from_name(s, out, error)) return r.fail(error);
    return true;
  }
  static std::string_view name_of(E v) {
    for (const auto& [value, text] : EnumTraits<E>::values) {
      if (value == v) return text;
    }
    return {};
  }
  static void write(JsonWriter& w, E v) { w.string(name_of(v)); }
};

// Records: see the top of this header.
template <JsonRecord R>
struct JsonCodec<R> {
  static std::string expecting() { return fmt::format("struct {}", RecordTraits<R>::name); }

  static const auto& fields() { return RecordTraits<R>::fields(); }
  static constexpr std::size_t kCount =
      std::tuple_size_v<std::decay_t<decltype(RecordTraits<R>::fields())>>;

  static std::string too_short(std::size_t i) {
    return fmt::format("invalid length {}, expected struct {} with {} element{}", i,
                       RecordTraits<R>::name, kCount, kCount == 1 ? "" : "s");
  }

  static bool from_value(const Json& v, R& out, std::string& error) {
    if (v.is_object()) {
      std::array<bool, kCount> seen{};
      for (const auto& member : v.get_ref<const Json::object_t&>()) {
        // Named, not a structured binding: clang before 16 cannot capture those in a lambda.
        const auto& k = member.first;
        const auto& e = member.second;
        bool ok = true;
        record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
          if (f.key != k) return true;
          seen[i] = true;
          using F = std::decay_t<decltype(f)>;
          ok = F::Codec::from_value(e, out.*f.member, error);
          return false;
        });
        if (!ok) return false;
      }
      return record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
        if (seen[i]) return true;
        if (!f.may_be_missing()) {
          error = fmt::format("missing field `{}`", f.key);
          return false;
        }
        f.fill_missing(out);
        return true;
      });
    }
    if (v.is_array()) {
      const auto& a = v.get_ref<const Json::array_t&>();
      bool ok = record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
        using F = std::decay_t<decltype(f)>;
        if (i < a.size()) return F::Codec::from_value(a[i], out.*f.member, error);
        if (!f.may_be_missing()) {
          error = too_short(i);
          return false;
        }
        f.fill_missing(out);
        return true;
      });
      if (!ok) return false;
      if (a.size() > kCount) {
        error = fmt::format("invalid length {}, expected fewer elements in array", a.size());
        return false;
      }
      return true;
    }
    error = record_detail::invalid_type(v, expecting());
    return false;
  }

  static bool from_text(JsonTextReader& r, R& out) {
    int c = r.peek();
    if (c == '{') {
      if (!r.begin_object()) return false;
      std::array<bool, kCount> seen{};
      bool first = true;
      std::string_view key;
      std::string scratch;
      for (;;) {
        auto step = r.next_key(first, key, scratch);
        if (step == JsonTextReader::Step::kError) return false;
        if (step == JsonTextReader::Step::kEnd) break;
        bool known = false, ok = true;
        record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
          if (f.key != key) return true;
          known = true;
          if (seen[i]) {
            ok = r.fail(fmt::format("duplicate field `{}`", f.key));
          } else {
            seen[i] = true;
            using F = std::decay_t<decltype(f)>;
            ok = r.colon();
            if (ok && !F::Codec::from_text(r, out.*f.member)) {
              r.add_error_path_key(f.key);
              ok = false;
            }
          }
          return false;
        });
        if (!ok) return false;
        if (!known && !(r.colon() && r.skip_value())) return false;
      }
      return record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
        if (seen[i]) return true;
        if (!f.may_be_missing()) return r.fail(fmt::format("missing field `{}`", f.key));
        f.fill_missing(out);
        return true;
      });
    }
    if (c == '[') {
      if (!r.begin_array()) return false;
      bool first = true, ended = false;
      bool ok = record_detail::for_each_field(fields(), [&](const auto& f, auto i) {
        if (!ended) {
          auto step = r.next_element(first);
          if (step == JsonTextReader::Step::kError) return false;
          if (step == JsonTextReader::Step::kItem) {
            using F = std::decay_t<decltype(f)>;
            if (F::Codec::from_text(r, out.*f.member)) return true;
            r.add_error_path_index(i);
            return false;
          }
          ended = true;
        }
        if (!f.may_be_missing()) return r.fail(too_short(i));
        f.fill_missing(out);
        return true;
      });
      if (!ok) return false;
      return ended || r.end_array_exact();
    }
    return r.fail_invalid_type(expecting());
  }

  static void write(JsonWriter& w, const R& v) {
    w.begin_object();
    record_detail::for_each_field(fields(), [&](const auto& f, auto) {
      if (f.skip && f.skip(v.*f.member)) return true;
      using F = std::decay_t<decltype(f)>;
      w.key(f.key);
      F::Codec::write(w, v.*f.member);
      return true;
    });
    w.end_object();
  }
};

// ---- Entry points ----

// Reads a record (or any type with a codec) from an already parsed value; errors carry no
// position.
template <class T>
Result<T> read_record(const Json& value) {
  T out{};
  std::string error;
  if (!JsonCodec<T>::from_value(value, out, error)) return make_error(std::move(error));
  return out;
}

// Reads a record (or any type with a codec) from a JSON text; errors end in
// " at line L column C". Only white space may follow the value.
template <class T>
Result<T> parse_record(std::string_view text) {
  T out{};
  JsonTextReader r(text);
  if (!JsonCodec<T>::from_text(r, out) || !r.finish()) return make_error(r.error());
  return out;
}

// The same; on failure `error_path` also receives the path from the top of the text to the
// element that failed ("." for the top itself, else e.g. "rows[2]" or "documents[0].id").
template <class T>
Result<T> parse_record(std::string_view text, std::string& error_path) {
  T out{};
  JsonTextReader r(text);
  if (!JsonCodec<T>::from_text(r, out) || !r.finish()) {
    error_path = r.error_path();
    return make_error(r.error());
  }
  return out;
}

// Writes a record with its keys in declared order, into an enclosing writer.
template <class T>
void write_record(JsonWriter& w, const T& value) {
  JsonCodec<T>::write(w, value);
}

template <class T>
std::string record_to_compact(const T& value) {
  std::string out;
  JsonWriter w(out, false);
  JsonCodec<T>::write(w, value);
  return out;
}

// Pretty layout; `level` is the indentation level of the line the record starts on.
template <class T>
std::string record_to_pretty(const T& value, int level = 0) {
  std::string out;
  JsonWriter w(out, true, level);
  JsonCodec<T>::write(w, value);
  return out;
}

// The record as an in-memory value. Its objects are ordered by key like every `Json` object,
// so the declared order is lost here (stored settings objects come out in key order).
template <class T>
Json record_to_json(const T& value) {
  return parse_json(record_to_compact(value)).value();
}

}  // namespace vorn
