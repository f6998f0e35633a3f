#!/usr/bin/env bash
# Mutation check of the console loader. Each mutant below is a one-line
# change to the loader that a real console would notice (a skipped wait, a
# wrong command byte, a missing ready write, a wrong bank, a skipped return
# to read mode, ...). Every mutant is built into a copy of the tree and run
# against the loader, flash and backup test suites; each must make some test
# fail. The working tree is never touched.
#
#   scripts/mutants.sh            every mutant
#   scripts/mutants.sh NAME...    only these
#   scripts/mutants.sh --list     names and changes
#
# Prints, per mutant, the first failing test of each suite that caught it;
# exits non-zero if any mutant survived or did not apply.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# name | file under loader/src | sed -E expression (must change exactly one line)
mutants=(
  "no-ready-write|link_port.S|s/^( +)strh +\\\\ready, \[r3, #SIOCNT\]/\1@ ready write dropped/"
  "no-transfer-wait|link_port.S|s/^( +)bne +9b/\1@ wait dropped/"
  "stream-no-ready-write|link_port.S|/^_ZN6zorbly6loader10StreamTake/,/pop/ s/^( +)strh +r2, \\[r3, #SIOCNT\\]/\\1@ ready write dropped/"
  "stream-no-transfer-wait|link_port.S|/^_ZN6zorbly6loader10StreamTake/,/pop/ s/^( +)bne +1b/\\1@ wait dropped/"
  "stream-ring-slot|link_port.S|/^_ZN6zorbly6loader10StreamTake/,/pop/ s/mov +ip, ip, lsr #14/mov     ip, ip, lsr #15/"
  "blank-check-always-blank|flash_blank_check.S|s/^( +)mov +r0, #0$/\1mov     r0, #1/"
  "asm-no-buffer-wait|flash_buffer_write.S|/^_ZN6zorbly6loader15WriteBufferPair/,/0xD0/ s/^( +)beq +2b/\\1@ wait dropped/"
  "asm-status-request-after-0xE8|flash_buffer_write.S|/^_ZN6zorbly6loader15WriteBufferPair/,/0xD0/ s/^1: +strh +ip, \\[r0\\]/1:      strh    ip, [r0]; mov lr, #0x70; strh lr, [r0]/"
  "asm-wrong-buffer-count|flash_buffer_write.S|s/sub +ip, r2, #1/sub     ip, r2, #2/"
  "asm-wrong-buffer-confirm|flash_buffer_write.S|/^_ZN6zorbly6loader15WriteBufferPair/,/0xD0/ s/mov +ip, #0xD0/mov     ip, #0xDF/"
  "asm-pair-one-confirm|flash_buffer_write.S|s/^( +)strh +ip, \\[r6, #-4\\]/\\1@ confirm dropped/"
  "asm-copy-skips-a-burst|flash_buffer_write.S|s/^( +)stmia +r0!, \\{r3-r6\\}/\\1add     r0, r0, #16/"
  "no-status-wait-program|flash_program.cpp|/^bool Ready/,/^}/ s/return \(\*at \& kStatusReady\) != 0;/return true;/"
  "no-buffer-wait|flash_units.cpp|/void RequestBuffer/,/^}/ s/\} while \(.*\);/} while (false);/"
  "status-request-after-0xE8|flash_units.cpp|s/^( +)\*at = 0x00E8;/\1*at = 0x00E8; *at = 0x0070;/"
  "wrong-buffer-count|flash_units.cpp|s/^( +)\*at = 0x000F;/\1*at = 0x0010;/"
  "wrong-buffer-confirm|flash_units.cpp|s/at\[15\] = 0x00D0;/at[15] = 0x00DF;/"
  "wrong-word-program|flash_units.cpp|s/^( +)\*at = 0x0040;/\1*at = 0x0048;/"
  "pair-second-chip-no-program|flash_units.cpp|s/at\[1\] = 0x0040;/at[1] = 0x00FF;/"
  "no-pair-wait|flash_program.cpp|/case kPollPairRead:/,/return/ s/return .*;/return true;/"
  "wrong-page-command|flash_buffer_run.cpp|/^bool BufferRun/,/^}/ s/at\[1\] = 0x0041;/at[1] = 0x0040;/"
  "wrong-page-command-unaligned|flash_units.cpp|/void StartUnit/,/^}/ s/at\[1\] = 0x0041;/at[1] = 0x0040;/"
  "run-word-no-wait|flash_program_runs.S|/^_ZN6zorbly6loader12ProgramWordsE/,/^5:/ s/^( +)beq +2b/\1@ wait dropped/"
  "run-word-upper-no-wait|flash_program_runs.S|/^_ZN6zorbly6loader12ProgramWordsE/,/^5:/ s/^( +)beq +61b/\1@ wait dropped/"
  "run-word-wrong-command|flash_program_runs.S|/^_ZN6zorbly6loader12ProgramWordsE/,/^5:/ s/^( +)mov +r3, #0x40$/\1mov     r3, #0x48/"
  "run-word-upper-wrong-address|flash_program_runs.S|s/^( +)sub +r2, r11, #2$/\1mov     r2, r11/"
  "run-no-data-wait|flash_program_runs.S|/^AwaitWords:/,/fall through/ s/^( +)bxhs +lr$/\1bx      lr/"
  "run-sequence-no-poll|flash_program_runs.S|/^_ZN6zorbly6loader20ProgramWordsSequence/,/^5:/ s/^( +)bne +2b/\1@ poll dropped/"
  "run-sequence-wrong-unlock|flash_program_runs.S|s/^( +)mov +ip, #0x55$/\1mov     ip, #0x54/"
  "run-pair-no-wait|flash_program_runs.S|/^_ZN6zorbly6loader16ProgramWordPairs/,/^5:/ s/^( +)beq +2b/\1@ wait dropped/"
  "run-pair-one-chip-command|flash_program_runs.S|s/^( +)orr +r3, r3, r3, lsl #16$/\1@ second chip's command dropped/"
  "run-buffer-no-buffer-wait|flash_program_runs.S|/^_ZN6zorbly6loader14ProgramBuffers/,/^5:/ s/^( +)beq +6b/\1@ wait dropped/"
  "run-buffer-no-wait|flash_program_runs.S|/^_ZN6zorbly6loader14ProgramBuffers/,/^5:/ s/^( +)beq +3b/\1@ wait dropped/"
  "run-buffer-linked-no-wait|flash_program_runs.S|/^_ZN6zorbly6loader14ProgramBuffers/,/^5:/ s/^2: +ldrh +r0, \\[r10\\]/2:      mov     r0, #0x80/"
  "run-buffer-wrong-count|flash_program_runs.S|s/^( +)mov +r8, #0x0F$/\1mov     r8, #0x0E/"
  "run-buffer-wrong-confirm|flash_program_runs.S|s/^( +)mov +r8, #0xD0$/\1mov     r8, #0xDF/"
  "run-arm-limit-past-ring|flash_program_runs.S|/\\.macro +arm_limit_body/,/\\.endm/ s/^( +)add +r0, r0, #RING_WORDS$/\1add     r0, r0, #(RING_WORDS + 0x1000)/"
  "run-inline-no-data-wait|flash_program_runs.S|/\\.macro +await_words/,/\\.endm/ s/^( +)bllo +WaitForWords$/\1@ wait dropped/"
  "run-words-no-lead|flash_program_runs.S|/\\.macro +words_needed/,/\\.endm/ s/^( +)add +r0, r0, #LEAD_WORDS$/\1@ lead dropped/"
  "send-no-wait|link_port.S|/^_ZN6zorbly6loader13SendWordsFrom/,/^3:/ s/^( +)bne +2b/\1@ wait dropped/"
  "send-no-ready-write|link_port.S|/^_ZN6zorbly6loader13SendWordsFrom/,/^3:/{/^2:/,/b +1b/ s/^( +)strh +r5, \\[r4, #SIOCNT\\]/\1@ ready write dropped/}"
  "send-wrong-sum|link_port.S|s/^( +)add +r7, r7, r6$/\1add     r7, r7, r8/"
  "read-backup-no-bank-select|save_calls.cpp|0,/SelectBankAt\\(type, offset\\);/ s/^( +)SelectBankAt\\(type, offset\\);/\1(void)0;/"
  "no-data-poll|flash_program.cpp|s/return \*at == s.pollValue;/return true;/"
  "wrong-erase-setup|flash_erase.cpp|s/^( +)\*at = 0x0020;/\1*at = 0x0028;/"
  "no-erase-wait|flash_erase.cpp|/^bool EraseDone/,/^}/ s/return \(\*at \& kStatusReady\) != 0;/return true;/"
  "no-pair-erase-wait|flash_erase.cpp|/^bool EraseDone/,/^}/ s/return \(at\[0\] \& at\[1\] \& kStatusReady\) != 0;/return true;/"
  "no-sector-erase-wait|flash_erase.cpp|s/if \(\(\(first \^ second\) \& 0x40\) == 0 \|\| \(second \& 0x20\) != 0\) \{/if (true) {/"
  "no-read-mode-after-chunk|flash_program.cpp|s/^( +)ResetToRead\(s.offset \+ done\);/\1(void)done;/"
  "no-read-mode-single|cart_reset_to_read.cpp|s/^( +)\*at = 0x00FF;/\1(void)at;/"
  "no-read-mode-pair-upper|cart_reset_to_read.cpp|s/^( +)at\[1\] = 0x00FF;/\1(void)at;/"
  "no-read-mode-cart-flash-save|cart_reset_to_read.cpp|s/^( +)CART16\(0\) = 0x00FF;/\1(void)0;/"
  "no-read-mode-after-cart-info|cart_info.cpp|s/^( +)ResetToRead\(o\);/\1(void)o;/"
  "no-probe-settle|cart_info.cpp|s/^( +)SettleStrayCommand\(kPageRegister\);/\1(void)0;/"
  "wrong-unlock-cycle|flash_driver.h|s/CART16\(0x554\) = 0x0055;/CART16(0x554) = 0x0054;/"
  "no-unlock-blocks|cart_info.cpp|s/^( +)UnlockBlocks\(\);/\1(void)0;/"
  "mapper-unlock-short|mapper.cpp|/for \\(; n >= 4; n -= 4\\)/{n;s/^( +)\\*target = value;/\\1(void)value;/}"
  "no-stray-command-settle|mapper.cpp|s/^( +)SettleStrayCommand\(kBackupBankRegister\);/\1(void)0;/"
  "no-read-mode-after-cart-flash-probe|backup_detect.cpp|s/^( +)CART16\(GBA_CART_FLASH_BACKUP - 0x0C000000u\) = 0x00FF;/\1(void)0;/"
  "wrong-sram-bank|save_calls.cpp|s/MapperSelectBank\(static_cast<uint16_t>\(offset >> 16\)\);/MapperSelectBank(static_cast<uint16_t>(offset >> 15));/"
  "no-bank-zero-after-read|save_calls.cpp|/^void SendBackup/,/^}/ s/^  if \(type == kSaveSramBanked\) \{/  if (false) {/"
  "wrong-flash-backup-bank|save_calls.cpp|s/FlashBackupSelectBank\(offset >> 16\);/FlashBackupSelectBank(offset >> 17);/"
  "no-flash-backup-ready-wait|backup_flash.cpp|s/if \(\(\(first \^ second\) \& 0x40\) == 0\) \{/if (true) {/"
  "cart-flash-started-erase-no-wait|backup_flash.cpp|s/if \\(erasing \\|\\| CartFlashEraseStart\\(sector\\)\\) \\{/if (!erasing \\&\\& CartFlashEraseStart(sector)) {/"
  "wrong-flash-backup-erase|backup_flash.cpp|s/BACKUP8\(sector \* kSectorSize\) = 0x30;/BACKUP8(sector * kSectorSize) = 0x20;/"
  "no-cart-flash-status-wait|backup_flash.cpp|s/while \(\(CART_FLASH_BACKUP_COMMAND \& 0x80\) == 0\) \{/while (false) {/"
  "no-cart-flash-unlock|backup_detect.cpp|s/CART_FLASH_BACKUP_COMMAND = 0x00D0;/CART_FLASH_BACKUP_COMMAND = 0x00FF;/"
  "backup-program-no-wait|backup_program.S|/^1:/,/^2:/ s/^( +)bne +1b/\1@ wait dropped/"
  "backup-program-wrong-command|backup_program.S|s/^( +)mov +r8, #0xA0/\1mov     r8, #0xA8/"
  "backup-program-skips-data|backup_program.S|s/^( +)cmp +r3, #0xFF$/\1cmp     r3, r3/"
  "save-write-no-bank-select|save_calls.cpp|/^void SaveWrite/,/^}/ s/^ {6}SelectBankAt\\(type, offset\\);/      (void)0;/"
  "save-write-halfwords-on-byte-bus|link_port.S|s/^( +)mov +r5, #0$/\1mov     r5, #1/"
  "no-eeprom-write-wait|eeprom_access.cpp|s/polls != 0; --polls\) \{/polls != 0 \&\& false; --polls) {/"
)

# The whole run is one function, read before it starts: bash reads a script
# as it goes, so an edit to this file during the long run would otherwise
# be picked up half-way (it once stopped on an unbound variable that way).
main() {
if [[ ${1:-} == --list ]]; then
  for m in "${mutants[@]}"; do echo "$m"; done
  exit 0
fi
local selected=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/zorbly-mutants.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/tree
mkdir -p "$src"
# The tree as it is now, without build trees or history; mutants are made
# from this copy, so later edits to the working tree do not mix in.
(cd "$root" && tar --exclude='./build*' --exclude=./.git -cf - .) | (cd "$src" && tar -xf -)
build=$src/build
suites=(loader_tests flash_tests backup_tests)

# With ccache as the compiler launcher, later runs reuse the host objects.
export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_suites() { cmake --build "$build" -j 2 --target "${suites[@]}" >"$work/build.log" 2>&1; }

# First failing test of each suite, or nothing when all pass.
run_suites() {
  local suite out
  for suite in "${suites[@]}"; do
    out=$(cd "$build" && timeout 600 "$(find . -name "$suite" -type f -perm -u+x | head -n 1)" \
            --gtest_fail_fast --gtest_brief=1 2>&1) && continue
    local first
    first=$(grep -m1 -o '\[  FAILED  \] [A-Za-z0-9_/.]*' <<<"$out" | sed 's/\[  FAILED  \] //')
    echo "$suite:${first:-crashed or timed out}"
  done
}

echo "baseline build"
build_suites || { echo "baseline does not build"; tail -n 30 "$work/build.log"; exit 1; }
baseline=$(run_suites)
if [[ -n $baseline ]]; then
  echo "baseline already fails: $baseline"
  exit 1
fi

survived=0
for m in "${mutants[@]}"; do
  IFS='|' read -r name file expression <<<"$m"
  if ((${#selected[@]})) && [[ ! " ${selected[*]} " == *" $name "* ]]; then continue; fi
  target=$src/loader/src/$file
  original=$work/original
  cp "$target" "$original"
  sed -E -i "$expression" "$target"
  changed=$(diff "$original" "$target" | grep -c '^>' || true)
  if [[ $changed != 1 ]]; then
    echo "$name: DID NOT APPLY ($changed lines changed)"
    survived=$((survived + 1))
    cp "$original" "$target"
    continue
  fi
  if ! build_suites; then
    echo "$name: DOES NOT BUILD"
    tail -n 20 "$work/build.log"
    survived=$((survived + 1))
  else
    caught=$(run_suites)
    if [[ -n $caught ]]; then
      echo "$name: caught by $(tr '\n' ' ' <<<"$caught")"
    else
      echo "$name: SURVIVED"
      survived=$((survived + 1))
    fi
  fi
  cp "$original" "$target"
done
build_suites
exit $((survived != 0))
}

main "$@"
exit
