"""The measuring half of run_desktop_start_bench; runs inside the test desktop session."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

build, runs = sys.argv[1], int(sys.argv[2])
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "desktop_start", "desktop_start_yardstick")
work = tempfile.mkdtemp()
page = os.path.join(work, "page.html")
with open(page, "w") as f:
    f.write("<!doctype html><html><head><meta charset=utf-8><title>Yardstick</title>"
            "<style>body{font:14px system-ui}</style></head><body><main>page</main></body></html>")


def fresh_home(i):
    # Every start of the program is a first start with an empty data folder.
    home = os.path.join(work, f"home-{i}")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache")
    env.pop("MERLISK_LOG", None)
    return env


def start(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    for line in p.stdout:
        if "page loaded" in line:
            return p, time.perf_counter() - t0
    raise SystemExit(f"{cmd[0]} ended before its page loaded")


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def tree_rss_kib(pid):
    parents = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    parents[int(d)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, todo = set(), [pid]
    while todo:
        p = todo.pop()
        tree.add(p)
        todo += [c for c, pp in parents.items() if pp == p and c not in tree]
    total = 0
    for p in tree:
        try:
            with open(f"/proc/{p}/status") as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total, len(tree)


ours, theirs = [], []
for i in range(runs):
    p, t = start([program], fresh_home(i))
    ours.append(t)
    stop(p)
    p, t = start([yardstick, "file://" + page], dict(os.environ))
    theirs.append(t)
    stop(p)

mo, my = statistics.median(ours), statistics.median(theirs)
print(f"start to main window shown and page loaded, median of {runs} runs each")
print(f"  quorbel    {mo * 1000:7.1f} ms   (min {min(ours) * 1000:.1f}, max {max(ours) * 1000:.1f})")
print(f"  yardstick  {my * 1000:7.1f} ms   (min {min(theirs) * 1000:.1f}, max {max(theirs) * 1000:.1f})")
print(f"  ratio      {mo / my:7.2f}  (target <= 1.30)")

# Memory: the main window open, then 10 s after it closed (the program stays in the tray).
p, _ = start([program], fresh_home("memory"))
time.sleep(2)
open_kib, open_n = tree_rss_kib(p.pid)
win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorbel$"], capture_output=True,
                     text=True).stdout.split()
if win:
    subprocess.run(["xdotool", "windowactivate", "--sync", win[0], "key", "--clearmodifiers", "alt+F4"])
time.sleep(10)
closed_kib, closed_n = tree_rss_kib(p.pid)
stop(p)
print(f"resident memory, program and its web processes")
print(f"  main window open        {open_kib / 1024:7.1f} MiB  ({open_n} processes)")
print(f"  10 s after it closed    {closed_kib / 1024:7.1f} MiB  ({closed_n} processes)")
shutil.rmtree(work, ignore_errors=True)
