#!/usr/bin/env bash
# The boundary's layout constants (record sizes, member offsets, virtual-table slots) equal what a
# compiler in MSVC mode lays out for the loader's declarations (-fdump-record-layouts,
# -fdump-vtable-layouts). Usage: check_layouts.sh <abi_boundary_layout.exe>, run with the tests'
# Wine environment.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PRINTER="$1"
CLANG="${CLANG:-clang++-14}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$CLANG" --target=x86_64-pc-windows-msvc -std=c++20 -fno-exceptions -Xclang -fdump-record-layouts \
  -Xclang -fdump-vtable-layouts -c "$HERE/layouts.cpp" -o "$WORK/layouts.obj" > "$WORK/dump.txt"

# Top-level members and size of one record of the dump, as "<prefix>.<member> <offset>" lines.
record() {
  awk -v record="$1" -v prefix="$2" '
    $0 ~ /^\*\*\* Dumping AST Record Layout/ { inside = 0; next }
    !inside && $0 ~ ("^ *0 \\| " record "$") { inside = 1; next }
    inside && /\[sizeof=/ { match($0, /sizeof=[0-9]+/); print prefix ".sizeof " substr($0, RSTART + 7, RLENGTH - 7); inside = 0; exit }
    inside && /^ *[0-9]+ \|   \(.* vftable pointer\)/ { print prefix ".vftable " $1; next }
    inside && /^ *[0-9]+ \|   [^ ]/ { print prefix "." $NF " " $1 }
  ' "$WORK/dump.txt"
}

slots() {
  awk '
    /^VFTable indices for .RC::CppUserModBase./ { inside = 1; next }
    inside && !/^ *[0-9]+ \|/ { exit }
    inside {
      slot = $1; line = $0
      match(line, /CppUserModBase::[~A-Za-z_]+/); name = substr(line, RSTART + 16, RLENGTH - 16)
      key = name
      if (line ~ /StringViewType, /) key = key ".named"
      if (line ~ /std::vector</) key = key ".hook_luas"
      else if (line ~ /Lua \*\)/) key = key ".hook_lua"
      print "slot." key " " slot; count++
    }
    END { print "slot.count " count }
  ' "$WORK/dump.txt"
}

{
  record "class RC::CppUserModBase" CppUserModBase
  record "class std::basic_string<wchar_t>" wstring | grep -E 'sizeof|\.size |\.capacity '
  record "class std::basic_string<char>" string | grep -E 'sizeof|\.size |\.capacity '
  record "class std::basic_string_view<char>" string_view
  record "class std::vector<class RC::LuaMadeSimple::Lua \*>" vector | grep sizeof
  record "class RC::LuaMadeSimple::Lua::Table" Table | grep -E 'sizeof|m_lua_instance|m_has_userdata'
  record "class RC::Function<class RC::Unreal::FName \(const wchar_t \*, enum RC::Unreal::EFindName\)>" Function |
    grep -E 'sizeof|m_is_ready'
  slots
} | sort > "$WORK/derived.txt"

"${WINE64:-/usr/lib/wine/wine64}" "$PRINTER" | tr -d '\r' | sort > "$WORK/boundary.txt"

if ! diff -u "$WORK/derived.txt" "$WORK/boundary.txt"; then
  echo "FAIL: the boundary's layouts differ from the MSVC-mode compiler's (left: derived, right: boundary)"
  exit 1
fi
echo "boundary layouts and $(grep -c '^slot\.' "$WORK/boundary.txt") slot entries equal the MSVC-mode compiler's"
