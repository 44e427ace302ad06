#!/usr/bin/env python3
"""Writes the packed (.toaub) fixtures and the damaged-file corpus of the loader tests.

usage: make_packed.py <loader-test-dir>
Writes <dir>/packed/*.toaub and <dir>/damaged/*. The output is deterministic, so the
committed files can be regenerated and compared.
"""
import os
import random
import sys

from toau import trits  # the one balanced-digit writer of the test tools

MAGIC = b"\x1bZB1"
CODE = {0: 0, 1: 1, -1: 2, -2: 3}


def data(v, vtype=1, kind=1, layer=0):
    return trits(v, 24) + [layer, vtype, kind]


def opcode(n, layer=0):
    return trits(n - 364, 6) + [0] * 18 + [layer, 0, 0]


def record(cube):
    out = bytearray(7)
    for k, t in enumerate(cube):
        out[k // 4] |= CODE[t] << (2 * (k % 4))
    return bytes(out)


def header(count, flags=0):
    return bytes([0, 0, flags, 0]) + count.to_bytes(4, "little")


def packed(cubes, flags=0, count=None):
    n = len(cubes) if count is None else count
    return MAGIC + header(n, flags) + b"".join(record(c) for c in cubes)


def write(path, payload):
    with open(path, "wb") as f:
        f.write(payload)


def fixtures(d):
    os.makedirs(d, exist_ok=True)
    swap = opcode(5)
    write(f"{d}/good.toaub", packed([data(5), data(7), swap]))
    write(f"{d}/empty.toaub", packed([]))
    write(f"{d}/header_cut.toaub", MAGIC + bytes(5))
    write(f"{d}/body_cut.toaub", packed([data(5), data(7), swap], count=5))
    write(f"{d}/three_layer.toaub", packed([data(1, layer=1), data(2), opcode(5, layer=1), data(3)], flags=1))
    separator = trits(0, 24) + [0, 0, -2]
    write(f"{d}/separator.toaub", packed([data(5), separator, data(7)]))


def text_cube(cube):
    return "".join("TOA"[(1 - t)] if t in (1, 0, -1) else "?" for t in cube).replace("?", "")


def damaged(d):
    """Damaged inputs whose loadable part holds only data, separators and HALT, so running
    them never reaches an opcode with effects outside the process."""
    os.makedirs(d, exist_ok=True)
    good = packed([data(5), data(7), opcode(5)])
    five = text_cube(data(5)).encode()
    halt_short = text_cube(opcode(1))[:6].encode()
    cases = {
        "magic_only": MAGIC,
        "cut_magic": MAGIC[:3],
        "huge_count": MAGIC + header(0xFFFFFFFF) + record(data(1)),
        "count_one_short_record": MAGIC + header(1) + bytes(6),
        "all_ff_packed": MAGIC + b"\xff" * 40,
        "magic_then_text": MAGIC + b"TOATOATOA",
        "truncated_last_byte": good[:-1],
        "truncated_header": good[:9],
        "all_ff": b"\xff" * 64,
        "nul_bytes": bytes(100),
        "high_bytes": bytes(range(128, 256)) * 4,
        "nuls_inside_cubes": b"\x00".join(five[i:i + 5] for i in range(0, 27, 5)) + b"U",
        "only_separators": b"U|u" * 200,
        "comment_without_newline": b";" + b"T" * 5000,
        "short_halt_at_end": five + b"U" + halt_short,
        "chain_then_short_halt": b"A" * 27 + b"U" + halt_short,
        "crlf_and_tabs": five.replace(b"O", b"\tO\r\n", 3) + b"|" + five,
    }
    rng = random.Random(20240)
    for i in range(12):
        body = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300)))
        # The count always exceeds the records, so the body is reported damaged.
        cases[f"random_packed_{i:02d}"] = MAGIC + header(len(body) // 7 + 1 + i) + body
    for name, payload in cases.items():
        write(f"{d}/{name}", payload)


root = sys.argv[1]
fixtures(f"{root}/packed")
damaged(f"{root}/damaged")
