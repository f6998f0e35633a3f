# bash completion for zorbly: commands, options, cartridge names and backup
# memory types. Needs nothing from the bash-completion package.

_zorbly_files() {
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$1"))
}

_zorbly() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${1:-zorbly}
  COMPREPLY=()

  local cable_options="--cable --cart --save --cart-file --change-cart --banner-screenshot --trace"
  local download_options="$cable_options --screenshot --verify --changed-only --truncate --overwrite-next
    --replace-cartridge"
  local server_options="--listen --allow-remote --once --real-time --ready-after --cart --save --cart-file
                        --change-cart --screenshot --banner-screenshot --cable"

  # Words so far that are not options or option values: the action of save
  # and cart comes first.
  local command=${COMP_WORDS[1]} i word positional=0 download=
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --)
        _zorbly_files "$cur"
        return
        ;;
      --download) download=1 ;;
      -o | --output | --emulator | --splash | --titles | --settings | --save-list | --cable | --cart | --save | \
        --cart-file | --screenshot | --banner-screenshot | --trace | --png | --from | --size | --listen | \
        --ready-after) ((i++)) ;;
      -*) ;;
      *) ((positional++)) ;;
    esac
  done
  # "list" is a command of its own: download --cart list, before any image.
  local list=
  [[ $command == download && $positional == 0 ]] && list=list

  case $prev in
    --cable)
      # The USB cables plugged in now, by the words that name them.
      local cables
      cables=$("$program" cable list 2>/dev/null | while read -r word _; do printf '%s ' "$word"; done)
      COMPREPLY=($(compgen -W "virtual usb usb: tcp: $cables" -- "$cur"))
      [[ ${COMPREPLY[0]} == tcp: || ${COMPREPLY[0]} == usb: ]] && compopt -o nospace 2>/dev/null
      return
      ;;
    --listen | --from | --size | --ready-after)
      # A value of the user's own: nothing to offer.
      return
      ;;
    --cart)
      # The catalogue of the program being completed, asked for now.
      local names
      names=$("$program" download --cart list 2>/dev/null | while read -r name _; do printf '%s ' "$name"; done)
      COMPREPLY=($(compgen -W "none rom $list $names 0 1 2 3 4 5 6 7 8 9" -- "$cur"))
      return
      ;;
    --save)
      COMPREPLY=($(compgen -W "none $list sram32k sram64k sram128k flash64k flash128k eeprom512 eeprom8k cartflash
                               0 1 2 3 4 5 6 7" -- "$cur"))
      return
      ;;
    -o | --output | --emulator | --splash | --titles | --settings | --save-list | --cart-file | --screenshot | \
      --banner-screenshot | --trace | --png)
      _zorbly_files "$cur"
      return
      ;;
  esac

  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "build crc download save cart cable cable-server --help --version" -- "$cur"))
    return
  fi

  local options= actions=
  case $command in
    build)
      options="-o --output --emulator --splash --autonumber --flag-small --titles --settings --save-list --download"
      [[ -n $download ]] && options+=" $download_options"
      ;;
    crc) options="--titles --settings" ;;
    download) options=$download_options ;;
    save)
      case ${COMP_WORDS[2]} in
        backup) options="--force $cable_options" ;;
        erase) options="--no-backup $cable_options" ;;
        *) options=$cable_options ;;
      esac
      ((positional == 0)) && actions="backup restore verify erase"
      ;;
    cart)
      case ${COMP_WORDS[2]} in
        info) options="--png $cable_options" ;;
        dump) options="--from --size --force $cable_options" ;;
        recover) options="--verify $cable_options" ;;
        *) options=$cable_options ;;
      esac
      ((positional == 0)) && actions="info dump verify recover"
      ;;
    cable-server) options=$server_options ;;
    cable)
      if ((positional == 0)); then
        actions="list udev-rule"
      elif [[ ${COMP_WORDS[2]} == udev-rule && $positional == 1 ]]; then
        # The ids of the cables plugged in now.
        actions=$("$program" cable list 2>/dev/null | while read -r word _; do
          word=${word#usb:}
          printf '%s ' "${word%@*}"
        done)
        [[ -z $actions ]] && return
      else
        return
      fi
      ;;
    *) return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $actions ]]; then
    COMPREPLY=($(compgen -W "$actions" -- "$cur"))
  else
    # Commands that take no file: cart info, cart recover, save erase, cable-server.
    case "$command ${COMP_WORDS[2]}" in
      "cart info" | "cart recover" | "save erase" | cable-server*) ;;
      *) _zorbly_files "$cur" ;;
    esac
  fi
}

complete -F _zorbly zorbly
