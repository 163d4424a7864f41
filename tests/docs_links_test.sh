#!/usr/bin/env bash
# Checks README.md and every docs/*.md: each relative link leads to a file,
# and its #anchor to a heading of that file; each path that starts with
# scripts/, bench/ or tools/ (in backticks or a code block) exists in the
# repository; no sentence of 12 words or more stands in two documents (code
# blocks left out). Prints each fault as FILE:LINE: what, and fails on any.
#   docs_links_test.sh REPOSITORY [FOLDER]
# FOLDER holds the documents (default REPOSITORY); paths are looked for in
# REPOSITORY either way.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

repo=$(cd "${1:?usage: docs_links_test.sh REPOSITORY [FOLDER]}" && pwd)
root=$(cd "${2:-$repo}" && pwd)
cd "$root"
documents=(README.md)
for document in docs/*.md; do [[ -e $document ]] && documents+=("$document"); done

# Reads markdown and prints one tab-separated record per finding: HEAD, LINK
# and PATH in the documents' order, then SAME:
#   HEAD file anchor      a heading's anchor (GitHub's rule; a repeat gets -1, -2, ...)
#   LINK file line target a relative link outside code
#   PATH file line path   a scripts/, bench/ or tools/ path in code
#   SAME file line where words  a sentence of 12 words or more that another
#                               document holds (where: that document, and
#                               its line when it holds it as a sentence)
# Bytes are bytes (LC_ALL=C): only ASCII is lowered or dropped from anchors.
read -r -d '' scan <<'AWK' || true
function lines_in(s,   copy) { copy = s; return gsub(/\n/, "", copy) }
function anchor(text,   s, n) {
  s = text
  while (match(s, /\[[^]]*\]\([^)]*\)/)) {
    n = substr(s, RSTART, RLENGTH); sub(/\]\(.*/, "", n); sub(/^\[/, "", n)
    s = substr(s, 1, RSTART - 1) n substr(s, RSTART + RLENGTH)
  }
  s = tolower(s)
  gsub(/[]!"#$%&'()*+,.\/:;<=>?@[\\^`{|}~]/, "", s)
  gsub(/ /, "-", s)
  return s
}
function heading(text,   a) {
  sub(/^#+[ \t]+/, "", text); sub(/[ \t]+#*[ \t]*$/, "", text)
  a = anchor(text)
  if ((current, a) in used) a = a "-" used[current, a]++
  else used[current, a] = 1
  print "HEAD\t" current "\t" a
}
# Paths in a piece of code: tokens that start with one of the three folders
# (after a $variable/ or ./); one that holds a placeholder ($, an ellipsis)
# names the folder before it, a glob (*) stays a glob.
function code(s, line,   n, i, t, cut, ellipsis, tokens) {
  n = split(s, tokens, /[]["'()=;|<>,{} \t\n]+/)
  for (i = 1; i <= n; i++) {
    t = tokens[i]
    sub(/^(\$[A-Za-z_]+\/|\$\{[A-Za-z_]+\}\/|\.\/)/, "", t)
    sub(/[.,:;]+$/, "", t)
    if (t !~ /^(scripts|bench|tools)\//) continue
    cut = index(t, "$"); ellipsis = index(t, "\342\200\246")
    if (ellipsis && (!cut || ellipsis < cut)) cut = ellipsis
    if (cut) { t = substr(t, 1, cut - 1); sub(/[^\/]*$/, "", t) }
    print "PATH\t" current "\t" line "\t" t
  }
}
# A sentence of 12 words or more, kept for the comparison at the end.
function sentence(s, line,   n, w) {
  line += match(s, /[^ \t\n]/) ? lines_in(substr(s, 1, RSTART - 1)) : 0
  gsub(/[ \t\n]+/, " ", s); sub(/^ /, "", s); sub(/ $/, "", s)
  if (split(s, w, " ") < 12) return
  said++; said_text[said] = s; said_file[said] = current; said_line[said] = line
  if (!((current, s) in whole)) whole[current, s] = line
}
# A paragraph, list item, table cell or heading: its code spans, links and sentences.
function text(t, line, sentences,   rest, off, span, plain, target, adv) {
  plain = t
  rest = t; off = 0
  while (match(rest, /`[^`]+`/)) {
    span = substr(rest, RSTART + 1, RLENGTH - 2)
    code(span, line + lines_in(substr(t, 1, off + RSTART - 1)))
    off += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
  }
  gsub(/`[^`]+`/, "C", plain)
  rest = plain; off = 0
  while (match(rest, /\]\([^) \t\n]+\)/)) {
    target = substr(rest, RSTART + 2, RLENGTH - 3)
    if (target !~ /^[A-Za-z][A-Za-z0-9+.-]*:/)
      print "LINK\t" current "\t" (line + lines_in(substr(plain, 1, off + RSTART - 1))) "\t" target
    off += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
  }
  if (!sentences) return
  gsub(/`/, "", t); gsub(/\*\*/, "", t)
  while (match(t, /\[[^]]*\]\([^)]*\)/)) {
    span = substr(t, RSTART, RLENGTH); sub(/\]\(.*/, "", span); sub(/^\[/, "", span)
    t = substr(t, 1, RSTART - 1) span substr(t, RSTART + RLENGTH)
  }
  prose[current] = prose[current] " " t
  rest = t; off = 0
  while (rest != "") {
    if (match(rest, /[.!?][)"']*[ \n]/)) adv = RSTART + RLENGTH - 1
    else adv = length(rest)
    sentence(substr(rest, 1, adv), line + lines_in(substr(t, 1, off)))
    off += adv; rest = substr(rest, adv + 1)
  }
}
function flush() { if (para != "") text(para, paraline, 1); para = "" }
FNR == 1 { flush(); current = FILENAME; fence = 0; indented = 0; blank = 1; rank[current] = ++files; order[files] = current }
fence { if ($0 ~ /^ *(```|~~~)/) fence = 0; else code($0, FNR); next }
/^ *(```|~~~)/ { flush(); fence = 1; next }
indented && (/^(    |\t)/ || /^[ \t]*$/) { code($0, FNR); next }
{ indented = 0 }
blank && /^(    |\t)/ && para == "" { indented = 1; code($0, FNR); next }
/^[ \t]*$/ { flush(); blank = 1; next }
{ blank = 0 }
/^#+[ \t]/ { flush(); heading($0); text($0, FNR, 0); next }
/^ *\|/ {
  flush()
  if ($0 ~ /^[ |:-]+$/) next
  row = $0; gsub(/\\\|/, "\001", row)
  n = split(row, cells, "|")
  for (i = 2; i < n; i++) { cell = cells[i]; gsub(/\001/, "|", cell); text(cell, FNR, 1) }
  next
}
/^ *([-*+]|[0-9]+\.) / { flush(); line = $0; sub(/^ *([-*+]|[0-9]+\.) /, "", line); para = line; paraline = FNR; next }
{ if (para == "") { para = $0; paraline = FNR } else para = para "\n" $0 }
# Each sentence that another document holds, whole or inside a longer one;
# a sentence that both hold whole is told once, at the later document.
END {
  flush()
  for (f = 1; f <= files; f++) { g = order[f]; p = prose[g]; gsub(/[ \t\n]+/, " ", p); prose[g] = p " " }
  for (i = 1; i <= said; i++) {
    s = said_text[i]
    for (f = 1; f <= files; f++) {
      g = order[f]
      if (g == said_file[i] || !index(prose[g], s)) continue
      if ((g, s) in whole && rank[g] > rank[said_file[i]]) continue
      n = split(s, w, " ")
      where = (g, s) in whole ? g ":" whole[g, s] : g
      print "SAME\t" said_file[i] "\t" said_line[i] "\t" where "\t" w[1] " " w[2] " " w[3] " " w[4] " " w[5] " " w[6] " ..."
    }
  }
}
AWK

findings=$(LC_ALL=C awk "$scan" "${documents[@]}")
faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# Sets linked to a path relative to the documents' folder without its "."
# and ".." steps (no subshell: there is one call per link).
normal() {
  local IFS=/ part
  local -a parts=() kept=()
  read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case $part in
      "" | .) ;;
      ..) ((${#kept[@]} > 0)) && unset 'kept[-1]' || kept+=(..) ;;
      *) kept+=("$part") ;;
    esac
  done
  linked="${kept[*]}"
}

declare -A anchors=()
while IFS=$'\t' read -r kind file rest; do
  [[ $kind == HEAD ]] && anchors["$file#$rest"]=1
done <<<"$findings"

while IFS=$'\t' read -r kind file line a b; do
  case $kind in
    LINK)
      target=${a%%#*}
      fragment=
      [[ $a == *'#'* ]] && fragment=${a#*#}
      if [[ -z $target ]]; then
        linked=$file
      else
        folder=.
        [[ $file == */* ]] && folder=${file%/*}
        normal "$folder/$target"
        if [[ ! -e $linked ]]; then
          fault "$file:$line: link to $a: no such file"
          continue
        fi
      fi
      if [[ -n $fragment && $linked == *.md ]]; then
        if [[ ! " ${documents[*]} " == *" $linked "* ]]; then
          while IFS=$'\t' read -r k f anchor; do
            [[ $k == HEAD ]] && anchors["$f#$anchor"]=1
          done < <(LC_ALL=C awk "$scan" "$linked")
        fi
        [[ -n ${anchors["$linked#$fragment"]:-} ]] ||
          fault "$file:$line: link to $a: no heading of $linked makes #$fragment"
      fi
      ;;
    PATH)
      compgen -G "$repo/$a" >/dev/null || fault "$file:$line: $a: no such path in the repository"
      ;;
    SAME)
      fault "$file:$line: sentence also stands in $a: \"$b\""
      ;;
  esac
done <<<"$findings"

if ((faults > 0)); then
  echo "docs_links_test: $faults faults in ${#documents[@]} documents"
  exit 1
fi
echo "docs_links_test: ${#documents[@]} documents, every link, anchor and path found, no sentence twice"
