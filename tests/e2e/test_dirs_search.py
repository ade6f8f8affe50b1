"""Folder searches and the origin folder under Wine.

The drive searches of the run-time folders walk folder trees on the drives.
They must never enter a link: a junction that points at its own parent (or
higher up) would make the walk endless. Wine 8 cannot create NTFS junctions
(the reparse-point control call is not supported), but it presents a Unix
symbolic link to a folder exactly as Windows presents a junction: a folder
with the reparse-point attribute. The trees here are built on the prefix's
drive C: with such links, and a search that followed them would never end
(two links to the same parent double the work at every level); the run time
limit of each probe turns that into a failure.
"""
import os
import shutil
import tempfile
import unittest

import kxtest

PROBE = kxtest.fixture("dirs_probe.exe")


def drive_c():
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.expanduser("~"), ".wine")
    return os.path.join(prefix, "drive_c")


def parse(output):
    values = {}
    for line in output.decode("latin-1").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key.strip()] = value.rstrip("\r")
    return values


def probe(*args):
    result = kxtest.run_wine([PROBE] + list(args), timeout=60)
    if result.returncode != 0:
        raise AssertionError("dirs_probe failed: %r %r" % (result.stdout, result.stderr))
    return parse(result.stdout)


class LinkLoopSearchTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(PROBE), "fixture missing: " + PROBE)
        self.name = "kxlinks%d" % os.getpid()
        self.root = os.path.join(drive_c(), self.name)
        self.win_root = "C:\\" + self.name
        shutil.rmtree(self.root, ignore_errors=True)
        loop = os.path.join(self.root, "loop")
        os.makedirs(os.path.join(loop, "x", "y"))
        os.symlink(loop, os.path.join(loop, "self"))            # its own parent
        os.symlink(loop, os.path.join(loop, "self2"))           # twice
        os.symlink(self.root, os.path.join(loop, "up"))         # the tree's root
        os.symlink(loop, os.path.join(loop, "x", "y", "back"))  # two levels up
        os.makedirs(os.path.join(self.root, "zz", "deep"))
        with open(os.path.join(self.root, "zz", "deep", self.name + ".dat"), "w") as f:
            f.write("x")
        # A folder outside the tree, reachable only through a link.
        self.outside = tempfile.mkdtemp(prefix="kx_outside_")
        with open(os.path.join(self.outside, "behind.dat"), "w") as f:
            f.write("x")
        os.symlink(self.outside, os.path.join(self.root, "elsewhere"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.outside, ignore_errors=True)

    def test_file_search_survives_the_loops(self):
        self.assertEqual(probe("file", self.win_root, "absent.dat")["FOUND"], "")
        self.assertEqual(probe("file", self.win_root, self.name + ".dat")["FOUND"],
                         self.win_root + "\\zz\\deep\\" + self.name + ".dat")

    def test_links_are_never_entered(self):
        # Only the link leads to it: not found.
        self.assertEqual(probe("file", self.win_root, "behind.dat")["FOUND"], "")
        # Folder search: a link may be the folder named, nothing below it is.
        self.assertEqual(probe("folder", self.win_root, "loop\\self")["FOUND"], self.win_root + "\\loop\\self")
        self.assertEqual(probe("folder", self.win_root, "self\\x")["FOUND"], "")
        self.assertEqual(probe("folder", self.win_root, "x\\Y")["FOUND"], self.win_root + "\\loop\\x\\y")

    def test_drive_search_finds_the_file_on_drive_c(self):
        # Drive C: of the test prefix is small (about 2000 entries) and comes
        # first; the planted name exists nowhere else, so the walk stops there
        # and never reaches drive Z: (the host's whole file system). The
        # prefix's own user folders that Wine links to the host's home folder
        # are links too and are not entered.
        found = probe("drivefile", self.name + ".dat")
        self.assertEqual(found["FOUND"].lower(), (self.win_root + "\\zz\\deep\\" + self.name + ".dat").lower())
        print("drive C: searched through the loops in %s ms" % found["MS"])


class PlantedShellFolderLibraryTest(unittest.TestCase):
    """The shell's folder query comes from the system folder's "shfolder.dll",
    never from a copy planted beside the program (override "shfolder=n,b":
    Wine then prefers a native library from the program's folder, as the
    default search of Windows would)."""

    OVERRIDE = "shfolder=n,b"

    def plant(self, folder, program):
        shutil.copy(program, folder)
        shutil.copy(kxtest.fixture("planted.dll"), os.path.join(folder, "shfolder.dll"))
        return os.path.join(folder, os.path.basename(program))

    def test_plain_loading_program_gets_the_planted_library(self):
        # Control: the same folder and override catch a plain LoadLibrary.
        with kxtest.temp_dir() as folder:
            program = self.plant(folder, kxtest.fixture("dll_probe.exe"))
            run = kxtest.run_wine([program, "shfolder.dll"], timeout=120, overrides=self.OVERRIDE)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertIn(kxtest.win_path(os.path.join(folder, "shfolder.dll")).lower().encode(), run.stdout.lower())

    def test_folder_query_never_uses_a_planted_library(self):
        with kxtest.temp_dir() as folder:
            program = self.plant(folder, PROBE)
            run = kxtest.run_wine([program, "folders"], timeout=120, overrides=self.OVERRIDE)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertFalse(os.path.exists(os.path.join(folder, "shfolder.dll.called")),
                             "the folder query called into the planted shfolder.dll")
            values = parse(run.stdout)
            self.assertTrue(values["APPDATA"].lower().endswith("\\appdata\\roaming"), values)
            self.assertTrue(values["DOCUMENTS"], values)


class OriginFolderTest(unittest.TestCase):
    def test_running_program_without_the_switch(self):
        values = probe("origin")
        exe = kxtest.win_path(PROBE)
        folder = exe.rsplit("\\", 1)[0]
        self.assertEqual(values["EXE"].lower(), exe.lower())
        self.assertEqual(values["DIR"].lower(), folder.lower())
        self.assertEqual(values["VARS"].lower(), (folder + "\\x|Z:\\|Z:").lower())

    def test_origin_exe_switch(self):
        # Wine puts the argument in double quotes (it holds a blank), as a
        # caller would quote the path.
        values = probe("origin", "/OriginExe=C:\\Some Dir\\Setup.exe")
        self.assertEqual(values["EXE"], "C:\\Some Dir\\Setup.exe")
        self.assertEqual(values["DIR"], "C:\\Some Dir")
        self.assertEqual(values["VARS"], "C:\\Some Dir\\x|C:\\|C:")
        # A file at a drive root: the folder is the drive without backslash.
        self.assertEqual(probe("origin", "/OriginExe=D:\\Setup.exe")["DIR"], "D:")


if __name__ == "__main__":
    unittest.main()
