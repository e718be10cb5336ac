#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a bounded time, starting
# from its seed corpus. Findings land in <build>/fuzz-findings/ and fail the run.
set -eu
build=$1
seconds=${2:-15}
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "fuzz: no fuzz targets"; exit 0; }
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
while read -r target; do
    [ -n "$target" ] || continue
    name=${target#fuzz_}
    work="$build/fuzz-work/$name"
    findings="$build/fuzz-findings/$name"
    mkdir -p "$work" "$findings"
    seeds="$root/tests/fuzz/corpus/$name"
    [ -d "$seeds" ] || seeds=""
    echo "fuzz: $target for ${seconds}s"
    if ! SDL_AUDIODRIVER=dummy "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" -print_final_stats=0 "$work" $seeds \
            >"$build/fuzz-work/$name.log" 2>&1; then
        echo "fuzz: $target found a failure (see $build/fuzz-work/$name.log):"
        tail -40 "$build/fuzz-work/$name.log"
        status=1
    fi
done < "$list"
exit $status
