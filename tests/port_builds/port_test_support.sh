# Shared by the porting tests: running the maintainers' tools under Wine and reading entries.
# Sourced; needs BUILD (the build folder) and WORK (a scratch folder of the test).
WINE64="${WINE64:-/usr/lib/wine/wine64}"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wine_path() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

# run_tool <name> <tool> [arguments...]: runs bin/<tool>.exe; its stdout (Windows line ends made
# Linux ones) lands in $WORK/<name>.out, its stderr in $WORK/<name>.err, its exit code in $status.
run_tool() {
  local name="$1" tool="$2"
  shift 2
  "$WINE64" "$BUILD/bin/$tool.exe" "$@" </dev/null 2>"$WORK/$name.err" | tr -d '\r' >"$WORK/$name.out"
  status=${PIPESTATUS[0]}
  echo "---- $tool $* (exit $status)"
  cat "$WORK/$name.out" "$WORK/$name.err"
}

# expect_status <name> <code>
expect_status() { [ "$status" -eq "$2" ] || fail "$1: exit code $status, expected $2"; }

# The ranges of a known-build entry as the tool reads them: "index rva size" lines.
ranges_of_entry() {
  grep -oE '\{0x[0-9A-F]{8}, [0-9]+, "' "$1" | tr -d '{,"' | awk '{ print NR - 1, $1, $2 }'
}

# The verdict lines a find prints when every range of the entry was found unchanged.
exact_lines_of_entry() {
  grep -oE '\{0x[0-9A-F]{8}, [0-9]+, "[0-9a-f]{64}"' "$1" | tr -d '{,"' |
    awk '{ printf "%d\texact\t%s\t%s\t%s\n", NR - 1, $1, $2, $3 }'
}

# The range of index $2 of an entry file: "rva size digest".
entry_range() {
  grep -oE '\{0x[0-9A-F]{8}, [0-9]+, "[0-9a-f]{64}"' "$1" | tr -d '{,"' | sed -n "$(($2 + 1))p"
}
