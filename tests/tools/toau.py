#!/usr/bin/env python3
"""Turns a readable list of cells into .toau text (a test-authoring helper).

Tokens, separated by white space; ';' starts a comment to the end of the line:
  42          data cube holding 42 (header 0, 1, 1)
  @8          opcode cube 8; @N above 728 becomes the data cube N then opcode 727
  cell:5      data cube with value type -1 (a cell reference)
  chain:5     chain cube (kind -1) holding 5
  T:<token>   the cube of <token> with the layer flag +1
  raw:<text>  <text> copied as it is (short cubes, odd letters)
(The separator kind -2 has no trit letter: only packed files carry it.)
Each cube is written on its own line after a comment naming its index and token, so the
generated file documents itself.

usage: toau.py < list > file.toau
"""
import sys

LETTER = {1: "T", 0: "O", -1: "A"}


def trits(v, n):
    out = []
    for _ in range(n):
        r = v % 3
        if r == 2:
            r = -1
        out.append(r)
        v = (v - r) // 3
    return out


def cube(value, value_trits, header):
    return "".join(LETTER[t] for t in trits(value, value_trits) + [0] * (24 - value_trits) + header)


def cubes_of(tok):
    if tok.startswith("T:"):
        return [c[:24] + "T" + c[25:] for c in cubes_of(tok[2:])]
    if tok.startswith("raw:"):
        return [tok[4:]]
    if tok.startswith("@"):
        op = int(tok[1:])
        if op > 728:
            return [cube(op, 24, [0, 1, 1]), cube(727 - 364, 6, [0, 0, 0])]
        return [cube(op - 364, 6, [0, 0, 0])]
    if tok.startswith("cell:"):
        return [cube(int(tok[5:]), 24, [0, -1, 1])]
    if tok.startswith("chain:"):
        return [cube(int(tok[6:]), 24, [0, 1, -1])]
    return [cube(int(tok), 24, [0, 1, 1])]


def main():
    index = 0
    for line in sys.stdin:
        for tok in line.split(";", 1)[0].split():
            for c in cubes_of(tok):
                print(f"; {index}: {tok}")
                print(c + ("" if tok.startswith("raw:") else "U"))
                index += 1


main()
