#!/usr/bin/env bash
# Brings Tallyro up on a sample exam site: installs what is missing, builds, generates the
# sample exam data, lays out a workstation folder whose settings point at the exam-site
# simulator on loopback, starts the simulator and launches Tallyro on it. With a display the
# program opens in a window; without one it runs under Xvfb and an examinee's whole run is
# typed into it by real X key events (xdotool): log-in, entrance check, subject, notice, ready
# box, a few answers, the board, the hand-in, the results and the end screen after the
# simulator received the hand-in, with screenshots into demo/. Everything started here is
# stopped when the program ends.
#
#   scripts/demo.sh          run (under Xvfb: the run by keys, then end the program)
#   scripts/demo.sh --keep   under Xvfb: keep the program running at its log-in until Ctrl-C
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
KEEP=0
[ "${1:-}" = "--keep" ] && KEEP=1

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target tallyro make-exam tallyro-settings zlibwrap pendrel marquill

DEMO=$ROOT/demo
EXAMDATA=$DEMO/examdata     # the sample exam data, as the exam site hands it out
STATION=$DEMO/Tallyro       # the workstation folder: program, settings, resources, data
rm -rf "$DEMO"
mkdir -p "$EXAMDATA" "$STATION/zconfig" "$STATION/res/xsinfo"

echo "== sample exam data: $EXAMDATA"
# Sessions around now: after the hand-in the end screen hands back to the log-in for the
# session that opens within the log-in window.
build/bin/make-exam "$EXAMDATA" --sessions-around now >"$DEMO/credentials.txt"

# The workstation as after a registration: the unpacked data tree, the program beside it.
cp -r "$EXAMDATA/info" "$STATION/res/xsinfo/"
cp -r uires "$STATION/uires"
cp build/bin/tallyro "$STATION/"
cp build/bin/libzlibwrap.so "$STATION/" 2>/dev/null || true
# The document server (with its UNO helper) and the grading library of the operation questions.
cp build/bin/libpendrel.so build/bin/pendrel_uno.py build/bin/libmarquill.so "$STATION/"

PIDS=()
XVFB_PID=""
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The exam-site simulator on loopback, when it is part of this tree.
PORT=1
FTPPORT=1
SITESIM=tools/site-sim/site-sim
if [ -x "$SITESIM" ] || [ -f "$SITESIM" ]; then
    READY=$DEMO/site-sim.ready
    # Its FTP side hands out the package and receives the uploaded answers under site/info/dj.
    mkdir -p "$DEMO/site"
    cp "$EXAMDATA/jsdata.zip" "$DEMO/site/"
    /usr/bin/python3 "$SITESIM" --host 127.0.0.1 --port 0 --ready-file "$READY" \
        --record "$DEMO/site-sim.record" --ftp-root "$DEMO/site" --ftp-log "$DEMO/ftp.log" \
        2>"$DEMO/site-sim.log" &
    PIDS+=($!)
    for _ in $(seq 100); do
        [ -s "$READY" ] && break
        sleep 0.1
    done
    if [ -s "$READY" ]; then
        PORT=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$READY")
        FTPPORT=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("ftp_port", 1))' "$READY")
        echo "== exam-site simulator on 127.0.0.1:$PORT (log $DEMO/site-sim.log)"
        echo "== its FTP side on 127.0.0.1:$FTPPORT serving $DEMO/site (commands in $DEMO/ftp.log)"
    else
        echo "== exam-site simulator did not start; Tallyro runs without its server"
    fi
else
    echo "== no exam-site simulator in this tree; Tallyro runs without its server"
fi

cat >"$DEMO/config.ini" <<INI
[SCHOOLNET]
ip=127.0.0.1
port=$PORT
heart=5000
ftpport=$FTPPORT
[XSKTCONFIG]
cztuptime=30000
kscommit=0
INI
if [ -z "${DISPLAY:-}" ]; then
    # No window manager under Xvfb: LibreOffice's plain X11 backend sizes its own window.
    printf '[PENDREL]\nvclplugin=gen\n' >>"$DEMO/config.ini"
fi
build/bin/tallyro-settings encode "$DEMO/config.ini" "$STATION/zconfig/config.tqc"

echo "== sign in with a sample examinee; after the notice the exam screen opens (credentials: admission-ticket number, password, name):"
sed 's/^/     /' "$DEMO/credentials.txt"
echo "== exam keys: PageDown/PageUp next/previous, A-D, T/F, Tab, Ctrl+B board, Ctrl+Enter hand in;"
echo "   F8 on an operation question opens its document in LibreOffice with a small task window"
echo "   (PageUp/PageDown previous/next operation question, Esc back; edits are saved on leaving);"
echo "   重做 restores the document as handed out; the hand-in grades the documents by knowledge point"

if [ -n "${DISPLAY:-}" ]; then
    echo "== starting Tallyro in a window (workstation folder $STATION)"
    (cd "$STATION" && ./tallyro)
    echo "== Tallyro ended; logs under $STATION/log and $DEMO/Vantorix/log"
    exit 0
fi

# No display: a virtual one.
DISPLAY_NUM=99
while [ -e "/tmp/.X$DISPLAY_NUM-lock" ] || [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ]; do
    DISPLAY_NUM=$((DISPLAY_NUM + 1))
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
    sleep 0.1
done
export DISPLAY=":$DISPLAY_NUM"
echo "== no display: Tallyro runs under Xvfb on $DISPLAY (workstation folder $STATION)"
(cd "$STATION" && exec ./tallyro) &
APP_PID=$!
PIDS=("$APP_PID" "${PIDS[@]}")

shot() { # name what
    local file=$DEMO/$1.png
    xwd -root -silent | convert xwd:- "$file"
    SHOTS+=("$2: $file")
}
SHOTS=()

# Waits until a window whose title matches $1 is shown and holds the keyboard focus: keys
# typed then reach it. Fails after $2 seconds (default 15).
wait_window() {
    local title=$1 deadline=$((SECONDS + ${2:-15})) win focus
    while [ $SECONDS -lt $deadline ]; do
        kill -0 "$APP_PID" 2>/dev/null || { echo "== Tallyro ended early; see $DEMO/Vantorix/log"; return 1; }
        focus=$(xdotool getwindowfocus 2>/dev/null || true)
        for win in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
            # The focus is on the window itself or on one of its children.
            if [ "$focus" = "$win" ] || xwininfo -children -id "$win" 2>/dev/null | grep -q "^ *$(printf '0x%x' "$focus") "; then
                return 0
            fi
        done
        sleep 0.1
    done
    echo "== no focused window \"$title\" within ${2:-15} s (focus on $(xdotool getwindowfocus getwindowname 2>/dev/null))"
    return 1
}

# Waits until a window whose title matches $1 is shown, focused or not.
wait_visible() {
    local deadline=$((SECONDS + ${2:-15}))
    while [ $SECONDS -lt $deadline ]; do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "== no window \"$1\" within ${2:-15} s"
    return 1
}

# Waits until a file, or a file under a folder, holds a line matching a pattern.
wait_line() { # file-or-folder pattern seconds
    local deadline=$((SECONDS + $3))
    while [ $SECONDS -lt $deadline ]; do
        grep -rqs -- "$2" "$1" && return 0
        sleep 0.1
    done
    echo "== \"$2\" did not appear in $1 within $3 s"
    return 1
}

key() { xdotool key --delay 60 "$@"; }
typed() { xdotool type --delay 40 "$1"; }

if [ "$KEEP" = 1 ]; then
    wait_window 'Tallyro 上机考试系统 - 考生登录' 20 && shot login "log-in" && echo "== screenshot of the log-in screen: $DEMO/login.png"
    echo "== Tallyro keeps running on $DISPLAY; press Ctrl-C to stop it"
    wait "$APP_PID" || true
    exit 0
fi

# The whole run by real keys, as an examinee takes it.
read -r ZKZH PASS _ <"$DEMO/credentials.txt"
run_by_keys() {
    wait_window 'Tallyro 上机考试系统 - 考生登录' 20 || return 1
    typed "$ZKZH"
    key Tab
    typed "$PASS"
    shot login "log-in"
    key Return
    wait_window '^选择考试科目$' || return 1
    key Down Return
    wait_window 'Tallyro 上机考试系统 - 信息核对' || return 1
    key Return
    wait_window 'Tallyro 上机考试系统 - 考生须知' || return 1
    key Return # shows the notice
    key Return # 开始考试
    wait_window '^开始考试$' || return 1
    key space Return # tick the agreement, then the default button 确定
    wait_window 'Tallyro 上机考试系统 - 考试$' || return 1
    # A few questions of each objective kind of the sample paper: single choice 01-03, then
    # on past the other single-choice ones to true/false 01-03, and on to fill-in 01-02.
    # Capitals come with Shift, as a person may type them.
    key a Next b Next A
    key $(printf 'Next %.0s' $(seq 18))
    key t Next f Next T
    key $(printf 'Next %.0s' $(seq 8))
    typed "1024"
    key Next
    typed "World Wide Web"
    key Tab
    typed "HTTP"
    shot exam "exam screen"
    # On to the first operation question: F8 opens its document in LibreOffice with the small
    # window of the task over it; 返回 there (clicked, as the office holds the keyboard) saves
    # the document and comes back.
    key Next Next Next Next Next F8
    wait_visible '^操作题$' 20 || return 1
    wait_visible 'LibreOffice' 60 || return 1
    sleep 2 # only for the picture: the office paints the page a moment after its window shows
    shot operation "operation question in LibreOffice"
    local companion
    companion=$(xdotool search --onlyvisible --name '^操作题$' | head -1)
    xdotool mousemove --window "$companion" 370 140 click 1
    wait_window 'Tallyro 上机考试系统 - 考试$' 30 || return 1
    key ctrl+b
    wait_window 'Tallyro 上机考试系统 - 选题' || return 1
    shot board "question board"
    key Escape
    wait_window 'Tallyro 上机考试系统 - 考试$' || return 1
    key ctrl+Return
    wait_window '^提示$' || return 1
    key Tab Return Return # the focus starts on 否; 是 twice, the second time on the last warning
    wait_line "$DEMO/Vantorix/log" 'hand-in, submission kind 1' 10 || return 1
    # The operation questions are graded before the results show.
    wait_line "$DEMO/Vantorix/log" 'grading done, outcome' 120 || return 1
    if grep -rqs 'grading done, outcome 2' "$DEMO/Vantorix/log"; then
        # Grading unavailable: the program says so first.
        wait_window '^错误$' || return 1
        shot grading "the note that the operation questions could not be graded"
        key Return
    fi
    wait_window 'Tallyro 上机考试系统 - 考试$' || return 1
    shot results "results"
    key Return # 完成考试
    wait_window 'Tallyro 上机考试系统 - 考试结束' || return 1
    wait_line "$DEMO/site-sim.record" '"XSSUBMIT"' 20 || return 1
    wait_line "$DEMO/Vantorix/log" 'hand-in accepted' 10 || return 1
    shot end "end screen"
}
if run_by_keys; then
    echo "== the run by keys reached the end screen; screenshots:"
else
    echo "== the run by keys stopped early; screenshots so far:"
    shot stopped "where it stopped"
fi
printf '     %s\n' "${SHOTS[@]}"
kill -TERM "$APP_PID" 2>/dev/null || true # a clean shutdown: the program ends its dialogs
wait "$APP_PID" || true
echo "== Tallyro ended; logs under $STATION/log and $DEMO/Vantorix/log"
