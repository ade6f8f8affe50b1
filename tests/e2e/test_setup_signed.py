"""An internet setup that asks for a signed setup file: the web stub is built
with --setup-public-key and runs the fetched setup file only when FILE.sig
beside it (on the server, or in the folder of a setup file found locally)
verifies with that key, through Wine's own bcrypt.dll. Keys and signatures
come from kxpack keygen/sign."""
import os
import shutil
import subprocess
import tempfile
import unittest

import httpserver
import kxtest
import setupkit

TOKEN = "acme-setup-secret"


def kxpack(*args):
    r = subprocess.run([setupkit.KXPACK, *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("kxpack %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def download_list(base, name):
    return "|%s|%s|0|%s|0|" % (base, name, TOKEN)


class SignedInternetSetupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-e2e-signed-")
        cls.served = os.path.join(cls.root, "served")
        os.makedirs(cls.served)
        cls.server = httpserver.TestHttpServer(cls.served, lifetime=900).start()
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.key = os.path.join(cls.root, "publisher.pem")
        cls.public = kxpack("keygen", "--out", cls.key)
        other_key = os.path.join(cls.root, "other.pem")
        kxpack("keygen", "--out", other_key)

        cls.full = os.path.join(cls.root, "AcmeFull.exe")
        setupkit.build_setup(cls.root, cls.full, "Engine.exe*/quiet", engine=setupkit.DEMO_ENGINE,
                             extra=["--download", download_list(cls.base, "x")])
        with open(cls.full, "rb") as f:
            data = f.read()
        cls.signature = kxpack("sign", "--key", cls.key, cls.full)
        changed = bytearray(data)
        changed[1000] ^= 0x01  # in the stub image: token and package still read as before

        def serve(name, content, sig):
            with open(os.path.join(cls.served, name), "wb") as f:
                f.write(content)
            if sig is not None:
                with open(os.path.join(cls.served, name + ".sig"), "w") as f:
                    f.write(sig + "\n")

        serve("Signed.exe", data, cls.signature)
        serve("Changed.exe", bytes(changed), cls.signature)
        serve("OtherKey.exe", data, kxpack("sign", "--key", other_key, cls.full))
        serve("Unsigned.exe", data, None)
        serve("Garbled.exe", data, cls.signature[:20] + "#" + cls.signature[21:])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def web_stub(self, folder, name, *extra):
        stub = os.path.join(folder, "AcmeWeb.exe")
        setupkit.kxpack_build("--out", stub, "--internet-setup", "--download", download_list(self.base, name),
                              "--setup-public-key", self.public, *extra)
        return stub

    def run_refused(self, stub, folder, report):
        """Runs the web stub, expects the "Bad Signature!" error box and no engine."""
        proc = kxtest.start_wine([stub, "/REPORT=" + kxtest.win_path(report)], cwd=folder)
        try:
            box = setupkit.msgbox("info")
            try:
                self.assertEqual(box["title"], "Error")
                self.assertEqual(box["text"].rstrip("\r\n"), "ERROR\r\n\r\nBad Signature!")
            finally:
                setupkit.msgbox("click", "0")
            self.assertEqual(setupkit.wait_exit(proc), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertIsNone(setupkit.read_report(report), "a refused setup was run")

    def test_package_keeps_the_five_items_and_adds_the_key(self):
        with kxtest.temp_dir() as folder:
            info = subprocess.run([setupkit.KXPACK, "info", self.web_stub(folder, "Signed.exe")],
                                  capture_output=True, text=True).stdout
            self.assertIn("  SetupFileName: Signed.exe\n  AlwaysDownload: 0\n", info)
            self.assertIn("  SetupFileSize: 0\n  SetupPublicKey: %s\n" % self.public, info)

    def test_signed_download_runs_and_is_deleted(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            stub = self.web_stub(folder, "Signed.exe")
            run = kxtest.run_wine([stub, "/hide", "/REPORT=" + kxtest.win_path(report), "/EXIT=7"], cwd=folder,
                                  timeout=180)
            self.assertEqual(run.returncode, 7, "the signed setup did not run")
            self.assertIsNotNone(setupkit.read_report(report))
            self.assertTrue(self.server.requests_for("Signed.exe.sig"), "the signature was not fetched")
            self.assertFalse(os.path.exists(os.path.join(setupkit.wine_temp_dir(), "Signed.exe")))

    def test_refused_downloads_run_nothing_and_leave_no_file(self):
        for name in ("Changed.exe", "OtherKey.exe", "Unsigned.exe", "Garbled.exe"):
            with self.subTest(name=name), kxtest.temp_dir() as folder:
                report = os.path.join(folder, "report.txt")
                self.run_refused(self.web_stub(folder, name), folder, report)
                self.assertTrue(self.server.requests_for(name), "nothing was downloaded")
                self.assertFalse(os.path.exists(os.path.join(setupkit.wine_temp_dir(), name)),
                                 "the refused download was kept")

    def test_setup_file_beside_the_stub_needs_its_signature_file_too(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            stub = self.web_stub(folder, "Local.exe")
            beside = os.path.join(folder, "Local.exe")
            shutil.copy2(self.full, beside)
            # Without Local.exe.sig: refused, and the user's file stays.
            self.run_refused(stub, folder, report)
            self.assertTrue(os.path.exists(beside))
            with open(beside + ".sig", "w") as f:
                f.write(self.signature + "\r\n")
            before = len(self.server.requests)
            run = kxtest.run_wine([stub, "/hide", "/REPORT=" + kxtest.win_path(report), "/EXIT=4"], cwd=folder,
                                  timeout=180)
            self.assertEqual(run.returncode, 4)
            self.assertIsNotNone(setupkit.read_report(report))
            self.assertEqual(len(self.server.requests), before, "the stub downloaded although the file was there")
            self.assertTrue(os.path.exists(beside))

    def test_a_key_that_is_no_point_of_the_curve_refuses_even_a_signed_file(self):
        with kxtest.temp_dir() as folder:
            # A line that does not parse never gets into a package.
            r = subprocess.run([setupkit.KXPACK, "build", "--quiet", "--stub", kxtest.STUB, "--out",
                                os.path.join(folder, "x.exe"), "--internet-setup", "--download",
                                download_list(self.base, "Signed.exe"), "--setup-public-key", "AAAA"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn("setup public key", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "x.exe")))
            # 64 bytes that are no point of P-256: the system refuses the key.
            stub = self.web_stub(folder, "Signed.exe")
            setupkit.kxpack_build("--out", stub, "--internet-setup", "--download", download_list(self.base, "Signed.exe"),
                                  "--setup-public-key", "AQEB" * 21 + "AQ==")
            self.run_refused(stub, folder, os.path.join(folder, "report.txt"))

if __name__ == "__main__":
    unittest.main()
