"""The stub window of a setup built by kxpack, seen from outside as a user
(or another program) sees it: its class name (the setup's full path), the
title and status line from the package's language block, the controls in
left-to-right and right-to-left languages, the close button, a second start
of the same setup, and the notifications a registered window receives."""
import os
import subprocess
import unittest

import kxtest

KXPACK = os.path.join(kxtest.HOST_BIN, "kxpack")
WS_CLIPSIBLINGS = 0x04000000
WS_VISIBLE = 0x10000000


def build_setup(folder, name="Setup.exe", lang=None, extra=()):
    """Builds `name` in `folder` with kxpack: one Engine.exe, optional
    language file text (bytes) and further kxpack options."""
    payload = os.path.join(folder, "payload")
    os.makedirs(payload, exist_ok=True)
    with open(os.path.join(payload, "Engine.exe"), "wb") as f:
        f.write(b"not started by this run")
    args = [KXPACK, "build", "--quiet", "--stub", kxtest.STUB, "--dir", payload, "--main", "Engine.exe",
            "--out", os.path.join(folder, name)] + list(extra)
    if lang is not None:
        lang_file = os.path.join(folder, name + ".lang.ini")
        with open(lang_file, "wb") as f:
            f.write(lang)
        args += ["--lang", lang_file]
    subprocess.run(args, check=True)
    return os.path.join(folder, name)


def read_records(path):
    """The probe's "key=value" lines as a dict (values as bytes)."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    return {k.decode(): v for k, _, v in (line.partition(b"=") for line in lines if b"=" in line)}


def probe(folder, action, setup, *args):
    out = os.path.join(folder, "probe-%s.txt" % action)
    run = kxtest.run_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), action,
                           kxtest.win_path(setup)] + list(args), timeout=180)
    if run.returncode != 0:
        raise AssertionError("stubwin_probe failed (%d): %s" % (run.returncode, run.stderr[-2000:]))
    return read_records(out)


def rect(values, key):
    return tuple(int(v) for v in values[key].split(b","))


class StubWindowTest(unittest.TestCase):
    def check_window(self, r, prefix, setup, title):
        self.assertEqual(r[prefix + "class"], kxtest.win_path(setup).encode(), "class name = the setup's full path")
        self.assertEqual(r[prefix + "title"], title)
        self.assertEqual(int(r[prefix + "style"], 16) & ~(WS_CLIPSIBLINGS | WS_VISIBLE), 0x02C80000)
        self.assertEqual(rect(r, prefix + "rect")[2:], (492, 110))
        self.assertEqual(r[prefix + "children"], b"3")
        self.assertEqual(r[prefix + "child0.class"], b"Static")
        self.assertEqual(r[prefix + "child1.class"], b"msctls_progress32")
        self.assertEqual(r[prefix + "child2.class"], b"msctls_progress32")
        self.assertEqual(rect(r, prefix + "child1.rect"), (70, 38, 392, 13))
        self.assertEqual(r[prefix + "child1.style"], b"0x50000000")

    def test_title_status_line_and_bars_in_both_reading_directions(self):
        hebrew_title = "\u05d4\u05ea\u05e7\u05e0\u05d4".encode("cp1255")
        hebrew_status = "\u05de\u05d7\u05dc\u05e5 \u05e7\u05d1\u05e6\u05d9\u05dd...".encode("cp1255")
        cases = [
            # (language file, kxpack options, title, status text, right to left, activity bar shown)
            (b"[English]\ns0=Acme Setup\ns1=Unpacking Acme...\n", ["--option", "activity-bar"],
             b"Acme Setup", b"Unpacking Acme...", False, True),
            (None, ["--title", "Beta Setup"], b"Beta Setup", b"Extracting Files...", False, False),
            (b"[Hebrew]\ns0=" + hebrew_title + b"\ns1=" + hebrew_status + b"\nCharset=177\nFontName=Arial\n",
             [], hebrew_title, hebrew_status, True, False),
            (b"[Arabic]\ns0=Arabic Setup\nCharset=178\n", ["--option", "activity-bar"],
             b"Arabic Setup", b"Extracting Files...", True, True),
        ]
        for lang, options, title, status, rtl, activity in cases:
            with self.subTest(title=title), kxtest.temp_dir() as folder:
                setup = build_setup(folder, lang=lang, extra=options)
                r = probe(folder, "inspect", setup)
                self.assertEqual(r["exit"], b"0")
                # Created hidden, with an empty status line and the first font.
                self.check_window(r, "created.", setup, title)
                self.assertEqual(r["created.visible"], b"0")
                self.assertEqual(r["created.child0.text"], b"")
                self.assertEqual(r["created.child0.style"], b"0x50000000")
                self.assertEqual(r["created.child2.style"], b"0x40000000")
                # Shown by the run with its status line in the language's reading order.
                self.assertNotIn("shown.none", r)
                self.check_window(r, "shown.", setup, title)
                self.assertEqual(r["shown.visible"], b"1")
                self.assertEqual(r["shown.child0.text"], status)
                if rtl:
                    self.assertEqual(rect(r, "shown.child0.rect"), (122, 20, 340, 18))
                    self.assertEqual(r["shown.child0.style"], b"0x50000002")
                    self.assertEqual(r["shown.child0.exstyle"], b"0x00002000")
                    self.assertEqual(rect(r, "shown.child2.rect"), (70, 20, 46, 13))
                else:
                    self.assertEqual(rect(r, "shown.child0.rect"), (70, 20, 340, 18))
                    self.assertEqual(r["shown.child0.style"], b"0x50000000")
                    self.assertEqual(r["shown.child0.exstyle"], b"0x00000000")
                    self.assertEqual(rect(r, "shown.child2.rect"), (416, 20, 46, 13))
                self.assertEqual(r["shown.child2.visible"], b"1" if activity else b"0")

    def test_hidden_run_never_shows_the_window(self):
        with kxtest.temp_dir() as folder:
            setup = build_setup(folder, lang=b"[English]\ns0=Quiet Setup\n")
            r = probe(folder, "inspect", setup, "/hide")
            self.assertEqual(r["created.title"], b"Quiet Setup")
            self.assertEqual(r.get("shown.none"), b"1")
            self.assertEqual(r["exit"], b"0")

    def test_first_close_request_stays_second_closes_the_window(self):
        with kxtest.temp_dir() as folder:
            setup = build_setup(folder)
            r = probe(folder, "close", setup)
            self.assertEqual(r["close1.exists"], b"1", "the first close request only stops a download")
            self.assertEqual(r["close2.exists"], b"0")
            # Gone at once, not at the end of the run (a second later at the earliest).
            self.assertLess(int(r["close2.ms"]), 500)
            self.assertEqual(r["exit"], b"0")

    def test_second_start_of_the_same_setup_ends_at_once_without_a_window(self):
        with kxtest.temp_dir() as folder:
            setup = build_setup(folder)
            r = probe(folder, "twice", setup)
            self.assertEqual(r["second.exit"], b"0")
            self.assertEqual(r["second.windows"], b"0", "the second start made a window")
            self.assertEqual(r["second.mostofclass"], b"1")
            self.assertEqual(r["second.firststill"], b"1", "the second start ended while the first ran")
            self.assertEqual(r["exit"], b"0")


class NotificationTest(unittest.TestCase):
    def test_registered_window_gets_50_and_51_at_once_and_43_when_the_loop_ends(self):
        agent_list = "|http://127.0.0.1:9/|Acme.info|AcmeAgent.exe||0|"
        cases = [
            ("Setup.exe", [], "Setup.exe"),
            ("X_AcmeAgent.exe", ["--auto-update", "--agent-list", agent_list], ".AutoUpdate.X_AcmeAgent"),
        ]
        for name, options, class_name in cases:
            with self.subTest(name=name), kxtest.temp_dir() as folder:
                exe = build_setup(folder, name=name, extra=options)
                out = os.path.join(folder, "notify.txt")
                proc = kxtest.start_wine([kxtest.fixture("notify_listener_gui.exe"), kxtest.win_path(out),
                                          kxtest.win_path(exe)])
                if options:
                    # The agent copy ticks until it is told to end (and never
                    # checks on its own with this interval).
                    with open(os.path.join(folder, "Acme.original"), "w") as f:
                        f.write("[OriginalSetup]\r\nProbeSecondsInterval=-1\r\n")
                    probe = kxtest.fixture("agent_probe.exe")
                    found = kxtest.run_wine([probe, "find", class_name, 60], timeout=120)
                    self.assertEqual(found.returncode, 0, "the agent copy made no window")
                    kxtest.run_wine([probe, "send", class_name, "30:0"], timeout=60)
                self.assertEqual(proc.wait(timeout=180), 0)
                with open(out, "rb") as f:
                    lines = f.read().decode("latin-1").splitlines()
                stub = int(lines[0].split("=")[1])
                expected_class = kxtest.win_path(exe) if class_name == "Setup.exe" else class_name
                self.assertEqual(lines[1], "class=" + expected_class)
                notes = [l for l in lines if l.startswith("notify ")]
                self.assertEqual(notes, ["notify 50 %d" % stub, "notify 51 1125", "notify 43 0"])
                self.assertEqual(lines[-1], "exit=0")


if __name__ == "__main__":
    unittest.main()
