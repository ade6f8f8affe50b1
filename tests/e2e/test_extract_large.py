"""Extraction under Wine of entries larger than memory would hold: a file of
1.5 GiB packed as one entry streams into its target in small pieces; the same
entry damaged near its end is reported as damaged and its partial file is
removed; through the real stub a damaged entry shows "Bad CRC!" and starts
nothing. The data is generated here and removed afterwards."""

import hashlib
import os
import random
import shutil
import struct
import tempfile
import unittest
import zlib

import kxtest
import setupkit
import test_extract as base

MIB = 1 << 20
BIG = 1536 * MIB  # 1.5 GiB
# The largest working set the extraction of one entry of any size may have.
PEAK_LIMIT = 32 * MIB


def generated_file(path, size, seed):
    """Writes `size` bytes, every MiB different: a random 4 KiB pattern of the
    MiB repeated with its number, so that it compresses fast but not to
    nothing. Returns the SHA-256 of the bytes."""
    digest = hashlib.sha256()
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        for i in range(size // MIB):
            pattern = rnd.randbytes(4096 - 8) + struct.pack("<Q", i)
            block = pattern * (MIB // 4096)
            f.write(block)
            digest.update(block)
    return digest.hexdigest()


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            piece = f.read(8 * MIB)
            if not piece:
                return digest.hexdigest()
            digest.update(piece)


def entry_block(path, name):
    """(offset of the bytes, length) of the first entry block of the file `name`."""
    with open(path, "rb") as f:
        f.seek(-74, os.SEEK_END)
        trailer = base.TRAILER.unpack(f.read(74))
        end = f.tell() - 74
        pos, blocks = trailer[3], 0
        while end - pos >= 75 or blocks == 0:
            f.seek(pos)
            (length,) = struct.unpack("<i", f.read(4))
            n = abs(length)
            blocks += 1
            if blocks > trailer[1]:
                start = f.read(min(n, 4096))
                content = zlib.decompressobj().decompress(start) if length > 0 else start
                if content[1:].startswith(name.encode() + content[:1]):
                    return pos + 4, n
            pos += 4 + n
    raise AssertionError("no entry %s in %s" % (name, path))


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x5A]))


def enough_room(folder, need):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize >= need


class LargeEntryTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kx-large-")
        # The data, its package (it compresses to a few percent) and the extracted copy.
        if not enough_room(self.work, BIG * 2 + 512 * MIB):
            self.skipTest("less than 3.5 GiB free for the 1.5 GiB entry")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_entry_of_one_and_a_half_gib_streams_in_small_memory(self):
        payload = os.path.join(self.work, "payload")
        os.makedirs(payload)
        digest = generated_file(os.path.join(payload, "big.bin"), BIG, seed=15)
        with open(os.path.join(payload, "Engine.exe"), "wb") as f:
            f.write(b"MZ engine")
        setup = os.path.join(self.work, "Setup.exe")
        # One entry for the whole file.
        base.kxpack("--dir", payload, "--main", "Engine.exe", "--out", setup, "--quiet", "--level", "1",
                    "--split-size", "1600M")
        shutil.rmtree(payload)
        offset, length = entry_block(setup, "big.bin")

        target = os.path.join(self.work, "out")
        code, out, _ = base.run_extract(setup, target, "/quiet", timeout=900)
        self.assertEqual(code, 0, out)
        self.assertEqual(out["CHECKSUM"], "TRUE")
        self.assertEqual(out["MAIN"], "Engine.exe*")
        self.assertEqual(out["FILES"], "2")
        big = os.path.join(target, "big.bin")
        self.assertEqual(os.path.getsize(big), BIG)
        self.assertEqual(file_digest(big), digest)
        peak = int(out["PEAK_WS"])
        self.assertLessEqual(peak, PEAK_LIMIT, "peak working set %d bytes" % peak)
        shutil.rmtree(target)

        # The same entry damaged near its end: most of the file is written
        # before the damage shows; then it is removed and nothing is started.
        flip_byte(setup, offset + length - length // 20)
        code, out, _ = base.run_extract(setup, target, "/quiet", timeout=900)
        self.assertEqual(code, 1, out)
        self.assertEqual(out["CHECKSUM"], "FALSE")
        self.assertEqual(out["MAIN"], "")
        self.assertIn("Damaged entry at offset %d" % (offset - 4), out["ERROR"])
        self.assertFalse(os.path.exists(big))


class DamagedEntryThroughTheStubTest(unittest.TestCase):
    def test_damage_after_the_first_pieces_shows_bad_crc_and_starts_nothing(self):
        """An entry of 6 MiB damaged near its end: pieces of it are written
        before the damage shows. The stub shows "Bad CRC!" and the engine is
        never started."""
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            payload = os.path.join(folder, "payload")
            os.makedirs(payload)
            shutil.copy(setupkit.FAKE_ENGINE, os.path.join(payload, "Engine.exe"))
            generated_file(os.path.join(payload, "data.bin"), 6 * MIB, seed=3)
            setup = os.path.join(folder, "Setup.exe")
            setupkit.kxpack_build("--dir", payload, "--main", "Engine.exe*/FX_REPORT=%s" % kxtest.win_path(report),
                                  "--out", setup, "--split-size", "16M")
            offset, length = entry_block(setup, "data.bin")
            flip_byte(setup, offset + length - 40)

            proc = kxtest.start_wine([setup], cwd=folder)
            try:
                box = setupkit.msgbox("info")
                self.assertEqual(box["title"], "Error")
                self.assertEqual(box["text"].rstrip("\r\n"), "ERROR\r\n\r\nBad CRC!\r\nThis indicates that your "
                                                              "setup file might be corrupted...")
                temp = os.path.join(setupkit.wine_temp_dir(), "SETUP_%d" % setupkit.dos_time_tag(setup))
                # The entry's partial file is gone while the error shows.
                self.assertFalse(os.path.exists(os.path.join(temp, "data.bin")))
            finally:
                self.assertEqual(setupkit.msgbox("click", "0"), 0)
                setupkit.wait_exit(proc)
            self.assertFalse(os.path.exists(report), "the engine was started from a damaged package")


if __name__ == "__main__":
    unittest.main()
