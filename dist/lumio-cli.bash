# bash completion for lumio-cli                                    -*- shell-script -*-

# Output formats: the option takes an index or a name. Digits complete among the indexes
# (the list shows "index name", the one left is completed to its bare index); anything else
# completes among the names.
_lumio_cli_formats() {
    local -a formats=(
        "0 mp4" "1 webm" "2 flv" "3 auto" "4 mp4-original" "5 iphone" "6 ipod-touch"
        "7 ipod-classic" "8 psp" "9 avi" "10 wmv" "11 flv-convert" "12 mp3"
    )
    local entry
    COMPREPLY=()
    if [[ -n $1 && $1 != [0-9]* ]]; then
        for entry in "${formats[@]}"; do
            [[ ${entry#* } == "$1"* ]] && COMPREPLY+=("${entry#* }")
        done
        return
    fi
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
        --proxy | --proxy-user | --proxy-password | --limit-rate | --stream)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        local options="-o --save-dir -f --format --proxy --proxy-user --proxy-password --convert
            -i --input-file -j --jobs --limit-rate --resume --keep --list
            --list-streams --stream -q --quiet -h --help --version"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

complete -F _lumio_cli lumio-cli
