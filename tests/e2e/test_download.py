"""HTTP downloads under Wine through WinINet against a real HTTP server on
127.0.0.1 that the test starts and stops (httpserver.py). The download_run
fixture runs HTTP_DownloadFile_Incremental with a hidden owner window and the
stub's two progress bars, and prints what came out (KEY=VALUE lines)."""
import os
import random
import shutil
import socket
import tempfile
import threading
import time
import unittest

import httpserver
import kxtest

SMALL = 25        # bar steps of 2 bytes: bar maximum 14
MID = 300000      # bar steps of 8192 bytes: bar maximum 38
LARGE = 4 << 20   # 512 steps of 8192 bytes: bar maximum 513


def dos_stamp(unix_time):
    """Packed DOS date-time of a UTC time, as WinINet hands Last-Modified over."""
    t = time.gmtime(unix_time)
    return (((t.tm_year - 1980) << 25) | (t.tm_mon << 21) | (t.tm_mday << 16) | (t.tm_hour << 11)
            | (t.tm_min << 5) | (t.tm_sec // 2))


def working_name(target, size, unix_time):
    return "%s.%d" % (target, (size + dos_stamp(unix_time)) & 0xFFFFFFFF)


class DownloadScenarios(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-download-")
        cls.www = os.path.join(cls.root, "www")
        os.makedirs(cls.www)
        rnd = random.Random(61)
        cls.content = {}
        for name, size in (("small.bin", SMALL), ("mid.bin", MID), ("plain.bin", MID), ("secret.bin", SMALL),
                           ("dropped.bin", MID), ("changed.bin", MID), ("slow.bin", MID), ("large.bin", LARGE)):
            data = rnd.randbytes(size)
            cls.content[name] = data
            with open(os.path.join(cls.www, name), "wb") as f:
                f.write(data)
        open(os.path.join(cls.www, "empty.bin"), "wb").close()
        cls.server = httpserver.TestHttpServer(cls.www, lifetime=600).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.out = os.path.join(self.root, self.id().rsplit(".", 1)[1])
        os.makedirs(self.out)

    def download(self, url, target, *switches):
        """Runs the fixture; returns its KEY=VALUE lines as a dict."""
        arg = "-" if target == "-" else kxtest.win_path(target)
        proc = kxtest.run_wine([kxtest.fixture("download_run.exe"), url, arg] + list(switches), timeout=180)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        result = {}
        for line in proc.stdout.decode("latin-1").splitlines():
            key, sep, value = line.partition("=")
            if sep:
                result[key] = value
        return result

    def file(self, name):
        return os.path.join(self.out, name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def plant(self, name, data=b"the good old file"):
        with open(self.file(name), "wb") as f:
            f.write(data)

    # --- downloads that succeed -------------------------------------------------

    def positions(self, r):
        return [int(p) for p in r["POSITIONS"].split(",") if p]

    def test_file_with_progress_to_the_stub_bars(self):
        cases = [("small.bin", SMALL, 14, "25/25 BytesArr"),
                 ("mid.bin", MID, 38, "293.0/293.0 KB"),
                 ("large.bin", LARGE, 513, "4,096.0/4,096.0 KB")]
        for name, size, maximum, amounts in cases:
            with self.subTest(name):
                self.plant(name)  # an older copy is replaced
                before = len(self.server.requests_for(name))
                r = self.download(self.server.url(name), self.file(name), "/connected", "/size")
                self.assertEqual(r["ERROR"], "")
                self.assertEqual(r["CONNECTED"], "1")
                self.assertEqual(r["SIZE"], str(size))
                self.assertEqual(self.read(name), self.content[name])
                # The bar starts at 1, moves forward with the bytes and ends full.
                self.assertEqual(r["BARMAX"], str(maximum))
                self.assertEqual(r["BARPOS"], str(maximum))
                positions = self.positions(r)
                self.assertEqual(positions[-1], maximum)
                self.assertEqual(positions, sorted(set(positions)), positions)
                self.assertGreater(positions[0], 1)
                # The activity bar moves once per report.
                self.assertEqual(r["ACTIVITY"], str(int(r["STEPS"]) % 6))
                self.assertEqual(int(r["STEPS"]), len(positions))
                self.assertTrue(r["LASTTEXT"].startswith(amounts), r["LASTTEXT"])
                self.assertEqual(r["SHOWN"], "1")
                # The size query and the download each pre-connect first; the
                # download's own request carries the other agent name.
                agents = [q[3] for q in self.server.requests_for(name)[before:]]
                self.assertEqual(agents, ["HTTP_Connect_2"] * 3 + ["HTTP_Connect_3"])
        # Progress follows the time, not the pieces: the 512 steps of the large
        # file arrive from the local server in far fewer reports.
        self.assertLess(int(r["STEPS"]), 100, r["POSITIONS"])
        self.assertEqual(sorted(os.listdir(self.out)), ["large.bin", "mid.bin", "small.bin"])

    def test_file_without_content_length(self):
        self.server.set("plain.bin", no_length=True)
        self.plant("plain.bin")
        r = self.download(self.server.url("plain.bin"), self.file("plain.bin"), "/size")
        self.assertEqual(r["SIZE"], "-1")
        # The server's end of data completes the file: the target is replaced.
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(self.read("plain.bin"), self.content["plain.bin"])
        # The bar's maximum stands for the unknown length; it moved by the bytes that came.
        self.assertEqual(r["BARMAX"], str(0xFFFFFFFF // 8192 + 1 + 1))
        self.assertEqual(r["BARPOS"], str((MID + 8191) // 8192 + 1))
        self.assertEqual(os.listdir(self.out), ["plain.bin"])

    def test_download_into_memory(self):
        memout = self.file("memory.out")
        r = self.download(self.server.url("mid.bin"), "-", "/memout=" + kxtest.win_path(memout))
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(r["MEMORY"], str(MID))
        self.assertEqual(self.read("memory.out"), self.content["mid.bin"])
        self.assertEqual(r["BARPOS"], "38")
        self.assertEqual(os.listdir(self.out), ["memory.out"])  # no file of its own

    def test_url_without_scheme(self):
        url = "127.0.0.1:%d/small.bin" % self.server.port
        r = self.download(url, self.file("small.bin"), "/size")
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(self.read("small.bin"), self.content["small.bin"])
        # The size query opens the URL as it stands, which needs a scheme.
        self.assertEqual(r["SIZE"], "-1")

    def test_user_name_and_password(self):
        self.server.set("secret.bin", auth=("bob", "s3cret"))
        r = self.download(self.server.url("secret.bin"), self.file("secret.bin"), "/user=bob", "/password=s3cret")
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(self.read("secret.bin"), self.content["secret.bin"])
        sent = [r[2] for r in self.server.requests_for("secret.bin") if r[2]]
        self.assertEqual(sent, ["Basic Ym9iOnMzY3JldA=="])

        # A wrong password brings the server's 401 page, which the check recognises.
        r = self.download(self.server.url("secret.bin"), self.file("denied.bin"), "/user=bob", "/password=bad",
                          "/html")
        self.assertEqual(r["ERROR"], "")
        self.assertIn(b"401 Unauthorized", self.read("denied.bin"))
        self.assertEqual(r["HTML"], "1")

        # With a user name a URL needs a "/" after the host.
        url = "http://127.0.0.1:%d" % self.server.port
        r = self.download(url, self.file("none.bin"), "/user=bob", "/password=s3cret")
        self.assertEqual(r["ERROR"], "Unable to open Internet Connection: " + url)
        self.assertFalse(os.path.exists(self.file("none.bin")))

    # --- error pages and failures ------------------------------------------------

    def test_404_page(self):
        url = self.server.url("missing.exe")
        # Into a file: the page downloads like any file; the check tells it apart.
        r = self.download(url, self.file("missing.exe"), "/html")
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(self.read("missing.exe"), httpserver.NOT_FOUND_PAGE)
        self.assertEqual(r["HTML"], "1")
        message = ("<B>404 File Not Found...</B><P><P>URL:  " + url + ".<P><P>Please make sure the file is "
                   "available and access is allowed to this file.")
        self.assertEqual(r["MESSAGE"], message)
        # Into memory: the content is passed on, and the page names IIS.
        r = self.download(url, "-", "/html")
        self.assertEqual(r["MEMORY"], str(len(httpserver.NOT_FOUND_PAGE)))
        self.assertEqual(r["HTML"], "1")
        self.assertEqual(r["MESSAGE"], message + "<P><P>If you are using an IIS webserver you must define "
                                                 "appropriate MIME-Types.")
        # A real file is no error page.
        r = self.download(self.server.url("small.bin"), self.file("small.bin"), "/html")
        self.assertEqual(r["HTML"], "0")
        self.assertEqual(r["MESSAGE"], "Bad Secret Token!")

    def test_connection_dropped_halfway(self):
        stamp = 1700000000
        self.server.set("dropped.bin", drop_after=100000, last_modified=stamp)
        self.plant("dropped.bin")
        r = self.download(self.server.url("dropped.bin"), self.file("dropped.bin"))
        # Never a silent success: the error names what arrived.
        self.assertEqual(r["ERROR"], "dropped.bin --- Incomplete download (100000 of 300000 bytes)")
        self.assertEqual(self.read("dropped.bin"), b"the good old file")
        working = working_name("dropped.bin", MID, stamp)
        self.assertEqual(sorted(os.listdir(self.out)), sorted(["dropped.bin", working]))
        self.assertEqual(self.read(working), self.content["dropped.bin"][:100000])
        self.assertLess(int(r["BARPOS"]), int(r["BARMAX"]))

    def test_changed_file_on_the_server_gets_a_new_working_file(self):
        first, second = 1700000000, 1700086400
        self.plant("changed.bin")
        self.server.set("changed.bin", drop_after=50000, last_modified=first)
        self.download(self.server.url("changed.bin"), self.file("changed.bin"))
        old = working_name("changed.bin", MID, first)
        self.assertEqual(sorted(os.listdir(self.out)), sorted(["changed.bin", old]))

        # The file changed on the server: the stale piece goes, the target stays.
        self.server.set("changed.bin", drop_after=70000, last_modified=second)
        r = self.download(self.server.url("changed.bin"), self.file("changed.bin"))
        new = working_name("changed.bin", MID, second)
        self.assertNotEqual(old, new)
        self.assertEqual(r["ERROR"], "changed.bin --- Incomplete download (70000 of 300000 bytes)")
        self.assertEqual(sorted(os.listdir(self.out)), sorted(["changed.bin", new]))
        self.assertEqual(self.read("changed.bin"), b"the good old file")

        # Complete at last: the target is replaced and no working file is left.
        self.server.set("changed.bin", last_modified=second)
        r = self.download(self.server.url("changed.bin"), self.file("changed.bin"))
        self.assertEqual(r["ERROR"], "")
        self.assertEqual(os.listdir(self.out), ["changed.bin"])
        self.assertEqual(self.read("changed.bin"), self.content["changed.bin"])

    def test_abort_from_a_window_message(self):
        # The window procedure sets the abort flag on WM_CLOSE, posted once the
        # bar reaches a position; the server is still trickling the file then.
        self.server.set("slow.bin", trickle=(8192, 0.05), last_modified=1700000000)
        working = working_name("slow.bin", MID, 1700000000)
        for position, replaced in ((11, False), (38, True)):
            with self.subTest(position=position):
                self.plant("slow.bin")
                r = self.download(self.server.url("slow.bin"), self.file("slow.bin"), "/abortatpos=%d" % position)
                self.assertEqual(r["ERROR"], "Download Aborted")
                self.assertEqual(r["ABORTED"], "1")
                self.assertGreaterEqual(int(r["BARPOS"]), position)
                if replaced:
                    # Every byte had arrived: the target is the whole file.
                    self.assertEqual(self.read("slow.bin"), self.content["slow.bin"])
                    self.assertEqual(os.listdir(self.out), ["slow.bin"])
                else:
                    # Stopped after the current read: the working file holds what
                    # came, the bar shows it, and the target is untouched.
                    self.assertEqual(self.read("slow.bin"), b"the good old file")
                    kept = self.read(working)
                    self.assertGreater(len(kept), (position - 2) * 8192)
                    self.assertLess(len(kept), MID)
                    self.assertEqual(kept, self.content["slow.bin"][:len(kept)])
                    self.assertEqual(int(r["BARPOS"]), (len(kept) + 8191) // 8192 + 1)
                    self.assertLess(int(r["BARPOS"]), int(r["BARMAX"]))
                    os.remove(self.file(working))

    def test_unreachable_server(self):
        with socket.socket() as s:  # a port that nobody listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        url = "http://127.0.0.1:%d/small.bin" % port
        self.plant("small.bin")
        r = self.download(url, self.file("small.bin"))
        self.assertEqual(r["ERROR"], "Unable to open Internet Connection: " + url)
        self.assertEqual(r["SHOWN"], "0")  # the window shows only once data flows
        self.assertEqual(os.listdir(self.out), ["small.bin"])
        self.assertEqual(self.read("small.bin"), b"the good old file")

    def test_local_file_errors_are_reported(self):
        stamp = 1700000000
        self.server.set("small.bin", last_modified=stamp)
        working = working_name("small.bin", SMALL, stamp)
        # The working file cannot be written (a folder holds its name).
        self.plant("small.bin")
        os.makedirs(self.file(working))
        r = self.download(self.server.url("small.bin"), self.file("small.bin"))
        self.assertTrue(r["ERROR"].startswith('small.bin --- Error writing "%s"' % kxtest.win_path(
            self.file(working))), r["ERROR"])
        self.assertEqual(r["STEPS"], "0")
        self.assertEqual(self.read("small.bin"), b"the good old file")
        os.rmdir(self.file(working))
        os.remove(self.file("small.bin"))
        # The whole file arrived but the target cannot be replaced (a folder holds its name).
        os.makedirs(self.file("small.bin"))
        r = self.download(self.server.url("small.bin"), self.file("small.bin"))
        self.assertTrue(r["ERROR"].startswith('small.bin --- Unable to replace "%s"' % kxtest.win_path(
            self.file("small.bin"))), r["ERROR"])
        self.assertEqual(self.read(working), self.content["small.bin"])

    def test_empty_file_is_not_found(self):
        url = self.server.url("empty.bin")
        self.plant("empty.bin")
        r = self.download(url, self.file("empty.bin"))
        self.assertEqual(r["ERROR"], url + " --- File Not Found !")
        self.assertEqual(r["SHOWN"], "0")
        self.assertEqual(os.listdir(self.out), ["empty.bin"])
        self.assertEqual(self.read("empty.bin"), b"the good old file")

    def test_https_url_is_used_as_it_stands(self):
        # A listener that records the first bytes of each connection: a TLS
        # handshake starts with 0x16. The size query opens the URL twice as it
        # stands (pre-connect and query); a download must do the same.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(0.5)
        seen = []
        stop = threading.Event()

        def accept():
            while not stop.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                with conn:
                    conn.settimeout(5)
                    try:
                        seen.append(conn.recv(1))
                    except OSError:
                        seen.append(b"")

        thread = threading.Thread(target=accept, daemon=True)
        thread.start()
        try:
            url = "https://127.0.0.1:%d/setup.exe" % listener.getsockname()[1]
            r = self.download(url, self.file("setup.exe"), "/sizeonly")
            self.assertEqual(r["SIZE"], "-1")
            by_size_query = len(seen)
            r = self.download(url, self.file("setup.exe"))
            by_download = len(seen) - by_size_query
        finally:
            stop.set()
            thread.join(10)
            listener.close()
        self.assertGreater(by_size_query, 0)
        self.assertEqual(by_download, by_size_query)
        self.assertTrue(all(b == b"\x16" for b in seen), seen)
        # No certificate is trusted here, so the request itself fails cleanly.
        self.assertEqual(r["ERROR"], "Unable to open Internet Connection: " + url)
        self.assertEqual(os.listdir(self.out), [])


if __name__ == "__main__":
    unittest.main()
