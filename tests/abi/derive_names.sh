# Sourced by the ABI checks: what a compiler in MSVC mode derives from one generation's
# declarations (loader_declarations.hpp). Needs HERE (this folder), WORK (a scratch folder), CLANG.
LLVM_NM="${LLVM_NM:-$(command -v llvm-nm-14 || command -v llvm-nm)}"
LLVM_OBJDUMP="${LLVM_OBJDUMP:-$(command -v llvm-objdump-14 || command -v llvm-objdump)}"
ABI_GENERATIONS=(g1 g2 g3 g4a g4b)

generation_macro() {
  case "$1" in
    g1) echo LOADER_G1 ;; g2) echo LOADER_G2 ;; g3) echo LOADER_G3 ;; g4a) echo LOADER_G4A ;; g4b) echo LOADER_G4B ;;
    *) echo "unknown generation $1" >&2; return 1 ;;
  esac
}

abi_compile() {  # <generation> <source> <object> [flags...]
  local generation="$1" source="$2" object="$3"
  shift 3
  "$CLANG" --target=x86_64-pc-windows-msvc -std=c++20 -fno-exceptions -fno-rtti \
    "-DLOADER_GENERATION=$(generation_macro "$generation")" -I "$HERE" "$@" -c "$HERE/$source" -o "$object"
}

# The decorated loader names the sources import (dllimport uses), one a line, sorted.
derived_imports() {  # <generation> <source>...
  local generation="$1"
  shift
  for source in "$@"; do
    abi_compile "$generation" "$source" "$WORK/$generation.$source.obj"
    "$LLVM_NM" "$WORK/$generation.$source.obj" | sed -n 's/^ *U __imp_//p'
  done | sort -u
}

# The generation's virtual-table slots as "<index> <decorated name>" lines ("destructor" for slot 0):
# read from the table the compiler emits for a class that overrides nothing, and checked slot by
# slot against the compiler's own layout dump (-fdump-vtable-layouts).
derived_slots() {  # <generation>
  local generation="$1" object="$WORK/$1.vftable.obj"
  abi_compile "$generation" mod_base_vftable.cpp "$object" -Xclang -fdump-vtable-layouts > "$WORK/$generation.dump.txt"
  "$LLVM_OBJDUMP" -r "$object" | awk '
    done { next }
    /^RELOCATION RECORDS FOR/ { block = ""; next }
    $2 == "IMAGE_REL_AMD64_ADDR64" { block = block $3 "\n" }
    $3 ~ /^\?\?_GSlotProbe@@/ { inside = 1 }
    /^$/ && inside { printf "%s", block; done = 1 }
    END { if (inside && !done) printf "%s", block }
  ' | awk '{ print NR - 1, ($1 ~ /^\?\?_GSlotProbe@@/ ? "destructor" : $1) }' > "$WORK/$generation.slots.txt"
  # The dump lists the same slots by signature: each slot's function name must be the decorated one's.
  awk '/^VFTable for .RC::CppUserModBase. in .SlotProbe./ { inside = 1; next } inside && !/^ *[0-9]+ \|/ { inside = 0; next }
       inside { match($0, /::[~A-Za-z_]+\(/); print $1, substr($0, RSTART + 2, RLENGTH - 3) }' \
    "$WORK/$generation.dump.txt" > "$WORK/$generation.dumped.txt"
  if ! awk 'NR == FNR { name[$1] = $2; next }
            { want = ($1 == 0 ? "destructor" : "?" name[$1] "@CppUserModBase@RC@@") }
            $1 == 0 && name[0] !~ /^~/ { bad = 1 }
            $1 != 0 && index($2, want) != 1 { bad = 1 }
            END { exit bad }' "$WORK/$generation.dumped.txt" "$WORK/$generation.slots.txt" ||
     [ "$(wc -l < "$WORK/$generation.dumped.txt")" != "$(wc -l < "$WORK/$generation.slots.txt")" ]; then
    echo "derived_slots: the emitted virtual table of $generation differs from the compiler's layout dump" >&2
    paste "$WORK/$generation.dumped.txt" "$WORK/$generation.slots.txt" >&2
    return 1
  fi
  cat "$WORK/$generation.slots.txt"
}
