#!/usr/bin/env bash
# Runs every fuzz target of a build: bash fuzz/run.sh BUILD_DIR SECONDS
#   SECONDS=0   each target once over its seed corpus only (what CI does)
#   SECONDS>0   each target for that long; new inputs go to a scratch folder,
#               never into the committed corpus. A crash leaves its input in
#               the scratch folder and stops the script with a failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build=${1:?usage: run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
build="$(cd "$build" && pwd)"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/witness-fuzz.XXXXXX")"
echo "scratch folder: $scratch"

status=0
for corpus in "$here"/corpus/*/; do
  name="$(basename "$corpus")"
  target="$build/fuzz/fuzz_$name"
  if [ ! -x "$target" ]; then
    echo "missing target fuzz_$name in $build/fuzz" >&2
    status=1
    continue
  fi
  mkdir -p "$scratch/$name/new" "$scratch/$name/artifacts"
  echo "== fuzz_$name"
  if [ "$seconds" -eq 0 ]; then
    args=(-runs=0 "$corpus")
  else
    args=(-max_total_time="$seconds" -print_final_stats=1 "$scratch/$name/new" "$corpus")
  fi
  if ! "$target" -artifact_prefix="$scratch/$name/artifacts/" "${args[@]}" \
      >"$scratch/$name/log" 2>&1; then
    echo "fuzz_$name FAILED; log and inputs in $scratch/$name" >&2
    tail -n 40 "$scratch/$name/log" >&2
    status=1
    continue
  fi
  grep -E '^(Done|stat::number_of_executed_units)|no fault' "$scratch/$name/log" || true
done
exit $status
