"""What the desktop benchmarks' measuring halves share: a fresh home per start, a
program's process tree, its processes' memory, closing a window and ending a program."""
import os
import signal
import subprocess


def fresh_env(work, name):
    """The environment of a start with an empty home under `work`: a first start of the
    program, with its main window."""
    home = os.path.join(work, name)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache")
    for k in ("MERLISK_LOG", "APPDATA", "LOCALAPPDATA"):
        env.pop(k, None)
    return env


def descendants(pid):
    """Every process below `pid` (its web processes and the network process)."""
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
    """The process's /proc/<pid>/smaps_rollup, in KiB by field; empty once it is gone."""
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


def close_window(title):
    """Closes the visible window named `title` as the user does (Alt+F4); False without one."""
    win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                         text=True).stdout.split()
    if not win:
        return False
    subprocess.run(["xdotool", "windowactivate", "--sync", win[0], "key", "--clearmodifiers", "alt+F4"])
    return True


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
