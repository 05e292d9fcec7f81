# bash completion for vqqrencode. The options come from the tool's own
# --help, so that the two never differ; the values of -t, -l and -m are the
# ones the help names.
_vqqrencode() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -t | --type) mapfile -t COMPREPLY < <(compgen -W 'png svg bmp ansi utf8 utf8i' -- "$cur"); return ;;
    -l | --level) mapfile -t COMPREPLY < <(compgen -W 'L M Q H' -- "$cur"); return ;;
    -m | --mask) mapfile -t COMPREPLY < <(compgen -W '0 1 2 3 4 5 6 7 auto' -- "$cur"); return ;;
    -o | --output | -r | --read-from | --batch | --batch-nul) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    -v | --symversion | -s | --module-size | -d | --dpi | --margin* | --append-* | --foreground | --background | --max-size | --compress-level | \
        -j | --jobs)
        return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("${COMP_WORDS[0]}" --help 2>/dev/null | sed -n 's/^  \(-[A-Za-z], \|    \)\(--[a-z-]*\).*/\2/p')
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _vqqrencode vqqrencode
