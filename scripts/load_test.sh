#!/usr/bin/env bash
# Runs the page, shell and window tests and the crash and kill tests ROUNDS times while every
# core is kept busy (one spinning process per core, started here and stopped on exit), as on
# a machine that builds beside the tests. Prints each round's failures and, at the end, each
# test's time over the rounds (median, max).
#
# The page, shell and window tests run from the release tree build/ (scripts/setup.sh makes
# it), as many at once as there are cores, as scripts/test.sh runs them. The crash and kill
# tests run from the sanitizer tree build-san/ when it exists (.ci/run makes it), else from
# build/, in parallel parts beside the page tests; their output of a failed run is printed
# whole.
# Usage: bash scripts/load_test.sh [ROUNDS]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-10}"
cores="$(nproc)"
page_tests='^(desktop_page_.*|vova_desktop_shell_.*)$'
crash_filter='*Crash*:*Kill*'
crash_programs=(vova_client_tests vova_desktop_lib_tests vova_test_server_tests)
crash_tree=build-san
[ -d "$crash_tree" ] || crash_tree=build

[ -d build ] || { echo "no build/: run scripts/setup.sh first" >&2; exit 1; }
work="$(mktemp -d)"
busy=()
crash_runs=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for entry in "${crash_runs[@]}"; do kill "${entry%%:*}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_busy EXIT
for _ in $(seq "$cores"); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done
echo "== $cores busy processes; $rounds rounds; crash and kill tests from $crash_tree"

# One line per test and round: "name seconds".
times="$work/times"
: >"$times"
failed_runs=0
# The crash and kill tests of a program run in this many parallel parts (gtest shards),
# beside the page tests: a round then takes about as long as its longest test.
shards=4
for round in $(seq "$rounds"); do
  echo "== round $round"
  crash_runs=()
  for program in "${crash_programs[@]}"; do
    exe="$(find "$crash_tree" -type f -name "$program" -perm -u+x | head -n 1)"
    [ -n "$exe" ] || { echo "-- $program: not built in $crash_tree"; continue; }
    for shard in $(seq 0 $((shards - 1))); do
      run="$work/$program.$shard"
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$exe" --gtest_filter="$crash_filter" \
        --gtest_output="json:$run.json" >"$run.log" 2>&1 &
      crash_runs+=("$!:$run")
    done
  done

  log="$work/ctest.log"
  if ctest --test-dir build -R "$page_tests" -j"$cores" --output-on-failure >"$log" 2>&1; then
    echo "-- page, shell and window tests: passed"
  else
    failed_runs=$((failed_runs + 1))
    echo "-- page, shell and window tests FAILED:"
    sed -n '/The following tests FAILED/,$p' "$log"
    cp "$log" "build/load_test_round_${round}.log"
    echo "   (whole output: build/load_test_round_${round}.log)"
  fi
  # "  1/17 Test  #3: name ....   Passed   12.34 sec"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\1 \2/p' "$log" >>"$times"

  for entry in "${crash_runs[@]}"; do
    pid="${entry%%:*}"
    run="${entry#*:}"
    if wait "$pid"; then
      echo "-- $(basename "$run") (crash and kill): passed"
    else
      failed_runs=$((failed_runs + 1))
      echo "-- $(basename "$run") (crash and kill) FAILED:"
      cat "$run.log"
    fi
    [ -f "$run.json" ] && jq -r '.testsuites[].testsuite[] | "\(.classname).\(.name) \(.time | rtrimstr("s"))"' \
      "$run.json" >>"$times"
    rm -f "$run.json"
  done
done

echo "== seconds per test over $rounds rounds (median, max)"
sort -k1,1 -k2,2n "$times" | awk '
  function report() { if (n) printf "%-80s %8.1f %8.1f\n", name, v[int((n + 1) / 2)], v[n] }
  $1 != name { report(); name = $1; n = 0 }
  { v[++n] = $2 }
  END { report() }'
echo "== $failed_runs failed run(s)"
((failed_runs == 0))
