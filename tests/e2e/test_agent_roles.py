"""The agent roles under Wine: the plain agent makes and starts its hidden
agent copy and ends, a second start forwards its switches to the running
copy, "/STOP=0" ends the copy and its file goes, "/WM_MSG=" registers a
listener, the restart switches hand settings on to a new copy, every command
of the agent control message answers with its result, and a path with a
blank never starts a shorter program."""
import os
import re
import shutil
import time
import unittest

import agentkit
import kxtest
import setupkit
import updatekit

TRANSIENT = "|1|0|255|255|255|1|255|255|"


class AgentRolesTest(agentkit.AgentTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        agentkit.write_ini(os.path.join(cls.served, agentkit.INFO_NAME), agentkit.info_settings())

    def install(self, name, **original):
        """An agent that by default never checks on its own."""
        original.setdefault("probe_interval", -1)
        return super().install(name, **original)

    def test_plain_start_makes_the_hidden_copy_and_ends(self):
        agent = self.install("plain")
        self.assertEqual(agent.run_plain(), 0)
        window = agent.window(30)
        self.assertIsNotNone(window, "no agent copy runs")
        self.assertEqual(window["visible"], 0, "the agent copy shows its window")
        with open(agent.exe, "rb") as a, open(agent.x_exe, "rb") as x:
            self.assertEqual(a.read(), x.read(), "the agent copy is not a copy of the agent")

        plain = agent.log_texts("   ")
        self.assertTrue(agentkit.in_order(plain, [
            "ThisIs_Plain_AutoUpdate_Exe=TRUE", "CreateAndRun_X_Exe() --- Start", "Wait 0 SEC", "Create X_ File ",
            "WinExec: " + agent.win(agent.x_exe), "CreateAndRun_X_Exe() --- End", "HandleParamOK() --- Start",
            "HandleParamOK() --- End", "DoRunStubWin() --- End", "=== EXIT === " + agent.win(agent.exe)]), plain)
        self.assertNotIn("WinMain", plain, "the plain agent made a window")
        agent.wait_log(lambda t: "WinMain" in t)
        copy = agent.log_texts(" X ")
        self.assertTrue(agentkit.in_order(copy, ["=== START === " + agent.win(agent.x_exe),
                                                 "ThisIs_X_AutoUpdate_Exe=TRUE", "CheckTestMode", "WinMain"]), copy)

    def test_second_start_forwards_its_switches_and_stop_removes_the_copy(self):
        agent = self.install("second")
        agent.start()
        first = agent.window()
        listener = agentkit.Listener(self.root, agent.win(agent.exe), "/WM_MSG=%HWND%:%MSG%")
        try:
            self.assertTrue(listener.wait(lambda n: len(n) >= 2), listener.lines())
            self.assertEqual(agent.window()["pid"], first["pid"], "the second start replaced the agent copy")
            texts = agent.log_texts("   ")
            self.assertEqual(texts.count("Create X_ File "), 1, "the second start made another copy")
            forwarded = [t for t in texts if t.startswith("PostProcessMessage(wm_LocalMsg) to: ")]
            self.assertEqual(len(forwarded), 1, texts)
            self.assertRegex(forwarded[0], r"^PostProcessMessage\(wm_LocalMsg\) to: %s - :\d+:\d+:$"
                             % re.escape(agent.win(agent.x_exe)))

            self.assertEqual(agent.run_plain("/STOP=0"), 0)
            self.assertTrue(agent.gone(30), "/STOP=0 did not end the agent copy")
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(agent.x_exe), 60),
                            "the agent copy's file is still there")
            notes = listener.finish()
        finally:
            listener.finish()
        self.assertEqual(notes, [(50, first["window"]), (51, 1125), (43, 0)])
        texts = agent.log_texts()
        self.assertIn("PostProcessMessage(wm_ShutDown) to: " + agent.win(agent.x_exe), texts)
        self.assertTrue(agentkit.in_order(texts, ["Shutdown countdown reached 0: the agent ends", "DeleteMySelf",
                                                  "=== EXIT === " + agent.win(agent.x_exe)]), texts)

    def test_test_switch_on_a_fresh_start_checks_once_and_ends_the_new_copy(self):
        """"/TEST=1" while no copy ran: the copy is made, checks once although
        it never checks on its own, and ends two ticks later."""
        agent = self.install("testswitch")
        listener = agentkit.Listener(self.root, agent.win(agent.exe), "/WM_MSG=%HWND%:%MSG% /TEST=1")
        try:
            self.assertTrue(listener.wait(lambda n: (43, 0) in n, 90), listener.lines())
        finally:
            notes = listener.finish()
        self.assertEqual([n for n in notes if n[0] != 50], [(51, 1125), (40, 1), (40, 2), (43, 0)])
        self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(agent.x_exe), 60))
        texts = agent.log_texts()
        self.assertIn("PostProcessMessage(wm_AgentMsg) to: %s - AU_PerformUpdateCycle (1)" % agent.win(agent.x_exe),
                      texts)
        self.assertEqual(len([t for t in texts if t.startswith("GetOkToPerformAU = ")]), 1, texts)
        self.assertEqual(agent.original_values()["ProbeSecondsInterval"], "-1")

    def test_restart_switches_make_a_new_copy_with_the_settings_handed_on(self):
        agent = self.install("restart")
        agent.start()
        old = agent.window()
        with kxtest.DebugViewer(self.root, seconds=300) as viewer:
            plain = kxtest.start_wine([agent.win(agent.exe), "/_ZZ=99", "/WAIT=6", "/TRANSIENT=" + TRANSIENT,
                                       "/DELAY=5"])
            try:
                # The running copy ends as an agent about to be replaced does.
                agent.send("30:0")
                self.assertTrue(agent.gone(30))
                self.assertEqual(setupkit.wait_exit(plain, 120), 0)
            finally:
                if plain.poll() is None:
                    plain.kill()
                    plain.wait()
            new = agent.window(30)
            self.assertIsNotNone(new, "no new agent copy")
            self.assertNotEqual(new["pid"], old["pid"])
            time.sleep(3)
        texts = agent.log_texts()
        self.assertIn("Wait 6 SEC", texts)
        self.assertIn("WinExec: %s /TRANSIENTx=%s /SleepX=5" % (agent.win(agent.x_exe), TRANSIENT), texts)
        starts = [i for i, t in enumerate(texts) if t == "=== START === " + agent.win(agent.x_exe)]
        self.assertEqual(len(starts), 2, texts)
        second = texts[starts[1]:]
        self.assertEqual(second[1], 'CommandLine=%s /TRANSIENTx=%s /SleepX=5' % (agent.win(agent.x_exe), TRANSIENT))
        self.assertIn("Transient settings %s (8 set) -> %s" % (TRANSIENT, TRANSIENT), second)
        # "/SleepX=5": the tick counter starts at -5, so the first tick shows -4.
        counts = [int(m.group(1)) for m in re.finditer(rb"^%d AutoUpdateTimerCount=(-?\d+)" % new["pid"],
                                                        viewer.text(), re.M)]
        self.assertGreaterEqual(len(counts), 2, viewer.text()[-2000:])
        self.assertEqual(counts[:2], [-4, -3])

    def test_every_control_command_answers_with_its_result(self):
        agent = self.install("commands", version=4, stamp=100, probe_last=3974000000, reask_interval=86400,
                             reask_last=3973000000)
        agentkit.write_ini(agent.info, agentkit.info_settings(version_new=7))
        agent.start()
        reads = agent.send("4:0", "5:0", "7:0", "8:0", "9:0", "10:0", "11:0")
        self.assertEqual([r[2] for r in reads], [4, 7, 0, 0xFFFFFFFF, 86400, 3974000000, 3973000000])

        now = agentkit.seconds_since_1899()
        writes = agent.send("12:3600", "13:60", "14:%d" % now, "15:12345")
        self.assertEqual([r[2] for r in writes], [0, 0, 0, 0])
        self.assertEqual([r[2] for r in agent.send("8:0", "9:0", "10:0", "11:0")], [3600, 60, now, 12345])
        values = agent.original_values()
        self.assertEqual((values["ProbeSecondsInterval"], values["ReAskSecondsInterval"],
                          values["ProbeSecondsLast"], values["ReAskSecondsLast"]), ("3600", "60", str(now), "12345"))
        self.assertRegex(values["__ProbeSecondsLast"], r"^\d\d-[A-Z]{3}-20\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(values["__ReAskSecondsLast"], "30-DEC-1899 03:25:45")

        settings = agent.send("20:1", "21:0", "22:1", "23:0", "24:257", "25:0")
        self.assertEqual([r[2] for r in settings], [0] * 6)
        texts = agent.log_texts(" X ")
        self.assertIn("Transient setting 5=1 -> |1|0|1|0|1|255|255|255|", texts)
        self.assertIn("Transient setting 6=0 -> |1|0|1|0|1|0|255|255|", texts)
        # Unknown codes do nothing and answer 0.
        self.assertEqual([r[2] for r in agent.send("6:5", "16:5", "26:5", "99:5")], [0, 0, 0, 0])
        self.assertEqual(agent.original_values()["ProbeSecondsInterval"], "3600")

        self.assertEqual(agent.command(30, 3), 0)
        self.assertTrue(agent.gone(30), "command 30 did not end the agent copy")
        self.assertIn("Shutdown countdown reached 0: the agent ends", agent.log_texts(" X "))

    def test_check_commands_refresh_check_and_report_the_state(self):
        agent = self.install("checks")
        self.server.set(agentkit.INFO_NAME)
        agent.start()
        before = len(self.server.requests_for(agentkit.INFO_NAME))
        # 32: the information file only, no decision and no time stamp.
        self.assertEqual(agent.command(32), 0)
        self.assertTrue(kxtest.wait_until(lambda: os.path.exists(agent.info), 30), "no .INFO file")
        self.assertGreater(len(self.server.requests_for(agentkit.INFO_NAME)), before)
        texts = agent.wait_log(lambda t: "Download END:   %s/%s" % (self.base, agentkit.INFO_NAME) in t)
        self.assertNotIn("GetOkToPerformAU", " ".join(texts))
        self.assertEqual(agent.original_values()["ProbeSecondsLast"], "0")

        # 31: a check at once; the agent state is 1 while the .INFO file arrives.
        self.server.set(agentkit.INFO_NAME, trickle=(40, 0.5))
        try:
            self.assertEqual(agent.command(31, 1), 0)
            states = []
            end = time.monotonic() + 40
            while time.monotonic() < end and 1 not in states:
                states.append(agent.command(7))
            self.assertIn(1, states)
            texts = agent.wait_log(lambda t: any(x.startswith("GetOkToPerformAU = ") for x in t), 90)
        finally:
            self.server.set(agentkit.INFO_NAME)
        self.assertIn("GetOkToPerformAU = 5 - Download file size error", texts)
        self.assertEqual(agent.command(7), 0)
        last = int(agent.original_values()["ProbeSecondsLast"])
        self.assertLessEqual(abs(last - agentkit.seconds_since_1899()), 120)

    def test_ask_before_check_setting_shows_the_check_prompt_before_a_check(self):
        agent = self.install("prompt")
        agent.start()
        before = len(self.server.requests_for(agentkit.INFO_NAME))
        agent.send("20:1", "31:1")
        box = setupkit.msgbox("info")
        self.assertEqual(box["title"], "Confirm")
        self.assertEqual(box["text"], "Check for a new version of Acme Writer?\r\nThis needs the Internet.\r\nGo on?")
        self.assertEqual([b["caption"] for b in box["buttons"]], ["&Yes", "&No"])
        self.assertEqual(setupkit.msgbox("click", "1"), 0)  # No
        self.assertIsNotNone(agent.window(0))
        time.sleep(3)
        self.assertEqual(len(self.server.requests_for(agentkit.INFO_NAME)), before, "checked after No")
        self.assertNotIn("GetOkToPerformAU", " ".join(agent.log_texts()))

        agent.send("31:1")
        self.assertEqual(setupkit.msgbox("click", "0"), 0)  # Yes
        texts = agent.wait_log(lambda t: any(x.startswith("GetOkToPerformAU = ") for x in t), 60)
        self.assertIn("GetOkToPerformAU = 5 - Download file size error", texts)

    def test_user_started_run_that_finds_nothing_tells_the_user(self):
        agent = self.install("forced")
        agent.start()
        agent.send("31:2")
        # The check prompt comes first in a user-started run.
        box = setupkit.msgbox("info")
        self.assertEqual(box["title"], "Confirm")
        self.assertEqual(setupkit.msgbox("click", "0"), 0)  # Yes
        box = setupkit.msgbox("info")
        self.assertEqual(box["title"], "Attention")
        self.assertEqual(box["text"], "No new version of Acme Writer is available.")
        self.assertEqual(setupkit.msgbox("click", "0"), 0)
        self.assertIn("GetOkToPerformAU = 5 - Download file size error", agent.log_texts())
        self.assertEqual(agent.window(0)["visible"], 0)


class ProgramFilesTest(unittest.TestCase):
    """An agent installed under "C:\\Program Files\\...": the unquoted path of
    its copy must never make the system start "C:\\Program.exe"."""

    def test_copy_in_a_folder_with_blanks_is_started_by_its_own_name(self):
        folder = agentkit.prefix_folder("Program Files", "Acme Tools %d" % os.getpid())
        trap = agentkit.prefix_folder("Program.exe")
        record = trap + ".started"
        shutil.copy(kxtest.fixture("started_trap.exe"), trap)
        self.addCleanup(lambda: [os.remove(p) for p in (trap, record) if os.path.exists(p)])
        self.addCleanup(agentkit.remove_tree, folder)
        agent = agentkit.InstalledAgent(folder, "http://127.0.0.1:9", agentkit.original_settings(probe_interval=-1))
        self.addCleanup(agent.kill_leftovers)
        self.assertTrue(agent.win(agent.exe).startswith("C:\\Program Files\\Acme Tools "))

        agent.start()
        self.assertIsNotNone(agent.window(0))
        texts = agent.log_texts()
        self.assertIn("WinExec: " + agent.win(agent.x_exe), texts)
        copy_start = texts.index("=== START === " + agent.win(agent.x_exe))
        self.assertEqual(texts[copy_start + 1], 'CommandLine="%s"' % agent.win(agent.x_exe))
        self.assertTrue(agent.stop())
        self.assertFalse(os.path.exists(record), "C:\\Program.exe was started")


class UpdateRoadTest(agentkit.AgentTestCase):
    """The real agent from its plain start to its successor, with a listener
    registered by "/WM_MSG=": the check, the download and the run of a real
    update setup, and the new agent copy after the restart's wait."""

    def test_listener_hears_the_whole_road_of_an_update(self):
        made, report = updatekit.build_update_setup(self.root, name="AcmeUpdate.exe", token=agentkit.TOKEN)
        setup = os.path.join(self.served, "AcmeUpdate.exe")
        shutil.move(made, setup)
        agentkit.write_ini(os.path.join(self.served, agentkit.INFO_NAME), agentkit.info_settings(
            version_new=5, stamp=101, url=self.base, name="AcmeUpdate.exe", size=os.path.getsize(setup),
            extra={"NewSetup": {"ShutDownMethod": "Don't Shut Down"}}))
        agent = self.install("road", probe_interval=0)
        listener = agentkit.Listener(self.root, agent.win(agent.exe), "/WM_MSG=%HWND%:%MSG%")
        try:
            self.assertTrue(listener.wait(lambda n: (43, 0) in n, 180), listener.lines())
        finally:
            notes = listener.finish()
        self.assertEqual([n for n in notes if n[0] != 50],
                         [(51, 1125), (40, 1), (40, 2), (41, 1), (41, 2), (42, 1), (42, 2), (43, 0)])
        engine = setupkit.read_report(report)
        self.assertIsNotNone(engine, "the update setup did not run")
        self.assertIn('/OriginalInfoFile="%s"' % agent.win(agent.info), engine["CommandLine"])
        self.assertEqual(engine["AtomRemoved"], "1")
        values = agent.original_values()
        self.assertEqual((values["VersionOriginal"], values["Stamp"]), ("5", "101"))
        self.assertFalse(os.path.exists(os.path.join(agent.folder, "AcmeUpdate.exe")), "the update setup was kept")

        # The agent program restarted: after its wait a new copy runs.
        new = agent.window(60)
        self.assertIsNotNone(new, "no new agent copy after the restart")
        texts = agent.log_texts()
        restarts = [t for t in texts if t.startswith("CommandLine=") and "/_ZZ=99" in t]
        self.assertEqual(len(restarts), 1, texts)
        self.assertTrue(restarts[0].endswith(" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|"),
                        restarts[0])
        self.assertIn("Wait 10 SEC", texts)
        self.assertEqual(texts.count("=== START === " + agent.win(agent.x_exe)), 2)


if __name__ == "__main__":
    unittest.main()
