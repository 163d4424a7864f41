#!/usr/bin/env bash
# A build tree's wine-run says on stderr which Wine prefix it uses when it
# makes one, and at every call when UPDATE_WINEPREFIX names another than the
# tree's own; in the tree's own prefix an ordinary call says nothing. The
# wrapper is made here from cmake/wine-run.in with stand-ins for Wine.
#   wine_run_prefix_test.sh REPOSITORY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/locale/ja_JP.UTF-8"
touch "$work/locale/ja_JP.UTF-8/LC_CTYPE"
# The loader makes the folders a new prefix has; loader and server say nothing.
printf '#!/bin/sh\nmkdir -p "$WINEPREFIX/drive_c/windows/Fonts"\n' >"$work/bin/wine"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
own=$work/build/wineprefix
mkdir -p "$work/build"
sed -e "s|@CMAKE_SOURCE_DIR@|$repo|g" -e "s|@UPDATE_WINEPREFIX@|$own|g" -e "s|@UPDATE_WINEARCH@|win64|g" \
  -e "s|@UPDATE_WINE_LOADER@|$work/bin/wine|g" -e "s|@UPDATE_WINE_SERVER@|$work/bin/wineserver|g" \
  -e "s|@UPDATE_LOCPATH@|$work/locale|g" "$repo/cmake/wine-run.in" >"$work/build/wine-run"
chmod +x "$work/build/wine-run"
if grep -q "@[A-Z_]*@" "$work/build/wine-run"; then
  echo "FAIL: wine-run.in holds a placeholder this test does not fill: $(grep "@[A-Z_]*@" "$work/build/wine-run")" >&2
  exit 1
fi

failures=0
# check NAME EXPECTED-STDERR [ENV=VALUE...] -- ARGS...: the wrapper's stderr is exactly EXPECTED.
check() {
  local name=$1 expected=$2
  shift 2
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  local said rc=0
  said=$(env -u UPDATE_WINEPREFIX "${env[@]}" "$work/build/wine-run" "$@" 2>&1 >/dev/null) || rc=$?
  if ((rc != 0)); then echo "FAIL: $name: exit $rc: $said" >&2; failures=$((failures + 1)); fi
  if [[ $said != "$expected" ]]; then
    printf 'FAIL: %s: stderr\n  %s\nnot\n  %s\n' "$name" "$said" "$expected" >&2
    failures=$((failures + 1))
  fi
}

own_said="the build tree's own, which the tests use; UPDATE_WINEPREFIX names another"
other=$work/other/wineprefix
other_said="named by UPDATE_WINEPREFIX, not the build tree's own $own"
check "the tree's own prefix made" "wine-run: creating Wine prefix $own ($own_said)" -- --prepare
check "a program run in the tree's own prefix" "" -- program.exe
check "the tree's own prefix named by UPDATE_WINEPREFIX" "" UPDATE_WINEPREFIX="$own" -- program.exe
check "another prefix made" "wine-run: Wine prefix $other ($other_said)
wine-run: creating Wine prefix $other ($other_said)" UPDATE_WINEPREFIX="$other" -- program.exe
for args in program.exe --prepare --stop "--exec true"; do
  # shellcheck disable=SC2086 # the words are the arguments
  check "$args in another prefix" "wine-run: Wine prefix $other ($other_said)" UPDATE_WINEPREFIX="$other" -- $args
done
check "--stop in the tree's own prefix" "" -- --stop

if ((failures > 0)); then
  echo "wine_run_prefix_test: $failures failures" >&2
  exit 1
fi
echo "wine_run_prefix_test: wine-run names its prefix when it makes one and whenever it is another than the tree's own"
