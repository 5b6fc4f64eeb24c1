#!/usr/bin/env bash
# A long run of vardomir-service against the simulated game server, to see
# whether anything grows. The simulated server plays faster than the clock
# (players come and go, chat, kill, buy items; maps end and start over) and
# crashes now and then, so that the service relaunches it; three WebSocket
# clients keep the web view open the whole time. Every sample interval the
# service's resident memory (and its anonymous part), open file descriptors,
# threads, the size of the game folder and the number of its child processes
# go to a CSV file; at the end each one's slope per hour (least squares,
# after the warm-up, and over the second half alone) and its first and last
# values are printed, and what the folder's bytes are.
#
#   scripts/soak.sh [--duration SECONDS] [--scale N] [--crash-every SECONDS]
#                   [--interval SECONDS] [--warmup SECONDS] [--web-port PORT]
#                   [--out FOLDER] [--build FOLDER]
#   scripts/soak.sh --report FOLDER [--warmup SECONDS] [--scale N]
#
#   --duration     length of the run (default 3600)
#   --scale        how many times as fast as the clock the game plays
#                  (default 24: an hour holds a day of play)
#   --crash-every  seconds of play between two crashes of the game (default
#                  14400: six a day)
#   --interval     seconds between two samples (default 60)
#   --warmup       seconds left out of the slopes (default 300)
#   --web-port     port of the web view on 127.0.0.1 (default: one that is free)
#   --out          where the game folder, the CSV and the logs go (default a
#                  new folder under /tmp)
#   --build        the build folder with vardomir-service, igi2sim,
#                  vardomir-demo-setup and web_bench (default ./build)
#   --report       prints the figures of the earlier run in FOLDER (its --out)
#
# Needs xvfb (the service runs the game on an Xvfb of its own) and python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

duration=3600
scale=24
crash_every=14400
interval=60
warmup=300
web_port=
out=
build="$top/build"
report_only=
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --crash-every) crash_every=$2; shift 2 ;;
    --interval) interval=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --web-port) web_port=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --report) report_only=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

# The figures of a run in folder out: slopes, and where the folder's bytes are.
report() {
  local out=$1
  local crashes
  crashes=$(grep -c 'Crash!' "$out/service.err" || true)
  echo "crashes the service recovered from: $crashes; the pages: $(tail -n 1 "$out/clients.out" 2>/dev/null)"
  python3 - "$out/samples.csv" "$warmup" "$scale" <<'EOF'
import csv, sys
path, warmup, scale = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
rows = [{k: float(v) for k, v in r.items()} for r in csv.DictReader(open(path))]
later = [r for r in rows if r["seconds"] >= warmup]
# The second half of the samples after the warm-up: a figure that levels off
# (a pane filling up to its bound) has a slope near 0 there, a leak has not.
half = [r for r in later if r["seconds"] >= (later[0]["seconds"] + later[-1]["seconds"]) / 2] if later else []
units = {"rss_kib": "KiB", "anon_kib": "KiB", "fds": "", "threads": "", "folder_bytes": "bytes", "children": ""}

def slope(samples, key):
    if len(samples) < 2:
        return float("nan")
    xs = [r["seconds"] / 3600 for r in samples]
    ys = [r[key] for r in samples]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else float("nan")

print(f"samples: {len(rows)} over {rows[-1]['seconds']:.0f} s, {len(later)} after the warm-up of {warmup:.0f} s;"
      f" an hour holds {scale:g} hours of play")
print(f"{'figure':<14}{'first':>12}{'last':>12}{'slope per hour':>16}{'(second half)':>15}")
for key, unit in units.items():
    if key in rows[0]:
        print(f"{key:<14}{rows[0][key]:>12.0f}{rows[-1][key]:>12.0f}{slope(later, key):>16.1f}"
              f"{slope(half, key):>15.1f} {unit}")
EOF
  python3 - "$out/PC" <<'EOF'
import os, re, sys
folder = sys.argv[1]
groups = {}
for root, _, files in os.walk(folder):
    for name in files:
        path = os.path.join(root, name)
        rel = os.path.relpath(path, folder)
        if re.fullmatch(r"logs/(plyers/)?.*_\.log", rel):
            rel = "crash copies (logs/*_.log, logs/plyers/)"
        elif re.fullmatch(r"logs/events-.*\.log", rel):
            rel = "event log (logs/events-*.log)"
        count, size = groups.get(rel, (0, 0))
        groups[rel] = (count + 1, size + os.lstat(path).st_size)
print("where the game folder's bytes are at the end:")
for rel, (count, size) in sorted(groups.items(), key=lambda g: -g[1][1])[:12]:
    print(f"{size:>14} {rel}" + (f" ({count} files)" if count > 1 else ""))
EOF
}

if [ -n "$report_only" ]; then
  report "$report_only"
  exit 0
fi

for program in service/vardomir-service sim/igi2sim sim/vardomir-demo-setup bench/web_bench; do
  if [ ! -x "$build/$program" ]; then
    echo "soak.sh: $build/$program is missing; build the targets vardomir-service igi2sim" \
         "vardomir-demo-setup web_bench" >&2
    exit 1
  fi
done
command -v Xvfb >/dev/null || { echo "soak.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

[ -n "$out" ] || out=$(mktemp -d /tmp/vardomir-soak-XXXXXX)
mkdir -p "$out"
out=$(cd "$out" && pwd)
folder="$out/PC"
csv="$out/samples.csv"
rm -rf "$folder"
"$build/sim/vardomir-demo-setup" "$folder" >/dev/null
# The game of this build folder, even when it was copied from another one.
ln -sfn "$build/sim/igi2sim" "$folder/igi2.exe"
# The simulated server's clock and crashes.
python3 - "$folder/igi2sim.json" "$scale" "$crash_every" <<'EOF'
import json, sys
path, scale, crash = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
with open(path) as f:
    config = json.load(f)
config["timeScale"] = scale
config["crashEvery"] = crash
# Each launch starts a new multiplayer.log, as the game does.
config["freshLog"] = True
with open(path, "w") as f:
    json.dump(config, f, indent=2)
EOF

if [ -z "$web_port" ]; then
  web_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi

service_pid=
clients_pid=
finish() {
  trap - EXIT INT TERM
  [ -n "$clients_pid" ] && kill "$clients_pid" 2>/dev/null || true
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    # A stop ends the service as a confirmed close does; it ends its Xvfb.
    kill -TERM "$service_pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$service_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$service_pid" 2>/dev/null; then
      echo "soak.sh: the service did not end within 30 s of a stop; killed" >&2
      kill -KILL "$service_pid" 2>/dev/null || true
    fi
  fi
  # The simulated server that the service launched last.
  if [ -f "$folder/igi2sim.run" ]; then
    sim_pid=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pid"])' "$folder/igi2sim.run" \
              2>/dev/null || true)
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
      kill -TERM "$sim_pid" 2>/dev/null || true
    fi
  fi
  wait 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM

# No DISPLAY: the service starts an Xvfb of its own for the game's window.
env -u DISPLAY "$build/service/vardomir-service" --dir "$folder" --web "127.0.0.1:$web_port" \
  >"$out/service.out" 2>"$out/service.err" &
service_pid=$!

url=
for _ in $(seq 1 300); do
  url=$(sed -n 's/^Web view: \(http:[^ ]*\).*/\1/p' "$out/service.err" | head -n 1)
  [ -n "$url" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "soak.sh: the service printed no web view address; see $out/service.err" >&2
  exit 1
fi
"$build/bench/web_bench" --clients 3 "$url" "$duration" >"$out/clients.out" 2>"$out/clients.err" &
clients_pid=$!

echo "soak.sh: $duration s, game at $scale times the clock, a crash every $crash_every s of play;" \
     "service process $service_pid, folder $folder" >&2
echo "seconds,rss_kib,anon_kib,fds,threads,folder_bytes,children" >"$csv"
status_field() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$service_pid/status"; }
start=$(date +%s)
next=$start
while :; do
  now=$(date +%s)
  kill -0 "$service_pid" 2>/dev/null || { echo "soak.sh: the service ended early; see $out/service.err" >&2; exit 1; }
  rss=$(status_field VmRSS)
  # The part of it that is the process's own (heap, stacks), without the
  # pages of its libraries that it has touched so far.
  anon=$(status_field RssAnon)
  threads=$(status_field Threads)
  fds=$(find "/proc/$service_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  bytes=$(du -sb "$folder" 2>/dev/null | cut -f1)
  # Child processes not reaped would pile up here (its Xvfb is one).
  children=$(ps --ppid "$service_pid" --no-headers 2>/dev/null | wc -l)
  echo "$((now - start)),$rss,$anon,$fds,$threads,$bytes,$children" >>"$csv"
  [ $((now - start)) -ge "$duration" ] && break
  next=$((next + interval))
  left=$((next - $(date +%s)))
  [ "$left" -gt 0 ] && sleep "$left"
done

report "$out"
echo "soak.sh: samples in $csv" >&2
