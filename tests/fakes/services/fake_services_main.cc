// vorn-fake-services: one fake of each outside service (chat completions, Slack, Airtable,
// feedback) on 127.0.0.1, for runners outside the C++ tests. Prints one JSON line with their
// base addresses, then serves until its standard input closes. Each fake is scripted and read
// over HTTP (see fake_service.h).
#include <iostream>
#include <string>

#include "tests/fakes/services/fake_service.h"

int main() {
  vorn::fakes::FakeService chat, slack, airtable, feedback;
  std::cout << "{\"chat\":\"" << chat.base() << "\",\"slack\":\"" << slack.base()
            << "\",\"airtable\":\"" << airtable.base() << "\",\"feedback\":\"" << feedback.base()
            << "\"}" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
