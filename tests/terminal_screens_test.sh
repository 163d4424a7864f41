#!/usr/bin/env bash
# The native Update in a terminal, as a user meets it: each scenario starts
# the program in a detached tmux session of a fixed size beside a bundle and
# an installed product, reads the screen with capture-pane, answers with
# send-keys and then checks what the run left behind.
#   terminal_screens_test.sh UPDATE UPDTOOL
# Where the copy matters it is slowed by strace (every read or kernel copy step waits), so that
# the progress dialog can be read, resized and cancelled while the large file
# is copied; where what comes after the copy matters, the rewrite of the
# uninstall manifest waits, so that keys can be typed before the result shows.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

update=$(realpath "$1")
updtool=$(realpath "$2")
for tool in tmux strace; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/update-terminal.XXXXXX")
sock=$work/tmux.sock
# remain-on-exit keeps the pane after the program's end, to be read.
printf 'set -g remain-on-exit on\nset -g default-terminal screen\n' >"$work/tmux.conf"
tm() { tmux -S "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every program is started through this, which leaves its id in the file pid
# of the current folder and then becomes the program (strace, where there is
# one, traces it from there): signals go to that id alone, never to other
# programs of the same name, such as another run of these tests.
cat >"$work/launch" <<'LAUNCH'
#!/bin/sh
echo $$ >pid
exec "$@"
LAUNCH
chmod +x "$work/launch"

# Generous: the machine may be busy. Screens are polled, never waited for blindly.
deadline=60
large_size=40000000
# Per read of 100000 bytes: the large file takes at least 16 s to copy.
read_delay_us=40000
# The rewrite of the uninstall manifest, between the copy's end and its result.
commit_delay_us=5000000

failures=0
scenario=
fail() {
  echo "FAIL [$scenario]: $*"
  echo "--- screen:"
  screen || true
  echo "---"
  failures=$((failures + 1))
}

screen() { tm capture-pane -p -t upd; }

# shows PATTERN: the screen, read whole first, matches the extended regular
# expression. (A reader piped straight into grep -q could be cut off by
# grep's early exit, which pipefail would take for no match.)
shows() {
  local shown
  shown=$(screen 2>/dev/null) || return 1
  grep -qE -- "$1" <<<"$shown"
}

# UPDATE_TEST_ONLY=REGEX runs only the scenarios whose names match.
wanted() { [[ -z ${UPDATE_TEST_ONLY:-} || $scenario =~ $UPDATE_TEST_ONLY ]]; }

# ---- the bundle and the installed product -------------------------------

product=サンプル製品
key='Software\Update Tests\サンプル製品'

# Windows form of a path: backslashes; the file system's root is the drive.
winpath() { printf '%s' "$1" | sed 's#/#\\#g'; }

# One large file for every bundle (the program only reads it).
head -c "$large_size" /dev/urandom >"$work/large.dat"

# make_case KIND: a fresh bundle, install folder and registry file in $case_dir.
#   full         installed in this order: a.txt, z.txt (replacing an older
#                one), sub\b.txt, 動画\紹介映像.dat (large), 録音\声.txt
#   no-manifest  the same without Updateinf.dat
#   no-key       the registry file names another product
make_case() {
  local kind=$1
  case_dir=$work/$scenario_id
  mkdir -p "$case_dir/bundle/data/sub" "$case_dir/bundle/data/動画" "$case_dir/bundle/data/録音" "$case_dir/install"
  echo alpha >"$case_dir/bundle/data/a.txt"
  echo zulu-new >"$case_dir/bundle/data/z.txt"
  echo beta >"$case_dir/bundle/data/sub/b.txt"
  ln "$work/large.dat" "$case_dir/bundle/data/動画/紹介映像.dat"
  echo voice >"$case_dir/bundle/data/録音/声.txt"
  echo zulu-old >"$case_dir/install/z.txt"
  echo readme >"$case_dir/install/お読みください.txt"
  if [[ $kind == many ]]; then
    # Small files only: none has a full chunk after which to look for a stop.
    rm "$case_dir/bundle/data/動画/紹介映像.dat"
    mkdir "$case_dir/bundle/data/many"
    local i
    for ((i = 0; i < 600; ++i)); do printf 'file %d\n' "$i" >"$case_dir/bundle/data/many/$(printf '%04d' "$i").txt"; done
  fi
  (cd "$case_dir" &&
    "$updtool" build --data bundle/data --product "$product" --key "$key" --value InstallDir >/dev/null &&
    "$updtool" uninstall-manifest --tree install --out install/Uninstallinf.dat >/dev/null)
  cp "$update" "$case_dir/bundle/Update"
  if [[ $kind == no-manifest ]]; then rm "$case_dir/bundle/Updateinf.dat"; fi
  local reg_key=$key
  if [[ $kind == no-key ]]; then reg_key='Software\Update Tests\別の製品'; fi
  # REGEDIT4: backslashes in names as they are, doubled inside strings.
  local dir
  # A drive names the root: the program takes only absolute install folders.
  dir=C:$(winpath "$case_dir/install/" | sed 's#\\#\\\\#g')
  # The file holds code page bytes, as regedit's files do.
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\%s]\n"InstallDir"="%s"\n' "$reg_key" "$dir" |
    iconv -f UTF-8 -t CP932 >"$case_dir/registry.reg"
  snapshot >"$case_dir/before"
  cp "$case_dir/install/Uninstallinf.dat" "$case_dir/manifest-before"
}

# Every file and folder of the install folder with its checksum.
snapshot() {
  (cd "$case_dir/install" && find . -type d | sort && find . -type f -exec sha1sum {} + | sort -k2)
}

# start WxH COMMAND: runs the shell command in the case's folder, in a
# terminal of that size, and keeps its exit status in the file status.
start() {
  local size=$1
  shift
  tm new-session -d -s upd -x "${size%x*}" -y "${size#*x}" \
    "cd '$case_dir' && env LC_ALL=C.UTF-8 UPDATE_REGISTRY_FILE='$case_dir/registry.reg' $*; echo \$? >status"
}

ended() { [[ -s $case_dir/status ]]; }

# ours PID: the process is still the program this scenario started, not one
# that took its id after it ended.
ours() { [[ $(cat "/proc/$1/comm" 2>/dev/null) == Update ]] && ! ended; }

# signal_program NAME: sends the signal to the program this scenario started.
signal_program() {
  local pid
  if ! pid=$(cat "$case_dir/pid" 2>/dev/null) || [[ -z $pid ]]; then
    fail "the program left no id to send SIG$1 to"
    return 1
  fi
  if ! ours "$pid" || ! kill "-$1" "$pid" 2>/dev/null; then
    fail "the program had ended before SIG$1"
    return 1
  fi
}

# A held program (see the step hold) is stopped between the test's looks and
# runs only in slices of this length, so that it moves on only as far as its
# own work takes it, however slowly the screen is read.
slice=0.05
held=

# let_run: lets the program go on between two looks at what it did.
let_run() {
  if [[ -n $held ]]; then
    if ours "$held"; then kill -CONT "$held" 2>/dev/null || true; fi
    sleep "$slice"
    if ours "$held"; then kill -STOP "$held" 2>/dev/null || true; fi
  else
    sleep 0.1
  fi
}

hold() {
  local pid
  pid=$(cat "$case_dir/pid" 2>/dev/null) || true
  if [[ -z $pid ]] || ! ours "$pid" || ! kill -STOP "$pid" 2>/dev/null; then
    fail "no program to hold"
    return 1
  fi
  held=$pid
}

release() {
  if [[ -n $held ]] && ours "$held"; then kill -CONT "$held" 2>/dev/null || true; fi
  held=
}

# wait_for MODE PATTERN: until the screen shows (MODE has) or stops showing
# (MODE lacks) the extended regular expression.
wait_for() {
  local mode=$1 pattern=$2 end=$((SECONDS + deadline)) was_ended
  while ((SECONDS < end)); do
    # Whether the program had ended before this look: its screen is then final.
    was_ended=0
    if ended; then was_ended=1; fi
    if shows "$pattern"; then
      [[ $mode == has ]] && return 0
    else
      [[ $mode == lacks ]] && return 0
    fi
    ((was_ended)) && break
    let_run
  done
  fail "the screen never $( [[ $mode == has ]] && echo showed || echo stopped showing ) /$pattern/"
  return 1
}

# still SECONDS: for that long the program keeps running and its screen stays.
still() {
  local before end
  before=$(screen)
  end=$((SECONDS + $1))
  while ((SECONDS < end)); do
    if ended || [[ $(screen) != "$before" ]]; then
      fail "the screen did not stay as it was"
      return 1
    fi
    sleep 0.1
  done
}

# wait_installed FILE: until FILE is installed whole, the update's content in place.
wait_installed() {
  local end=$((SECONDS + deadline))
  while ((SECONDS < end)); do
    cmp -s "$case_dir/bundle/data/$1" "$case_dir/install/$1" && return 0
    if ended; then break; fi
    let_run
  done
  fail "$1 was never installed"
  return 1
}

# The filled cells of the progress bar on the screen, 0 when none shows.
bar_fill() {
  local shown
  shown=$(screen 2>/dev/null) || shown=
  if [[ $shown =~ \[(#+)\ *\] ]]; then
    echo "${#BASH_REMATCH[1]}"
  else
    echo 0
  fi
}

# The bar grows while the screen is read: the dialog is redrawn during the copy.
wait_bar_grows() {
  local first end=$((SECONDS + deadline))
  first=$(bar_fill)
  while ((SECONDS < end)); do
    (($(bar_fill) > first)) && return 0
    let_run
  done
  fail "the bar stayed at $first cells"
  return 1
}

wait_exit() {
  local end=$((SECONDS + deadline)) status
  while ((SECONDS < end)); do
    if ended; then
      status=$(<"$case_dir/status")
      if [[ $status == 0 ]]; then return 0; fi
      fail "the program ended with status $status"
      return 1
    fi
    let_run
  done
  fail "the program did not end"
  return 1
}

# ---- the end state ------------------------------------------------------

manifest() { "$updtool" dump "$case_dir/install/Uninstallinf.dat"; }

check_unchanged() {
  snapshot >"$case_dir/after"
  if ! diff -u "$case_dir/before" "$case_dir/after" >/dev/null; then
    fail "the install folder changed: $(diff "$case_dir/before" "$case_dir/after")"
  fi
}

# listed FILE: the manifest has a record of it.
listed() {
  local listing
  listing=$(manifest)
  grep -qxE "entry [0-9]+: file, .*, path $(winpath "$1" | sed 's#\\#\\\\#g; s#\.#\\.#g')" <<<"$listing"
}

# installed FILE...: each has the update's content and the manifest lists it;
# the product's own file and its record are still there.
check_installed() {
  local f
  for f in "$@" お読みください.txt; do
    if [[ $f == お読みください.txt ]]; then
      [[ $(cat "$case_dir/install/$f") == readme ]] || fail "$f was changed"
    elif ! cmp -s "$case_dir/bundle/data/$f" "$case_dir/install/$f"; then
      fail "$f was not installed"
    fi
    listed "$f" || fail "the manifest does not list $f"
  done
}

# missing FILE...: not installed, not listed; no partial copy left behind.
check_missing() {
  local f
  for f in "$@"; do
    if [[ -e $case_dir/install/$f ]]; then fail "$f was installed after the cancel"; fi
    if listed "$f"; then fail "the manifest lists $f, which was not installed"; fi
  done
  if [[ -n $(find "$case_dir/install" -name '*.tmp') ]]; then fail "a partial copy was left behind"; fi
}

# some-installed DIR: fewer than all of the update's files in DIR are
# installed, each whole, and the manifest lists exactly those.
check_some_installed() {
  local dir=$1 total installed f listed_count
  total=$(find "$case_dir/bundle/data/$dir" -type f | wc -l)
  installed=$( (find "$case_dir/install/$dir" -type f 2>/dev/null || true) | wc -l)
  ((installed < total)) || fail "all $total files of $dir were installed after the stop"
  for f in "$case_dir/install/$dir"/*; do
    [[ -e $f ]] || continue
    cmp -s "$f" "$case_dir/bundle/data/$dir/${f##*/}" || fail "${f##*/} is not the update's file"
  done
  listed_count=$(manifest | grep -cE ", path $dir\\\\[0-9]+\.txt\$" || true)
  ((listed_count == installed)) || fail "the manifest lists $listed_count files of $dir, $installed are installed"
  if [[ -n $(find "$case_dir/install" -name '*.tmp') ]]; then fail "a partial copy was left behind"; fi
}

# ---- the scenarios ------------------------------------------------------
# One step per line:
#   has RE | lacks RE    wait until the screen shows / no longer shows RE
#   keys K...            tmux send-keys
#   signal NAME          sends the signal to the program (not to its tracer),
#                        by the id it left (see launch)
#   resize WxH           resize the terminal
#   hold | release       from hold on, the program is stopped while the screen
#                        is read and runs in short slices between looks, so
#                        that the copy is still under way for the steps that
#                        need it however slow the machine; release lets it run
#   bar-grows            the progress bar fills further while being read
#   exits                the program ends with status 0
#   unchanged            the install folder is as before the run
#   still SECONDS        the program keeps showing the same screen that long
#   appears FILE         wait until FILE is installed whole
#   before-result        the uninstall manifest is not rewritten yet, so the
#                        result cannot have shown: what was typed came before it
#   installed F... | missing F...   see check_installed, check_missing
#   some-installed DIR   see check_some_installed
#   log-has RE           run.log (written with update_args='--log run.log') has a line matching RE

# run_scenario KIND WxH PACE NAME <steps
# PACE: plain, or the program traced by strace, which slows
#   paced        every read or kernel copy step
#   slow-commit  the rewrite of the uninstall manifest after the copy (the
#                run's only ftruncate)
# or both, joined by +.
run_scenario() {
  local kind=$1 size=$2 pace=$3
  scenario=$4
  if ! wanted; then
    cat >/dev/null
    return
  fi
  scenario_id=$((++scenario_count))
  make_case "$kind"
  local slowed=
  if [[ +$pace+ == *+paced+* ]]; then slowed+=" -e inject=read,copy_file_range:delay_exit=$read_delay_us"; fi
  if [[ +$pace+ == *+slow-commit+* ]]; then slowed+=" -e inject=ftruncate:delay_exit=$commit_delay_us"; fi
  if [[ -n $slowed ]]; then
    # LeakSanitizer cannot work under ptrace; the plain runs keep it.
    start "$size" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      strace -o /dev/null -e trace=read,copy_file_range,ftruncate $slowed "$work/launch" ./bundle/Update ${update_args:-}
  else
    start "$size" "$work/launch" ./bundle/Update ${update_args:-}
  fi
  local step arg
  while read -r step arg; do
    [[ -z $step || $step == '#'* ]] && continue
    case $step in
      has | lacks) wait_for "$step" "$arg" || break ;;
      keys) tm send-keys -t upd $arg ;;
      signal) signal_program "$arg" || break ;;
      resize) tm resize-window -t upd -x "${arg%x*}" -y "${arg#*x}" ;;
      hold) hold || break ;;
      release) release ;;
      bar-grows) wait_bar_grows || break ;;
      still) still "$arg" || break ;;
      appears) wait_installed "$arg" || break ;;
      before-result)
        cmp -s "$case_dir/manifest-before" "$case_dir/install/Uninstallinf.dat" ||
          { fail "the manifest was rewritten before the keys were typed: the result may have shown already"; break; }
        ;;
      exits) wait_exit || break ;;
      unchanged) check_unchanged ;;
      installed) check_installed $arg ;;
      missing) check_missing $arg ;;
      some-installed) check_some_installed "$arg" ;;
      log-has) grep -qE -- "$arg" "$case_dir/run.log" 2>/dev/null || fail "the log has no '$arg'" ;;
      *) echo "bad step: $step"; exit 2 ;;
    esac
  done
  release
  tm kill-server 2>/dev/null || true
  echo "done [$scenario]"
}
scenario_count=0

# The texts, as the program shows them.
confirm_caption='─ サンプル製品 アップデート ─'
confirm_message='│ +サンプル製品のアップデートを行います +│'
question='│ +よろしいですか？ +│'
ok_focused='\[> +OK +<\].*\[ +ｷｬﾝｾﾙ +\]'
cancel_focused='\[ +OK +\].*\[> +ｷｬﾝｾﾙ +<\]'
progress_caption='─ アップデート中 ─'
copying='│ +動画\\紹介映像\.datをコピー中\.\.\. +│'
bar='│ +\[#+ +\] +│'
cancel_alone='│ +\[> +ｷｬﾝｾﾙ +<\] │'

# The confirmation: its texts and buttons, the focus moving, then each way
# of declining it. Nothing may change.
for decline in Escape C-c 'Tab Enter' 'Right Down Up Enter'; do
  run_scenario full 80x24 plain "confirmation declined with: $decline" <<EOF
has $confirm_caption
has $confirm_message
has $question
has $ok_focused
keys Tab
has $cancel_focused
keys BTab
has $ok_focused
keys $decline
exits
unchanged
EOF
done

# The whole update: the progress dialog mid-copy, a resize to a terminal too
# small for the frame and back, then the completion box.
run_scenario full 80x24 paced "update with progress and resize" <<EOF
has $confirm_caption
keys Enter
has $progress_caption
has $copying
hold
has $bar
has $cancel_alone
bar-grows
keys Enter
resize 40x10
has ^アップデート中\$
has ^動画\\\\紹介映像\.datをコピー中
lacks ┌
resize 80x24
has $progress_caption
has $copying
bar-grows
release
has ─ 完了 ─
has │ +アップデートが完了しました +│
has \[> +OK +<\]
keys Escape C-c
still 2
keys Enter
exits
installed a.txt z.txt sub/b.txt 動画/紹介映像.dat 録音/声.txt
EOF

# Cancel during the large file: what came before stays installed and listed;
# the large file and everything after it are not.
for cancel in C-c Escape; do
  run_scenario full 80x24 paced "copy cancelled with: $cancel" <<EOF
has $confirm_caption
keys Enter
has $copying
hold
keys $cancel
has ─ エラー ─
has │ +アップデートに失敗しました +│
release
keys Enter
exits
installed a.txt z.txt sub/b.txt
missing 動画/紹介映像.dat 録音/声.txt
EOF
done

# Keys typed after the copy's last progress, before its result shows (the
# manifest's rewrite is slowed to leave time for them): none answers the
# result, which stays until Enter is pressed at it.
run_scenario full 80x24 slow-commit "keys typed as the copy ends" <<EOF
has $confirm_caption
keys Enter
appears 録音/声.txt
keys Enter Enter Space Enter
before-result
has ─ 完了 ─
has │ +アップデートが完了しました +│
still 2
keys Enter
exits
installed a.txt z.txt sub/b.txt 動画/紹介映像.dat 録音/声.txt
EOF

# The same after a cancel: keys typed once the progress dialog has gone leave
# the failure box showing.
run_scenario full 80x24 paced+slow-commit "keys typed after a cancel" <<EOF
has $confirm_caption
keys Enter
has $copying
hold
keys Escape
lacks $progress_caption
keys Enter Enter Space Enter
before-result
release
has ─ エラー ─
has │ +アップデートに失敗しました +│
still 2
keys Enter
exits
installed a.txt z.txt sub/b.txt
missing 動画/紹介映像.dat 録音/声.txt
EOF

# Asked to stop from outside, or its terminal closed: as a cancel, and the
# failure box closes by itself since nobody may be there to answer it.
for signal in TERM HUP; do
  run_scenario full 80x24 paced "copy stopped by SIG$signal" <<EOF
has $confirm_caption
keys Enter
has $copying
hold
signal $signal
release
exits
installed a.txt z.txt sub/b.txt
missing 動画/紹介映像.dat 録音/声.txt
EOF
done

# A stop during an update of small files is seen between two of them.
run_scenario many 80x24 paced "small files stopped by SIGHUP" <<EOF
has $confirm_caption
keys Enter
has をコピー中
hold
signal HUP
release
exits
some-installed many
EOF

# A log on a terminal run: the same dialogs, and every step written down.
update_args='--log run.log'
run_scenario full 80x24 plain "update with a log" <<EOF
has $confirm_caption
keys Enter
has ─ 完了 ─
keys Enter
exits
log-has confirmation: OK
log-has z\\.txt': 9 bytes, replaced
log-has 紹介映像\\.dat': [0-9]+ bytes, new
log-has result: installed and recorded, exit code 0
EOF
update_args=

run_scenario full 80x24 plain "confirmation ended by SIGINT" <<EOF
has $confirm_caption
has $ok_focused
signal INT
exits
unchanged
EOF

# The message boxes of runs that cannot start.
run_scenario no-manifest 80x24 plain "no Updateinf.dat" <<EOF
has ─ エラー ─
has │ +アップデート情報ファイルが開けませんでした +│
has \[> +OK +<\]
keys Enter
exits
unchanged
EOF

run_scenario no-key 80x24 plain "product not installed" <<EOF
has ─ エラー ─
has │ +サンプル製品が正常にインストールされていません +│
has │ +インストール後、実行してください +│
keys Enter
exits
unchanged
EOF

# ---- without a terminal: one line on standard error, status 0, nothing changed

no_terminal() {
  local command=$1 expected=$2
  scenario="no terminal: $command"
  wanted || return 0
  scenario_id=$((++scenario_count))
  make_case full
  start 80x24 "$command ./bundle/Update 2>err"
  local end=$((SECONDS + deadline))
  until ended || ((SECONDS >= end)); do sleep 0.1; done
  if [[ $(cat "$case_dir/status" 2>/dev/null) != 0 ]]; then
    fail "status $(cat "$case_dir/status" 2>/dev/null || echo missing)"
  elif [[ $(wc -l <"$case_dir/err") != 1 ]] || ! grep -qE -- "^Update: $expected; nothing was changed\$" "$case_dir/err"; then
    fail "standard error: $(cat "$case_dir/err")"
  fi
  check_unchanged
  tm kill-server 2>/dev/null || true
  echo "done [$scenario]"
}

no_terminal '</dev/null' 'standard input is not a terminal'
no_terminal '>/dev/null' 'standard output is not a terminal'
no_terminal 'env -u TERM' 'TERM is not set'
no_terminal 'env TERM=no-such-terminal' "TERM 'no-such-terminal' is not a known terminal"
no_terminal 'env TERM=dumb' "TERM 'dumb' cannot place the cursor"
no_terminal 'env LC_ALL=C' "the terminal's character set \(ANSI_X3\.4-1968\) cannot show the program's texts; use a UTF-8 locale such as C\.UTF-8"

# ---- unattended: --quiet and --passive need no terminal, and say by their
# exit status what happened

# unattended KIND "ARGS" STATUS [stop]: runs the program with no terminal at
# all; with "stop", paced, and stopped by SIGTERM once it copies. With err_is
# set, that is what it must say on standard error; with log_before set, run.log
# holds those lines before the run and must still begin with them after it.
unattended() {
  local kind=$1 args=$2 expected=$3 how=${4:-}
  scenario="unattended: $kind $args${how:+, $how}"
  wanted || return 0
  scenario_id=$((++scenario_count))
  make_case "${kind%%/*}"
  case ${kind#*/} in
    missing-source) rm "$case_dir/bundle/data/録音/声.txt" ;;
  esac
  if [[ -n ${log_before:-} ]]; then printf '%s' "$log_before" >"$case_dir/run.log"; fi
  local run=(env -u TERM LC_ALL=C.UTF-8 "UPDATE_REGISTRY_FILE=$case_dir/registry.reg")
  if [[ $how == stop ]]; then
    # LeakSanitizer cannot work under ptrace, as in the paced scenarios.
    run+=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
    run+=(strace -o /dev/null -e trace=read,copy_file_range -e inject=read,copy_file_range:delay_exit=$read_delay_us)
  fi
  (
    set +e
    cd "$case_dir" || exit
    "${run[@]}" "$work/launch" ./bundle/Update $args </dev/null >out 2>err
    echo $? >status
  ) &
  if [[ $how == stop ]]; then
    # Stopped while the large file is copied: its copy lies beside it.
    local end=$((SECONDS + deadline))
    until [[ -n $(find "$case_dir/install/動画" -name '~u*.tmp' 2>/dev/null) ]]; do
      if ended || ((SECONDS >= end)); then
        fail "the copy of the large file never began"
        break
      fi
      sleep 0.05
    done
    if ! ended; then signal_program TERM; fi
  fi
  local end=$((SECONDS + deadline))
  until ended || ((SECONDS >= end)); do sleep 0.1; done
  if ! ended; then
    fail "the program did not end"
    local pid
    pid=$(cat "$case_dir/pid" 2>/dev/null) || true
    if [[ -n $pid ]] && ours "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  wait
  [[ $(cat "$case_dir/status") == "$expected" ]] || fail "status $(cat "$case_dir/status"), not $expected; $(cat "$case_dir/err")"
  [[ -s $case_dir/out ]] && fail "it wrote to standard output: $(cat "$case_dir/out")"
  if [[ -n ${err_is:-} && $(cat "$case_dir/err") != "$err_is" ]]; then
    fail "standard error: '$(cat "$case_dir/err")', not '$err_is'"
  fi
  # Both sides without their last line end, as $(...) takes it.
  if [[ -n ${log_before:-} && $(head -c ${#log_before} "$case_dir/run.log") != "$(printf '%s' "$log_before")" ]]; then
    fail "run.log does not begin with the earlier run's lines: $(head -n 3 "$case_dir/run.log")"
  fi
  case $expected in
    0) check_installed a.txt z.txt sub/b.txt 動画/紹介映像.dat 録音/声.txt ;;
    1)
      # Every source is looked at before the first change.
      check_unchanged
      grep -q "声.txt': not installed: the source .* cannot be opened: error 2 (" "$case_dir/run.log" ||
        fail "the log does not say why 声.txt was not installed"
      ;;
    2) check_installed a.txt z.txt sub/b.txt; check_missing 動画/紹介映像.dat 録音/声.txt ;;
    *) check_unchanged ;;
  esac
  echo "done [$scenario]"
}

for mode in --quiet --passive; do
  unattended full "$mode" 0
  unattended full/missing-source "$mode --log run.log" 1
  unattended full "$mode" 2 stop
  unattended no-manifest "$mode" 3
  unattended no-key "$mode" 4
done
unattended full "--quiet --force" 64
# A log that cannot be opened stops the run, and says why.
err_is="Update: the log '/no-such-folder/run.log' cannot be opened: error 3 (A folder on the path does not exist.)" \
  unattended full "--quiet --log /no-such-folder/run.log" 64
unattended full "--passive --quiet" 64
# Switches in any case, in the program's own forms too; --log takes no switch for its file.
unattended full "--QUIET" 0
unattended full "-Passive" 0
unattended full "--log --quiet" 64
unattended full "/quiet /LOG run.log" 0
# A log that fails later leaves the run its result, and says so at the end.
err_is="Update: the log '/dev/full' could not be written: error 112 (There is not enough space on the disk.)" \
  unattended full "--quiet --log /dev/full" 0
# An earlier run's lines stay at the log's start.
log_before=$'an earlier run\'s line\nand its result\n' unattended full "--quiet --log run.log" 0

# help ARG: the usage on standard output and status 0, whatever the case.
help_usage() {
  local arg=$1 status=0 out
  scenario="help: $arg"
  wanted || return 0
  scenario_count=$((scenario_count + 1))
  out=$(cd "$work" && env -u TERM LC_ALL=C.UTF-8 "$update" "$arg" </dev/null 2>"$work/help-err") || status=$?
  ((status == 0)) || fail "status $status, not 0"
  [[ $out == 使い方:* ]] || fail "standard output: $out"
  [[ -s $work/help-err ]] && fail "standard error: $(cat "$work/help-err")"
  echo "done [$scenario]"
}
help_usage --help
help_usage --HELP

echo "$scenario_count scenarios, $failures failures"
((failures == 0))
