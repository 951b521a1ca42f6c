#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs every *_fuzz target
# found there for N seconds each (the first argument, 30 by default).
# Seeds come from fuzz/corpus/<target>/ when it exists; the corpus grown by a
# run is kept in build-fuzz/corpus/<target>/, crash inputs in
# build-fuzz/artifacts/<target>/. Exits non-zero when any target finds a fault.
#
#   fuzz/run-all.sh 30        (what `make fuzz-short` runs)
#
# JOBS (default: every processor) bounds the build's parallel jobs.
set -uo pipefail
seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZOE_FUZZ=ON -DZOE_TOOLS=OFF -DZOE_SDL=OFF -DZOE_BENCH=OFF >/dev/null || exit 2
targets=()
while IFS= read -r source; do
    targets+=("$(basename "$source" .cpp)")
done < <(find "$root/fuzz" -maxdepth 1 -name '*_fuzz.cpp' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
# A target that does not build is reported below as not built.
ninja -C "$build" -j "${JOBS:-$(nproc)}" -k 0 "${targets[@]}"

failed=0
for target in "${targets[@]}"; do
    exe="$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)"
    [ -n "$exe" ] || { echo "$target: not built"; failed=1; continue; }
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
    echo "== $target for ${seconds}s"
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$exe" "$corpus" "${seeds[@]}" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/$target.log"; then
        echo "$target: FAULT FOUND (see $build/$target.log and $artifacts/)"
        tail -n 30 "$build/$target.log"
        failed=1
    else
        grep -E 'stat::number_of_executed_units' "$build/$target.log" | sed "s/^/$target: /"
    fi
done
exit $failed
