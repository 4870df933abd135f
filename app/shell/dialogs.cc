// The native dialogs: the page's file choosers and message boxes, and the shell's own alert,
// confirm and prompt in place of the web view's.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/shell/internal.h"
#include "core/json.h"

namespace vorn::shell::detail {

namespace fs = std::filesystem;
using commands::ReplyJson;

namespace {

// Adds one chooser filter for each entry of "filters"; without such an array the chooser shows
// files unfiltered.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  const Json* filters = member(options, "filters");
  if (!filters || !filters->is_array()) return;
  for (const Json& f : *filters) {
    // A new filter has a floating reference, which the chooser takes over when it is added below,
    // so nothing is released here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (const Json* exts = member(f, "extensions"); exts && exts->is_array())
      for (const Json& e : *exts)
        if (e.is_string()) {
          const std::string ext = e.get<std::string>();
          // "png" becomes "*.png". A lone "*" stays as it is, because "*.*" would hide names
          // without a dot.
          gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
        }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Opens the chooser at the default path; answers whether that gave it a folder to start in.
bool place_chooser(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error_code forms do not throw: a path that cannot be examined counts as no folder and
  // falls through to the next case.
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return true;
  }
  const fs::path p(path);
  if (!saving) {
    // An existing file is preselected. For a missing one such as /home/a/new.txt the chooser
    // starts in /home/a if that folder exists.
    if (fs::exists(p, ec)) return gtk_file_chooser_set_filename(chooser, path.c_str());
    if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
      return gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    return false;
  }
  bool placed = false;
  // Saving splits the path: /home/a/report.pdf gives the folder /home/a and the suggested name
  // report.pdf. A bare report.pdf sets the name but answers false, so the caller still chooses the
  // home folder and the name is kept.
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
    placed = gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  return placed;
}

// What a response handler needs after the function that opened the dialog has returned. It is
// allocated with new, handed to the signal as its data, and freed by the handler; message_dialog
// leaves multiple at false.
struct DialogJob {
  std::shared_ptr<PendingReply> pending;
  bool multiple = false;
};

}  // namespace

// Returns as soon as the dialog is shown; the reply is given later by the response handler. Saving
// takes precedence: "directory" and "multiple" are then ignored.
void file_dialog(GtkWindow* parent, const Json& options, bool saving,
                 std::shared_ptr<PendingReply> pending) {
  const bool directory = !saving && bool_arg(options, "directory");
  const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = text_arg(options, "title",
                                     saving      ? "Save"
                                     : directory ? "Choose Folder"
                                                 : "Open");
  // The accept button names what choosing does; "Open" on a folder chooser reads as entering it.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                             saving      ? "_Save"
                                                             : directory ? "_Select"
                                                                         : "_Open",
                                                             "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The reply is moved into the job, so pending must not be used below this line.
  auto* job = new DialogJob{std::move(pending), !saving && bool_arg(options, "multiple")};
  gtk_file_chooser_set_select_multiple(chooser, job->multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  // Without a usable default path the chooser starts in the home folder, not on the (often
  // empty) list of recent files.
  if (!place_chooser(chooser, text_arg(options, "defaultPath"), saving))
    if (const char* home = g_get_home_dir()) gtk_file_chooser_set_current_folder(chooser, home);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     // Takes the job back into a unique_ptr, which frees it on return. The handler
                     // may therefore run only once for each dialog.
                     std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
                     ReplyJson answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The caller owns both the list and the names in it: each name is copied,
                       // then freed, and the list cells go last.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       ReplyJson list = ReplyJson::array();
                       for (GSList* f = files; f; f = f->next) {
                         list.push_back(std::string(static_cast<char*>(f->data)));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       // The shape follows the request, not the number of files: one chosen file
                       // answers ["/a"] with multiple and "/a" without. Cancelling, or an empty
                       // list without multiple, leaves null.
                       if (job->multiple)
                         answer = list;
                       else if (!list.empty())
                         answer = list.front();
                     }
                     job->pending->answer(ok_text(answer));
                     // A native chooser is not a widget and belongs to whoever created it, so the
                     // reference from its creation is dropped here.
                     g_object_unref(d);
                   }),
                   job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Answers true for the OK button and false for every other response, such as Cancel or closing the
// window. An unknown "kind" is shown as info.
void message_dialog(GtkWindow* parent, const Json& options, std::shared_ptr<PendingReply> pending) {
  const std::string kind = text_arg(options, "kind", "info");
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  const bool ok_only = text_arg(options, "buttons") == "ok";
  // GTK's ready-made button sets have fixed labels, so a single custom label means adding the
  // buttons by hand. With only okLabel "Delete" the dialog shows "Cancel" and "Delete"; with
  // buttons "ok" a cancelLabel adds nothing.
  const bool custom = member(options, "okLabel") || member(options, "cancelLabel");
  const GtkButtonsType buttons = custom    ? GTK_BUTTONS_NONE
                                 : ok_only ? GTK_BUTTONS_OK
                                           : GTK_BUTTONS_OK_CANCEL;
  // The message goes in through "%s", so a percent sign in it, as in "100% done", is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s",
                                             text_arg(options, "message").c_str());
  if (custom) {
    if (!ok_only)
      gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(options, "cancelLabel", "Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(options, "okLabel", "Ok").c_str(),
                          GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(options, "title", kProductName).c_str());
  auto* job = new DialogJob{std::move(pending)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
                     job->pending->answer(ok_text(ReplyJson(response == GTK_RESPONSE_OK)));
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   job);
  gtk_widget_show(dialog);
}

// WebKit answers the page's alert, confirm and prompt with dialogs titled "JavaScript - <page
// address>"; the shell draws them itself, titled with the program's name. The page's script
// waits until the dialog is closed.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script, gpointer data) {
  // The link is borrowed from the signal's data and is not freed here.
  const PageLink& link = *static_cast<const PageLink*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // A page being left gets this fixed question; the other kinds show the text supplied by the
  // script.
  const char* message = leaving ? "Leave this page? Changes you made may not be saved."
                                : webkit_script_dialog_get_message(script);
  GtkWidget* dialog = gtk_message_dialog_new(
      link.window ? GTK_WINDOW(link.window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE,
      "%s", message ? message : "");
  // An alert already has its stock OK button; the other kinds need a pair that can answer yes or
  // no.
  if (!alert) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), leaving ? "_Leave" : "_OK", GTK_RESPONSE_OK);
  }
  // Enter chooses OK. The prompt's entry joins in through activates_default below, so Enter in the
  // text field also accepts.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Stays null for all kinds but the prompt, and the response handler reads it in the prompt case
  // alone.
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(script));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  struct ScriptJob {
    WebKitScriptDialog* script;
    GtkWidget* entry;
  };
  // The added reference keeps WebKit's dialog object alive after this function returns, which lets
  // the answer come later. The response handler gives it back.
  auto* job = new ScriptJob{webkit_script_dialog_ref(script), entry};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<ScriptJob> job(static_cast<ScriptJob*>(data));
                     const bool ok = response == GTK_RESPONSE_OK;
                     switch (webkit_script_dialog_get_dialog_type(job->script)) {
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                       case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                         // The answer has to be set before the close below, which lets the waiting
                         // script go on.
                         webkit_script_dialog_confirm_set_confirmed(job->script, ok);
                         break;
                       case WEBKIT_SCRIPT_DIALOG_PROMPT:
                         // Left unset, the prompt answers null, as a cancelled one does.
                         if (ok)
                           webkit_script_dialog_prompt_set_text(
                               job->script, gtk_entry_get_text(GTK_ENTRY(job->entry)));
                         break;
                       default:
                         break;
                     }
                     // Close first, then drop the reference: the close still needs the object. The
                     // widget is destroyed last because the prompt's text is read from its entry
                     // above.
                     webkit_script_dialog_close(job->script);
                     webkit_script_dialog_unref(job->script);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   job);
  // show_all is needed for the prompt: an entry added by hand is hidden until shown.
  gtk_widget_show_all(dialog);
  // TRUE tells WebKit that the dialog is handled, so it does not show its own.
  return TRUE;
}

}  // namespace vorn::shell::detail
