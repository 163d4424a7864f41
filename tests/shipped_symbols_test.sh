#!/usr/bin/env bash
# The programs that ship hold no test machinery: no fault plan, no hook that
# replaces the program's own path. Usage: shipped_symbols_test.sh PROGRAM...
set -euo pipefail
found=0
for program in "$@"; do
  if hooks=$(nm -C "$program" | grep -E 'ModuleOverride|OverrideModuleFileName|Fault(Due|Plan|Call|Run)|PlanFault|PowerCut'); then
    echo "$program holds test machinery:" >&2
    echo "$hooks" >&2
    found=1
  fi
done
if ((found == 0)); then
  echo "no test machinery in: $*"
fi
exit "$found"
