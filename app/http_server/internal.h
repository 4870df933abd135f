// Pieces shared by the files of the HTTP interface: request body records and their reader, and
// small text helpers.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "app/http_server/http_server.h"
#include "core/core.h"

namespace vorn {

template <>
struct RecordTraits<http::AddRowRequest> {
  static constexpr std::string_view name = "AddRowRequest";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("rowId", &http::AddRowRequest::row_id),
        field<JsonObjectCodec>("fields", &http::AddRowRequest::fields).defaults_to(Json::object()));
    return f;
  }
};

template <>
struct RecordTraits<http::UpdateRowRequest> {
  static constexpr std::string_view name = "UpdateRowRequest";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field<JsonObjectCodec>("fields", &http::UpdateRowRequest::fields)
                            .defaults_to(Json::object()));
    return f;
  }
};

template <>
struct RecordTraits<http::AddCommentRequest> {
  static constexpr std::string_view name = "AddCommentRequest";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("content", &http::AddCommentRequest::content));
    return f;
  }
};

}  // namespace vorn

namespace vorn::http {

// Equal but for ASCII case.
bool iequals(std::string_view a, std::string_view b);

// Tab and printable ASCII only.
bool is_header_text(std::string_view value);

// The body as the target record, or the reply that refuses it: 400 for text that is not JSON,
// 422 for JSON of the wrong shape (prefixed by the location of a nested offending value).
template <class T>
std::variant<T, HttpReply> read_json_body(std::string_view body) {
  auto syntax = parse_json(body);
  if (!syntax) {
    return text_reply(400, "Failed to parse the request body as JSON: " + syntax.message());
  }
  std::string path;
  auto record = parse_record<T>(body, path);
  if (!record) {
    std::string text = "Failed to deserialize the JSON body into the target type: ";
    if (!path.empty() && path != ".") text += path + ": ";
    text += record.message();
    return text_reply(422, std::move(text));
  }
  return std::move(*record);
}

// The status line and header fields of a reply (HTTP/1.1), as the general serializer writes
// them: the content type, the reply's own fields, "Connection: close" when the connection ends,
// and the body's length (none for 304). Written into `out`, whose storage is reused.
void write_reply_head(const HttpReply& reply, bool keep_alive, std::string& out);
// The same text made by the general serializer.
std::string beast_reply_head(const HttpReply& reply, bool keep_alive);

// White space (Unicode White_Space) removed at both ends.
std::string trim_white_space(std::string_view text);

}  // namespace vorn::http
