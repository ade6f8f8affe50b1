"""The piecewise copy of the file utilities under Wine: a file much larger
than the copy's piece arrives byte for byte, and the copying process never
holds it in memory (its peak working set stays far below the file's size).
The agent copies update setups from folder locations this way."""
import hashlib
import os
import unittest

import kxtest

SIZE = 384 * 1024 * 1024


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class PiecewiseCopy(unittest.TestCase):
    def test_large_file_copied_in_bounded_memory(self):
        with kxtest.temp_dir() as folder:
            source = os.path.join(folder, "big.bin")
            with open(source, "wb") as f:
                # Distinct bytes at the start, in the middle and at the end.
                f.write(b"head" * 1024)
                f.seek(SIZE // 2)
                f.write(b"middle" * 1024)
                f.seek(SIZE - 4096)
                f.write(b"tail" * 1024)
            target = os.path.join(folder, "copy.bin")
            run = kxtest.run_wine([kxtest.fixture("copy_run.exe"), kxtest.win_path(source), kxtest.win_path(target)],
                                  timeout=600)
            out = dict(line.split("=", 1) for line in run.stdout.decode("latin-1").splitlines() if "=" in line)
            self.assertEqual(run.returncode, 0, out)
            self.assertEqual(out["ok"], "1")
            self.assertEqual(os.path.getsize(target), SIZE)
            self.assertEqual(digest(target), digest(source))
            self.assertFalse(os.path.exists(target + ".part"))
            peak = int(out["peak_working_set"])
            print("peak working set of a %d MiB copy: %.1f MiB" % (SIZE >> 20, peak / 1048576.0))
            self.assertGreater(peak, 0)
            self.assertLess(peak, 64 * 1024 * 1024)


if __name__ == "__main__":
    unittest.main()
