"""The package builder's command line, run the way publishers' scripts run it.

Needs KX_HOST_BIN (the folder that holds kxpack). The stub is a small
synthetic PE-shaped image ("MZ", "PE" at offset 256): the builder only needs
that shape.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("KX_HOST_BIN", "")
KXPACK = os.path.join(BIN, "kxpack")
MAGIC = 0x4A3B2C1D


def synthetic_stub(size=4096):
    b = bytearray(size)
    b[0:2] = b"MZ"
    b[256:258] = b"PE"
    for i in range(512, size):
        b[i] = (i * 31 + 7) & 0xFF
    return bytes(b)


def checksum(data, trailer_size=74):
    """The additive checksum that extraction verifies (1234 above 51200 bytes)."""
    if len(data) > 51200:
        return 1234
    size = len(data)
    pe_word = 0
    if data[0:2] == b"MZ" and data[256:258] == b"PE":
        pe_word = struct.unpack_from("<I", data, 252)[0]
        if pe_word:
            size = pe_word
    size -= trailer_size
    pos = 0
    if pe_word:
        size -= 512
        pos = 512
    total = 0
    while True:
        chunk = data[pos:pos + 4096]
        for i in range(0, len(chunk) - 3, 4):
            size -= 4
            if size > 4:
                total = (total + struct.unpack_from("<I", chunk, i)[0]) & 0xFFFFFFFF
        if size > 4:
            total = (total + 1234) & 0xFFFFFFFF
        pos += len(chunk)
        if len(chunk) < 4096:
            return total


def trailer(data):
    t = data[-74:]
    return {
        "format": t[0], "blocks": t[1], "start": struct.unpack_from("<I", t, 4)[0],
        "entries": struct.unpack_from("<I", t, 8)[0], "magic": struct.unpack_from("<I", t, 12)[0],
        "checksum": struct.unpack_from("<I", t, 16)[0],
        "space": list(struct.unpack_from("<9I", t, 28)), "options": t[65],
        "flags": list(t[66:70]), "size": struct.unpack_from("<I", t, 70)[0],
    }


def dos_text(t):
    lt = time.localtime(t)
    return "%04d-%02d-%02d %02d:%02d:%02d" % (lt.tm_year, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min,
                                              lt.tm_sec - lt.tm_sec % 2)


class KxpackCli(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(KXPACK), "kxpack not found; set KX_HOST_BIN")
        self.dir = tempfile.mkdtemp(prefix="kxpack_cli_")
        self.stub = self.path("stub.exe")
        self.write("stub.exe", synthetic_stub())
        self.payload = self.path("payload")
        self.when = time.mktime((2021, 6, 15, 10, 20, 30, 0, 0, -1))
        self.write("payload/Engine.exe", b"MZ engine " * 300)
        self.write("payload/sub/data.txt", b"some data\n" * 1000)
        self.write("payload/sub/empty.dat", b"")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.dir, rel)

    def write(self, rel, data, when=None):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
        t = when if when is not None else getattr(self, "when", None)
        if t is not None:
            os.utime(p, (t, t))
        return p

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def run_kx(self, *args, cwd=None):
        return subprocess.run([KXPACK] + list(args), capture_output=True, text=True, cwd=cwd or self.dir,
                              encoding="latin-1", timeout=120)

    def build(self, *extra, out="Setup.exe", main="Engine.exe*/S /LOG"):
        args = ["build", "--stub", self.stub, "--dir", self.payload, "--out", self.path(out)]
        if main is not None:
            args += ["--main", main]
        return self.run_kx(*(args + list(extra)))

    # --- help -----------------------------------------------------------------

    def test_help(self):
        r = self.run_kx("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("kxpack build", r.stdout)
        self.assertIn("kxpack info", r.stdout)
        r = self.run_kx("build", "--help")
        self.assertEqual(r.returncode, 0)
        for flag in ("--stub", "--dir", "--main", "--out", "--manifest", "--lang", "--agent-list", "--download",
                     "--option", "--internet-setup", "--ask-before-download", "--make-agent-copy", "--auto-update",
                     "--store", "--volume-size", "--split-size", "--format-byte"):
            self.assertIn(flag, r.stdout)
        r = self.run_kx()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Usage", r.stdout)

    # --- build and info ---------------------------------------------------------

    def test_build_then_info(self):
        r = self.build()
        self.assertEqual(r.returncode, 0, r.stderr)
        data = self.read("Setup.exe")
        stub = synthetic_stub()
        self.assertEqual(data[:248], stub[:248])
        self.assertEqual(struct.unpack_from("<II", data, 248), (0, len(data)))
        t = trailer(data)
        self.assertEqual(t["magic"], MAGIC)
        self.assertEqual((t["format"], t["blocks"], t["start"], t["entries"], t["size"]), (1, 2, len(stub), 3, 74))
        self.assertEqual(t["space"][0], 3000 + 10000)
        self.assertEqual(t["space"][1], 3072 + 10240)
        self.assertEqual(t["flags"], [0, 0, 0, 0])
        self.assertLessEqual(len(data), 51200)
        self.assertEqual(t["checksum"], checksum(data))
        self.assertNotEqual(t["checksum"], 1234)

        r = self.run_kx("info", "Setup.exe")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = r.stdout
        for text in ("magic: 0x4A3B2C1D", "entryCount: 3", "blockCount: 2", "start: 4096",
                     "checksum: %d (computed %d: OK)" % (t["checksum"], t["checksum"]), "[English]",
                     "s0=Korvex Installation Suite", "AgentExeName: .exe", "RunHidden: 0",
                     "Main program: Engine.exe*/S /LOG", "space[0] total: 13000"):
            self.assertIn(text, out)
        rows = {line.split()[-1] if "[main]" not in line else line.split()[-2]: line
                for line in out.splitlines() if dos_text(self.when) in line}
        self.assertEqual(set(rows), {"Engine.exe", "sub\\data.txt", "sub\\empty.dat"})
        self.assertIn("[main]", rows["Engine.exe"])
        self.assertIn("zlib", rows["sub\\data.txt"])
        self.assertIn("10000", rows["sub\\data.txt"])

        # Same input, same bytes.
        self.assertEqual(self.build(out="Again.exe").returncode, 0)
        self.assertEqual(self.read("Again.exe"), data)

    def test_store_split_and_options(self):
        self.write("payload/big.bin", os.urandom(50000))
        r = self.build("--store", "--split-size", "16K", "--option", "show-temp-notice,activity-bar",
                       "--option", "debug-log", "--format-byte", "7", "--title", "Acme Setup")
        self.assertEqual(r.returncode, 0, r.stderr)
        t = trailer(self.read("Setup.exe"))
        self.assertEqual(t["format"], 7)
        self.assertEqual(t["options"], 0x01 | 0x08 | 0x10)
        self.assertEqual(t["entries"], 4 + 3)  # big.bin in 4 pieces
        info = self.run_kx("info", "Setup.exe").stdout
        self.assertNotIn("zlib", info)
        self.assertEqual(info.count(" big.bin"), 4)
        self.assertIn("s0=Acme Setup", info)
        self.assertIn("ShowTempNotice, ShowActivityBar, DebugLogOn", info)

    def test_spanned_set(self):
        self.write("payload/big.bin", os.urandom(40000))
        r = self.build("--volume-size", "8K")
        self.assertEqual(r.returncode, 0, r.stderr)
        exe = trailer(self.read("Setup.exe"))
        self.assertEqual(exe["options"] & 0x04, 0x04)
        self.assertEqual(exe["entries"], 0)
        volumes = []
        n = 1
        while os.path.exists(self.path("Setup.exe.%03d" % n)):
            volumes.append("Setup.exe.%03d" % n)
            n += 1
        self.assertGreaterEqual(len(volumes), 5)
        total = 0
        for i, v in enumerate(volumes):
            data = self.read(v)
            self.assertLessEqual(len(data), 8192)
            t = trailer(data)
            self.assertEqual(t["start"], 0)
            self.assertEqual(bool(t["options"] & 0x02), i + 1 < len(volumes), v)
            self.assertEqual(t["checksum"], checksum(data), v)
            total += t["entries"]
        self.assertGreaterEqual(total, 4)

        info = self.run_kx("info", "Setup.exe")
        self.assertEqual(info.returncode, 0, info.stdout + info.stderr)
        self.assertIn("IsSpanned", info.stdout)
        for v in volumes:
            self.assertIn(v + ":", info.stdout)
        first = self.run_kx("info", volumes[0])
        self.assertEqual(first.returncode, 0, first.stdout)
        self.assertIn("Header block 1", first.stdout)
        self.assertIn("Next volume: " + volumes[1], first.stdout)
        later = self.run_kx("info", volumes[2])
        self.assertEqual(later.returncode, 0, later.stdout)
        self.assertIn("entries only", later.stdout)
        self.assertNotIn("Header block", later.stdout)

    def test_spanned_set_with_agent_copy(self):
        self.write("payload/big.bin", os.urandom(20000))
        r = self.build("--volume-size", "8K", "--make-agent-copy", "--agent-list", "|http://u/|A.info|Agent.exe|t|0|",
                       out="A.exe")
        self.assertEqual(r.returncode, 0, r.stderr)
        v1 = self.read("A.exe.001")
        self.assertEqual(v1[:2], b"MZ")  # the agent is cut from the front of volume 1
        self.assertEqual(struct.unpack_from("<II", v1, 248), (0, len(v1)))
        self.assertEqual(trailer(v1)["start"], 4096)
        self.assertEqual(trailer(v1)["checksum"], checksum(v1))
        info = self.run_kx("info", "A.exe.001")
        self.assertEqual(info.returncode, 0, info.stdout)
        self.assertIn("Stub image: 4096 bytes", info.stdout)
        self.assertIn("AgentExeName: Agent.exe", info.stdout)
        self.assertIn("Next volume: A.exe.002\n", info.stdout)

    def test_manifest_with_lists_tokens_and_languages(self):
        self.write("lang.ini", "[English]\ns0=Acme Setup\ns1=Unpacking...\n[Turkish]\ns0=Acme Kurulum\nCharset=162\n")
        self.write("extra/readme.txt", "read me")
        self.write("setup.ini", "\n".join([
            "; Acme setup",
            "[Package]",
            "Stub=stub.exe",
            "Dir=payload",
            "Main=Engine.exe*/M",
            "Out=out/Full.exe",
            "Lang=lang.ini",
            "[Options]",
            "ActivityBar=1",
            "MakeAgentCopy=1",
            "[Agent]",
            "UpdateBaseUrl=http://updates.example/acme",
            "InfoFileName=Acme.exe.info",
            "AgentExeName=AcmeAgent.exe",
            "PackageToken=pkg-token",
            "RunHidden=1",
            "[Download]",
            "SetupBaseUrl=http://dl.example/acme",
            "SetupFileName=Full.exe",
            "AlwaysDownload=0",
            "SetupToken=setup-token",
            "SetupFileSize=123456",
            "[Files]",
            "docs\\readme.txt=extra/readme.txt",
            ""]))
        os.makedirs(self.path("out"))
        r = self.run_kx("build", "--manifest", "setup.ini")
        self.assertEqual(r.returncode, 0, r.stderr)
        t = trailer(self.read("out/Full.exe"))
        self.assertEqual(t["blocks"], 3)
        self.assertEqual(t["options"], 0x08)
        self.assertEqual(t["flags"], [0, 0, 1, 0])
        self.assertEqual(t["entries"], 4)
        info = self.run_kx("info", "out/Full.exe").stdout
        for text in ("[Turkish]", "Charset=162", "s0=Acme Setup", "UpdateBaseUrl: http://updates.example/acme",
                     "AgentExeName: AcmeAgent.exe", '-> "pkg-token"', '-> "setup-token"', "SetupFileSize: 123456",
                     "RunHidden: 1", "docs\\readme.txt", "Main program: Engine.exe*/M"):
            self.assertIn(text, info)
        self.assertNotIn("pkg-token|", info)

        # Flags override the manifest; the web stub of an internet setup has no files.
        r = self.run_kx("build", "--manifest", "setup.ini", "--out", "Web.exe", "--internet-setup",
                        "--ask-before-download", "--store")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(trailer(self.read("Web.exe"))["flags"], [1, 1, 1, 0])
        self.write("web.ini", "[Package]\nStub=stub.exe\nOut=Web2.exe\n[Options]\nInternetSetup=1\n"
                              "[Download]\nSetupFileName=Full.exe\nSetupToken=setup-token\n")
        r = self.run_kx("build", "--manifest", "web.ini")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(trailer(self.read("Web2.exe"))["entries"], 0)

    # --- bad input ----------------------------------------------------------------

    def test_bad_input_fails_clearly(self):
        self.write("notpe.exe", b"MZ" + b"\0" * 2000)
        self.write("bad.ini", "[Package]\nStub=stub.exe\nColour=blue\n")
        self.write("badlang.ini", "[English]\nno equals here\n")
        self.write("data.bin", b"x")
        base = ["build", "--stub", self.stub, "--dir", self.payload, "--main", "Engine.exe", "--out", "Out.exe"]
        cases = [
            (["build", "--stub", "missing.exe", "--dir", self.payload, "--main", "Engine.exe", "--out", "Out.exe"],
             1, "not found"),
            (["build", "--stub", "notpe.exe", "--dir", self.payload, "--main", "Engine.exe", "--out", "Out.exe"],
             1, "PE"),
            (["build", "--stub", self.stub, "--dir", "nofolder", "--main", "Engine.exe", "--out", "Out.exe"],
             1, "folder not found"),
            (["build", "--stub", self.stub, "--dir", self.payload, "--out", "Out.exe"], 1, "--main"),
            (["build", "--stub", self.stub, "--dir", self.payload, "--main", "Setup.exe", "--out", "Out.exe"],
             1, "not among"),
            (["build", "--dir", self.payload, "--main", "Engine.exe", "--out", "Out.exe"], 2, "no stub"),
            (base + ["--frobnicate"], 2, "unknown option"),
            (base + ["stray"], 2, "unexpected argument"),
            (base + ["--split-size"], 2, "needs a value"),
            (base + ["--volume-size", "lots"], 2, "--volume-size"),
            (base + ["--volume-size", "100"], 1, "at least"),
            (base + ["--option", "sparkles"], 2, "unknown option bit"),
            (base + ["--store=yes"], 2, "takes no value"),
            (base + ["--manifest", "nothere.ini"], 1, "not found"),
            (base + ["--manifest", "bad.ini"], 1, "unknown key \"Colour\""),
            (base + ["--lang", "badlang.ini"], 1, "line 2"),
            (base + ["--lang", "nolang.ini"], 1, "not found"),
            (base + ["--file", "..\\evil.exe=data.bin"], 1, "outside the target folder"),
            (base + ["--file", "a/../../evil.exe=data.bin"], 1, "outside the target folder"),
            (base + ["--file", "C:\\Windows\\evil.dll=data.bin"], 1, "drive letter"),
            (base + ["--file", "/etc/evil=data.bin"], 1, "absolute"),
            (base + ["--file", "CON=data.bin"], 1, "device name"),
            (base + ["--file", "sub\\NUL.txt=data.bin"], 1, "device name"),
            (base + ["--file", "COM1=data.bin"], 1, "device name"),
            (base + ["--file", "lpt1.log=data.bin"], 1, "device name"),
            (base + ["--file", "AUX=data.bin"], 1, "device name"),
            (base + ["--file", "PRN=data.bin"], 1, "device name"),
            (base + ["--file", "x.txt=missing.bin"], 1, "not found"),
            (base + ["--file", "ENGINE.EXE=data.bin"], 1, "same name"),
            (base + ["--file", "novalue"], 2, "NAME=PATH"),
            (base + ["--make-agent-copy"], 1, "agent"),
            (base + ["--internet-setup"], 1, "download list"),
            (base + ["--internet-setup", "--download", "|http://x/|Full.exe|0||0|"], 1, "SetupToken"),
            (base + ["--out", os.path.join(self.payload, "Setup.exe")], 1, "inside the folder"),
            (["info", "missing.exe"], 1, "not found"),
            (["info", "data.bin"], 1, "holds no package"),
            (["info", "--verbose", "x"], 2, "unknown option"),
            (["info"], 2, "needs a file"),
            (["pack"], 2, "unknown command"),
        ]
        for args, code, message in cases:
            r = self.run_kx(*args)
            self.assertEqual(r.returncode, code, "%s: %s" % (args, r.stderr))
            self.assertIn("kxpack: error:", r.stderr, args)
            self.assertIn(message, r.stderr, args)
            self.assertFalse(os.path.exists(self.path("Out.exe")), args)
            self.assertFalse(os.path.exists(self.path("Out.exe.kxpart")), args)

    def test_hostile_names_in_the_folder(self):
        for name, message in (("CON", "device name"), ("a\\b.txt", "backslash"), ("trail.", "dot"),
                              ("what?.txt", "does not allow")):
            folder = self.path("hostile_" + str(abs(hash(name))))
            os.makedirs(folder)
            with open(os.path.join(folder, "Engine.exe"), "wb") as f:
                f.write(b"x")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"x")
            r = self.run_kx("build", "--stub", self.stub, "--dir", folder, "--main", "Engine.exe", "--out", "H.exe")
            self.assertEqual(r.returncode, 1, name)
            self.assertIn(message, r.stderr, name)
            self.assertFalse(os.path.exists(self.path("H.exe")))

    def test_damaged_package_and_failed_build_keep_things(self):
        self.assertEqual(self.build().returncode, 0)
        good = self.read("Setup.exe")
        # A failed rebuild leaves the earlier setup as it was.
        r = self.build(main="Missing.exe")
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(self.read("Setup.exe"), good)
        # A damaged byte inside the entries is reported by info.
        bad = bytearray(good)
        bad[len(bad) - 200] ^= 0x55
        self.write("Bad.exe", bytes(bad))
        r = self.run_kx("info", "Bad.exe")
        self.assertEqual(r.returncode, 1)
        self.assertIn("MISMATCH", r.stdout)
        self.assertIn("damaged", r.stderr)


    # --- inform files ---------------------------------------------------------------

    def test_inform_file(self):
        body = "Version 2|is out.\r\nNew: a|b|c\r\n"
        self.write("news.txt", body)
        r = self.run_kx("inform", "--token", "acme-secret", "--body", self.path("news.txt"), "--out", self.path("n.inf"))
        self.assertEqual(r.returncode, 0, r.stderr)
        data = self.read("n.inf").decode("latin-1")
        # Four "|" fields, the token scrambled (never in plain text), then the body as given.
        fields = data.split("|", 4)
        self.assertEqual(len(fields), 5)
        self.assertEqual(fields[4], body)
        self.assertNotIn("acme-secret", data)
        # The same input gives the same file; another token another one.
        self.run_kx("inform", "--token", "acme-secret", "--body", self.path("news.txt"), "--out", self.path("m.inf"))
        self.assertEqual(self.read("m.inf"), self.read("n.inf"))
        self.run_kx("inform", "--token", "other", "--body", self.path("news.txt"), "--out", self.path("o.inf"))
        self.assertNotEqual(self.read("o.inf").split(b"|")[1], self.read("n.inf").split(b"|")[1])
        # Scrambled as a whole: the body is no longer readable.
        r = self.run_kx("inform", "--token", "acme-secret", "--body", self.path("news.txt"), "--out",
                        self.path("s.inf"), "--scramble")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.read("s.inf").startswith(b"Scrambled=01"))
        self.assertNotIn(b"is out", self.read("s.inf"))

    def test_inform_bad_command_lines(self):
        self.write("news.txt", "x")
        cases = [
            (["inform", "--body", self.path("news.txt"), "--out", self.path("a")], 2),
            (["inform", "--token", "", "--body", self.path("news.txt"), "--out", self.path("a")], 2),
            (["inform", "--token", "t", "--out", self.path("a")], 2),
            (["inform", "--token", "t", "--body", self.path("news.txt"), "--out", self.path("a"), "--bogus"], 2),
            (["inform", "--token", "t", "--body", self.path("missing.txt"), "--out", self.path("a")], 1),
            (["inform", "--token", "t", "--body", self.path("news.txt"), "--out", self.path("no/such/dir/a")], 1),
        ]
        for args, code in cases:
            r = self.run_kx(*args)
            self.assertEqual(r.returncode, code, args)
            self.assertIn("kxpack: error:", r.stderr)
        self.assertFalse(os.path.exists(self.path("a")))

if __name__ == "__main__":
    unittest.main()
