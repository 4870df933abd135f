// The connector's JSON-RPC line reader: any input is read to its end, and everything written
// back is whole lines, each a JSON-RPC 2.0 message. Tool calls go to an address where nothing
// listens, so that they end at once with the connection failure the tools report.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "mcp/mcp.h"

namespace {

// A loopback port that is bound but never listened on: connecting to it is refused.
std::string refusing_base_url() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  VORN_FUZZ_CHECK(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0,
                  "bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket stays open for the whole run, keeping the port.
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

vorn::mcp::ConnectorHandler make_handler() {
  auto url = vorn::mcp::parse_url(refusing_base_url());
  VORN_FUZZ_CHECK(url.ok(), "base url");
  auto http = vorn::mcp::HttpClient::create();
  VORN_FUZZ_CHECK(http.ok(), http.ok() ? "" : http.message());
  return vorn::mcp::ConnectorHandler(vorn::mcp::ConnectorConfig{std::move(*url), "lib1"},
                                     std::move(*http));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vorn::mcp::ConnectorHandler* handler =
      new vorn::mcp::ConnectorHandler(make_handler());
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  (void)vorn::mcp::serve(*handler, in, out, 2);
  const std::string written = out.str();
  VORN_FUZZ_CHECK(written.empty() || written.back() == '\n', written);
  std::istringstream lines(written);
  std::string line;
  while (std::getline(lines, line)) {
    auto message = vorn::parse_json(line);
    VORN_FUZZ_CHECK(message.ok() && message->is_object() && message->value("jsonrpc", "") == "2.0",
                    line);
  }
  return 0;
}
