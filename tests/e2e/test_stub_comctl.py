"""The stub's progress bars come from the system's common controls library,
never from a "comctl32.dll" planted beside the setup.

The planted library (fixture planted.dll) leaves
"comctl32.dll.loaded" when it is mapped and "comctl32.dll.called" when its
set-up functions run. The override "comctl32=n,b" makes Wine prefer a native
copy from the program's folder, as Windows' default search would for a
library that is not always taken from the system folder. A program that
loads the library the plain way gets the planted copy (the control case)."""
import os
import re
import shutil
import subprocess
import unittest

import kxtest

OVERRIDE = "comctl32=n,b"


class PlantedCommonControlsTest(unittest.TestCase):
    def plant(self, folder):
        shutil.copy(kxtest.fixture("planted.dll"), os.path.join(folder, "comctl32.dll"))

    def test_plain_loading_program_gets_the_planted_library(self):
        with kxtest.temp_dir() as folder:
            self.plant(folder)
            probe = os.path.join(folder, "dll_probe.exe")
            shutil.copy(kxtest.fixture("dll_probe.exe"), probe)
            run = kxtest.run_wine([probe, "comctl32.dll"], timeout=120, overrides=OVERRIDE)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertIn(kxtest.win_path(os.path.join(folder, "comctl32.dll")).lower().encode(), run.stdout.lower())
            self.assertTrue(os.path.exists(os.path.join(folder, "comctl32.dll.loaded")))

    def test_stub_uses_the_system_library_for_its_progress_bars(self):
        with kxtest.temp_dir() as folder:
            self.plant(folder)
            payload = os.path.join(folder, "payload")
            os.makedirs(payload)
            with open(os.path.join(payload, "Engine.exe"), "wb") as f:
                f.write(b"engine")
            setup = os.path.join(folder, "Setup.exe")
            subprocess.run([os.path.join(kxtest.HOST_BIN, "kxpack"), "build", "--quiet", "--stub", kxtest.STUB,
                            "--dir", payload, "--main", "Engine.exe", "--out", setup], check=True)

            run = kxtest.run_wine([setup], timeout=120, overrides=OVERRIDE, extra_env={"WINEDEBUG": "+loaddll"})
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            trace = run.stderr.decode("latin-1")
            self.assertRegex(trace, r"Loaded L\"C:\\\\windows\\\\[^\"]*comctl32\.dll\"", trace[-3000:])
            self.assertFalse(re.search(r"Loaded L\"Z:[^\"]*comctl32\.dll\"", trace, re.I), trace[-3000:])
            self.assertFalse(os.path.exists(os.path.join(folder, "comctl32.dll.called")))
            self.assertFalse(os.path.exists(os.path.join(folder, "comctl32.dll.loaded")))

            # And the bars are there.
            out = os.path.join(folder, "probe.txt")
            run = kxtest.run_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), "inspect",
                                   kxtest.win_path(setup)], timeout=180, overrides=OVERRIDE)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            with open(out, "rb") as f:
                text = f.read()
            self.assertIn(b"shown.child1.class=msctls_progress32\n", text)
            self.assertIn(b"shown.child2.class=msctls_progress32\n", text)
            self.assertFalse(os.path.exists(os.path.join(folder, "comctl32.dll.called")))


if __name__ == "__main__":
    unittest.main()
