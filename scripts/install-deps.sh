#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is already there.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libfmt-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine libcpp-httplib-dev
  libcurl4-openssl-dev curl libzip-dev zlib1g-dev libssl-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libsecret-1-dev
  clang-format nodejs
  xvfb xauth xdotool p7zip-full unzip dbus-daemon dbus-x11 imagemagick
  # The window test of pasting puts text on the clipboard as another program would.
  xclip
  chromium gnome-keyring libsecret-tools
  # The spreadsheet import runner writes its .xlsx fixture with openpyxl.
  python3-openpyxl
  # The fuzz targets: clang, its libFuzzer and sanitizer runtimes, and the symbolizer of reports.
  clang-14 libclang-rt-14-dev llvm-14
)
# One query for all of them: a start with nothing missing should cost next to nothing. The query
# fails when a package is unknown to dpkg, which only means it is missing.
installed=$( (dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null || true) | awk '/install ok installed/ {print $1}')
missing=()
for p in "${pkgs[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# npm: Debian's nodejs ships without it on some images; take Debian's package when no npm is present.
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends npm
fi
