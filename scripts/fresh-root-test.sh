#!/usr/bin/env bash
# The README's commands on a bare Debian 12 system, as a newcomer types them: makes a fresh root
# with debootstrap (from the mirror of this machine's own apt sources), copies the checkout's
# HEAD in as a git bundle, installs what the README says a bare system needs first, then runs
# `make run` (no display) and `make test` in an empty environment (env -i) with no standard
# input, timing each; then builds the Debian packages, installs and removes each with apt-get,
# and reports what installing orvelle-cli alone would pull onto the bare system.
#
#   fresh-root-test.sh [--keep] [ROOT]     (as root; ROOT defaults to /var/tmp/orvelle-fresh-root)
#
# Too slow for CI (the Windows toolkit is built from source inside the root). The logs of each
# step are kept in ROOT.logs/, and the summary is printed at the end. The root is removed
# afterwards unless --keep is given, and never while anything is still mounted inside it.
set -euo pipefail

keep=false
if [[ ${1:-} == --keep ]]; then
  keep=true
  shift
fi
root=$(realpath -m "${1:-/var/tmp/orvelle-fresh-root}")
jobs=${JOBS:-6}
checkout=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
suite=bookworm

if [[ $(id -u) -ne 0 ]]; then
  echo "fresh-root-test.sh: debootstrap and chroot need root" >&2
  exit 1
fi
case $root/ in
  "$checkout"/*)
    echo "fresh-root-test.sh: the root must lie outside the checkout" >&2
    exit 1
    ;;
esac
if [[ -e $root ]]; then
  echo "fresh-root-test.sh: $root exists already; remove it or name another folder" >&2
  exit 1
fi
logs=$root.logs
rm -rf "$logs"
mkdir -p "$logs"
summary=$logs/summary.txt
: >"$summary"
say() { echo "$*" | tee -a "$summary"; }

if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap on this machine..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap \
    </dev/null >"$logs/debootstrap-install.log" 2>&1
fi

# The first Debian archive among this machine's binary entries (deb822 or one-line form).
mirror=$(
  {
    awk '/^Types:/ { deb = ($0 ~ /(^|[ \t])deb([ \t]|$)/) }
         /^URIs:/ && deb { print $2 }' /etc/apt/sources.list.d/*.sources 2>/dev/null
    sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' /etc/apt/sources.list \
      /etc/apt/sources.list.d/*.list 2>/dev/null
  } | grep -v -e security -e updates | grep -m 1 debian || true
)
if [[ -z $mirror ]]; then
  echo "fresh-root-test.sh: no Debian archive in this machine's apt sources" >&2
  exit 1
fi

mounted=()
cleanup() {
  local status=$? pid i
  set +e
  # Whatever still runs inside the root (a display server, a Wine server) was started here.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$root" ]] && kill "$pid" 2>/dev/null
  done
  sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" 2>/dev/null || true
  done
  if awk -v root="$root" '$2 == root || index($2, root "/") == 1 { found = 1 } END { exit !found }' \
    /proc/mounts; then
    echo "fresh-root-test.sh: something is still mounted below $root; it is left as it is" >&2
  elif ! $keep && [[ -d $root ]]; then
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The machine's /dev and /sys are bound in as slaves: what is mounted below them inside the root
# never reaches the machine's own.
mount_in() { # TYPE SOURCE TARGET [OPTION...]
  local type=$1 source=$2 target=$root$3
  shift 3
  mkdir -p "$target"
  if [[ $type == rbind ]]; then
    mount --rbind "$source" "$target"
    mounted+=("$target")
    mount --make-rslave "$target"
  else
    mount -t "$type" "$@" "$source" "$target"
    mounted+=("$target")
  fi
}

# A step inside the root: an empty environment, no standard input, its output in a log.
# Prints "NAME: ok|failed (status S) in M min S s".
step() { # NAME COMMAND
  local name=$1 command=$2 start=$SECONDS status=0 took
  echo "$name..."
  env -i /usr/sbin/chroot "$root" /bin/sh -c "$command" </dev/null >"$logs/$name.log" 2>&1 ||
    status=$?
  took=$((SECONDS - start))
  if [[ $status -eq 0 ]]; then
    say "$name: ok in $((took / 60)) min $((took % 60)) s"
  else
    say "$name: failed (status $status) in $((took / 60)) min $((took % 60)) s; see $logs/$name.log"
    tail -n 30 "$logs/$name.log" | sed 's/^/    /'
  fi
  return "$status"
}

say "fresh root $root, Debian $suite from $mirror, commit $(git -C "$checkout" rev-parse --short HEAD)"
start=$SECONDS
echo "debootstrap..."
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 || {
  say "debootstrap failed; see $logs/debootstrap.log"
  exit 1
}
say "debootstrap: ok in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
# The machine's own Debian entries (binary and source), so that the root sees the same archive.
rm -f "$root/etc/apt/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [[ -f $file && $file != */orvelle-* ]] || continue
  grep -q "$mirror" "$file" && cp "$file" "$root$file"
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mount_in proc proc /proc
mount_in rbind /sys /sys
mount_in rbind /dev /dev
mount_in tmpfs shm /dev/shm -o mode=1777

git -C "$checkout" bundle create "$root/root/orvelle.bundle" HEAD 2>"$logs/bundle.log"
# What the bare system keeps of its packages before anything is installed: the packages'
# closures are asked of apt against it at the end.
cp "$root/var/lib/dpkg/status" "$root/root/dpkg-status.bare"

failed=0
# The README's line for a bare system.
step prerequisites 'PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH; apt-get update -q && apt-get install -y -q make git' || failed=1
if [[ $failed -eq 0 ]]; then
  step clone 'git clone -q /root/orvelle.bundle /root/orvelle' || failed=1
fi
if [[ $failed -eq 0 ]]; then
  step make-run "cd /root/orvelle && make run JOBS=$jobs" || failed=1
  # What it said before the report.
  grep -E '\.\.\.$|^No display' "$logs/make-run.log" | sed 's/^/    /' | tee -a "$summary"
fi
if [[ $failed -eq 0 ]]; then
  step make-test "cd /root/orvelle && make test JOBS=$jobs" || failed=1
  grep -E '^installing|tests passed|tests failed' "$logs/make-test.log" | sed 's/^/    /' |
    tee -a "$summary"
fi
if [[ $failed -eq 0 ]]; then
  step make-package "cd /root/orvelle && make package JOBS=$jobs" || failed=1
fi
# The packages are checked as root checks them from a shell of its own, with the system folders
# in PATH (dpkg needs them).
admin='PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH; cd /root/orvelle &&'
if [[ $failed -eq 0 ]]; then
  # What each package would pull onto the bare system, and whether GTK is among it.
  for name in orvelle-cli orvelle; do
    step "closure-$name" "$admin apt-get install --simulate -o Dir::State::status=/root/dpkg-status.bare ./dist/${name}_*.deb" ||
      failed=1
    count=$(grep -c '^Inst ' "$logs/closure-$name.log" || true)
    gtk=$(grep '^Inst ' "$logs/closure-$name.log" | awk '{print $2}' | grep -c -i gtk || true)
    say "    installing $name on the bare system: $count packages to install, $gtk of them GTK"
  done
  [[ $(grep '^Inst ' "$logs/closure-orvelle-cli.log" | grep -ci gtk) -eq 0 ]] || failed=1
  step packages-install "$admin apt-get install -y -q ./dist/orvelle-cli_*.deb &&
    orvelle-cli --version && apt-get install -y -q ./dist/orvelle_*.deb &&
    env -u DISPLAY orvelle --version && apt-get remove -y -q orvelle orvelle-cli &&
    ! test -e /usr/bin/orvelle-cli && ! test -e /usr/bin/orvelle" ||
    failed=1
  grep -E '^orvelle(-cli)? [0-9]' "$logs/packages-install.log" | sed 's/^/    /' | tee -a "$summary"
fi
say "all: $([[ $failed -eq 0 ]] && echo passed || echo FAILED) in $(((SECONDS - start) / 60)) min"
exit "$failed"
