#!/usr/bin/env bash
# Runs a Windows test program under Wine against the virtual console served
# by the native `zorbly cable-server` on a free loopback port:
#   run_with_cable_server.sh SERVER CART_KIND -- COMMAND... 
# In COMMAND, @PORT@ becomes the server's port and @CART@ the cartridge
# file the server keeps (in a fresh folder). SERVER_OPTIONS adds options of
# the server; SAVE_BYTES=N starts its backup memory with N bytes of a
# pattern (in @CART@.sav). Exits with COMMAND's status, or 1 when the server fails.
set -euo pipefail
server=$1 kind=$2
shift 2
[[ $1 == -- ]] && shift
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  echo "--- cable server log"
  cat "$work/server.log" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -n ${SAVE_BYTES:-} ]]; then
  head -c "$SAVE_BYTES" /dev/urandom >"$work/cart.bin.sav"
fi
# shellcheck disable=SC2086
"$server" cable-server --listen 127.0.0.1:0 --cart "$kind" --cart-file "$work/cart.bin" ${SERVER_OPTIONS:-} \
  >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*at tcp:127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log")
  [[ -n $port ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the cable server did not start"; exit 1; }
  sleep 0.1
done
[[ -n $port ]] || { echo "the cable server did not say its port"; exit 1; }

args=()
for arg in "$@"; do
  arg=${arg//@PORT@/$port}
  args+=("${arg//@CART@/$work/cart.bin}")
done
status=0
"${args[@]}" || status=$?
exit "$status"
