#!/usr/bin/env bash
# Fails when an ELF file under the folder given has a run path (RUNPATH or
# RPATH) with an empty entry: the loader reads one as the current folder.
#   check-run-paths.sh <build folder>
set -euo pipefail
root=$1
checked=0 bad=0
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  while IFS= read -r path; do
    checked=$((checked + 1))
    if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
      echo "empty run path entry in $file: [$path]" >&2
      bad=1
    fi
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$root" -type f ! -name '*.o' ! -name '*.a' -size +1k -print0)
if (( checked == 0 )); then
  echo "no ELF file with a run path under $root" >&2
  exit 1
fi
echo "$checked run paths checked"
exit $bad
