#!/usr/bin/env bash
# The integration commands through vorn-invoke with a real Secret Service: gnome-keyring inside a
# private session bus (dbus-run-session), everything in a temporary HOME so the user's own
# keyring is never touched.
# Usage: contract_test.sh CONTRACT_TEST_BINARY
# Exit 77 (skipped) when dbus-run-session or gnome-keyring-daemon is not installed.
set -euo pipefail

if [ "${1:-}" = "--in-session" ]; then
  # Creates the login keyring with this password on first use and unlocks it; no prompt.
  echo -n "vorn-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    { echo "FAIL: gnome-keyring-daemon could not start" >&2; exit 1; }
  VORN_SECRET_SERVICE_MODE=live exec "$2"
fi

[ $# -eq 1 ] || { echo "usage: $0 CONTRACT_TEST_BINARY" >&2; exit 2; }
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: the contract test needs $tool (Debian packages dbus-daemon and gnome-keyring)"
    exit 77
  fi
done
test_bin=$(realpath "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-integrations-contract-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
  XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL DBUS_SESSION_BUS_ADDRESS
timeout 240 dbus-run-session -- bash "$0" --in-session "$test_bin"
