"""The agent's check and decision under Wine: the reasons of the decision
reached with real settings files and a real server, the probe intervals (0,
-1, positive), the test mode from the registry with its 30-second re-read,
bad .INFO files, an unreachable server and a read-only .original file. In
every case the agent logs why and goes on ticking."""
import datetime
import os
import shutil
import subprocess
import time
import unittest

import agentkit
import kxtest
import setupkit

UPDATE = "AcmeUpdate.exe"


def checks(texts):
    return [t for t in texts if t.startswith("GetOkToPerformAU = ")]


def check_now(test, agent):
    """A test run (command 31 with 1); returns the agent's new log lines once
    its decision is logged."""
    before = len(agent.log_texts())
    test.assertEqual(agent.command(31, 1), 0)
    texts = agent.wait_log(lambda t: checks(t[before:]), 90)
    new = texts[before:]
    test.assertEqual(len(checks(new)), 1, new)
    return new


class DecisionTest(agentkit.AgentTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The offered update setup: 1000100 bytes. Its download is cut short,
        # so an offer that passes the decision is never installed here.
        with open(os.path.join(cls.served, UPDATE), "wb") as f:
            f.write(b"U" * 1000100)
        cls.server.set(UPDATE, drop_after=10)
        # The same file in a folder location.
        cls.folder_location = os.path.join(cls.root, "folder-location")
        os.makedirs(cls.folder_location)
        shutil.copy(os.path.join(cls.served, UPDATE), cls.folder_location)

    def serve_info(self, data):
        path = os.path.join(self.served, agentkit.INFO_NAME)
        if data is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else agentkit.ini_text(data))

    def test_each_reason_of_the_decision(self):
        now = agentkit.seconds_since_1899()
        offer = dict(version_new=5, stamp=101, url=self.base, name=UPDATE, size=1000001)
        cases = [
            # (name, .original settings, .INFO settings or None for none on the server, code)
            ("no .INFO on the server", {}, None, 0),
            ("no .original version", {"version": 0}, offer, 1),
            ("same stamp, no re-ask", {"stamp": 101}, offer, 2),
            ("same stamp, re-ask time not come", {"stamp": 101, "reask_interval": 3600, "reask_last": now - 60},
             offer, 2),
            ("same stamp, re-ask time come; same version", {"stamp": 101, "reask_interval": 60,
                                                            "reask_last": now - 120},
             dict(offer, version_new=4), 3),
            ("older version", {}, dict(offer, version_new=3), 3),
            ("valid for 3 and 5 only", {}, dict(offer, valid="3,5"), 4),
            ("valid for 34", {}, dict(offer, valid="34"), 4),
            ("valid for 3 and 4 with a blank", {}, dict(offer, valid="3, 4"), 4),
            ("size 100 bytes off", {}, dict(offer, size=1000000), 5),
            ("size 100 bytes off, folder location", {}, dict(offer, url=agentkit.InstalledAgent.win_path_of(
                self.folder_location), size=1000200), 5),
            ("size 99 bytes off", {}, dict(offer, size=1000001, valid="3,4"), 6),
        ]
        reasons = ["Error downloading .INFO file", "Error reading .ORIGINAL file", "Too early for retesting",
                   "New version is not higher then old version", '"Valid for version" mismatch',
                   "Download file size error", "OK"]
        agent = self.install("reasons", probe_interval=-1)
        agent.start()
        for name, original, info, code in cases:
            with self.subTest(name):
                agentkit.write_ini(agent.original, agentkit.original_settings(**dict({"probe_interval": -1},
                                                                                     **original)))
                self.serve_info(None if info is None else agentkit.info_settings(**info))
                new = check_now(self, agent)
                self.assertEqual(checks(new), ["GetOkToPerformAU = %d - %s" % (code, reasons[code])])
                stamp = agent.original_values()["Stamp"]
                if code == 6:
                    # The offer was acted on: its stamp and the moment are kept
                    # (written just after the decision's log line).
                    kxtest.wait_until(lambda: agent.original_values().get("Stamp") == "101", 30)
                    self.assertEqual(agent.original_values()["Stamp"], "101")
                    self.assertLessEqual(abs(int(agent.original_values()["ReAskSecondsLast"]) - now), 300)
                else:
                    self.assertEqual(stamp, str(original.get("stamp", 100)))
                if code == 5:
                    location = info["url"] + ("/" if info["url"].startswith("http") else "\\") + UPDATE
                    i = new.index("  InfoSize=%d" % info["size"])
                    self.assertEqual(new[i + 1:i + 3], ["  HttpSize=1000100", "  URL=" + location])
                if name.endswith("with a blank"):
                    self.assertIn(".INFO: ValidVersions=3, 4 holds blanks: a version written after a blank is "
                                  "not matched", new)
        # After all of them the agent still ticks and answers.
        self.assertEqual(agent.command(4), 4)

    def test_interval_zero_checks_once_per_run_and_test_switch_checks_again(self):
        self.serve_info(agentkit.info_settings(stamp=100))
        agent = self.install("once", probe_interval=0)
        agent.start()
        texts = agent.wait_log(lambda t: checks(t), 60)
        self.assertEqual(checks(texts), ["GetOkToPerformAU = 2 - Too early for retesting"])
        time.sleep(8)
        self.assertEqual(len(checks(agent.log_texts())), 1, "interval 0 checked twice in one run")
        # "/TEST=1" to a running copy: one more check, and the copy keeps running.
        self.assertEqual(agent.run_plain("/TEST=1"), 0)
        self.assertEqual(len(checks(agent.wait_log(lambda t: len(checks(t)) >= 2, 60))), 2)
        time.sleep(4)
        self.assertIsNotNone(agent.window(0), "a test run of a running copy ended it")

    def test_interval_minus_one_never_checks_on_its_own(self):
        self.serve_info(agentkit.info_settings(stamp=100))
        agent = self.install("never", probe_interval=-1)
        before = len(self.server.requests_for(agentkit.INFO_NAME))
        agent.start()
        time.sleep(10)
        self.assertEqual(checks(agent.log_texts()), [])
        self.assertEqual(len(self.server.requests_for(agentkit.INFO_NAME)), before)
        self.assertEqual(agent.run_plain("/TEST=1"), 0)
        self.assertEqual(len(checks(agent.wait_log(checks, 60))), 1)

    def test_positive_interval_checks_again_after_it(self):
        self.serve_info(agentkit.info_settings(stamp=100))
        agent = self.install("interval", probe_interval=3)
        agent.start()
        texts = agent.wait_log(lambda t: len(checks(t)) >= 3, 60)
        self.assertGreaterEqual(len(checks(texts)), 3)
        values = agent.original_values()
        last = int(values["ProbeSecondsLast"])
        self.assertLessEqual(abs(last - agentkit.seconds_since_1899()), 120)
        moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(seconds=last)
        self.assertEqual(values["__ProbeSecondsLast"], agentkit.date_text(moment) + moment.strftime(" %H:%M:%S"))

    def test_bad_info_files_are_reported_and_the_agent_goes_on(self):
        html = (b"<html><head><title>500 Internal Server Error</title></head>"
                b"<body><h1>Internal Server Error</h1></body></html>")
        cases = [
            # (name, .INFO bytes, server options, code, log lines expected among the new ones)
            ("binary", bytes(range(256)) * 4, {}, 3, [".INFO: the file holds binary data, not settings"]),
            ("HTML error page", html, {}, 0, []),
            ("cut-off transfer", agentkit.ini_text(agentkit.info_settings()) * 20, {"drop_after": 40}, 0, []),
            ("truncated file", b"[NewSetup]\r\nStamp=102\r\nVersionNew=", {}, 3,
             [".INFO: VersionNew is missing or not a number"]),
            ("version out of range", agentkit.ini_text(agentkit.info_settings(version_new=99999999999, stamp=103)),
             {}, 3, [".INFO: VersionNew=99999999999 is outside the 32-bit range"]),
            ("negative size", agentkit.ini_text(agentkit.info_settings(url=self.base, name=UPDATE, size=-5, stamp=104)),
             {}, 5, [".INFO: SizeOfUpdateFile=-5 is not a byte count"]),
            ("empty file", b"", {}, 0, []),
        ]
        agent = self.install("bad", probe_interval=-1)
        agent.start()
        try:
            for name, data, options, code, lines in cases:
                with self.subTest(name):
                    self.serve_info(data)
                    self.server.set(agentkit.INFO_NAME, **options)
                    new = check_now(self, agent)
                    self.assertTrue(checks(new)[0].startswith("GetOkToPerformAU = %d - " % code), new)
                    for line in lines:
                        self.assertIn(line, new)
                    if code == 0 and data:
                        self.assertTrue([t for t in new if t.startswith("ERROR: ")], new)
                    self.assertEqual(agent.original_values()["VersionOriginal"], "4")
        finally:
            self.server.set(agentkit.INFO_NAME)
        # Still ticking: a good offer afterwards is judged normally.
        self.serve_info(agentkit.info_settings(stamp=100))
        self.assertIn("GetOkToPerformAU = 2 - Too early for retesting", check_now(self, agent))

    def test_unreachable_server(self):
        agent = self.install("unreachable", base="http://127.0.0.1:9", probe_interval=-1)
        agent.start()
        new = check_now(self, agent)
        self.assertEqual(checks(new), ["GetOkToPerformAU = 0 - Error downloading .INFO file"])
        self.assertTrue([t for t in new if t.startswith("ERROR: ")], new)
        # The failed check still counts as a check: the next one waits a full interval.
        self.assertLessEqual(abs(int(agent.original_values()["ProbeSecondsLast"]) - agentkit.seconds_since_1899()),
                             120)
        self.assertEqual(agent.command(7), 0)

    def test_original_that_cannot_be_written_still_waits_the_interval(self):
        """A .original that refuses writes (held open by another program
        without write sharing; a read-only file is the same to the agent, but
        root may write to it on Linux): the failed time stamp is logged, and
        the agent still checks once per interval, not once per tick."""
        self.serve_info(agentkit.info_settings(stamp=100))
        agent = self.install("locked", probe_interval=4)
        holder_out = os.path.join(self.root, "holder.txt")
        with open(holder_out, "wb") as out:
            holder = subprocess.Popen(["wine", kxtest.fixture("selfdelete.exe"), "--hold",
                                              agent.win(agent.original), "300"], stdout=out,
                                             stderr=subprocess.STDOUT, env=kxtest.wine_env())

        def release():
            open(agent.original + ".release", "wb").close()
            holder.wait(timeout=60)

        self.addCleanup(release)
        def holding():
            with open(holder_out, "rb") as f:
                return b"HOLDING" in f.read()

        self.assertTrue(kxtest.wait_until(holding, 60))
        agent.start()
        agent.wait_log(lambda t: len(checks(t)) >= 1, 60)
        started = time.monotonic()
        time.sleep(12)
        texts = agent.log_texts()
        elapsed = time.monotonic() - started
        self.assertIn("ProbeSecondsLast could not be written to " + agent.win(agent.original) +
                      ": the next check waits a full interval all the same", texts)
        self.assertEqual(agent.original_values()["ProbeSecondsLast"], "0", "the held file was written")
        # At most one check per 4 seconds (plus the first), not one per tick.
        self.assertLessEqual(len(checks(texts)), 2 + int(elapsed / 4))
        self.assertGreaterEqual(len(checks(texts)), 2)


class TestModeTest(agentkit.AgentTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        agentkit.write_ini(os.path.join(cls.served, agentkit.INFO_NAME), agentkit.info_settings(stamp=100))
        # The test location: a folder with its own .INFO file.
        cls.test_folder = os.path.join(cls.root, "test-location")
        os.makedirs(cls.test_folder)
        agentkit.write_ini(os.path.join(cls.test_folder, agentkit.INFO_NAME), agentkit.info_settings(stamp=100))
        cls.test_url = kxtest.win_path(cls.test_folder)

    @classmethod
    def tearDownClass(cls):
        agentkit.set_test_mode(None, None, None)
        super().tearDownClass()

    def install_idle(self, name):
        """An agent whose next check is an hour away."""
        self.addCleanup(agentkit.set_test_mode, None, None, None)
        return self.install(name, probe_interval=3600, probe_last=agentkit.seconds_since_1899())

    def test_todays_date_checks_the_test_location_every_five_seconds(self):
        agentkit.set_test_mode("1", agentkit.date_text(datetime.date.today()), self.test_url)
        agent = self.install_idle("today")
        before = len(self.server.requests_for(agentkit.INFO_NAME))
        agent.start()
        texts = agent.wait_log(lambda t: len(checks(t)) >= 2, 60)
        self.assertGreaterEqual(len(checks(texts)), 2, "no check every 5 s in test mode")
        self.assertIn("TestMode=TRUE", texts)
        self.assertIn("Download START: %s\\%s" % (self.test_url, agentkit.INFO_NAME), texts)
        self.assertEqual(len(self.server.requests_for(agentkit.INFO_NAME)), before, "test mode used the server")

        # The check prompt says so, without the Internet part for a drive location.
        agent.send("20:1", "31:1")
        box = setupkit.msgbox("info")
        self.assertEqual(box["text"], "Check for a new version of Acme Writer?\r\nGo on?\r\n\r\n\t"
                                      "PLEASE NOTE - You are now running in Test Mode!")
        self.assertEqual(setupkit.msgbox("click", "1"), 0)

    def test_yesterdays_date_leaves_test_mode_off_until_the_registry_says_today(self):
        yesterday = datetime.date.today() - datetime.timedelta(days=1)
        agentkit.set_test_mode("1", agentkit.date_text(yesterday), self.test_url)
        agent = self.install_idle("yesterday")
        agent.start()
        time.sleep(8)
        self.assertEqual(checks(agent.log_texts()), [], "checked although the interval is an hour")
        before = len(self.server.requests_for(agentkit.INFO_NAME))
        new = check_now(self, agent)
        self.assertIn("TestMode=FALSE", new)
        self.assertIn("Download START: %s\\%s" % (self.base, agentkit.INFO_NAME), new)
        self.assertGreater(len(self.server.requests_for(agentkit.INFO_NAME)), before)

        # Test mode switched on while the agent runs: it is read again within 30 seconds.
        agentkit.set_test_mode("1", agentkit.date_text(datetime.date.today()), self.test_url)
        count = len(checks(agent.log_texts()))
        texts = agent.wait_log(lambda t: len(checks(t)) > count, 60)
        self.assertGreater(len(checks(texts)), count, "test mode was not read again")
        self.assertEqual([t for t in texts if t.startswith("TestMode=")][-1], "TestMode=TRUE")
        self.assertEqual([t for t in texts if t.startswith("Download START: ")][-1],
                         "Download START: %s\\%s" % (self.test_url, agentkit.INFO_NAME))


if __name__ == "__main__":
    unittest.main()
