#!/usr/bin/env python3
"""The update road of the demo: scripts/demo.sh runs it after the setup road,
in the same Wine prefix and on the same display.

It "installs" Acme Notes version 1 (examples/update/notes) in
C:\\Program Files\\Acme Notes of the Wine prefix, with its auto-update agent
(the stub packed as an agent by kxpack) and the agent's AcmeNotes.original.
A local HTTP server on 127.0.0.1 offers version 2: AcmeNotes.info and the
update setup AcmeNotesUpdate2.exe (the stub packed by kxpack with the demo
engine and Acme Notes 2; the engine installs the program into the folder of
the .INFO file it is given). Then it starts Acme Notes 1 and the agent, as an
installation would at log-on, and lets the agent do its work by itself: the
agent program makes and starts its hidden copy, whose timer checks the
server, decides, downloads the update setup, closes Acme Notes, runs the
update, records the new version, starts Acme Notes again and restarts the
agent program. It prints what happened and the agent log, then stops the
agent and closes the program.

    scripts/demo_update.py [--watch]   (WINEPREFIX and DISPLAY set up by demo.sh)

Exit code 0 when the update went through as described; 1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import httpserver  # noqa: E402  (the project's small HTTP server)

PROGRAM = "AcmeNotes.exe"
AGENT = "AcmeNotesAgent.exe"
X_AGENT = "X_" + AGENT
INFO = "AcmeNotes.info"
ORIGINAL = "AcmeNotes.original"
UPDATE = "AcmeNotesUpdate2.exe"
TOKEN = "acme-notes-demo-token"
FOLDER = "Acme Notes"

# Agent log line: "dd/mm/yy HH:NN:SS", a blank, the thread id right-aligned in
# 5 characters, a 3-character marker, the text.
LOG_LINE = re.compile(r"^(\d\d/\d\d/\d\d \d\d:\d\d:\d\d) ( {0,4}\d{1,5}|\d{6,})(.{3})(.*)$")


class DemoFailed(Exception):
    pass


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    return env


def run_wine(args, timeout=120, cwd=None):
    """Runs a Windows program to its end; returns its exit code."""
    with open(os.devnull, "wb") as null:
        return subprocess.run(["wine"] + args, cwd=cwd, env=wine_env(), stdout=null, stderr=null,
                              timeout=timeout).returncode


def wait_until(predicate, timeout, step=0.25):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


def z_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def write_ini(path, sections):
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        lines += ["%s=%s" % kv for kv in keys]
        lines.append("")
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))


def ini_value(path, section, key):
    current = None
    for raw in read_text(path).splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].lower()
        elif current == section.lower() and "=" in line:
            k, v = line.split("=", 1)
            if k.strip().lower() == key.lower():
                return v.strip()
    return None


def read_report(path):
    report = {}
    for line in read_text(path).splitlines():
        key, sep, value = line.partition("=")
        if sep:
            report.setdefault(key, []).append(value)
    return report


class Demo:
    def __init__(self, build, watch):
        self.watch = watch
        self.kxpack = os.path.join(build, "host", "bin", "kxpack")
        self.stub = os.path.join(build, "win32", "bin", "stub.exe")
        examples = os.path.join(build, "win32", "bin", "examples")
        self.engine = os.path.join(examples, "Engine.exe")
        self.notes = {v: os.path.join(examples, "notes%d" % v, PROGRAM) for v in (1, 2)}
        self.work = os.path.join(build, "demo", "update")
        self.server_dir = os.path.join(self.work, "server")
        self.report = os.path.join(self.work, "update-engine-report.txt")
        prefix = os.environ["WINEPREFIX"]
        self.folder = os.path.join(prefix, "drive_c", "Program Files", FOLDER)
        self.win = "C:\\Program Files\\" + FOLDER
        self.log = os.path.join(self.folder, "X_" + os.path.splitext(AGENT)[0] + ".log")
        self.program_log = os.path.join(self.folder, os.path.splitext(PROGRAM)[0] + ".log")
        self.server = None
        self.program = None

    # --- preparing ------------------------------------------------------------
    def kxpack_build(self, *args):
        subprocess.run([self.kxpack, "build", "--quiet", "--stub", self.stub] + list(args), check=True)

    def agent_list(self):
        # Server location of the .INFO file, its name, the agent's file name,
        # the package token shared by the agent and its update setups.
        return "|http://127.0.0.1:%d|%s|%s|%s|0|" % (self.server.port, INFO, AGENT, TOKEN)

    def prepare(self):
        for path in (self.work, self.folder):
            shutil.rmtree(path, ignore_errors=True)
            if os.path.exists(path):
                raise DemoFailed("cannot remove %s (an agent of an earlier run still there?)" % path)
        os.makedirs(self.server_dir)
        os.makedirs(self.folder)
        self.server = httpserver.TestHttpServer(self.server_dir, lifetime=900).start()
        base = "http://127.0.0.1:%d" % self.server.port

        # The server: the update setup (the demo engine with Acme Notes 2) and
        # the .INFO file that offers it.
        payload = os.path.join(self.work, "update-payload")
        os.makedirs(payload)
        shutil.copyfile(self.engine, os.path.join(payload, "Engine.exe"))
        shutil.copyfile(self.notes[2], os.path.join(payload, PROGRAM))
        main = "Engine.exe*/REPORT=%s" % z_path(self.report) + ("" if self.watch else " /quiet")
        update = os.path.join(self.server_dir, UPDATE)
        # The same agent list: the update setup's stub writes the new agent
        # from it (beside the engine, under the agent's name), and the agent
        # accepts only an update setup with its own token. The new agent
        # keeps the log option.
        self.kxpack_build("--dir", payload, "--main", main, "--title", "Acme Notes 2 Update",
                          "--agent-list", self.agent_list(), "--option", "debug-log", "--out", update)
        write_ini(os.path.join(self.server_dir, INFO), [
            ("NewSetup", [
                ("VersionNew", 2), ("Stamp", 2), ("ValidVersions", 1), ("ProgramName", "Acme Notes"),
                ("DownloadURL_UPDATE", base), ("NameOfUpdateFile", UPDATE),
                ("SizeOfUpdateFile", os.path.getsize(update)),
                ("RequestConfirmationBeforeDownload", 0), ("RequestConfirmationBeforeInstall", 0),
                ("BackgroundUpdate", 0), ("RunningProcess", "<InstallDir>\\" + PROGRAM),
                ("ShutDownMethod", "Using WM_CLOSE"), ("RestartProcess", 1), ("InformFinish", 0),
            ]),
            ("General", [("AutoInform", 0)]),
        ])

        # The installation: the program, the agent and its .original file.
        shutil.copyfile(self.notes[1], os.path.join(self.folder, PROGRAM))
        self.kxpack_build("--auto-update", "--option", "debug-log", "--agent-list", self.agent_list(),
                          "--out", os.path.join(self.folder, AGENT))
        write_ini(os.path.join(self.folder, ORIGINAL), [
            ("OriginalSetup", [
                ("ProbeSecondsInterval", 0), ("ProbeSecondsLast", 0), ("ReAskSecondsInterval", 0),
                ("ReAskSecondsLast", 0), ("VersionOriginal", 1), ("Stamp", 1), ("ProgramName", "Acme Notes"),
            ]),
            ("Directories", [("TargetDir", self.win)]),
            ("MsgBox", [("FontName", "Tahoma"), ("FontSize", 8), ("CharSet", 0)]),
        ])

        print("== The update road: Acme Notes 1 is installed, the server offers version 2 ==")
        print()
        print("Installed in %s (%s):" % (self.win, self.folder))
        print("    %-22s version 1, the program" % PROGRAM)
        print("    %-22s the agent: the stub with an agent package (kxpack build --auto-update)" % AGENT)
        print("    %-22s VersionOriginal=%s, ProbeSecondsInterval=0 (one check per agent run)"
              % (ORIGINAL, self.original_version()))
        print("    agent list: %s" % self.agent_list())
        print("The server %s (tests/e2e/httpserver.py, folder %s) offers:" % (base, self.server_dir))
        print("    %-22s VersionNew=2, ValidVersions=1, ShutDownMethod=Using WM_CLOSE, RestartProcess=1" % INFO)
        print("    %-22s %d bytes: the update setup (the demo engine and %s version 2)"
              % (UPDATE, os.path.getsize(update), PROGRAM))
        print()

    # --- looking ----------------------------------------------------------------
    def original_version(self):
        return ini_value(os.path.join(self.folder, ORIGINAL), "OriginalSetup", "VersionOriginal")

    def log_lines(self):
        """The agent log as (time, thread, text)."""
        result = []
        for line in read_text(self.log).split("\r\n"):
            m = LOG_LINE.match(line)
            if m:
                result.append((m.group(1), m.group(2).strip(), m.group(4)))
        return result

    def log_texts(self):
        return [t for _, _, t in self.log_lines()]

    def program_events(self, word):
        return [l for l in read_text(self.program_log).splitlines() if l.startswith(word)]

    def requests(self, name):
        return [r for r in self.server.requests if r[1] == "/" + name]

    def decisions(self):
        return [t for t in self.log_texts() if t.startswith("GetOkToPerformAU = ")]

    # --- running ----------------------------------------------------------------
    def run(self):
        before = self.original_version()
        print("== Running: Acme Notes 1, then the agent (as an installation starts it at log-on) ==")
        self.program = subprocess.Popen(["wine", self.win + "\\" + PROGRAM], cwd=self.folder, env=wine_env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: self.program_events("START"), 60):
            raise DemoFailed("Acme Notes 1 did not start")
        print("Acme Notes 1 runs:   %s" % self.program_events("START")[0])
        started = time.monotonic()
        code = run_wine([self.win + "\\" + AGENT], cwd=self.folder)
        print("wine \"%s\\%s\" ended with %d; its copy %s runs hidden: %s"
              % (self.win, AGENT, code, X_AGENT, os.path.exists(os.path.join(self.folder, X_AGENT))))
        print("Waiting for the agent's timer: its first check comes at the fourth tick ...")
        limit = 900 if self.watch else 120
        if self.watch:
            print("(--watch: press OK in the demo engine's window when it shows)")
        if not wait_until(lambda: any(t.startswith("PerformAutoUpdate() - END") for t in self.log_texts())
                          or len(self.decisions()) > 0 and not self.decisions()[0].endswith(" - OK"), limit):
            raise DemoFailed("the agent did not perform an update within %d s" % limit)
        if not self.decisions()[0].endswith(" - OK"):
            raise DemoFailed("the agent decided: " + self.decisions()[0])
        print("The update was performed %.0f s after the agent started." % (time.monotonic() - started))
        print("Waiting for the restarted agent program (it waits 10 s for the old copy to end) and its check ...")
        wait_until(lambda: len(self.decisions()) >= 2 and len(self.program_events("START")) >= 2, 90)
        print("The restarted agent copy checked %.0f s after the first agent started." % (time.monotonic() - started))
        self.versions = (before, self.original_version())

    def tell(self):
        before, after = self.versions
        texts = self.log_texts()
        report = read_report(self.report)
        failures = []

        def line(label, text):
            print("%-17s %s" % (label + ":" if label else "", text))

        print("== What happened ==")
        info_gets = self.requests(INFO)
        fetched = [t for t in texts if t.startswith("Download END: ") and INFO in t]
        line("Check", "the agent copy's timer fetched %s: %s" % (INFO, fetched[0] if fetched else "(not logged)"))
        if not info_gets:
            failures.append("no request for the .INFO file")
        decisions = self.decisions()
        line("Decision", decisions[0] if decisions else "(none logged)")
        setup_gets = self.requests(UPDATE)
        downloaded = [t for t in texts if t.startswith("Download END: ") and UPDATE in t]
        line("Download", "the update setup: %s" % (downloaded[0] if downloaded else "(not logged)"))
        if not setup_gets:
            failures.append("the update setup was not downloaded")
        shut = [t for t in texts if t.startswith("Shut Down Process() - START")]
        line("Shut down", shut[0] if shut else "(not logged)")
        closes = self.program_events("WM_CLOSE")
        ends = self.program_events("END")
        line("", "Acme Notes: %s; then %s" % (closes[0] if closes else "no WM_CLOSE",
                                                 ends[0] if ends else "it did not end"))
        if not (closes and ends and ends[0] == "END version=1"):
            failures.append("Acme Notes 1 was not closed")
        command = (report.get("CommandLine") or [""])[0]
        line("Update engine", command or "(the update engine did not run)")
        for installed in report.get("Installed", []):
            what = "the new agent, which the stub wrote beside the engine" if installed.endswith("\\" + AGENT) \
                else "version 2" if installed.endswith("\\" + PROGRAM) else ""
            line("", "installed %s%s" % (installed, " (%s)" % what if what else ""))
        for failed in report.get("InstallFailed", []):
            line("", "FAILED to install " + failed)
        if "/OriginalInfoFile=\"%s\\%s\"" % (self.win, INFO) not in command or "/AutoUpdateProg" not in command:
            failures.append("the update engine's command line lacks /OriginalInfoFile= or /AutoUpdateProg")
        if report.get("InstallFailed") or not report.get("Installed"):
            failures.append("the update engine did not install the program")
        line("VersionOriginal", "%s before, %s after" % (before, after))
        if (before, after) != ("1", "2"):
            failures.append("VersionOriginal did not go from 1 to 2")
        starts = self.program_events("START")
        line("Restarted", starts[1] if len(starts) > 1 else "(Acme Notes was not started again)")
        if len(starts) < 2 or not starts[1].startswith("START version=2 "):
            failures.append("Acme Notes 2 was not started again")
        restart = [t for t in texts if t.startswith(".. WinExec - ")]
        line("Agent restarted", restart[0][len(".. WinExec - "):] if restart else "(not logged)")
        line("", "its new copy checked again: " + (decisions[1] if len(decisions) > 1 else "(not yet)"))
        if not restart or " /_ZZ=99 /WAIT=10 /TRANSIENT=" not in restart[0] or len(decisions) < 2:
            failures.append("the agent program was not restarted with its new copy checking")
        print()
        print("== The server's requests, in order ==")
        for method, path, _, user_agent in list(self.server.requests):
            print("    %s %-24s (%s)" % (method, path, user_agent))
        print()
        print("== The agent log (%s) ==" % self.log)
        self.print_log()
        self.failures += failures

    def print_log(self):
        for when, thread, text in self.log_lines():
            if text.strip():
                print("    %s %5s %s" % (when, thread, text))
        print()

    def finish(self):
        """Stops the agent copy through the agent program and closes Acme Notes."""
        print("Stopping the agent copy (\"%s /STOP=0\") and closing Acme Notes ..." % AGENT)
        x_agent = os.path.join(self.folder, X_AGENT)
        stopped = True
        if os.path.exists(x_agent):
            run_wine([self.win + "\\" + AGENT, "/STOP=0"], cwd=self.folder)
            stopped = bool(wait_until(lambda: not os.path.exists(x_agent), 30))
        if self.program_events("START") and len(self.program_events("END")) < len(self.program_events("START")):
            run_wine(["taskkill", "/IM", PROGRAM], timeout=60)
            if not wait_until(lambda: len(self.program_events("END")) >= len(self.program_events("START")), 15):
                run_wine(["taskkill", "/F", "/IM", PROGRAM], timeout=60)
        if self.program is not None:
            try:
                self.program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.program.kill()
        if self.server is not None:
            self.server.stop()
        return stopped


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--watch", action="store_true", help="the update engine shows its window (press OK)")
    parser.add_argument("--build", default=os.environ.get("KX_BUILD_DIR", os.path.join(ROOT, "build")))
    args = parser.parse_args()
    demo = Demo(os.path.abspath(args.build), args.watch)
    demo.failures = []
    done = False
    try:
        demo.prepare()
        demo.run()
        done = True
    except DemoFailed as e:
        demo.failures.append(str(e))
    finally:
        stopped = demo.finish()
    print()
    if done:
        demo.tell()
    else:
        print("The agent log:")
        demo.print_log()
    print("== Result of the update road ==")
    if not stopped:
        demo.failures.append("the agent copy did not end on /STOP=0")
    else:
        print("The agent copy was stopped with \"%s /STOP=0\"; %s is gone." % (AGENT, X_AGENT))
    if demo.failures:
        for failure in demo.failures:
            print("FAILED: " + failure)
        return 1
    print("Acme Notes went from version 1 to version 2 by its agent alone: checked, decided, downloaded, "
          "closed, updated, started again; the agent restarted itself.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
