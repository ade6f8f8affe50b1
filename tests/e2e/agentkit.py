"""Helpers of the agent scenarios: an agent built with the real kxpack and
"installed" in a folder with its .original file, the .INFO file it fetches
(served through httpserver.py or lying in a folder), the agent log, the
agent copy's window, its control commands and its notifications (through the
agent_probe fixture), and the registry values of the test mode.

An installed agent (InstalledAgent) knows its files:
    exe        the agent under its installed name (the plain agent)
    x_exe      its agent copy "X_" + name, made and run by the plain agent
    original   the installation's settings file
    info       where the fetched .INFO file lands
    log        the agent log "X_" + name without extension + ".log"
"""
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import httpserver
import kxtest
import setupkit

AGENT_NAME = "AcmeAgent.exe"
INFO_NAME = "Acme.info"
ORIGINAL_NAME = "Acme.original"
TOKEN = "acme-package-secret"
X_CLASS = ".AutoUpdate.X_AcmeAgent"
TEST_MODE_KEY = r"HKCU\Software\Brenholt\Korvex\AutoUpdate"

# Agent log line: "dd/mm/yy HH:NN:SS", a blank, the thread id right-aligned in
# 5, a 3-character marker, the text.
LOG_LINE = re.compile(rb"^(\d\d/\d\d/\d\d \d\d:\d\d:\d\d) ( {0,4}\d{1,5}|\d{6,})(.{3})(.*)$", re.S)


def agent_list(base_url, info_name=INFO_NAME, agent_name=AGENT_NAME, token=TOKEN):
    return "|%s|%s|%s|%s|0|" % (base_url, info_name, agent_name, token)


def build_agent(out, base_url, info_name=INFO_NAME, agent_name=AGENT_NAME, token=TOKEN, log=True):
    """The agent executable: the stub with an agent package (no files)."""
    args = ["--out", out, "--auto-update", "--agent-list", agent_list(base_url, info_name, agent_name, token)]
    if log:
        args += ["--option", "debug-log"]
    setupkit.kxpack_build(*args)
    return out


def write_ini(path, sections):
    setupkit.write_ini(path, sections)


def original_settings(version=4, stamp=100, probe_interval=0, probe_last=0, reask_interval=0, reask_last=0,
                      program="Acme Writer", extra=None):
    """The sections of an .original file as an installation writes it."""
    sections = {
        "OriginalSetup": {
            "VersionOriginal": version,
            "Stamp": stamp,
            "ProbeSecondsInterval": probe_interval,
            "ProbeSecondsLast": probe_last,
            "ReAskSecondsInterval": reask_interval,
            "ReAskSecondsLast": reask_last,
            "ProgramName": program,
        },
        "AutoUpdate": {
            "s21": "No new version of PROG_NAME is available.",
            "s22": "Check for a new version of <B>PROG_NAME</B>?",
            "s23": "<P>This needs the Internet.",
            "s24": "<P>Go on?",
        },
    }
    for name, keys in (extra or {}).items():
        sections.setdefault(name, {}).update(keys)
    return sections


def info_settings(version_new=5, stamp=101, url="", name="AcmeUpdate.exe", size=0, valid="", extra=None):
    """The sections of an .INFO file as a publisher's tools write it."""
    sections = {
        "NewSetup": {
            "VersionNew": version_new,
            "Stamp": stamp,
            "DownloadURL_UPDATE": url,
            "NameOfUpdateFile": name,
            "SizeOfUpdateFile": size,
            "ValidVersions": valid,
            "ProgramName": "Acme Writer",
        },
    }
    for section, keys in (extra or {}).items():
        sections.setdefault(section, {}).update(keys)
    return sections


def ini_text(sections):
    lines = []
    for name, keys in sections.items():
        lines.append("[%s]" % name)
        lines += ["%s=%s" % (k, v) for k, v in keys.items()]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def read_ini(path):
    """An ini file as {section: {key: value}} (names as written)."""
    result = {}
    section = None
    if not os.path.exists(path):
        return result
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                section = result.setdefault(line[1:-1], {})
            elif section is not None and "=" in line:
                k, _, v = line.partition("=")
                section[k.strip()] = v.strip()
    return result


def probe(*args, timeout=120):
    run = kxtest.run_wine([kxtest.fixture("agent_probe.exe")] + [str(a) for a in args], timeout=timeout)
    return run.returncode, run.stdout.decode("latin-1")


def seconds_since_1899(moment=None):
    """Local time as whole seconds since 30 December 1899 (the agent's time stamps)."""
    moment = moment or datetime.datetime.now()
    return round((moment - datetime.datetime(1899, 12, 30)).total_seconds())


def date_text(day):
    """A date as the test mode writes it: 13-DEC-2026."""
    return day.strftime("%d-") + day.strftime("%b").upper() + day.strftime("-%Y")


def set_test_mode(mode, date, url):
    """Writes the three test-mode registry values (None deletes the key)."""
    if mode is None:
        kxtest.run_wine(["reg", "delete", TEST_MODE_KEY, "/f"], timeout=60)
        return
    for name, value in (("TestMode", mode), ("TestModeDate", date), ("TestModeURL", url)):
        run = kxtest.run_wine(["reg", "add", TEST_MODE_KEY, "/v", name, "/d", value, "/f"], timeout=60)
        if run.returncode != 0:
            raise AssertionError("reg add failed: %r" % run.stderr[-500:])


class InstalledAgent:
    """An agent installed in `folder` (a Linux path; Wine sees it as Z:\\...
    unless the folder lies in the Wine prefix's drive C)."""

    def __init__(self, folder, base_url, original=None, agent_name=AGENT_NAME, info_name=INFO_NAME, token=TOKEN,
                 log=True):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.name = agent_name
        self.exe = build_agent(os.path.join(folder, agent_name), base_url, info_name, agent_name, token, log)
        self.x_exe = os.path.join(folder, "X_" + agent_name)
        self.x_class = ".AutoUpdate.X_" + os.path.splitext(agent_name)[0]
        self.info = os.path.join(folder, info_name)
        self.original = os.path.join(folder, info_name.split(".")[0] + ".original")
        self.log = os.path.join(folder, "X_" + os.path.splitext(agent_name)[0] + ".log")
        if original is not None:
            write_ini(self.original, original)

    # --- running -----------------------------------------------------------
    def win(self, path):
        """The Windows name of one of the agent's files."""
        return self.win_path_of(path)

    @staticmethod
    def win_path_of(path):
        prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
        drive_c = os.path.join(prefix, "drive_c") + os.sep
        full = os.path.abspath(path)
        if full.startswith(drive_c):
            return "C:\\" + full[len(drive_c):].replace("/", "\\")
        return kxtest.win_path(full)

    def run_plain(self, *switches, timeout=120):
        """Runs the plain agent to its end; returns its exit code."""
        run = kxtest.run_wine([self.win(self.exe)] + list(switches), timeout=timeout)
        return run.returncode

    def start(self, *switches, wait=60):
        """Starts the plain agent and waits for the agent copy's window."""
        code = self.run_plain(*switches)
        if code != 0:
            raise AssertionError("the plain agent ended with %d" % code)
        if not self.window(wait):
            raise AssertionError("no agent copy window after %d s; log:\n%s" % (wait, "\n".join(self.log_texts())))

    def window(self, wait=0):
        """The agent copy's window as {"window", "pid", "visible"}, or None."""
        code, out = probe("find", self.x_class, wait, timeout=wait + 60)
        if code != 0:
            return None
        return {k: int(v) for k, v in (p.split("=") for p in out.split())}

    def gone(self, seconds):
        code, _ = probe("gone", self.x_class, seconds, timeout=seconds + 60)
        return code == 0

    def send(self, *pairs):
        """Sends commands "code:arg" to the agent copy; returns [(code, arg, result)]."""
        code, out = probe("send", self.x_class, *pairs)
        if code != 0:
            raise AssertionError("no agent copy to send to: " + out)
        results = []
        for line in out.splitlines():
            c, a, r = line.split()
            results.append((int(c), a, None if r == "timeout" else int(r)))
        return results

    def command(self, code, arg=0):
        return self.send("%d:%d" % (code, arg))[0][2]

    def stop(self, seconds=60):
        """Ends the agent copy through the plain agent ("/STOP=0") and waits
        until its file is gone. True when it is."""
        if self.window(0):
            self.run_plain("/STOP=0")
            self.gone(seconds)
        return kxtest.wait_until(lambda: not os.path.exists(self.x_exe), seconds)

    def kill_leftovers(self):
        """Test clean-up: an agent copy that is still running is ended, by
        force when a message box holds it, so that the next test finds none."""
        window = self.window(0)
        if window:
            self.send("30:0")
            if not self.gone(15):
                # A box of the agent keeps its tick busy: close it, or end the process.
                setupkit.msgbox("close", wait=2)
                if not self.gone(10):
                    kxtest.run_wine(["taskkill", "/F", "/PID", str(window["pid"])], timeout=60)
                    self.gone(30)
        kxtest.wait_until(lambda: not os.path.exists(self.x_exe), 30)
        if self.window(0):
            raise AssertionError("the agent copy does not end")

    # --- files -------------------------------------------------------------
    def log_lines(self):
        """The agent log as [(marker, text)]."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            data = f.read()
        result = []
        for line in data.split(b"\r\n"):
            m = LOG_LINE.match(line)
            if m:
                result.append((m.group(3).decode("latin-1"), m.group(4).decode("latin-1")))
        return result

    def log_texts(self, marker=None):
        return [t for m, t in self.log_lines() if marker is None or m == marker]

    def wait_log(self, predicate, seconds=60):
        """Waits until predicate(texts of the log) is true; returns the texts."""
        texts = []

        def check():
            nonlocal texts
            texts = self.log_texts()
            return predicate(texts)

        kxtest.wait_until(check, seconds, 0.25)
        return texts

    def original_values(self, section="OriginalSetup"):
        return read_ini(self.original).get(section, {})


def in_order(texts, wanted):
    """True when every text of `wanted` occurs in `texts` in this order."""
    it = iter(texts)
    return all(any(t == w for t in it) for w in wanted)


class Listener:
    """The probe's listener: starts a program with %HWND%/%MSG% switches and
    collects the notifications it receives."""

    def __init__(self, folder, program, *args, seconds=300):
        self.out = os.path.join(folder, "notify-%d.txt" % id(self))
        self.proc = kxtest.start_wine([kxtest.fixture("agent_probe.exe"), "listen", kxtest.win_path(self.out), seconds,
                                       program] + list(args))

    def lines(self):
        if not os.path.exists(self.out):
            return []
        with open(self.out, "rb") as f:
            return f.read().decode("latin-1").splitlines()

    def notifications(self):
        return [tuple(int(x) for x in l.split()[1:]) for l in self.lines() if l.startswith("notify ")]

    def wait(self, predicate, seconds=60):
        return kxtest.wait_until(lambda: predicate(self.notifications()), seconds, 0.2)

    def finish(self, timeout=60):
        if self.proc.poll() is None:
            with open(self.out + ".stop", "wb"):
                pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.notifications()


def prefix_folder(*parts):
    """A Linux path under the Wine prefix's drive C."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return os.path.join(prefix, "drive_c", *parts)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)


class AgentTestCase(unittest.TestCase):
    """Scenarios with agents in folders of a class-wide temporary folder
    (`root`) and an HTTP server on 127.0.0.1 serving `served` at `base`."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-e2e-%s-" % cls.__name__)
        cls.served = os.path.join(cls.root, "served")
        os.makedirs(cls.served)
        cls.server = httpserver.TestHttpServer(cls.served, lifetime=1800).start()
        cls.base = "http://127.0.0.1:%d" % cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def install(self, name, base=None, **original):
        """An agent in a folder of its own below `root`, with the .original
        of original_settings(**original); ended after the test."""
        agent = InstalledAgent(os.path.join(self.root, name), base or self.base, original_settings(**original))
        self.addCleanup(agent.kill_leftovers)
        return agent
