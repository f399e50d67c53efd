#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The link's CPU per read+save pair, this tree against another revision,
# side by side: both link-bench programs run in turns, several rounds, and
# the table gives each round's figures with the load average beside them,
# then the medians and their ratio (this tree / the other revision).
#   scripts/link-bench-ab.sh                  against main, 7 rounds of 20000 pairs
#   scripts/link-bench-ab.sh REV [ROUNDS] [PAIRS]
# The other revision is built from `git archive` in a folder of its own
# (bench preset, link-bench only); this tree's in build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-main} rounds=${2:-7} pairs=${3:-20000}
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}"

other=${TMPDIR:-/tmp}/link-bench-$(git rev-parse --short "$rev")
if [[ ! -x $other/build-bench/tests/bench/link-bench ]]; then
    mkdir -p "$other"
    git archive "$rev" | tar -x -C "$other"
    (cd "$other" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench --target link-bench -j"$(nproc)" >/dev/null)
fi
cmake --preset bench >/dev/null
cmake --build --preset bench --target link-bench -j"$(nproc)" >/dev/null

ours=build-bench/tests/bench/link-bench
theirs=$other/build-bench/tests/bench/link-bench
# "  4.43 us in all, 0.97 us the fakes' own share (348 port calls), 3.45 us the link"
figures() { "$1" "$pairs" | awk '/in all/ { print $1, $5, $(NF-3) }'; }

echo "link-bench, $pairs read+save pairs per run, $rounds rounds in turns (us per pair)"
printf '%-5s %-8s %7s %7s %7s   %s\n' round program "in all" fakes link loadavg
declare -a ourLink theirLink ourAll theirAll
for ((r = 1; r <= rounds; r++)); do
    for who in "$rev" this; do
        bin=$theirs
        [[ $who == this ]] && bin=$ours
        read -r all fakes link < <(figures "$bin")
        printf '%-5s %-8s %7s %7s %7s   %s\n' "$r" "$who" "$all" "$fakes" "$link" \
            "$(cut -d' ' -f1-3 /proc/loadavg)"
        if [[ $who == this ]]; then ourLink+=("$link") ourAll+=("$all"); else theirLink+=("$link") theirAll+=("$all"); fi
    done
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ta=$(median "${theirAll[@]}") tl=$(median "${theirLink[@]}")
oa=$(median "${ourAll[@]}") ol=$(median "${ourLink[@]}")
echo
printf '%-10s %9s %9s\n' median "in all" link
printf '%-10s %9s %9s\n' "$rev" "$ta" "$tl"
printf '%-10s %9s %9s\n' this "$oa" "$ol"
awk -v ta="$ta" -v tl="$tl" -v oa="$oa" -v ol="$ol" \
    'BEGIN { printf "%-10s %9.2f %9.2f\n", "ratio", oa / ta, ol / tl }'
