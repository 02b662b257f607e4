# bash completion for lumio-cli                                    -*- shell-script -*-

# Output formats as "index name". While several match, the list shows the names; the one that
# is left is completed to its bare index, which is what the option takes.
_lumio_cli_formats() {
    local -a formats=(
        "0 MP4" "1 WebM" "2 FLV" "3 automatic" "4 MP4 (original size)" "5 MP4 iPhone"
        "6 MP4 iPod Touch" "7 MP4 iPod Classic/Nano" "8 MP4 PSP" "9 AVI" "10 WMV" "11 FLV"
        "12 MP3 (audio only)"
    )
    local entry
    COMPREPLY=()
    for entry in "${formats[@]}"; do
        [[ ${entry%% *} == "$1"* ]] && COMPREPLY+=("$entry")
    done
    if ((${#COMPREPLY[@]} == 1)); then
        COMPREPLY=("${COMPREPLY[0]%% *}")
    fi
}

_lumio_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -f | --format)
            _lumio_cli_formats "$cur"
            return
            ;;
        -o | --save-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --convert | -i | --input-file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -j | --jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5" -- "$cur")
            return
            ;;
        --proxy | --proxy-user | --proxy-password | --limit-rate)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        local options="-o --save-dir -f --format --proxy --proxy-user --proxy-password --convert
            -i --input-file -j --jobs --limit-rate --resume --keep --list
            -q --quiet -h --help --version"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

complete -F _lumio_cli lumio-cli
