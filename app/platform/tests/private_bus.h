// A session bus of our own for the platform tests (no service activation, nothing of the user's
// desktop), and a fake service that owns a name on it and answers from a thread of its own.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::platform::test {

// Starts `dbus-daemon` with a session configuration in `root` and points
// DBUS_SESSION_BUS_ADDRESS at it; `address()` is empty (and `error()` says why) when it failed.
class PrivateSessionBus {
 public:
  // Writes the configuration, starts the daemon and waits for its address. The folder must already
  // exist, as it is not created here and also holds the daemon's socket.
  void start(const std::filesystem::path& root) {
    std::ofstream(root / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir="
        << root.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string config_arg = "--config-file=" + (root / "bus.conf").string();
    // With --nofork the process started here is the daemon itself, so pid_ is the one stop() must
    // signal. --print-address=1 sends the address to standard output, which the pipe below
    // captures.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                     nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to this class; without it the waitpid in stop()
    // would have no child to wait for.
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid_, nullptr, &out_fd, nullptr, &error)) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    // The stream takes over out_fd, so closing it below closes the descriptor as well.
    FILE* out = ::fdopen(out_fd, "r");
    char* line = nullptr;
    size_t cap = 0;
    // Blocks until the daemon prints a line or closes its output. In the second case address_
    // stays empty, which the tests read as having no bus.
    if (::getline(&line, &cap, out) > 0) {
      address_ = line;
      while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    ::free(line);
    ::fclose(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }

  void stop() {
    // False when the daemon was not started or was already stopped, so a second call does nothing.
    // Waiting after the signal means the daemon is gone when this returns.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  GPid pid_ = 0;
  std::string address_;
  std::string error_;
};

// Owns `name` on the bus at `address` and serves the one interface of `xml` at `object_path`;
// every method call goes to `handle` (on the service's thread), which answers the invocation.
class FakeBusService {
 public:
  using Handler =
      std::function<void(const gchar* method, GVariant* params, GDBusMethodInvocation* invocation)>;

  FakeBusService(const std::string& address, std::string name, std::string object_path,
                 std::string xml, Handler handle)
      : name_(std::move(name)),
        object_path_(std::move(object_path)),
        xml_(std::move(xml)),
        handle_(std::move(handle)) {
    // Started in the body, when all members are built, because run() uses them. The address is
    // captured by copy, since the reference belongs to the caller.
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    // Waits until run() has settled the outcome, so ok() has its final value when the constructor
    // returns.
    cv_.wait(lock, [this] { return started_; });
  }
  ~FakeBusService() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    // The thread works on this object's members, so it has to end before they are destroyed.
    thread_.join();
  }
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  bool ok() const { return owned_; }

 private:
  // GDBus takes a plain C callback, so the object travels as user data and is cast back here.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self) {
    static_cast<FakeBusService*>(self)->handle_(method, params, invocation);
  }

  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // Must come before the object is registered: GDBus delivers method calls in the context that
    // is the thread's default at registration, which puts the handler on this thread.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeBusService::on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so a caller that finds the name also finds the
      // object.
      g_dbus_connection_register_object(bus, object_path_.c_str(), node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      // Flag 4 asks the bus not to queue this request when another connection holds the name.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // A reply of 1 means this connection is now the primary owner. If the name is already
        // taken the reply is 3, and ok() stays false.
        owned_ = result == 1;
        g_variant_unref(reply);
      }
      // The registration holds its own reference to the interface description, so the node can be
      // released here.
      g_dbus_node_info_unref(node);
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      // Also reached when connecting failed, as the constructor would otherwise wait forever; ok()
      // is then false. loop_ and owned_ are set earlier, so the constructor's thread sees both
      // once it has seen this flag.
      started_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (bus != nullptr) {
      // Closing the connection makes the bus drop the name, which lets a later service claim it.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string name_;
  std::string object_path_;
  std::string xml_;
  Handler handle_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_; the condition the constructor waits for.
  bool started_ = false;
  // Written by the service thread before started_ and not changed afterwards, so ok() reads it
  // without a lock.
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
};

}  // namespace vorn::platform::test
