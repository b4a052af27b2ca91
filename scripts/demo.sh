#!/usr/bin/env bash
# Brings Tallyro up on a sample exam site: installs what is missing, builds, generates the
# sample exam data, lays out a workstation folder whose settings point at the exam-site
# simulator on loopback, starts the simulator and launches Tallyro on it. With a display the
# program opens in a window; without one it runs under Xvfb and leaves a screenshot of the
# log-in screen. Everything started here is stopped when the program ends.
#
#   scripts/demo.sh          run (under Xvfb: screenshot, then end the program)
#   scripts/demo.sh --keep   under Xvfb: keep the program running until Ctrl-C
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
KEEP=0
[ "${1:-}" = "--keep" ] && KEEP=1

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target tallyro make-exam tallyro-settings zlibwrap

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
build/bin/tallyro-settings encode "$DEMO/config.ini" "$STATION/zconfig/config.tqc"

echo "== sign in with a sample examinee; after the notice the exam screen opens (credentials: admission-ticket number, password, name):"
sed 's/^/     /' "$DEMO/credentials.txt"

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

# The loading screen ends after about two seconds; then the log-in screen is up.
sleep 4
SHOT=$DEMO/login.png
if kill -0 "$APP_PID" 2>/dev/null && xwd -root -silent -display "$DISPLAY" | convert xwd:- "$SHOT"; then
    echo "== screenshot of the log-in screen: $SHOT"
else
    echo "== Tallyro did not come up; see the logs under $STATION/log"
fi

if [ "$KEEP" = 1 ]; then
    echo "== Tallyro keeps running on $DISPLAY; press Ctrl-C to stop it"
    wait "$APP_PID" || true
else
    kill -TERM "$APP_PID" 2>/dev/null || true # a clean shutdown: the program ends its dialogs
    wait "$APP_PID" || true
    echo "== Tallyro ended; logs under $STATION/log and $DEMO/Vantorix/log"
fi
