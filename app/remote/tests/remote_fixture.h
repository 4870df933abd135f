// The remote libraries against the fake Graph and identity servers: an application directory, an
// in-memory credential store, a context whose browser is a stand-in that follows the authorize
// redirect to the loopback listener, and a library on the fake's shared folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/remote.h"
#include "services/sharepoint/sharepoint.h"
#include "tests/fakes/graph/fake_graph.h"
#include "tests/fakes/identity/fake_identity.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::remote::testing {

// Written into the configuration by configure(); the tests expect it again in the path of the
// authorize URL.
inline constexpr const char* kTenant = "contoso.onmicrosoft.com";

// Plays the browser: asks the authorize URL, then the address it redirects to.
inline void follow_authorize(const std::string& url) {
  // The redirect is followed by hand, with the second request going to the loopback listener that
  // the sign-in waits on. Any answer other than a 302 with a Location ends this silently, and the
  // sign-in then runs into its time limit.
  net::Client client;
  net::Request first;
  first.url = url;
  auto answer = client.send(std::move(first));
  if (!answer || answer->status != 302) return;
  auto location = answer->headers.get("Location");
  if (!location) return;
  net::Request second;
  second.url = std::string(*location);
  (void)client.send(std::move(second));
}

// Keeps servers, store and context in one process, so a test can inspect and disturb each of them
// directly.
class RemoteTest : public ::testing::Test {
 protected:
  RemoteTest() {
    fakes::FakeIdentity::Options options;
    options.on_access_token = [this](const std::string& token, std::chrono::seconds lifetime) {
      graph_.accept_token(token, lifetime);
    };
    identity_ = std::make_unique<fakes::FakeIdentity>(std::move(options));
    setenv(sharepoint::kGraphRootVariable, graph_.graph_root().c_str(), 1);
    setenv(sharepoint::kIdentityBaseVariable, identity_->base().c_str(), 1);
    ctx_ = std::make_unique<RemoteContext>(make_env());
  }

  // Joins the browser threads before the members go; destroying a std::thread that is still
  // joinable would terminate the test program.
  ~RemoteTest() override {
    std::lock_guard lock(browsers_lock_);
    for (auto& t : browsers_) t.join();
  }

  RemoteEnv make_env() {
    RemoteEnv env;
    env.credentials = store_;
    env.open_browser = [this](const std::string& url) -> Status {
      std::lock_guard lock(browsers_lock_);
      authorize_urls_.push_back(url);
      // The browser must run on its own thread, because open_browser has to return before the
      // sign-in can take the redirect. The URL is captured by value since the thread outlives this
      // call. It is recorded above even when no browser plays.
      if (browser_plays_) browsers_.emplace_back([url] { follow_authorize(url); });
      return {};
    };
    env.sign_in_time_limit = std::chrono::seconds(20);
    // Reads clock_offset_ at each call, so a test moves time by assigning to it. The lambdas
    // capture `this`: a context made from this environment must not outlive the fixture.
    env.now = [this] { return std::chrono::steady_clock::now() + clock_offset_; };
    return env;
  }

  std::string app() const { return (dir_.path() / "app").string(); }

  void configure() {
    auto set = vorn_sharepoint_set_config(app(), identity_->client_id(), std::string(kTenant));
    ASSERT_TRUE(set) << set.message();
  }

  SharePointAccountInfo sign_in() {
    configure();
    auto account = vorn_sharepoint_sign_in(*ctx_, app());
    EXPECT_TRUE(account) << account.message();
    return account ? *account : SharePointAccountInfo{};
  }

  RemoteLibraryInfo library() const {
    return RemoteLibraryInfo{"", "sharepoint", {{"folder_url", graph_.folder_url()}}};
  }

  std::vector<std::string> graph_ops() const {
    std::vector<std::string> out;
    for (const auto& e : graph_.log()) out.push_back(e.op);
    return out;
  }

  test_support::TempDir dir_{"vorn-remote"};
  fakes::FakeGraph graph_;
  std::unique_ptr<fakes::FakeIdentity> identity_;
  // Initialised before the constructor's body runs, so make_env() finds it there. The context and
  // the test hold the same store.
  std::shared_ptr<platform::MemoryCredentialStore> store_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<RemoteContext> ctx_;
  std::chrono::seconds clock_offset_{0};
  bool browser_plays_ = true;
  std::mutex browsers_lock_;
  std::vector<std::thread> browsers_;
  std::vector<std::string> authorize_urls_;
};

}  // namespace vorn::remote::testing
