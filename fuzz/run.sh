#!/usr/bin/env bash
# Builds the fuzz targets and runs one of them for a given time.
#
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#
# TARGET is fuzz_reader, fuzz_convert, fuzz_streams, fuzz_compress, fuzz_qhelp or
# fuzz_build.
# Environment: BUILD (default build-fuzz), FUZZ_JOBS (parallel workers,
# default 1), FUZZ_PREPARED=1 (the targets and seeds are already built: skip
# that step). The corpus grows in $BUILD/corpus/TARGET from the seeds that
# make_seeds writes to $BUILD/seeds/TARGET; crashes land in
# $BUILD/artifacts/TARGET/. The target runs in $BUILD/run/TARGET, where it
# keeps its scratch files. Exit status: 0 when the time ran out without a
# finding, non-zero otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
build=$(realpath -m "${BUILD:-build-fuzz}")
jobs=${FUZZ_JOBS:-1}
dict=$(pwd)/fuzz/quombix.dict

case "$target" in
  fuzz_reader | fuzz_convert | fuzz_qhelp) max_len=8192 ;;
  fuzz_compress) max_len=16384 ;;
  fuzz_streams) max_len=512 ;;
  fuzz_build)
    max_len=8192
    dict=$(pwd)/fuzz/source.dict
    ;;
  *)
    echo "fuzz/run.sh: unknown target $target" >&2
    exit 2
    ;;
esac

if [ "${FUZZ_PREPARED:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUOMBIX_FUZZ=ON -DQUOMBIX_TESTS=OFF -DQUOMBIX_WERROR=ON >/dev/null
  fi
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "$target" make_seeds >/dev/null
  "$build/fuzz/make_seeds" "$build/seeds"
fi
mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/run/$target"
cd "$build/run/$target"

options=(-dict="$dict" -max_len="$max_len" -max_total_time="$seconds"
         -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
  # Fork mode: the workers share the corpus, and the first crash stops the run.
  options+=(-fork="$jobs")
fi
"$build/fuzz/$target" "${options[@]}" "$@" "$build/corpus/$target" "$build/seeds/$target"
