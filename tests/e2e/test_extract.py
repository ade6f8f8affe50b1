"""Extraction under Wine of packages built by kxpack.

The extraction driver fixture (extract_run.exe) calls ExtractPackage with a
source and a target folder and prints what it gave (main line, checksum
result, error text, counts) as KEY=value lines; its debug stream goes to
standard error. Disk prompts are read and answered with msgbox_probe.exe.
"""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import kxtest

KXPACK = os.path.join(kxtest.HOST_BIN, "kxpack")
RUNNER = kxtest.fixture("extract_run.exe")
PROBE = kxtest.fixture("msgbox_probe.exe")

TRAILER = struct.Struct("<BBHIIII8s9IBBBBBBI")  # the 74-byte trailer
MAGIC = 0x4A3B2C1D


def kxpack(*args):
    """Builds a package with the real stub; returns kxpack's output."""
    result = subprocess.run([KXPACK, "build", "--stub", kxtest.STUB] + [str(a) for a in args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if result.returncode != 0:
        raise AssertionError("kxpack failed: " + result.stderr.decode("latin-1"))
    return result.stdout.decode("latin-1")


def parse_output(data):
    values = {}
    for line in data.decode("latin-1").splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values[key] = value
    return values


def run_extract(source, target, *switches, timeout=180):
    """Runs the driver to its end: (exit code, KEY=value dict, debug stream text)."""
    r = kxtest.run_wine([RUNNER] + list(switches) + [kxtest.win_path(source), kxtest.win_path(target)],
                        timeout=timeout)
    return r.returncode, parse_output(r.stdout), r.stderr.decode("latin-1")


def start_extract(source, target, *switches):
    """Starts the driver in the background (for runs that show a disk prompt)."""
    args = ["wine", RUNNER] + list(switches) + [kxtest.win_path(source), kxtest.win_path(target)]
    return subprocess.Popen(args, env=kxtest.wine_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(proc, timeout=120):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, parse_output(out), err.decode("latin-1")


def probe(*args, wait=60):
    """msgbox_probe: (exit code, output text)."""
    r = kxtest.run_wine([PROBE, "/wait=%d" % wait] + list(args), timeout=wait + 60)
    return r.returncode, r.stdout.decode("latin-1")


def box_info(wait=60):
    code, out = probe("info", wait=wait)
    if code != 0:
        raise AssertionError("no message box appeared")
    return json.loads(out)


def wait_box_text(part, timeout=60):
    """The next message box whose text holds `part` (an earlier box may still be closing)."""
    end = time.monotonic() + timeout
    while True:
        box = box_info(wait=max(1, int(end - time.monotonic())))
        if part in box["text"]:
            return box
        if time.monotonic() >= end:
            raise AssertionError("no box with %r; last text %r" % (part, box["text"]))
        time.sleep(0.2)


def set_mtime(path, year, month, day, hour, minute, second):
    t = time.mktime((year, month, day, hour, minute, second, 0, 0, -1))
    os.utime(path, (t, t))


def dos_rounded(t):
    """A modification time as a DOS date-time keeps it: whole seconds, even."""
    t = int(t)
    return t - (t % 2)


def read_trailer(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, TRAILER.unpack(data[-74:])


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_payload(root, extra=None):
    """A folder of mixed files with known times; returns {relative name: bytes}."""
    files = {
        "Engine.exe": b"MZ fake engine " * 10,
        "docs/guide.txt": b"".join(b"line %d of the guide\r\n" % i for i in range(8000)),
        "data/random.bin": os.urandom(150000),
        "data/zeros.bin": bytes(1 << 20),
        "empty.txt": b"",
    }
    files.update(extra or {})
    for i, (name, data) in enumerate(sorted(files.items())):
        path = os.path.join(root, name)
        write_file(path, data)
        set_mtime(path, 2019, 1 + i, 10 + i, 8 + i, 15 + i, 31 + i)
    return files


class ExtractTest(unittest.TestCase):
    def setUp(self):
        for path in (KXPACK, RUNNER, PROBE, kxtest.STUB):
            self.assertTrue(os.path.isfile(path), "missing: " + path)
        self.work = tempfile.mkdtemp(prefix="kx-extract-")
        self.payload = os.path.join(self.work, "payload")
        self.out = os.path.join(self.work, "out")

    def tearDown(self):
        # No message box may be left behind by a failed scenario.
        if kxtest.run_wine([PROBE, "/wait=0", "gone"], timeout=60).returncode != 0:
            probe("click", "1", wait=1)
        shutil.rmtree(self.work, ignore_errors=True)

    def assert_files(self, files, target=None, times=True):
        target = target or self.out
        for name, data in files.items():
            path = os.path.join(target, *name.split("/"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, name)
            if times:
                source = os.path.join(self.payload, *name.split("/"))
                self.assertEqual(int(os.stat(path).st_mtime), dos_rounded(os.stat(source).st_mtime), name)

    # --- one package ----------------------------------------------------------------

    def test_contents_dates_and_main_line_compressed_and_stored(self):
        files = make_payload(self.payload)
        for store in ([], ["--store"]):
            with self.subTest(store=bool(store)):
                setup = os.path.join(self.work, "Setup.exe")
                kxpack("--dir", self.payload, "--main", "Engine.exe*/S /LOG=setup.log", "--out", setup, *store)
                _, (_, _, _, _, entries, _, checksum, _, *rest) = read_trailer(setup)
                code, out, debug = run_extract(setup, self.out)
                self.assertEqual(code, 0, out)
                self.assertEqual(out["MAIN"], "Engine.exe*/S /LOG=setup.log")
                self.assertEqual(out["CHECKSUM"], "TRUE")
                self.assertEqual(out["ERROR"], "")
                self.assertEqual(out["FILES"], str(entries))
                self.assertEqual(out["FAILURES"], "0")
                # Progress: set up with 0, then with the entry count; one step per new file.
                self.assertEqual(out["PROGRESS0"], "0,%d" % entries)
                self.assertEqual(out["STEPS"], str(len(files)))
                self.assert_files(files)
                self.assertIn("FileInfo.FilesCount=%d\r\n" % entries, debug)
                self.assertIn("FileLen=%d\r\n" % os.path.getsize(setup), debug)
                self.assertRegex(debug, r"UnCompressTime: \d+ MS\r\n\r\n")
                shutil.rmtree(self.out)

    def test_split_files_are_joined(self):
        files = make_payload(self.payload, {"big/text.log": b"abcdefghij" * 9000})
        setup = os.path.join(self.work, "Setup.exe")
        kxpack("--dir", self.payload, "--main", "Engine.exe", "--out", setup, "--split-size", "16K")
        _, fields = read_trailer(setup)
        self.assertGreater(fields[4], len(files) + 10, "the big files are split into many entries")
        code, out, _ = run_extract(setup, self.out)
        self.assertEqual(code, 0, out)
        self.assertEqual(out["MAIN"], "Engine.exe*")
        self.assert_files(files)

    def test_checksum_failure_on_a_small_package(self):
        files = {"Engine.exe": b"engine" * 100, "readme.txt": b"small enough to be summed " * 40}
        for name, data in files.items():
            write_file(os.path.join(self.payload, name), data)
        # Small enough that a stub-less volume holds it: a real checksum.
        setup = os.path.join(self.work, "Setup.exe")
        kxpack("--dir", self.payload, "--main", "Engine.exe", "--out", setup, "--volume-size", "8K", "--store")
        volume = setup + ".001"
        data, fields = read_trailer(volume)
        self.assertLess(len(data), 51200)
        self.assertNotEqual(fields[6], 1234, "the volume carries a real checksum")
        code, out, _ = run_extract(volume, self.out)
        self.assertEqual(code, 0, out)
        shutil.rmtree(self.out)

        at = data.index(b"small enough")
        damaged = data[:at] + b"S" + data[at + 1:]
        write_file(volume, damaged)
        code, out, _ = run_extract(volume, self.out)
        self.assertEqual(code, 1, out)
        self.assertEqual(out["CHECKSUM"], "FALSE")
        self.assertEqual(out["MAIN"], "")
        self.assertFalse(os.path.exists(os.path.join(self.out, "readme.txt")))

    def test_missing_source(self):
        code, out, _ = run_extract(os.path.join(self.work, "nothing.exe"), self.out)
        self.assertEqual(code, 1, out)
        self.assertEqual(out["CHECKSUM"], "FALSE")
        self.assertIn("nothing.exe", out["ERROR"])

    # --- spanned sets -----------------------------------------------------------------

    def build_spanned(self, *extra, volume_size="40K", part_size=30000):
        files = {"Engine.exe": b"engine" * 50}
        for i in range(4):
            files["part%d.bin" % i] = os.urandom(part_size)
        for i, (name, data) in enumerate(sorted(files.items())):
            path = os.path.join(self.payload, name)
            write_file(path, data)
            set_mtime(path, 2020, 2, 3, 4, 5, 6 + 2 * i)
        setup = os.path.join(self.work, "disk", "Setup.exe")
        os.makedirs(os.path.dirname(setup))
        kxpack("--dir", self.payload, "--main", "Engine.exe*/SPAN", "--out", setup, "--volume-size", volume_size,
               *extra)
        volumes = sorted(n for n in os.listdir(os.path.dirname(setup)) if n.startswith("Setup.exe."))
        self.assertGreaterEqual(len(volumes), 3, volumes)
        return files, setup, volumes

    def test_spanned_set_with_every_volume_present(self):
        files, setup, volumes = self.build_spanned()
        code, out, _ = run_extract(setup + ".001", self.out)
        self.assertEqual(code, 0, out)
        self.assertEqual(out["VOLUMES"], str(len(volumes)))
        self.assertEqual(out["MAIN"], "Engine.exe*/SPAN")
        self.assert_files(files)

    def test_missing_volume_answered_by_ok_after_it_appears(self):
        files, setup, volumes = self.build_spanned()
        third = setup + ".003"
        aside = os.path.join(self.work, "aside.003")
        shutil.move(third, aside)
        proc = start_extract(setup + ".001", self.out, "/caption=Disk wanted")
        try:
            box = box_info()
            self.assertEqual(box["title"], "Disk wanted")
            self.assertIn("Please insert DISK #3 and press OK to continue", box["text"])
            self.assertIn("DISK #3", [box["text"][a:b] for a, b in box["bold"]])
            # OK while the disk is still missing: the question comes again.
            self.assertEqual(probe("click", "0")[0], 0)
            time.sleep(1.5)
            self.assertIsNone(proc.poll())
            self.assertIn("DISK #3", box_info()["text"])
            shutil.move(aside, third)
            self.assertEqual(probe("click", "0")[0], 0)
            code, out, _ = finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual(code, 0, out)
        self.assertEqual(out["VOLUMES"], str(len(volumes)))
        self.assertEqual(out["MAIN"], "Engine.exe*/SPAN")
        self.assert_files(files)

    def test_missing_volume_cancelled(self):
        files, setup, volumes = self.build_spanned()
        os.remove(setup + ".002")
        proc = start_extract(setup + ".001", self.out)
        try:
            self.assertIn("DISK #2", box_info()["text"])
            self.assertEqual(probe("click", "1")[0], 0)
            code, out, _ = finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual(code, 2, out)
        self.assertEqual(out["CANCELLED"], "TRUE")
        self.assertEqual(out["CHECKSUM"], "TRUE")
        self.assertEqual(out["MAIN"], "", "nothing is to be started")
        self.assertEqual(out["VOLUMES"], "1")

    def test_force_prompt_asks_for_every_disk(self):
        files, setup, volumes = self.build_spanned()
        proc = start_extract(setup + ".001", self.out, "/force", "/prompt=Disk <DISK_NUM> please")
        try:
            for number in range(2, len(volumes) + 1):
                wait_box_text("Disk %d please" % number)
                self.assertEqual(probe("click", "0")[0], 0)
            code, out, _ = finish(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
        self.assertEqual(code, 0, out)
        self.assert_files(files)

    def test_checksum_failure_on_a_small_volume_stops_the_set(self):
        files, setup, volumes = self.build_spanned()
        last = setup + ".%03d" % len(volumes)
        data, fields = read_trailer(last)
        self.assertLess(len(data), 51200)
        self.assertNotEqual(fields[6], 1234)
        middle = len(data) // 2
        write_file(last, data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:])
        code, out, _ = run_extract(setup + ".001", self.out)
        self.assertEqual(code, 1, out)
        self.assertEqual(out["CHECKSUM"], "FALSE")
        self.assertEqual(out["MAIN"], "")
        self.assertEqual(out["VOLUMES"], str(len(volumes) - 1))

    # --- the agent executable ----------------------------------------------------------

    def check_agent(self, source, agent):
        src, src_fields = read_trailer(source)
        data, fields = read_trailer(agent)
        start, blocks = src_fields[3], src_fields[1]
        header_end = start
        for _ in range(blocks):
            header_end += 4 + struct.unpack_from("<i", src, header_end)[0]
        self.assertEqual(len(data), header_end + 74, "stub image and header blocks only")
        self.assertEqual(data[252:256], bytes(4))
        self.assertEqual(data[:252], src[:252])
        self.assertEqual(data[256:header_end], src[256:header_end])
        self.assertEqual(fields[5], MAGIC)
        self.assertEqual(data[-74 + 69], 1, "the trailer says agent")
        self.assertEqual(fields[-1], 74)
        self.assertEqual(int(os.stat(agent).st_mtime), dos_rounded(os.stat(source).st_mtime))
        # The agent reads as a package with its header blocks and no entries.
        info = subprocess.run([KXPACK, "info", agent], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        text = info.stdout.decode("latin-1")
        self.assertIn("AgentExeName: Agent.exe", text)
        self.assertIn("isAutoUpdate: 1", text)
        self.assertIn("Entry count: 0", text)

    def test_agent_executable_next_to_the_files(self):
        files = make_payload(self.payload)
        setup = os.path.join(self.work, "Setup.exe")
        kxpack("--dir", self.payload, "--main", "Engine.exe", "--out", setup, "--make-agent-copy",
               "--agent-list", "|http://updates.example/app|App.exe.info|Agent.exe|secret|0|")
        set_mtime(setup, 2022, 6, 7, 8, 9, 10)
        code, out, debug = run_extract(setup, self.out, "/agent=Agent.exe")
        self.assertEqual(code, 0, out)
        self.assert_files(files)
        agent = os.path.join(self.out, "Agent.exe")
        self.check_agent(setup, agent)
        self.assertIn(" New AU-Agent: " + kxtest.win_path(agent), debug)

    def test_agent_executable_from_the_first_volume(self):
        # The first volume then carries the stub image too: volumes larger than the stub.
        volume_kb = os.path.getsize(kxtest.STUB) // 1024 + 100
        files, setup, volumes = self.build_spanned("--make-agent-copy", "--agent-list",
                                                   "|http://u.example|App.exe.info|Agent.exe|t|0|",
                                                   volume_size="%dK" % volume_kb, part_size=volume_kb * 512)
        code, out, _ = run_extract(setup + ".001", self.out, "/agent=Agent.exe")
        self.assertEqual(code, 0, out)
        self.check_agent(setup + ".001", os.path.join(self.out, "Agent.exe"))

    def test_no_agent_from_a_source_that_is_no_executable(self):
        make_payload(self.payload)
        setup = os.path.join(self.work, "setup.bin")
        kxpack("--dir", self.payload, "--main", "Engine.exe", "--out", setup, "--make-agent-copy",
               "--agent-list", "|http://u.example|App.exe.info|Agent.exe|t|0|")
        code, out, _ = run_extract(setup, self.out, "/agent=Agent.exe")
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(os.path.join(self.out, "Agent.exe")))

    # --- temporary folders --------------------------------------------------------------

    def test_setup_temp_dir_is_named_from_the_executable_time(self):
        runner = os.path.join(self.work, "runner.exe")
        shutil.copy(RUNNER, runner)
        # 13:45:22 packs to 13 << 11 | 45 << 5 | 11 = 28075.
        set_mtime(runner, 2020, 5, 17, 13, 45, 22)
        r = kxtest.run_wine([runner, "/tempdir"], timeout=120)
        out = parse_output(r.stdout)
        self.assertTrue(out["TEMPDIR"].endswith("\\SETUP_28075"), out)
        self.assertEqual(out["EXISTS"], "TRUE")
        # A copy that keeps the file time maps to the same folder.
        copy = os.path.join(self.work, "copy.exe")
        shutil.copy2(runner, copy)
        r = kxtest.run_wine([copy, "/tempdir"], timeout=120)
        self.assertEqual(parse_output(r.stdout)["TEMPDIR"], out["TEMPDIR"])
        kxtest.run_wine(["cmd", "/c", "rmdir", "/s", "/q", out["TEMPDIR"]], timeout=60)


class AltTempRootTest(unittest.TestCase):
    """FindAltTempRoot with the temp folder moved to a drive D: on a smaller
    file system: drive C: then has more room and becomes the alternative."""

    SHM = "/dev/shm"

    def setUp(self):
        prefix = os.environ.get("WINEPREFIX", "")
        self.dosdevices = os.path.join(prefix, "dosdevices")
        if not prefix or not os.path.isdir(self.dosdevices) or not os.path.isdir(self.SHM):
            self.skipTest("needs the Wine prefix and /dev/shm")
        for letter in ("d:", "e:"):
            if os.path.lexists(os.path.join(self.dosdevices, letter)):
                self.skipTest("the prefix already has drive " + letter)
        c_free = shutil.disk_usage(os.path.join(prefix, "drive_c")).free
        d_free = shutil.disk_usage(self.SHM).free
        if c_free < d_free + (1 << 30):
            self.skipTest("drive C: does not have clearly more room than /dev/shm")
        self.ddir = tempfile.mkdtemp(prefix="kx-altd-", dir=self.SHM)
        os.makedirs(os.path.join(self.ddir, "tmp"))
        os.symlink(self.ddir, os.path.join(self.dosdevices, "d:"))
        self.c_temp = os.path.join(prefix, "drive_c", "TEMP")
        self.assertFalse(os.path.exists(self.c_temp))
        self.old = {}
        for name in ("TEMP", "TMP"):
            r = kxtest.run_wine(["reg", "query", "HKCU\\Environment", "/v", name], timeout=60)
            text = r.stdout.decode("latin-1")
            if r.returncode != 0 or "REG_SZ" not in text:
                self.tearDown()
                self.skipTest("cannot read the temp folder setting")
            self.old[name] = text.split("REG_SZ")[-1].strip()
            kxtest.run_wine(["reg", "add", "HKCU\\Environment", "/v", name, "/d", "D:\\tmp", "/f"], timeout=60)

    def tearDown(self):
        for name, value in self.old.items():
            kxtest.run_wine(["reg", "add", "HKCU\\Environment", "/v", name, "/d", value, "/f"], timeout=60)
        os.remove(os.path.join(self.dosdevices, "d:"))
        shutil.rmtree(self.ddir, ignore_errors=True)
        shutil.rmtree(self.c_temp, ignore_errors=True)

    def alt_temp(self):
        r = kxtest.run_wine([RUNNER, "/alttemp"], timeout=120)
        self.assertEqual(r.returncode, 0)
        return parse_output(r.stdout)

    def test_drive_with_more_room_becomes_the_root(self):
        out = self.alt_temp()
        self.assertEqual(out["ALTFOUND"], "TRUE", out)
        self.assertEqual(out["ALTROOT"], "C:\\TEMP")
        self.assertRegex(out["ALTDIR"], r"^C:\\TEMP_\d{5,6}$")
        self.assertEqual(out["ALTDIR_EXISTS"], "TRUE")
        self.assertEqual(out["ALTDIR_GONE"], "TRUE")
        # The probe folders are gone.
        self.assertFalse(os.path.exists(self.c_temp))
        self.assertEqual(os.listdir(self.ddir), ["tmp"])

        # With C:\TEMP already there the root is one level deeper, and the
        # existing folder and its files stay.
        os.makedirs(self.c_temp)
        with open(os.path.join(self.c_temp, "keep.txt"), "w") as f:
            f.write("keep")
        out = self.alt_temp()
        self.assertEqual(out["ALTROOT"], "C:\\TEMP\\TEMP")
        self.assertRegex(out["ALTDIR"], r"^C:\\TEMP\\TEMP_\d{5,6}$")
        self.assertEqual(out["ALTDIR_GONE"], "TRUE")
        self.assertEqual(os.listdir(self.c_temp), ["keep.txt"])


if __name__ == "__main__":
    unittest.main()
