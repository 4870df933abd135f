// JSON values and the strict record reader shared by the back end.
//
// `Json` objects are maps ordered by the UTF-8 bytes of their keys, and a key given twice in a
// text keeps its later value. `OrderedJson` keeps member order where that order is the data
// (list schemas and their properties).
#pragma once

#include <string>
#include <string_view>

#include "nlohmann/json.hpp"
#include "result.h"

namespace vorn {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses a JSON text; the error is the reader's message ending in " at line L column C".
Result<Json> parse_json(std::string_view text);

// Compact form: no white space.
std::string to_compact(const Json& value);
// Pretty form: two spaces per level, ": " after keys, empty containers as [] and {}.
std::string to_pretty(const Json& value);

}  // namespace vorn
