// The MCP connector `vorn_mcp`: its command line and configuration, the JSON-RPC service on
// standard input and output, the ten tools and their calls to the desktop program's loopback
// HTTP interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vorn::net {
class Client;
}

namespace vorn::mcp {

inline constexpr std::string_view kConnectorVersion = "0.1.0";
inline constexpr std::string_view kUserAgent = "vorn-mcp/0.1.0";
inline constexpr std::string_view kDefaultBaseUrl = "http://127.0.0.1:39847";

// ---- URLs ----------------------------------------------------------------------------------

// An absolute URL, parsed and serialised the way browsers do (the subset a base URL needs).
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised form; absent for URLs without authority
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  bool opaque_path = false;
  std::string path;  // serialised: "/a/b", "" or, when opaque, the opaque text
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string href() const;
  // The form shown in messages: the URL without its user name and password.
  std::string href_without_credentials() const;
  // Whether relative references can be resolved against it: a slash follows the scheme.
  bool can_be_base() const;
};

// Fails with the fault's description ("empty host", "invalid port number", ...).
Result<Url> parse_url(std::string_view input);

// ---- Configuration and command line ----------------------------------------------------------

struct ConnectorConfig {
  Url base_url;
  std::string library_id;

  // `get_env` returns the variable's value, or nothing when it is unset.
  static Result<ConnectorConfig> from_env(
      const std::function<std::optional<std::string>(const char*)>& get_env);
};

// The quoted form of a command-line argument in messages.
std::string quote_argument(std::string_view arg);
std::string usage_text();

// ---- Tool results and protocol errors --------------------------------------------------------

struct ToolResult {
  std::string text;
  bool is_error = false;
  Json to_json() const;
};

struct RpcError {
  int code;
  std::string message;
};

inline constexpr int kInvalidParams = -32602;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kParseError = -32700;
inline constexpr int kInternalError = -32603;
// The longest message line read; a longer one is answered with a parse error.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

using ToolOutcome = std::variant<ToolResult, RpcError>;

// ---- HTTP calls to the desktop program -------------------------------------------------------

struct InterfaceResponse {
  std::uint16_t status = 0;
  std::string text;
  std::optional<Json> json;
};

// Stops an HTTP call in progress; set when the client cancels the request.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// One HTTP client shared by every call, on the program's outgoing HTTP layer (connections are
// reused across calls); it follows up to 10 redirects within plain http.
class HttpClient {
 public:
  static Result<std::unique_ptr<HttpClient>> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Fails with the text the tool result shows when no answer could be had. `shown_base` is the
  // base URL as messages name it.
  Result<InterfaceResponse> send(std::string_view method, const std::string& url,
                                 const std::optional<Json>& body, const std::string& shown_base,
                                 const CancelFlag& cancel) const;

 private:
  HttpClient();
  std::unique_ptr<net::Client> client_;
};

std::string reason_phrase(std::uint16_t status);
ToolResult http_error_result(const InterfaceResponse& response);
// The success or error result for an answer of any status.
ToolResult result_for_response(const InterfaceResponse& response);
std::string decode_utf8_lossy(std::string_view bytes);
std::string trim_unicode_space(std::string_view text);

// ---- The handler: configuration, HTTP client and the tool router -----------------------------

class ConnectorHandler {
 public:
  ConnectorHandler(ConnectorConfig config, std::unique_ptr<HttpClient> http);

  const ConnectorConfig& config() const { return config_; }

  Result<std::string> endpoint_url(const std::vector<std::string>& segments) const;
  Result<InterfaceResponse> send(std::string_view method, const std::string& url,
                                 const std::optional<Json>& body, const CancelFlag& cancel) const;
  ToolResult call(std::string_view method, const std::vector<std::string>& segments,
                  const std::optional<Json>& body, const CancelFlag& cancel) const;

  // The `initialize` result before the protocol revision is negotiated.
  Json server_info() const;
  Json list_all_tools() const;
  // `arguments` is the call's object, or nothing when the client sent none.
  ToolOutcome dispatch_tool_call(std::string_view name, const std::optional<Json>& arguments,
                                 const CancelFlag& cancel) const;

 private:
  ConnectorConfig config_;
  std::unique_ptr<HttpClient> http_;
};

inline constexpr std::string_view kDefaultProtocolRevision = "2025-11-25";
extern const std::vector<std::string_view> kSupportedProtocolRevisions;
extern const std::string_view kConnectorInstructions;

// The revision answered to an `initialize` that asks for `requested`.
std::string negotiate_protocol_revision(const Json& requested);

// ---- The JSON-RPC service --------------------------------------------------------------------

// Serves line-delimited JSON-RPC 2.0 from `in` to `out` until `in` ends. Each request runs as
// its own task; one writer puts whole lines on `out`. Fails with the start-up failure's
// description when the input ends before the client has initialised.
Status serve(const ConnectorHandler& handler, std::istream& in, std::ostream& out,
             unsigned worker_threads = 0);

// The program: command line, configuration, service; returns the exit status.
int connector_main(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vorn::mcp
