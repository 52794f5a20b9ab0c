#!/usr/bin/env bash
# Installs the Debian packages a set of work needs, when missing:
#
#   install-deps.sh [--log FILE] SET...
#
#   run      building and running the two programs (make run, make install)
#   package  besides, building their Debian packages (make package)
#   test     besides, every test: the sanitizers, the window tests, the Windows cross-build
#            under Wine, the package checks (make test)
#
# It says in one line how many packages it installs; with --log, apt's own output goes to FILE
# (appended) instead of the terminal. A library the programs link goes into run_packages with
# its -dev package, a tool only the tests use into test_packages.
set -euo pipefail

run_packages=(
  g++ cmake make pkg-config
  libwxgtk3.2-dev libgtk-3-dev
  zlib1g-dev libisal-dev nlohmann-json3-dev
  libbz2-dev liblzma-dev libzstd-dev
  scdoc
)
package_packages=(
  dpkg-dev file
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth libx11-dev libxtst-dev
  bzip2 zstd
  clang libclang-rt-14-dev
  time locales parallel
  man-db groff-base desktop-file-utils appstream lintian fakeroot
  imagemagick
  g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev xz-utils
  wine wine64 nsis
  chromium
)

log=
if [[ ${1:-} == --log ]]; then
  log=$2
  shift 2
fi
[[ $# -gt 0 ]] || set -- run
packages=()
for set in "$@"; do
  case $set in
    run) packages+=("${run_packages[@]}") ;;
    package) packages+=("${run_packages[@]}" "${package_packages[@]}") ;;
    test) packages+=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
    *)
      echo "install-deps.sh: unknown set '$set' (run, package or test)" >&2
      exit 2
      ;;
  esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}; run as root or install them first." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# dpkg looks for its helpers in the system folders, which a bare environment (env -i, cron,
# su without -) leaves out of PATH.
PATH=${PATH:-/usr/bin:/bin}
for dir in /usr/local/sbin /usr/sbin /sbin; do
  [[ :$PATH: == *:$dir:* ]] || PATH=$PATH:$dir
done
export PATH

if [[ -n $log ]]; then
  exec 3>>"$log"
  where="; details in $log"
else
  exec 3>&1
  where=
fi
# Others may be installing at the same moment: apt-get does not wait for their lock.
apt_retry() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    "$@" </dev/null >&3 2>&1 && return 0
    echo "install-deps.sh: '$*' failed (try $try), again in 15 s" >&2
    sleep 15
  done
  return 1
}
echo "updating the package lists (${#missing[@]} packages are missing$where)..." >&2
apt_retry apt-get update -q
install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
count=$("${install[@]}" --simulate 2>/dev/null </dev/null | grep -c '^Inst ' || true)
echo "installing $count packages (the missing ones and what they need)..." >&2
apt_retry "${install[@]}"
