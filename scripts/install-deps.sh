#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev libgtk-3-dev xvfb xauth libx11-dev libxtst-dev
  zlib1g-dev libisal-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  time locales
  scdoc man-db groff-base desktop-file-utils appstream lintian dpkg-dev fakeroot
  imagemagick
  g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev dpkg-dev xz-utils
  wine wine64 nsis
  chromium
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}; run as root or install them first." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Others may be installing at the same moment: apt-get does not wait for their lock.
apt_retry() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    "$@" </dev/null && return 0
    echo "install-deps.sh: '$*' failed (try $try), again in 15 s" >&2
    sleep 15
  done
  return 1
}
apt_retry apt-get update -q
apt_retry apt-get install -y -q --no-install-recommends "${missing[@]}"
