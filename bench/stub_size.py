"""Size of the stub and what it holds: relinks build/win32/bin/stub.exe's
objects exactly as the build does, with a link map, and prints the stripped
size, the sections and the largest parts by library and by object (code,
unwind tables, read-only data).

It also links the same objects once more with unwind tables that do not keep
code alive, a program made for measuring only (it cannot handle exceptions):
the linker here treats every function that has an unwind-table entry as used,
so this second figure shows how much unused code the unwind tables hold in.

  python3 bench/stub_size.py [BUILD_DIR]      (default build/)
"""
import collections
import os
import re
import shlex
import subprocess
import sys
import tempfile


def link(stub_dir, out, extra):
    """Runs the stub's own link command with `extra` arguments, writing `out`."""
    with open(os.path.join(stub_dir, "CMakeFiles", "stub.dir", "link.txt")) as f:
        commands = [line.strip() for line in f if line.strip()]
    link_line = [c for c in commands if " -o " in c][-1]
    args = shlex.split(link_line)
    args[args.index("-o") + 1] = out
    args = [a for a in args if not a.startswith("-Wl,--out-implib")]
    subprocess.run(args + extra, cwd=stub_dir, check=True)
    return os.path.getsize(out)


def parse_map(path):
    """Bytes per (library, object, kind) of the sections placed in the image."""
    sizes = collections.Counter()
    placed = False
    pending = None
    for line in open(path, errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("Linker script and memory map"):
            placed = True
            continue
        if not placed:
            continue
        m = re.match(r"^ (\.\S+)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        section = (m.group(1) or pending) if m else None
        pending = None
        if not section or not int(m.group(2), 16):
            continue
        source = m.group(3)
        library = re.sub(r"\(.*\)$", "", source).split("/")[-1]
        library = {"objects.a": "entry, run-time, resources", "dll stuff": "base relocations"}.get(library, library)
        obj = source.split("/")[-1]
        kind = ("code" if section.startswith(".text") else "unwind" if section.startswith(".eh_frame")
                else "rodata" if section.startswith(".rdata") else "other")
        sizes[(library, obj, kind)] += int(m.group(2), 16)
    return sizes


def main(argv):
    build = os.path.abspath(argv[1] if len(argv) > 1 else "build")
    stub_dir = os.path.join(build, "win32", "src", "stub")
    stub = os.path.join(build, "win32", "bin", "stub.exe")
    work = tempfile.mkdtemp(prefix="kx-stub-size-")
    try:
        mapped = os.path.join(work, "stub.exe")
        link(stub_dir, mapped, ["-Wl,-Map," + os.path.join(work, "stub.map")])
        print("stub.exe (stripped): %d bytes (%.1f KB)" % (os.path.getsize(stub), os.path.getsize(stub) / 1024))
        out = subprocess.run(["i686-w64-mingw32-objdump", "-h", mapped], capture_output=True, text=True).stdout
        sections = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", out, re.M)
        print("sections: " + ", ".join("%s %d" % (n, int(s, 16)) for n, s in sections))

        sizes = parse_map(os.path.join(work, "stub.map"))
        by_library = collections.defaultdict(collections.Counter)
        by_object = collections.Counter()
        for (library, obj, kind), n in sizes.items():
            by_library[library][kind] += n
            by_object[obj] += n
        print("\nlargest parts by library (bytes: total = code + unwind tables + read-only data + other)")
        for library, kinds in sorted(by_library.items(), key=lambda kv: -sum(kv[1].values()))[:12]:
            print("  %-28s %7d = %6d + %6d + %6d + %5d" % (library, sum(kinds.values()), kinds["code"],
                                                         kinds["unwind"], kinds["rodata"], kinds["other"]))
        print("\nlargest objects")
        for obj, n in by_object.most_common(15):
            print("  %7d  %s" % (n, obj))

        # Unwind tables that hold no code alive: the default linker script with
        # KEEP dropped from .eh_frame. For measuring only.
        script = subprocess.run(["i686-w64-mingw32-ld", "--verbose"], capture_output=True, text=True).stdout
        script = script.split("=" * 50)[1].split("\n", 1)[1].rsplit("\n", 1)[0]
        script = script.replace("KEEP(*(.eh_frame*))", "*(.eh_frame*)")
        with open(os.path.join(work, "noeh.x"), "w") as f:
            f.write(script)
        size = link(stub_dir, os.path.join(work, "noeh.exe"), ["-Wl,-T," + os.path.join(work, "noeh.x")])
        print("\nthe same objects with unused code dropped (measurement only, no exception handling): "
              "%d bytes (%.1f KB)" % (size, size / 1024))
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main(sys.argv)
