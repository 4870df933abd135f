// Pieces the window code shares with the native dialogs; not part of the shell's public header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/commands/commands.h"
#include "core/json.h"

namespace vorn::shell::detail {

inline constexpr const char* kProductName = "Vorn";

// The text of a successful reply to the page.
std::string ok_text(const commands::ReplyJson& value);

// One pending reply to the page. The reply and its script context are GObjects of the main
// thread, so they are answered and released there whichever thread lets go of this.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply();

  // Main thread only.
  void answer(const std::string& text);

 private:
  static void answer_now(WebKitScriptMessageReply* reply, JSCContext* context,
                         const std::string& text);

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// The live page of "main"; the pointers are cleared when the window goes. Main thread only.
struct PageLink {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool closing = false;  // the window is on its way out: close requests no longer go to the page
};

// ---- Reading the page's arguments ----

template <class J>
const J* member(const J& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

template <class J>
std::string text_arg(const J& obj, const char* key, std::string fallback = {}) {
  const J* v = member(obj, key);
  return v && v->is_string() ? v->template get<std::string>() : fallback;
}

inline bool bool_arg(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

// ---- Native dialogs (dialogs.cc) ----

// The page's file chooser (`saving` for a save chooser), modal on `parent`; answers the chosen
// path, the list of them, or null.
void file_dialog(GtkWindow* parent, const Json& options, bool saving,
                 std::shared_ptr<PendingReply> pending);

// The page's message box, modal on `parent`; answers whether it was confirmed.
void message_dialog(GtkWindow* parent, const Json& options, std::shared_ptr<PendingReply> pending);

// The "script-dialog" handler of the web view; `data` is the page's PageLink.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer data);

}  // namespace vorn::shell::detail
