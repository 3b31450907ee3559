#!/bin/sh
# The start-up exits in a real terminal: vesk runs in a tmux pane from a shell, which prints
# the exit code it got. With FAILING-MALLOC (a library to preload), also memory that runs out
# once the menu is drawing. Usage: StartUpExits.sh PATH-TO-VESK [FAILING-MALLOC]
set -u
vesk=$(realpath "$1")
failing_malloc=${2:-}
if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
fi

server="vesk-exits-$$"
cases=0
work=$(mktemp -d)
chmod 755 "$work"
trap 'tmux -L "$server" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0

# run_case NAME DIRECTORY EXPECTED-CODE EXPECTED-TEXT [USER [KEYS [PRELOAD]]]: KEYS go to the
# menu once it is up; PRELOAD is a library vesk runs with.
run_case() {
    name=$1 dir=$2 code=$3 text=$4 user=${5:-} keys=${6:-} preload=${7:-}
    prefix=""
    [ -n "$user" ] && prefix="setpriv --reuid=$user --regid=$user --clear-groups"
    [ -n "$preload" ] && prefix="$prefix env LD_PRELOAD=$preload"
    # Each case has a tmux server of its own: a server just told to stop may still be
    # going away when the next one would start on its socket.
    tmux -L "$server" kill-server 2>/dev/null
    cases=$((cases + 1))
    server="vesk-exits-$$-$cases"
    tmux -L "$server" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
        "sh -c 'echo user screen; stty -g >$work/before; $prefix $vesk; echo exit=\$?; stty -g >$work/after; sleep 30'"
    if [ -n "$keys" ]; then
        for _ in $(seq 100); do
            case "$(tmux -L "$server" capture-pane -p 2>/dev/null)" in *Contributors*) break ;; esac
            sleep 0.1
        done
        tmux -L "$server" send-keys $keys
    fi
    pane=""
    for _ in $(seq 100); do
        pane=$(tmux -L "$server" capture-pane -p 2>/dev/null)
        case "$pane" in *exit=*) break ;; esac
        sleep 0.1
    done
    ok=1
    case "$pane" in *"exit=$code"*) ;; *) ok=0 ;; esac
    case "$pane" in *"$text"*) ;; *) ok=0 ;; esac
    case "$pane" in "user screen"*) ;; *) ok=0 ;; esac
    # The terminal is given back: cursor shown, settings as they were.
    [ "$(tmux -L "$server" display -p '#{cursor_flag}')" = 1 ] || ok=0
    sleep 0.2
    cmp -s "$work/before" "$work/after" || ok=0
    if [ $ok -eq 1 ]; then
        echo "ok: $name"
    else
        echo "FAILED: $name (wanted exit=$code and \"$text\"); the pane:"
        echo "$pane" | sed 's/^/    | /'
        failures=$((failures + 1))
    fi
}

mkdir "$work/empty"
run_case "no data file" "$work/empty" 205 "VESK-01.DAT File Missing"

mkdir "$work/invalid"
printf '***-[nfo\r\n***-[cool\r\nend\r\n' >"$work/invalid/VESK-01.DAT"
run_case "data file without every marker" "$work/invalid" 215 "VESK-01.DAT File Invalid"

mkdir "$work/unreadable"
printf 'x\r\n' >"$work/unreadable/VESK-01.DAT"
chmod 0 "$work/unreadable/VESK-01.DAT"
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null 2>&1; then
        run_case "unreadable data file" "$work/unreadable" 5 "Runtime error 005 at " 65534
    else
        echo "skipped: unreadable data file (root without setpriv reads every file)"
    fi
else
    run_case "unreadable data file" "$work/unreadable" 5 "Runtime error 005 at "
fi

mkdir "$work/good"
printf 'issue\r\n' >"$work/good/VESK-01.DAT"
for marker in nfo interviews contributers quotes rumors cool ansimonth contest; do
    printf '***-[%s\r\nline\r\n' "$marker" >>"$work/good/VESK-01.DAT"
done
run_case "good data file, menu left" "$work/good" 205 "user screen" "" Escape

if [ -n "$failing_malloc" ]; then
    run_case "memory runs out in the menu" "$work/good" 203 "vesk: out of memory" "" "" \
        "$failing_malloc"
fi

echo "$failures failed"
[ $failures -eq 0 ]
