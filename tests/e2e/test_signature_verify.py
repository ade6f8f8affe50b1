"""The stub's signature check with Wine's real bcrypt.dll, against keys and
signatures made by kxpack keygen/sign (OpenSSL) on the host.

The fixture verify_signature.exe calls the verifier the agent and the setup
stub use and prints its verdict and the file's SHA-256 (with the number of
pieces the file was read in).
"""
import base64
import hashlib
import os
import subprocess
import unittest

import kxtest

KXPACK = os.path.join(kxtest.HOST_BIN, "kxpack")


def kxpack(*args):
    r = subprocess.run([KXPACK, *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("kxpack %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


class SignatureVerifyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = kxtest.temp_dir("kx-sig-")
        cls.dir = cls._dir.__enter__()
        cls.key = os.path.join(cls.dir, "publisher.pem")
        cls.public = kxpack("keygen", "--out", cls.key)
        cls.other_key = os.path.join(cls.dir, "other.pem")
        cls.other_public = kxpack("keygen", "--out", cls.other_key)
        # 200 000 bytes: four pieces of the verifier's 64 KiB reads.
        cls.data = bytes((i * 13 + 5) & 0xFF for i in range(200000))
        cls.file = cls.write("Update.exe", cls.data)
        cls.signature = kxpack("sign", "--key", cls.key, cls.file)

    @classmethod
    def tearDownClass(cls):
        cls._dir.__exit__(None, None, None)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def verify(self, public, signature, path):
        run = kxtest.run_wine([kxtest.fixture("verify_signature.exe"), public, signature, kxtest.win_path(path)])
        lines = run.stdout.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 2, run.stdout + run.stderr[-2000:])
        return run.returncode, lines[0], lines[1]

    def test_right_key_verifies_and_the_digest_is_the_files(self):
        code, verdict, digest = self.verify(self.public, self.signature, self.file)
        self.assertEqual((code, verdict), (0, "Verified"))
        self.assertEqual(digest, hashlib.sha256(self.data).hexdigest() + " 4")

    def test_empty_file_signed_verifies(self):
        empty = self.write("Empty.bin", b"")
        code, verdict, digest = self.verify(self.public, kxpack("sign", "--key", self.key, empty), empty)
        self.assertEqual((code, verdict), (0, "Verified"))
        self.assertEqual(digest, hashlib.sha256(b"").hexdigest() + " 0")

    def test_refusals(self):
        changed = bytearray(self.data)
        changed[199999] ^= 0x80  # the last byte, in the last piece
        changed_file = self.write("Changed.exe", bytes(changed))
        longer_file = self.write("Longer.exe", self.data + b"\0")
        garbled = self.signature[:40] + "*" + self.signature[41:]
        off_curve = base64.b64encode(b"\x01" * 64).decode()
        flipped = bytearray(base64.b64decode(self.signature))
        flipped[63] ^= 0x01
        cases = [
            ("one byte changed", self.public, self.signature, changed_file, 1, "does not match"),
            ("one byte appended", self.public, self.signature, longer_file, 1, "does not match"),
            ("another key's signature", self.public, kxpack("sign", "--key", self.other_key, self.file),
             self.file, 1, "does not match"),
            ("checked with another public key", self.other_public, self.signature, self.file, 1, "does not match"),
            ("a bit of s changed", self.public, base64.b64encode(bytes(flipped)).decode(), self.file, 1,
             "does not match"),
            ("no signature", self.public, "", self.file, 2, "empty signature"),
            ("garbled signature line", self.public, garbled, self.file, 2, "not base64"),
            ("short signature", self.public, self.signature[:40], self.file, 2, "30 bytes instead of 64"),
            ("garbled key line", self.public[:-2] + "!!", self.signature, self.file, 2, "not base64"),
            ("file missing", self.public, self.signature, os.path.join(self.dir, "none.exe"), 2, "cannot open"),
        ]
        for name, public, signature, path, want_code, reason in cases:
            with self.subTest(name):
                code, verdict, _ = self.verify(public, signature, path)
                self.assertEqual(code, want_code, verdict)
                self.assertIn(reason, verdict)
        # A point that is not on the curve is never taken for a key.
        code, verdict, _ = self.verify(off_curve, self.signature, self.file)
        self.assertIn(code, (1, 2), verdict)
        self.assertNotEqual(verdict, "Verified")


if __name__ == "__main__":
    unittest.main()
