"""An update performed by the agent under Wine, as it happens on a user's
machine: the agent (packed by kxpack, in a "Program Files" folder with
blanks, beside its ".original" and ".INFO" files) fetches the update setup
from a real HTTP server on 127.0.0.1 or from a drive folder, checks its
token, shuts the installed program (a real windowed program) down by the
configured method, runs the update setup through the setup launch flow (the
fake engine reports its command line), writes VersionOriginal, restarts the
program and then the agent program. Questions and notices are read from the
screen and answered with the message-box probe."""
import contextlib
import os
import re
import shutil
import subprocess
import threading
import unittest

import httpserver
import kxtest
import setupkit
import updatekit


def app_events(inst, prefix):
    return [line for line in inst.app_lines() if line.startswith(prefix)]


class BoxAnswerer:
    """Reads every message box that appears while the agent runs and answers
    it: `answers` maps a text fragment to the button index to click (0 is the
    leftmost: OK, or Yes of a Yes/No box); boxes are recorded in `seen`."""

    def __init__(self, answers, limit=20):
        self.answers = answers
        self.seen = []
        self.limit = limit
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set() and len(self.seen) < self.limit:
            try:
                box = setupkit.msgbox("info", wait=3)
            except AssertionError:
                continue
            self.seen.append(box)
            index = 0
            for fragment, button in self.answers.items():
                if fragment in box["text"]:
                    index = button
                    break
            setupkit.msgbox("click", str(index), wait=5)
            setupkit.msgbox("gone", wait=10)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(60)
        return False

    def texts(self):
        return [b["text"] for b in self.seen]


class UpdateScenario(unittest.TestCase):
    def setUp(self):
        self.work = self.enterContext(kxtest.temp_dir())
        self.server_dir = os.path.join(self.work, "server")
        os.makedirs(self.server_dir)
        self.trap = updatekit.prefix_path("Program.exe")
        self.trap_log = updatekit.prefix_path("Program.log")
        shutil.copyfile(updatekit.INSTALLED_APP, self.trap)
        if os.path.exists(self.trap_log):
            os.remove(self.trap_log)

    def tearDown(self):
        for path in (self.trap, self.trap_log, updatekit.prefix_path("Program.ini")):
            if os.path.exists(path):
                os.remove(path)

    @contextlib.contextmanager
    def installed(self, **kw):
        """An installation, removed with the programs it left running at the
        end of the block (the process viewer matches programs by file name,
        so a program of an earlier case must not stay)."""
        inst = updatekit.Installation(**kw)
        try:
            yield inst
        finally:
            inst.remove()

    def run_agent(self, inst, answers=None, timeout=180):
        with BoxAnswerer(answers or {}) as boxes:
            code = updatekit.wait_agent(inst.start_agent(), timeout)
        self.assertEqual(code, 0)
        return boxes

    def assert_updated(self, inst, report, restarted):
        engine = setupkit.read_report(report)
        self.assertIsNotNone(engine, "the update engine did not run")
        self.assertIn('/OriginalInfoFile="%s\\%s"' % (inst.win, updatekit.INFO), engine["CommandLine"])
        self.assertIn("/AutoUpdateProg", engine["CommandLine"])
        self.assertEqual(engine["AtomRemoved"], "1")
        self.assertEqual(inst.original_value("VersionOriginal"), "2")
        # The fetched setup and the temporary folder are gone.
        self.assertFalse(os.path.exists(os.path.join(inst.folder, "AcmeUpdate2.exe")))
        temp = setupkit.linux_path(setupkit.temp_folder_of(engine["Engine"]))
        self.assertFalse(os.path.exists(temp), temp)
        log = inst.log_text()
        self.assertIn("PerformAutoUpdate() - END    Result=TRUE", log)
        # The agent program was started again, by its own path, with the
        # restart switches; the copy that did the work removed itself.
        self.assertIn('CommandLine="%s\\%s" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|'
                      % (inst.win, updatekit.AGENT), log)
        self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(inst.x_agent), 30), "X_ copy left behind")
        starts = app_events(inst, "START")
        if restarted:
            self.assertTrue(kxtest.wait_until(lambda: len(app_events(inst, "START")) == 2, 30), inst.app_lines())
            self.assertIn('cmd="%s\\App.exe"' % inst.win, app_events(inst, "START")[1])
        else:
            self.assertLessEqual(len(starts), 1, inst.app_lines())
        # An unquoted path with blanks never made the system start C:\Program.exe.
        self.assertFalse(os.path.exists(self.trap_log))


class FullUpdateOverHttp(UpdateScenario):
    def test_each_shut_down_method(self):
        # (method, the program's mode, what it got, still running afterwards)
        cases = [
            ("Using WM_CLOSE", "close", ["WM_CLOSE w=15 l=255"], False),
            ("Using WM_QUIT", "quit", ["WM_QUIT w=15 l=255"], False),
            ("Using Terminate Process", "ignore", [], False),
            ("Don't Shut Down", "close", [], True),
            ("Using WM_CLOSE", "ignore", ["WM_CLOSE w=15 l=255"], True),
            # An unknown method does nothing to the program (the wait follows).
            ("Close it please", "close", [], True),
        ]
        for method, mode, got, still_running in cases:
            # WM_QUIT's case names the program in quotes, as a publisher may.
            running = '"<InstallDir>\\App.exe"' if method == "Using WM_QUIT" else "<InstallDir>\\App.exe"
            with self.subTest(method=method, mode=mode), self.installed(app_mode=mode) as inst:
                setup, report = updatekit.build_update_setup(self.work, token=updatekit.TOKEN)
                with httpserver.TestHttpServer(self.server_dir) as server:
                    inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"),
                                     "NameOfUpdateFile": "AcmeUpdate2.exe",
                                     "ShutDownMethod": method, "RestartProcess": "1", "RunningProcess": running})
                    inst.start_app()
                    self.run_agent(inst)
                    self.assertTrue(server.requests_for("AcmeUpdate2.exe"))
                events = [e for e in inst.app_lines() if "w=15" in e]
                self.assertEqual(events, got)
                self.assertIn("Shut Down Process() - START  (%s\\App.exe)  Method: %s" % (inst.win, method),
                              inst.log_text())
                # Restarted only when it was running and has ended.
                self.assert_updated(inst, report, restarted=not still_running)
                os.remove(report)



class BackgroundUpdate(UpdateScenario):
    def test_update_setup_shown_or_hidden(self):
        for background, show in (("0", "5"), ("1", "0")):
            with self.subTest(background=background), self.installed(app_mode="close") as inst, \
                    httpserver.TestHttpServer(self.server_dir) as server:
                setup, report = updatekit.build_update_setup(self.work)
                inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"),
                                 "NameOfUpdateFile": "AcmeUpdate2.exe", "ShutDownMethod": "Don't Shut Down",
                                 "BackgroundUpdate": background})
                boxes = self.run_agent(inst)
                self.assertEqual(setupkit.read_report(report)["Show"], show)
                # No finish message without InformFinish in a run nobody started.
                self.assertEqual(boxes.texts(), [])
                self.assertEqual(inst.original_value("VersionOriginal"), "2")
                os.remove(report)


class UpdateFromFolderLocations(UpdateScenario):
    def test_update_copied_from_a_drive_folder_and_a_network_path(self):
        setup, report = updatekit.build_update_setup(self.work)
        updates = updatekit.prefix_path("Kx Updates %d" % os.getpid())
        os.makedirs(updates, exist_ok=True)
        self.addCleanup(shutil.rmtree, updates, True)
        shutil.copyfile(setup, os.path.join(updates, "AcmeUpdate2.exe"))
        # A network share \\kxserver<pid>\updates: Wine finds it under dosdevices\unc.
        server_name = "kxserver%d" % os.getpid()
        unc_root = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "dosdevices", "unc",
                                server_name)
        os.makedirs(unc_root, exist_ok=True)
        self.addCleanup(shutil.rmtree, unc_root, True)
        os.symlink(updates, os.path.join(unc_root, "updates"))
        for kind, base in (("drive", updatekit.windows_of(updates)), ("network", "\\\\%s\\updates" % server_name)):
            with self.subTest(kind=kind), self.installed(app_mode="close") as inst:
                inst.write_info({"DownloadURL_UPDATE": base, "NameOfUpdateFile": "AcmeUpdate2.exe",
                                 "ShutDownMethod": "Using WM_CLOSE", "RestartProcess": "1"})
                inst.start_app()
                self.run_agent(inst)
                self.assertIn("Download START: %s\\AcmeUpdate2.exe" % base, inst.log_text())
                self.assertIn("Download END:   %s\\AcmeUpdate2.exe" % base, inst.log_text())
                self.assert_updated(inst, report, restarted=True)
                os.remove(report)
            # The offered file stays where the publisher put it.
            self.assertTrue(os.path.exists(os.path.join(updates, "AcmeUpdate2.exe")))


class UpdateNotCompleted(UpdateScenario):
    def test_engine_that_does_not_acknowledge(self):
        setup, report = updatekit.build_update_setup(self.work, engine_args="/FX_KEEP_ATOM")
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"),
                             "NameOfUpdateFile": "AcmeUpdate2.exe", "ShutDownMethod": "Using WM_CLOSE",
                             "RestartProcess": "1", "InformFinish": "1"})
            inst.start_app()
            boxes = self.run_agent(inst)
            engine = setupkit.read_report(report)
            self.assertEqual(engine["AtomRemoved"], "0")
            # Offered again next time: the version is unchanged; no finish
            # message, no restart of the program, no restart of the agent.
            self.assertEqual(inst.original_value("VersionOriginal"), "1")
            self.assertEqual(boxes.texts(), [])
            log = inst.log_text()
            self.assertIn("PerformAutoUpdate() - END    Result=FALSE", log)
            self.assertNotIn("/_ZZ=99", log)
            self.assertEqual(len(app_events(inst, "START")), 1)
            self.assertFalse(os.path.exists(os.path.join(inst.folder, "AcmeUpdate2.exe")))


class OddSettings(UpdateScenario):
    def test_no_running_process_named(self):
        # Nothing to shut down or restart: the update still runs.
        setup, report = updatekit.build_update_setup(self.work)
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"),
                             "NameOfUpdateFile": "AcmeUpdate2.exe", "ShutDownMethod": "Using WM_CLOSE",
                             "RestartProcess": "1", "RunningProcess": ""})
            inst.start_app()
            self.run_agent(inst)
            self.assertEqual([e for e in inst.app_lines() if e.startswith("WM_")], [])
            self.assert_updated(inst, report, restarted=False)

    def test_original_that_cannot_be_written_is_left_intact(self):
        setup, report = updatekit.build_update_setup(self.work)
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"),
                             "NameOfUpdateFile": "AcmeUpdate2.exe", "ShutDownMethod": "Don't Shut Down"})
            with open(inst.original, "rb") as f:
                before = f.read()
            # Another program holds the file and lets nobody write it.
            hold = subprocess.Popen(["wine", kxtest.fixture("file_hold.exe"), updatekit.windows_of(inst.original),
                                     "60"], env=kxtest.wine_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.assertEqual(hold.stdout.readline().strip(), b"held")
            try:
                self.run_agent(inst)
            finally:
                hold.kill()
                hold.wait()
                hold.stdout.close()
            self.assertTrue(os.path.exists(report))
            with open(inst.original, "rb") as f:
                self.assertEqual(f.read(), before)
            self.assertIn("ERROR: VersionOriginal not written to %s\\%s" % (inst.win, updatekit.ORIGINAL),
                          inst.log_text())


class BadUpdateSetups(UpdateScenario):
    def test_nothing_bad_is_run_and_the_program_is_left_alone(self):
        foreign, _ = updatekit.build_update_setup(self.work, name="Foreign.exe", token="someone-else")
        good, report = updatekit.build_update_setup(self.work, name="Good.exe")
        with open(good, "rb") as f:
            good_bytes = f.read()
        with open(os.path.join(self.server_dir, "Empty.exe"), "wb"):
            pass
        with open(os.path.join(self.server_dir, "Cut.exe"), "wb") as f:
            f.write(good_bytes)
        # (file offered, server behaviour, the box shown, or None: only logged)
        cases = [
            ("Foreign.exe", {}, "Bad Secret Token!"),
            ("Missing.exe", {}, "404 File Not Found"),
            ("Empty.exe", {}, None),
            ("Cut.exe", {"drop_after": len(good_bytes) // 2}, None),
        ]
        for name, behaviour, box in cases:
            with self.subTest(name=name), self.installed(app_mode="close") as inst, \
                    httpserver.TestHttpServer(self.server_dir) as server:
                if behaviour:
                    server.set(name, **behaviour)
                inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"), "NameOfUpdateFile": name,
                                 "ShutDownMethod": "Using WM_CLOSE", "RestartProcess": "1"})
                inst.start_app()
                boxes = self.run_agent(inst)
                if box is None:
                    self.assertEqual(boxes.texts(), [])
                    self.assertIn("Download error: ", inst.log_text())
                else:
                    self.assertEqual(len(boxes.texts()), 1, boxes.texts())
                    self.assertIn(box, boxes.texts()[0])
                    self.assertIn("ERROR: ", inst.log_text())
                self.assertFalse(os.path.exists(report))
                # Nothing under the setup's name; a cut transfer may leave its
                # working file (name + "." + number) for the next attempt.
                self.assertNotIn(name, os.listdir(inst.folder))
                for f in os.listdir(inst.folder):
                    if f.startswith(name):
                        self.assertRegex(f, r"^%s\.\d+$" % re.escape(name))
                self.assertEqual(inst.original_value("VersionOriginal"), "1")
                # The program was never asked to close.
                self.assertEqual([e for e in inst.app_lines() if e.startswith("WM_")], [])
                self.assertIn("PerformAutoUpdate() - END    Result=FALSE", inst.log_text())


class FailedDownloadTold(UpdateScenario):
    def test_user_who_was_asked_is_told_why(self):
        # With the question before the download, a failed download is shown:
        # s5 for an HTTP address, s4 for a drive folder.
        with open(os.path.join(self.server_dir, "Cut.exe"), "wb") as f:
            f.write(b"MZ" + b"x" * 200000)
        folder = updatekit.prefix_path("Kx Empty Updates %d" % os.getpid())
        os.makedirs(folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, folder, True)
        for kind in ("http", "folder"):
            with self.subTest(kind=kind), self.installed(app_mode="close") as inst, \
                    httpserver.TestHttpServer(self.server_dir) as server:
                server.set("Cut.exe", drop_after=50000)
                base = server.url("/").rstrip("/") if kind == "http" else updatekit.windows_of(folder)
                inst.write_info({"DownloadURL_UPDATE": base, "NameOfUpdateFile": "Cut.exe",
                                 "ShutDownMethod": "Using WM_CLOSE", "RequestConfirmationBeforeDownload": "1"})
                inst.start_app()
                boxes = self.run_agent(inst)
                shown = boxes.texts()
                self.assertEqual(len(shown), 2, shown)
                self.assertIn("Download of Acme App?", shown[0].replace("\r\n", ""))
                expected = "Unable to Download File!" if kind == "http" else "File not Found!"
                self.assertIn(expected, shown[1])
                self.assertIn("ATTENTION: ", inst.log_text())
                self.assertEqual([e for e in inst.app_lines() if e.startswith("WM_")], [])
                self.assertEqual(inst.original_value("VersionOriginal"), "1")


class AbortedDownload(UpdateScenario):
    def test_user_stops_a_slow_download(self):
        # After the question, the agent window shows the download's progress;
        # closing it stops the download, and the user is told so (s3).
        with open(os.path.join(self.server_dir, "Slow.exe"), "wb") as f:
            f.write(b"MZ" + b"s" * 400000)
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            server.set("Slow.exe", trickle=(4096, 0.2))
            inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"), "NameOfUpdateFile": "Slow.exe",
                             "ShutDownMethod": "Using WM_CLOSE", "RequestConfirmationBeforeDownload": "1"})
            inst.start_app()
            agent = inst.start_agent()
            question = setupkit.msgbox("info", wait=90)
            self.assertIn("Download of Acme App?", question["text"].replace("\r\n", ""))
            setupkit.msgbox("click", "0")
            # Closed once the bytes flow (a close before the download starts is
            # forgotten when the download begins).
            self.assertTrue(kxtest.wait_until(lambda: server.bytes_sent > 20000, 60))
            closer = kxtest.run_wine([kxtest.fixture("window_probe.exe"), "close", ".AutoUpdate.X_AcmeAgent", "1", "60"],
                                     timeout=120)
            self.assertEqual(closer.returncode, 0, closer.stdout)
            told = setupkit.msgbox("info", wait=90)
            self.assertIn("File Download Aborted!", told["text"])
            setupkit.msgbox("click", "0")
            self.assertEqual(updatekit.wait_agent(agent), 0)
            self.assertIn("ATTENTION: File Download Aborted!", inst.log_text())
            self.assertNotIn("Slow.exe", os.listdir(inst.folder))
            self.assertEqual([e for e in inst.app_lines() if e.startswith("WM_")], [])
            self.assertEqual(inst.original_value("VersionOriginal"), "1")


class Confirmations(UpdateScenario):
    def test_questions_and_notices(self):
        # (settings, answers by text fragment (1 = No), texts of the boxes in
        #  order, whether the update ran)
        cases = [
            ({"RequestConfirmationBeforeDownload": "1"}, {"Download": 1},
             ["Download of Acme App?Then it installs at once."], False),
            ({"RequestConfirmationBeforeDownload": "1", "RequestConfirmationBeforeInstall": "1"}, {},
             ["Download of Acme App?You will be asked before it installs.", "Install the update of Acme App now?"],
             True),
            ({"RequestConfirmationBeforeInstall": "1"}, {"Install": 1},
             ["Install the update of Acme App now?"], False),
            ({"RequestConfirmationBeforeDownload": "1", "RequestConfirmationBeforeDownloadForce": "1",
              "RequestConfirmationBeforeInstall": "1", "RequestConfirmationBeforeInstallForce": "1"}, {},
             ["Download of Acme App?FORCED download, asks before install.", "FORCED install of Acme App."], True),
            ({"InformFinish": "1", "RestartProcess": "1"}, {"up to date": 1},
             ["Acme App is up to date.Start it again?"], True),
        ]
        for settings, answers, texts, updated in cases:
            with self.subTest(settings=settings), self.installed(app_mode="close") as inst, \
                    httpserver.TestHttpServer(self.server_dir) as server:
                setup, report = updatekit.build_update_setup(self.work)
                info = {"DownloadURL_UPDATE": server.url("/").rstrip("/"), "NameOfUpdateFile": "AcmeUpdate2.exe",
                        "ShutDownMethod": "Using WM_CLOSE"}
                info.update(settings)
                inst.write_info(info)
                inst.start_app()
                boxes = self.run_agent(inst, answers)
                shown = [t.replace("\r", "").replace("\n", "") for t in boxes.texts()]
                self.assertEqual(len(shown), len(texts), shown)
                for got, expected in zip(shown, texts):
                    self.assertIn(expected, got)
                self.assertEqual(os.path.exists(report), updated)
                self.assertEqual(inst.original_value("VersionOriginal"), "2" if updated else "1")
                # A declined download fetched nothing; a declined install left no setup behind.
                self.assertFalse(os.path.exists(os.path.join(inst.folder, "AcmeUpdate2.exe")))
                if "Download" in answers:
                    self.assertEqual(server.requests_for("AcmeUpdate2.exe"), [])
                if updated and "up to date" in answers:
                    # The user said no to the restart.
                    self.assertEqual(len(app_events(inst, "START")), 1)
                if report and os.path.exists(report):
                    os.remove(report)

    def test_message_box_method_asks_until_the_program_is_closed(self):
        setup, report = updatekit.build_update_setup(self.work)
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/"), "NameOfUpdateFile": "AcmeUpdate2.exe",
                             "ShutDownMethod": "Issue a Message Box", "RestartProcess": "1"})
            inst.start_app()
            agent = inst.start_agent()
            first = setupkit.msgbox("info", wait=90)
            self.assertIn("Please close App.exe to go on.", first["text"])
            setupkit.msgbox("click", "0")
            # The program still runs: the box comes again.
            second = setupkit.msgbox("info", wait=30)
            self.assertIn("Please close App.exe to go on.", second["text"])
            kxtest.run_wine(["taskkill", "/IM", "App.exe"], timeout=60)
            self.assertTrue(kxtest.wait_until(lambda: app_events(inst, "END"), 30), inst.app_lines())
            setupkit.msgbox("click", "0")
            self.assertEqual(updatekit.wait_agent(agent), 0)
            self.assert_updated(inst, report, restarted=True)

if __name__ == "__main__":
    unittest.main()
