"""Extraction throughput under Wine: the stub's extraction (the driver
fixture extract_run.exe, which calls ExtractPackage) against the floor
(inflate_floor.exe: each entry read whole with one read, inflated into one
buffer and written with one write, nothing else), on the same packages, in
the same run, written to disk and to memory; with --window also the stub's
extraction under a shown window with the stub's progress bars, as a setup runs.

Workloads: a 64 MB package of mixed files; many small files (12,000 files
of 0.2 to 4 KB); 256 MiB of zeros as one entry; the same as 8 MiB split
entries. Each program runs `runs` times in alternation; every run and the
medians are reported (other work on the machine shows as outliers). Times are the programs' own (the
extraction without process start and without the stub's closing 500 ms
pause) and the wall-clock time of the whole process; peak memory is the
process's peak working set and peak private bytes (GetProcessMemoryInfo).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import time


def win_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def mixed_payload(folder, total=64 << 20, seed=7):
    """Text, binary-like, incompressible and many small files, about `total` bytes."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10))) for _ in range(3000)]
    size = 0
    # 40 %: text documents of 50 KB to 2 MB.
    i = 0
    while size < total * 40 // 100:
        n = rnd.randint(50 << 10, 2 << 20)
        text = b" ".join(rnd.choices(words, k=n // 6))[:n]
        write(os.path.join(folder, "docs", "doc%03d.txt" % i), text)
        size += len(text)
        i += 1
    # 25 %: binary-like files (structured records with some noise).
    i = 0
    while size < total * 65 // 100:
        n = rnd.randint(200 << 10, 4 << 20)
        rec = bytes(rnd.getrandbits(8) for _ in range(64))
        data = bytearray(rec * (n // 64 + 1))[:n]
        for _ in range(n // 512):
            data[rnd.randrange(n)] = rnd.getrandbits(8)
        write(os.path.join(folder, "bin", "lib%03d.dll" % i), bytes(data))
        size += n
        i += 1
    # 25 %: incompressible (media, archives).
    i = 0
    while size < total * 90 // 100:
        n = rnd.randint(1 << 20, 6 << 20)
        write(os.path.join(folder, "media", "clip%02d.bin" % i), rnd.randbytes(n))
        size += n
        i += 1
    # 10 %: small files of 1 to 8 KB.
    i = 0
    while size < total:
        n = rnd.randint(1 << 10, 8 << 10)
        write(os.path.join(folder, "small", "s%02d" % (i // 100), "f%05d.cfg" % i),
              b" ".join(rnd.choices(words, k=n // 6))[:n])
        size += n
        i += 1
    write(os.path.join(folder, "Engine.exe"), b"MZ engine")
    return size + 9


def small_payload(folder, count=12000, seed=11):
    """Many small text files in 60 folders, as a program's resources would be."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 10))) for _ in range(2000)]
    size = 0
    for i in range(count):
        n = rnd.randint(200, 4 << 10)
        data = b" ".join(rnd.choices(words, k=n // 5))[:n]
        write(os.path.join(folder, "res%02d" % (i % 60), "item%05d.txt" % i), data)
        size += len(data)
    write(os.path.join(folder, "Engine.exe"), b"MZ engine")
    return size + 9


def zeros_payload(folder, size=256 << 20):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "zeros.bin"), "wb") as f:
        chunk = bytes(1 << 20)
        for _ in range(size >> 20):
            f.write(chunk)
    write(os.path.join(folder, "Engine.exe"), b"MZ engine")
    return size + 9


def parse(data):
    out = {}
    for line in data.decode("latin-1").splitlines():
        k, sep, v = line.partition("=")
        if sep:
            out[k] = v
    return out


def run(program, switches, source, target):
    shutil.rmtree(target, ignore_errors=True)
    # Every run starts with the writes of the one before on disk: otherwise
    # the run after a program that ends right after writing pays for its
    # write-back.
    os.sync()
    time.sleep(1)
    t0 = time.monotonic()
    r = subprocess.run(["wine", program] + switches + [win_path(source), win_path(target)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
    wall = (time.monotonic() - t0) * 1000
    out = parse(r.stdout)
    if r.returncode != 0:
        raise SystemExit("%s failed (%d): %s %s" % (program, r.returncode, r.stdout, r.stderr[-500:]))
    return (int(out["ELAPSED_MS"]), wall, int(out.get("PEAK_WS", 0)), int(out.get("PEAK_PAGEFILE", 0)),
            int(out.get("CPU_MS", 0)))


def tree_size(folder):
    total, count = 0, 0
    for root, _, files in os.walk(folder):
        for f in files:
            total += os.path.getsize(os.path.join(root, f))
            count += 1
    return count, total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kxpack", required=True)
    ap.add_argument("--stub", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--targets", default="disk:",
                    help="comma-separated NAME:FOLDER pairs to extract to (an empty folder means the work "
                         "folder), e.g. disk:,memory:/dev/shm")
    ap.add_argument("--window", action="store_true",
                    help="also run the stub's extraction under a shown window with its progress bars")
    ap.add_argument("--workloads", default="mixed,small",
                    help="comma-separated: mixed, small (many small files), zeros1 (one 256 MiB entry), "
                         "zeros8 (8 MiB entries)")
    a = ap.parse_args()
    chosen = a.workloads.split(",")
    targets = []
    for item in a.targets.split(","):
        name, _, folder = item.partition(":")
        targets.append((name, folder or a.work))
    stub_run = os.path.join(a.fixtures, "extract_run.exe")
    floor = os.path.join(a.fixtures, "inflate_floor.exe")

    workloads = []
    if "mixed" in chosen:
        mixed = os.path.join(a.work, "mixed")
        workloads.append(("mixed 64 MB", mixed, mixed_payload(mixed), []))
    if "small" in chosen:
        small = os.path.join(a.work, "small")
        workloads.append(("small files 12000", small, small_payload(small), []))
    if "zeros1" in chosen or "zeros8" in chosen:
        zeros = os.path.join(a.work, "zeros")
        zsize = zeros_payload(zeros)
        if "zeros1" in chosen:
            workloads.append(("zeros 256 MiB, one entry", zeros, zsize, ["--split-size", "512M"]))
        if "zeros8" in chosen:
            workloads.append(("zeros 256 MiB, 8 MiB entries", zeros, zsize, ["--split-size", "8M"]))

    print("%-32s %9s %9s %7s %9s %9s %7s %10s %10s" % ("workload -> target", "floor ms", "stub ms", "ratio",
                                                        "floor wall", "stub wall", "ratio", "floor peak",
                                                        "stub peak"))
    for name, folder, data_size, options in workloads:
        setup = os.path.join(a.work, "Setup.exe")
        subprocess.run([a.kxpack, "build", "--stub", a.stub, "--dir", folder, "--main", "Engine.exe", "--out",
                        setup, "--quiet"] + options, check=True)
        for target_name, target_root in targets:
            os.makedirs(target_root, exist_ok=True)
            target = os.path.join(target_root, "kx-bench-out")
            programs = [("floor", floor, []), ("stub", stub_run, ["/quiet"])]
            if a.window:
                programs.append(("window", stub_run, ["/quiet", "/window"]))
            results = {key: [] for key, _, _ in programs}
            for i in range(a.runs):
                order = programs[i % len(programs):] + programs[:i % len(programs)]
                for key, program, switches in order:
                    results[key].append(run(program, switches, setup, target))
                    if i == 0:
                        count, total = tree_size(target)
                        if total != data_size:
                            raise SystemExit("%s wrote %d bytes, expected %d" % (key, total, data_size))
            shutil.rmtree(target, ignore_errors=True)

            def med(key, index):
                return statistics.median(r[index] for r in results[key])

            def peak(key):
                return "%.0f/%.0f MB" % (max(r[2] for r in results[key]) / 2**20,
                                         max(r[3] for r in results[key]) / 2**20)

            for key in results:
                print("  %-6s runs ms: %s" % (key, " ".join("%d" % r[0] for r in results[key])))
            f_best = min(r[0] for r in results["floor"])
            for key in [k for k in results if k != "floor"]:
                best = min(r[0] for r in results[key])
                print("  best   floor %d ms, %s %d ms: %.2fx" % (f_best, key, best, best / max(f_best, 1)))
            print("  cpu ms (medians): " + ", ".join(
                "%s %.0f (%.2fx)" % (key, med(key, 4), med(key, 4) / max(med("floor", 4), 1)) for key in results))
            if "window" in results:
                w_ms = med("window", 0)
                print("  median with the stub's progress window: %.0f ms, %.2fx the floor" % (
                    w_ms, w_ms / max(med("floor", 0), 1)))
            f_ms, s_ms = med("floor", 0), med("stub", 0)
            f_wall, s_wall = med("floor", 1), med("stub", 1)
            print("%-32s %9.0f %9.0f %6.2fx %9.0f %9.0f %6.2fx %10s %10s" % (
                name + " -> " + target_name, f_ms, s_ms, s_ms / max(f_ms, 1), f_wall, s_wall,
                s_wall / max(f_wall, 1), peak("floor"), peak("stub")))
            print("%-32s packed %d bytes, data %d bytes, stub %.0f MB/s, floor %.0f MB/s" % (
                "", os.path.getsize(setup), data_size, data_size / 2**20 / max(s_ms / 1000, 0.001),
                data_size / 2**20 / max(f_ms / 1000, 0.001)))
    print("targets: " + ", ".join("%s = %s" % t for t in targets))
    print("cpu: the program's own CPU time during the extraction (Wine's server not counted); "
          "the stub's includes its closing pause")
    print("ms: the programs' own extraction time (medians); best: the fastest run of each (other work on "
          "the machine only adds time); wall: the whole Wine process (the stub's includes its closing 500 ms "
          "pause); peak: working set / private bytes")


if __name__ == "__main__":
    main()
