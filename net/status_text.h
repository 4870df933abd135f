// How a status is written inside a failure text: "503 Service Unavailable".
#pragma once

#include <string>
#include <string_view>

namespace vorn::net {

// The standard reason phrase of a status code; empty when it has none.
std::string_view reason_phrase(int status);
// The code, a blank and its reason phrase, or "<unknown status code>" without one.
std::string status_text(int status);

}  // namespace vorn::net
