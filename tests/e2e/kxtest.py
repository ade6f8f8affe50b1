"""Shared helpers for the end-to-end scenarios: where things are, running
Windows programs under Wine with a time limit, temporary folders, waiting for
a condition, and the debug viewer fixture.

The Wine prefix, display and DLL overrides come from the environment of the
test command (scripts/test.sh); helpers only ever extend WINEDLLOVERRIDES.
"""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("KX_SOURCE_DIR", os.path.normpath(os.path.join(HERE, "..", "..")))
WIN_BIN = os.environ.get("KX_WIN_BIN", os.path.join(SOURCE_DIR, "build", "win32", "bin"))
HOST_BIN = os.environ.get("KX_HOST_BIN", os.path.join(SOURCE_DIR, "build", "host", "bin"))
FIXTURES = os.path.join(WIN_BIN, "fixtures")
STUB = os.path.join(WIN_BIN, "stub.exe")


def win_path(path):
    """The Windows name of a Linux path under Wine (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def fixture(name):
    return os.path.join(FIXTURES, name)


def wine_env(overrides=None, extra=None):
    """The environment for a Wine process: the test command's, with `overrides`
    (e.g. "version=n,b") appended to WINEDLLOVERRIDES."""
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    if overrides:
        current = env.get("WINEDLLOVERRIDES", "")
        env["WINEDLLOVERRIDES"] = current + (";" if current else "") + overrides
    if extra:
        env.update(extra)
    return env


def run_wine(args, timeout=120, cwd=None, overrides=None, extra_env=None):
    """Runs `wine args...` to its end; returns the CompletedProcess (bytes output).
    A program still running after `timeout` seconds fails the test.

    Output goes through temporary files, not pipes: a Wine start may also
    launch the wineserver and Wine's own system processes, which inherit the
    output handles and would keep a pipe open long after the program ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(["wine"] + [str(a) for a in args], cwd=cwd, env=wine_env(overrides, extra_env),
                              stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out.read(), err.read())


def start_wine(args, cwd=None, overrides=None, extra_env=None):
    """Starts `wine args...` in the background; returns the Popen."""
    return subprocess.Popen(["wine"] + [str(a) for a in args], cwd=cwd, env=wine_env(overrides, extra_env),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_until(predicate, timeout=30.0, step=0.1):
    """Polls `predicate` until it is true; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


@contextlib.contextmanager
def temp_dir(prefix="kx-e2e-"):
    """A fresh folder, removed afterwards."""
    path = tempfile.mkdtemp(prefix=prefix)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def parse_viewer_records(data):
    """Records of the viewer fixture: b"MSG w=<w> len=<n>\\n" + n bytes + b"\\n".
    Returns a list of (wParam, text bytes)."""
    records = []
    pos = 0
    while pos < len(data):
        eol = data.index(b"\n", pos)
        head = data[pos:eol].decode("ascii").split()
        assert head[0] == "MSG", head
        w = int(head[1].split("=")[1])
        n = int(head[2].split("=")[1])
        records.append((w, data[eol + 1:eol + 1 + n]))
        pos = eol + 1 + n + 1
    return records


class DebugViewer:
    """The debug viewer fixture as a context manager: on entry it runs until its
    ".KDebug." window exists; on exit it is stopped and `records` holds every
    debug message it received, as (wParam, text bytes)."""

    def __init__(self, folder, seconds=120):
        self.out = os.path.join(folder, "viewer.txt")
        self.seconds = seconds
        self.records = []
        self.proc = None

    def __enter__(self):
        self.proc = start_wine([fixture("kdebug_viewer_gui.exe"), win_path(self.out), self.seconds])
        if not wait_until(lambda: os.path.exists(self.out + ".ready") or self.proc.poll() is not None, 60):
            self.stop()
            raise RuntimeError("the debug viewer did not start")
        if self.proc.poll() is not None:
            raise RuntimeError("the debug viewer ended at once (exit code %s)" % self.proc.returncode)
        return self

    def stop(self):
        if self.proc is None:
            return
        with open(self.out + ".stop", "wb"):
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc = None
        with open(self.out, "rb") as f:
            self.records = parse_viewer_records(f.read())

    def text(self):
        """Everything received, joined."""
        return b"".join(t for _, t in self.records)

    def __exit__(self, *exc):
        self.stop()
        return False
