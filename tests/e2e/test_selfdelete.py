"""The self-delete batch, run for real by the command interpreter under Wine.

A copy of the fixture program bin/fixtures/selfdelete.exe is placed in a
folder of its own and started; it writes _DEL_ME_.BAT to the Wine temporary
folder, starts it and ends. The batch must then remove the program's file
(and, when asked, its folder) and finally itself. A program file that can
never be deleted (held open by another process without delete sharing) must
not keep the batch running: it gives up after a bounded number of tries.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

WIN_BIN = os.environ.get("KX_WIN_BIN", "")
FIXTURE = os.path.join(WIN_BIN, "fixtures", "selfdelete.exe")
WINE_PREFIX = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
MAX_TRIES = 60


def wine_path(linux_path):
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def linux_path(win_path):
    drive, rest = win_path[:2].upper(), win_path[3:].replace("\\", "/")
    if drive == "Z:":
        return "/" + rest
    if drive == "C:":
        return os.path.join(WINE_PREFIX, "drive_c", rest)
    raise AssertionError("unexpected drive in " + win_path)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def wait_until(condition, seconds, step=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


class SelfDeleteTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(FIXTURE), "fixture missing: " + FIXTURE)
        self.work = tempfile.mkdtemp(prefix="kx_selfdelete_")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def place_program(self, folder_name):
        folder = os.path.join(self.work, folder_name)
        os.makedirs(folder)
        exe = os.path.join(folder, "selfdelete.exe")
        shutil.copy(FIXTURE, exe)
        return folder, exe

    def run_program(self, exe, *args):
        """Runs the copy; returns the batch path (Linux) and the output file.

        The batch inherits the program's output, so it goes to a file: a pipe
        would keep the run open for as long as the batch lives.
        """
        out_path = os.path.join(self.work, "run_output.txt")
        with open(out_path, "wb") as out:
            result = subprocess.run(["wine", exe] + list(args), stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, timeout=120)
        lines = read_bytes(out_path).decode("latin-1").splitlines()
        self.assertTrue(lines, "the program printed nothing")
        first_line = lines[0]
        self.assertEqual(result.returncode, 0, "the batch was not started")
        self.assertTrue(first_line.startswith("BAT="), first_line)
        bat_win = first_line[len("BAT="):].strip()
        self.assertTrue(bat_win.upper().endswith("\\_DEL_ME_.BAT"), bat_win)
        return linux_path(bat_win), out_path

    def assert_removed(self, paths, bat, seconds=30):
        ok = wait_until(lambda: not any(os.path.exists(p) for p in paths) and not os.path.exists(bat), seconds)
        left = [p for p in paths + [bat] if os.path.exists(p)]
        self.assertTrue(ok, "still present after %d s: %s" % (seconds, left))

    def test_program_file_is_removed_and_folder_kept(self):
        folder, exe = self.place_program("plain")
        bat, _ = self.run_program(exe)
        self.assert_removed([exe], bat)
        self.assertTrue(os.path.isdir(folder))

    def test_folder_is_removed_with_quoted_long_names(self):
        # A blank and a "%" in the folder name: both must survive the batch syntax.
        folder, exe = self.place_program("App Dir 100% done")
        bat, _ = self.run_program(exe, "--remove-folder")
        self.assert_removed([exe, folder], bat)

    def test_folder_is_removed_with_short_names(self):
        folder, exe = self.place_program("Application Folder")
        bat, out_path = self.run_program(exe, "--remove-folder", "--short-names")
        self.assert_removed([exe, folder], bat)
        # The interpreter's echo of the batch shows that short names were used.
        trace = read_bytes(out_path).decode("latin-1")
        self.assertNotIn("Application Folder", trace)
        self.assertRegex(trace, r"DEL \S+~\S*\\\S+")

    def test_batch_gives_up_on_a_file_that_cannot_be_deleted(self):
        folder, exe = self.place_program("held")
        hold_out = os.path.join(self.work, "hold_output.txt")
        release = exe + ".release"
        with open(hold_out, "wb") as out:
            holder = subprocess.Popen(["wine", FIXTURE, "--hold", wine_path(exe), "300"], stdout=out,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_until(lambda: b"HOLDING" in read_bytes(hold_out), 60), read_bytes(hold_out))
            started = time.monotonic()
            bat, out_path = self.run_program(exe)
            # Still trying a few seconds later...
            time.sleep(5)
            self.assertTrue(os.path.exists(bat), "the batch ended at once")
            self.assertTrue(os.path.exists(exe))
            # ...but it ends by itself after its tries, about one second apart.
            self.assertTrue(wait_until(lambda: not os.path.exists(bat), MAX_TRIES * 2 + 30),
                            "the batch did not end")
            elapsed = time.monotonic() - started
            self.assertGreater(elapsed, MAX_TRIES * 0.6, "no pause between the tries")
            self.assertTrue(os.path.exists(exe))
            trace = read_bytes(out_path).decode("latin-1")
            self.assertEqual(trace.count('DEL "%s"' % wine_path(exe)), MAX_TRIES)
        finally:
            open(release, "wb").close()
            try:
                holder.wait(timeout=60)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait()
        self.assertIn(b"RELEASED", read_bytes(hold_out))
        # Nothing tries any more once the file could be deleted.
        time.sleep(3)
        self.assertTrue(os.path.exists(exe))


if __name__ == "__main__":
    unittest.main()
