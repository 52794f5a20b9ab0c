#!/usr/bin/env bash
# Builds the two Debian packages, orvelle-cli and orvelle, into OUT:
#
#   build-packages.sh [BUILD [OUT]]      (defaults: build-deb and dist, in the checkout)
#
# The programs are built in BUILD (its own folder: the flags differ from the other builds) with
# Debian's compiler and linker flags from dpkg-buildflags, every hardening feature on (among them
# fortified functions and immediate binding). Every date inside the packages is the newest entry
# of data/changelog, so that two builds of one release give the same bytes.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build-deb}")
out=$(realpath -m "${2:-$source_dir/dist}")
jobs=${JOBS:-$(nproc)}

for program in dpkg-buildflags dpkg-shlibdeps cmake cpack; do
  if ! command -v "$program" >/dev/null; then
    echo "build-packages.sh: $program is missing (scripts/install-deps.sh package installs it)" >&2
    exit 1
  fi
done

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags maps the folder it runs in to "." in the debugging data; the build folder is
# mapped too, so that where the build ran leaves no trace in the programs.
cd "$source_dir"
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
map="-ffile-prefix-map=$build=."
export CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

trailer=$(grep -m 1 '^ -- .*>  ' data/changelog)
SOURCE_DATE_EPOCH=$(date -u -d "${trailer##*>  }" +%s)
export SOURCE_DATE_EPOCH

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DORVELLE_BUILD_TESTS=OFF -DORVELLE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS $map" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j "$jobs" --target orvelle orvelle-cli orvelle_man orvelle_changelog
mkdir -p "$out"
cd "$build"
cpack -G DEB -B "$build/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$out"
