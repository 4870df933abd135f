// The SharePoint service's tests: a fake Graph server per test and backends built on it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/sharepoint/core.h"
#include "tests/fakes/graph/fake_graph.h"

namespace vorn::sharepoint::testing {

using fakes::FakeGraph;
using fakes::Fault;
using fakes::LoggedRequest;
using storage::ErrorKind;

// A simple linear congruential generator makes the bytes, so the same `n` and `seed` give the same
// content on each run, while two seeds give bodies of one length that differ.
inline std::string pattern(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after very few
    // steps.
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

inline std::vector<std::string> ops_of(const std::vector<LoggedRequest>& log) {
  std::vector<std::string> out;
  for (const auto& e : log) out.push_back(e.op);
  return out;
}

class SharePoint : public ::testing::Test {
 protected:
  void SetUp() override { start(FakeGraph::Options{}); }

  // A test may call this again to swap in a server with other options. It must run before
  // backend(), because the builder takes its base addresses from these two variables.
  void start(FakeGraph::Options options) {
    fake_ = std::make_unique<FakeGraph>(std::move(options));
    setenv(kGraphRootVariable, fake_->graph_root().c_str(), 1);
    setenv(kIdentityBaseVariable, fake_->identity_base().c_str(), 1);
  }

  std::shared_ptr<SharepointBackend> backend(std::map<std::string, std::string> options = {}) {
    // emplace() leaves a key that is already there, so a test's own folder_url or access_token
    // wins over the fake's.
    options.emplace("folder_url", fake_->folder_url());
    // The builder refuses two tokens at once, so the fixed one is left out when a test brings a
    // refresh token.
    if (!options.contains("refresh_token")) options.emplace("access_token", fake_->token());
    auto built = SharepointBuilder(SharepointServiceConfig::from_options(options)).build();
    EXPECT_TRUE(built) << built.error().to_string();
    (*built)->core()->copy_monitor.interval = std::chrono::milliseconds(5);
    return *built;
  }

  storage::Operator op(std::map<std::string, std::string> options = {}) {
    return storage::Operator(backend(std::move(options)));
  }

  FakeGraph& fake() { return *fake_; }

  std::unique_ptr<FakeGraph> fake_;
};

}  // namespace vorn::sharepoint::testing
