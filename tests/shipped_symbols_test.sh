#!/usr/bin/env bash
# The programs that ship hold no test machinery: none of the fault plan's
# functions, no hook that replaces the program's own path. (The constant
# answers that the services ask where there is no plan may stay as symbols in
# a debug build; they decide nothing.) Usage: shipped_symbols_test.sh PROGRAM...
set -euo pipefail
found=0
for program in "$@"; do
  if hooks=$(nm -C "$program" | grep -E 'ModuleOverride|OverrideModuleFileName|PlanFault|PlanKill|PlanPowerCut|PlanShortWrite|PlanOnOpen|FaultCallCount|ClearFaults|LimitDiskSpace|RefuseKernelCopies'); then
    echo "$program holds test machinery:" >&2
    echo "$hooks" >&2
    found=1
  fi
done
if ((found == 0)); then
  echo "no test machinery in: $*"
fi
exit "$found"
