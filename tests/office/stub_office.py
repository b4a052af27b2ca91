#!/usr/bin/python3
# A stand-in for soffice and for the UNO helper, for tests that need control over timing.
# Its state lives in $PENDREL_STUB_DIR: calls.log (one line per call, in order), <pipe>.alive
# while the "office" runs, <pipe>.buffer for an unsaved edit. Flag files in that folder change
# its behaviour: hang_close (close never answers), ping_fail (the office never answers),
# no_edit (the examinee changes nothing), same_size (an edit that keeps the file's size).
# As office: stub_office.py --accept=pipe,name=P;urp; ...   As helper: stub_office.py P CMD [PATH]
import os
import sys
import time

state = os.environ.get("PENDREL_STUB_DIR", ".")


def log(line):
    with open(os.path.join(state, "calls.log"), "a") as f:
        f.write(line + "\n")


def flag(name):
    return os.path.exists(os.path.join(state, name))


def run_office(args):
    pipe = [a for a in args if a.startswith("--accept=")][0].split("name=")[1].split(";")[0]
    alive = os.path.join(state, pipe + ".alive")
    log("office-start %s" % pipe)
    open(alive, "w").close()
    try:
        while not os.path.exists(os.path.join(state, pipe + ".exit")):
            time.sleep(0.02)
    finally:
        os.unlink(alive)
    log("office-exit %s" % pipe)
    return 0


def run_helper(pipe, command, rest):
    if command == "ping":
        return 0 if os.path.exists(os.path.join(state, pipe + ".alive")) and not flag("ping_fail") else 4
    buffer = os.path.join(state, pipe + ".buffer")
    if command == "open":
        path = rest[0]
        log("open %s" % os.path.basename(path))
        # The examinee edits the document and does not save it.
        with open(path, "rb") as f:
            data = f.read()
        if not flag("no_edit"):
            with open(buffer, "wb") as f:
                f.write(data.swapcase() if flag("same_size") else data + b"edited by stub\n")
        open(os.path.join(os.path.dirname(path), ".~lock." + os.path.basename(path) + "#"), "w").close()
        return 0
    if command == "close":
        path = rest[0]
        log("close %s" % os.path.basename(path))
        if flag("hang_close"):
            time.sleep(3600)
        if os.path.exists(buffer):
            os.replace(buffer, path)
        lock = os.path.join(os.path.dirname(path), ".~lock." + os.path.basename(path) + "#")
        if os.path.exists(lock):
            os.unlink(lock)
        return 0
    if command == "exit":
        log("exit")
        open(os.path.join(state, pipe + ".exit"), "w").close()
        return 0
    return 2


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].startswith("--accept="):
        sys.exit(run_office(sys.argv[1:]))
    sys.exit(run_helper(sys.argv[1], sys.argv[2], sys.argv[3:]))
