"""Helpers of the setup-run scenarios: packages built with the real kxpack
around the fake engine (or the demo engine), the engine's report, Wine paths
of the prefix, the message-box probe and the global-atom probe."""
import glob
import json
import os
import re
import subprocess
import time

import kxtest

KXPACK = os.path.join(kxtest.HOST_BIN, "kxpack")
FAKE_ENGINE = kxtest.fixture("fake_engine_gui.exe")
DEMO_ENGINE = os.path.join(kxtest.WIN_BIN, "examples", "Engine.exe")
ATOM_PREFIX = "AutoUpdateAtomTokenByKorvex"


def kxpack_build(*args):
    subprocess.run([KXPACK, "build", "--quiet", "--stub", kxtest.STUB] + [str(a) for a in args], check=True)


def build_setup(folder, out, main, engine=FAKE_ENGINE, extra=(), data=True):
    """Packs `engine` as Engine.exe (and a small data folder) into `out` with
    the main line `main`; returns the payload folder."""
    payload = os.path.join(folder, "payload-" + os.path.basename(out))
    os.makedirs(os.path.join(payload, "data"), exist_ok=True)
    with open(engine, "rb") as src, open(os.path.join(payload, "Engine.exe"), "wb") as dst:
        dst.write(src.read())
    if data:
        with open(os.path.join(payload, "data", "readme.txt"), "wb") as f:
            f.write(b"Read me.\r\n" * 50)
        # Even seconds: the package keeps DOS times, which have two-second steps.
        os.utime(os.path.join(payload, "data", "readme.txt"), (1700000000, 1700000000))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    kxpack_build("--dir", payload, "--main", main, "--out", out, *extra)
    return payload


def read_report(path):
    """The engine's report: "key=value" lines as a dict of texts; the "File"
    lines of the demo engine as a list under "File"."""
    result = {"File": []}
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            key, sep, value = line.partition("=")
            if not sep:
                continue
            if key == "File":
                result["File"].append(value)
            else:
                result[key] = value
    return result


def linux_path(windows_path):
    """The Linux path of a "C:\\..." path of the Wine prefix, or of a "Z:\\..." path."""
    drive, rest = windows_path[0].lower(), windows_path[3:]
    if drive == "z":
        return "/" + rest.replace("\\", "/")
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return os.path.join(prefix, "drive_" + drive, *rest.split("\\"))


def wine_temp_dir():
    """The Linux path of the Wine user's temp folder (C:\\users\\<user>\\Temp)."""
    found = sorted(glob.glob(linux_path("C:\\users\\*\\Temp")))
    found = [f for f in found if os.path.basename(os.path.dirname(f)).lower() != "public"]
    if not found:
        raise AssertionError("no temp folder in the Wine prefix")
    return found[0]


def dos_time_tag(path):
    """The number of the setup's temporary folder "SETUP_n": the low 16 bits
    (the time part) of the file's packed DOS date-time in local time."""
    t = time.localtime(os.path.getmtime(path))
    return (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)


def temp_folder_of(engine_path):
    """Checks that the engine ran in the setup's temporary folder; returns that folder."""
    m = re.match(r"^(C:\\users\\[^\\]+\\Temp\\SETUP_\d+)\\Engine\.exe$", engine_path)
    if not m:
        raise AssertionError("the engine did not run in a SETUP_ folder of the temp folder: " + engine_path)
    return m.group(1)


def msgbox(command, *args, wait=60):
    """Runs the message-box probe; "info" returns the box as a dict, the
    other commands their exit code."""
    run = kxtest.run_wine([kxtest.fixture("msgbox_probe.exe"), "/wait=%d" % wait, command] + list(args),
                          timeout=wait + 60)
    if command == "info":
        if run.returncode != 0:
            raise AssertionError("no message box appeared: " + run.stderr.decode("latin-1")[-500:])
        return json.loads(run.stdout.decode("latin-1"))
    return run.returncode


def atom_present(name):
    run = kxtest.run_wine([kxtest.fixture("atom_probe.exe"), name], timeout=60)
    if run.returncode not in (0, 1):
        raise AssertionError("atom_probe failed: %r" % run.stdout)
    return run.returncode == 1


def wait_exit(proc, timeout=120):
    """The exit code of a stub started with kxtest.start_wine."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the stub did not end within %d s" % timeout)


def write_ini(path, sections):
    with open(path, "w", newline="\r\n") as f:
        for name, keys in sections.items():
            f.write("[%s]\n" % name)
            for k, v in keys.items():
                f.write("%s=%s\n" % (k, v))
