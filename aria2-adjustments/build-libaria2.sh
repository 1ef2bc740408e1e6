#!/usr/bin/env bash
# Builds aria2's library from Debian's source package with our patches and
# puts it where the rest of the build links it from.
#
#   build-libaria2.sh <frameworks-dir> <include-dir> [fuzz]
#
# Result: <frameworks-dir>/libaria2-<version>-tovel.so and
# <include-dir>/aria2/aria2.h (the patched header). With "fuzz" the library
# is built by clang with AddressSanitizer and libFuzzer's coverage
# instrumentation, for the fuzz build only.
#
# The built library is cached under ${XDG_CACHE_HOME:-$HOME/.cache}/tovel/,
# keyed by the source version, the patches and this script, so that another
# build tree (or another worktree) on the same machine reuses it. Concurrent
# builds of the same key wait on a lock; an entry appears by atomic rename.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
frameworks=${1:?usage: build-libaria2.sh <frameworks-dir> <include-dir>}
includes=${2:?usage: build-libaria2.sh <frameworks-dir> <include-dir>}
variant=${3:-}
case $variant in
  "") toolchain=(CC=gcc CXX=g++ CFLAGS="-O2 -g1" CXXFLAGS="-O2 -g1") ;;
  fuzz)
    flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link"
    toolchain=(CC=clang CXX=clang++ CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address") ;;
  *) echo "build-libaria2.sh: unknown variant '$variant'" >&2; exit 2 ;;
esac

# The one place where the source version is recorded: Debian's version of
# the aria2 source package ("<upstream>-<debian revision>").
debian_version=$(tr -d '[:space:]' < "$here/aria2-version")
version=${debian_version%-*}
libname=libaria2-$version-tovel.so

mapfile -t patches < <(grep -v '^\s*\(#\|$\)' "$here/patches/series")

key=$( {
  echo "$debian_version $variant"
  sha256sum "$here/build-libaria2.sh" | cut -d' ' -f1
  for p in "${patches[@]}"; do
    echo "$p"
    sha256sum "$here/patches/$p" | cut -d' ' -f1
  done
} | sha256sum | cut -c1-16)

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tovel
entry=$cache/libaria2-$version${variant:+-$variant}-$key

log() { echo "libaria2: $*" >&2; }

build_into() {
  local out=$1 work=$2
  cd "$work"
  log "fetching Debian's source package aria2=$debian_version"
  if ! apt-get source --only-source "aria2=$debian_version" >fetch.log 2>&1; then
    cat fetch.log >&2
    log "apt-get source failed; the deb-src entry comes from scripts/setup.sh"
    return 1
  fi
  cd "aria2-$version"
  for p in "${patches[@]}"; do
    log "applying $p"
    patch -p1 --forward --quiet < "$here/patches/$p"
  done

  log "configuring"
  # Shared library only. TLS and digests from OpenSSL; no SFTP, no
  # asynchronous resolver; epoll for polling.
  ./configure --prefix=/usr --disable-dependency-tracking \
    --enable-libaria2 --enable-shared --disable-static \
    --with-openssl --without-gnutls --without-libnettle --without-libgmp \
    --without-libgcrypt --without-appletls --without-wintls \
    --with-libxml2 --without-libexpat --with-sqlite3 --with-libz \
    --without-libssh2 --without-libcares --without-libuv \
    --without-tcmalloc --without-jemalloc \
    --enable-bittorrent --enable-metalink --enable-websocket --enable-epoll \
    --enable-nls --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt \
    "${toolchain[@]}" >configure.log 2>&1 || {
      tail -n 40 configure.log >&2; return 1; }
  sed -n '/^Build:/,$p' configure.log >&2

  local jobs
  jobs=$(nproc)
  # Shared development machines ask for at most 8 jobs; CI has the machine.
  if [[ -z ${CI:-} ]] && ((jobs > 8)); then jobs=8; fi
  log "compiling with $jobs jobs (library only: no aria2c, docs, tests or translations)"
  {
    make -C deps -j"$jobs" &&
    # -release/-avoid-version give the file and its soname our own name,
    # so nothing can mistake it for Debian's libaria2.so.0.
    make -C src -j"$jobs" libaria2.la AM_LDFLAGS="-release $version-tovel -avoid-version"
  } >make.log 2>&1 || { tail -n 60 make.log >&2; return 1; }

  mkdir -p "$out/include/aria2"
  cp "src/.libs/$libname" "$out/"
  cp src/includes/aria2/aria2.h "$out/include/aria2/"
  cp configure.log "$out/"
  echo "$debian_version" > "$out/aria2-version"
}

mkdir -p "$cache"
if [[ ! -f $entry/$libname ]]; then
  exec 9>"$cache/libaria2-$key.lock"
  flock -n 9 || { log "another build of this key is running; waiting"; flock 9; }
  if [[ ! -f $entry/$libname ]]; then
    work=$(mktemp -d "$cache/.libaria2-build.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/out"
    start=$SECONDS
    ( build_into "$work/out" "$work" )
    mv "$work/out" "$entry"
    log "built $libname in $((SECONDS - start)) s, cached in $entry"
  fi
  flock -u 9
fi

# Into the build tree: copy beside, then rename, so a reader never sees half
# a file.
mkdir -p "$frameworks" "$includes/aria2"
install_file() {
  if ! cmp -s "$1" "$2"; then
    cp "$1" "$2.tmp.$$" && mv -f "$2.tmp.$$" "$2"
  fi
}
install_file "$entry/$libname" "$frameworks/$libname"
install_file "$entry/include/aria2/aria2.h" "$includes/aria2/aria2.h"
echo "$frameworks/$libname"
