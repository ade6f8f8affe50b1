"""A spanned setup started from its disk restarts itself from a temporary
copy: the started process ends at once without a window; the copy
("Y_" + its name in the setup's temporary folder) runs the stub window and
removes itself and that folder when it ends."""
import os
import subprocess
import unittest

import kxtest


def linux_path(windows_path):
    """The Linux path of a "C:\\..." path in the Wine prefix."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    drive, rest = windows_path[0].lower(), windows_path[3:]
    return os.path.join(prefix, "drive_" + drive, *rest.split("\\"))


class SpanRestartTest(unittest.TestCase):
    def test_spanned_setup_restarts_from_a_temporary_copy_that_removes_itself(self):
        with kxtest.temp_dir() as folder:
            payload = os.path.join(folder, "payload")
            os.makedirs(payload)
            with open(os.path.join(payload, "Engine.exe"), "wb") as f:
                f.write(b"engine")
            with open(os.path.join(payload, "data.bin"), "wb") as f:
                f.write(os.urandom(20000))
            disk = os.path.join(folder, "disk 1")
            os.makedirs(disk)
            setup = os.path.join(disk, "Setup.exe")
            subprocess.run([os.path.join(kxtest.HOST_BIN, "kxpack"), "build", "--quiet", "--stub", kxtest.STUB,
                            "--dir", payload, "--main", "Engine.exe", "--out", setup, "--volume-size", "8K",
                            "--title", "Span Setup"], check=True)
            self.assertTrue(os.path.exists(setup + ".001"))

            out = os.path.join(folder, "probe.txt")
            run = kxtest.run_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), "span",
                                   kxtest.win_path(setup), "/LANG=de"], timeout=180)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            with open(out, "rb") as f:
                r = dict(l.split(b"=", 1) for l in f.read().splitlines() if b"=" in l)
            self.assertEqual(r[b"first.windows"], b"0", "the setup on the disk showed a window")
            self.assertEqual(r[b"first.exit"], b"0")

            copy = r[b"copy.class"].decode("latin-1")
            self.assertRegex(copy, r"^C:\\.*\\SETUP_\d+\\Y_Setup\.exe$")
            self.assertEqual(r[b"copy.title"], b"Span Setup")
            self.assertEqual(r[b"copy.exit"], b"0")
            temp_folder = os.path.dirname(linux_path(copy))
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(temp_folder), 60),
                            "the copy did not remove itself and its folder")
            # The volumes on the disk are left alone.
            self.assertTrue(os.path.exists(setup) and os.path.exists(setup + ".001"))


if __name__ == "__main__":
    unittest.main()
