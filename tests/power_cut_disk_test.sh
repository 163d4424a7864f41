#!/usr/bin/env bash
# Power cuts on a real file system: a release's update of an install on an
# ext4 image, loop-mounted, is killed at one of its calls that change the
# disk (strace injects the kill), and the image is copied at once, before the
# system writes more of it: the copy is the disk as a power cut leaves it.
# The copy is then mounted on another loop device (so every device number
# differs, as after a reboot that renumbers disks) at the same place, and
# `Update --recover` must leave the install exactly as the old release or
# exactly as the new one: every file's bytes, every mode and owner, folders
# included (a folder of mode 0700 owned by uid 1000 that the release removes,
# a read-only file of mode 0464 that it replaces), and nothing of its own.
#   power_cut_disk_test.sh UPDATE UPDTOOL
# UPDATE_TEST_CUTS=N sets how many cuts, spread over the run (default 12;
# 60 for the whole run: UPDATE_TEST_CUTS=60). Needs root, losetup and
# mkfs.ext4; without them it says why and is skipped (exit 77).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

update=$(realpath "$1")
updtool=$(realpath "$2")
cuts=${UPDATE_TEST_CUTS:-12}

skip() {
  echo "SKIP: $*"
  exit 77
}
[[ $(id -u) == 0 ]] || skip "loop devices need root"
for tool in losetup mkfs.ext4 strace mount; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/update-power-cut.XXXXXX")
mnt=$work/mnt
mkdir "$mnt"
loops=()
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  local loop
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# attach IMAGE: a loop device of its own for the image (in $attached), kept
# attached until the cut is checked, so that the next one gets another
# number. Not in a subshell: the list of devices to detach is this shell's.
attach() {
  attached=$(losetup -f --show "$1")
  loops+=("$attached")
}
detach_all() {
  mountpoint -q "$mnt" && umount "$mnt"
  local loop
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  loops=()
}

# Every file and folder of the install with its kind, mode, owner and bytes.
snapshot() {
  (cd "$mnt/inst" && find . -printf '%y %m %U:%G %p\n' | sort -k4 &&
    find . -type f -exec sha1sum {} + | sort -k2)
}

# ---- the releases, the bundle and the installed product ----------------
key='Software\Update Tests\停電'
"$updtool" keygen --key "$work/vendor.pem" --public "$work/vendor.pub" >/dev/null
mkdir -p "$work/r1/bin" "$work/r1/priv" "$work/r1/gone" "$work/r2/bin" "$work/r2/新しい"
head -c 3000000 /dev/urandom >"$work/r1/bin/app.bin"
head -c 3500000 /dev/urandom >"$work/r2/bin/app.bin"
echo "old ro" >"$work/r1/ro.txt"
echo "new ro" >"$work/r2/ro.txt"
echo "keep" >"$work/r1/keep.txt"
cp "$work/r1/keep.txt" "$work/r2/keep.txt"
echo "private" >"$work/r1/priv/p.txt"
echo "gone" >"$work/r1/gone/g.dll"
echo "old only" >"$work/r1/old.txt"
head -c 200000 /dev/urandom >"$work/r2/新しい/データ.dat"
# Enough small files that a batch of copies reaches the disk with one flush of the file system.
mkdir -p "$work/r1/many" "$work/r2/many"
for ((i = 0; i < 40; ++i)); do
  echo "old $i" >"$work/r1/many/$i.txt"
  echo "new $i" >"$work/r2/many/$i.txt"
done
"$updtool" diff --old "$work/r1" --new "$work/r2" --out "$work/bundle" --product "停電テスト" --key "$key" \
  --value InstallDir --exe "$update" --sign-key "$work/vendor.pem" --release 2 --label 2.0 --applies-from 1 >/dev/null

truncate -s 64M "$work/base.img"
mkfs.ext4 -q -F "$work/base.img"
attach "$work/base.img"
mount "$attached" "$mnt"
mkdir "$mnt/inst"
cp -r "$work/r1/." "$mnt/inst/"
chown 1000:1000 "$mnt/inst/priv" "$mnt/inst/priv/p.txt"
chmod 0700 "$mnt/inst/priv"
chmod 0464 "$mnt/inst/ro.txt"
cp "$work/vendor.pub" "$mnt/inst/Updatekey.dat"
"$updtool" record-release --release 1 --label 1.0 --out "$mnt/inst/Updaterelease.dat" >/dev/null
"$updtool" uninstall-manifest --tree "$mnt/inst" >/dev/null
snapshot >"$work/old"
"$updtool" register --key "$key" --value InstallDir --dir "$mnt/inst" --file "$work/registry.reg" >/dev/null
detach_all
export UPDATE_REGISTRY_FILE=$work/registry.reg LC_ALL=C.UTF-8
# A sanitizer build's leak check cannot run under ptrace: off for the runs under strace.
under_strace() { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace "$@"; }

# The calls of a run that change the disk, in order, as strace names them.
calls=openat,write,pwrite64,ftruncate,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat
calls+=,mkdir,mkdirat,rmdir,fchmod,fchmodat,fchown,fchownat,copy_file_range,sendfile,close

# The whole run once: the release as it leaves the install, and its calls.
cp "$work/base.img" "$work/run.img"
attach "$work/run.img"
mount "$attached" "$mnt"
under_strace -qq -e trace="$calls" -o "$work/calls" "$work/bundle/Update" --quiet --log "$work/full.log" ||
  { cat "$work/full.log"; echo "FAIL: the update without a cut did not succeed"; exit 1; }
snapshot >"$work/new"
detach_all
if cmp -s "$work/old" "$work/new"; then echo "FAIL: the update changed nothing"; exit 1; fi
grep -q '^d 700 1000:1000 ./priv$' "$work/old" || { echo "FAIL: the old install lacks its private folder"; exit 1; }
mapfile -t sequence < <(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/calls")
total=${#sequence[@]}
echo "a whole run makes $total calls that may change the disk; $cuts power cuts spread over them"

failures=0
old_seen=0
new_seen=0
for ((i = 1; i <= cuts; ++i)); do
  # The cut's call: the nth of its kind, where strace counts.
  at=$(((i * total) / (cuts + 1)))
  name=${sequence[$at]}
  nth=0
  for ((j = 0; j <= at; ++j)); do [[ ${sequence[$j]} == "$name" ]] && nth=$((nth + 1)); done
  what="cut $i at call $at ($name #$nth)"

  cp "$work/base.img" "$work/run.img"
  attach "$work/run.img"
  mount "$attached" "$mnt"
  device_before=$(stat -c %d "$mnt/inst")
  # In a shell of its own, which says "Killed" to nobody.
  (under_strace -qq -o /dev/null -e trace="$calls" -e inject="$name:signal=SIGKILL:when=$nth" \
    "$work/bundle/Update" --quiet --log "$work/cut.log" || true) 2>/dev/null
  # The disk as the cut leaves it, before the system writes more.
  cp "$work/run.img" "$work/cut.img"
  umount "$mnt"
  attach "$work/cut.img"
  mount "$attached" "$mnt"
  device_after=$(stat -c %d "$mnt/inst")
  if [[ $device_before == "$device_after" ]]; then
    echo "FAIL [$what]: the copy came back on the same device number"
    failures=$((failures + 1))
  fi
  set +e
  "$work/bundle/Update" --quiet --recover --log "$work/recover.log"
  code=$?
  set -e
  snapshot >"$work/after"
  if [[ $code != 0 ]]; then
    echo "FAIL [$what]: the recovery ended with exit code $code"
    tail -5 "$work/recover.log"
    failures=$((failures + 1))
  elif cmp -s "$work/after" "$work/old"; then
    old_seen=$((old_seen + 1))
  elif cmp -s "$work/after" "$work/new"; then
    new_seen=$((new_seen + 1))
  else
    echo "FAIL [$what]: the install is neither the old release nor the new one; against the old one:"
    diff "$work/old" "$work/after" | head -20 || true
    echo "against the new one:"
    diff "$work/new" "$work/after" | head -20 || true
    tail -8 "$work/recover.log"
    failures=$((failures + 1))
  fi
  detach_all
  rm -f "$work/run.img" "$work/cut.img" "$work/cut.log" "$work/recover.log"
done

echo "$cuts power cuts: the old release $old_seen times, the new one $new_seen times, $failures failures"
[[ $failures == 0 ]]
