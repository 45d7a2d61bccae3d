# Bash completion for selfshow-pack and selfshow-run: their options, the
# packer's targets (as the packer lists them), the runner's machine settings
# (--machine KEY=VALUE, also inside a quoted --machine "K=V K=V") and the
# viewer's switches after the payloads.
# Installed as share/bash-completion/completions/selfshow-pack and
# selfshow-run.

# The keys of the machine settings, and the values of those that have a
# fixed few.
_selfshow_settings="display= scale= fullscreen= aspect= card= modes= gran= vram= heap= xms= cpu= threads= simd= keys= clock= time= limit= readerror= shots= shot= interval="
_selfshow_values()
{
    case $1 in
        display) echo "auto window headless" ;;
        card) echo "vbe2 vga" ;;
        cpu) echo "8086 286 386" ;;
        clock) echo "auto virtual real" ;;
        threads) echo "1 2" ;;
        fullscreen | aspect | simd) echo "0 1" ;;
    esac
}
_selfshow_switches="/T /G /Z /NOXMS /IP /GA /S /SF /SL /L /FV /FS /Q /AD"

_selfshow_files()
{
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$1"))
}

# The candidates for the value of a setting KEY that begins with $2.
_selfshow_value()
{
    case $1 in
        shots) compgen -d -- "$2" ;;
        shot) compgen -f -- "$2" ;;
        *) compgen -W "$(_selfshow_values "$1")" -- "$2" ;;
    esac
}

# Completes the last setting inside a quoted --machine "K=V K=V ...": the
# word at the cursor begins with the quote, and bash replaces what follows
# it, so every candidate is the text so far with the setting completed
# (taken as file names, so that readline keeps them inside the quotes).
_selfshow_quoted()
{
    local text=${1:1} last head key candidate
    last=${text##* }
    head=${text%"$last"}
    COMPREPLY=()
    compopt -o nospace -o filenames 2>/dev/null
    if [[ $last == *=* ]]; then
        key=${last%%=*}
        while IFS= read -r candidate; do
            [[ -n $candidate ]] && COMPREPLY+=("$head$key=$candidate")
        done < <(_selfshow_value "$key" "${last#*=}")
    else
        for candidate in $(compgen -W "$_selfshow_settings" -- "$last"); do COMPREPLY+=("$head$candidate"); done
    fi
}

# Completes a machine setting at the cursor: a key, or a value after
# "KEY=" (bash splits the word at "=": the value is completed alone).
# False when the cursor is not on one.
_selfshow_setting()
{
    local cur=$1 cword=$2 key
    if [[ ${COMP_WORDS[cword - 1]} == --machine && ( $cur == \"* || $cur == \'* ) ]]; then
        _selfshow_quoted "$cur"
        return 0
    elif [[ $cur == "=" ]]; then
        key=${COMP_WORDS[cword - 1]} cur=""
        [[ ${COMP_WORDS[cword - 2]} == --machine ]] || return 1
    elif [[ ${COMP_WORDS[cword - 1]} == "=" ]]; then
        key=${COMP_WORDS[cword - 2]}
        [[ ${COMP_WORDS[cword - 3]} == --machine ]] || return 1
    elif [[ ${COMP_WORDS[cword - 1]} == --machine ]]; then
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -W "$_selfshow_settings" -- "$cur"))
        return 0
    else
        return 1
    fi
    [[ $key == shot || $key == shots ]] && compopt -o filenames 2>/dev/null
    COMPREPLY=($(_selfshow_value "$key" "$cur"))
    return 0
}

# The screens --fit is most often given: the viewer's modes.
_selfshow_screens="320x200 640x480 800x600 1024x768 1280x1024"

_selfshow_pack()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --target)
            COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" --list-targets 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
            return ;;
        -o | --output | --stub)
            _selfshow_files "$cur"
            return ;;
        --fit)
            COMPREPLY=($(compgen -W "$_selfshow_screens" -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-o --output --target --stub --interval --full-size --fit --as-is --force --check --list --extract --list-targets -h --help --version" -- "$cur"))
    else
        _selfshow_files "$cur"
    fi
}

_selfshow_run()
{
    local cur=${COMP_WORDS[COMP_CWORD]} i payload=""
    _selfshow_setting "$cur" "$COMP_CWORD" && return
    # After the payloads, from the first switch on, every word goes to the
    # viewer.  (Bash splits KEY=VALUE into three words.)
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --machine)
                ((i++))
                [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i += 2)) ;;
            --frames | --fit | --interval | --export | --max-frames | --quality) ((i++)) ;;
            --) payload=$((i + 1)); break ;;
            -*) ;;
            *) payload=$i; break ;;
        esac
    done
    if [[ -n $payload ]] && ((payload < COMP_CWORD)); then
        # More payloads, until a switch: "/" and no other "/".
        local switched=""
        for ((i = payload + 1; i < COMP_CWORD; i++)); do
            [[ ${COMP_WORDS[i]} == /* && ${COMP_WORDS[i]:1} != */* ]] && switched=1
        done
        if [[ -n $switched || ( $cur == /* && ${cur:1} != */* ) ]]; then
            COMPREPLY=($(compgen -W "$_selfshow_switches" -- "$cur"))
        else
            _selfshow_files "$cur"
        fi
        return
    fi
    case ${COMP_WORDS[COMP_CWORD - 1]} in
        --fit)
            COMPREPLY=($(compgen -W "$_selfshow_screens" -- "$cur"))
            return ;;
        --frames)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --export)
            _selfshow_files "$cur"
            return ;;
        --max-frames | --quality | --interval) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--machine --interval --full-size --fit --as-is --frames --max-frames --export --quality --crop --list -h --help --version --" -- "$cur"))
    else
        _selfshow_files "$cur"
    fi
}

complete -F _selfshow_pack selfshow-pack
complete -F _selfshow_run selfshow-run
