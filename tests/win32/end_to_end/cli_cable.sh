#!/usr/bin/env bash
# zorbly-cli.exe under Wine against a cable server (see
# run_with_cable_server.sh, which gives PORT and CART):
#   cli_cable.sh download ZORBLY_CLI PORT CART     sends an image to a flash
#       cartridge; the cartridge must then start with it
#   cli_cable.sh save-backup ZORBLY_CLI PORT CART  copies the backup memory
#       to a file; it must equal CART.sav
set -euo pipefail
action=$1 cli=$2 port=$3 cart=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # Wine takes relative paths from the Unix folder it starts in

case $action in
  download)
    # A branch to itself, then noise: the console runs the image it was sent.
    { printf '\xfe\xff\xff\xea'; head -c 299997 /dev/urandom; } >image.gba
    wine "$cli" download image.gba --cable "tcp:127.0.0.1:$port" | tee out.txt
    grep -q "^wrote 300001 bytes at 0x08000000" out.txt
    # The server keeps the cartridge once the console has restarted into it.
    for _ in $(seq 100); do
      cmp -s -n 300001 image.gba "$cart" && { echo "ok: the cartridge starts with the image"; exit 0; }
      sleep 0.1
    done
    echo "FAILED: the cartridge does not start with the image"
    exit 1
    ;;
  save-backup)
    ZORBLY_CABLE="tcp:127.0.0.1:$port" wine "$cli" save backup backup.sav | tee out.txt
    cmp backup.sav "$cart.sav"
    echo "ok: the backup equals the console's save ($(stat -c %s backup.sav) bytes)"
    ;;
  *) echo "unknown action $action"; exit 2 ;;
esac
