"""kxpack keygen and kxpack sign, checked with OpenSSL's own command line.

The public key line (base64 of X||Y) and the signature line (base64 of r||s)
are converted here into the forms the openssl tool reads (SubjectPublicKeyInfo
and a DER sequence of two integers), and `openssl dgst -verify` decides.
Needs KX_HOST_BIN (the folder that holds kxpack) and the openssl program.
"""
import base64
import os
import stat
import subprocess
import tempfile
import unittest

BIN = os.environ.get("KX_HOST_BIN", "")
KXPACK = os.path.join(BIN, "kxpack")
# SubjectPublicKeyInfo of an id-ecPublicKey on prime256v1, up to the point.
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")


def kxpack(*args):
    return subprocess.run([KXPACK, *args], capture_output=True, text=True)


def openssl(*args):
    return subprocess.run(["openssl", *args], capture_output=True)


def der_int(b):
    b = b.lstrip(b"\0") or b"\0"
    if b[0] & 0x80:
        b = b"\0" + b
    return bytes([2, len(b)]) + b


def der_signature(rs):
    body = der_int(rs[:32]) + der_int(rs[32:])
    return bytes([0x30, len(body)]) + body


class KeygenAndSign(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kxkeys")
        self.key = os.path.join(self.dir, "publisher.pem")
        r = kxpack("keygen", "--out", self.key)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.public_line = r.stdout.strip()
        self.payload = os.path.join(self.dir, "Update.exe")
        with open(self.payload, "wb") as f:
            f.write(bytes((i * 7 + 3) & 0xFF for i in range(200000)))  # more than one read piece

    def path(self, name):
        return os.path.join(self.dir, name)

    def public_key_file(self, line):
        xy = base64.b64decode(line, validate=True)
        self.assertEqual(len(xy), 64)
        p = self.path("pub%d.der" % len(os.listdir(self.dir)))
        with open(p, "wb") as f:
            f.write(P256_SPKI_PREFIX + b"\x04" + xy)
        return p

    def sign(self, key, file):
        r = kxpack("sign", "--key", key, file)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 1, r.stdout)
        return lines[0]

    def openssl_verifies(self, public_line, signature_line, file):
        rs = base64.b64decode(signature_line, validate=True)
        self.assertEqual(len(rs), 64)
        sig = self.path("sig%d.der" % len(os.listdir(self.dir)))
        with open(sig, "wb") as f:
            f.write(der_signature(rs))
        r = openssl("dgst", "-sha256", "-verify", self.public_key_file(public_line), "-keyform", "DER",
                    "-signature", sig, file)
        self.assertIn(r.stdout.strip(), (b"Verified OK", b"Verification failure"), r.stderr)
        return r.returncode == 0 and r.stdout.strip() == b"Verified OK"

    def test_private_key_is_pem_p256_for_its_owner_only_and_matches_the_line(self):
        mode = stat.S_IMODE(os.stat(self.key).st_mode)
        self.assertEqual(mode & 0o077, 0, oct(mode))
        r = openssl("pkey", "-in", self.key, "-pubout", "-outform", "DER")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, P256_SPKI_PREFIX + b"\x04" + base64.b64decode(self.public_line))
        r = openssl("ec", "-in", self.key, "-noout", "-text")
        self.assertIn(b"prime256v1", r.stdout + r.stderr)

    def test_openssl_verifies_the_signature_of_the_file_and_nothing_else(self):
        sig = self.sign(self.key, self.payload)
        self.assertTrue(self.openssl_verifies(self.public_line, sig, self.payload))
        changed = self.path("changed.exe")
        data = bytearray(open(self.payload, "rb").read())
        data[150000] ^= 0x01
        with open(changed, "wb") as f:
            f.write(data)
        self.assertFalse(self.openssl_verifies(self.public_line, sig, changed))
        other = self.path("other.pem")
        r = kxpack("keygen", "--out", other)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotEqual(r.stdout.strip(), self.public_line)
        self.assertFalse(self.openssl_verifies(r.stdout.strip(), sig, self.payload))
        self.assertFalse(self.openssl_verifies(self.public_line, self.sign(other, self.payload), self.payload))

    def test_openssl_made_key_and_empty_file_sign_too(self):
        key = self.path("openssl.pem")
        r = openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key)
        self.assertEqual(r.returncode, 0, r.stderr)
        spki = openssl("pkey", "-in", key, "-pubout", "-outform", "DER").stdout
        line = base64.b64encode(spki[-64:]).decode()
        empty = self.path("empty.bin")
        open(empty, "wb").close()
        self.assertTrue(self.openssl_verifies(line, self.sign(key, empty), empty))

    def test_faults(self):
        r = kxpack("keygen", "--out", self.key)  # never overwrites a private key
        self.assertEqual(r.returncode, 1)
        self.assertIn("exists", r.stderr)
        p384 = self.path("p384.pem")
        openssl("ecparam", "-name", "secp384r1", "-genkey", "-noout", "-out", p384)
        not_pem = self.path("not.pem")
        with open(not_pem, "w") as f:
            f.write(self.public_line + "\n")
        cases = [
            (["keygen"], 2, "--out"),
            (["keygen", "--out", self.path("x.pem"), "extra"], 2, "extra"),
            (["sign", self.payload], 2, "--key"),
            (["sign", "--key", self.key], 2, "FILE"),
            (["sign", "--key", self.path("missing.pem"), self.payload], 1, "missing.pem"),
            (["sign", "--key", not_pem, self.payload], 1, "no private key"),
            (["sign", "--key", p384, self.payload], 1, "P-256"),
            (["sign", "--key", self.key, self.path("missing.exe")], 1, "missing.exe"),
        ]
        for args, code, text in cases:
            r = kxpack(*args)
            self.assertEqual(r.returncode, code, (args, r.stderr))
            self.assertIn(text, r.stderr, args)
            self.assertEqual(r.stdout, "", args)
        self.assertFalse(os.path.exists(self.path("x.pem")))


if __name__ == "__main__":
    unittest.main()
