#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a bounded time, starting
# from its seed corpus. Findings land in <build>/fuzz-findings/ and fail the run.
# Targets run side by side, a few at a time (third argument, default: the
# processor count, at most 8), since each one is bounded by time, not work.
set -eu
build=$1
seconds=${2:-15}
jobs=${3:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le 8 ] || jobs=8
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "fuzz: no fuzz targets"; exit 0; }
root=$(cd "$(dirname "$0")/.." && pwd)

run_one() {
    target=$1
    name=${target#fuzz_}
    work="$build/fuzz-work/$name"
    findings="$build/fuzz-findings/$name"
    mkdir -p "$work" "$findings"
    seeds="$root/tests/fuzz/corpus/$name"
    [ -d "$seeds" ] || seeds=""
    rm -f "$build/fuzz-work/$name.failed"
    if ! SDL_AUDIODRIVER=dummy "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" -print_final_stats=0 "$work" $seeds \
            >"$build/fuzz-work/$name.log" 2>&1; then
        : >"$build/fuzz-work/$name.failed"
    fi
}

mkdir -p "$build/fuzz-work"
running=0
while read -r target; do
    [ -n "$target" ] || continue
    echo "fuzz: $target for ${seconds}s"
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done < "$list"
wait

status=0
while read -r target; do
    [ -n "$target" ] || continue
    name=${target#fuzz_}
    if [ -e "$build/fuzz-work/$name.failed" ]; then
        echo "fuzz: $target found a failure (see $build/fuzz-work/$name.log):"
        tail -40 "$build/fuzz-work/$name.log"
        status=1
    fi
done < "$list"
exit $status
