"""The measuring half of run-bench: wake-ups of the idle program and of its yardstick (the
web view benchmarks' one: the same web work, a main window and a kept hidden page of the
indicator's size, with the program's web settings), inside the test desktop session, over
the whole process tree (the program, its web processes and the network process), first
with the main window open, then after it closed. A wake-up is a thread's return to a CPU
after it blocked, its voluntary switches as /proc/<pid>/task/<tid>/status counts them: a
thread that wakes and blocks on several calls in a row counts each of them. A switch
forced on a thread that was running (nonvoluntary: another task's turn, the machine's
load) is no wake-up; those are counted apart and given in a note."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import close_window, descendants, fresh_env, stop  # noqa: E402

build, window, rounds = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "webview_footprint", "webview_footprint_yardstick")
work = tempfile.mkdtemp()
SAMPLE_S = 0.25  # often enough to see a short-lived thread's switches before it ends
GONE_S = 10.0
# What stays below the process once the main window has closed: the hidden page's web
# process and the network process.
KEPT = 2

# Every thread the program starts names itself (15 bytes of the name); a thread of the
# program's process other than the main one that still has another name was started by a
# library (the web engine's, the graphics driver's).
OWN = {"orchestrator", "signal watcher", "hotkey forwarde", "meeting detecto", "caption bridge",
       "daily wiki inge", "daily coach", "log writer", "key restorer", "task worker", "meeting recorde"}
DETECTOR = "meeting detecto"


def switches(pids):
    """(process, thread) -> (thread name, voluntary switches so far, forced ones so far)."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    fields = dict(l.split(":", 1) for l in f if ":" in l)
                out[(pid, int(tid))] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]),
                                        int(fields["nonvoluntary_ctxt_switches"]))
            except (OSError, KeyError, ValueError):
                pass
    return out


def measure(pid):
    """Wake-ups per second over the window, by kind: main thread, program's own threads,
    the detector, library threads of the program's process, the processes below it."""
    tree = [pid] + descendants(pid)
    first = switches(tree)
    last = dict(first)
    end = time.monotonic() + window
    while time.monotonic() < end:
        time.sleep(SAMPLE_S)
        # A thread that starts within the window counts from its start.
        last.update(switches([pid] + descendants(pid)))
    kinds = {"main": 0, "own": 0, "detector": 0, "library": 0, "web": 0}
    forced = 0
    for key, (name, n, f) in last.items():
        woke = n - first.get(key, (name, 0, 0))[1]
        forced += f - first.get(key, (name, 0, 0))[2]
        proc, tid = key
        if proc != pid:
            kinds["web"] += woke
        elif tid == pid:
            kinds["main"] += woke
        elif name == DETECTOR:
            kinds["detector"] += woke
        elif name in OWN:
            kinds["own"] += woke
        else:
            kinds["library"] += woke
    out = {k: v / window for k, v in kinds.items()}
    out["tree"] = sum(kinds.values()) / window
    out["forced"] = forced / window
    return out


def wait_for_lines(p, wanted):
    """Reads the output until a line for each entry of `wanted` (a tuple of alternatives)
    was seen, and returns those lines; the rest of the output is drained."""
    left = list(wanted)
    seen = []
    for line in p.stdout:
        for alternatives in list(left):
            if any(w in line for w in alternatives):
                left.remove(alternatives)
                seen.append(line)
        if not left:
            subprocess.Popen(["cat"], stdin=p.stdout, stdout=subprocess.DEVNULL)
            return seen
    raise SystemExit(f"{p.args[0]} ended before it was ready")


# Start-up work (the script engine collects its start-up garbage and frees its start-up
# threads; first sleeps, the log's first flush) and the close's clean-up take seconds.
SETTLE_S = float(os.environ.get("IDLE_SETTLE_S", "15"))


def settle():
    time.sleep(SETTLE_S)


def one_round(name, cmd, words, title):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=fresh_env(work, name), text=True)
    try:
        seen = wait_for_lines(p, words)
        if any("could not bind" in line for line in seen):
            print("# the caption bridge's port was taken: its thread was not measured")
        settle()
        opened = measure(p.pid)
        if not close_window(title):
            raise SystemExit(f"no window named {title}")
        end = time.monotonic() + GONE_S
        while len(descendants(p.pid)) > KEPT and time.monotonic() < end:
            time.sleep(0.1)
        settle()
        return opened, measure(p.pid)
    finally:
        stop(p)


ours, theirs = [], []
for i in range(rounds):
    # The caption bridge is the last service the set-up step starts.
    ready = [('page loaded label="history"',), ("meet caption bridge listening", "meet bridge could not bind")]
    ours.append(one_round(f"ours-{i}", [program], ready, "Quorbel"))
    theirs.append(one_round(f"yardstick-{i}", [yardstick], ready[:1], "Yardstick"))

med = statistics.median


def spread(xs):
    return f"{min(xs):.2f}..{max(xs):.2f}"


def line(name, ours, yard, goal, ok):
    o = med(ours)
    if yard is None:
        ystr, ratio = "-", "-"
    else:
        y = med(yard)
        ystr = f"{y:.2f}/s [{spread(yard)}]"
        ratios = [a / b if b > 0 else (1.0 if a == 0 else float("inf")) for a, b in zip(ours, yard)]
        ratio = f"{med(ratios):.2f} [{spread(ratios)}]"
    print(f"{name} | {o:.2f}/s [{spread(ours)}] | {ystr} | {ratio} | {goal} | {'PASS' if ok else 'FAIL'}")


def ratio_ok(o, y, limit):
    ratios = [a / b if b > 0 else (1.0 if a == 0 else float("inf")) for a, b in zip(o, y)]
    return med(ratios) <= limit


POLL_PER_S = 1 / 8  # the detector's poll, which the yardstick has no part like
# With the window open the wake-ups stand in for idle CPU, so they are held to its bound,
# the one the footprint benchmark holds the measured CPU time to.
IDLE_CPU_RATIO = 1.5
o = [r[0]["tree"] for r in ours]
y = [r[0]["tree"] for r in theirs]
line("idle wake-ups, whole process tree (window open)", o, y, f"<= {IDLE_CPU_RATIO} x yardstick",
     ratio_ok(o, y, IDLE_CPU_RATIO))
o = [r[1]["tree"] for r in ours]
y = [r[1]["tree"] for r in theirs]
line("idle wake-ups, whole process tree (window closed)", o, y, "<= yardstick + 0.125/s (the detector's poll)",
     med([a - b for a, b in zip(o, y)]) <= POLL_PER_S + 1e-9)
closed = [r[1] for r in ours]
own = [x["own"] for x in closed]
det = [x["detector"] for x in closed]
main = [x["main"] for x in closed]
line("idle wake-ups, program's own threads (window closed)", own, None, "0/s", max(own) == 0)
line("idle wake-ups, meeting-window detector (8-s poll by design, window closed)", det, None, "<= 0.125/s",
     med(det) <= POLL_PER_S + 1e-9)
ymain = [r[1]["main"] for r in theirs]
line("idle wake-ups, main thread (GTK loop, window closed)", main, ymain, "<= yardstick",
     med(main) <= med(ymain) + 1e-9)
for phase, index in (("window open", 0), ("window closed", 1)):
    parts = []
    for kind in ("main", "own", "detector", "library", "web"):
        o = [r[index][kind] for r in ours]
        parts.append(f"{kind} {med(o):.2f}/s")
    yparts = [f"{kind} {med([r[index][kind] for r in theirs]):.2f}/s" for kind in ("main", "library", "web")]
    print(f"# {phase}: ours {', '.join(parts)}; yardstick {', '.join(yparts)} "
          f"(library: other threads of the program's process; web: the processes below it)")
    forced = [r[index]["forced"] for r in ours]
    yforced = [r[index]["forced"] for r in theirs]
    print(f"# {phase}: forced switches (not wake-ups), whole tree: ours {med(forced):.2f}/s [{spread(forced)}], "
          f"yardstick {med(yforced):.2f}/s [{spread(yforced)}]")
print(f"# window {window:.0f} s x {rounds} rounds; a wake-up is each return to a CPU after blocking")
