#!/usr/bin/env python3
"""Expands labels and string literals in a cell list, then writes .toau text through toau.py.

On top of the tokens of toau.py (numbers, @N opcodes, cell:N, chain:N, sep, T:..., raw:...):
  name:       defines the label name at the index of the next cube (writes nothing)
  &name       data cube holding the index of label name (a call or jump target)
  "text"      a string literal, as compiled code builds one: each UTF-8 byte stored into
              cell 50000 + i (value, address, STORE), then length, 50000, STR_NEW; the
              escapes \\n, \\r, \\t, \\0, \\\\ and \\" are understood
';' starts a comment to the end of the line (outside string literals).

usage: cells.py < list > file.toau
"""
import os
import re
import subprocess
import sys

STR_LIT_BASE = 50000
STORE, STR_NEW, MACRO_LIMIT = 7, 338, 728
TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|;[^\n]*|(\S+)')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"'}


def unescape(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], body)


def literal_tokens(text):
    data = text.encode("utf-8")
    out = []
    for i, b in enumerate(data):
        out += [str(b), str(STR_LIT_BASE + i), f"@{STORE}"]
    return out + [str(len(data)), str(STR_LIT_BASE), f"@{STR_NEW}"]


def cube_count(tok):
    if tok.startswith("T:"):
        return cube_count(tok[2:])
    if tok.startswith("@") and int(tok[1:]) > MACRO_LIMIT:
        return 2
    return 1


def tokens(source):
    for m in TOKEN.finditer(source):
        if m.group(1) is not None:
            yield from literal_tokens(unescape(m.group(1)))
        elif m.group(2):
            yield m.group(2)


def main():
    toks = list(tokens(sys.stdin.read()))
    labels, index, body = {}, 0, []
    for tok in toks:
        if tok.endswith(":") and re.fullmatch(r"[A-Za-z_]\w*:", tok):
            labels[tok[:-1]] = index
            continue
        body.append(tok)
        index += 1 if tok.startswith("&") else cube_count(tok)
    resolved = [str(labels[t[1:]]) if t.startswith("&") else t for t in body]
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "toau.py")
    text = "\n".join(resolved) + "\n"
    sys.stdout.write(subprocess.run([sys.executable, helper], input=text, capture_output=True, text=True,
                                    check=True).stdout)


main()
