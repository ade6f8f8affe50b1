"""A library planted beside the stub under a system library's name is never
used by the stub.

The planted "version.dll" (fixture planted.dll) leaves "version.dll.loaded"
when it is mapped and "version.dll.called" when one of its file-version
functions runs. The override "version=n,b" makes Wine prefer a native
"version.dll" from the program's folder, as Windows' default search would.

Wine's own user32 imports version.dll, so under this override the planted copy
is mapped into every Wine program that uses user32 before the program's first
instruction (on Windows, user32 has no such import). What the stub controls is
which copy it uses: it reads its file version at start through version.dll
loaded by full path from the system folder, so the planted functions must
never run. A program that loads "version.dll" the plain way does run them; the
control case shows that the test would see it.
"""
import os
import re
import shutil
import unittest

import kxtest

OVERRIDE = "version=n,b"


class PlantedLibraryTest(unittest.TestCase):
    def plant(self, folder, program):
        shutil.copy(program, folder)
        shutil.copy(kxtest.fixture("planted.dll"), os.path.join(folder, "version.dll"))
        return os.path.join(folder, os.path.basename(program))

    def test_plain_loading_program_uses_the_planted_library(self):
        # Control: the same folder and override catch a program that searches
        # the plain way.
        with kxtest.temp_dir() as folder:
            probe = self.plant(folder, kxtest.fixture("dll_probe.exe"))
            run = kxtest.run_wine([probe], timeout=120, overrides=OVERRIDE)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertIn(kxtest.win_path(os.path.join(folder, "version.dll")).lower().encode(),
                          run.stdout.lower())
            self.assertTrue(os.path.exists(os.path.join(folder, "version.dll.called")))

    def test_stub_never_uses_a_planted_library(self):
        with kxtest.temp_dir() as folder:
            stub = self.plant(folder, kxtest.STUB)
            run = kxtest.run_wine([stub], timeout=120, overrides=OVERRIDE,
                                  extra_env={"WINEDEBUG": "+loaddll"})
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertFalse(os.path.exists(os.path.join(folder, "version.dll.called")),
                             "the stub called into the planted version.dll")

            # The stub did read its version: its own thread loaded the system
            # folder's version.dll by full path beside the planted copy.
            trace = run.stderr.decode("latin-1")
            stub_line = re.search(r"^([0-9a-f]+):trace:loaddll:\S+ Loaded L\"[^\"]*stub\.exe\"", trace, re.M)
            self.assertIsNotNone(stub_line, trace[-3000:])
            thread = stub_line.group(1)
            system_version = re.search(
                "^" + thread + r":trace:loaddll:\S+ Loaded L\"C:\\\\windows\\\\system32\\\\version\.dll\"",
                trace, re.M | re.I)
            self.assertIsNotNone(system_version, trace[-3000:])


if __name__ == "__main__":
    unittest.main()
