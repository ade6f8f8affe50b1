"""Helpers of the update scenarios: an installation in a folder of the Wine
prefix (the agent packed by kxpack, its ".original" and ".INFO" files, the
installed-program fixture), update setups and inform files built with the
real kxpack around the fake engine, the agent log and the program's log.

The agent executable is the agent-driver fixture packed as an agent: it runs
the agent's own update code on its first tick (see
tests/fixtures/agent_drive_gui.cpp)."""
import itertools
import os
import shutil
import subprocess

import kxtest
import setupkit

AGENT_DRIVER = kxtest.fixture("agent_drive_gui.exe")
INSTALLED_APP = kxtest.fixture("installed_app_gui.exe")
BROWSER = kxtest.fixture("browser_standin_gui.exe")
TOKEN = "acme-update-secret"
AGENT = "AcmeAgent.exe"
INFO = "Acme.info"
ORIGINAL = "Acme.original"

# The agent's texts, each recognisable in a message box.
TEXTS = {
    "s11": "<B>Download</B> of PROG_NAME?<P>",
    "s12": "Then it installs at once.",
    "s13": "You will be asked before it installs.",
    "s14": "Install the update of PROG_NAME now?",
    "s15": "Please close PROG_NAME to go on.",
    "s16": "PROG_NAME is up to date.",
    "s17": "<P>Start it again?",
    "s18": "FORCED download, installs at once.",
    "s19": "FORCED download, asks before install.",
    "s20": "FORCED install of PROG_NAME.",
}

_serial = itertools.count(1)


def prefix_path(*parts):
    return os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "drive_c", *parts)


def windows_of(path):
    """The "C:\\..." name of a path below drive_c of the prefix (else its Z: name)."""
    root = prefix_path()
    full = os.path.abspath(path)
    if full.startswith(root + os.sep):
        return "C:\\" + os.path.relpath(full, root).replace("/", "\\")
    return kxtest.win_path(full)


class Installation:
    """An installed program with its agent in "C:\\Program Files\\Kx Acme n"
    (a folder name with blanks)."""

    def __init__(self, app_mode="close", token=TOKEN, base="http://127.0.0.1:9/none"):
        self.folder = prefix_path("Program Files", "Kx Acme %d %d" % (os.getpid(), next(_serial)))
        os.makedirs(self.folder)
        self.win = windows_of(self.folder)
        self.agent_list = "|%s|%s|%s|%s|0|" % (base, INFO, AGENT, token)
        self.agent = os.path.join(self.folder, AGENT)
        self.x_agent = os.path.join(self.folder, "X_" + AGENT)
        subprocess.run([setupkit.KXPACK, "build", "--quiet", "--stub", AGENT_DRIVER, "--auto-update",
                        "--option", "debug-log", "--agent-list", self.agent_list, "--out", self.agent], check=True)
        shutil.copyfile(self.agent, self.x_agent)
        self.app = os.path.join(self.folder, "App.exe")
        shutil.copyfile(INSTALLED_APP, self.app)
        self.app_log = os.path.join(self.folder, "App.log")
        setupkit.write_ini(os.path.join(self.folder, "App.ini"), {"App": {"Mode": app_mode}})
        self.info = os.path.join(self.folder, INFO)
        self.original = os.path.join(self.folder, ORIGINAL)
        self.log = os.path.join(self.folder, "X_AcmeAgent.log")
        self.procs = []
        self.write_original()

    def remove(self):
        """Ends the program's processes that the scenario left running, then
        removes the folder."""
        for line in self.app_lines():
            if line.startswith("START pid="):
                pid = line.split()[1].split("=")[1]
                kxtest.run_wine(["taskkill", "/F", "/PID", pid], timeout=60)
        for proc in self.procs:
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        kxtest.wait_until(lambda: not os.path.exists(self.x_agent), 15)
        shutil.rmtree(self.folder, ignore_errors=True)

    def write_original(self, **keys):
        setup = {"ProbeSecondsInterval": "0", "VersionOriginal": "1", "Stamp": "1", "ProgramName": "Acme App"}
        setup.update(keys)
        auto = dict(TEXTS)
        setupkit.write_ini(self.original, {
            "OriginalSetup": setup,
            "Directories": {"TargetDir": self.win},
            "MsgBox": {"FontName": "Tahoma", "FontSize": "8", "CharSet": "0"},
            "AutoUpdate": auto,
        })

    def write_info(self, new_setup, auto_inform=None, general=None):
        sections = {"NewSetup": {"VersionNew": "2", "Stamp": "2", "ProgramName": "Acme App",
                                 "RunningProcess": "<InstallDir>\\App.exe"}}
        sections["NewSetup"].update(new_setup)
        if general:
            sections["General"] = general
        if auto_inform:
            sections["AutoInform"] = auto_inform
        setupkit.write_ini(self.info, sections)

    def original_value(self, key, section="OriginalSetup"):
        return ini_value(self.original, section, key)

    def start_app(self):
        """Starts the installed program and waits until it shows its window."""
        proc = kxtest.start_wine([self.app])
        self.procs.append(proc)
        if not kxtest.wait_until(lambda: "START" in self.app_lines_text(), 60):
            raise AssertionError("the installed program did not start")
        return proc

    def app_lines(self):
        if not os.path.exists(self.app_log):
            return []
        with open(self.app_log, "rb") as f:
            return [" ".join(w for w in line.split() if not w.startswith("t=")) for line in
                    f.read().decode("latin-1").splitlines()]

    def app_lines_text(self):
        return "\n".join(self.app_lines())

    def log_text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, "rb") as f:
            return f.read().decode("latin-1")

    def start_agent(self, extra_env=None):
        """Starts the agent copy (the X_ agent); returns the Popen."""
        proc = kxtest.start_wine([self.x_agent], cwd=self.folder, extra_env=extra_env)
        self.procs.append(proc)
        return proc


def ini_value(path, section, key):
    """A value of an ini file as the system reads it (first match, any case), or None."""
    if not os.path.exists(path):
        return None
    current = None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].strip().lower()
            elif current == section.lower() and "=" in line:
                k, v = line.split("=", 1)
                if k.strip().lower() == key.lower():
                    return v.strip()
    return None


def build_update_setup(folder, name="AcmeUpdate2.exe", token=TOKEN, engine_args=""):
    """An update setup around the fake engine, with the agent list carrying
    `token`; the engine reports to report.txt in `folder`. Returns (path, report)."""
    report = os.path.join(folder, "report-" + name + ".txt")
    out = os.path.join(folder, "server", name)
    agent_list = "|http://127.0.0.1:9/none|%s|%s|%s|0|" % (INFO, AGENT, token)
    main = "Engine.exe*/FX_REPORT=%s %s" % (kxtest.win_path(report), engine_args)
    setupkit.build_setup(folder, out, main.strip(), extra=["--agent-list", agent_list])
    return out, report


def write_inform_file(path, body, token=TOKEN):
    """An inform file as the publisher's tools write it (kxpack inform)."""
    body_file = path + ".body"
    with open(body_file, "wb") as f:
        f.write(body.encode("latin-1"))
    subprocess.run([setupkit.KXPACK, "inform", "--token", token, "--body", body_file, "--out", path], check=True)
    os.remove(body_file)


def wait_agent(proc, timeout=180):
    return setupkit.wait_exit(proc, timeout)


def _reg_default(key):
    run = kxtest.run_wine(["reg", "query", key, "/ve"], timeout=60)
    for line in run.stdout.decode("latin-1").splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


def register_browser(folder):
    """Copies the browser stand-in into `folder` and registers it as the
    program that opens "http" and "https" addresses in the prefix. Returns
    (path of its log, a function that puts the earlier programs back)."""
    exe = os.path.join(folder, "browser_standin_gui.exe")
    shutil.copyfile(BROWSER, exe)
    command = '"%s" "%%1"' % windows_of(exe)
    earlier = {}
    for scheme in ("http", "https"):
        key = "HKLM\\Software\\Classes\\%s\\shell\\open\\command" % scheme
        earlier[key] = _reg_default(key)
        kxtest.run_wine(["reg", "add", key, "/ve", "/d", command, "/f"], timeout=60)

    def restore():
        for key, value in earlier.items():
            if value is None:
                kxtest.run_wine(["reg", "delete", key, "/ve", "/f"], timeout=60)
            else:
                kxtest.run_wine(["reg", "add", key, "/ve", "/d", value, "/f"], timeout=60)

    return os.path.join(folder, "browser_standin.log"), restore
