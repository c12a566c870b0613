#!/usr/bin/env bash
# Builds the corpus images as MSVC would lay them out: clang in MSVC mode at -O2, linked by lld-link
# without any C runtime, once per instruction-set level (SSE only, AVX2, AVX-512).
# Usage: build_msvc_mode_images.sh <output folder>; CLANG and LLD_LINK may name the tools.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="$1"
CLANG="${CLANG:-clang++-14}"
LLD_LINK="${LLD_LINK:-$(command -v lld-link || command -v lld-link-14)}"
COMMON=(--target=x86_64-pc-windows-msvc -std=c++20 -O2 -fno-exceptions -fno-rtti -fno-math-errno -isystem "$HERE/include" -w)
AVX2=(-mavx2 -mfma -mbmi -mbmi2 -mlzcnt -mpopcnt -msse4.2 -mf16c -maes -mpclmul)
AVX512=("${AVX2[@]}" -mavx512f -mavx512bw -mavx512vl -mavx512dq -mavx512cd -mavx512vbmi -mavx512vbmi2
        -mavx512bitalg -mavx512vpopcntdq -mavx512ifma -mavx512vnni -mavx512bf16 -mavx512fp16 -mgfni -mvaes
        -mvpclmulqdq -mprefer-vector-width=512)
SOURCES=(vector_loops control_flow intrinsics observe runtime)

build_variant() {
  local name="$1"
  shift
  mkdir -p "$OUT/$name"
  local objects=()
  for source in "${SOURCES[@]}"; do
    "$CLANG" "${COMMON[@]}" "$@" -c "$HERE/$source.cpp" -o "$OUT/$name/$source.obj"
    objects+=("$OUT/$name/$source.obj")
  done
  "$LLD_LINK" /nologo /dll /noentry /nodefaultlib /out:"$OUT/corpus_$name.dll" /implib:"$OUT/$name/corpus.lib" \
    "${objects[@]}"
}

build_variant sse -msse4.2 -mpopcnt -maes -mpclmul
build_variant avx2 "${AVX2[@]}"
build_variant avx512 "${AVX512[@]}"
