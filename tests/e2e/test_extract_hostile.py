"""Extraction under Wine of packages the builder would never write: entry
names that point outside the target folder and damaged compressed entries.
The packages are written here byte by byte."""

import os
import shutil
import struct
import tempfile
import unittest
import zlib

import kxtest
import test_extract as base

MAGIC = 0x4A3B2C1D


def content(name, data, time=0):
    return b"|" + name + b"|" + str(time).encode() + b"|\0" + data


def stored(entry):
    return struct.pack("<i", -len(entry)) + entry


def compressed(entry):
    return raw_block(zlib.compress(entry, 9))


def raw_block(data):
    return struct.pack("<i", len(data)) + data


def package(entries, blocks=(b"|English|", b"|http://|.info|.exe||0|")):
    """A small PE-like image, the header blocks, the entries and the trailer,
    with the package end in bytes 248..255 and the checksum switched off."""
    image = bytearray(512)
    image[0:2] = b"MZ"
    image[256:258] = b"PE"
    body = bytes(image) + b"".join(raw_block(b) for b in blocks) + b"".join(entries)
    trailer = base.TRAILER.pack(1, len(blocks), 0, 512, len(entries), MAGIC, 1234, bytes(8),
                                *([0] * 9), 0, 0, 0, 0, 0, 0, 74)
    data = bytearray(body + trailer)
    data[248:256] = struct.pack("<II", 0, len(data))
    return bytes(data)


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kx-hostile-")
        # Target two levels down, so that "..\.." stays inside the work folder.
        self.target = os.path.join(self.work, "a", "b", "target")
        self.setup = os.path.join(self.work, "Setup.exe")

    def tearDown(self):
        if kxtest.run_wine([base.PROBE, "/wait=0", "gone"], timeout=60).returncode != 0:
            base.probe("click", "0", wait=1)
        shutil.rmtree(self.work, ignore_errors=True)

    def all_files(self):
        found = []
        for root, _, files in os.walk(self.work):
            found += [os.path.relpath(os.path.join(root, f), self.work) for f in files]
        return sorted(found)

    def extract_refused(self, name, pack):
        with open(self.setup, "wb") as f:
            f.write(package([pack(content(b"first.txt", b"one")), pack(content(name, b"evil")),
                             pack(content(b"Engine.exe*", b"engine"))]))
        proc = base.start_extract(self.setup, self.target)
        try:
            box = base.box_info()
            self.assertEqual(base.probe("click", "0")[0], 0)
            code, out, _ = base.finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
        return box, code, out

    def test_names_outside_the_target_are_refused(self):
        outside = os.path.join(self.work, "outside.txt")
        cases = [
            (b"..\\..\\..\\outside.txt", stored),
            (b"docs/../../../../outside.txt", compressed),
            (kxtest.win_path(outside).encode(), compressed),
            (b"NUL.txt", stored),
        ]
        for name, pack in cases:
            with self.subTest(name=name):
                box, code, out = self.extract_refused(name, pack)
                shown = name.decode("latin-1")
                self.assertIn(shown, box["text"])
                self.assertIn("Unsafe File Name in the Setup Package!", box["text"])
                self.assertEqual(code, 1, out)
                self.assertEqual(out["CHECKSUM"], "FALSE")
                self.assertEqual(out["MAIN"], "")
                self.assertIn(shown, out["ERROR"])
                # Only the package and the entry before the refused one exist.
                self.assertEqual(self.all_files(), ["Setup.exe", os.path.join("a", "b", "target", "first.txt")])
                shutil.rmtree(os.path.join(self.work, "a"))

    def test_damaged_compressed_entry_is_reported_as_damaged(self):
        good = zlib.compress(content(b"data.bin", b"payload " * 2000), 9)
        cases = {
            "flipped": good[:40] + bytes([good[40] ^ 0xFF]) + good[41:],
            "truncated": good[:len(good) // 2],
        }
        for what, stream in cases.items():
            with self.subTest(what):
                with open(self.setup, "wb") as f:
                    f.write(package([stored(content(b"Engine.exe*", b"engine")), raw_block(stream),
                                     stored(content(b"last.txt", b"last"))]))
                # No box: the run ends by itself (the caller shows the checksum error).
                code, out, _ = base.run_extract(self.setup, self.target, timeout=60)
                self.assertEqual(code, 1, out)
                self.assertEqual(out["CHECKSUM"], "FALSE")
                self.assertEqual(out["MAIN"], "")
                self.assertIn("Damaged", out["ERROR"])
                self.assertFalse(os.path.exists(os.path.join(self.target, "data.bin")))
                self.assertFalse(os.path.exists(os.path.join(self.target, "last.txt")))
                shutil.rmtree(os.path.join(self.work, "a"))


if __name__ == "__main__":
    unittest.main()
