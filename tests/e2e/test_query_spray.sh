#!/usr/bin/env bash
# The query tool's spray over UDP on loopback addresses (every 127.x.y.z
# address is this machine's own): one socket that puts a new source address
# on every datagram. A dedicated server, which names each sender in its log
# (developer 1), must hear 2,000 challenge requests from 2,000 addresses, the
# first 2,000 of 127.16.0.1 on that end in neither 0 nor 255, and the spray
# must count each one's reply. Packed connects with guessed challenges, each
# from a new address, all get the server's refusal (its answers to wrong
# challenges from all senders together are opened wide for the test). A
# spray that cycles through 50 addresses sends from those 50 only, and
# SIGTERM ends it with its summary.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "$@"
enter_work_folder
QUERY=$ZALN_BUILD/zaln_query

port=$("$QUERY" --free-port)
start_server server.log timeout 300 "$ZALN_DED" +set fs_basepath "$work/base" +set fs_homepath "$work/home" \
  +set net_port "$port" +set developer 1 +set sv_badConnectTotalBurst 100000 "+map sample"
port=$server_port

# summary OUTPUT: "N M S R" of the spray's last line (sent, replies,
# seconds, rate).
summary() {
  sed -n 's/^\([0-9]*\) sent, \([0-9]*\) replies in \([0-9.]*\) s (\([0-9]*\) a second)$/\1 \2 \3 \4/p' <<< "$1"
}
# senders_of PREFIX: the distinct addresses the server heard a datagram
# from whose address starts with PREFIX (its "SV packet ADDRESS:PORT : ..."
# lines), sorted.
senders_of() {
  sed -n "s/^SV packet \\(${1//./\\.}[0-9.]*\\):[0-9]* : .*/\\1/p" server.log | sort -u
}
# first_addresses FIRST_BLOCK N: the first N addresses of 127.16.FIRST_BLOCK.1
# on that do not end in 0 or 255, sorted as senders_of sorts them.
first_addresses() {
  awk -v block="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "127.16.%d.%d\n", block + int(i / 254), i % 254 + 1 }' |
    sort
}
# heard PREFIX N: the server has heard N addresses starting with PREFIX.
heard() { (( $(senders_of "$1" | wc -l) >= $2 )); }

# --- 2,000 challenge requests, each from a new address, 500 a second.
run_for 120 "$QUERY" --spray "127.0.0.1:$port" 4 500 127.16.0.1 0 getchallenge
expect_rc 0
expect_line spraying
read -r sent replies seconds rate <<< "$(summary "$out")"
echo "getchallenge: ${sent:-?} sent, ${replies:-?} replies in ${seconds:-?} s (${rate:-?} a second)"
[ "${sent:-0}" -eq 2000 ] || { echo "FAIL: the spray sent ${sent:-nothing}, not 2000"; failed_check; }
# Each new address is answered, and its reply counted.
[ "${replies:-0}" -eq 2000 ] || { echo "FAIL: ${replies:-no} replies of 2000 counted"; failed_check; }
expect_line '2000 challengeResponse'
# The server reads everything the spray sent (its socket's buffer holds far
# more), so it hears them all sooner or later.
wait_until 60 "the server heard 2000 addresses in 127.16" heard 127.16. 2000
if ! diff <(senders_of 127.16.) <(first_addresses 0 2000) > senders.diff; then
  echo "FAIL: the server heard other addresses than the spray's first 2000:"; head -n 20 senders.diff
  failures=$((failures + 1))
fi

# --- Connects with guessed challenges, each from a new address: each is
# looked at (a new address has its own allowance) and refused.
run_for 120 "$QUERY" --spray "127.0.0.1:$port" 2 250 127.20.0.1 0 connect
expect_rc 0
read -r sent replies seconds rate <<< "$(summary "$out")"
echo "connect: ${sent:-?} sent, ${replies:-?} replies in ${seconds:-?} s (${rate:-?} a second)"
[ "${sent:-0}" -eq 500 ] || { echo "FAIL: the spray sent ${sent:-nothing} connects, not 500"; failed_check; }
expect_line '500 print No or bad challenge for address.'
[ "${replies:-0}" -eq 500 ] || { echo "FAIL: ${replies:-no} replies to 500 connects counted"; failed_check; }
wait_until 60 "the server heard 500 addresses in 127.20" heard 127.20. 500

# --- 50 addresses in turn, each asking for the info once a second, until
# SIGTERM: the server hears those 50 and no others, each several times.
timeout 120 "$QUERY" --spray "127.0.0.1:$port" 100 50 127.24.0.1 50 getinfo > cycle.log 2>&1 &
cycle_pid=$!
track_pid "$cycle_pid"
wait_for_text cycle.log spraying 30
# A second round has begun: the first 50 are heard, and more.
wait_until 60 "the server heard the cycling spray's 50 addresses" heard 127.24. 50
wait_until 60 "the server heard the cycling spray's second round" lines_reach server.log '^SV packet 127\.24\.' 100
kill -TERM "$cycle_pid"
wait_for_exit "$cycle_pid" 60
out=$(cat cycle.log)
expect_rc 0
read -r sent replies seconds rate <<< "$(summary "$out")"
echo "getinfo from 50 addresses in turn: ${sent:-?} sent, ${replies:-?} replies in ${seconds:-?} s"
[ "${sent:-0}" -ge 100 ] || { echo "FAIL: the cycling spray printed no summary of 100 or more sent"; failed_check; }
expect_match '^[0-9]+ infoResponse$'
if ! diff <(senders_of 127.24.) <(first_addresses 0 50 | sed 's/^127\.16\./127.24./') > cycle.diff; then
  echo "FAIL: the cycling spray was heard from other addresses than its 50:"; head -n 20 cycle.diff
  failures=$((failures + 1))
fi

end_server server.log
finish
