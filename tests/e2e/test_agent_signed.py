"""Signed updates under Wine: an installation whose ".original" file holds
[Security] UpdatePublicKey (a key line of kxpack keygen) accepts a fetched
update setup or inform file only when its token passes and the signature
line of the ".INFO" file (SignatureOfUpdateFile in [NewSetup],
SignatureOfInformFile in [AutoInform], made by kxpack sign) verifies through
Wine's bcrypt.dll. Everything else is treated like a foreign file: "Bad
Signature!", deleted, nothing run, the program never asked to close,
VersionOriginal unchanged. Without a key the token alone decides, and the
agent log says so for the file it fetched."""
import os
import subprocess
import tempfile
import shutil
import unittest

import httpserver
import kxtest
import setupkit
import updatekit
from test_agent_inform import probe, probe_result
from test_agent_update import BoxAnswerer, UpdateScenario, app_events

TOKEN_ONLY = "updates are accepted on the package token alone"


def kxpack(*args):
    r = subprocess.run([setupkit.KXPACK, *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("kxpack %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def set_public_key(inst, line):
    """Adds [Security] UpdatePublicKey to the installation's .original file."""
    with open(inst.original, "ab") as f:
        f.write(("\r\n[Security]\r\nUpdatePublicKey=%s\r\n" % line).encode("latin-1"))


class Keys:
    """The publisher's key pair and another one, made once."""
    folder = None

    @classmethod
    def make(cls):
        if cls.folder is None:
            cls.folder = tempfile.mkdtemp(prefix="kx-keys-")
            cls.key = os.path.join(cls.folder, "publisher.pem")
            cls.public = kxpack("keygen", "--out", cls.key)
            cls.other_key = os.path.join(cls.folder, "other.pem")
            kxpack("keygen", "--out", cls.other_key)
        return cls

    @classmethod
    def sign(cls, path, other=False):
        return kxpack("sign", "--key", cls.other_key if other else cls.key, path)


REFUSALS = ["one byte changed", "another key", "no signature", "garbled line"]


def refused_signature(case, path, offset):
    """The signature line of a refusal case for the file at `path` (which
    carries the right token); "one byte changed" flips the byte at `offset`
    after signing."""
    keys = Keys.make()
    if case == "no signature":
        return None
    if case == "another key":
        return keys.sign(path, other=True)
    line = keys.sign(path)
    if case == "garbled line":
        return line[:30] + "$" + line[31:]
    flip_byte(path, offset)
    return line


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        b = f.read(1)
        f.seek(offset)
        f.write(bytes([b[0] ^ 0x01]))


class SignedUpdateSetups(UpdateScenario):
    def offer(self, inst, server, name, signature):
        new_setup = {"DownloadURL_UPDATE": server.url("/").rstrip("/"), "NameOfUpdateFile": name,
                     "ShutDownMethod": "Using WM_CLOSE", "RestartProcess": "1"}
        if signature is not None:
            new_setup["SignatureOfUpdateFile"] = signature
        inst.write_info(new_setup)

    def assert_refused(self, inst, boxes, name, report):
        self.assertEqual(len(boxes.texts()), 1, boxes.texts())
        self.assertIn("Bad Signature!", boxes.texts()[0])
        log = inst.log_text()
        self.assertIn("ERROR: Bad Signature!", log)
        self.assertFalse(os.path.exists(report), "a refused update setup was run")
        self.assertNotIn(name, os.listdir(inst.folder))
        self.assertEqual(inst.original_value("VersionOriginal"), "1")
        self.assertEqual([e for e in inst.app_lines() if e.startswith("WM_")], [], "the program was asked to close")
        self.assertIn("PerformAutoUpdate() - END    Result=FALSE", log)

    def test_signed_update_runs(self):
        keys = Keys.make()
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            set_public_key(inst, keys.public)
            setup, report = updatekit.build_update_setup(self.work)
            self.offer(inst, server, "AcmeUpdate2.exe", keys.sign(setup))
            inst.start_app()
            self.run_agent(inst)
            self.assertIn("Signature of the update setup %s\\AcmeUpdate2.exe: verified" % inst.win, inst.log_text())
            self.assertNotIn(TOKEN_ONLY, inst.log_text())
            self.assert_updated(inst, report, restarted=True)

    def test_update_without_a_valid_signature_is_refused(self):
        for n, case in enumerate(REFUSALS):
            name = "Refused%d.exe" % n
            with self.subTest(case=case), self.installed(app_mode="close") as inst, \
                    httpserver.TestHttpServer(self.server_dir) as server:
                set_public_key(inst, Keys.make().public)
                setup, report = updatekit.build_update_setup(self.work, name=name)
                # A byte of the stub image: the token and the package still read.
                self.offer(inst, server, name, refused_signature(case, setup, 1000))
                inst.start_app()
                boxes = self.run_agent(inst)
                self.assertTrue(server.requests_for(name), "nothing was downloaded")
                self.assert_refused(inst, boxes, name, report)

    def test_key_that_does_not_parse_refuses_every_update(self):
        keys = Keys.make()
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            set_public_key(inst, keys.public[:40])
            setup, report = updatekit.build_update_setup(self.work)
            self.offer(inst, server, "AcmeUpdate2.exe", keys.sign(setup))
            inst.start_app()
            boxes = self.run_agent(inst)
            self.assertIn("UpdatePublicKey of the .original file does not parse", inst.log_text())
            self.assert_refused(inst, boxes, "AcmeUpdate2.exe", report)

    def test_without_a_key_the_token_decides_and_the_log_says_so(self):
        with self.installed(app_mode="close") as inst, httpserver.TestHttpServer(self.server_dir) as server:
            setup, report = updatekit.build_update_setup(self.work)
            self.offer(inst, server, "AcmeUpdate2.exe", None)
            inst.start_app()
            self.run_agent(inst)
            log = inst.log_text()
            # One check in this agent run, one file fetched: one line.
            self.assertEqual(log.count(TOKEN_ONLY), 1, log)
            self.assert_updated(inst, report, restarted=True)


class SignedInformFiles(unittest.TestCase):
    def setUp(self):
        self.work = self.enterContext(kxtest.temp_dir())
        self.server_dir = os.path.join(self.work, "server")
        os.makedirs(self.server_dir)

    def announce(self, inst, server, signature):
        path = os.path.join(self.server_dir, "news.txt")
        auto_inform = {"DownloadURL_INFORM": "", "NameOfInformFile": "news.txt"}
        if signature is not None:
            auto_inform["SignatureOfInformFile"] = signature
        inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/")}, general={"AutoInform": "1"},
                        auto_inform=auto_inform)
        return path

    def inform_file(self):
        path = os.path.join(self.server_dir, "news.txt")
        updatekit.write_inform_file(path, "Version 2 of Acme App is out.")
        return path

    def test_signed_inform_file_is_shown(self):
        keys = Keys.make()
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        set_public_key(inst, keys.public)
        with httpserver.TestHttpServer(self.server_dir) as server:
            self.announce(inst, server, keys.sign(self.inform_file()))
            agent = inst.start_agent()
            seen = probe_result(probe("close"))
            self.assertEqual(updatekit.wait_agent(agent), 0)
        self.assertEqual(seen.get("text"), "Version 2 of Acme App is out.", seen)
        self.assertIn("Signature of the inform file %s\\news.txt: verified" % inst.win, inst.log_text())
        self.assertEqual(inst.original_value("VersionOriginal"), "2")

    def test_inform_file_without_a_valid_signature_is_deleted_and_nothing_shown(self):
        for case in REFUSALS:
            with self.subTest(case=case):
                inst = updatekit.Installation()
                self.addCleanup(inst.remove)
                set_public_key(inst, Keys.make().public)
                with httpserver.TestHttpServer(self.server_dir) as server:
                    path = self.inform_file()
                    # A byte of the body: the token still reads.
                    signature = refused_signature(case, path, os.path.getsize(path) - 3)
                    self.announce(inst, server, signature)
                    with BoxAnswerer({}) as boxes:
                        self.assertEqual(updatekit.wait_agent(inst.start_agent()), 0)
                    self.assertTrue(server.requests_for("news.txt"))
                self.assertEqual(len(boxes.texts()), 1, boxes.texts())
                self.assertIn("Bad Signature!", boxes.texts()[0])
                self.assertIn("ERROR: Bad Signature!", inst.log_text())
                self.assertFalse(os.path.exists(os.path.join(inst.folder, "news.txt")))
                self.assertEqual(inst.original_value("VersionOriginal"), "1")


def tearDownModule():
    if Keys.folder:
        shutil.rmtree(Keys.folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
