"""The agent log of a real agent package built by kxpack with the log option,
run under its agent name and as its agent copy: the start and exit lines and
the role lines between them, each in the log's exact line format, and the
agent copy's window, which is never shown and removes its file at the end."""
import datetime
import os
import re
import shutil
import subprocess
import unittest

import kxtest

KXPACK = os.path.join(kxtest.HOST_BIN, "kxpack")
AGENT_LIST = "|http://127.0.0.1:9/updates|Acme.info|AcmeAgent.exe|acme-token|0|"
# "dd/mm/yy HH:NN:SS", a blank, the thread id right-aligned in 5, a 3-character marker, the text.
LINE = re.compile(rb"^(\d\d/\d\d/\d\d \d\d:\d\d:\d\d) ( {0,4}\d{1,5}|\d{6,})(.{3})(.*)$", re.S)


def build_agent(folder):
    payload = os.path.join(folder, "payload")
    os.makedirs(payload)
    with open(os.path.join(payload, "Engine.exe"), "wb") as f:
        f.write(b"engine")
    out = os.path.join(folder, "AcmeAgent.exe")
    args = [KXPACK, "build", "--quiet", "--stub", kxtest.STUB, "--dir", payload, "--main", "Engine.exe",
            "--out", out, "--auto-update", "--agent-list", AGENT_LIST, "--option", "debug-log"]
    subprocess.run(args, check=True)
    return out


def in_order(texts, wanted):
    it = iter(texts)
    return all(any(t == w for t in it) for w in wanted)


class AgentLogTest(unittest.TestCase):
    def read_log(self, path, marker=None):
        """The log's lines (of one process: those with `marker`, when given)."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data[:-2].split(b"\r\n")
        parsed = []
        today = datetime.datetime.now()
        days = {(today - datetime.timedelta(days=d)).strftime("%d/%m/%y").encode() for d in (0, 1)}
        for line in lines:
            m = LINE.match(line)
            self.assertIsNotNone(m, line)
            stamp, thread, mark, text = m.groups()
            self.assertIn(stamp[:8], days, line)
            parsed.append((thread, mark, text.decode("latin-1")))
        if marker is not None:
            parsed = [p for p in parsed if p[1] == marker]
        self.assertEqual(len({p[0] for p in parsed}), 1, "one thread writes every line")
        return parsed

    def check_start_and_exit(self, texts, exe, command_line):
        self.assertEqual(texts[:4], ["", "", "=== START === " + exe, "CommandLine=" + command_line])
        self.assertRegex(texts[4], r"^Agent Version=\d+\.\d+\.\d+\.\d+$")
        self.assertEqual(texts[-2:], ["=== EXIT === " + exe, ""])
        self.assertEqual(texts[-3], "DoRunStubWin() --- End")

    def test_plain_agent_logs_its_start_role_and_exit_without_a_window(self):
        with kxtest.temp_dir() as folder:
            agent = build_agent(folder)
            run = kxtest.run_wine([agent, "/STOP=1"], timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            # The agent copy it started got "/STOP=1": it ends by itself and removes its file.
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(os.path.join(folder, "X_AcmeAgent.exe")),
                                              60), "the agent copy did not end")
            # The copy writes to the same log with its own marker.
            parsed = self.read_log(os.path.join(folder, "X_AcmeAgent.log"), b"   ")
            texts = [p[2] for p in parsed]
            exe = kxtest.win_path(agent)
            # Wine hands the program the command line with its path as started.
            command_line = texts[3][len("CommandLine="):]
            self.assertTrue(command_line.endswith(" /STOP=1"), command_line)
            self.assertIn("AcmeAgent.exe", command_line)
            self.check_start_and_exit(texts, exe, command_line)
            self.assertTrue(in_order(texts, ["DoRunStubWin() --- Start", "X_ExeIsRunning=FALSE",
                                             "ThisIs_Plain_AutoUpdate_Exe=TRUE", "ThisIs_X_AutoUpdate_Exe=FALSE",
                                             "DoRunStubWin() --- End"]), texts)
            self.assertNotIn("WinMain", texts, "the plain agent never makes a window")

    def test_agent_copy_runs_its_hidden_window_and_removes_itself(self):
        with kxtest.temp_dir() as folder:
            agent = build_agent(folder)
            copy = os.path.join(folder, "X_AcmeAgent.exe")
            shutil.move(agent, copy)
            out = os.path.join(folder, "probe.txt")
            proc = kxtest.start_wine([kxtest.fixture("stubwin_probe.exe"), kxtest.win_path(out), "inspect",
                                      kxtest.win_path(copy)])
            # The agent copy ticks until it is told to end.
            found = kxtest.run_wine([kxtest.fixture("agent_probe.exe"), "find", ".AutoUpdate.X_AcmeAgent", 60],
                                    timeout=120)
            self.assertEqual(found.returncode, 0, "the agent copy made no window")
            kxtest.run_wine([kxtest.fixture("agent_probe.exe"), "send", ".AutoUpdate.X_AcmeAgent", "30:0"], timeout=60)
            self.assertEqual(proc.wait(timeout=180), 0)
            with open(out, "rb") as f:
                probe = dict(l.split(b"=", 1) for l in f.read().splitlines() if b"=" in l)
            self.assertEqual(probe[b"created.class"], b".AutoUpdate.X_AcmeAgent")
            self.assertEqual(probe[b"created.visible"], b"0")
            self.assertEqual(probe.get(b"shown.none"), b"1", "the agent window is never shown by itself")
            self.assertEqual(probe[b"exit"], b"0")

            parsed = self.read_log(os.path.join(folder, "X_AcmeAgent.log"))
            self.assertEqual({p[1] for p in parsed}, {b" X "})
            texts = [p[2] for p in parsed]
            self.check_start_and_exit(texts, kxtest.win_path(copy), texts[3][len("CommandLine="):])
            self.assertTrue(in_order(texts, ["DoRunStubWin() --- Start", "X_ExeIsRunning=FALSE",
                                             "ThisIs_Plain_AutoUpdate_Exe=FALSE", "ThisIs_X_AutoUpdate_Exe=TRUE",
                                             "CheckTestMode", "WinMain", "DeleteMySelf",
                                             "DoRunStubWin() --- End"]), texts)
            self.assertTrue(kxtest.wait_until(lambda: not os.path.exists(copy), 60),
                            "the agent copy did not remove its file")


if __name__ == "__main__":
    unittest.main()
