#!/usr/bin/env bash
# Builds the static Windows (msw) port of wxWidgets 3.2 with MinGW-w64 from Debian's own source
# package, into a cache folder that outlasts the build folders:
#
#   ${ORVELLE_CACHE:-/var/cache/orvelle}/wx-<version>-<hash of the options>
#
# and prints that folder. A complete build already there is used as it is. The source comes from
# `apt-get source`; a deb-src entry for the Debian archive the machine uses is added when none is
# configured (as root). WX_JOBS sets the build's parallel jobs (default: the processors, at most 8).
set -euo pipefail

host=x86_64-w64-mingw32
options=(
  --host=$host --with-msw --disable-shared
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-zlib
  --without-liblzma --without-opengl --disable-svg --disable-webview --disable-mediactrl
  --disable-xrc --disable-html --disable-richtext --disable-stc --disable-propgrid
  --disable-ribbon --disable-aui
)
export CC=$host-gcc-posix CXX=$host-g++-posix

if ! command -v "$CXX" >/dev/null; then
  echo "build-wx-mingw.sh: $CXX is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

cache_root=${ORVELLE_CACHE:-/var/cache/orvelle}
if ! mkdir -p "$cache_root" 2>/dev/null || [[ ! -w "$cache_root" ]]; then
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orvelle
  mkdir -p "$cache_root"
fi

# The version of the source package apt offers; "3.2.2+dfsg-2" gives wx-3.2.2.
source_version() {
  apt-cache showsrc wxwidgets3.2 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

ensure_deb_src() {
  if apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Version:'; then
    return 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "build-wx-mingw.sh: no deb-src entry for wxwidgets3.2; run as root once" >&2
    exit 1
  fi
  # The same archives, suites and components as the binary entries, as sources.
  local list=/etc/apt/sources.list.d/orvelle-deb-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
  elif [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list \
      >/etc/apt/sources.list.d/orvelle-deb-src.list
  else
    echo "build-wx-mingw.sh: no Debian archive configured" >&2
    exit 1
  fi
  apt_retry apt-get update -q
}

# apt-get waits for no one: another process holding the lock makes it fail, so try again.
apt_retry() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    "$@" </dev/null >&2 && return 0
    echo "build-wx-mingw.sh: '$*' failed (try $try), again in 15 s" >&2
    sleep 15
  done
  return 1
}

ensure_deb_src
version=$(source_version)
upstream=${version%%+*}
upstream=${upstream%%-*}
key=$(printf '%s\n' "$version" "${options[@]}" "$($CXX -dumpfullversion)" | sha256sum | cut -c1-12)
prefix=$cache_root/wx-$upstream-$key

if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

# One build at a time per cache; whoever waited finds it complete.
exec 9>"$cache_root/.lock-wx"
flock 9
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

jobs=${WX_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8
work=$(mktemp -d "$cache_root/.build-wx.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "build-wx-mingw.sh: building wxWidgets $version for Windows into $prefix ($jobs jobs)" >&2
start=$SECONDS
(
  cd "$work"
  apt_retry apt-get source -q --download-only "wxwidgets3.2=$version" >&2
  dpkg-source -x ./*.dsc src >&2
  mkdir build
  cd build
  ../src/configure --prefix="$prefix" --disable-dependency-tracking "${options[@]}" \
    >configure.log 2>&1 || {
    tail -n 40 configure.log >&2
    exit 1
  }
  make -j "$jobs" >make.log 2>&1 || {
    tail -n 60 make.log >&2
    exit 1
  }
  make install DESTDIR="$work/dest" >install.log 2>&1 || {
    tail -n 40 install.log >&2
    exit 1
  }
)
rm -rf "$prefix"
mv "$work/dest$prefix" "$prefix"
touch "$prefix/.complete"
echo "build-wx-mingw.sh: wxWidgets built in $((SECONDS - start)) s" >&2
echo "$prefix"
