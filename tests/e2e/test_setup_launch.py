"""A setup built by kxpack, run under Wine as a user runs it: the stub
extracts its package into the setup's temporary folder, starts the engine
with its command line, waits for it and for its dialog windows, hands the
engine's exit code on as its own and removes the temporary folder and the
run's atom. The engine is the fake engine fixture (or the demo engine), packed
as Engine.exe, reporting what it got."""
import os
import re
import time
import unittest

import kxtest
import setupkit

AGENT_LIST = "|http://127.0.0.1:9/|Acme.info|AcmeAgent.exe||0|"
# Item 1 with several dots: the ".original" file is named by the part before the first one.
AGENT_LIST_DOTS = "|http://127.0.0.1:9/|Acme.Setup.v2.info|AcmeAgent.exe||0|"


def make_shortcuts(folder, remove_startup, remove_check, info="Acme.info"):
    """Shortcut files and the ".original" / ".INFO" files beside the setup
    that name them and ask (or not) for their removal."""
    links = {}
    for name in ("startup.lnk", "check.lnk"):
        links[name] = os.path.join(folder, name)
        with open(links[name], "wb") as f:
            f.write(b"shortcut")
    setupkit.write_ini(os.path.join(folder, "Acme.original"), {
        "UnInstall": {"StartUpLink": kxtest.win_path(links["startup.lnk"]),
                      "CheckforNewUpdateLink": kxtest.win_path(links["check.lnk"])}})
    setupkit.write_ini(os.path.join(folder, info), {
        "NewSetup": {"RemoveStartUpShortcut": remove_startup, "RemoveCheckForNewUpdateShortcut": remove_check}})
    return links


class PlainSetupTest(unittest.TestCase):
    def test_engine_gets_the_exact_command_line_and_its_exit_code_becomes_the_stubs(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            setupkit.build_setup(folder, setup, "Engine.exe*/X /FX_REPORT=%s /FX_EXIT=7" % kxtest.win_path(report),
                                 extra=["--agent-list", AGENT_LIST_DOTS])
            links = make_shortcuts(folder, "1", "01", info="Acme.Setup.v2.info")

            run = kxtest.run_wine([setup, "/Y"], cwd=folder, timeout=120)
            self.assertEqual(run.returncode, 7, "the engine's exit code is the stub's")

            r = setupkit.read_report(report)
            self.assertIsNotNone(r, "the engine was not started")
            temp = setupkit.temp_folder_of(r["Engine"])
            self.assertEqual(temp.rsplit("_", 1)[1], str(setupkit.dos_time_tag(setup)),
                             "SETUP_n comes from the setup file's time")
            self.assertRegex(r["Tag"], r"^_\d+$")
            self.assertEqual(r["CommandLine"],
                             '%s\\Engine.exe /Y /X /FX_REPORT=%s /FX_EXIT=7 /TH_ID=%s /OriginExe="%s"'
                             % (temp, kxtest.win_path(report), r["Tag"], kxtest.win_path(setup)))
            self.assertEqual(r["CurrentDir"], kxtest.win_path(folder), "the engine runs in the stub's current folder")
            self.assertEqual(r["AtomAtStart"], "1", "the run's atom exists while the engine runs")

            self.assertFalse(os.path.exists(setupkit.linux_path(temp)), "the temporary folder is left")
            self.assertFalse(setupkit.atom_present(setupkit.ATOM_PREFIX + r["Tag"]), "the atom is left")
            # A completed run removes the shortcuts the ".INFO" file asks for ("1" exactly).
            self.assertFalse(os.path.exists(links["startup.lnk"]))
            self.assertTrue(os.path.exists(links["check.lnk"]))

    def test_engine_that_keeps_the_atom_did_not_complete_the_stub_removes_the_atom_and_keeps_shortcuts(self):
        """The engine also ends with 259, the value the system reports for a
        process still running: the stub sees the end all the same."""
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            setupkit.build_setup(folder, setup, "Engine.exe*/FX_REPORT=%s /FX_KEEP_ATOM /FX_EXIT=259"
                                 % kxtest.win_path(report), extra=["--agent-list", AGENT_LIST])
            links = make_shortcuts(folder, "1", "1")

            run = kxtest.run_wine([setup], cwd=folder, timeout=120)
            self.assertEqual(run.returncode, 259 & 0xFF)  # wine hands on the low 8 bits of an exit code
            r = setupkit.read_report(report)
            self.assertEqual(r["AtomRemoved"], "0")
            self.assertFalse(setupkit.atom_present(setupkit.ATOM_PREFIX + r["Tag"]), "the stub left its atom")
            self.assertTrue(os.path.exists(links["startup.lnk"]) and os.path.exists(links["check.lnk"]),
                            "shortcuts were removed after a run that did not complete")
            self.assertFalse(os.path.exists(setupkit.linux_path(setupkit.temp_folder_of(r["Engine"]))))


class ShowAndOriginTest(unittest.TestCase):
    def test_hidden_run_asks_nothing_shows_nothing_and_starts_the_engine_hidden(self):
        """The demo engine reports how it was asked to show itself and the files
        beside it. "/hide" with a package that always shows the temp notice:
        no question (it would block the run), no window, the engine hidden; a
        given "/OriginExe=" reaches the engine once. A visible run shows the
        window and the engine."""
        origin = "Z:\\elsewhere\\Setup.exe"
        cases = [
            # (stub arguments, kxpack options, window shown, engine show state, origin seen by the engine,
            #  files beside the engine)
            (["/hide", "/OriginExe=" + origin], ["--option", "show-temp-notice"], False, "0", origin,
             ["Engine.exe", "data\\readme.txt"]),
            ([], ["--make-agent-copy", "--agent-list", AGENT_LIST], True, "5", None,
             ["AcmeAgent.exe", "Engine.exe", "data\\readme.txt"]),
        ]
        for args, options, shown, show_state, given_origin, names in cases:
            with self.subTest(args=args), kxtest.temp_dir() as folder:
                report = os.path.join(folder, "report.txt")
                setup = os.path.join(folder, "Setup.exe")
                payload = setupkit.build_setup(folder, setup, "Engine.exe*/quiet", engine=setupkit.DEMO_ENGINE,
                                               extra=options)
                out = os.path.join(folder, "probe.txt")
                run = kxtest.run_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), "inspect",
                                       kxtest.win_path(setup)] + args + ["/REPORT=" + kxtest.win_path(report),
                                                                         "/EXIT=4"], timeout=180)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                with open(out, "rb") as f:
                    probe = dict(l.split(b"=", 1) for l in f.read().splitlines() if b"=" in l)
                self.assertEqual(probe[b"exit"], b"4", "the run did not end with the engine's exit code")
                if shown:
                    self.assertEqual(probe[b"shown.visible"], b"1")
                    self.assertEqual(probe[b"shown.child0.text"], b"Extracting Files...")
                else:
                    self.assertEqual(probe.get(b"shown.none"), b"1", "a hidden run showed its window")

                r = setupkit.read_report(report)
                self.assertIsNotNone(r, "the engine was not started")
                self.assertEqual(r["ShowWindow"], show_state)
                self.assertEqual(r["CommandLine"].count("/OriginExe="), 1)
                self.assertEqual(r["OriginExe"], given_origin or kxtest.win_path(setup))
                # Every file was extracted with its size and time (and the agent
                # executable written beside them when the package asks for it).
                files = {f.split("|")[0]: f.split("|")[1:] for f in r["File"]}
                self.assertEqual(sorted(files), names)
                self.assertEqual(int(files["Engine.exe"][0]), os.path.getsize(setupkit.DEMO_ENGINE))
                readme = os.path.join(payload, "data", "readme.txt")
                self.assertEqual(int(files["data\\readme.txt"][0]), os.path.getsize(readme))
                self.assertEqual(files["data\\readme.txt"][1],
                                 time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(readme))))


class DialogWaitTest(unittest.TestCase):
    def test_engine_dialog_left_open_keeps_the_stub_waiting_until_it_closes(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            setupkit.build_setup(folder, setup, "Engine.exe*/FX_REPORT=%s /FX_EXIT=3 /FX_DIALOG_DETACHED_MS=6000"
                                 % kxtest.win_path(report))
            proc = kxtest.start_wine([setup], cwd=folder)
            try:
                self.assertTrue(kxtest.wait_until(
                    lambda: "ExitCode" in (setupkit.read_report(report) or {}), 90), "the engine did not end")
                engine_end = time.monotonic()
                temp = setupkit.linux_path(setupkit.temp_folder_of(setupkit.read_report(report)["Engine"]))
                time.sleep(3.5)
                # The engine has ended, its dialog is still open: the stub waits, its
                # window hidden, and keeps its folder.
                self.assertIsNone(proc.poll(), "the stub ended while the engine's dialog was open")
                self.assertTrue(os.path.isdir(temp))
                state = kxtest.run_wine([kxtest.fixture("window_probe.exe"), "state", kxtest.win_path(setup)])
                self.assertEqual(state.stdout.strip(), b"hidden")
                self.assertEqual(setupkit.wait_exit(proc), 3)
                self.assertGreaterEqual(time.monotonic() - engine_end, 5.5)
                self.assertFalse(os.path.exists(temp))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()


class QuestionsAndErrorsTest(unittest.TestCase):
    def test_temp_notice_shows_drive_and_sizes_and_no_ends_the_run_quietly(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            payload = setupkit.build_setup(folder, setup, "Engine.exe*/FX_REPORT=%s" % kxtest.win_path(report),
                                           extra=["--option", "show-temp-notice"])
            # Drive C: of the prefix has 4096-byte clusters: each file rounded up to them.
            required = sum(-(-os.path.getsize(os.path.join(d, f)) // 4096) * 4096
                           for d, _, names in os.walk(payload) for f in names)
            proc = kxtest.start_wine([setup], cwd=folder)
            try:
                box = setupkit.msgbox("info")
                self.assertEqual(box["title"], "Confirm")
                self.assertEqual([b["caption"] for b in box["buttons"]], ["&Yes", "&No"])
                m = re.fullmatch(r"CONFIRM\r\n\r\n"
                                 r"Korvex will extract files to your Temp Drive \(C:\)\r\n\r\n"
                                 r"Estimated space required on your Temp drive is: \t  (\S+) MB\r\n"
                                 r"Free space available on your Temp drive is: \t  (\S+) MB\r\n\r\n"
                                 r"Continue with Setup\?\r\n\r\n", box["text"])
                self.assertIsNotNone(m, box["text"])
                self.assertEqual(m.group(1), "%.3f" % (required / 1048576.0))  # below 1 MB: three decimals
                st = os.statvfs(setupkit.linux_path("C:\\"))
                free_mb = st.f_bavail * st.f_frsize / 1048576.0
                self.assertRegex(m.group(2), r"^\d+\.\d$" if free_mb > 10 else r"^\d+\.\d+$")
                self.assertAlmostEqual(float(m.group(2)), free_mb, delta=max(free_mb * 0.02, 50))

                self.assertEqual(setupkit.msgbox("click", "1"), 0)  # No
                self.assertEqual(setupkit.wait_exit(proc), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            # (An error box after No would have kept the stub from ending.)
            self.assertFalse(os.path.exists(report), "the engine was started after No")

    def test_damaged_volume_shows_bad_crc_also_in_a_hidden_run_and_starts_nothing(self):
        """Volumes of at most 48 KiB carry a real checksum: one changed byte in
        the second volume fails it after the first was extracted. The run is
        hidden ("/hide"): errors are shown all the same."""
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "disk", "Setup.exe")
            setupkit.build_setup(folder, setup, "Engine.exe*/FX_REPORT=%s" % kxtest.win_path(report),
                                 extra=["--volume-size", "48K"])
            with open(setup + ".002", "r+b") as f:
                f.seek(20000)
                byte = f.read(1)
                f.seek(20000)
                f.write(bytes([byte[0] ^ 0x5A]))

            run = kxtest.run_wine([setup, "/hide"], cwd=folder, timeout=120)
            self.assertEqual(run.returncode, 0)  # the disk's stub only restarts its copy
            box = setupkit.msgbox("info")
            try:
                self.assertEqual(box["title"], "Error")
                self.assertEqual(box["text"].rstrip("\r\n"), "ERROR\r\n\r\nBad CRC!\r\nThis indicates that your "
                                                              "setup file might be corrupted...")
                self.assertEqual([b["caption"] for b in box["buttons"]], ["&OK"])
                # The span copy runs from the setup's temporary folder and shows the error.
                copy_folder = os.path.join(setupkit.wine_temp_dir(), "SETUP_%d" % setupkit.dos_time_tag(setup))
                self.assertTrue(os.path.isdir(copy_folder))
            finally:
                self.assertEqual(setupkit.msgbox("click", "0"), 0)
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(copy_folder), 60),
                            "the span copy did not end and remove its folder")
            self.assertFalse(os.path.exists(report), "the engine was started from a damaged package")


class ClosedWindowTest(unittest.TestCase):
    def test_window_closed_before_extraction_starts_nothing(self):
        """The user closes the stub window as soon as it shows (the first close
        request only stops a download, the second closes): nothing is extracted,
        the engine is not started and the temporary folder goes."""
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            setupkit.build_setup(folder, setup, "Engine.exe*/FX_REPORT=%s /FX_EXIT=5" % kxtest.win_path(report))
            proc = kxtest.start_wine([setup], cwd=folder)
            try:
                run = kxtest.run_wine([kxtest.fixture("window_probe.exe"), "close", kxtest.win_path(setup), "2"],
                                      timeout=120)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertEqual(setupkit.wait_exit(proc), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertIsNone(setupkit.read_report(report), "the engine was started after the window was closed")
            folder_name = "SETUP_%d" % setupkit.dos_time_tag(setup)
            self.assertFalse(os.path.exists(os.path.join(setupkit.wine_temp_dir(), folder_name)))


if __name__ == "__main__":
    unittest.main()


class WriteFailureTest(unittest.TestCase):
    def test_a_file_that_cannot_be_written_is_reported_and_nothing_is_started(self):
        """A package whose entry "docs" would be written over the folder "docs"
        that an earlier entry made: the write fails, the user sees the file
        named, and the engine is not started with a file missing."""
        import struct
        import zlib
        import test_extract as base
        import test_extract_hostile as craft

        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup = os.path.join(folder, "Setup.exe")
            with open(kxtest.STUB, "rb") as f:
                stub = f.read()
            with open(setupkit.FAKE_ENGINE, "rb") as f:
                engine = f.read()
            main = ("Engine.exe*/FX_REPORT=%s" % kxtest.win_path(report)).encode()
            entries = [craft.stored(craft.content(b"docs\\guide.txt", b"guide")),
                       craft.stored(craft.content(b"docs", b"a file where a folder is")),
                       craft.compressed(craft.content(main, engine))]
            blocks = (b"|English|", b"|http://|.info|.exe||0|")
            body = stub + b"".join(craft.raw_block(b) for b in blocks) + b"".join(entries)
            trailer = base.TRAILER.pack(1, len(blocks), 0, len(stub), len(entries), craft.MAGIC, 1234, bytes(8),
                                        *([0] * 9), 0, 0, 0, 0, 0, 0, 74)
            data = bytearray(body + trailer)
            data[248:256] = struct.pack("<II", 0, len(data))
            with open(setup, "wb") as f:
                f.write(data)

            proc = kxtest.start_wine([setup], cwd=folder)
            try:
                box = setupkit.msgbox("info")
                try:
                    self.assertIn("Unable to save Extracted File!", box["text"])
                    self.assertIn("\\docs", box["text"])
                finally:
                    self.assertEqual(setupkit.msgbox("click", "0"), 0)
                self.assertEqual(setupkit.wait_exit(proc), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertFalse(os.path.exists(report), "the engine was started with a file missing")
