"""The README's main-job command, scripts/demo.sh, run headless inside the
suite's Wine prefix and display: the setup road and then the update road,
where the agent installed with Acme Notes 1 updates it to version 2 from a
local server by itself. Its result lines are checked, and so are the files
it left: a broken demo fails here."""
import filecmp
import os
import re
import subprocess
import unittest

import kxtest

BUILD = os.path.dirname(os.path.dirname(kxtest.WIN_BIN))


def installed(*parts):
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return os.path.join(prefix, "drive_c", "Program Files", "Acme Notes", *parts)


class DemoScript(unittest.TestCase):
    def test_both_roads(self):
        env = dict(os.environ, KX_DEMO_IN_SUITE="1", KX_BUILD_DIR=BUILD)
        run = subprocess.run(["bash", os.path.join(kxtest.SOURCE_DIR, "scripts", "demo.sh")], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        out = run.stdout.decode("latin-1")
        self.assertEqual(run.returncode, 0, out[-6000:])
        lines = out.splitlines()

        def line(label):
            found = [l[len(label) + 1:].strip() for l in lines if l.startswith(label + ":")]
            self.assertTrue(found, "no %r line in:\n%s" % (label, out[-6000:]))
            return found[0]

        # The setup road.
        self.assertIn("The engine was asked to end with 3; Setup.exe ended with 3.", lines)
        self.assertTrue(any(re.match(r"The temporary folder C:\\.*\\SETUP_\d+ is gone\.$", l) for l in lines))
        # The update road, step by step.
        self.assertRegex(line("Check"), r"fetched AcmeNotes\.info: Download END: +http://127\.0\.0\.1:\d+/AcmeNotes\.info$")
        self.assertEqual(line("Decision"), "GetOkToPerformAU = 6 - OK")
        self.assertRegex(line("Download"), r"Download END: +http://127\.0\.0\.1:\d+/AcmeNotesUpdate2\.exe$")
        self.assertEqual(line("Shut down"), "Shut Down Process() - START  (C:\\Program Files\\Acme Notes\\AcmeNotes.exe)"
                                            "  Method: Using WM_CLOSE")
        self.assertIn("Acme Notes: WM_CLOSE version=1 wParam=15 lParam=255; then END version=1", out)
        self.assertRegex(line("Update engine"), r'^C:\\.*\\SETUP_\d+\\Engine\.exe .*'
                         r'/OriginalInfoFile="C:\\Program Files\\Acme Notes\\AcmeNotes\.info".* /AutoUpdateProg$')
        self.assertEqual(line("VersionOriginal"), "1 before, 2 after")
        self.assertRegex(line("Restarted"), r'^START version=2 pid=\d+ cmd="C:\\Program Files\\Acme Notes\\AcmeNotes\.exe"$')
        self.assertRegex(line("Agent restarted"), r'^"C:\\Program Files\\Acme Notes\\AcmeNotesAgent\.exe" /_ZZ=99 '
                         r'/WAIT=10 /TRANSIENT=\|(\d+\|){8}$')
        self.assertIn("its new copy checked again: GetOkToPerformAU = 2 - Too early for retesting", out)
        self.assertIn("PerformAutoUpdate() - END    Result=TRUE", out)
        self.assertEqual(lines[-1], "Acme Notes went from version 1 to version 2 by its agent alone: checked, decided, "
                                    "downloaded, closed, updated, started again; the agent restarted itself.")

        # What the update left in the installation: version 2 of the program,
        # the new version recorded, no agent copy running or left behind.
        self.assertTrue(filecmp.cmp(installed("AcmeNotes.exe"),
                                    os.path.join(kxtest.WIN_BIN, "examples", "notes2", "AcmeNotes.exe"), shallow=False))
        with open(installed("AcmeNotes.original"), "rb") as f:
            self.assertIn(b"VersionOriginal=2", f.read())
        self.assertFalse(os.path.exists(installed("X_AcmeNotesAgent.exe")))
        self.assertFalse(os.path.exists(installed("AcmeNotesUpdate2.exe")))


if __name__ == "__main__":
    unittest.main()
