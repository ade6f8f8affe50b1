#!/usr/bin/env python3
"""Moves the PE headers of a linked image to file offset 256.

The stub keeps the end of an appended package in bytes 248..255 of its own
file, and a file counts as a PE file only with "PE" at offset 256. The GNU
linker writes the PE signature at 128, so this tool moves the signature, the
COFF header, the optional header and the section table up to 256, points
e_lfanew there and clears the bytes in between. There is room: the headers
end well before SizeOfHeaders. The result is checked before it is written.
"""
import struct
import sys

TARGET = 0x100


def relocate(data: bytearray) -> bytearray:
    if data[:2] != b"MZ":
        raise SystemExit("pe_relocate: not an MZ image")
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    if lfanew == TARGET and data[TARGET:TARGET + 4] == b"PE\0\0":
        return data  # already moved
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        raise SystemExit("pe_relocate: no PE signature at e_lfanew")
    if lfanew > TARGET:
        raise SystemExit("pe_relocate: PE header already beyond offset 256")
    nsect, = struct.unpack_from("<H", data, lfanew + 6)
    opt_size, = struct.unpack_from("<H", data, lfanew + 20)
    hdr_len = 4 + 20 + opt_size + 40 * nsect
    opt = lfanew + 24
    size_of_headers, = struct.unpack_from("<I", data, opt + 60)
    first_raw = min((struct.unpack_from("<I", data, lfanew + 24 + opt_size + 40 * i + 20)[0]
                     for i in range(nsect)
                     if struct.unpack_from("<I", data, lfanew + 24 + opt_size + 40 * i + 16)[0] > 0),
                    default=size_of_headers)
    if TARGET + hdr_len > min(size_of_headers, first_raw):
        raise SystemExit("pe_relocate: no room to move the headers")
    block = bytes(data[lfanew:lfanew + hdr_len])
    # Clear from the old place to the end of the old headers, then write the block.
    end = max(lfanew + hdr_len, TARGET + hdr_len)
    data[lfanew:end] = b"\0" * (end - lfanew)
    data[TARGET:TARGET + hdr_len] = block
    struct.pack_into("<I", data, 0x3C, TARGET)
    # Bytes 248..255 must be zero: no package end yet.
    data[248:256] = b"\0" * 8
    return data


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: pe_relocate.py IMAGE", file=sys.stderr)
        return 2
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    out = relocate(data)
    assert out[256:260] == b"PE\0\0" and struct.unpack_from("<I", out, 0x3C)[0] == 256
    with open(path, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
