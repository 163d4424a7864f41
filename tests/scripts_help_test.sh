#!/usr/bin/env bash
# Every script of the project answers --help and -h with the comment that
# opens it and does nothing else: the commands it would run to install,
# build, test or start anything are stand-ins here that note each call.
#   scripts_help_test.sh REPOSITORY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for command in apt-get sudo dpkg dpkg-query localedef cmake ctest make Xvfb wine wine64 wineserver tmux strace \
  python3 valgrind clang++ xvfb-run openssl osslsigncode; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$command" "$work" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for entry in scripts/setup scripts/test scripts/demo scripts/fuzz scripts/windows-preset "bench/run" "bench/run diff" \
  "bench/run zip" bench/wine tests/terminal_screens_test.sh tests/power_cut_disk_test.sh tests/scripts_help_test.sh tests/sign_test_programs.sh \
  tests/wine_run_prefix_test.sh tests/docs_links_test.sh tests/docs_links_fixture_test.sh; do
  read -r script first <<<"$entry"
  # The opening comment's first line, as the answer must begin.
  expected=$(sed -n '2s/^# \{0,1\}//p' "$repo/$script")
  for flag in --help -h; do
    rm -f "$work/calls"
    rc=0
    out=$(cd "$work" && PATH="$work/bin:$PATH" "$repo/$script" ${first:+"$first"} "$flag" 2>&1) || rc=$?
    if ((rc != 0)); then fail "$entry $flag: exit $rc: $out"; fi
    if [[ $(head -n1 <<<"$out") != "$expected" ]]; then fail "$entry $flag: began '$(head -n1 <<<"$out")'"; fi
    if [[ -f $work/calls ]]; then fail "$entry $flag: ran $(tr '\n' ';' <"$work/calls")"; fi
  done
done
# The Wine wrapper of a Windows build tree, where there is one.
for wrapper in "$repo"/build/windows*/wine-run; do
  [[ -x $wrapper ]] || continue
  rm -f "$work/calls"
  out=$(PATH="$work/bin:$PATH" UPDATE_WINEPREFIX="$work/prefix" "$wrapper" --help 2>&1) || fail "$wrapper --help: $out"
  if [[ $out != *"wine-run --help"* ]]; then fail "$wrapper --help: '$out'"; fi
  if [[ -e $work/prefix || -f $work/calls ]]; then fail "$wrapper --help made a prefix or ran something"; fi
done

if ((failures > 0)); then
  echo "scripts_help_test: $failures failures" >&2
  exit 1
fi
echo "scripts_help_test: every script answered --help and -h and did nothing else"
