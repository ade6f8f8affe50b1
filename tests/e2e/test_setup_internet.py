"""An internet setup: a small web stub (kxpack --internet-setup) fetches the
full setup from a local HTTP server (or takes the file lying beside it),
accepts it only with the same secret token, runs it and deletes what it
downloaded. Errors and the download question reach the user through the
stub's message box."""
import os
import shutil
import tempfile
import unittest

import httpserver
import kxtest
import setupkit

TOKEN = "acme-setup-secret"
SIZE = 10949323  # announced in the download list; shown as 10.4 MB


def download_list(base, name, token=TOKEN):
    return "|%s|%s|0|%s|%d|" % (base, name, token, SIZE)


class InternetSetupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-e2e-inet-")
        cls.served = os.path.join(cls.root, "served")
        os.makedirs(cls.served)
        cls.server = httpserver.TestHttpServer(cls.served, lifetime=900).start()
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        # The full setup, carrying the demo engine (it lists the files beside it).
        cls.full = os.path.join(cls.served, "AcmeFull.exe")
        setupkit.build_setup(cls.root, cls.full, "Engine.exe*/quiet", engine=setupkit.DEMO_ENGINE,
                             extra=["--download", download_list(cls.base, "AcmeFull.exe")])
        # The same setup, but the server breaks the connection after 4000 bytes.
        shutil.copy2(cls.full, os.path.join(cls.served, "Broken.exe"))
        cls.server.set("Broken.exe", drop_after=4000)
        # A setup of another product, with its own token.
        setupkit.build_setup(cls.root, os.path.join(cls.served, "Foreign.exe"), "Engine.exe*/quiet",
                             engine=setupkit.DEMO_ENGINE,
                             extra=["--download", download_list(cls.base, "Foreign.exe", "other-secret")])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def web_stub(self, folder, name, *extra):
        stub = os.path.join(folder, "AcmeWeb.exe")
        setupkit.kxpack_build("--out", stub, "--internet-setup", "--download", download_list(self.base, name),
                              *extra)
        return stub

    def downloaded(self, name):
        return os.path.join(setupkit.wine_temp_dir(), name)

    def test_downloaded_setup_with_the_token_runs_hidden_and_is_deleted(self):
        """With "/hide" the download question is not asked; an agent copy is
        written from the web stub beside the extracted files."""
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            stub = self.web_stub(folder, "AcmeFull.exe", "--ask-before-download", "--make-agent-copy",
                                 "--agent-list", "|http://127.0.0.1:9/|Acme.info|AcmeAgent.exe||0|")
            before = len(self.server.requests_for("AcmeFull.exe"))
            run = kxtest.run_wine([stub, "/hide", "/REPORT=" + kxtest.win_path(report), "/EXIT=9"], cwd=folder,
                                  timeout=180)
            self.assertEqual(run.returncode, 9, "the engine's exit code is the web stub's")
            self.assertGreater(len(self.server.requests_for("AcmeFull.exe")), before, "nothing was downloaded")
            r = setupkit.read_report(report)
            self.assertIsNotNone(r, "the downloaded setup was not run")
            self.assertEqual(r["ShowWindow"], "0")
            self.assertEqual(r["OriginExe"], kxtest.win_path(stub))
            files = {f.split("|")[0]: int(f.split("|")[1]) for f in r["File"]}
            self.assertEqual(files.get("AcmeAgent.exe"), os.path.getsize(stub), "no agent copy of the web stub")
            self.assertIn("Engine.exe", files)
            self.assertFalse(os.path.exists(self.downloaded("AcmeFull.exe")), "the downloaded setup was kept")
            self.assertFalse(os.path.exists(setupkit.linux_path(setupkit.temp_folder_of(r["Engine"]))))

    def test_setup_file_beside_the_stub_is_used_directly_and_kept(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            stub = self.web_stub(folder, "AcmeFull.exe")
            beside = os.path.join(folder, "AcmeFull.exe")
            shutil.copy2(self.full, beside)
            before = len(self.server.requests)
            run = kxtest.run_wine([stub, "/REPORT=" + kxtest.win_path(report), "/EXIT=2"], cwd=folder, timeout=180)
            self.assertEqual(run.returncode, 2)
            self.assertEqual(len(self.server.requests), before, "the stub downloaded although the file was there")
            self.assertIsNotNone(setupkit.read_report(report), "the setup beside the stub was not run")
            self.assertTrue(os.path.exists(beside), "the setup beside the stub was deleted")

    def test_refused_and_broken_downloads_show_their_error_start_nothing_and_leave_no_file(self):
        cases = [
            # (file name on the server, expected text after the caption)
            ("Foreign.exe", "Bad Secret Token!"),
            ("Broken.exe", "Broken.exe --- Incomplete download (4000 of %d bytes)" % os.path.getsize(self.full)),
            ("Missing.exe", "404 File Not Found...\r\n\r\nURL:  %s/Missing.exe.\r\n\r\n"
                            "Please make sure the file is available and access is allowed to this file." % self.base),
        ]
        for name, text in cases:
            with self.subTest(name=name), kxtest.temp_dir() as folder:
                report = os.path.join(folder, "report.txt")
                stub = self.web_stub(folder, name)
                proc = kxtest.start_wine([stub, "/REPORT=" + kxtest.win_path(report)], cwd=folder)
                try:
                    box = setupkit.msgbox("info")
                    try:
                        self.assertEqual(box["title"], "Error")
                        self.assertEqual(box["text"].rstrip("\r\n"), "ERROR\r\n\r\n" + text)
                    finally:
                        setupkit.msgbox("click", "0")
                    self.assertEqual(setupkit.wait_exit(proc), 0)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertTrue(self.server.requests_for(name), "nothing was downloaded")
                self.assertIsNone(setupkit.read_report(report), "a refused setup was run")
                self.assertFalse(os.path.exists(self.downloaded(name)), "the refused download was kept")

    def test_download_question_shows_the_size_and_no_ends_quietly(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            stub = self.web_stub(folder, "AcmeFull.exe", "--ask-before-download")
            before = len(self.server.requests)
            proc = kxtest.start_wine([stub, "/REPORT=" + kxtest.win_path(report)], cwd=folder)
            try:
                box = setupkit.msgbox("info")
                try:
                    self.assertEqual(box["title"], "Confirm")
                    self.assertEqual(box["text"].rstrip("\r\n"),
                                     "CONFIRM\r\n\r\nINTERNET DOWNLOAD\r\n\r\nKorvex will download the Setup File from "
                                     "the Internet...\r\nPlease make sure your Internet connection is properly set."
                                     "\r\n\r\nContinue with Setup?\r\n\r\nSize: 10.4 MB")
                    self.assertEqual([b["caption"] for b in box["buttons"]], ["&Yes", "&No"])
                finally:
                    setupkit.msgbox("click", "1")  # No
                # An error box after No would keep the stub from ending.
                self.assertEqual(setupkit.wait_exit(proc), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertEqual(len(self.server.requests), before, "the stub downloaded after No")
            self.assertIsNone(setupkit.read_report(report))


if __name__ == "__main__":
    unittest.main()
