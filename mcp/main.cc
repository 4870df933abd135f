// Entry of the `vorn_mcp` connector program.
#include <csignal>
#include <iostream>

#include "mcp/mcp.h"

int main(int argc, char** argv) {
  // A client that goes away must not kill the connector in the middle of writing an answer.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return vorn::mcp::connector_main(argc, argv, std::cin, std::cout, std::cerr);
}
