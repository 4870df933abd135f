// Desktop notifications against a fake org.freedesktop.Notifications on a private session bus.
#include "app/platform/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/tests/private_bus.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::platform {
namespace {

// Starts one bus before the first test and stops it after the last, so the tests share it. The bus
// is a static member because the tests reach it through bus() without having the environment
// object at hand.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override { bus_.start(dir_.path()); }
  void TearDown() override { bus_.stop(); }
  static const test::PrivateSessionBus& bus() { return bus_; }

 private:
  test_support::TempDir dir_{"vorn-notify"};
  static inline test::PrivateSessionBus bus_;
};

// The variable exists so that registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// The argument types must spell the same signature that DesktopNotifier sends, susssasa{sv}i:
// GDBus rejects a call that does not match the description before the handler sees it.
constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' name='caps' direction='out'/></method>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' name='id' direction='out'/></method>"
    "</interface></node>";

struct Received {
  std::string app;
  std::string summary;
  std::string body;
  std::string desktop_entry;
};

// Answers GetCapabilities with or without "body-markup" and records every Notify.
class FakeNotificationServer {
 public:
  // The handler runs on the service's thread, while the test reads the results from its own; hence
  // the mutex around received_. markup is captured by value because the handler outlives the
  // constructor's arguments.
  FakeNotificationServer(const std::string& address, bool markup)
      : service_(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                 kNotificationsXml,
                 [this, markup](const gchar* method, GVariant* params,
                                GDBusMethodInvocation* invocation) {
                   if (g_strcmp0(method, "GetCapabilities") == 0) {
                     const gchar* with[] = {"body", "body-markup", nullptr};
                     const gchar* without[] = {"body", nullptr};
                     g_dbus_method_invocation_return_value(
                         invocation, g_variant_new("(^as)", markup ? with : without));
                     return;
                   }
                   const gchar *app, *icon, *summary, *body;
                   guint32 replaces = 0;
                   gint32 timeout = 0;
                   GVariantIter* actions = nullptr;
                   GVariant* hints = nullptr;
                   // The "&s" strings stay owned by params and are not freed here. The actions
                   // iterator and the "@a{sv}" hints are handed over to this function, which
                   // releases both below.
                   g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary,
                                 &body, &actions, &hints, &timeout);
                   // Copies the borrowed strings, which would not outlive the call.
                   Received got{app, summary, body, ""};
                   const gchar* entry = nullptr;
                   if (g_variant_lookup(hints, "desktop-entry", "&s", &entry))
                     got.desktop_entry = entry;
                   g_variant_iter_free(actions);
                   g_variant_unref(hints);
                   {
                     // Recorded before the reply goes out: send() returns on that reply, and the
                     // test calls received() right after it. The inner scope drops the lock before
                     // replying.
                     std::lock_guard lock(mutex_);
                     received_.push_back(got);
                   }
                   g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
                 }) {}
  bool ok() const { return service_.ok(); }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<Received> received_;
  // Declared last so that it is built after the mutex and the list its handler uses, and destroyed
  // before them, which joins the service thread first.
  test::FakeBusService service_;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a bus address the tests are skipped rather than failed, for instance where
    // dbus-daemon is not installed.
    if (PrivateBus::bus().address().empty())
      GTEST_SKIP() << "no private session bus: " << PrivateBus::bus().error();
  }
};

TEST_F(Notifications, SendsTitleAndBodyToTheService) {
  FakeNotificationServer server(PrivateBus::bus().address(), /*markup=*/false);
  ASSERT_TRUE(server.ok());
  DesktopNotifier notifier("Vorn Quillary");
  // The apostrophe matters: escaping would turn it into an entity, so the unchanged body below
  // shows that no escaping took place.
  auto st = notifier.send({"Tasks due", "4 tasks have a due or reminder date that's arrived."});
  ASSERT_TRUE(st.ok()) << st.message();
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app, "Vorn Quillary");
  EXPECT_EQ(got[0].summary, "Tasks due");
  EXPECT_EQ(got[0].body, "4 tasks have a due or reminder date that's arrived.");
  EXPECT_EQ(got[0].desktop_entry, "vorn");
}

// A task title goes into the body; a server that reads markup must still show it as typed.
TEST_F(Notifications, EscapesTheBodyOnlyForServersThatReadMarkup) {
  struct Case {
    bool markup;
    const char* expected;
  };
  // With markup, each < becomes &lt;, each > becomes &gt; and & becomes &amp;; without it the same
  // body must arrive untouched.
  for (const Case& c : {Case{true, "Pay &lt;b&gt;rent&lt;/b&gt; &amp; fees"},
                        Case{false, "Pay <b>rent</b> & fees"}}) {
    // Created inside the loop so that the first server gives up the bus name before the second
    // asks for it.
    FakeNotificationServer server(PrivateBus::bus().address(), c.markup);
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(DesktopNotifier("Vorn Quillary").send({"Reminder", "Pay <b>rent</b> & fees"}).ok());
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, c.expected) << "markup=" << c.markup;
    EXPECT_EQ(got[0].summary, "Reminder");
  }
}

TEST_F(Notifications, WithoutAServiceTheSendFails) {
  // No fake server is alive here and the bus cannot start one. The capability question goes
  // unanswered, which counts as markup, and then Notify itself fails and supplies the error.
  auto st = DesktopNotifier("Vorn Quillary").send({"Tasks due", "x"});
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(st.message().empty());
}

// Uses no fixture, so it runs even when no private bus could be started.
TEST(NotificationRecorder, KeepsWhatWasSentInOrder) {
  NotificationRecorder recorder;
  EXPECT_TRUE(recorder.permission_granted());
  EXPECT_EQ(recorder.request_permission(), "granted");
  ASSERT_TRUE(recorder.send({"Pay", "Due"}).ok());
  ASSERT_TRUE(recorder.send({"Call", "Reminder"}).ok());
  EXPECT_EQ(recorder.sent(), (std::vector<Notification>{{"Pay", "Due"}, {"Call", "Reminder"}}));
}

}  // namespace
}  // namespace vorn::platform
