#!/usr/bin/env bash
# Builds everything once into build/ (page first, since the desktop program embeds it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build --silent)
fi
# The connector's end-to-end check drives it with the official MCP client; ctest registers it
# when these packages are present.
npm ci --prefix mcp/e2e --no-audit --no-fund --loglevel=error
# The served API description is checked with an OpenAPI validator.
npm ci --prefix app/http_server/tests/openapi --no-audit --no-fund --loglevel=error
# Ninja for a new build folder: its no-op check takes a fraction of a second (the start script
# relies on that); an existing folder keeps the generator it was made with.
gen=(); [ -f build/CMakeCache.txt ] || gen=(-G Ninja)
cmake "${gen[@]}" -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
