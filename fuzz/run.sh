#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds, JOBS at a time, on its committed
# seeds (fuzz/corpus/<name>, read only) plus a working corpus under the build
# directory, then prints executions and coverage per target. Fails when a
# target found a crash, leak, hang, sanitizer report or property failure; the
# input is saved as <build>/fuzz-artifacts/<name>-*. With RUNS=N in the
# environment a target also stops after N executions (SECONDS then caps it).
#   fuzz/run.sh BUILD SECONDS JOBS [TARGET...]
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
jobs=${3:-2}
shift 3 || true
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"

if [ $# -gt 0 ]; then names=("$@"); else
  names=()
  for bin in "$build"/fuzz/fuzz_*; do [ -x "$bin" ] && names+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }

dict_of() {
  case "$1" in
    template_* | embedded_format) echo template ;;
    python_* | safe_eval) echo python ;;
    js_*) echo javascript ;;
    html_*) echo html ;;
    json_* | artifact) echo json ;;
    catalog_* | message_resolve) echo catalog ;;
    percent_input) echo number_input ;;
    plural_rules) echo locale ;;
    *) echo "$1" ;;
  esac
}

# A timeout is a hang only when the input hangs again on its own: on a busy
# machine a descheduled run can pass the 1 s alarm. A timeout that does not
# come back is noted in the log and the run goes on for the time left.
reproduces_hang() {
  local bin=$1 unit=$2
  for _ in 1 2 3; do
    "$bin" -timeout=1 -rss_limit_mb=2560 "$unit" >/dev/null 2>&1 || return 0
  done
  return 1
}

run_one() {
  local name=$1 work="$build/fuzz-corpus/$1" seeds="$here/corpus/$1" dict log="$build/fuzz-logs/$1.log"
  local bin="$build/fuzz/fuzz_$name" start=$SECONDS left=$seconds rc runs=${RUNS:-}
  dict="$here/dict/$(dict_of "$name").dict"
  mkdir -p "$work"
  local dirs=("$work")
  [ -d "$seeds" ] && dirs+=("$seeds")
  # The embedded-format protocol starts from the formatter's templates.
  [ "$name" = embedded_format ] && dirs+=("$here/corpus/template_format")
  # Resolution starts from the compiler's requests.
  [ "$name" = message_resolve ] && dirs+=("$here/corpus/catalog_compile")
  : >"$log"
  while :; do
    local args=(-max_total_time="$left" -timeout=1 -rss_limit_mb=2560 -print_final_stats=1
                -artifact_prefix="$build/fuzz-artifacts/$name-")
    [ -f "$dict" ] && args+=(-dict="$dict")
    [ -n "$runs" ] && args+=(-runs="$runs")
    local from=$(($(wc -l <"$log") + 1))
    "$bin" "${args[@]}" "${dirs[@]}" >>"$log" 2>&1
    rc=$?
    [ $rc = 0 ] && break
    grep -q 'ERROR: libFuzzer: timeout' "$log" || break
    local unit
    unit=$(grep -o 'Test unit written to .*' "$log" | tail -1 | sed 's/^Test unit written to //')
    [ -n "$unit" ] && ! reproduces_hang "$bin" "$unit" || break
    # libFuzzer prints the final figures of a segment its alarm ended; count
    # the executions from the last status line only when they are missing,
    # and never twice.
    local done_runs
    done_runs=$(tail -n +"$from" "$log" | grep -o 'stat::number_of_executed_units: [0-9]*' | tail -1 | awk '{print $2}')
    sed -i 's/ERROR: libFuzzer: timeout/(load) libFuzzer: timeout/' "$log"
    printf '==fuzz: timeout under load, not reproduced: %s\n' "$unit" >>"$log"
    if [ -z "$done_runs" ]; then
      done_runs=$(tail -n +"$from" "$log" | grep -o '^#[0-9]*' | tail -1 | tr -d '#')
      printf 'stat::number_of_executed_units: %s\n' "${done_runs:-0}" >>"$log"
    fi
    rm -f "$unit"
    left=$((seconds - (SECONDS - start)))
    if [ -n "$runs" ]; then
      runs=$((runs - ${done_runs:-0}))
      [ $runs -gt 0 ] || { rc=0; break; }
    fi
    [ $left -gt 0 ] || { rc=0; break; }
  done
  echo $rc >"$build/fuzz-logs/$name.rc"
}
export -f run_one dict_of reproduces_hang
export build seconds here RUNS

printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-18s %12s %8s %8s  %s\n' target executions edges features result
for name in "${names[@]}"; do
  log="$build/fuzz-logs/$name.log"
  rc=$(cat "$build/fuzz-logs/$name.rc" 2>/dev/null || echo 1)
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{n += $2} END {if (NR) print n}')
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  result=ok
  [ "$rc" = 0 ] || { result="FAILED (exit $rc)"; status=1; }
  printf '%-18s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "$(echo "$cov" | awk '{print $2}')" \
    "$(echo "$cov" | awk '{print $4}')" "$result"
done
if [ $status != 0 ]; then
  for name in "${names[@]}"; do
    [ "$(cat "$build/fuzz-logs/$name.rc" 2>/dev/null)" = 0 ] && continue
    echo "==== $name: $build/fuzz-logs/$name.log"
    grep -A40 -m1 -E '==ERROR|==fuzz property|runtime error|ALARM|Test unit written' "$build/fuzz-logs/$name.log" | head -60
  done
fi
exit $status
