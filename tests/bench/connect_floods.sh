#!/usr/bin/env bash
# What connects with guessed challenges get from a dedicated server, and
# what they cost it. Run on demand:
#   tests/bench/connect_floods.sh BUILD_DIR SOURCE_DIR [SECONDS]
# (60 s unless told). Two tables:
#
# 1. The challenges a guesser at one address and qport (127.0.0.1, 40
#    connects a second) gets checked in SECONDS, against its bound (its
#    connection's 4 at once and 2 a second): alone; beside 32 addresses
#    that share a cell of the guesser's in the server's sender sketches, 8
#    in each row (picked with the sketches' key, read from the running
#    server's memory, as a forger who knew it would pick them), 8,000
#    connects a second; and beside 19,000 fresh addresses at full speed.
#    The server answers every checked wrong challenge here
#    (sv_badConnectTotalRate 0), so a guesser's answers are its checks.
# 2. The processor seconds the server spends over 20 s of floods from many
#    addresses (5,000 addresses at 5,000, 20,000 and 40,000 connects a
#    second, each a random qport; 400 addresses at 8,000 a second, one
#    qport), and its idle seconds beside them; with ZALN_BENCH_REFERENCE
#    (other build folders, separated by blanks, each with its own server
#    and game) each flood is measured on each build in turn, and the ratio
#    to this build is printed. The flooders are always this build's.
# Both go by the server's own accounts (/proc/PID/stat), so they hold on a
# busy machine; compare the builds of one run only.
set -euo pipefail
build=$(realpath "$1") source_dir=$(realpath "$2")
source "$(dirname "$0")/../e2e/lib.sh" "$build" "$source_dir"
seconds=${3:-60}
references=()
for r in ${ZALN_BENCH_REFERENCE:-}; do references+=("$(realpath "$r")"); done
enter_work_folder
ticks=$(getconf CLK_TCK)
QUERY="$build/zaln_query"
ulimit -n "$(ulimit -Hn)"

# cpu_of PID: its user and system ticks.
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# answers_info PORT: the server on PORT answers "getinfo".
answers_info() { "$QUERY" "127.0.0.1:$1" getinfo > /dev/null 2>&1; }

# serve BUILD NAME [SETTINGS...]: a dedicated server of that build on a
# free port, its game folder that build's.
serve() {
  local from=$1 name=$2; shift 2
  mkdir -p "$work/$name"
  start_server "$work/$name/server.log" "$from/zaln_ded_x86" +set fs_basepath "$from" \
    +set fs_homepath "$work/$name" +set net_port "$("$QUERY" --free-port)" "$@" +map sample
}

# The table's key, from the server's memory: its two words, in hex.
table_key() {
  python3 - "$1" "$2" <<'EOF'
import subprocess, sys
pid, binary = sys.argv[1], sys.argv[2]
symbols = subprocess.run(["nm", "-C", binary], capture_output=True, text=True).stdout
offset = next(int(l.split()[0], 16) for l in symbols.splitlines() if l.endswith("(anonymous namespace)::tableKey"))
real = __import__("os").path.realpath(binary)
base = None
for line in open(f"/proc/{pid}/maps"):
    fields = line.split()
    if len(fields) >= 6 and fields[5] == real and int(fields[2], 16) == 0:
        base = int(fields[0].split("-")[0], 16)
        break
with open(f"/proc/{pid}/mem", "rb") as mem:
    mem.seek(base + offset)
    key = mem.read(16)
print(key.hex())
EOF
}

# colliding KEYHEX GUESSER COUNT: loopback addresses that share a cell of the
# guesser's in sketches of 4 rows of 262,144 cells with that key, COUNT in
# each row, one a line.
colliding() {
  python3 - "$@" <<'EOF'
import sys
key = bytes.fromhex(sys.argv[1]); k0 = int.from_bytes(key[:8], "little"); k1 = int.from_bytes(key[8:], "little")
M = (1 << 64) - 1
rotl = lambda x, b: ((x << b) | (x >> (64 - b))) & M
def siphash(data):
    v0, v1, v2, v3 = 0x736f6d6570736575 ^ k0, 0x646f72616e646f6d ^ k1, 0x6c7967656e657261 ^ k0, 0x7465646279746573 ^ k1
    def rnd():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & M; v1 = rotl(v1, 13) ^ v0; v0 = rotl(v0, 32)
        v2 = (v2 + v3) & M; v3 = rotl(v3, 16) ^ v2
        v0 = (v0 + v3) & M; v3 = rotl(v3, 21) ^ v0
        v2 = (v2 + v1) & M; v1 = rotl(v1, 17) ^ v2; v2 = rotl(v2, 32)
    whole = len(data) - len(data) % 8
    for at in range(0, whole, 8):
        m = int.from_bytes(data[at:at + 8], "little"); v3 ^= m; rnd(); rnd(); v0 ^= m
    last = (len(data) & 0xFF) << 56 | int.from_bytes(data[whole:], "little")
    v3 ^= last; rnd(); rnd(); v0 ^= last; v2 ^= 0xFF
    for _ in range(4): rnd()
    return v0 ^ v1 ^ v2 ^ v3
ROWS, WIDTH = 4, 1 << 18
def cells(ip):
    h = siphash(bytes([4]) + bytes(ip) + bytes(6))
    first, step = h & 0xFFFFFFFF, (h >> 32) | 1
    return [(first + row * step) & 0xFFFFFFFF & (WIDTH - 1) for row in range(ROWS)]
guesser = cells([int(b) for b in sys.argv[2].split(".")])
wanted = int(sys.argv[3])
found = [0] * ROWS
for n in range(1, 1 << 24):
    ip = [127, 6 + (n >> 16), (n >> 8) & 255, n & 255]
    if ip[3] in (0, 255): continue
    mine = cells(ip)
    rows = [r for r in range(ROWS) if mine[r] == guesser[r] and found[r] < wanted]
    if rows:
        print(".".join(map(str, ip)), flush=True)
        for r in rows: found[r] += 1
    if min(found) == wanted: break
EOF
}

# guess_alongside NAME FLOOD...: the guesser for SECONDS beside a flood
# (none when FLOOD is empty); prints its row.
guess_alongside() {
  local name=$1; shift
  serve "$build" "$name" +set sv_badConnectTotalRate 0
  local flood_pid=
  if [ "$1" = colliding ]; then
    colliding "$(table_key "$server_pid" "$build/zaln_ded_x86")" 127.0.0.1 8 > "$work/$name/addresses"
    timeout $((seconds + 60)) "$QUERY" --from "@$work/$name/addresses" --guess "127.0.0.1:$server_port" \
      $((seconds + 5)) -1 8000 > "$work/$name/flood.log" 2>&1 &
    flood_pid=$!
  elif [ "$1" = fresh ]; then
    timeout $((seconds + 60)) "$QUERY" --guess "127.0.0.1:$server_port" $((seconds + 5)) -1 0 19000 \
      > "$work/$name/flood.log" 2>&1 &
    flood_pid=$!
  fi
  if [ -n "$flood_pid" ]; then
    track_pid "$flood_pid"
    wait_for_match "$work/$name/flood.log" '^guessing$' 120
  fi
  "$QUERY" --from 127.0.0.1 --guess "127.0.0.1:$server_port" "$seconds" 7 40 > "$work/$name/guesser.log" 2>&1
  [ -n "$flood_pid" ] && stop_pid "$flood_pid"
  stop_pid "$server_pid"
  # "N sent, B bad challenge, C connected, O other replies in S s"
  read -r sent checked span < <(awk '/ sent, /{print $1, $3, $(NF-1)}' "$work/$name/guesser.log")
  local flooded=
  [ -n "$flood_pid" ] && flooded=$(awk '/ sent, /{print $1}' "$work/$name/flood.log")
  printf '%-40s %8s %8s %8s %10s\n' "$name" "$sent" "$checked" "$(awk -v s="$span" 'BEGIN{printf "%d", 4 + 2 * s}')" \
    "${flooded:--}"
}

echo "A guesser at 127.0.0.1, qport 7, 40 connects a second for $seconds s"
printf '%-40s %8s %8s %8s %10s\n' "beside" "sent" "checked" "bound" "flood sent"
guess_alongside alone ""
guess_alongside colliding colliding
guess_alongside fresh fresh

# flood_cost BUILD NAME RATE SENDERS QPORT: the server's processor seconds
# over 20 s of the flood.
flood_cost() {
  local from=$1 name=$2 rate=$3 senders=$4 qport=$5
  serve "$from" "$name"
  # From the server's first answer on, its frames run.
  poll_until 60 answers_info "$server_port" || { echo "FAIL: the server of $name does not answer"; exit 1; }
  local before after
  before=$(cpu_of "$server_pid")
  "$QUERY" --guess "127.0.0.1:$server_port" 20 "$qport" "$rate" "$senders" > "$work/$name/flood.log" 2>&1
  after=$(cpu_of "$server_pid")
  stop_pid "$server_pid"
  # The seconds, and the connects a second that would fill one core.
  local sent
  sent=$(awk '/ sent, /{print $1}' "$work/$name/flood.log")
  awk -v a="$after" -v b="$before" -v t="$ticks" -v n="${sent:-0}" \
    'BEGIN{s = (a - b) / t; printf "%.2f %d\n", s, (s > 0 ? n / s : 0)}'
}

builds=("$build" "${references[@]}")
echo
echo "Server processor seconds over 20 s of each flood (load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-28s' "flood"
for b in "${builds[@]}"; do printf ' %22s' "$(basename "$(dirname "$b")")/$(basename "$b")"; done
echo
run=0
for flood in "5000 5000 -1" "20000 5000 -1" "40000 5000 -1" "8000 400 7" "1 1 7"; do
  read -r rate senders qport <<< "$flood"
  label="$rate/s from $senders"
  [ "$qport" = -1 ] || label="$label, qport $qport"
  [ "$rate" = 1 ] && label="idle (1/s)"
  printf '%-28s' "$label"
  first=
  for b in "${builds[@]}"; do
    run=$((run + 1))
    read -r cost full < <(flood_cost "$b" "cost$run" "$rate" "$senders" "$qport")
    [ "$rate" = 1 ] && full=-
    if [ -z "$first" ]; then first=$cost; printf ' %22s' "$cost [$full]"
    else printf ' %22s' "$cost [$full] ($(awk -v c="$cost" -v f="$first" 'BEGIN{printf "%.2f", (c > 0 ? f / c : 0)}'))"; fi
  done
  echo
done
echo "(in square brackets: the connects a second that would fill one core at that cost;"
echo " in round ones: this build's seconds over the reference's)"
finish
