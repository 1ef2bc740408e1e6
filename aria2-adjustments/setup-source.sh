#!/usr/bin/env bash
# Adds the deb-src entry that `apt-get source aria2` needs: the same suites
# as the machine's Debian entry, with "Types: deb" turned into
# "Types: deb-src". Idempotent; refreshes the package lists only when the
# entry is new or changed, or when no source index is there yet (run as root).
set -euo pipefail

dir=/etc/apt/sources.list.d
target=$dir/tovel-deb-src.sources

if [[ -f $dir/debian.sources ]]; then
  wanted=$(sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$dir/debian.sources")
elif [[ -f /etc/apt/sources.list ]] && grep -q '^deb ' /etc/apt/sources.list; then
  # Older layout: one-line entries.
  target=$dir/tovel-deb-src.list
  wanted=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)
else
  echo "setup-source: no Debian entry found to derive a deb-src entry from" >&2
  exit 1
fi

changed=0
if [[ ! -f $target ]] || [[ "$(cat "$target")" != "$wanted" ]]; then
  printf '%s\n' "$wanted" > "$target.tmp" && mv "$target.tmp" "$target"
  changed=1
fi
if ((changed)) || ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
  apt-get update -qq
fi
