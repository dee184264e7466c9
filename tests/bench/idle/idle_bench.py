"""The measuring half of run-bench: wake-ups of an idle program, thread by thread, inside
the test desktop session, from the context switches (voluntary or not) that
/proc/<pid>/task/<tid>/status counts."""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build, window, rounds = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "idle", "idle_yardstick")
work = tempfile.mkdtemp()

# Every thread the program starts names itself (15 bytes of the name); a thread other than
# the main one that still has the program's name was started by a library (the web
# engine's, the graphics driver's).
OWN = {"orchestrator", "signal watcher", "hotkey forwarde", "meeting detecto", "caption bridge",
       "daily wiki inge", "daily coach", "log writer", "key restorer", "task worker", "meeting recorde"}
DETECTOR = "meeting detecto"


def switches(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(l.split(":", 1) for l in f if ":" in l)
            out[int(tid)] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]) +
                             int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return out


def measure(pid):
    """Wake-ups per second over the window: (main, own others, detector, library). The
    threads are sampled every 50 ms; a wake-up is a sample interval in which a thread was
    switched in at all, so one wake that makes several blocking calls counts once."""
    woke = {}
    last = switches(pid)
    end = time.monotonic() + window
    while time.monotonic() < end:
        time.sleep(0.05)
        now = switches(pid)
        for tid, (name, n) in now.items():
            if n != last.get(tid, (name, n))[1]:
                woke[tid] = (name, woke.get(tid, (name, 0))[1] + 1)
        last = now
    main = own = detector = library = 0
    for tid, (name, n) in woke.items():
        if tid == pid:
            main += n
        elif name == DETECTOR:
            detector += n
        elif name in OWN:
            own += n
        else:
            library += n
    return main / window, own / window, detector / window, library / window


def wait_for_line(p, words):
    for line in p.stdout:
        for w in words:
            if w in line:
                return w
    raise SystemExit(f"{p.args[0]} ended before it was ready")


def run_program(i):
    home = os.path.join(work, f"home-{i}")
    data = os.path.join(home, "roaming", "com.merlisk.app")
    os.makedirs(data)
    # Not a first run: the main window stays closed, as on every later start.
    open(os.path.join(data, ".autostart_initialized"), "w").close()
    env = dict(os.environ, APPDATA=os.path.join(home, "roaming"), LOCALAPPDATA=os.path.join(home, "local"))
    env.pop("MERLISK_LOG", None)
    p = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    # The caption bridge is the last service the set-up step starts.
    bridge = wait_for_line(p, ["meet caption bridge listening", "meet bridge could not bind"])
    if "could not bind" in bridge:
        print("# the caption bridge's port was taken: its thread was not measured")
    return p


def run_yardstick():
    p = subprocess.Popen([yardstick], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wait_for_line(p, ["loop running"])
    return p


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    p.stdout.close()


def settle(p):
    # Start-up work (first sleeps, the log's first flush) ends well within a second.
    time.sleep(2)


ours, theirs = [], []
for i in range(rounds):
    p = run_program(i)
    settle(p)
    ours.append(measure(p.pid))
    stop(p)
    y = run_yardstick()
    settle(y)
    theirs.append(measure(y.pid))
    stop(y)


def spread(xs):
    return f"{min(xs):.2f}..{max(xs):.2f}"


def line(name, ours, yard, goal, ok):
    o = statistics.median(ours)
    if yard is None:
        ystr, ratio = "-", "-"
    else:
        y = statistics.median(yard)
        ystr = f"{y:.2f}/s [{spread(yard)}]"
        ratio = f"{o / y:.2f}" if y > 0 else ("1.00" if o == 0 else "inf")
    print(f"{name} | {o:.2f}/s [{spread(ours)}] | {ystr} | {ratio} | {goal} | {'PASS' if ok else 'FAIL'}")


own = [x[1] for x in ours]
det = [x[2] for x in ours]
main = [x[0] for x in ours]
line("idle wake-ups, program's own threads (window closed)", own, None, "0/s", max(own) == 0)
line("idle wake-ups, meeting-window detector (8-s poll by design)", det, None, "<= 0.125/s",
     statistics.median(det) <= 0.125 + 1e-9)
line("idle wake-ups, main thread (GTK loop)", main, [x[0] for x in theirs], "<= yardstick",
     statistics.median(main) <= max(statistics.median([x[0] for x in theirs]), 0.0) + 1e-9)
lib = [x[3] for x in ours]
print(f"# library threads (GLib, D-Bus, PulseAudio, the web engine): {statistics.median(lib):.2f}/s [{spread(lib)}]; "
      f"window {window:.0f} s x {rounds} rounds")
