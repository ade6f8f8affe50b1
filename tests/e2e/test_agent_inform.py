"""An announcement instead of an update, under Wine: the agent fetches the
inform file (written by kxpack inform) from a real HTTP server, shows its
text in the KRichEditBox dialog with the size the ".INFO" file asks for,
and its button opens the address through the browser registered in the
prefix (a stand-in that records what it was given). Only http:// and
https:// addresses are ever opened."""
import os
import subprocess
import unittest

import httpserver
import kxtest
import setupkit
import updatekit
from test_agent_update import BoxAnswerer


def probe(action, *args, seconds=90):
    """Starts the inform probe; returns the Popen (its output goes to a file)."""
    return subprocess.Popen(["wine", kxtest.fixture("inform_probe.exe"), str(seconds), action] + [str(a) for a in args],
                            env=kxtest.wine_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def probe_result(proc):
    out, _ = proc.communicate(timeout=180)
    result = {}
    for line in out.decode("latin-1").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            result[key] = value
    return result


def rect(text):
    return [int(v) for v in text.split(",")]


class InformScenario(unittest.TestCase):
    def setUp(self):
        self.work = self.enterContext(kxtest.temp_dir())
        self.server_dir = os.path.join(self.work, "server")
        os.makedirs(self.server_dir)
        self.browser_dir = updatekit.prefix_path("KxBrowser %d" % os.getpid())
        os.makedirs(self.browser_dir, exist_ok=True)
        self.browser_log, restore = updatekit.register_browser(self.browser_dir)
        self.addCleanup(restore)
        if os.path.exists(self.browser_log):
            os.remove(self.browser_log)

    def tearDown(self):
        import shutil
        shutil.rmtree(self.browser_dir, ignore_errors=True)

    def announce(self, inst, server, address, body="Version 2 of Acme App is out.\nNew: faster.", token=None,
                 size=("420", "300")):
        updatekit.write_inform_file(os.path.join(self.server_dir, "news.txt"), body, token or updatekit.TOKEN)
        inst.write_info({"DownloadURL_UPDATE": server.url("/").rstrip("/")},
                        general={"AutoInform": "1"},
                        auto_inform={"DownloadURL_INFORM": address, "NameOfInformFile": "news.txt",
                                     "AutoInformW": size[0], "AutoInformH": size[1]})

    def browser_opened(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log, "rb") as f:
            return f.read().decode("latin-1").splitlines()

    def test_dialog_shows_the_body_and_its_button_opens_the_address(self):
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        with httpserver.TestHttpServer(self.server_dir) as server:
            address = "http://127.0.0.1:%d/download.html" % server.port
            self.announce(inst, server, "  %s  " % address)
            agent = inst.start_agent()
            seen = probe_result(probe("click"))
            self.assertEqual(updatekit.wait_agent(agent), 0)
        self.assertEqual(seen["title"], "New Version")
        self.assertEqual(seen["text_class"].upper(), "RICHEDIT")
        self.assertEqual(seen["text"], "Version 2 of Acme App is out.\\nNew: faster.")
        self.assertEqual(rect(seen["window"])[2:], [420, 300])
        client_w, client_h = rect(seen["client"])
        self.assertEqual(rect(seen["text_rect"]), [3, 0, client_w - 3, client_h - 43])
        self.assertEqual(seen["button"], "Download")
        self.assertEqual(rect(seen["button_rect"]), [(client_w - 160) // 2, client_h - 33, 160, 25])
        self.assertEqual(seen["gone"], "1")
        # The address, blanks trimmed, reached the browser.
        self.assertTrue(kxtest.wait_until(lambda: self.browser_opened(), 30))
        self.assertIn(address, self.browser_opened()[0])
        self.assertEqual(inst.original_value("VersionOriginal"), "2")
        self.assertIn("PerformAutoInform() - END TRUE", inst.log_text())

    def test_resizing_keeps_the_button_centred_above_the_bottom(self):
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        with httpserver.TestHttpServer(self.server_dir) as server:
            self.announce(inst, server, "https://acme.example/", size=("360", "360"))
            agent = inst.start_agent()
            seen = probe_result(probe("resize", 501, 400))
            self.assertEqual(updatekit.wait_agent(agent), 0)
        client_w, client_h = rect(seen["client2"])
        self.assertEqual(rect(seen["text_rect2"]), [3, 0, client_w - 3, client_h - 43])
        self.assertEqual(rect(seen["button_rect2"]), [(client_w - 160) // 2, client_h - 33, 160, 25])
        # Closed without the button: nothing opened, the announcement counts as seen.
        self.assertEqual(self.browser_opened(), [])
        self.assertEqual(inst.original_value("VersionOriginal"), "2")

    def test_rich_text_body_in_a_dialog_wider_than_the_screen(self):
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        with httpserver.TestHttpServer(self.server_dir) as server:
            self.announce(inst, server, "", body="{\\rtf1\\ansi Version {\\b 2} is out.\\par Enjoy.}",
                          size=("1500", "200"))
            agent = inst.start_agent()
            seen = probe_result(probe("close"))
            self.assertEqual(updatekit.wait_agent(agent), 0)
        # The rich-edit box took the body as rich text.
        self.assertEqual(seen["text"], "Version 2 is out.\\nEnjoy.")
        # No address: no button, the text fills the client area.
        self.assertEqual(seen["button"], "none")
        client_w, client_h = rect(seen["client"])
        self.assertEqual(rect(seen["text_rect"]), [3, 0, client_w - 3, client_h])
        # Centred, half the excess to the left (rounded toward zero).
        screen_w, screen_h = rect(seen["screen"])
        left, top, width, height = rect(seen["window"])
        # (The system caps the width of a sizable window at about the screen's.)
        self.assertEqual(left, int((screen_w - 1500) / 2))
        self.assertLess(left, 0)
        self.assertEqual(top, int((screen_h - 200) / 2))

    def test_only_web_addresses_are_opened(self):
        # A body with an address that is no web address: the dialog shows,
        # the button opens nothing; an empty body opens no window at all.
        cases = [
            ("C:\\windows\\system32\\notepad.exe", "Body"),
            ("file:///C:/windows/system32/notepad.exe", ""),
            ("cmd /c echo x", ""),
        ]
        for address, body in cases:
            with self.subTest(address=address, body=body):
                inst = updatekit.Installation()
                try:
                    with httpserver.TestHttpServer(self.server_dir) as server:
                        self.announce(inst, server, address, body=body)
                        agent = inst.start_agent()
                        if body:
                            seen = probe_result(probe("click"))
                            self.assertEqual(seen["text"], body)
                        self.assertEqual(updatekit.wait_agent(agent), 0)
                    self.assertIn("Refused to open (not an http:// or https:// address): " + address,
                                  inst.log_text())
                    self.assertEqual(self.browser_opened(), [])
                finally:
                    inst.remove()

    def test_empty_body_opens_the_address_without_a_window(self):
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        with httpserver.TestHttpServer(self.server_dir) as server:
            self.announce(inst, server, "https://acme.example/v2", body="")
            self.assertEqual(updatekit.wait_agent(inst.start_agent()), 0)
        self.assertTrue(kxtest.wait_until(lambda: self.browser_opened(), 30))
        self.assertIn("https://acme.example/v2", self.browser_opened()[0])
        self.assertEqual(inst.original_value("VersionOriginal"), "2")

    def test_foreign_inform_file_is_deleted_and_nothing_shown(self):
        inst = updatekit.Installation()
        self.addCleanup(inst.remove)
        with httpserver.TestHttpServer(self.server_dir) as server:
            self.announce(inst, server, "https://acme.example/", token="someone-else")
            with BoxAnswerer({}) as boxes:
                self.assertEqual(updatekit.wait_agent(inst.start_agent()), 0)
        self.assertEqual(len(boxes.texts()), 1, boxes.texts())
        self.assertIn("Bad Secret Token!", boxes.texts()[0])
        self.assertFalse(os.path.exists(os.path.join(inst.folder, "news.txt")))
        self.assertEqual(inst.original_value("VersionOriginal"), "1")
        self.assertEqual(self.browser_opened(), [])


if __name__ == "__main__":
    unittest.main()
