"""The stub image as Windows sees it before running a line of it: the PE header
at offset 256, a 32-bit GUI program, an import table that names only
libraries Windows always takes from the system folder, and its resources
(icon, version, manifest). Parsed here byte by byte, without Windows tools."""
import os
import re
import struct
import unittest
import xml.etree.ElementTree as ET

import kxtest

# Libraries that Windows always loads from the system folder (KnownDLLs).
ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll", "ole32.dll",
           "oleaut32.dll", "comdlg32.dll", "shlwapi.dll", "ws2_32.dll"}
# Libraries the stub uses that are searched for the usual way, the program's
# folder first: they must be loaded at run time from the system folder.
RUN_TIME_ONLY = {"version.dll", "comctl32.dll", "wininet.dll", "psapi.dll", "riched32.dll", "shfolder.dll"}

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
}


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.lfanew, = struct.unpack_from("<I", data, 0x3C)
        if data[self.lfanew:self.lfanew + 4] != b"PE\0\0":
            raise ValueError("no PE signature at e_lfanew")
        coff = self.lfanew + 4
        self.machine, nsect, _, _, _, opt_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, coff)
        opt = coff + 20
        self.magic, = struct.unpack_from("<H", data, opt)
        self.subsystem, = struct.unpack_from("<H", data, opt + 68)
        ndirs, = struct.unpack_from("<I", data, opt + 92)
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsect):
            s = opt + opt_size + 40 * i
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr, rawsize))

    def offset(self, rva):
        for va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise ValueError("rva %#x lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise ValueError("rva %#x outside every section" % rva)

    def cstring(self, rva):
        o = self.offset(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def import_names(self, directory=1, entry_size=20, name_field=3):
        """DLL names of the import directory (1) or the delay-import directory (13)."""
        if len(self.dirs) <= directory or self.dirs[directory][0] == 0:
            return []
        rva = self.dirs[directory][0]
        names = []
        while True:
            fields = struct.unpack_from("<" + "I" * (entry_size // 4), self.data, self.offset(rva))
            if not any(fields):
                return names
            names.append(self.cstring(fields[name_field]))
            rva += entry_size

    def resources(self):
        """{(type, name): [data bytes per language]}; type and name are ints or
        upper-case strings as stored."""
        base_rva = self.dirs[2][0]
        base = self.offset(base_rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, base + dir_off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + dir_off + 16 + 8 * i)
                if name & 0x80000000:
                    o = base + (name & 0x7FFFFFFF)
                    n, = struct.unpack_from("<H", self.data, o)
                    key = self.data[o + 2:o + 2 + 2 * n].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        out = {}
        for rtype, t in entries(0):
            for rname, n in entries(t & 0x7FFFFFFF):
                for _, leaf in entries(n & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    o = self.offset(data_rva)
                    out.setdefault((rtype, rname), []).append(self.data[o:o + size])
        return out


def load_stub():
    with open(kxtest.STUB, "rb") as f:
        return PeImage(f.read())


class StubImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = load_stub()

    def test_header_at_256_for_a_32_bit_gui_program(self):
        self.assertEqual(self.pe.lfanew, 256)
        self.assertEqual(self.pe.data[248:256], b"\0" * 8)  # no package end yet
        self.assertEqual(self.pe.machine, 0x14C)  # i386
        self.assertEqual(self.pe.magic, 0x10B)  # PE32
        self.assertEqual(self.pe.subsystem, 2)  # Windows GUI

    def test_imports_only_libraries_taken_from_the_system_folder(self):
        names = [n.lower() for n in self.pe.import_names()]
        self.assertIn("kernel32.dll", names)
        self.assertEqual([n for n in names if n not in ALLOWED], [], names)
        self.assertEqual(RUN_TIME_ONLY & set(names), set())
        # Delayed imports are loaded through the ordinary search as well.
        delayed = [n.lower() for n in self.pe.import_names(directory=13, entry_size=32, name_field=1)]
        self.assertEqual([n for n in delayed if n not in ALLOWED], [], delayed)

    def test_icon_named_main_icon(self):
        res = self.pe.resources()
        self.assertIn((RT_GROUP_ICON, "MAINICON"), res)
        group = res[(RT_GROUP_ICON, "MAINICON")][0]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        self.assertGreater(count, 0)
        for i in range(count):
            icon_id, = struct.unpack_from("<H", group, 6 + 14 * i + 12)
            self.assertIn((RT_ICON, icon_id), res)

    def test_version_resource_matches_the_version_header(self):
        with open(os.path.join(kxtest.SOURCE_DIR, "res", "version.h")) as f:
            header = f.read()
        parts = [int(re.search(r"#define KX_VERSION_%s (\d+)" % p, header).group(1))
                 for p in ("MAJOR", "MINOR", "PATCH", "BUILD")]
        text = re.search(r'#define KX_VERSION_TEXT "([^"]+)"', header).group(1)
        self.assertEqual(text, ".".join(map(str, parts)))

        data = self.pe.resources()[(RT_VERSION, 1)][0]
        fixed = data.index(struct.pack("<I", 0xFEEF04BD))
        ms, ls = struct.unpack_from("<II", data, fixed + 8)
        self.assertEqual([ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF], parts)
        self.assertIn("FileVersion".encode("utf-16-le"), data)
        self.assertIn(text.encode("utf-16-le"), data)

    def test_manifest_asks_for_administrator_common_controls_6_and_four_systems(self):
        manifest = self.pe.resources()[(RT_MANIFEST, 1)][0]
        root = ET.fromstring(manifest)
        levels = [e.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
        self.assertEqual(levels, ["requireAdministrator"])
        deps = [(e.get("name"), e.get("version"), e.get("processorArchitecture"))
                for d in root.iter() if d.tag.endswith("dependentAssembly")
                for e in d if e.tag.endswith("assemblyIdentity")]
        self.assertIn(("Microsoft.Windows.Common-Controls", "6.0.0.0", "x86"), deps)
        ids = {e.get("Id").lower() for e in root.iter() if e.tag.endswith("supportedOS")}
        self.assertEqual(ids, SUPPORTED_OS)


if __name__ == "__main__":
    unittest.main()
