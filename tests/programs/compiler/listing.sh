#!/usr/bin/env bash
# Lists .toau text from standard input on one line, cube by cube, for the golden cases: NAME for
# an opcode cube, n for an integer data cube, F(M,E) for a float literal. Only the opcodes the
# compiler's own sequences emit have names here; others print op(N).
awk '
BEGIN {
  split("1 HALT 3 POP 4 DUP 5 SWAP 7 STORE 8 LOAD 78 FRAME_ENTER 79 FRAME_LEAVE 80 LOAD_FP " \
        "81 ADD 82 SUB 83 MUL 84 DIV 85 MOD 86 NEG 94 TSHL 95 TSHR 162 EQ 163 NEQ 164 GT 165 LT " \
        "166 NOT 167 AND 172 OR 173 GTE 174 LTE 243 JMP 244 JMPIF 245 JMPIFN 247 CALL 248 RET " \
        "324 PRINT 338 STR_NEW 405 ARRAY 407 INDEX 408 APPEND 413 HASH_SET 414 HASH_GET 727 MACRO", w, " ")
  for (i = 1; i in w; i += 2) name[w[i]] = w[i + 1]
  val["T"] = 1; val["O"] = 0; val["A"] = -1
}
function trits(s, from, n,   v, k) {
  v = 0
  for (k = from + n - 1; k >= from; k--) v = v * 3 + val[substr(s, k + 1, 1)]
  return v
}
{ text = text $0 }
END {
  n = length(text) / 28
  if (length(text) % 28 != 0) print "bad length " length(text)
  line = ""
  for (a = 0; a < n; a++) {
    c = substr(text, a * 28 + 1, 28)
    hdr = substr(c, 25, 3)
    if (hdr == "OOO") {
      op = trits(c, 0, 6) + 364
      item = op in name ? name[op] : "op(" op ")"
    } else if (hdr == "OTT") item = sprintf("%.0f", trits(c, 0, 24))
    else if (hdr == "ATT") item = sprintf("F(%.0f,%.0f)", trits(c, 0, 18), trits(c, 18, 6))
    else item = "cube(" c ")"
    line = line (a ? " " : "") item
  }
  print line
}'
