"""Peak memory of the stub's extraction (the driver fixture extract_run.exe,
which calls ExtractPackage) under Wine: one entry of 1.5 GiB of generated
data against the same program on a package of one small file (the working
set a run has anyway), in the same run. Peak working set and peak private
bytes are the process's own (GetProcessMemoryInfo). The floor program is not
run on the large entry: it holds each entry whole, and 1.5 GiB does not fit
in a 32-bit process.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import time

from extract_bench import parse, win_path

MIB = 1 << 20


def generated_file(path, size, seed=15):
    """Every MiB different: a random 4 KiB pattern of the MiB repeated with its number."""
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        for i in range(size // MIB):
            f.write((rnd.randbytes(4096 - 8) + struct.pack("<Q", i)) * (MIB // 4096))
        rest = size % MIB
        if rest:
            f.write(rnd.randbytes(rest))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxpack", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--size-mib", type=int, default=1536)
    ap.add_argument("--runs", type=int, default=2)
    a = ap.parse_args()
    runner = os.path.join(a.fixtures, "extract_run.exe")
    print("%-34s %14s %10s %10s %9s" % ("package", "entry bytes", "peak WS", "peak priv", "ms"))
    for name, size in (("one small file (reference)", 64 << 10), ("one entry of %d MiB" % a.size_mib, a.size_mib * MIB)):
        payload = os.path.join(a.work, "payload")
        shutil.rmtree(payload, ignore_errors=True)
        os.makedirs(payload)
        generated_file(os.path.join(payload, "big.bin"), size)
        with open(os.path.join(payload, "Engine.exe"), "wb") as f:
            f.write(b"MZ engine")
        setup = os.path.join(a.work, "Setup.exe")
        subprocess.run([a.kxpack, "build", "--stub", a.stub, "--dir", payload, "--main", "Engine.exe", "--out", setup,
                        "--quiet", "--level", "1", "--split-size", "2000M"], check=True)
        shutil.rmtree(payload)
        target = os.path.join(a.work, "out")
        for _ in range(a.runs):
            shutil.rmtree(target, ignore_errors=True)
            os.sync()
            time.sleep(1)
            r = subprocess.run(["wine", runner, "/quiet", win_path(setup), win_path(target)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=1800)
            out = parse(r.stdout)
            if r.returncode != 0:
                raise SystemExit("extract_run failed (%d): %s" % (r.returncode, out))
            got = os.path.getsize(os.path.join(target, "big.bin"))
            if got != size:
                raise SystemExit("extracted %d bytes, expected %d" % (got, size))
            print("%-34s %14d %7.1f MB %7.1f MB %9s" % (name, size, int(out["PEAK_WS"]) / MIB,
                                                        int(out["PEAK_PAGEFILE"]) / MIB, out["ELAPSED_MS"]))
        shutil.rmtree(target, ignore_errors=True)
        os.remove(setup)
    print("peak WS: the process's peak working set; peak priv: its peak private bytes (MB = MiB)")


if __name__ == "__main__":
    main()
