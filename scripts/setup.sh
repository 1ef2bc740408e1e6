#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (run as root).
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libutf8proc-dev openssl
  aria2 tmux python3 procps
  # the display-text test builds a comma-decimal locale with localedef
  locales
  # building libaria2 from Debian's source package
  dpkg-dev autoconf automake autopoint libtool gettext
  libxml2-dev libsqlite3-dev zlib1g-dev libcppunit-dev
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's source package of aria2 (for libaria2) needs a deb-src entry.
bash "$(dirname "$0")/../aria2-adjustments/setup-source.sh"
