"""The markup message box seen from outside its process, as the scenarios see
the stub's boxes: the msgbox_probe helper finds the "KMsgBox" window, reads
it and answers it; real key strokes go through the X server; and without the
rich-text library the message still reaches the user as plain text.

msgbox_show_gui shows one box from its command line and writes the answer
to a file ("result=N"); its exit code is the result.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import kxtest

SHOW = kxtest.fixture("msgbox_show_gui.exe")
PROBE = kxtest.fixture("msgbox_probe.exe")


def run_probe(*args, overrides=None):
    """Runs msgbox_probe to its end. Its output goes through files, not pipes:
    Wine's own background processes, when this start launches them, inherit
    the output handles and would keep a pipe open long after the probe ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(["wine", PROBE] + [str(a) for a in args], env=kxtest.wine_env(overrides),
                              stdout=out, stderr=err, timeout=90)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out.read(), err.read())


class Box:
    """One msgbox_show_gui process and its answer file."""

    def __init__(self, folder, args, overrides=None):
        self.out = os.path.join(folder, "answer.txt")
        if os.path.exists(self.out):
            os.remove(self.out)
        self.proc = kxtest.start_wine([SHOW, "/out=" + kxtest.win_path(self.out)] + list(args),
                                      overrides=overrides)

    def probe(self, *args, overrides=None):
        return run_probe(*args, overrides=overrides)

    def info(self, overrides=None):
        run = self.probe("info", overrides=overrides)
        if run.returncode != 0:
            self.kill()
            raise AssertionError("no message box: %r" % run.stderr[-1000:])
        return json.loads(run.stdout.decode("latin-1"))

    def answer(self, timeout=60):
        """The answer file's values once the process has ended."""
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the box did not close")
        with open(self.out) as f:
            return dict(line.split("=", 1) for line in f.read().split())

    def kill(self):
        if self.proc.poll() is None:
            self.probe("close", "/wait=2")
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class ProbeTest(unittest.TestCase):
    def test_error_box_is_read_and_answered(self):
        with kxtest.temp_dir() as folder:
            box = Box(folder, ["/op=error", "/mode=0", "/text=Disk <b>full</b>.<P>Free some space."])
            info = box.info()
            self.assertEqual(info["title"], "Error")
            self.assertEqual(info["textClass"], "RICHEDIT")
            self.assertEqual(info["text"], "ERROR\r\n\r\nDisk full.\r\nFree some space.\r\n")
            self.assertEqual([info["text"][a:b] for a, b in info["bold"]], ["ERROR", "full"])
            self.assertGreaterEqual(info["window"][2], 360)
            self.assertEqual([b["caption"] for b in info["buttons"]], ["&OK"])
            self.assertEqual(info["buttons"][0]["result"], 1)
            self.assertTrue(info["buttons"][0]["focused"])
            self.assertTrue(info["topmost"])
            self.assertFalse(info["rightAligned"])

            self.assertEqual(box.probe("key", "RETURN").returncode, 0)
            self.assertEqual(box.answer(), {"result": "done"})
            self.assertEqual(box.probe("gone", "/wait=10").returncode, 0)

    def test_probe_answers_like_a_user(self):
        cases = [
            (["/flags=3"], ["click", "2"], "2"),
            (["/flags=4"], ["key", "N"], "7"),
            (["/flags=4"], ["alt", "y"], "6"),
            (["/flags=4"], ["key", "ESC"], "0"),
            (["/flags=23", "/buttons=|&OK|&Abbrechen|&Ja|&Nein|A&bbruch|&Wiederholen|&Ignorieren|"],
             ["key", "J"], "6"),
        ]
        with kxtest.temp_dir() as folder:
            for args, action, result in cases:
                with self.subTest(action=action, args=args):
                    box = Box(folder, ["/mode=1", "/text=Question?", "/caption=Probe"] + args)
                    box.info()
                    self.assertEqual(box.probe(*action).returncode, 0)
                    answer = box.answer()
                    self.assertEqual(answer["result"], result)
                    self.assertEqual(box.proc.returncode, int(result))

    def test_right_to_left_charset(self):
        with kxtest.temp_dir() as folder:
            box = Box(folder, ["/mode=1", "/text=Shalom", "/charset=177"])
            info = box.info()
            box.kill()
            self.assertTrue(info["rightAligned"])
            self.assertTrue(info["rtlReading"])


@unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
class KeyboardTest(unittest.TestCase):
    """Key strokes through the X server: the box's loop sees the keyboard's own
    messages, with Alt+Y translated into a system character."""

    def x_window(self, title):
        found = kxtest.wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^%s$" % title], stdout=subprocess.PIPE).stdout.split(), 30)
        self.assertTrue(found, "no X window titled " + title)
        return found[-1].decode()

    def test_keys(self):
        cases = [("n", "7"), ("alt+y", "6"), ("Escape", "0"), ("Right Return", "7")]
        with kxtest.temp_dir() as folder:
            for n, (keys, result) in enumerate(cases):
                with self.subTest(keys=keys):
                    title = "KeyBox%d" % n
                    box = Box(folder, ["/mode=0", "/text=Keep going?", "/caption=" + title, "/flags=4"])
                    box.info()
                    window = self.x_window(title)
                    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
                    subprocess.run(["xdotool", "windowfocus", window], check=True)
                    subprocess.run(["xdotool", "key", "--delay", "100"] + keys.split(), check=True)
                    self.assertEqual(box.answer()["result"], result)


class BehaviourTest(unittest.TestCase):
    def test_timeout_answers_with_the_first_button(self):
        with kxtest.temp_dir() as folder:
            start = time.monotonic()
            box = Box(folder, ["/op=yesno", "/mode=0", "/text=Update now?", "/timeout=1500"])
            self.assertEqual(box.answer(), {"result": "true"})
            self.assertGreaterEqual(time.monotonic() - start, 1.5)

    def test_owner_is_disabled_while_the_box_is_up(self):
        with kxtest.temp_dir() as folder:
            box = Box(folder, ["/mode=active0", "/text=Owned", "/caption=Setup", "/flags=24"])
            info = box.info()
            self.assertTrue(info["hasOwner"])
            self.assertFalse(info["ownerEnabled"])
            self.assertEqual(info["text"], "Setup\r\n\r\nOwned\r\n")
            box.probe("key", "N")
            self.assertEqual(box.answer(), {"result": "7", "ownerEnabledAfter": "1"})

    def test_plain_text_without_the_rich_text_library(self):
        # "riched32=d": the library cannot be loaded, as on a system without it.
        with kxtest.temp_dir() as folder:
            box = Box(folder, ["/op=yesno", "/mode=0", "/text=Disk <b>full</b><P>Go on?", "/caption="],
                      overrides="riched32=d")
            info = box.info()
            self.assertEqual(info["textClass"], "STATIC")
            self.assertEqual(info["title"], "Confirm")
            self.assertEqual(info["text"], "CONFIRM\r\n\r\nDisk full\r\nGo on?\r\n")
            self.assertGreaterEqual(info["window"][2], 360)
            # The text control has the measured size: all four lines fit.
            self.assertGreaterEqual(info["textRect"][3], 4 * 11)
            self.assertEqual([b["caption"] for b in info["buttons"]], ["&Yes", "&No"])
            box.probe("key", "Y")
            self.assertEqual(box.answer(), {"result": "true"})


if __name__ == "__main__":
    unittest.main()
