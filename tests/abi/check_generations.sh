#!/usr/bin/env bash
# The module's binding table (loader_check --table) equals what a compiler in MSVC mode derives
# from each generation's declarations: every generation's virtual-table slots by decorated name, in
# order, and for every operation exactly one of its names in each generation (none only for an
# optional one the generation does not declare), with no name that no generation declares.
# Usage: check_generations.sh <loader_check.exe>, run with the tests' Wine environment.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CHECKER="$1"
CLANG="${CLANG:-clang++-14}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/derive_names.sh"

"${WINE64:-/usr/lib/wine/wine64}" "$CHECKER" --table | tr -d '\r' > "$WORK/table.txt"
grep -q '^operation' "$WORK/table.txt" || { echo "FAIL: loader_check --table printed no operations"; exit 1; }
failed=0
: > "$WORK/all_declared.txt"
for generation in "${ABI_GENERATIONS[@]}"; do
  derived_slots "$generation" | awk -v g="$generation" '{ print "slot\t" g "\t" $1 "\t" $2 }' > "$WORK/derived_slots.txt"
  awk -F'\t' -v g="$generation" '$1 == "slot" && $2 == g' "$WORK/table.txt" > "$WORK/table_slots.txt"
  if ! diff -u "$WORK/derived_slots.txt" "$WORK/table_slots.txt"; then
    echo "FAIL: $generation's slots in the module's table differ from its declarations' (left: derived, right: table)"
    failed=1
  fi
  count="$(awk -F'\t' -v g="$generation" '$1 == "generation" && $2 == g { print $3 }' "$WORK/table.txt")"
  if [ "$count" != "$(wc -l < "$WORK/derived_slots.txt")" ]; then
    echo "FAIL: the table gives $generation ${count:-no} slots; its declarations $(wc -l < "$WORK/derived_slots.txt")"
    failed=1
  fi

  derived_imports "$generation" module_operations.cpp > "$WORK/declared.txt"
  cat "$WORK/declared.txt" >> "$WORK/all_declared.txt"
  # Each operation: how many of its names this generation declares.
  awk -F'\t' -v g="$generation" '
    NR == FNR { declared[$0] = 1; next }
    $1 == "operation" {
      n = 0
      for (i = 4; i <= NF; ++i) { if ($i in declared) { ++n; used[$i] = 1 } }
      if (n > 1 || (n == 0 && $3 != "optional")) { print "FAIL: " g " declares " n " of the names of " $2; bad = 1 }
    }
    END { for (name in declared) if (!(name in used)) { print "FAIL: " g " declares " name ", which the table does not bind"; bad = 1 }
          exit bad }' "$WORK/declared.txt" "$WORK/table.txt" || failed=1
  echo "$generation: $(wc -l < "$WORK/derived_slots.txt") slots, $(wc -l < "$WORK/declared.txt") operation names"
done
# A name of the table that no generation declares is a misspelling the module would never find.
awk -F'\t' '$1 == "operation" { for (i = 4; i <= NF; ++i) print $i }' "$WORK/table.txt" | sort -u > "$WORK/table_names.txt"
sort -u "$WORK/all_declared.txt" | comm -23 "$WORK/table_names.txt" - > "$WORK/undeclared.txt"
if [ -s "$WORK/undeclared.txt" ]; then
  echo "FAIL: the table binds names that no generation declares:"
  cat "$WORK/undeclared.txt"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the module's binding table equals every generation's declarations"
exit "$failed"
