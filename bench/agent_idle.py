"""The idle agent between checks: CPU time and working set of the real agent
copy over a measuring window (60 s by default) under Wine, side by side with
a floor program that only runs a hidden window with a one-second timer.

CPU time is what Linux counts for the Wine process (/proc: utime + stime;
Wine's GetProcessTimes for another process is too coarse for an idle
program); the working set is measured both as Windows reports it
(GetProcessMemoryInfo, read by the agent_probe fixture) and as the Wine
process's resident set (VmRSS). Work that wineserver does for the timer
messages is not counted to either program.

    python3 bench/agent_idle.py [SECONDS]    (run by bench/agent_idle.sh)
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import agentkit  # noqa: E402
import kxtest  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def linux_pid(exe_name):
    """The Linux process of a Wine program, by the program name in its command line."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("latin-1")
        except OSError:
            continue
        if exe_name.lower() in cmd.lower() and "agent_probe" not in cmd:
            return int(entry)
    return None


def linux_figures(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu_ms = (int(fields[11]) + int(fields[12])) * 1000 // TICKS
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    return cpu_ms, rss


def windows_figures(pid):
    code, out = agentkit.probe("mem", pid)
    if code != 0:
        return None
    return {k: int(v) for k, v in (p.split("=") for p in out.split())}


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    with tempfile.TemporaryDirectory(prefix="kx-agent-idle-") as root:
        now = agentkit.seconds_since_1899()
        # Idle between checks: the next check is an hour away.
        agent = agentkit.InstalledAgent(os.path.join(root, "agent"), "http://127.0.0.1:9",
                                        agentkit.original_settings(probe_interval=3600, probe_last=now), log=False)
        agent.start()
        floor = kxtest.start_wine([kxtest.fixture("idle_timer_gui.exe"), seconds + 60])
        try:
            time.sleep(5)  # both settled
            agent_win = agent.window(0)["pid"]
            floor_win = None
            code, out = agentkit.probe("find", "KxIdleTimer", 30)
            if code == 0:
                floor_win = int(dict(p.split("=") for p in out.split())["pid"])
            agent_linux = linux_pid("X_AcmeAgent.exe")
            floor_linux = linux_pid("idle_timer_gui.exe")

            rows = [("agent copy (X_AcmeAgent.exe)", agent_win, agent_linux),
                    ("floor: hidden window + 1 s timer", floor_win, floor_linux)]
            start = {name: (windows_figures(w) if w else None, linux_figures(l) if l else None)
                     for name, w, l in rows}
            t0 = time.monotonic()
            time.sleep(seconds)
            elapsed = time.monotonic() - t0
            end = {name: (windows_figures(w) if w else None, linux_figures(l) if l else None)
                   for name, w, l in rows}

            print("== Idle agent over %.0f s under Wine (next check an hour away)" % elapsed)
            print("%-34s %10s %12s %14s %14s" % ("", "CPU ms", "WS MB (Win)", "peak WS MB", "RSS MB (Linux)"))
            for name, _, _ in rows:
                (w0, l0), (w1, l1) = start[name], end[name]
                win_ws = "%.1f" % (w1["ws"] / 1048576) if w1 else "n/a"
                win_peak = "%.1f" % (w1["peak_ws"] / 1048576) if w1 else "n/a"
                lin_cpu = "%d" % (l1[0] - l0[0]) if l0 and l1 else "n/a"
                lin_rss = "%.1f" % (l1[1] / 1048576) if l1 else "n/a"
                print("%-34s %10s %12s %14s %14s" % (name, lin_cpu, win_ws, win_peak, lin_rss))
            if start[rows[0][0]][1] and end[rows[0][0]][1]:
                cpu = end[rows[0][0]][1][0] - start[rows[0][0]][1][0]
                print("agent CPU share: %.3f %% of one core" % (cpu / 10.0 / elapsed))
        finally:
            agent.kill_leftovers()
            if floor.poll() is None:
                floor.kill()
                floor.wait()


if __name__ == "__main__":
    main()
