#!/usr/bin/env bash
# Builds fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a bounded time
# on a corpus of its own, seeded with a few small inputs.
#   scripts/fuzz.sh [seconds] [target...]   default 60 s, target package_reader
#   scripts/fuzz.sh 60 dirvars              one target (fuzz/NAME_fuzz.cpp)
#   scripts/fuzz.sh 60 all                  every fuzz/*_fuzz.cpp in turn
# KX_FUZZ_DIR overrides the build folder. Inputs that crash are written to
# $KX_FUZZ_DIR/artifacts/ (package_reader) or $KX_FUZZ_DIR/artifacts/NAME/.
# Not part of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
secs=${1:-60}
[ $# -gt 0 ] && shift
b=${KX_FUZZ_DIR:-$root/build/fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(package_reader)
if [ "${targets[0]}" = all ]; then
  targets=()
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" .cpp); targets+=("${n%_fuzz}"); done
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "fuzz.sh: no fuzz target fuzz/${t}_fuzz.cpp" >&2; exit 2; }
done

cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$b" -j2 --target $(printf '%s_fuzz ' "${targets[@]}")

# Seed packages laid out byte by byte: a small stub image ("MZ" at 0, "PE" at
# 256), header blocks, stored and compressed entries, the 74-byte trailer and
# the package end at 248/252.
seed_package_reader() {
python3 - "$1" <<'EOF'
import os, struct, sys, zlib

out = sys.argv[1]

def block(b):
    return struct.pack('<i', len(b)) + b

def stored(b):
    return struct.pack('<i', -len(b)) + b

def content(name, time, data):
    return b'|' + name + b'|' + time + b'|\0' + data

def package(blocks, entries, options=0, old=False, signature=b'', pe=True):
    stub = bytearray(512)
    if pe:
        stub[0:2] = b'MZ'
        stub[256:258] = b'PE'
    body = b''.join(block(b) for b in blocks) + b''.join(entries)
    trailer = struct.pack('<BBHIIII8s9IBBBBBB', 1, len(blocks), 0, len(stub), len(entries),
                          0x4A3B2C1D, 1234, b'\0' * 8, *[1000 * (k + 1) for k in range(9)],
                          0, options, 0, 0, 0, 0)
    trailer = trailer[:56] + struct.pack('<I', 60) if old else trailer + struct.pack('<I', 74)
    f = bytearray(stub + body + trailer)
    if pe:
        f[248:256] = struct.pack('<II', len(f) >> 32, len(f) & 0xFFFFFFFF)
    return bytes(f) + signature

lang = b'|English|s1=Setup|s7=Bad CRC!|'
agent = b'|http://u/app|MyApp.exe.info|MyAgent.exe|cgcccchjgcgdfibg|1|'
dl = b'|http://d/app|Setup.exe|0|cgcccchjgcgdfibg|4096|'
engine = content(b'Engine.exe*', b'1404383234', b'MZ engine')
text = content(b'00001#readme.txt', b'0', b'hello ' * 40)
seeds = {
    'three_blocks': package([lang, agent, dl], [block(zlib.compress(engine)), stored(text)], options=0x09),
    'two_blocks': package([lang, agent], [block(zlib.compress(engine))]),
    'old_trailer': package([lang, agent], [stored(engine)], old=True),
    'signed': package([lang, agent, dl], [stored(engine), block(b'')], signature=b'SIGNATURE' * 8),
    'volume': package([], [stored(text), block(zlib.compress(text))], options=0x06, pe=False),
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed inputs of the directory-variable expansion: an options byte and the
# suffix, NUL, the text, NUL, user variables, NUL, a service-folder list,
# NUL, the install folder.
seed_dirvars() {
python3 - "$1" <<'EOF'
import os, sys
out = sys.argv[1]
seeds = {
    'folders': b'\x07\\\0<InstallDir>\\App.exe <WinDir> "<SrcDir>"\0\0\0C:\\Prog',
    'dates': b'\x03\\\0<Date=7>_<date=#>_<Date=9>\0|<A>=<Date=6>|\0\0',
    'users': b'\x16/\0<A><B>\\..\\<EnteredUserName>\0|<A>=<B>|<B>=x\\..\\|\0\0',
    'service': b'\x05\\\0\\\\srv\\<AbsoluteDir><ServiceDir>\\\\s.exe\0\0|D:\\S\\s.exe|\0',
    'list': b'\x01\0|C:\\A\\..\\x|..\\y|\0\0\0',
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed settings files of the agent: a sound ".original" and ".INFO", one
# with odd values, an HTML page, and an item 1 of the agent list.
seed_settings_values() {
python3 - "$1" <<'EOF'
import os, sys
out = sys.argv[1]
seeds = {
    'original': b'[OriginalSetup]\r\nProbeSecondsInterval=86400\r\nProbeSecondsLast=3974000000\r\n'
                b'__ProbeSecondsLast=04-DEC-2025 08:53:20\r\nVersionOriginal=4\r\nStamp=100\r\n'
                b'[MsgBox]\r\nCharSet=0\r\nFontSize=8\r\n',
    'info': b'[NewSetup]\r\nDownloadURL_UPDATE=http://127.0.0.1/u\r\nNameOfUpdateFile=Setup.exe\r\n'
            b'SizeOfUpdateFile=4096\r\nVersionNew=5\r\nStamp=101\r\nValidVersions=3,4\r\n'
            b'RequestConfirmationBeforeInstall=1\r\n[General]\r\nAutoInform=0\r\n',
    'odd': b'[newsetup]\nVersionNew = "9223372036854775808"\nStamp=01\n[NewSetup]\nVersionNew=-1\n'
           b'RemoveStartUpShortcut= 1\n[AutoInform]\nAutoInformW=4294967297\n',
    'html': b'<!DOCTYPE html><html><body>VersionNew=5\n[NewSetup]</body></html>',
    'item1': b'http://host/dir/Product.Setup.info',
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed transient lists: eight bytes of settings before the list, then the list.
seed_transient_list() {
python3 - "$1" <<'EOF'
import os, sys
out = sys.argv[1]
head = bytes([0, 1, 255, 1, 0, 255, 1, 0])
seeds = {
    'all': head + b'|1|0|1|0|1|0|1|0|',
    'two': head + b'|1|0|',
    'odd': head + b';256;-1; 7 ;x;;99999999999999999999;+3;0x1;',
    'unclosed': head + b'|1|0',
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed key and signature lines: a real-looking 64-byte pair, padded and
# short texts, blanks around a line, a garbled character.
seed_signature_lines() {
python3 - "$1" <<'EOF'
import base64, os, sys
out = sys.argv[1]
pair = bytes((i * 37 + 11) & 0xFF for i in range(64))
line = base64.b64encode(pair)
seeds = {
    'pair': line,
    'padded': base64.b64encode(pair[:62]),
    'blanks': b'  ' + line + b'\r\n',
    'garbled': line[:30] + b'*' + line[31:],
    'zero_r': base64.b64encode(bytes(32) + pair[32:]),
    'short': b'Zg==',
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed inform files: token fields and a body, a scrambled text, too few fields.
seed_split_inform() {
python3 - "$1" <<'EOF'
import os, sys
out = sys.argv[1]
seeds = {
    'plain': b'x|cgcccchjgcgdfibg|y|z|{\\rtf1 New version}',
    'few': b'a|b|c',
    'scrambled': b'Scrambled=01' + bytes(range(32, 120)),
    'pipes': b'||||' + b'|' * 20,
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

# Seed decision inputs: the .INFO text, NUL, the .original text, NUL, the
# state bytes (clock, actual size, marker).
seed_info_decision() {
python3 - "$1" <<'EOF'
import os, struct, sys
out = sys.argv[1]
info = (b'[General]\r\nAutoInform=0\r\n[NewSetup]\r\nDownloadURL_UPDATE=http://127.0.0.1/u\r\n'
        b'NameOfUpdateFile=Update.exe\r\nSizeOfUpdateFile=4096\r\nVersionNew=3\r\nStamp=7\r\n'
        b'ValidVersions=1,2\r\nSignatureOfUpdateFile=AAAA\r\n[AutoInform]\r\nNameOfInformFile=i.txt\r\n'
        b'SizeOfInformFile=10\r\n')
original = (b'[OriginalSetup]\r\nVersionOriginal=2\r\nStamp=6\r\nReAskSecondsInterval=60\r\n'
            b'ReAskSecondsLast=100\r\n[Security]\r\nUpdatePublicKey=AAAA\r\n')
state = struct.pack('<qqB', 46000 * 86400, 4096, 0)
seeds = {
    'update': info + b'\0' + original + b'\0' + state,
    'inform': info.replace(b'AutoInform=0', b'AutoInform=1') + b'\0' + original + b'\0' + state,
    'html': b'<html><body>404</body></html>\0' + original,
    'binary': bytes(range(256)) + b'\0\0',
}
for name, data in seeds.items():
    with open(os.path.join(out, 'seed_' + name), 'wb') as f:
        f.write(data)
EOF
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for t in "${targets[@]}"; do
  corpus="$b/corpus/$t"
  # The package reader keeps its artifacts where they always were.
  artifacts="$b/artifacts"
  [ "$t" = package_reader ] || artifacts="$b/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  if declare -F "seed_$t" >/dev/null; then "seed_$t" "$corpus"; fi
  max_len=16384
  [ "$t" = dirvars ] && max_len=4096
  [ "$t" = signature_lines ] && max_len=512
  [ "$t" = transient_list ] && max_len=4096
  [ "$t" = settings_values ] && max_len=4096
  echo "fuzz.sh: $t for $secs s"
  "$b/bin/${t}_fuzz" -max_total_time="$secs" -rss_limit_mb=512 -malloc_limit_mb=256 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
done
