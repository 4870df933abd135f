#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ ! -x build/bin/vorn ]; then
  echo "The desktop window is not built yet: build/bin/vorn-invoke runs the command table headlessly." >&2
  exit 1
fi
exec build/bin/vorn "$@"
