#!/usr/bin/env bash
# The remote libraries through the real program with the sign-in session in a real Secret
# Service: gnome-keyring inside a private session bus (dbus-run-session), the stand-in xdg-open
# on PATH playing the browser, the fake Graph and identity servers started by the test binary.
# Also the clear failure where no Secret Service is reachable. Everything lives in a temporary
# HOME, so the user's own keyring is never touched.
# Usage: remote_secret_service_test.sh REMOTE_LIVE_TEST_BINARY BROWSER_DIR
# Exit 77 (skipped) when dbus-run-session, gnome-keyring-daemon or node is not installed.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${1:-}" = "--in-session" ]; then
  test_bin=$2
  echo -n "vorn-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    fail "gnome-keyring-daemon could not start"
  VORN_REMOTE_LIVE_MODE=live "$test_bin"
  echo "Remote libraries with the Secret Service: passed"
  exit 0
fi

[ $# -eq 2 ] || fail "usage: $0 REMOTE_LIVE_TEST_BINARY BROWSER_DIR"
test_bin=$(realpath "$1")
browser_dir=$(realpath "$2")
for tool in dbus-run-session gnome-keyring-daemon secret-tool node; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: the remote libraries' Secret Service test needs $tool"
    exit 77
  fi
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-remote-live-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
  XDG_RUNTIME_DIR="$WORK/run" PATH="$browser_dir:$PATH"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# No Secret Service reachable: the sign-in fails with the store's text and writes no secret.
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus" VORN_REMOTE_LIVE_MODE=absent "$test_bin"

unset DBUS_SESSION_BUS_ADDRESS
timeout 240 dbus-run-session -- bash "$0" --in-session "$test_bin"
