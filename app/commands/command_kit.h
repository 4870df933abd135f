// What a command's row and body are made of: argument readers, the decoding wrapper, reply
// conversion and the row macros. Used by the files that hold command bodies, not by callers.
//
// A body is a plain function named after its command. Its parameters, in the row's order, are the
// decoded arguments (`AppHandle&` and `Window&` read no key); it returns `Status` (null reply) or
// `Result<T>` with T a JSON value, a text, a boolean, `Bytes`, a record with a field table (or a
// list of them), or an optional of these (absent: null):
//
//   Result<std::vector<LibraryItem>> vorn_list_items(const std::string& library_path,
//                                                    std::optional<bool> seed_if_empty) {
//     return documents::vorn_list_items(library_path, seed_if_empty);
//   }
//   constexpr CommandEntry kRows[] = {VORN_SYNC(vorn_list_items, "libraryPath", "seedIfEmpty")};
//
// The row's keys must match the body's key parameters in number; a mismatch does not compile.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/arg_records.h"
#include "app/commands/commands.h"
#include "core/json.h"
#include "core/record.h"
#include "core/result.h"

namespace vorn::commands {

// The reader's wording for a value of the wrong JSON type.
std::string invalid_type(const Json& value, std::string_view expected);

Result<std::string> read_arg(const Json& v, ArgTag<std::string>);
Result<bool> read_arg(const Json& v, ArgTag<bool>);
Result<Json> read_arg(const Json& v, ArgTag<Json>);
// From a plain Json the member order is already gone; ordered transports keep it (read_value).
Result<OrderedJson> read_arg(const Json& v, ArgTag<OrderedJson>);
Result<std::uint64_t> read_arg(const Json& v, ArgTag<std::uint64_t>);
Result<Bytes> read_arg(const Json& v, ArgTag<Bytes>);

template <class T>
Result<std::vector<T>> read_arg(const Json& v, ArgTag<std::vector<T>>) {
  if (!v.is_array()) return make_error(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    auto r = read_arg(item, ArgTag<T>{});
    if (!r.ok()) return std::move(r).error();
    out.push_back(std::move(r).value());
  }
  return out;
}

// Error texts of decoding.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// A body's result as the reply value: records through their writer (declared key order), an
// absent optional as null, other values as their JSON form.
template <class T>
struct IsRecordReply : std::bool_constant<vorn::JsonRecord<T>> {};
template <class T>
struct IsRecordReply<std::vector<T>> : std::bool_constant<vorn::JsonRecord<T>> {};

inline Result<ReplyJson> reply_json(ReplyJson v) { return v; }
inline Result<ReplyJson> reply_json(const Json& v) { return ReplyJson(v); }
template <class T>
requires(!std::is_same_v<T, Json> &&
         !std::is_same_v<T, ReplyJson>) Result<ReplyJson> reply_json(T v) {
  if constexpr (IsRecordReply<T>::value) {
    // Kept as its text: the record writer's text is already the reply's, and a large one read
    // back into values would cost more than writing it.
    return raw_json(record_to_compact(v));
  } else {
    return ReplyJson(std::move(v));
  }
}
template <class T>
Result<ReplyJson> reply_json(std::optional<T> v) {
  if (!v) return ReplyJson(nullptr);
  return reply_json(std::move(*v));
}

// Records that have a field table are read by the shared strict reader.
template <vorn::JsonRecord T>
Result<T> read_arg(const Json& v, ArgTag<T>) {
  return read_record<T>(v);
}

namespace kit {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class P>
inline constexpr bool kIsHandle = std::is_same_v<std::remove_cvref_t<P>, AppHandle> ||
                                  std::is_same_v<std::remove_cvref_t<P>, Window>;

// Reads one present, non-null value into kind T. Only an OrderedJson kind sees the ordered value;
// every other kind reads the plain form.
template <class T>
Result<T> read_value(const Json& v) {
  return read_arg(v, ArgTag<T>{});
}
template <class T>
Result<T> read_value(const OrderedJson& v) {
  if constexpr (std::is_same_v<T, OrderedJson>) {
    return OrderedJson(v);
  } else {
    return read_arg(Json(v), ArgTag<T>{});
  }
}

template <class T, class Object>
Result<T> decode_in(std::string_view command, std::string_view key, const Object& object) {
  const typename Object::value_type* value = nullptr;
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) value = &*it;
  }
  if constexpr (IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto r = read_value<typename T::value_type>(*value);
    if (!r.ok()) return make_error(invalid_args_text(key, command, r.message()));
    return T{std::move(r).value()};
  } else {
    if (value == nullptr)
      return make_error(invalid_args_text(key, command, missing_key_text(command, key)));
    auto r = read_value<T>(*value);
    if (!r.ok()) return make_error(invalid_args_text(key, command, r.message()));
    return r;
  }
}

// Decodes one key-based argument by the shared rules; errors carry the whole answer text.
template <class T>
Result<T> decode_key(std::string_view command, std::string_view key, const CallArgs& args) {
  if (std::holds_alternative<Bytes>(args))
    return make_error(invalid_args_text(key, command, bytes_payload_text(command, key)));
  if (const auto* ordered = std::get_if<OrderedJson>(&args))
    return decode_in<T>(command, key, *ordered);
  return decode_in<T>(command, key, std::get<Json>(args));
}

template <class P>
struct Slot {
  using Value = std::remove_cvref_t<P>;
  std::optional<Value> value;
  decltype(auto) take() { return std::move(*value); }
};
template <class P>
requires kIsHandle<P>
struct Slot<P> {
  std::remove_cvref_t<P>* value = nullptr;
  auto& take() { return *value; }
};

template <class P>
bool decode_slot(Slot<P>& slot, const CommandEntry& entry, std::size_t key_index,
                 const CallArgs& args, const CallingContext& ctx, std::optional<Error>& error) {
  using V = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<V, AppHandle>) {
    if (!ctx.app) {
      error = make_error("the application handle is unavailable");
      return false;
    }
    slot.value = ctx.app.get();
    return true;
  } else if constexpr (std::is_same_v<V, Window>) {
    // A caller outside a window gets the shell's own text, without the decoding prefix.
    if (!ctx.window) {
      error = make_error(ctx.not_a_window_error);
      return false;
    }
    slot.value = ctx.window.get();
    return true;
  } else {
    auto r = decode_key<V>(entry.name, entry.keys[key_index], args);
    if (!r.ok()) {
      error = std::move(r).error();
      return false;
    }
    slot.value.emplace(std::move(r).value());
    return true;
  }
}

template <class R>
Result<ReplyJson> to_answer(R result) {
  if (!result.ok()) return std::move(result).error();
  if constexpr (std::is_same_v<R, Status>) {
    return ReplyJson(nullptr);
  } else {
    return reply_json(std::move(result).value());
  }
}

template <auto F>
struct Wrapper;

// The wrapper of one command: decodes the body's parameters in order, then calls it.
template <class R, class... P, R (*F)(P...)>
struct Wrapper<F> {
  static constexpr std::size_t kKeyCount = (std::size_t{0} + ... + (kIsHandle<P> ? 0 : 1));

  static constexpr std::array<std::size_t, sizeof...(P) + 1> key_indices() {
    std::array<std::size_t, sizeof...(P) + 1> out{};
    constexpr bool handles[] = {kIsHandle<P>..., false};
    std::size_t n = 0;
    for (std::size_t i = 0; i < sizeof...(P); ++i) {
      out[i] = n;
      if (!handles[i]) ++n;
    }
    return out;
  }

  static Result<ReplyJson> run(const CommandEntry& entry, const CallArgs& args,
                               const CallingContext& ctx) {
    return run_with(entry, args, ctx, std::index_sequence_for<P...>{});
  }

  template <std::size_t... I>
  static Result<ReplyJson> run_with(const CommandEntry& entry, const CallArgs& args,
                                    const CallingContext& ctx, std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto indices = key_indices();
    std::tuple<Slot<P>...> slots;
    std::optional<Error> error;
    // The && fold stops at the first failing argument, in declared order.
    const bool ok =
        (true && ... && decode_slot<P>(std::get<I>(slots), entry, indices[I], args, ctx, error));
    if (!ok) return std::move(*error);
    return to_answer(F(std::get<I>(slots).take()...));
  }
};

template <auto F>
consteval CommandEntry make_entry(std::string_view name, Mode mode,
                                  std::initializer_list<std::string_view> keys) {
  if (keys.size() != Wrapper<F>::kKeyCount || keys.size() > kMaxKeys)
    throw "the keys of a command row must match its body's parameters";
  CommandEntry entry{};
  entry.name = name;
  entry.mode = mode;
  std::size_t i = 0;
  for (std::string_view key : keys) entry.keys[i++] = key;
  entry.key_count = keys.size();
  entry.run = &Wrapper<F>::run;
  return entry;
}

}  // namespace kit

// The rows of each area; the table in dispatch.cc joins them.
std::span<const CommandEntry> shell_command_rows();
std::span<const CommandEntry> library_command_rows();
std::span<const CommandEntry> metadata_command_rows();
std::span<const CommandEntry> settings_command_rows();
std::span<const CommandEntry> workbook_command_rows();
std::span<const CommandEntry> review_command_rows();
std::span<const CommandEntry> remote_command_rows();
std::span<const CommandEntry> integration_command_rows();

}  // namespace vorn::commands

// One row: the body function, then its argument keys in decoding order. The command's name is the
// body's name.
#define VORN_SYNC(body, ...) \
  ::vorn::commands::kit::make_entry<&body>(#body, ::vorn::commands::Mode::kSync, {__VA_ARGS__})
#define VORN_ASYNC(body, ...) \
  ::vorn::commands::kit::make_entry<&body>(#body, ::vorn::commands::Mode::kAsync, {__VA_ARGS__})
