"""The measuring half of run_desktop_start_bench; runs inside the test desktop session.
The yardstick is the web view benchmarks' one: the program's web settings, a hidden page of
the indicator's size and the main window, each in a web process of its own."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import close_window, descendants, fresh_env, rollup, stop  # noqa: E402

build, runs = sys.argv[1], int(sys.argv[2])
program = os.path.join(build, "src", "quorbel")
yardstick = os.path.join(build, "tests", "bench", "webview_footprint", "webview_footprint_yardstick")
work = tempfile.mkdtemp()
LOADED = 'page loaded label="history"'


def start(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    for line in p.stdout:
        if LOADED in line:
            # The rest of the output is not needed, but the pipe must not fill up.
            subprocess.Popen(["cat"], stdin=p.stdout, stdout=subprocess.DEVNULL)
            return p, time.perf_counter() - t0
    raise SystemExit(f"{cmd[0]} ended before its page loaded")


def tree_rss_kib(pid):
    """The resident memory of the process and every process below it, and their number."""
    tree = [pid] + descendants(pid)
    return sum(rollup(p).get("Rss", 0) for p in tree), len(tree)


ours, theirs = [], []
for i in range(runs):
    p, t = start([program], fresh_env(work, f"ours-{i}"))
    ours.append(t)
    stop(p)
    p, t = start([yardstick], fresh_env(work, f"yardstick-{i}"))
    theirs.append(t)
    stop(p)

med = statistics.median
mo, my = med(ours), med(theirs)
ratios = [a / b for a, b in zip(ours, theirs)]
ms = lambda xs: f"{med(xs) * 1000:.1f} ms [{min(xs) * 1000:.1f}..{max(xs) * 1000:.1f}]"
verdict = "PASS" if med(ratios) <= 1.3 else "FAIL"
print(f"desktop start: to the main window's page loaded (first start, median of {runs}) | {ms(ours)} | {ms(theirs)} | "
      f"{med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}] | <= 1.30 | {verdict}")


def memory(cmd, title, name):
    """The tree's resident memory with the main window open, then 10 s after it closed."""
    p, _ = start(cmd, fresh_env(work, name))
    time.sleep(2)
    opened = tree_rss_kib(p.pid)
    close_window(title)
    time.sleep(10)
    closed = tree_rss_kib(p.pid)
    stop(p)
    return opened, closed


(o_open, o_n), (o_closed, o_cn) = memory([program], "Quorbel", "memory-ours")
(y_open, y_n), (y_closed, y_cn) = memory([yardstick], "Yardstick", "memory-yardstick")
print(f"# resident memory of the process tree, main window open: ours {o_open / 1024:.1f} MiB ({o_n} processes), "
      f"yardstick {y_open / 1024:.1f} MiB ({y_n}); 10 s after it closed: ours {o_closed / 1024:.1f} MiB ({o_cn}), "
      f"yardstick {y_closed / 1024:.1f} MiB ({y_cn})")
shutil.rmtree(work, ignore_errors=True)
sys.exit(0 if verdict == "PASS" else 1)
