#!/usr/bin/env bash
# The credential store against a real Secret Service: gnome-keyring inside a private session
# bus (dbus-run-session), and the clear failure where no Secret Service is reachable. Everything
# lives in a temporary HOME, so the user's own keyring is never touched.
# Usage: secret_service_test.sh SECRET_SERVICE_TEST_BINARY VORN_INVOKE
# Exit 77 (skipped) when dbus-run-session or gnome-keyring-daemon is not installed.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Second stage: inside the private session bus.
if [ "${1:-}" = "--in-session" ]; then
  test_bin=$2 invoke=$3
  # Creates the login keyring with this password on first use and unlocks it; no prompt.
  echo -n "vorn-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    fail "gnome-keyring-daemon could not start"
  VORN_SECRET_SERVICE_MODE=live "$test_bin"

  # Through the program: the credential round-trips and the protection key is kept in the
  # keyring, not in a file.
  app="$WORK/app"
  replies=$(printf '%s\n' \
    "{\"cmd\":\"vorn_set_service_credential\",\"args\":{\"appDir\":\"$app\",\"service\":\"slack\",\"value\":{\"token\":\"xoxb-1\"}}}" \
    "{\"cmd\":\"vorn_get_service_credential\",\"args\":{\"appDir\":\"$app\",\"service\":\"slack\"}}" |
    "$invoke")
  expected=$'{"ok":null}\n{"ok":{"token":"xoxb-1"}}'
  [ "$replies" = "$expected" ] || fail "vorn-invoke answered: $replies"
  [ "$(head -c 8 "$app/service-credentials.json")" = "VORNSEAL" ] ||
    fail "service-credentials.json is not protected"
  [ ! -e "$XDG_DATA_HOME/Vorn/data-protection.key" ] ||
    fail "the protection key went to a file although a Secret Service was reachable"
  if command -v secret-tool >/dev/null 2>&1; then
    key=$(secret-tool lookup service vorn-data-protection account at-rest-key)
    [[ "$key" =~ ^[0-9a-f]{64}$ ]] || fail "no protection key in the keyring"
  fi
  echo "Secret Service round trip: passed"
  exit 0
fi

[ $# -eq 2 ] || fail "usage: $0 SECRET_SERVICE_TEST_BINARY VORN_INVOKE"
test_bin=$(realpath "$1")
invoke=$(realpath "$2")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-secret-service-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export WORK HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" \
  XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# No Secret Service reachable: a clear failure, and the settings fall back to the key file.
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus" VORN_SECRET_SERVICE_MODE=absent "$test_bin"

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: the Secret Service round trip needs $tool (Debian packages dbus-daemon and gnome-keyring)"
    exit 77
  fi
done
rm -rf "$XDG_DATA_HOME"/* "$WORK/app"
unset DBUS_SESSION_BUS_ADDRESS
timeout 120 dbus-run-session -- bash "$0" --in-session "$test_bin" "$invoke"
