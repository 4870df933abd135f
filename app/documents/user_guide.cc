// The user guide written into a new library as its starter note "Welcome".
#include "app/documents/documents.h"

namespace vorn {
namespace {

// The raw literal keeps line breaks, quotes and backslashes as typed, so the text needs no
// escaping, but it must not contain the closing sequence of a parenthesis, GUIDE and a double
// quote. Its first character is the line feed after the opening parenthesis, which
// user_guide_text() cuts off; text moved up onto the opening line would lose its first letter
// instead. The guide also promises users names and limits that the program has to match. For
// example, libraries.json is spelled out again in SettingsCache::local_library_path, so renaming
// it there means changing the guide as well.
constexpr std::string_view kGuide = R"GUIDE(
---
title: Vorn Quillary User Guide
version: 0.2
---

# Vorn Quillary User Guide

*Your notes, lists and workbooks as plain files in folders you choose.*

## 1. Welcome

Welcome to Vorn Quillary, Vorn for short. Vorn keeps everything you write as ordinary files in a folder of your choice, called a library. There is no database and no account: what you see in the explorer is what lies on your disk, and you can copy, back up or synchronise a library like any other folder.

This note was placed in your new library so that you have something to read on the first start. Edit it, move it into a folder or delete it; it will not come back once the library holds a note or a list.

## 2. Features and Benefits

- **Notes** are Markdown files (`.md`). Write in the editor, switch to the preview, paste pictures: they are stored as attachments beside the note.
- **Lists** are tables stored as `.table.json` files. Each column has a type (text, number, date, choice, person, relation, formula and more), and each list can have several saved views: a grid, a calendar and a cross-tab, each with its own filters, sorting, grouping and summaries.
- **Workbooks** (`.vorn`) bundle related notes, lists and forms into one file that moves and is shared as a unit. A workbook can be protected with a password.
- **Forms** let others fill in the rows of a list inside a workbook without seeing the whole table.
- **Tasks and workflows** collect the actionable rows of all your lists into the Today, Important and Upcoming panels.
- **Templates, option sets and participants** are kept per library, so a team that shares a folder shares them too.
- **Review before change**: edits that arrive from outside (another program, a synchronised copy, a chat assistant, a script or an AI client) are never applied silently. You review each change and accept or reject it.

## 3. Limitations

- Vorn works on one window at a time; opening the same library in two copies of the program is possible but each copy only notices the other's changes when it checks the file again.
- A note or list is written whole on every save. Very large lists (tens of thousands of rows) load and save more slowly than small ones.
- Links between documents use their paths inside the library; moving a document outside Vorn breaks links that point to it.
- A password-protected workbook cannot be opened without its password. There is no way to recover a lost password.

## 4. Install and Launch

Start Vorn from your desktop's application menu. On the first start Vorn asks where its application folder should live; the proposed default is fine for most people. Then add a library: choose any folder, empty or not. Vorn creates a hidden `.vorn` folder inside it for its own files and leaves everything else alone.

You can open a workbook directly by passing its path to the program, or by opening a `.vorn` file from your file manager. When Vorn is already running, the workbook opens in the running window.

## 5. User Interface

- **Icon rail** (left edge): switches between the explorer, search, bookmarks, tasks, workflows and settings.
- **Explorer**: the tree of your libraries with their folders, notes, lists and workbooks. Right-click an item to rename, copy, move, delete or show it in the file manager.
- **Tabs**: every opened document gets a tab. Unsaved changes are marked on the tab.
- **Editor area**: the Markdown editor for notes, the grid for lists, and the document list of an open workbook.
- **Review banner**: appears when changes from outside are waiting for your decision.

## 6. Workspace Structure

A library is a plain folder. Documents may be nested in sub-folders to any depth:

```
My Library/
  Welcome.md
  My Tasks.table.json
  Budget 2025.vorn
  Projects/
    Plan.md
    assets/
      Plan/
        sketch.png
  .vorn/
    Templates/
    Pending/
    Staging/
    tasklists.json
    taskindex.json
    participants.json
```

The schema and the saved views of each list live in the hidden `.vorn` folder of the library, named after the list. Pictures pasted into a note are stored in the `assets` folder beside the note.

## 7. Tips and Tricks

- Press the search icon and type to find documents by title and content across the library.
- Bookmark documents you open every day; bookmarks work across libraries.
- Use a choice column with an option set to keep the same statuses in every list of a library.
- Add a person column and fill the participants of the library to assign rows to people.
- Attachments that a note no longer mentions are moved into a `.trash` folder inside the note's attachment folder and removed for good after seven days, so an accidental deletion can still be undone for a week.
- Keep shared libraries in a synchronised folder: Vorn notices when a document was changed elsewhere and offers the change for review instead of overwriting your work.

## 8. Older Workbook Files

Workbooks written by early test versions used a different internal layout. Vorn does not open those files. If you still have such a file, open it in the version that wrote it and export its documents to a folder; then import that folder into a new workbook.

## 9. Behind the Scenes

Vorn keeps its own settings in a per-user folder, separate from your libraries:

```
Vorn/
  config.json
  libraries.json
  bookmarks.json
  option-sets.json
  remote-access.json
  Templates/
```

`libraries.json` lists your libraries, `bookmarks.json` your bookmarks and `option-sets.json` the option sets that are not tied to a library. `remote-access.json` holds the access keys that scripts and AI clients use to reach a library through the local interface; it is protected at rest and never leaves your machine. Changes that arrive through that interface wait in the `Pending` and `Staging` folders of the library's `.vorn` folder until you review them.

Happy writing!
)GUIDE";

// The guide is kept with line feeds here and handed out with CRLF line ends.
std::string with_crlf(std::string_view text) {
  // Builds a new string instead of changing the input, because a view does not own its characters
  // and each line feed makes the text one byte longer. The input "a\nb" with three characters
  // gives "a\r\nb" with four, and an empty input gives an empty string.
  std::string out;
  // Leaves room for one added carriage return per 16 characters: a text of 1600 characters gets
  // space for 1700. This only saves reallocations. A text with shorter lines on average makes the
  // string grow by itself, and the result is the same.
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // The carriage return goes in before the line feed is copied by the next statement, so the
    // order of the two matters. Nothing checks whether the input already has one there: "\r\n"
    // would become "\r\r\n", so the guide above must be kept with bare line feeds.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// Callers get a reference to one shared string, not a copy. It stays valid until the statics are
// destroyed at program exit, and being const it can be read from several threads at once.
const std::string& user_guide_text() {
  // The conversion runs on the first call only, and the language makes other threads wait for it
  // if they call meanwhile. Taking the view from position 1 skips the line feed that opens the
  // literal, so the result starts directly with the "---" line of the front matter and ends with a
  // CRLF after the last sentence.
  static const std::string text = with_crlf(kGuide.substr(1));
  return text;
}

}  // namespace vorn
