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

  local cable_options="--cable --cart --save --cart-file --banner-screenshot --trace"
  local download_options="$cable_options --screenshot --verify --changed-only"

  case $prev in
    --cable)
      COMPREPLY=($(compgen -W "virtual usb" -- "$cur"))
      return
      ;;
    --cart)
      # The catalogue of the program being completed, asked for now.
      local names
      names=$("$program" download --cart list 2>/dev/null | while read -r name _; do printf '%s ' "$name"; done)
      COMPREPLY=($(compgen -W "none rom list $names 0 1 2 3 4 5 6 7 8 9" -- "$cur"))
      return
      ;;
    --save)
      COMPREPLY=($(compgen -W "none sram32k sram64k sram128k flash64k flash128k eeprom512 eeprom8k cartflash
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
    COMPREPLY=($(compgen -W "build crc download save cart --help --version" -- "$cur"))
    return
  fi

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
        --cart-file | --screenshot | --banner-screenshot | --trace | --png) ((i++)) ;;
      -*) ;;
      *) ((positional++)) ;;
    esac
  done

  local options= actions=
  case $command in
    build)
      options="-o --output --emulator --splash --autonumber --flag-small --titles --settings --save-list --download"
      [[ -n $download ]] && options+=" $download_options"
      ;;
    crc) options="--titles --settings" ;;
    download) options=$download_options ;;
    save)
      options=$cable_options
      ((positional == 0)) && actions="backup restore verify"
      ;;
    cart)
      options="--png $cable_options"
      ((positional == 0)) && actions="info"
      ;;
    *) return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $actions ]]; then
    COMPREPLY=($(compgen -W "$actions" -- "$cur"))
  elif [[ $command != cart ]]; then
    _zorbly_files "$cur"
  fi
}

complete -F _zorbly zorbly
