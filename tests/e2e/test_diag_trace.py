"""The stub's start and exit trace lines reach a debug viewer window; a stub
without an agent package writes no agent log."""
import os
import re
import shutil
import unittest

import kxtest


class StubTraceTest(unittest.TestCase):
    def test_start_and_end_lines_reach_the_viewer(self):
        with kxtest.temp_dir() as folder:
            setup = os.path.join(folder, "Setup.exe")
            shutil.copy(kxtest.STUB, setup)
            with kxtest.DebugViewer(folder) as viewer:
                run = kxtest.run_wine([setup, "/SleepX=5", "/OriginExe=C:\\a b\\c.exe"], timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])

            text = viewer.text()
            self.assertTrue(viewer.records, "no debug message arrived")
            for w, piece in viewer.records:
                self.assertEqual(w, 1)
                self.assertLessEqual(len(piece), 128)

            start = re.search(rb"(\d+) ==== STUB START ====> ([^\r\n]*)<\r\n", text)
            self.assertIsNotNone(start, text)
            pid, cmdline = start.group(1), start.group(2)
            self.assertIn(b"Setup.exe", cmdline)
            self.assertIn(b"/SleepX=5 ", cmdline)
            self.assertIn(b"/OriginExe=C:\\a b\\c.exe", cmdline)
            # The whole trace of the run, in order: start, agent flag, end and an empty line.
            expected = (pid + b" ==== STUB START ====> " + cmdline + b"<\r\n" +
                        pid + b" ==== ThisIs_AutoUpdateProg=FALSE\r\n" +
                        pid + b" ==== STUB END ====> " + cmdline + b"<\r\n\r\n")
            self.assertEqual(text, expected)

            # No agent package, so no agent log beside the executable.
            self.assertEqual([f for f in os.listdir(folder) if f.lower().endswith(".log")], [])

    def test_without_viewer_the_stub_runs_silently(self):
        with kxtest.temp_dir() as folder:
            setup = os.path.join(folder, "Setup.exe")
            shutil.copy(kxtest.STUB, setup)
            run = kxtest.run_wine([setup], timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            self.assertEqual(sorted(os.listdir(folder)), ["Setup.exe"])


if __name__ == "__main__":
    unittest.main()
