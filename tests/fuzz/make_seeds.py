#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into OUT/<target>/ from the test fixtures and,
for the binary formats the fixtures only make at run time, from small files built here."""
import glob, os, shutil, struct, sys, zlib

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
out = sys.argv[1]
zorvikc = sys.argv[2] if len(sys.argv) > 2 else ""


def put(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def copy(target, pattern, limit=400, max_bytes=1 << 16, strip=b"", prefix=""):
    for i, p in enumerate(sorted(glob.glob(os.path.join(root, pattern), recursive=True))[:limit]):
        data = open(p, "rb").read()
        if len(data) > max_bytes:
            continue
        if strip and data.startswith(strip):
            data = data[len(strip):]
        put(target, "%s%03d_%s" % (prefix, i, os.path.basename(p)), data)


def wav(samples, rate=8000, ch=1):
    body = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, ch, rate, rate * 2 * ch, 2 * ch, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", len(body)) + body)


def png(w, h):
    raw = b"".join(b"\0" + bytes([(x * 40 + y * 7) % 256 for x in range(w * 4)]) for y in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp(w, h):
    row = bytes([10, 20, 30] * w) + b"\0" * ((4 - (3 * w) % 4) % 4)
    pix = row * h
    return (b"BM" + struct.pack("<IHHI", 54 + len(pix), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pix), 2835, 2835, 0, 0) + pix)


GIF = bytes.fromhex("4749463839610100010080000000000000ffffff21f90401000000002c00000000010001000002024401003b")

# Program texts, assembler and compiler sources.
copy("toau_text", "tests/programs/**/*.toau")
copy("toau_text", "bench/*.toau")
copy("toaub_file", "tests/programs/**/*.toaub")
copy("toaub_file", "tests/programs/**/*.toau", limit=20)
copy("toaub_mem", "tests/programs/**/*.toaub", strip=b"\x1bZB1")
copy("assembler", "tests/**/*.asm")
copy("compiler", "tests/programs/**/*.nur")
copy("compiler", "examples/*.nur")
copy("random_program", "tests/programs/**/*.toaub", strip=b"\x1bZB1")
# The programs and fixtures the build makes (from cell lists, and the loader's packed files)
# live beside zorvikc, under tests/programs.
if zorvikc:
    built = os.path.join(os.path.dirname(os.path.abspath(zorvikc)), "tests", "programs")
    copy("toau_text", built + "/**/*.toau", prefix="built_")
    copy("toaub_file", built + "/**/*.toaub", prefix="built_")
    copy("toaub_mem", built + "/**/*.toaub", strip=b"\x1bZB1", prefix="built_")
    copy("random_program", built + "/**/*.toaub", strip=b"\x1bZB1", prefix="built_")

# Audio: a few WAV files; ZAF streams made from them by zorvikc when it is given.
waves = {"sine": [int(12000 * ((i % 16) - 8) / 8) for i in range(300)], "short": [1, -1, 3],
         "silence": [0] * 50}
for name, s in waves.items():
    put("wav", name + ".wav", wav(s))
put("wav", "stereo.wav", wav([5, -5] * 40, 44100, 2))
if zorvikc and os.access(zorvikc, os.X_OK):
    tmp = os.path.join(out, "_tmp")
    os.makedirs(tmp, exist_ok=True)
    for name, s in waves.items():
        src, dst = os.path.join(tmp, name + ".wav"), os.path.join(tmp, name + ".zaf")
        open(src, "wb").write(wav(s))
        os.system("'%s' wav2zaf '%s' '%s' >/dev/null 2>&1" % (zorvikc, src, dst))
        if os.path.exists(dst):
            put("zaf", name + ".zaf", open(dst, "rb").read())
    shutil.rmtree(tmp)
put("zaf", "empty.zaf", b"")

# Tables, cell networks, strings.
put("psv", "cols.psv", b"\x00\x01" + b"key|value|x\nalpha|1|a\nbeta|2|b\n\n|empty|\nlong" + b"|" * 20 + b"\n")
rec = bytes(range(9)) + struct.pack("<qqq", 1, -1, 2) + struct.pack("<I", 3) + b"abc" + struct.pack("<I", 0)
put("cel1", "two.cel", b"CEL1" + struct.pack("<I", 2) + rec + rec)
put("cel1", "none.cel", b"CEL1" + struct.pack("<I", 0))
put("deserialize", "word", b"T0A" * 9)
put("deserialize", "mixed", b"TTTAAA000" * 3 + b"extra")
put("tableau_import", "one", b"1|0000000000000001|0000000000000000|0000000000000002|0000000000000000|000")
put("tableau_import", "two", b"2|" + b"0000000000000001" * 5 + b"|" + b"0000000000000002" * 5 + b"|01010")
put("interpolate", "named", b"\x04a={0} b={1} s={4} {6} {{x}} {")
put("interpolate", "plain", b"\x02no braces at all")
put("regex", "alt", b"a(b|c)*d\0xxabcbd")
put("regex", "class", b"^[[:alpha:]]+[0-9]{2,5}$\0word123")
put("regex", "backref", b"(a*)+b\\1\0aaab")

# Fonts and pictures.
for p in ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"] + glob.glob("/usr/share/fonts/truetype/nanum/*.ttf")[:1]:
    if os.path.exists(p):
        put("font", os.path.basename(p), open(p, "rb").read())
put("image", "a.png", png(3, 2))
put("image", "a.bmp", bmp(3, 2))
put("image", "a.gif", GIF)
put("glyph_vector", "square", b"\x20" + "EM: 1000\n어드밴스: 600\n경계: 0 0 500 700\n".encode() + b"---\nM 0 0\nL 500 0\nL 500 700\nL 0 700\nZ\n")
put("glyph_vector", "curves", b"\x11EM: 1000\n---\nM 10 10\nQ 200 400 390 10\nC 100 100 200 200 300 0\nZ\nM 50 50\nL 60 60\n")

# Network readers.
mask = bytes([1, 2, 3, 4])
payload = b"hello"
put("websocket", "frames", b"\x81\x05hello" + b"\x81\x85" + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload)) +
    b"\x82\x7e\x00\x04abcd" + b"\x88\x00")
put("websocket", "long", b"\x82\x7f" + struct.pack(">Q", 3) + b"xyz")
put("http_body", "ok", b"\x05HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")
put("http_body", "split", b"\x00HTTP/1.0 404 Not Found\r\nX: y\r\n\r\n\r\nbody")
