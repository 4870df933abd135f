#!/bin/bash
# Real-window test under Xvfb.
#   window_test.sh window <vorn> <x11_probe>   the shipped program: window, screenshot, second
#                                              start, close, exit status
#   window_test.sh bridge <vorn_bridge_check> <x11_probe>
#                                              the shell around a check page: commands, refusals,
#                                              events, close request, persistence, theme boot
#   window_test.sh dialogs <vorn> <x11_probe>  the shipped program's alert is the shell's own
#                                              dialog, titled with the program's name
#   window_test.sh clipboard <vorn> <x11_probe>
#                                              text another program put on the clipboard pastes
#                                              into the grid (Ctrl+V and the row menu's Paste);
#                                              a right click shows no menu of the web view
# Skips (77) when Xvfb or a D-Bus session cannot be started (dialogs, clipboard: or without
# xdotool; clipboard: or without xclip).
set -u
mode=$1 prog=$(readlink -f "$2") probe=$(readlink -f "$3")
title="Vorn Quillary"

if [ "${VORN_TEST_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: no xvfb-run"; exit 77; }
  if [ "$mode" = dialogs ] || [ "$mode" = clipboard ]; then
    command -v xdotool >/dev/null || { echo "SKIP: no xdotool"; exit 77; }
  fi
  if [ "$mode" = clipboard ]; then command -v xclip >/dev/null || { echo "SKIP: no xclip"; exit 77; }; fi
  command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session"; exit 77; }
  xvfb-run -a -s "-screen 0 1280x1024x24" true >/dev/null 2>&1 || { echo "SKIP: Xvfb does not start"; exit 77; }
  work=$(mktemp -d /tmp/vorn-window-test.XXXXXX)
  export VORN_TEST_INNER=1 VORN_TEST_WORK=$work
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
  rc=$?
  if [ $rc -eq 0 ] || [ $rc -eq 77 ]; then rm -rf "$work"; else echo "kept $work"; fi
  exit $rc
fi

work=$VORN_TEST_WORK
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$probe" wait nothing 0 >/dev/null 2>&1
[ $? -eq 3 ] && { echo "SKIP: no display"; exit 77; }
log=$XDG_DATA_HOME/Vorn/logs/vorn-diag.log
fail() { echo "FAIL: $*"; [ -f "$log" ] && sed 's/^/  log: /' "$log"; kill "${pid:-0}" 2>/dev/null; exit 1; }

# Starts the program in the background ($pid) and waits for its window.
start() {
  "$prog" "$@" >"$work/out.txt" 2>&1 &
  pid=$!
  size=$("$probe" wait "$title" 60) || fail "no window titled '$title'"
  [ "$size" = "1000x750" ] || fail "window is $size, not 1000x750"
}

# Waits until the diagnostics log has a line matching $1.
wait_log() {
  for _ in $(seq 1 300); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no log line matching '$1'"
}

# Closes the window as the window manager does and checks the exit status.
close_and_check() {
  "$probe" close "$title" || fail "cannot find the window to close"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running after close"
  wait "$pid"
  local rc=$?
  [ $rc -eq 0 ] || fail "exit status $rc after close"
}

book=$work/docs/Plan.vorn
mkdir -p "$work/docs" && : >"$book"

if [ "$mode" = window ]; then
  start
  wait_log "app.start"
  sleep 4  # let the page paint
  colour=$("$probe" shot "$work/shot.png" "$title") || fail "screenshot failed"
  echo "corner colour $colour"
  mkdir -p "${VORN_SHOT_DIR:-/tmp}" && cp "$work/shot.png" "${VORN_SHOT_DIR:-/tmp}/vorn-window.png"
  # A second start hands over and leaves.
  (cd "$work/docs" && timeout 30 "$prog" Plan.vorn)
  rc=$?
  [ $rc -eq 0 ] || fail "second start exited $rc"
  kill -0 "$pid" 2>/dev/null || fail "first copy ended after the second start"
  close_and_check
  echo "PASS"
  exit 0
fi

if [ "$mode" = dialogs ]; then
  # A registered library, so the page reaches its workspace; the empty workbook named on the
  # command line cannot be opened, which the page reports in an alert.
  settings=$XDG_DATA_HOME/Vorn
  mkdir -p "$settings" "$HOME/Notes"
  printf '{"vorn_app_dir": "%s"}' "$settings" >"$settings/config.json"
  printf '[{"version": 1, "id": "lib1", "name": "Notes", "path": "%s"}]' "$HOME/Notes" \
    >"$settings/libraries.json"
  start "$book"
  "$probe" wait "Vorn" 60 >/dev/null || fail "no dialog titled 'Vorn'"
  names=$(for id in $(xdotool search --onlyvisible --name '.'); do xdotool getwindowname "$id"; done)
  echo "$names" | sed 's/^/window: /'
  echo "$names" | grep -q '^JavaScript' && fail "a dialog is titled by the web view"
  "$probe" shot "$work/alert.png" "$title" >/dev/null || fail "screenshot failed"
  mkdir -p "${VORN_SHOT_DIR:-/tmp}" && cp "$work/alert.png" "${VORN_SHOT_DIR:-/tmp}/vorn-alert.png"
  # Closing the dialog lets the page go on; the window then closes as usual.
  "$probe" close "Vorn" || fail "cannot close the dialog"
  for _ in $(seq 1 100); do xdotool search --onlyvisible --name '^Vorn$' >/dev/null || break; sleep 0.1; done
  xdotool search --onlyvisible --name '^Vorn$' >/dev/null && fail "the dialog stays open"
  close_and_check
  echo "PASS"
  exit 0
fi

if [ "$mode" = clipboard ]; then
  # A registered library holding one list of two rows, names and cities side by side.
  settings=$XDG_DATA_HOME/Vorn
  lib=$HOME/Notes
  mkdir -p "$settings" "$lib/.vorn"
  printf '{"vorn_app_dir": "%s"}' "$settings" >"$settings/config.json"
  printf '[{"version": 1, "id": "lib1", "name": "Notes", "path": "%s"}]' "$lib" >"$settings/libraries.json"
  list=$lib/Contacts.table.json
  printf '{"tags":[],"markdown":"","columns":["id","name","city"],"rows":[["r1","Old","Paris"],["r2","Two","Oslo"]]}' >"$list"
  printf '{"type":"object","title":"Contacts","properties":{"id":{"type":"string","title":"Id"},"name":{"type":"string","title":"Name"},"city":{"type":"string","title":"City"}}}' \
    >"$lib/.vorn/Contacts.schema.json"
  start
  wid=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
  [ -n "$wid" ] || fail "no window id"
  px() { "$probe" pixel "$title" "$1" "$2"; }
  at() { xdotool mousemove --window "$wid" "$1" "$2"; }
  # Points of the 1000x750 window: the list's row in the file tree, the grid's header row and the
  # empty grid below the rows, the name cells of the two rows.
  tree_row="60 101" header="900 144" empty="800 400" row1="380 176" row2="380 208"
  # Opens the list once the tree shows it: the grid's header row is drawn apart from the empty
  # area below it.
  for _ in $(seq 1 120); do
    at $tree_row && xdotool click --repeat 2 --delay 80 1
    [ "$(px $header)" != "$(px $empty)" ] && break
    sleep 0.25
  done
  [ "$(px $header)" != "$(px $empty)" ] || fail "the list did not open"
  # A right click on the empty grid: no menu of the web view (Back, Forward, Reload) opens.
  at $empty && xdotool click 3
  for _ in $(seq 1 15); do
    [ "$("$probe" popups)" = 0 ] || fail "a right click opened the web view's own menu"
    sleep 0.1
  done
  # Saves until the list file's row $1 holds the texts $2 and $3 (in the file's column order).
  saved_with() {
    for _ in $(seq 1 100); do
      grep -q "\[\"$1\",.*\"$2\"" "$list" && grep -q "\[\"$1\",.*\"$3\"" "$list" && return 0
      xdotool key ctrl+s
      sleep 0.2
    done
    fail "row $1 of the list file lacks $2 and $3: $(cat "$list")"
  }
  # Ctrl+V in a selected cell pastes what xclip, another program, put on the clipboard.
  printf 'Acme\tBerlin' | xclip -selection clipboard
  at $row1 && xdotool click 1 && xdotool key ctrl+v
  saved_with r1 Acme Berlin
  # The page's own row menu still opens (drawn over the empty area right of the cells) and its
  # Paste pastes the other program's text as well.
  printf 'Zed\tRome' | xclip -selection clipboard
  beside="450 240" paste_item="410 292"
  before=$(px $beside)
  at $row2 && xdotool click 1 && xdotool click 3
  for _ in $(seq 1 50); do [ "$(px $beside)" != "$before" ] && break; sleep 0.1; done
  [ "$(px $beside)" != "$before" ] || fail "the row menu did not open"
  [ "$("$probe" popups)" = 0 ] || fail "the web view's menu opened over the row menu"
  at $paste_item && xdotool click 1
  saved_with r2 Zed Rome
  "$probe" shot "$work/paste.png" "$title" >/dev/null || fail "screenshot failed"
  mkdir -p "${VORN_SHOT_DIR:-/tmp}" && cp "$work/paste.png" "${VORN_SHOT_DIR:-/tmp}/vorn-paste.png"
  close_and_check
  echo "PASS"
  exit 0
fi

# bridge mode: first start with a workbook argument.
start "$book"
wait_log "ui.ready"
bridge=$(grep "ui.bridge" "$log")
echo "$bridge"
expect() { echo "$bridge" | grep -qF -- "$1" || fail "bridge line lacks: $1"; }
expect "secure=true"
expect "pending=ok:\"$book\""
expect "pending_again=ok:null"
expect "unknown=err:Command vorn_nope not found"
expect "bad_args=err:"
expect "parts=ok:null"
expect "parts_cmd=err:"
echo "$bridge" | grep -qF "parts_cmd=err:Command vorn_nope" && fail "parts named another command"
grep -qF "ui.parts joined" "$log" || fail "the joined parts were not logged"
expect "set_title=err:window.set_title not allowed"
expect "ftp=err:Not allowed to open url ftp://example.org/x"
expect "version=ok:\"0.5.0\""
expect "size=ok:{\"width\":1000,\"height\":750}"
expect "eval_blocked=true"
expect "popup=true"
expect "stayed=true"
expect "runs=1"
expect "theme_bg=rgb(31,34,41)"
# The page's message box and file chooser are the shell's own windows; closing them answers the
# page (not confirmed, nothing chosen).
"$probe" wait "Bridge check message" 60 >/dev/null || fail "no message box"
"$probe" close "Bridge check message" || fail "cannot close the message box"
wait_log "ui.dialog message=ok:false"
"$probe" wait "Bridge check chooser" 60 >/dev/null || fail "no file chooser"
"$probe" shot "$work/chooser.png" "Bridge check chooser" >/dev/null || fail "screenshot failed"
mkdir -p "${VORN_SHOT_DIR:-/tmp}" && cp "$work/chooser.png" "${VORN_SHOT_DIR:-/tmp}/vorn-chooser.png"
"$probe" close "Bridge check chooser" || fail "cannot close the file chooser"
wait_log "ui.dialog chooser=ok:null"
# A second start from another folder: the first copy receives the absolute path.
(cd "$work/docs" && timeout 30 "$prog" Plan.vorn)
[ $? -eq 0 ] || fail "second start did not exit 0"
wait_log "ui.event open=$book"
# The page listens for the close request and destroys the window itself.
close_and_check
grep -q "ui.event close-requested" "$log" || fail "the page did not see the close request"

# Second run: local storage persisted, the stored light theme painted before any script.
start
for _ in $(seq 1 300); do [ "$(grep -c "ui.bridge" "$log")" -ge 2 ] && break; sleep 0.1; done
bridge=$(grep "ui.bridge" "$log" | tail -n 1)
echo "$bridge"
expect "runs=2"
expect "theme_bg=rgb(247,248,251)"
expect "pending=ok:null"
close_and_check
echo "PASS"
