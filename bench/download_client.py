"""Reads a URL with a plain client and prints the rate in MB/s: the server's
own send rate, against which the stub's download is measured.

  python3 download_client.py URL [REPEAT]
"""
import sys
import time
import urllib.request


def main(argv):
    url = argv[1]
    repeat = int(argv[2]) if len(argv) > 2 else 3
    best = 0.0
    for _ in range(repeat):
        start = time.perf_counter()
        size = 0
        with urllib.request.urlopen(url, timeout=120) as response:
            while True:
                data = response.read(1 << 20)
                if not data:
                    break
                size += len(data)
        seconds = time.perf_counter() - start
        rate = size / 1048576 / seconds
        best = max(best, rate)
        print("  python client: %d bytes in %.3f s = %.1f MB/s" % (size, seconds, rate))
    print("server send rate (best of %d): %.1f MB/s" % (repeat, best))


if __name__ == "__main__":
    main(sys.argv)
