#!/usr/bin/env bash
# A bounded fuzzing pass for CI: builds the fuzz targets and runs each of them
# for FUZZ_SECONDS (default 60) from the seed corpora, all at once.
# Fails when any target finds a crash, a sanitizer report or a broken check.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${BUILD:-build-fuzz-ci}
targets=(fuzz_reader fuzz_convert fuzz_streams fuzz_compress fuzz_qhelp fuzz_build)

if ! command -v "${CXX:-clang++}" >/dev/null; then
  echo "fuzz/ci.sh: clang++ not found (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOMBIX_FUZZ=ON -DQUOMBIX_TESTS=OFF -DQUOMBIX_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" make_seeds >/dev/null
"$build/fuzz/make_seeds" "$build/seeds"

# Fresh corpora each time: the run is a smoke test, not a campaign.
rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/logs"
pids=()
for target in "${targets[@]}"; do
  BUILD=$build FUZZ_PREPARED=1 fuzz/run.sh "$target" "$seconds" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "$target: ok, $(grep -E '^#[0-9]+.*DONE' "$build/logs/$target.log" | tail -1)"
  else
    failed=$((failed + 1))
    echo "$target: FAILED (log $build/logs/$target.log, inputs in $build/artifacts/$target/)"
    grep -E 'ERROR|fuzz check failed|SUMMARY' "$build/logs/$target.log" | head -5 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
