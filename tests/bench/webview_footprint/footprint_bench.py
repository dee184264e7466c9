"""The measuring half of run-bench; runs inside the test desktop session.

Alternates the program and the yardstick, each started afresh per round with an empty
home, and measures, for the process and every process below it (the web processes):
  - the total proportional set size (PSS) with the main window open and idle;
  - the CPU time used by all their threads over an idle stretch with the window open;
  - after the window is closed, how long until no process below it is left (at most 10 s)
    and the program's own private memory then: the pages it alone has written to (heap,
    relocated library data). File pages it alone happens to map (library code no other
    process maps at the moment) are left out: the system drops and rereads them at will, and
    their count depends on what else runs on the machine.
Prints one line per figure: name, ours, yardstick, ratio, goal, PASS or FAIL; the spread of
each figure goes to standard error."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build, rounds = sys.argv[1], int(sys.argv[2])
# The first seconds after a load are not idle: the script engine collects its start-up
# garbage and frees its start-up threads.
SETTLE_S = float(os.environ.get("FOOTPRINT_SETTLE_S", "15"))
IDLE_S = float(os.environ.get("FOOTPRINT_IDLE_S", "20"))
GONE_S = 10.0
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "webview_footprint", "webview_footprint_yardstick")
work = tempfile.mkdtemp()


def fresh_env(name):
    # Every start has an empty home: a first start of the program, with its main window.
    home = os.path.join(work, name)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache")
    for k in ("MERLISK_LOG", "APPDATA", "LOCALAPPDATA"):
        env.pop(k, None)
    return env


def descendants(pid):
    parents = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    parents[int(d)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, pp in parents.items() if pp == p]
        tree += kids
        todo += kids
    return tree


def rollup(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    fields[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return fields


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


def window_of(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                         text=True).stdout.split()
    return out[0] if out else None


def one_round(name, cmd, title):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=fresh_env(name), text=True)
    try:
        for line in p.stdout:
            if "page loaded" in line:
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
        win = window_of(title)
        if not win:
            raise SystemExit(f"no window named {title}")
        subprocess.run(["xdotool", "windowactivate", "--sync", win, "key", "--clearmodifiers", "alt+F4"])
        closed = time.monotonic()
        left = descendants(p.pid)
        while left and time.monotonic() - closed < GONE_S:
            time.sleep(0.1)
            left = descendants(p.pid)
        gone = time.monotonic() - closed if not left else None
        # Memory the program frees after its window closes may take a moment to go back.
        time.sleep(max(0.0, 2.0 - (time.monotonic() - closed)))
        r = rollup(p.pid)
        private = r.get("Private_Dirty", 0) / 1024
        clean = r.get("Private_Clean", 0) / 1024
        return {"pss": pss, "anon": anon, "cpu": cpu, "left": len(left), "gone": gone, "private": private,
                "private_clean": clean, "procs": len(tree)}
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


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


for key, name, unit, goal in (("pss", "web view: PSS of all processes, window open (vs a minimal WebKitGTK program)", "MiB", 1.15),
                              ("cpu", "web view: idle CPU, window open (vs a minimal WebKitGTK program)", "%", 1.5)):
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
line("web view: seconds until no web process is left after the window closes (worst round)", f"{worst:.1f} s",
     f"{max(gone_y):.1f} s", "-", "<= 10 s", worst <= GONE_S)
print(f"  processes left 10 s after the window closed: ours {[r['left'] for r in ours]}, "
      f"yardstick {[r['left'] for r in theirs]}; seconds until none: ours {gone_o}", file=sys.stderr)
po = [r["private"] for r in ours]
py = [r["private"] for r in theirs]
line("web view: the program's private memory after the window closes", figure(po, "MiB"), figure(py, "MiB"), "-",
     "<= 30 MiB", med(po) <= 30)
print(f"  program_private_after_close_mib: ours {spread(po)}; yardstick {spread(py)}", file=sys.stderr)
print(f"  besides, file pages only the program maps after the close: ours {spread([r['private_clean'] for r in ours])}; "
      f"yardstick {spread([r['private_clean'] for r in theirs])} MiB", file=sys.stderr)
print(f"  anonymous memory, window open, all processes: ours {spread([r['anon'] for r in ours])}; "
      f"yardstick {spread([r['anon'] for r in theirs])} MiB", file=sys.stderr)
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
