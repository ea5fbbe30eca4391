# bash completion for vodrak-cli                          -*- shell-script -*-

# Block devices the kernel knows, as /dev paths; under /dev/disk/ the links
# there, by file name.
_vodrak_cli_disks()
{
    local cur=$1 block
    if [[ $cur == /dev/disk/* ]]; then
        _filedir
        return
    fi
    local -a devices=()
    for block in /sys/class/block/*; do
        [[ -e $block ]] && devices+=("/dev/${block##*/}")
    done
    COMPREPLY+=($(compgen -W "${devices[*]} /dev/disk/" -- "$cur"))
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace
}

_vodrak_cli()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'list backup restore verify md5 sha256
            --version --help' -- "$cur"))
        return
    fi

    local command=${words[1]} options
    case $command in
        list) options='--all --json --watch' ;;
        backup) options='--yes --unprotect --bmap --used-only' ;;
        restore | verify) options='--yes --unprotect --sums --keyring --bmap --no-bmap' ;;
        md5 | sha256) options='--sums --keyring' ;;
        *) return ;;
    esac

    # The block map after --bmap.
    if [[ $prev == --bmap && ($command == restore || $command == verify) ]]; then
        _filedir bmap
        return
    fi

    # The place of the word in hand among the arguments that are no options
    # (nor the file after --bmap).
    local i position=0 ended=""
    for ((i = 2; i < cword; i++)); do
        if [[ -z $ended && ${words[i]} == -- ]]; then
            ended=1
        elif [[ -z $ended && ( ${words[i]} == --sums || ${words[i]} == --keyring || ( ${words[i]} == --bmap && $command != backup ) ) ]]; then
            ((i++))
        elif [[ -n $ended || ${words[i]} != -* ]]; then
            ((position++))
        fi
    done

    # The checksum file after --sums, the keyring after --keyring.
    if [[ -z $ended && ( $prev == --sums || $prev == --keyring ) ]]; then
        _filedir
        return
    fi

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    local kind=""
    case $command:$position in
        # restore and verify take one or more disks after the image.
        backup:0 | restore:[1-9]* | verify:[1-9]*) kind=disk ;;
        backup:1 | verify:0 | md5:0 | sha256:0) kind=image ;;
        restore:0) kind=image-or-byte ;;
    esac
    case $kind in
        disk) _vodrak_cli_disks "$cur" ;;
        image) _filedir ;;
        image-or-byte)
            _filedir
            COMPREPLY+=($(compgen -W '00 FF' -- "$cur"))
            ;;
    esac
} &&
    complete -F _vodrak_cli vodrak-cli

# ex: filetype=sh
