#!/usr/bin/env bash
# The release package: builds main.dll without the simulated game's build entry (so only real game
# builds are recognised) and zips it with the companion Lua mod in the loader's Mods layout.
#   bash tools/package.sh        -> build-release/TVQ-Vaviviz-<version>.zip
set -euo pipefail
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RELEASE_DIR="${RELEASE_DIR:-$REPO_ROOT/build-release}"

# Installs the compilers, Wine, clang and CMake when missing (and configures the test build, unused
# here).
source "$REPO_ROOT/tools/setup.sh"
if ! command -v zip >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends zip
fi

RELEASE_DIR="$RELEASE_DIR" bash "$REPO_ROOT/tools/build-release-main.sh"

MAIN_DLL="$RELEASE_DIR/bin/main.dll"
VERSION="$(sed -n 's/.*ModVersion = L"\([0-9.]*\)".*/\1/p' "$REPO_ROOT/module/exchange_bridge.cpp")"
[ -n "$VERSION" ] || { echo "package: no ModVersion found in module/exchange_bridge.cpp" >&2; exit 1; }

# A release that still knew the simulated game would identify sim.exe, not only real builds.
if grep -q "SimulatedGame" "$MAIN_DLL"; then
  echo "package: $MAIN_DLL still carries the simulated game's build entry" >&2
  exit 1
fi
exports="$(x86_64-w64-mingw32-objdump -p "$MAIN_DLL" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')"
for name in start_mod uninstall_mod; do
  grep -q "$name" <<<"$exports" || { echo "package: main.dll does not export $name" >&2; exit 1; }
done

# A load-time import from UE4SS.dll that one loader build lacks makes Windows refuse the whole DLL,
# and no build exports every name: main.dll binds the loader at run time and imports nothing from it.
loader_imports="$(x86_64-w64-mingw32-objdump -p "$MAIN_DLL" | sed -n '/DLL Name: [Uu][Ee]4[Ss][Ss]\.dll/,/^$/p' |
  awk 'NR > 2 && NF >= 3 { print "  " $3 }')"
if x86_64-w64-mingw32-objdump -p "$MAIN_DLL" | grep -qiE 'DLL Name: UE4SS\.dll'; then
  echo "package: $MAIN_DLL imports from UE4SS.dll at load time; loader builds that lack any of these names" >&2
  echo "package: would refuse to load it. No package written. Imports:" >&2
  echo "${loader_imports:-  (none listed)}" >&2
  exit 1
fi

# Only a main.dll that speaks the real loader's ABI ships: it imports only from Windows' own DLLs,
# and the MSVC-ABI probe (a loader of each generation built by clang in MSVC mode) loads and drives
# this very file.
bash "$REPO_ROOT/tests/abi/check_decorated_names.sh" "$MAIN_DLL" || {
  echo "package: $MAIN_DLL imports from DLLs other than Windows' own; no package written" >&2
  exit 1
}
bash "$REPO_ROOT/tools/wine-server.sh" start
probe_status=0
bash "$REPO_ROOT/tools/abi-probe/run-probe.sh" "$MAIN_DLL" || probe_status=$?
bash "$REPO_ROOT/tools/wine-server.sh" stop
if [ "$probe_status" -ne 0 ]; then
  echo "package: the MSVC-ABI probe failed on $MAIN_DLL; no package written" >&2
  exit 1
fi

# Digests come only from the games' own executables (README: filling in the known-build digests).
if ! grep -qE '"[0-9a-f]{64}"' "$REPO_ROOT/game/known_game_builds.cpp"; then
  echo "package: WARNING: no known game build has its digests filled in yet, so this main.dll" >&2
  echo "package: recognises no game build and will refuse to act in every game." >&2
fi

STAGE="$RELEASE_DIR/package"
rm -rf "$STAGE"
mkdir -p "$STAGE/Mods/TVQ Vaviviz/dlls" "$STAGE/Mods/TVQ_Vaviviz_Direct/Scripts"
cp "$MAIN_DLL" "$STAGE/Mods/TVQ Vaviviz/dlls/main.dll"
cp "$REPO_ROOT/examples/TVQ_Vaviviz_Direct/Scripts/main.lua" "$STAGE/Mods/TVQ_Vaviviz_Direct/Scripts/main.lua"
: > "$STAGE/Mods/TVQ Vaviviz/enabled.txt"
: > "$STAGE/Mods/TVQ_Vaviviz_Direct/enabled.txt"
sed "s/1\.4\.1/$VERSION/" "$REPO_ROOT/examples/player-readme.txt" > "$STAGE/README.txt"

ZIP="$RELEASE_DIR/TVQ-Vaviviz-$VERSION.zip"
rm -f "$ZIP"
(cd "$STAGE" && zip -q -X -r "$ZIP" README.txt Mods)
echo "Wrote $ZIP"
unzip -l "$ZIP"
