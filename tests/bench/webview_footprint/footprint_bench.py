"""The measuring half of run-bench; runs inside the test desktop session.

Alternates the program and the yardstick (the same web work: the program's web settings,
one main window and one hidden page of the indicator's size, each in a web process of its
own), each started afresh per round with an empty home, and measures, for the process and
every process below it (the web processes and the network process):
  - the total proportional set size (PSS) with the main window open and idle;
  - the CPU time used by all their threads over an idle stretch with the window open;
  - after the window is closed, how long until only the hidden page's processes are left
    (its web process and the network process; at most 10 s), and then the whole tree's
    private dirty memory (the pages its processes alone have written to: heap, relocated
    library data) and resident memory. File pages a process alone happens to map are left
    out of the private figure: the system drops and rereads them at will, and their count
    depends on what else runs on the machine.
Prints one line per figure: name, ours, yardstick, ratio [spread], goal, PASS or FAIL; the
spread of each figure also goes to standard error."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import close_window, descendants, fresh_env, rollup, stop  # noqa: E402

build, rounds = sys.argv[1], int(sys.argv[2])
# The first seconds after a load are not idle: the script engine collects its start-up
# garbage and frees its start-up threads.
SETTLE_S = float(os.environ.get("FOOTPRINT_SETTLE_S", "15"))
IDLE_S = float(os.environ.get("FOOTPRINT_IDLE_S", "20"))
GONE_S = 10.0
# What stays once the main window has closed: the hidden page's web process and the network
# process.
KEPT = 2
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "webview_footprint", "webview_footprint_yardstick")
work = tempfile.mkdtemp()


def cpu_ns(pids):
    """Nanoseconds on a CPU so far, per thread of the given processes."""
    times = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    times[int(tid)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return times


def cpu_used_ns(before, after):
    # A thread that ended in between is not counted; one that started counts whole.
    return sum(t - before.get(tid, 0) for tid, t in after.items())


def one_round(name, cmd, title):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=fresh_env(work, name), text=True)
    try:
        for line in p.stdout:
            if 'page loaded label="history"' in line:
                break
        else:
            raise SystemExit(f"{cmd[0]} ended before its page loaded")
        # The rest of the output is not needed, but the pipe must not fill up.
        drain = subprocess.Popen(["cat"], stdin=p.stdout, stdout=subprocess.DEVNULL)
        time.sleep(SETTLE_S)
        tree = [p.pid] + descendants(p.pid)
        rollups = [rollup(q) for q in tree]
        pss = sum(r.get("Pss", 0) for r in rollups) / 1024
        anon = sum(r.get("Anonymous", 0) for r in rollups) / 1024
        c0, t0 = cpu_ns(tree), time.monotonic()
        time.sleep(IDLE_S)
        cpu = cpu_used_ns(c0, cpu_ns(tree)) / ((time.monotonic() - t0) * 1e9) * 100
        if not close_window(title):
            raise SystemExit(f"no window named {title}")
        closed = time.monotonic()
        left = descendants(p.pid)
        while len(left) > KEPT and time.monotonic() - closed < GONE_S:
            time.sleep(0.1)
            left = descendants(p.pid)
        gone = time.monotonic() - closed if len(left) <= KEPT else None
        # Memory the processes free after the window closes may take a moment to go back.
        time.sleep(max(0.0, 2.0 - (time.monotonic() - closed)))
        tree = [p.pid] + descendants(p.pid)
        rollups = [rollup(q) for q in tree]
        own = rollup(p.pid)
        return {"pss": pss, "anon": anon, "cpu": cpu, "left": len(tree) - 1, "gone": gone,
                "tree_private": sum(r.get("Private_Dirty", 0) for r in rollups) / 1024,
                "tree_rss": sum(r.get("Rss", 0) for r in rollups) / 1024,
                "private": own.get("Private_Dirty", 0) / 1024, "private_clean": own.get("Private_Clean", 0) / 1024,
                "procs": len(tree)}
    finally:
        stop(p)


ours, theirs = [], []
for i in range(rounds):
    ours.append(one_round(f"ours-{i}", [program], "Quorbel"))
    theirs.append(one_round(f"yardstick-{i}", [yardstick], "Yardstick"))
    print(f"round {i + 1}: ours {ours[-1]}  yardstick {theirs[-1]}", file=sys.stderr, flush=True)

med = statistics.median


def spread(xs):
    return f"median {med(xs):.2f}, min {min(xs):.2f}, max {max(xs):.2f}"


def figure(xs, unit):
    return f"{med(xs):.2f} {unit} [{min(xs):.2f}..{max(xs):.2f}]"


failed = False


def line(name, o, y, ratio, goal, ok):
    global failed
    failed = failed or not ok
    print(f"{name} | {o} | {y} | {ratio} | {goal} | {'PASS' if ok else 'FAIL'}", flush=True)


for key, name, unit, goal in (
        ("pss", "web view: PSS of the process tree, window open", "MiB", 1.15),
        ("cpu", "web view: idle CPU of the process tree, window open", "%", 1.5),
        ("tree_private", "web view: private dirty memory of the process tree after the window closes", "MiB", 1.3),
        ("tree_rss", "web view: resident memory of the process tree after the window closes", "MiB", 1.3)):
    o = [r[key] for r in ours]
    y = [r[key] for r in theirs]
    ratios = [a / b if b > 0 else float("inf") for a, b in zip(o, y)]
    ratio = med(ratios)
    line(name, figure(o, unit), figure(y, unit), f"{ratio:.2f} [{min(ratios):.2f}..{max(ratios):.2f}]", f"<= {goal}", ratio <= goal)
    print(f"  {name}: ours {spread(o)} {unit}; yardstick {spread(y)} {unit}; ratio per round {spread(ratios)}",
          file=sys.stderr)

gone_o = [r["gone"] if r["gone"] is not None else float("inf") for r in ours]
gone_y = [r["gone"] if r["gone"] is not None else float("inf") for r in theirs]
worst = max(gone_o)
line("web view: seconds until only the hidden page's processes are left after the window closes (worst round)",
     f"{worst:.1f} s [{min(gone_o):.1f}..{worst:.1f}]", f"{max(gone_y):.1f} s [{min(gone_y):.1f}..{max(gone_y):.1f}]",
     "-", "<= 10 s", worst <= GONE_S)
print(f"  processes left below the program after the window closed: ours {[r['left'] for r in ours]}, "
      f"yardstick {[r['left'] for r in theirs]}; seconds until {KEPT}: ours {gone_o}, yardstick {gone_y}",
      file=sys.stderr)
print(f"# the program's own private dirty memory after the close: ours {spread([r['private'] for r in ours])}; "
      f"yardstick {spread([r['private'] for r in theirs])} MiB; file pages only it maps: ours "
      f"{spread([r['private_clean'] for r in ours])}; yardstick {spread([r['private_clean'] for r in theirs])} MiB")
print(f"  anonymous memory, window open, all processes: ours {spread([r['anon'] for r in ours])}; "
      f"yardstick {spread([r['anon'] for r in theirs])} MiB", file=sys.stderr)
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
