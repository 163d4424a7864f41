#!/usr/bin/env bash
# The documents' check finds every fault planted in tests/docs_fixture/ (a
# broken link, an anchor no heading makes, missing paths, sentences said in
# two documents), says each as tests/docs_fixture/expected.txt has it, and fails.
#   docs_links_fixture_test.sh REPOSITORY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"

repo=${1:?usage: docs_links_fixture_test.sh REPOSITORY}
fixture=$repo/tests/docs_fixture
rc=0
out=$("$repo/tests/docs_links_test.sh" "$repo" "$fixture") || rc=$?
if ((rc != 1)); then
  echo "docs_links_test.sh exited $rc on the fixture, where 1 was due:"
  echo "$out"
  exit 1
fi
if ! diff -u "$fixture/expected.txt" - <<<"$out"; then
  echo "docs_links_test.sh did not say the fixture's faults as expected.txt has them"
  exit 1
fi
echo "docs_links_fixture_test: every planted fault found and said"
