#!/usr/bin/env bash
# The dedicated server's UDP socket asks for an 8 MB receive buffer, on a
# port the system picks (net_port 0) as on the port it is given, and says
# what the system granted: all of it to a server allowed to pass the
# system's cap (CAP_NET_ADMIN), what net.core.rmem_max allows to any other,
# with a warning naming that setting when it allows less. The buffer is
# real: a burst of datagrams that arrives while the server is stopped is
# all there for it to read when it runs again, where the system's default
# buffer holds a few dozen of them.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query

asked=8388608
rmem_max=$(cat /proc/sys/net/core/rmem_max)
capped=$(( rmem_max < asked ? rmem_max : asked ))
cap_eff=$(awk '/^CapEff:/ { print $2 }' /proc/self/status)
# CAP_NET_ADMIN is capability 12.
privileged=$(( (16#$cap_eff >> 12) & 1 ))
warning_of() {
  echo "WARNING: the system granted a UDP receive buffer of $1 bytes, not the $asked asked; raise net.core.rmem_max to $asked or more to allow them"
}

# check_buffer LOG PORT EXPECTED: LOG reports the socket on PORT with a
# buffer of EXPECTED bytes, and the warning exactly when that is less than
# asked.
check_buffer() {
  out=$(cat "$1")
  expect_line "UDP port $2: receive buffer of $3 bytes"
  if (( $3 < asked )); then
    expect_line "$(warning_of "$3")"
  else
    expect_no_match '^WARNING: the system granted a UDP receive buffer'
  fi
}

# burst LOG PID PORT GRANTED: with the server (PID, the last of its process
# tree) stopped, datagrams of 1000 bytes are sent to PORT, as many as a
# quarter of the granted buffer holds (at most 2048; the system's default of
# some 200 KB holds under a hundred); once it runs again, it reads every
# one ("SV packet" in its developer messages). None is read while it is
# stopped, so it is the buffer that holds them.
burst() {
  local log=$1 pid=$2 port=$3 count=$(( $4 / 4096 )) i padding payload before
  (( count <= 2048 )) || count=2048
  padding=$(head -c 990 /dev/zero | tr '\0' 'x')
  payload=$'\xff\xff\xff\xff'"burst"$'\n'"$padding"
  before=$(count_lines "$log" '^SV packet 127\.0\.0\.1:[0-9]+ : burst$')
  kill -STOP "$pid"
  for i in $(seq 1 "$count"); do
    printf '%s' "$payload" > "/dev/udp/127.0.0.1/$port"
  done
  kill -CONT "$pid"
  wait_for_count "$log" '^SV packet 127\.0\.0\.1:[0-9]+ : burst$' $((before + count)) 60
}

# The server's own process: the last of the tree under the pid start_server
# knows (timeout, setpriv).
server_process() { process_tree "$1" | tail -n 1; }

# A server on a port the system picks, with this run's privileges.
start_server picked.log timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/picked" \
  +set net_port 0 +set developer 1 "+map sample"
picked_pid=$server_pid
wait_for_match picked.log '^UDP port [0-9]+: receive buffer of [0-9]+ bytes$' 60
picked=$(sed -nE 's/^UDP port ([0-9]+): receive buffer of [0-9]+ bytes$/\1/p' picked.log | head -n 1)
out=$(cat picked.log)
expect_line "Opening IP socket: localhost:0"
[ "$picked" != 0 ] || { echo "FAIL: the socket reports port 0"; failed_check; }
expected=$(( privileged ? asked : capped ))
check_buffer picked.log "$picked" "$expected"
out=$("$QUERY" "127.0.0.1:$picked" getinfo 2>&1 || true)
expect_match '\\mapname\\sample\\'
burst picked.log "$(server_process "$picked_pid")" "$picked" "$expected"

# A server on the port it is given, without the privilege to pass the cap:
# what net.core.rmem_max allows, and a warning when that is less.
port=$("$QUERY" --free-port)
unprivileged=()
(( ! privileged )) || unprivileged=(setpriv --inh-caps -net_admin --bounding-set -net_admin)
start_server fixed.log "${unprivileged[@]}" timeout 120 "$ZALN_DED" +set fs_basepath "$work/base" \
  +set fs_homepath "$work/fixed" +set net_port "$port" +set developer 1 "+map sample"
fixed_pid=$server_pid
port=$server_port
[ -n "$port" ] || { echo "FAIL: the server reports no port"; cat fixed.log; exit 1; }
check_buffer fixed.log "$port" "$capped"
out=$("$QUERY" "127.0.0.1:$port" getinfo 2>&1 || true)
expect_match '\\mapname\\sample\\'
burst fixed.log "$(server_process "$fixed_pid")" "$port" "$capped"

end_server fixed.log
server_pid=$picked_pid
end_server picked.log
finish
