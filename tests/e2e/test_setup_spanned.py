"""A spanned setup (kxpack --volume-size) started from its disk folder: the
started stub restarts as its "Y_" copy in the setup's temporary folder; the
copy reads every volume (asking for a disk whose volume is missing), starts
the engine without the span switches, ends with the engine's exit code and
removes itself and its folder."""
import os
import shutil
import unittest

import kxtest
import setupkit


def build_spanned(folder, volume_size="64K"):
    disk = os.path.join(folder, "disk 1")
    setup = os.path.join(disk, "Setup.exe")
    setupkit.build_setup(folder, setup, "Engine.exe*/X", extra=["--volume-size", volume_size])
    volumes = sorted(f for f in os.listdir(disk) if f.startswith("Setup.exe."))
    return setup, [os.path.join(disk, v) for v in volumes]


class SpannedSetupTest(unittest.TestCase):
    def test_restarts_as_the_y_copy_extracts_every_volume_and_the_engine_sees_no_span_switch(self):
        with kxtest.temp_dir() as folder:
            report = os.path.join(folder, "report.txt")
            setup, volumes = build_spanned(folder)
            self.assertGreaterEqual(len(volumes), 4, "the engine should span several volumes")

            out = os.path.join(folder, "probe.txt")
            run = kxtest.run_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), "span",
                                   kxtest.win_path(setup), "/FX_REPORT=" + kxtest.win_path(report), "/FX_EXIT=6"],
                                  timeout=240)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            with open(out, "rb") as f:
                probe = dict(l.split(b"=", 1) for l in f.read().splitlines() if b"=" in l)
            self.assertEqual(probe[b"first.windows"], b"0", "the setup on the disk showed a window")
            self.assertEqual(probe[b"first.exit"], b"0")
            self.assertEqual(probe[b"copy.exit"], b"6", "the copy did not end with the engine's exit code")
            copy = probe[b"copy.class"].decode("latin-1")
            self.assertRegex(copy, r"^C:\\users\\[^\\]+\\Temp\\SETUP_%d\\Y_Setup\.exe$" % setupkit.dos_time_tag(setup))

            r = setupkit.read_report(report)
            self.assertIsNotNone(r, "the engine was not started")
            temp = setupkit.temp_folder_of(r["Engine"])
            self.assertEqual(temp, copy.rsplit("\\", 1)[0], "the copy extracts into its own folder")
            # The copy's parameters reach the engine without the span switches; the
            # origin is the setup on the disk, once.
            self.assertEqual(r["CommandLine"],
                             '%s\\Engine.exe /FX_REPORT=%s /FX_EXIT=6 /OriginExe="%s" /X /TH_ID=%s'
                             % (temp, kxtest.win_path(report), kxtest.win_path(setup), r["Tag"]))
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(setupkit.linux_path(temp)), 60),
                            "the copy did not remove itself and its folder")
            self.assertTrue(all(os.path.exists(v) for v in [setup] + volumes), "the disk's files were touched")

    def test_missing_volume_is_asked_for_ok_goes_on_and_cancel_starts_nothing(self):
        for answer in ("ok", "cancel"):
            with self.subTest(answer=answer), kxtest.temp_dir() as folder:
                report = os.path.join(folder, "report.txt")
                setup, volumes = build_spanned(folder)
                away = os.path.join(folder, "disk 2")
                os.makedirs(away)
                for v in volumes[1:]:
                    shutil.move(v, away)

                run = kxtest.run_wine([setup, "/FX_REPORT=" + kxtest.win_path(report)], timeout=120)
                self.assertEqual(run.returncode, 0)
                copy_folder = os.path.join(setupkit.wine_temp_dir(), "SETUP_%d" % setupkit.dos_time_tag(setup))
                box = setupkit.msgbox("info")
                try:
                    self.assertEqual(box["title"], "Attention")
                    self.assertEqual(box["text"].rstrip("\r\n"),
                                     "ATTENTION\r\n\r\nPlease insert DISK #2 and press OK to continue")
                    self.assertEqual([b["caption"] for b in box["buttons"]], ["&OK", "&Cancel"])
                    if answer == "ok":
                        for v in os.listdir(away):  # the next disks are in
                            shutil.move(os.path.join(away, v), os.path.dirname(setup))
                finally:
                    self.assertEqual(setupkit.msgbox("click", "0" if answer == "ok" else "1"), 0)
                self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(copy_folder), 90),
                                "the copy did not end and remove its folder")
                r = setupkit.read_report(report)
                if answer == "ok":
                    self.assertIsNotNone(r, "the engine was not started after the disk came")
                    self.assertEqual(r["AtomRemoved"], "1")
                else:
                    self.assertIsNone(r, "the engine was started after the disk prompt was cancelled")


if __name__ == "__main__":
    unittest.main()
