#!/usr/bin/env bash
# Start-up time and memory of desktop programs, measured from outside under an X server of our
# own (Xvfb, no window manager) on a JACK server of our own (dummy driver):
#   start-up: from the program's start to the map of its main window, as the X server reports
#             it to an xev listening on the root window; the median of all runs;
#   memory:   RSS and PSS of the whole process (/proc/PID/smaps_rollup) a given time after start.
# Every run starts from a fresh folder: its own HOME and XDG folders, so each program starts
# with its defaults; Kelvaro gets a program folder of its own with a main setup file that turns
# the start-up update check off (as the end-to-end tests do).
#
#   bench/startup_memory.sh [options] PROGRAM...
#     PROGRAM  kelvaro=PATH (a Kelvaro binary, run with --midi=jack), kelvaro:SYSTEM=PATH (with
#              --midi=SYSTEM instead) or vmpk[=PATH]
#     --runs N           start-up runs per program, each ended once its window is up (10)
#     --memory-runs N    runs per program that last until the memory is read (2)
#     --memory-after S   seconds from start to the memory reading (60)
#     --max-load L       wait until the 1-minute load average is below L first (1.5)
#     --load-wait S      ...for at most S seconds, then measure anyway and say so (1200)
# Programs take turns run by run, so a change in the machine's load meets all of them alike.
set -euo pipefail

runs=10
memoryRuns=2
memoryAfter=60
maxLoad=1.5
loadWait=1200
programs=()
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --memory-runs) memoryRuns=$2; shift 2 ;;
    --memory-after) memoryAfter=$2; shift 2 ;;
    --max-load) maxLoad=$2; shift 2 ;;
    --load-wait) loadWait=$2; shift 2 ;;
    kelvaro=* | kelvaro:*=* | vmpk | vmpk=*) programs+=("$1"); shift ;;
    *) echo "usage: $0 [--runs N] [--memory-runs N] [--memory-after S] [--max-load L] [--load-wait S] kelvaro=PATH [vmpk[=PATH]]" >&2
       exit 2 ;;
  esac
done
((${#programs[@]})) || { echo "$0: name at least one program" >&2; exit 2; }
for tool in Xvfb xev xprop jackd jack_wait stdbuf; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done

here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/startup-memory-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

load1() { cut -d' ' -f1 /proc/loadavg; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# The machine may be busy with others' work: wait for a quieter moment.
waited=0
until below "$(load1)" "$maxLoad" || ((waited >= loadWait)); do
  sleep 10
  waited=$((waited + 10))
done
loadAtStart=$(cut -d' ' -f1-3 /proc/loadavg)
echo "measuring from $(date +%T), load average $loadAtStart" >&2
below "$(load1)" "$maxLoad" || echo "note: the load stayed at or above $maxLoad for ${loadWait}s; measuring anyway" >&2

# A JACK server of our own, so no other client is on it.
export JACK_DEFAULT_SERVER="startup-memory-$$"
jackd --no-realtime -t 5000 -d dummy >"$work/jackd.log" 2>&1 &
pids+=($!)
# Xvfb picks a free display and names it on the descriptor given.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[[ "$display" != ":" ]] || { echo "$0: Xvfb named no display" >&2; exit 1; }
jack_wait --wait --timeout 30 >/dev/null 2>&1 ||
  { echo "$0: the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

# Every map of a top-level window, stamped (microseconds) as the line arrives.
DISPLAY=$display stdbuf -oL xev -root -event substructure 2>/dev/null |
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/maps.log" &
pids+=($!)
sleep 1

# Sets command[] and the run folder for program $1 in run folder $2.
prepare() {
  local program=$1 folder=$2
  mkdir -p "$folder/home/.config" "$folder/home/.local/share" "$folder/config-dirs" "$folder/runtime"
  chmod 700 "$folder/runtime"
  case "$program" in
    kelvaro*)
      local binary=${program#*=} midi=jack
      [[ "$program" == kelvaro:* ]] && midi=${program%%=*} && midi=${midi#kelvaro:}
      mkdir -p "$folder/program"
      ln "$binary" "$folder/program/kelvaro" 2>/dev/null || cp "$binary" "$folder/program/kelvaro"
      printf '\xEF\xBB\xBF[Kelvaro]\r\nVersion=%s\r\nUpdateAutoCheck=0\r\nSetupFile=%s\r\n' "$version" \
        "$folder/program/kelvaro.stp" >"$folder/program/kelvaro.ini"
      printf '\xEF\xBB\xBF[Kelvaro]\r\nVersion=%s\r\n' "$version" >"$folder/program/kelvaro.stp"
      command=("$folder/program/kelvaro" "--midi=$midi")
      windowName='^Kelvaro$'
      ;;
    vmpk*)
      local binary=/usr/bin/vmpk
      [[ "$program" == vmpk=* ]] && binary=${program#vmpk=}
      command=("$binary")
      windowName='^Virtual MIDI Piano Keyboard$'
      ;;
  esac
}

# The first map after line $1 of the log of an ordinary window (not a pop-up, not a message
# box) named like $2: prints "<time> <window>" and succeeds, or fails while there is none yet.
mainWindowMap() {
  local from=$1 pattern=$2 time window name type
  while read -r time window; do
    name=$(DISPLAY=$display xprop -id "$window" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([^)]*) = "\(.*\)"$/\1/p')
    type=$(DISPLAY=$display xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.* = \([A-Z_]*\).*/\1/p')
    if [[ -n "$name" && "$type" == _NET_WM_WINDOW_TYPE_NORMAL ]] && grep -qE "$pattern" <<<"$name"; then
      echo "$time $window"
      return 0
    fi
  done < <(tail -n +"$((from + 1))" "$work/maps.log" |
             awk '/MapNotify event/ { t = $1; next } t != "" && /override NO/ { sub(",", "", $5); print t, $5; t = "" }')
  return 1
}

# One run of program $1, number $2; $3 = 1 to stay until the memory reading. Appends a line
# "program startup-ms rss-kB pss-kB" (memory as - when not read) to the results.
runOnce() {
  local program=$1 run=$2 withMemory=$3
  local folder="$work/${program%%=*}-$run" label=${program%%=*}
  local command=() windowName from start pid map mapTime startupMs rss=- pss=-
  prepare "$program" "$folder"
  from=$(wc -l <"$work/maps.log")
  start=$EPOCHREALTIME
  env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER -u WAYLAND_DISPLAY -u KELVARO_MIDI \
    HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_DATA_HOME="$folder/home/.local/share" \
    XDG_CONFIG_DIRS="$folder/config-dirs" XDG_RUNTIME_DIR="$folder/runtime" DISPLAY="$display" \
    QT_QPA_PLATFORM=xcb KELVARO_SITE_URL=http://127.0.0.1:9/ \
    "${command[@]}" >"$folder/out.log" 2>&1 &
  pid=$!
  map=
  for _ in $(seq 6000); do
    map=$(mainWindowMap "$from" "$windowName") && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if [[ -z "$map" ]]; then
    echo "$0: $label run $run showed no main window; its output:" >&2
    cat "$folder/out.log" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  mapTime=${map%% *}
  startupMs=$(awk -v a="$start" -v b="$mapTime" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  if ((withMemory)); then
    local left
    left=$(awk -v s="$start" -v n="$EPOCHREALTIME" -v d="$memoryAfter" 'BEGIN { l = s + d - n; printf "%.3f", (l > 0 ? l : 0) }')
    sleep "$left"
    rss=$(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")
    pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")
    # What the memory is made of: RSS and PSS by mapped file (anonymous memory as [anon]).
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anon]" : $6 }
         /^Rss:/ { rss[name] += $2 } /^Pss:/ { pss[name] += $2 }
         END { for (n in rss) printf "%9d %9d  %s\n", rss[n], pss[n], n }' "/proc/$pid/smaps" |
      sort -rn | head -n 6 >"$work/$label.mappings"
  fi
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$label $startupMs $rss $pss" >>"$work/results"
  echo "  $label run $run: start-up ${startupMs} ms, RSS ${rss} kB, PSS ${pss} kB" >&2
}

: >"$work/results"
for ((run = 1; run <= runs + memoryRuns; run++)); do
  for program in "${programs[@]}"; do
    runOnce "$program" "$run" "$((run > runs))"
  done
done
loadAtEnd=$(cut -d' ' -f1-3 /proc/loadavg)

echo "Load average (1, 5, 15 min): $loadAtStart at the start, $loadAtEnd at the end; $(nproc) cores"
echo "Start-up: median of $((runs + memoryRuns)) runs; memory: median of $memoryRuns runs, ${memoryAfter}s after start"
printf '%-16s %12s %12s %12s %10s %10s\n' program start-up-ms min-ms max-ms RSS-MiB PSS-MiB
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for program in "${programs[@]}"; do
  label=${program%%=*}
  startup=$(awk -v p="$label" '$1 == p { print $2 }' "$work/results" | median)
  low=$(awk -v p="$label" '$1 == p { print $2 }' "$work/results" | sort -n | head -n1)
  high=$(awk -v p="$label" '$1 == p { print $2 }' "$work/results" | sort -n | tail -n1)
  rss=$(awk -v p="$label" '$1 == p && $3 != "-" { print $3 }' "$work/results" | median)
  pss=$(awk -v p="$label" '$1 == p && $4 != "-" { print $4 }' "$work/results" | median)
  printf '%-16s %12s %12s %12s %10s %10s\n' "$label" "$startup" "$low" "$high" \
    "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$(awk -v k="$pss" 'BEGIN { printf "%.1f", k / 1024 }')"
done
for program in "${programs[@]}"; do
  label=${program%%=*}
  [[ -s "$work/$label.mappings" ]] || continue
  echo "Largest mappings of $label in its last memory run (RSS kB, PSS kB):"
  cat "$work/$label.mappings"
done
