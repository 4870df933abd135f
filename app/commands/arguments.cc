/*
 * Reads the plain argument kinds into typed values and words the errors of decoding. The kit's
 * decode_in selects a reader by its ArgTag; when that reader fails, its message becomes the detail
 * inside invalid_args_text, so a reader here needs to know neither the key nor the command.
 */
#include <fmt/format.h>

#include "app/commands/command_kit.h"

namespace vorn::commands {

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

// The plain kinds use the shared reader's codecs, so their messages read like every record's.
Result<std::string> read_arg(const Json& v, ArgTag<std::string>) {
  return read_record<std::string>(v);
}
Result<bool> read_arg(const Json& v, ArgTag<bool>) { return read_record<bool>(v); }
Result<Json> read_arg(const Json& v, ArgTag<Json>) { return v; }
Result<OrderedJson> read_arg(const Json& v, ArgTag<OrderedJson>) { return OrderedJson(v); }
Result<std::uint64_t> read_arg(const Json& v, ArgTag<std::uint64_t>) {
  return read_record<std::uint64_t>(v);
}
Result<Bytes> read_arg(const Json& v, ArgTag<Bytes>) { return read_record<Bytes>(v); }

Result<Json> read_record_value(const Json& v, std::string_view record) {
  // Only the outer type is checked: members are not looked at, and null fails just as a number or
  // a text does.
  if (!v.is_object() && !v.is_array())
    return make_error(invalid_type(v, fmt::format("struct {}", record)));
  return v;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// decode_in wraps this text in invalid_args_text, so an answer for a missing key names both the
// command and the key twice.
std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

}  // namespace vorn::commands
