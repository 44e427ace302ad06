#include "core/opcode_names.h"

#include <cstring>

// Generated table: do not reorder. Entry 65 + n is the English name of
// opcode n, entry 1015 + n its Korean name; "???" marks a missing name.
const char* const repl_kw[REPL_KW_COUNT] = {
    // REPL completion words (0..63), then the spare keyword slot (64).
    /*  0 */ "변수",
    /*  1 */ "함수",
    /*  2 */ "만약",
    /*  3 */ "아니면",
    /*  4 */ "혹시",
    /*  5 */ "동안",
    /*  6 */ "반환",
    /*  7 */ "탈출",
    /*  8 */ "계속",
    /*  9 */ "출력값",
    /* 10 */ "입력",
    /* 11 */ "글자수",
    /* 12 */ "글자",
    /* 13 */ "부분",
    /* 14 */ "포함",
    /* 15 */ "문자열변환",
    /* 16 */ "숫자변환",
    /* 17 */ "길이",
    /* 18 */ "추가",
    /* 19 */ "설정",
    /* 20 */ "정렬",
    /* 21 */ "뒤집기",
    /* 22 */ "거듭제곱",
    /* 23 */ "루트",
    /* 24 */ "사인",
    /* 25 */ "로그",
    /* 26 */ "무작위",
    /* 27 */ "절댓값",
    /* 28 */ "반올림",
    /* 29 */ "최소",
    /* 30 */ "최대",
    /* 31 */ "셀생성",
    /* 32 */ "셀연결",
    /* 33 */ "셀읽기",
    /* 34 */ "맵생성",
    /* 35 */ "맵넣어",
    /* 36 */ "맵꺼내",
    /* 37 */ "가져오기",
    /* 38 */ "구조체",
    /* 39 */ "반복",
    /* 40 */ "선택",
    /* 41 */ "TCP대기",
    /* 42 */ "TCP수락",
    /* 43 */ "TCP읽기",
    /* 44 */ "TCP쓰기",
    /* 45 */ "TCP닫기",
    /* 46 */ "버퍼생성",
    /* 47 */ "버퍼쓰기",
    /* 48 */ "버퍼읽기",
    /* 49 */ "SHA256",
    /* 50 */ "참",
    /* 51 */ "거짓",
    /* 52 */ "모름",
    /* 53 */ "버퍼파일쓰기",
    /* 54 */ "버퍼SHA256",
    /* 55 */ "파일소켓범위전송",
    /* 56 */ "찾기",
    /* 57 */ "시작하는가",
    /* 58 */ "끝나는가",
    /* 59 */ "대문자",
    /* 60 */ "소문자",
    /* 61 */ "분리",
    /* 62 */ "합치기",
    /* 63 */ "치환",
    /* 64 */ "???",

    // English opcode names, opcode 0..949.
    /*   0 */ "NOP",
    /*   1 */ "HALT",
    /*   2 */ "PUSH",
    /*   3 */ "POP",
    /*   4 */ "DUP",
    /*   5 */ "SWAP",
    /*   6 */ "CLEAR",
    /*   7 */ "STORE",
    /*   8 */ "LOAD",
    /*   9 */ "ROT",
    /*  10 */ "OVER",
    /*  11 */ "INC",
    /*  12 */ "DEPTH",
    /*  13 */ "PICK",
    /*  14 */ "PICK2",
    /*  15 */ "DUP2",
    /*  16 */ "DEC",
    /*  17 */ "NIP",
    /*  18 */ "LOAD_SLOT0",
    /*  19 */ "LOAD_SLOT1",
    /*  20 */ "LOAD_SLOT2",
    /*  21 */ "LOAD_SLOT3",
    /*  22 */ "STORE_SLOT0",
    /*  23 */ "STORE_SLOT1",
    /*  24 */ "STORE_SLOT2",
    /*  25 */ "STORE_SLOT3",
    /*  26 */ "MULTI_LOAD",
    /*  27 */ "JMPIFN2",
    /*  28 */ "JMPREL",
    /*  29 */ "FOR_ITER",
    /*  30 */ "LOOP_HEAD",
    /*  31 */ "SWITCH",
    /*  32 */ "TABLE_JMP",
    /*  33 */ "JMPREL_IF",
    /*  34 */ "JMPREL_IFN",
    /*  35 */ "DISPATCH",
    /*  36 */ "ENTER_TRY",
    /*  37 */ "LEAVE_TRY",
    /*  38 */ "RERAISE",
    /*  39 */ "EXC_MSG",
    /*  40 */ "EXC_TYPE",
    /*  41 */ "MULTI_CATCH",
    /*  42 */ "FINALLY",
    /*  43 */ "EXC_WRAP",
    /*  44 */ "CHAIN_EXC",
    /*  45 */ "MAKE_FUNC",
    /*  46 */ "MAKE_CLOSURE",
    /*  47 */ "TAIL_CALL",
    /*  48 */ "CALL_METHOD",
    /*  49 */ "CALL_KW",
    /*  50 */ "CALL_VAR",
    /*  51 */ "PARTIAL_APPLY",
    /*  52 */ "COMPOSE",
    /*  53 */ "RET_NONE",
    /*  54 */ "MOD_LOAD",
    /*  55 */ "MOD_UNLOAD",
    /*  56 */ "MOD_GET",
    /*  57 */ "MOD_SET",
    /*  58 */ "MOD_EXISTS",
    /*  59 */ "MOD_ALL",
    /*  60 */ "MOD_META",
    /*  61 */ "MOD_PATH_ADD",
    /*  62 */ "MOD_RELOAD",
    /*  63 */ "GEN_YIELD",
    /*  64 */ "YIELD_FROM",
    /*  65 */ "GEN_NEXT",
    /*  66 */ "GEN_SEND",
    /*  67 */ "GEN_THROW",
    /*  68 */ "GEN_CLOSE",
    /*  69 */ "CORO_NEW",
    /*  70 */ "CORO_RESUME",
    /*  71 */ "CORO_STATUS",
    /*  72 */ "TRACE_ON",
    /*  73 */ "TRACE_OFF",
    /*  74 */ "PERF_ENTER",
    /*  75 */ "PERF_LEAVE",
    /*  76 */ "MEM_SNAP",
    /*  77 */ "LOG_EVENT",
    /*  78 */ "FRAME_ENTER",
    /*  79 */ "FRAME_LEAVE",
    /*  80 */ "LOAD_FP",
    /*  81 */ "ADD",
    /*  82 */ "SUB",
    /*  83 */ "MUL",
    /*  84 */ "DIV",
    /*  85 */ "MOD",
    /*  86 */ "NEG",
    /*  87 */ "POW",
    /*  88 */ "MIN",
    /*  89 */ "MAX",
    /*  90 */ "TRIT_AND",
    /*  91 */ "TRIT_OR",
    /*  92 */ "TRIT_XOR",
    /*  93 */ "TRIT_NOT",
    /*  94 */ "TSHL",
    /*  95 */ "TSHR",
    /*  96 */ "USHR",
    /*  97 */ "ROT_BITS",
    /*  98 */ "POPCOUNT",
    /*  99 */ "DIVMOD",
    /* 100 */ "FLOOR_DIV",
    /* 101 */ "CEIL_DIV",
    /* 102 */ "GCD",
    /* 103 */ "LCM",
    /* 104 */ "SIGN",
    /* 105 */ "FACT",
    /* 106 */ "FIB",
    /* 107 */ "IS_PRIME",
    /* 108 */ "FRAC",
    /* 109 */ "TRUNC",
    /* 110 */ "LERP",
    /* 111 */ "HYPOT",
    /* 112 */ "ATAN2",
    /* 113 */ "COPYSIGN",
    /* 114 */ "FMOD",
    /* 115 */ "ISINF",
    /* 116 */ "ISNAN",
    /* 117 */ "SADD",
    /* 118 */ "SSUB",
    /* 119 */ "SMUL",
    /* 120 */ "ADDOV",
    /* 121 */ "MULOV",
    /* 122 */ "WRAP_ADD",
    /* 123 */ "WRAP_MUL",
    /* 124 */ "WIDE_MUL",
    /* 125 */ "EXACT_DIV",
    /* 126 */ "STAT_SUM",
    /* 127 */ "STAT_AVG",
    /* 128 */ "STAT_MAX",
    /* 129 */ "STAT_MIN",
    /* 130 */ "STAT_MED",
    /* 131 */ "STAT_VAR",
    /* 132 */ "STAT_STD",
    /* 133 */ "STAT_NORM",
    /* 134 */ "STAT_DOT",
    /* 135 */ "PERM",
    /* 136 */ "COMB",
    /* 137 */ "NEXT_PERM",
    /* 138 */ "PREV_PERM",
    /* 139 */ "SHUFFLE",
    /* 140 */ "SAMPLE",
    /* 141 */ "CHOICE",
    /* 142 */ "WEIGHTED",
    /* 143 */ "ZIPWITH",
    /* 144 */ "VEC_ADD",
    /* 145 */ "VEC_MUL",
    /* 146 */ "VEC_DOT",
    /* 147 */ "VEC_CROSS",
    /* 148 */ "VEC_LEN",
    /* 149 */ "VEC_NORM",
    /* 150 */ "MAT_MUL",
    /* 151 */ "MAT_TRANS",
    /* 152 */ "MAT_DET",
    /* 153 */ "LERP2",
    /* 154 */ "HERMITE",
    /* 155 */ "SLERP",
    /* 156 */ "EASE_IN",
    /* 157 */ "EASE_OUT",
    /* 158 */ "EASE_IO",
    /* 159 */ "CATMULL",
    /* 160 */ "NOISE2D",
    /* 161 */ "NOISE3D",
    /* 162 */ "EQ",
    /* 163 */ "NEQ",
    /* 164 */ "GT",
    /* 165 */ "LT",
    /* 166 */ "NOT",
    /* 167 */ "AND",
    /* 168 */ "CMP",
    /* 169 */ "TRUE",
    /* 170 */ "FALSE",
    /* 171 */ "UNKNOWN",
    /* 172 */ "OR",
    /* 173 */ "GTE",
    /* 174 */ "LTE",
    /* 175 */ "VOLTAGE",
    /* 176 */ "CURRENT",
    /* 177 */ "FREQ",
    /* 178 */ "DUTY",
    /* 179 */ "PULSE",
    /* 180 */ "PIN_MODE",
    /* 181 */ "PIN_WRITE",
    /* 182 */ "PIN_READ",
    /* 183 */ "PIN_TOGGLE",
    /* 184 */ "PWM",
    /* 185 */ "ADC_READ",
    /* 186 */ "RISE_EDGE",
    /* 187 */ "FALL_EDGE",
    /* 188 */ "HOLD",
    /* 189 */ "GPIO_COUNT",
    /* 190 */ "GPIO_INFO",
    /* 191 */ "DISCONNECT",
    /* 192 */ "PINMODE_GET",
    /* 193 */ "PULLUP",
    /* 194 */ "PULLDOWN",
    /* 195 */ "HIGHZ",
    /* 196 */ "GND",
    /* 197 */ "SERIAL_INIT",
    /* 198 */ "I2C_INIT",
    /* 199 */ "I2C_WRITE",
    /* 200 */ "I2C_READ",
    /* 201 */ "SPI_INIT",
    /* 202 */ "SPI_TRANSFER",
    /* 203 */ "UART_INIT",
    /* 204 */ "UART_WRITE",
    /* 205 */ "UART_READ",
    /* 206 */ "CAN_SEND",
    /* 207 */ "LED",
    /* 208 */ "MOTOR",
    /* 209 */ "SERVO",
    /* 210 */ "LCD_INIT",
    /* 211 */ "LCD_WRITE",
    /* 212 */ "SPEAKER",
    /* 213 */ "MIC_READ",
    /* 214 */ "CAMERA_INIT",
    /* 215 */ "BATTERY",
    /* 216 */ "TEMP_READ",
    /* 217 */ "HUMIDITY",
    /* 218 */ "DISTANCE",
    /* 219 */ "ACCEL",
    /* 220 */ "GYRO",
    /* 221 */ "LIGHT",
    /* 222 */ "PRESSURE",
    /* 223 */ "TOUCH",
    /* 224 */ "BATTERY2",
    /* 225 */ "ADDR",
    /* 226 */ "DEREF",
    /* 227 */ "REF",
    /* 228 */ "ALLOC",
    /* 229 */ "FREE",
    /* 230 */ "BORROW",
    /* 231 */ "RAW",
    /* 232 */ "VOLATILE",
    /* 233 */ "ATOMIC",
    /* 234 */ "SCATTER",
    /* 235 */ "GATHER",
    /* 236 */ "REDUCE",
    /* 237 */ "BARRIER",
    /* 238 */ "ALLREDUCE",
    /* 239 */ "TMR_EXEC",
    /* 240 */ "TMR_VOTE",
    /* 241 */ "TMR_CHECK",
    /* 242 */ "TMR_SCRUB",
    /* 243 */ "JMP",
    /* 244 */ "JMPIF",
    /* 245 */ "JMPIFN",
    /* 246 */ "LOOP_CNT",
    /* 247 */ "CALL",
    /* 248 */ "RET",
    /* 249 */ "FREADALL",
    /* 250 */ "FBIN",
    /* 251 */ "FENC",
    /* 252 */ "MKDIR",
    /* 253 */ "PATH",
    /* 254 */ "MV",
    /* 255 */ "LS",
    /* 256 */ "CREATE",
    /* 257 */ "RM",
    /* 258 */ "RENAME",
    /* 259 */ "CP",
    /* 260 */ "PASTE",
    /* 261 */ "TABLE",
    /* 262 */ "RECORD",
    /* 263 */ "QUERY",
    /* 264 */ "SEARCH",
    /* 265 */ "SORT2",
    /* 266 */ "GROUP_BY",
    /* 267 */ "JOIN",
    /* 268 */ "INDEX_CREATE",
    /* 269 */ "TRANSACT",
    /* 270 */ "STACK_NEW",
    /* 271 */ "QUEUE_NEW",
    /* 272 */ "HEAP_NEW",
    /* 273 */ "TREE_NEW",
    /* 274 */ "GRAPH_NEW",
    /* 275 */ "NODE",
    /* 276 */ "LINK",
    /* 277 */ "HASHMAP",
    /* 278 */ "BLOOM",
    /* 279 */ "JS_EVAL",
    /* 280 */ "PY_EVAL",
    /* 281 */ "RUBY_EVAL",
    /* 282 */ "RUST_CALL",
    /* 283 */ "C_CALL",
    /* 284 */ "WASM_CALL",
    /* 285 */ "GO_CALL",
    /* 286 */ "JAVA_CALL",
    /* 287 */ "SWIFT_CALL",
    /* 288 */ "COMPRESS",
    /* 289 */ "DECOMPRESS",
    /* 290 */ "ENCRYPT",
    /* 291 */ "SHA256",
    /* 292 */ "SERIALIZE",
    /* 293 */ "DESERIALIZE",
    /* 294 */ "BACKUP",
    /* 295 */ "RESTORE",
    /* 296 */ "SNAPSHOT",
    /* 297 */ "DISK_USAGE",
    /* 298 */ "DISK_FREE",
    /* 299 */ "MOUNT",
    /* 300 */ "UMOUNT",
    /* 301 */ "FLOCK",
    /* 302 */ "FSYNC",
    /* 303 */ "FTRUNC",
    /* 304 */ "FTELL",
    /* 305 */ "FSEEK",
    /* 306 */ "ITER",
    /* 307 */ "NEXT",
    /* 308 */ "YIELD_IT",
    /* 309 */ "RANGE",
    /* 310 */ "INFINITE",
    /* 311 */ "ENUMERATE",
    /* 312 */ "SKIP",
    /* 313 */ "TAKE",
    /* 314 */ "CHAIN",
    /* 315 */ "GENERIC",
    /* 316 */ "TYPEVAR",
    /* 317 */ "CONSTRAINT",
    /* 318 */ "INSTANCE_OF",
    /* 319 */ "COERCE",
    /* 320 */ "PHANTOM",
    /* 321 */ "NEWTYPE",
    /* 322 */ "CAST_CHECK",
    /* 323 */ "TYPE_EQ",
    /* 324 */ "PRINT",
    /* 325 */ "INPUT",
    /* 326 */ "GETC",
    /* 327 */ "PUTC",
    /* 328 */ "GETC_F",
    /* 329 */ "PUTC_F",
    /* 330 */ "FOPEN",
    /* 331 */ "FCLOSE",
    /* 332 */ "PUTS",
    /* 333 */ "EMIT_T",
    /* 334 */ "EMIT_C",
    /* 335 */ "EMIT_AUTO",
    /* 336 */ "EMIT_DATA",
    /* 337 */ "EMIT_OP",
    /* 338 */ "STR_NEW",
    /* 339 */ "STR_LEN",
    /* 340 */ "STR_CAT",
    /* 341 */ "STR_CMP",
    /* 342 */ "STR_FIND",
    /* 343 */ "STR_GETC",
    /* 344 */ "STR_SLICE",
    /* 345 */ "STR_PRINT",
    /* 346 */ "FB_INIT",
    /* 347 */ "FB_PIXEL",
    /* 348 */ "FB_RECT",
    /* 349 */ "FB_LINE",
    /* 350 */ "FB_TEXT",
    /* 351 */ "FB_READ",
    /* 352 */ "FB_SIZE",
    /* 353 */ "FB_CLEAR",
    /* 354 */ "FB_CIRCLE",
    /* 355 */ "FB_SAVE",
    /* 356 */ "FB_SHOW",
    /* 357 */ "FB_WINDOW",
    /* 358 */ "FB_RGB_RECT",
    /* 359 */ "FB_RGB_ROUND",
    /* 360 */ "MOUSE_POS",
    /* 361 */ "MOUSE_CLICK",
    /* 362 */ "KEY_PRESSED",
    /* 363 */ "STR_GC",
    /* 364 */ "STR_PROTECT",
    /* 365 */ "STR_STATS",
    /* 366 */ "FB_RGB_TEXT",
    /* 367 */ "FB_RGB_LINE",
    /* 368 */ "FB_RGB_CIRCLE",
    /* 369 */ "FB_COMPOSE",
    /* 370 */ "SOCK_NEW",
    /* 371 */ "SOCK_BIND",
    /* 372 */ "SOCK_LISTEN",
    /* 373 */ "SOCK_ACCEPT",
    /* 374 */ "SOCK_CONNECT",
    /* 375 */ "SOCK_SEND",
    /* 376 */ "SOCK_RECV",
    /* 377 */ "SOCK_CLOSE",
    /* 378 */ "SOCK_OPT",
    /* 379 */ "SOCK_POLL",
    /* 380 */ "SOCK_SEND_BUF",
    /* 381 */ "SOCK_RECV_BUF",
    /* 382 */ "SOCK_NONBLOCK",
    /* 383 */ "SOCK_PEER",
    /* 384 */ "DNS_RESOLVE",
    /* 385 */ "UDP_RECVFROM",
    /* 386 */ "UDP_SENDTO",
    /* 387 */ "MULTICAST",
    /* 388 */ "BROADCAST",
    /* 389 */ "PING",
    /* 390 */ "BUF_NEW",
    /* 391 */ "BUF_WRITE",
    /* 392 */ "BUF_READ",
    /* 393 */ "BUF_LEN",
    /* 394 */ "BUF_FIND",
    /* 395 */ "BUF_SLICE",
    /* 396 */ "BUF_TOSTR",
    /* 397 */ "BUF_FROMSTR",
    /* 398 */ "BUF_FREE",
    /* 399 */ "BUF_APPEND",
    /* 400 */ "AUD_INIT",
    /* 401 */ "AUD_ENCODE",
    /* 402 */ "AUD_DECODE",
    /* 403 */ "AUD_GATE",
    /* 404 */ "AUD_LEVEL",
    /* 405 */ "ARRAY",
    /* 406 */ "LEN",
    /* 407 */ "INDEX",
    /* 408 */ "APPEND",
    /* 409 */ "SORT",
    /* 410 */ "REVERSE",
    /* 411 */ "ZIP",
    /* 412 */ "HASH_NEW",
    /* 413 */ "HASH_SET",
    /* 414 */ "HASH_GET",
    /* 415 */ "ARRAY_SET",
    /* 416 */ "AUD_RECORD",
    /* 417 */ "AUD_VOLUME",
    /* 418 */ "AUD_MUTE",
    /* 419 */ "AUD_SAMPLE",
    /* 420 */ "AUD_FREQ",
    /* 421 */ "AUD_MIX",
    /* 422 */ "AUD_FILTER",
    /* 423 */ "AUD_DELTA",
    /* 424 */ "AUD_WAVE",
    /* 425 */ "AUD_MDCT_FWD",
    /* 426 */ "AUD_MDCT_INV",
    /* 427 */ "AUD_VANISH",
    /* 428 */ "AUD_SPARSE_W",
    /* 429 */ "AUD_SPARSE_R",
    /* 430 */ "AUD_MONITOR",
    /* 431 */ "AUD_REC_START",
    /* 432 */ "AUD_REC_FRAME",
    /* 433 */ "AUD_PEAK",
    /* 434 */ "AUD_SEED",
    /* 435 */ "AUD_OVERLAP",
    /* 436 */ "AUD_REC_STOP",
    /* 437 */ "AUD_FADE",
    /* 438 */ "EMIT_3LAYER",
    /* 439 */ "AUD_REVERB",
    /* 440 */ "AUD_DELAY",
    /* 441 */ "TIME_NOW",
    /* 442 */ "TIME_MS",
    /* 443 */ "SLEEP_MS",
    /* 444 */ "SLEEP_S",
    /* 445 */ "SPAWN",
    /* 446 */ "KEY_POLL",
    /* 447 */ "FLUSH",
    /* 448 */ "ENV_GET",
    /* 449 */ "SYSTEM",
    /* 450 */ "SQL_INSERT",
    /* 451 */ "SQL_CREATE",
    /* 452 */ "SQL_JOIN",
    /* 453 */ "SQL_UNION",
    /* 454 */ "SQL_INTERSECT",
    /* 455 */ "SQL_EXCEPT",
    /* 456 */ "SQL_INSERT2",
    /* 457 */ "SQL_DELETE",
    /* 458 */ "SQL_COUNT",
    /* 459 */ "SQL_AVG",
    /* 460 */ "SYSTEM_CAP",
    /* 461 */ "STR_LINE",
    /* 462 */ "STR_LINES",
    /* 463 */ "TMAC",
    /* 464 */ "ZSKP",
    /* 465 */ "RBCS",
    /* 466 */ "TVEC",
    /* 467 */ "SMAT",
    /* 468 */ "TCONV",
    /* 469 */ "TPOOL",
    /* 470 */ "HDL_FORCE",
    /* 471 */ "HDL_SYSTASK",
    /* 472 */ "HDL_INOUT",
    /* 473 */ "HDL_CASEX",
    /* 474 */ "HDL_DEFPARAM",
    /* 475 */ "HDL_GENFOR",
    /* 476 */ "SV_CLASS",
    /* 477 */ "TC_INST",
    /* 478 */ "HKT",
    /* 479 */ "TYPE_FAM",
    /* 480 */ "TYPEOF",
    /* 481 */ "CAST",
    /* 482 */ "NARROW",
    /* 483 */ "WIDEN",
    /* 484 */ "UNIFY",
    /* 485 */ "SUBTYPE",
    /* 486 */ "TOINT",
    /* 487 */ "TOFLT",
    /* 488 */ "TOSTR",
    /* 489 */ "TOTRIT",
    /* 490 */ "TYPE",
    /* 491 */ "TCP_LISTEN",
    /* 492 */ "TCP_ACCEPT",
    /* 493 */ "TCP_READ",
    /* 494 */ "TCP_WRITE",
    /* 495 */ "TCP_CLOSE",
    /* 496 */ "TLS_WRAP",
    /* 497 */ "TLS_HANDSHAKE",
    /* 498 */ "TLS_READ2",
    /* 499 */ "TLS_WRITE2",
    /* 500 */ "AUTH_LOGIN",
    /* 501 */ "AUTH_VERIFY",
    /* 502 */ "AUTH_LOGOUT",
    /* 503 */ "TLS_CLOSE2",
    /* 504 */ "LOCK",
    /* 505 */ "UNLOCK",
    /* 506 */ "AUTH_LOGIN2",
    /* 507 */ "FIREWALL_RULE",
    /* 508 */ "AUTH_SESSION",
    /* 509 */ "SIGN2",
    /* 510 */ "VERIFY",
    /* 511 */ "HASH",
    /* 512 */ "SALT",
    /* 513 */ "BC_INIT",
    /* 514 */ "BC_BLOCK",
    /* 515 */ "BC_HASH",
    /* 516 */ "MAIL_SEND",
    /* 517 */ "BC_HEIGHT",
    /* 518 */ "BC_TX",
    /* 519 */ "BC_BALANCE",
    /* 520 */ "BC_SMART",
    /* 521 */ "BC_CALL",
    /* 522 */ "PKG_INSTALL",
    /* 523 */ "PKG_REMOVE",
    /* 524 */ "PKG_LIST",
    /* 525 */ "PKG_SEARCH",
    /* 526 */ "PKG_VERSION",
    /* 527 */ "FW_RESET",
    /* 528 */ "FW_LIST",
    /* 529 */ "BLOCKCHAIN_TX",
    /* 530 */ "FW_GEO",
    /* 531 */ "MAIL_SEND2",
    /* 532 */ "MAIL_CONNECT",
    /* 533 */ "CONTRACT_CALL",
    /* 534 */ "MAIL_RECV",
    /* 535 */ "MAIL_LIST",
    /* 536 */ "MAIL_READ",
    /* 537 */ "EXCHANGE_ORDER",
    /* 538 */ "EXCHANGE_CANCEL",
    /* 539 */ "EXCHANGE_BOOK",
    /* 540 */ "THREAD",
    /* 541 */ "CHANNEL",
    /* 542 */ "CH_SEND",
    /* 543 */ "CH_RECV",
    /* 544 */ "ASYNC",
    /* 545 */ "AWAIT",
    /* 546 */ "PROMISE_RESOLVE",
    /* 547 */ "MUTEX",
    /* 548 */ "MUTEX_UNLOCK",
    /* 549 */ "CLASS",
    /* 550 */ "NEW",
    /* 551 */ "METHOD",
    /* 552 */ "INHERIT",
    /* 553 */ "OVERRIDE",
    /* 554 */ "SUPER",
    /* 555 */ "MIXIN",
    /* 556 */ "INTERFACE",
    /* 557 */ "SCHEDULE",
    /* 558 */ "TRY_V2",
    /* 559 */ "CATCH",
    /* 560 */ "THROW2",
    /* 561 */ "FINALLY2",
    /* 562 */ "ERROR",
    /* 563 */ "RESULT",
    /* 564 */ "ERROR_CHAIN",
    /* 565 */ "PANIC",
    /* 566 */ "YIELD",
    /* 567 */ "TRY",
    /* 568 */ "GC_HINT",
    /* 569 */ "THROW",
    /* 570 */ "NLP_TOKENIZE",
    /* 571 */ "NLP_LEMMATIZE",
    /* 572 */ "NLP_POS",
    /* 573 */ "NLP_NER",
    /* 574 */ "NLP_SENTIMENT",
    /* 575 */ "NLP_EMBED",
    /* 576 */ "PKG_INSTALL2",
    /* 577 */ "PKG_DEPS",
    /* 578 */ "PKG_VERSION2",
    /* 579 */ "PKG_LIST2",
    /* 580 */ "PKG_LOCK",
    /* 581 */ "PKG_PUBLISH",
    /* 582 */ "PKG_DEPS2",
    /* 583 */ "REGISTRY_PUSH",
    /* 584 */ "REGISTRY_PULL",
    /* 585 */ "BUILD_CC",
    /* 586 */ "BUILD_NUROK",
    /* 587 */ "BUILD_TEST",
    /* 588 */ "BUILD_LINT",
    /* 589 */ "BUILD_CLEAN",
    /* 590 */ "BUILD_DEPS",
    /* 591 */ "GIT_INIT",
    /* 592 */ "GIT_COMMIT",
    /* 593 */ "GIT_STATUS",
    /* 594 */ "BREAKPOINT",
    /* 595 */ "STEP",
    /* 596 */ "STEP_IN",
    /* 597 */ "STEP_OUT",
    /* 598 */ "WATCH",
    /* 599 */ "CALLSTACK",
    /* 600 */ "FILE_READ",
    /* 601 */ "ROUND",
    /* 602 */ "FLOOR",
    /* 603 */ "CEIL",
    /* 604 */ "SQRT",
    /* 605 */ "ABS",
    /* 606 */ "SIN",
    /* 607 */ "COS",
    /* 608 */ "TAN",
    /* 609 */ "LOG",
    /* 610 */ "GIT_COMMIT2",
    /* 611 */ "GIT_STATUS2",
    /* 612 */ "GIT_LOG",
    /* 613 */ "RANDOM",
    /* 614 */ "BUILD_START",
    /* 615 */ "BUILD_STATUS",
    /* 616 */ "BUILD_ARTIFACT",
    /* 617 */ "GIT_DIFF",
    /* 618 */ "GIT_PUSH",
    /* 619 */ "GIT_PULL",
    /* 620 */ "FILE_WRITE",
    /* 621 */ "FILE_EXISTS",
    /* 622 */ "FILE_APPEND",
    /* 623 */ "GETCWD",
    /* 624 */ "CUBE_NEW",
    /* 625 */ "CUBE_SET",
    /* 626 */ "CUBE_GET",
    /* 627 */ "CUBE_TOINT",
    /* 628 */ "CELL_SAVE",
    /* 629 */ "CELL_LOAD",
    /* 630 */ "DECORATOR",
    /* 631 */ "DI_REGISTER",
    /* 632 */ "TYPECHECK",
    /* 633 */ "ISINSTANCE",
    /* 634 */ "EVAL",
    /* 635 */ "REFLECT",
    /* 636 */ "PROPERTY",
    /* 637 */ "NULLSAFE",
    /* 638 */ "ASSERT",
    /* 639 */ "PUBLIC",
    /* 640 */ "PRIVATE",
    /* 641 */ "PROTECTED",
    /* 642 */ "INTERNAL",
    /* 643 */ "STATIC",
    /* 644 */ "FINAL",
    /* 645 */ "READONLY",
    /* 646 */ "SEALED",
    /* 647 */ "COMPANION",
    /* 648 */ "ENUM",
    /* 649 */ "ENUM_VAL",
    /* 650 */ "ENUM_DATA",
    /* 651 */ "ADT",
    /* 652 */ "SUM_TYPE",
    /* 653 */ "PRODUCT_T",
    /* 654 */ "TUPLE",
    /* 655 */ "STRUCT",
    /* 656 */ "UNION_T",
    /* 657 */ "TRIT_AND_V2",
    /* 658 */ "TRIT_OR_V2",
    /* 659 */ "TRIT_XOR_V2",
    /* 660 */ "TRIT_NOT_V2",
    /* 661 */ "TSHL_V2",
    /* 662 */ "TSHR_V2",
    /* 663 */ "SIZEOF",
    /* 664 */ "ALIGNOF",
    /* 665 */ "OFFSETOF",
    /* 666 */ "EXTENSION",
    /* 667 */ "EXT_PROP",
    /* 668 */ "DELEGATE",
    /* 669 */ "OPERATOR",
    /* 670 */ "SUBSCRIPT",
    /* 671 */ "OBSERVE_P",
    /* 672 */ "LAZY_INIT",
    /* 673 */ "MULTI_IMPL",
    /* 674 */ "NESTED_T",
    /* 675 */ "MONAD",
    /* 676 */ "FUNCTOR",
    /* 677 */ "APPLICATIVE",
    /* 678 */ "CURRY",
    /* 679 */ "COMPOSE_V2",
    /* 680 */ "PIPE",
    /* 681 */ "LAZY_EVAL",
    /* 682 */ "COMPREHENSION",
    /* 683 */ "SCOPE_FN",
    /* 684 */ "VARARGS",
    /* 685 */ "KWARGS",
    /* 686 */ "DEFAULT_V",
    /* 687 */ "NAMED_ARG",
    /* 688 */ "MULTI_RET",
    /* 689 */ "SPREAD",
    /* 690 */ "SLICE",
    /* 691 */ "INTERPOLATE",
    /* 692 */ "REGEX",
    /* 693 */ "SQL_SELECT",
    /* 694 */ "SQL_WHERE",
    /* 695 */ "SQL_UPDATE",
    /* 696 */ "CELL_NEW",
    /* 697 */ "CELL_LINK",
    /* 698 */ "CELL_GET",
    /* 699 */ "CELL_SET",
    /* 700 */ "CELL_NEIGHBORS",
    /* 701 */ "CELL_STATE",
    /* 702 */ "CELL_TRUST",
    /* 703 */ "CELL_EVID",
    /* 704 */ "CELL_DECIDE",
    /* 705 */ "CELL_SEARCH",
    /* 706 */ "CELL_PATH",
    /* 707 */ "JMPIF3",
    /* 708 */ "CELL_EXPORT",
    /* 709 */ "CELL_IMPORT",
    /* 710 */ "ZTP_PACK",
    /* 711 */ "ZTP_UNPACK",
    /* 712 */ "TRIT_ENC",
    /* 713 */ "TRIT_DEC",
    /* 714 */ "TRIT_ADD",
    /* 715 */ "TRIT_MUL",
    /* 716 */ "TRIT_NEG",
    /* 717 */ "TRIT_AND2",
    /* 718 */ "TRIT_OR2",
    /* 719 */ "TRIT_CONS",
    /* 720 */ "ISA_ENCODE",
    /* 721 */ "HANGUL_ENC",
    /* 722 */ "HANGUL_DEC",
    /* 723 */ "SLOT81",
    /* 724 */ "HANGUL_UTF8",
    /* 725 */ "SYMBOL",
    /* 726 */ "JS_PROXY",
    /* 727 */ "MACRO",
    /* 728 */ "ANNOTATION",
    /* 729 */ "???",
    /* 730 */ "MEM_MARK",
    /* 731 */ "MEM_RESTORE",
    /* 732 */ "FB_RGB_TRI",
    /* 733 */ "PAULI",
    /* 734 */ "MAP_MARK",
    /* 735 */ "MAP_RESTORE",
    /* 736 */ "???",
    /* 737 */ "???",
    /* 738 */ "???",
    /* 739 */ "???",
    /* 740 */ "VID_FRAME",
    /* 741 */ "VID_ENCODE",
    /* 742 */ "VID_DECODE",
    /* 743 */ "VID_DELTA",
    /* 744 */ "VID_MOTION",
    /* 745 */ "VID_APPLY",
    /* 746 */ "VID_GOP",
    /* 747 */ "VID_SEEK",
    /* 748 */ "VID_BLEND",
    /* 749 */ "VID_SAVE",
    /* 750 */ "STR_CONTAINS",
    /* 751 */ "HASH_HAS",
    /* 752 */ "TRUNC_MOD",
    /* 753 */ "FONT_LOAD",
    /* 754 */ "TEXT_WIDTH",
    /* 755 */ "FONT_METRICS",
    /* 756 */ "TEXT_RENDER",
    /* 757 */ "IMAGE_LOAD",
    /* 758 */ "IMAGE_SIZE",
    /* 759 */ "IMAGE_FREE",
    /* 760 */ "PROC_FORK",
    /* 761 */ "PROC_EXEC",
    /* 762 */ "PROC_WAIT",
    /* 763 */ "PROC_KILL",
    /* 764 */ "PROC_PID",
    /* 765 */ "PROC_EXIT",
    /* 766 */ "SIG_HANDLE",
    /* 767 */ "SIG_RAISE",
    /* 768 */ "SIG_MASK",
    /* 769 */ "PIPE_CREATE",
    /* 770 */ "PIPE_READ",
    /* 771 */ "PIPE_WRITE",
    /* 772 */ "PIPE_CLOSE",
    /* 773 */ "PTY_OPEN",
    /* 774 */ "PTY_READ",
    /* 775 */ "PTY_WRITE",
    /* 776 */ "PTY_RESIZE",
    /* 777 */ "PROC_SPAWN",
    /* 778 */ "PROC_STATUS",
    /* 779 */ "ENV_SET",
    /* 780 */ "WS_UPGRADE",
    /* 781 */ "WS_READ",
    /* 782 */ "WS_WRITE",
    /* 783 */ "WS_CLOSE",
    /* 784 */ "WS_PING",
    /* 785 */ "WS_PONG",
    /* 786 */ "WS_BINARY",
    /* 787 */ "WS_STATUS",
    /* 788 */ "???",
    /* 789 */ "FB_RGB_RECT_ALPHA",
    /* 790 */ "DOM_CREATE",
    /* 791 */ "DOM_TEXT",
    /* 792 */ "DOM_APPEND",
    /* 793 */ "DOM_SET_ATTR",
    /* 794 */ "DOM_GET_BY_ID",
    /* 795 */ "DOM_EVENT",
    /* 796 */ "DOM_REMOVE",
    /* 797 */ "DOM_SET_TEXT",
    /* 798 */ "DOM_SET_HTML",
    /* 799 */ "DOM_QUERY",
    /* 800 */ "TLS_CONNECT",
    /* 801 */ "TLS_WRITE",
    /* 802 */ "TLS_READ",
    /* 803 */ "TLS_CLOSE",
    /* 804 */ "FB_RGB_SHADOW",
    /* 805 */ "FB_RGB_BOXBLUR_SHADOW",
    /* 806 */ "???",
    /* 807 */ "FB_GLYPH_VECTOR",
    /* 808 */ "PTY_OPEN_ARR",
    /* 809 */ "???",
    /* 810 */ "EVT_POLL",
    /* 811 */ "EVT_WAIT",
    /* 812 */ "EVT_X",
    /* 813 */ "EVT_Y",
    /* 814 */ "REDRAW",
    /* 815 */ "EVT_DATA",
    /* 816 */ "???",
    /* 817 */ "???",
    /* 818 */ "???",
    /* 819 */ "???",
    /* 820 */ "VEC729_ADD",
    /* 821 */ "VEC729_SUB",
    /* 822 */ "VEC729_SCALE",
    /* 823 */ "VEC729_DOT",
    /* 824 */ "VEC729_DIST",
    /* 825 */ "VEC729_LERP",
    /* 826 */ "VEC729_PROJ",
    /* 827 */ "MAT729_MUL",
    /* 828 */ "MAT729_TRANS",
    /* 829 */ "MAT729_DET",
    /* 830 */ "PHASE_SPLIT",
    /* 831 */ "PHASE_MERGE",
    /* 832 */ "PHASE_VEC",
    /* 833 */ "CUBE729_ENCODE",
    /* 834 */ "CUBE729_DECODE",
    /* 835 */ "CUBE729_GET",
    /* 836 */ "CUBE729_SET",
    /* 837 */ "VEC729_BATCH",
    /* 838 */ "TRIT6_PACK",
    /* 839 */ "TRIT6_UNPACK",
    /* 840 */ "VEC729_NORM",
    /* 841 */ "VEC729_CLAMP",
    /* 842 */ "VEC729_MAP",
    /* 843 */ "VEC729_REDUCE",
    /* 844 */ "PHASE_WEIGHT",
    /* 845 */ "VEC729_CONV",
    /* 846 */ "???",
    /* 847 */ "???",
    /* 848 */ "???",
    /* 849 */ "???",
    /* 850 */ "BUF_SETBYTE",
    /* 851 */ "BUF_GETBYTE",
    /* 852 */ "HASH_KEYS",
    /* 853 */ "UDP_BUF_RECVFROM",
    /* 854 */ "UDP_LAST_FROM",
    /* 855 */ "UDP_BUF_SENDTO",
    /* 856 */ "FILE_SOCKET_SEND",
    /* 857 */ "BUF_FILE_WRITE",
    /* 858 */ "BUF_SHA256",
    /* 859 */ "FILE_SOCKET_SEND_RANGE",
    /* 860 */ "IMG_BLUR",
    /* 861 */ "IMG_COMPOSITE",
    /* 862 */ "IMG_BLEND",
    /* 863 */ "IMG_ROTATE",
    /* 864 */ "IMG_SCALE",
    /* 865 */ "IMG_FILL",
    /* 866 */ "IMG_HISTOGRAM",
    /* 867 */ "IMG_THRESHOLD",
    /* 868 */ "IMG_INVERT",
    /* 869 */ "IMG_GRAYSCALE",
    /* 870 */ "IMG_ALPHA_OVER",
    /* 871 */ "FILE_DIALOG",
    /* 872 */ "CLIP_COPY",
    /* 873 */ "CLIP_PASTE",
    /* 874 */ "BUF_FILE_READ",
    /* 875 */ "NDICT_NEW",
    /* 876 */ "NDICT_SET",
    /* 877 */ "NDICT_GET",
    /* 878 */ "NDICT_HAS",
    /* 879 */ "NDICT_SIZE",
    /* 880 */ "NDICT_LOAD_PSV",
    /* 881 */ "AUD_PLAY2",
    /* 882 */ "AUD_SAVE2",
    /* 883 */ "AUD_SAMPLE_W",
    /* 884 */ "AUD_TONE2",
    /* 885 */ "AUD_NOTE2",
    /* 886 */ "AUD_FREE2",
    /* 887 */ "AUD_LEN2",
    /* 888 */ "AUD_RATE2",
    /* 889 */ "AUD_MIX2",
    /* 890 */ "QROWSUM_G",
    /* 891 */ "QCOLGATE",
    /* 892 */ "QROWMOVE",
    /* 893 */ "ARR_FILL",
    /* 894 */ "QCOLSCAN",
    /* 895 */ "???",
    /* 896 */ "???",
    /* 897 */ "???",
    /* 898 */ "???",
    /* 899 */ "???",
    /* 900 */ "KEY_DEQUEUE",
    /* 901 */ "TEXT_DEQUEUE",
    /* 902 */ "MARKED_TEXT",
    /* 903 */ "FB_PRESENT",
    /* 904 */ "???",
    /* 905 */ "???",
    /* 906 */ "???",
    /* 907 */ "???",
    /* 908 */ "???",
    /* 909 */ "???",
    /* 910 */ "???",
    /* 911 */ "???",
    /* 912 */ "???",
    /* 913 */ "???",
    /* 914 */ "???",
    /* 915 */ "???",
    /* 916 */ "???",
    /* 917 */ "???",
    /* 918 */ "???",
    /* 919 */ "???",
    /* 920 */ "???",
    /* 921 */ "???",
    /* 922 */ "???",
    /* 923 */ "???",
    /* 924 */ "???",
    /* 925 */ "???",
    /* 926 */ "???",
    /* 927 */ "???",
    /* 928 */ "???",
    /* 929 */ "???",
    /* 930 */ "???",
    /* 931 */ "???",
    /* 932 */ "???",
    /* 933 */ "???",
    /* 934 */ "???",
    /* 935 */ "???",
    /* 936 */ "???",
    /* 937 */ "???",
    /* 938 */ "???",
    /* 939 */ "???",
    /* 940 */ "???",
    /* 941 */ "???",
    /* 942 */ "???",
    /* 943 */ "???",
    /* 944 */ "COEF_FIELD",
    /* 945 */ "POLY_MUL_NTT",
    /* 946 */ "STDIN_SAVE",
    /* 947 */ "PROG_ARGV",
    /* 948 */ "PROG_ARGC",
    /* 949 */ "STR_FIND_FROM",

    // Korean opcode names, opcode 0..949.
    /*   0 */ "끝",                // NOP
    /*   1 */ "멈춤",              // HALT
    /*   2 */ "넣어",              // PUSH
    /*   3 */ "빼내",              // POP
    /*   4 */ "복사",              // DUP
    /*   5 */ "교환",              // SWAP
    /*   6 */ "지움",              // CLEAR
    /*   7 */ "저장",              // STORE
    /*   8 */ "불러",              // LOAD
    /*   9 */ "회전",              // ROT
    /*  10 */ "위로",              // OVER
    /*  11 */ "증가",              // INC
    /*  12 */ "깊이",              // DEPTH
    /*  13 */ "골라",              // PICK
    /*  14 */ "골라2",             // PICK2
    /*  15 */ "복사2",             // DUP2
    /*  16 */ "감소",              // DEC
    /*  17 */ "빼버려",            // NIP
    /*  18 */ "적재슬롯0",         // LOAD_SLOT0
    /*  19 */ "적재슬롯1",         // LOAD_SLOT1
    /*  20 */ "적재슬롯2",         // LOAD_SLOT2
    /*  21 */ "적재슬롯3",         // LOAD_SLOT3
    /*  22 */ "저장슬롯0",         // STORE_SLOT0
    /*  23 */ "저장슬롯1",         // STORE_SLOT1
    /*  24 */ "저장슬롯2",         // STORE_SLOT2
    /*  25 */ "저장슬롯3",         // STORE_SLOT3
    /*  26 */ "다중적재",          // MULTI_LOAD
    /*  27 */ "거짓점프2",         // JMPIFN2
    /*  28 */ "상대점프",          // JMPREL
    /*  29 */ "반복다음",          // FOR_ITER
    /*  30 */ "루프헤더",          // LOOP_HEAD
    /*  31 */ "스위치",            // SWITCH
    /*  32 */ "테이블점프",        // TABLE_JMP
    /*  33 */ "상대점프조건",      // JMPREL_IF
    /*  34 */ "상대점프거짓조건",  // JMPREL_IFN
    /*  35 */ "디스패치",          // DISPATCH
    /*  36 */ "시도진입",          // ENTER_TRY
    /*  37 */ "시도탈출",          // LEAVE_TRY
    /*  38 */ "재발생",            // RERAISE
    /*  39 */ "예외메시지",        // EXC_MSG
    /*  40 */ "예외타입",          // EXC_TYPE
    /*  41 */ "다중잡기",          // MULTI_CATCH
    /*  42 */ "정리블록",          // FINALLY
    /*  43 */ "예외래핑",          // EXC_WRAP
    /*  44 */ "체인예외",          // CHAIN_EXC
    /*  45 */ "함수생성",          // MAKE_FUNC
    /*  46 */ "생성클로저",        // MAKE_CLOSURE
    /*  47 */ "꼬리호출",          // TAIL_CALL
    /*  48 */ "호출메서드",        // CALL_METHOD
    /*  49 */ "호출키워드",        // CALL_KW
    /*  50 */ "호출가변",          // CALL_VAR
    /*  51 */ "부분적용",          // PARTIAL_APPLY
    /*  52 */ "합성",              // COMPOSE
    /*  53 */ "반환없음",          // RET_NONE
    /*  54 */ "나머지적재",        // MOD_LOAD
    /*  55 */ "나머지언로드",      // MOD_UNLOAD
    /*  56 */ "나머지가져오기",    // MOD_GET
    /*  57 */ "나머지설정",        // MOD_SET
    /*  58 */ "나머지존재",        // MOD_EXISTS
    /*  59 */ "나머지전체",        // MOD_ALL
    /*  60 */ "나머지메타",        // MOD_META
    /*  61 */ "나머지경로더하기",  // MOD_PATH_ADD
    /*  62 */ "나머지재적재",      // MOD_RELOAD
    /*  63 */ "생성양보",          // GEN_YIELD
    /*  64 */ "양보부터",          // YIELD_FROM
    /*  65 */ "생성다음",          // GEN_NEXT
    /*  66 */ "생성전송",          // GEN_SEND
    /*  67 */ "생성던지기",        // GEN_THROW
    /*  68 */ "생성닫기",          // GEN_CLOSE
    /*  69 */ "코루틴생성",        // CORO_NEW
    /*  70 */ "코루틴재개",        // CORO_RESUME
    /*  71 */ "코루틴상태",        // CORO_STATUS
    /*  72 */ "추적켜기",          // TRACE_ON
    /*  73 */ "추적해제",          // TRACE_OFF
    /*  74 */ "성능진입",          // PERF_ENTER
    /*  75 */ "성능탈출",          // PERF_LEAVE
    /*  76 */ "메모리스냅",        // MEM_SNAP
    /*  77 */ "로그이벤트",        // LOG_EVENT
    /*  78 */ "프레임진입",        // FRAME_ENTER
    /*  79 */ "프레임탈출",        // FRAME_LEAVE
    /*  80 */ "프레임포인터로드",  // LOAD_FP
    /*  81 */ "더해",              // ADD
    /*  82 */ "빼기",              // SUB
    /*  83 */ "곱하기",            // MUL
    /*  84 */ "나누기",            // DIV
    /*  85 */ "나머지",            // MOD
    /*  86 */ "반전",              // NEG
    /*  87 */ "거듭제곱",          // POW
    /*  88 */ "최소",              // MIN
    /*  89 */ "최대",              // MAX
    /*  90 */ "트릿곱",            // TRIT_AND
    /*  91 */ "트릿합",            // TRIT_OR
    /*  92 */ "트릿배타",          // TRIT_XOR
    /*  93 */ "트릿부정",          // TRIT_NOT
    /*  94 */ "왼시프트",          // TSHL
    /*  95 */ "오른시프트",        // TSHR
    /*  96 */ "부호없는우시프트",  // USHR
    /*  97 */ "회전비트",          // ROT_BITS
    /*  98 */ "비트카운트",        // POPCOUNT
    /*  99 */ "나머지몫",          // DIVMOD
    /* 100 */ "내림나눗셈",        // FLOOR_DIV
    /* 101 */ "올림나누기",        // CEIL_DIV
    /* 102 */ "최대공약수",        // GCD
    /* 103 */ "최소공배수",        // LCM
    /* 104 */ "부호",              // SIGN
    /* 105 */ "팩토리얼",          // FACT
    /* 106 */ "피보나치",          // FIB
    /* 107 */ "소수인가",          // IS_PRIME
    /* 108 */ "소수부",            // FRAC
    /* 109 */ "절단",              // TRUNC
    /* 110 */ "보간",              // LERP
    /* 111 */ "빗변",              // HYPOT
    /* 112 */ "아크탄젠트",        // ATAN2
    /* 113 */ "부호복사",          // COPYSIGN
    /* 114 */ "실수나머지",        // FMOD
    /* 115 */ "무한대검사",        // ISINF
    /* 116 */ "NaN검사",           // ISNAN
    /* 117 */ "포화더하기",        // SADD
    /* 118 */ "포화빼기",          // SSUB
    /* 119 */ "포화곱",            // SMUL
    /* 120 */ "오버플로더하기",    // ADDOV
    /* 121 */ "오버플로곱",        // MULOV
    /* 122 */ "래핑더하기",        // WRAP_ADD
    /* 123 */ "래핑곱",            // WRAP_MUL
    /* 124 */ "확장곱",            // WIDE_MUL
    /* 125 */ "정확나누기",        // EXACT_DIV
    /* 126 */ "합계",              // STAT_SUM
    /* 127 */ "평균",              // STAT_AVG
    /* 128 */ "통계최대",          // STAT_MAX
    /* 129 */ "통계최소",          // STAT_MIN
    /* 130 */ "통계중앙값",        // STAT_MED
    /* 131 */ "통계분산",          // STAT_VAR
    /* 132 */ "통계표준",          // STAT_STD
    /* 133 */ "통계정규화",        // STAT_NORM
    /* 134 */ "통계내적",          // STAT_DOT
    /* 135 */ "순열",              // PERM
    /* 136 */ "조합",              // COMB
    /* 137 */ "다음순열",          // NEXT_PERM
    /* 138 */ "이전순열",          // PREV_PERM
    /* 139 */ "셔플",              // SHUFFLE
    /* 140 */ "샘플",              // SAMPLE
    /* 141 */ "선택지",            // CHOICE
    /* 142 */ "가중",              // WEIGHTED
    /* 143 */ "짝짓기함수",        // ZIPWITH
    /* 144 */ "벡터더하기",        // VEC_ADD
    /* 145 */ "벡터곱",            // VEC_MUL
    /* 146 */ "벡터내적",          // VEC_DOT
    /* 147 */ "벡터외적",          // VEC_CROSS
    /* 148 */ "벡터길이",          // VEC_LEN
    /* 149 */ "벡터정규화",        // VEC_NORM
    /* 150 */ "행렬곱",            // MAT_MUL
    /* 151 */ "행렬변환",          // MAT_TRANS
    /* 152 */ "행렬행렬식",        // MAT_DET
    /* 153 */ "보간2",             // LERP2
    /* 154 */ "에르미트",          // HERMITE
    /* 155 */ "구면보간",          // SLERP
    /* 156 */ "이징포함",          // EASE_IN
    /* 157 */ "이징출력",          // EASE_OUT
    /* 158 */ "이징IO",            // EASE_IO
    /* 159 */ "캣멀롬",            // CATMULL
    /* 160 */ "노이즈2D",          // NOISE2D
    /* 161 */ "노이즈3D",          // NOISE3D
    /* 162 */ "같다",              // EQ
    /* 163 */ "다르다",            // NEQ
    /* 164 */ "크다",              // GT
    /* 165 */ "작다",              // LT
    /* 166 */ "아닌",              // NOT
    /* 167 */ "그리고",            // AND
    /* 168 */ "비교",              // CMP
    /* 169 */ "참",                // TRUE
    /* 170 */ "거짓",              // FALSE
    /* 171 */ "모름",              // UNKNOWN
    /* 172 */ "또는",              // OR
    /* 173 */ "크거나같다",        // GTE
    /* 174 */ "작거나같다",        // LTE
    /* 175 */ "전압",              // VOLTAGE
    /* 176 */ "현재",              // CURRENT
    /* 177 */ "주파수",            // FREQ
    /* 178 */ "듀티비",            // DUTY
    /* 179 */ "펄스",              // PULSE
    /* 180 */ "핀모드",            // PIN_MODE
    /* 181 */ "핀쓰기",            // PIN_WRITE
    /* 182 */ "핀읽기",            // PIN_READ
    /* 183 */ "핀토글",            // PIN_TOGGLE
    /* 184 */ "PWM",               // PWM
    /* 185 */ "ADC읽기",           // ADC_READ
    /* 186 */ "상승엣지",          // RISE_EDGE
    /* 187 */ "폴스루엣지",        // FALL_EDGE
    /* 188 */ "유지",              // HOLD
    /* 189 */ "GPIO개수",          // GPIO_COUNT
    /* 190 */ "GPIO정보",          // GPIO_INFO
    /* 191 */ "연결해제",          // DISCONNECT
    /* 192 */ "핀모드가져오기",    // PINMODE_GET
    /* 193 */ "풀업",              // PULLUP
    /* 194 */ "풀다운",            // PULLDOWN
    /* 195 */ "고임피던스",        // HIGHZ
    /* 196 */ "접지",              // GND
    /* 197 */ "시리얼초기화",      // SERIAL_INIT
    /* 198 */ "I2C초기화",         // I2C_INIT
    /* 199 */ "I2C쓰기",           // I2C_WRITE
    /* 200 */ "I2C읽기",           // I2C_READ
    /* 201 */ "SPI초기화",         // SPI_INIT
    /* 202 */ "SPI전송",           // SPI_TRANSFER
    /* 203 */ "UART초기화",        // UART_INIT
    /* 204 */ "UART쓰기",          // UART_WRITE
    /* 205 */ "UART읽기",          // UART_READ
    /* 206 */ "가능전송",          // CAN_SEND
    /* 207 */ "LED",               // LED
    /* 208 */ "모터",              // MOTOR
    /* 209 */ "서보",              // SERVO
    /* 210 */ "LCD초기화",         // LCD_INIT
    /* 211 */ "LCD쓰기",           // LCD_WRITE
    /* 212 */ "스피커",            // SPEAKER
    /* 213 */ "마이크읽기",        // MIC_READ
    /* 214 */ "카메라초기화",      // CAMERA_INIT
    /* 215 */ "배터리",            // BATTERY
    /* 216 */ "임시읽기",          // TEMP_READ
    /* 217 */ "습도",              // HUMIDITY
    /* 218 */ "거리",              // DISTANCE
    /* 219 */ "가속도",            // ACCEL
    /* 220 */ "자이로",            // GYRO
    /* 221 */ "조도",              // LIGHT
    /* 222 */ "압력",              // PRESSURE
    /* 223 */ "터치",              // TOUCH
    /* 224 */ "배터리2",           // BATTERY2
    /* 225 */ "주소",              // ADDR
    /* 226 */ "역참조",            // DEREF
    /* 227 */ "참조",              // REF
    /* 228 */ "할당",              // ALLOC
    /* 229 */ "해제",              // FREE
    /* 230 */ "대여",              // BORROW
    /* 231 */ "원본",              // RAW
    /* 232 */ "휘발성",            // VOLATILE
    /* 233 */ "원자적",            // ATOMIC
    /* 234 */ "분산쓰기",          // SCATTER
    /* 235 */ "수집읽기",          // GATHER
    /* 236 */ "축약",              // REDUCE
    /* 237 */ "동기장벽",          // BARRIER
    /* 238 */ "축약방사",          // ALLREDUCE
    /* 239 */ "타이머실행",        // TMR_EXEC
    /* 240 */ "타이머투표",        // TMR_VOTE
    /* 241 */ "타이머확인",        // TMR_CHECK
    /* 242 */ "타이머탐색",        // TMR_SCRUB
    /* 243 */ "점프",              // JMP
    /* 244 */ "조건점프",          // JMPIF
    /* 245 */ "거짓점프",          // JMPIFN
    /* 246 */ "루프개수",          // LOOP_CNT
    /* 247 */ "호출",              // CALL
    /* 248 */ "복귀",              // RET
    /* 249 */ "전체읽기",          // FREADALL
    /* 250 */ "파일이진",          // FBIN
    /* 251 */ "파일인코딩",        // FENC
    /* 252 */ "디렉토리",          // MKDIR
    /* 253 */ "경로",              // PATH
    /* 254 */ "이동",              // MV
    /* 255 */ "목록",              // LS
    /* 256 */ "파일생성",          // CREATE
    /* 257 */ "삭제",              // RM
    /* 258 */ "이름변경",          // RENAME
    /* 259 */ "복사",              // CP
    /* 260 */ "붙여넣기",          // PASTE
    /* 261 */ "테이블",            // TABLE
    /* 262 */ "레코드",            // RECORD
    /* 263 */ "질의",              // QUERY
    /* 264 */ "검색",              // SEARCH
    /* 265 */ "정렬2",             // SORT2
    /* 266 */ "그룹BY",            // GROUP_BY
    /* 267 */ "결합",              // JOIN
    /* 268 */ "인덱스생성",        // INDEX_CREATE
    /* 269 */ "트랜잭션",          // TRANSACT
    /* 270 */ "스택생성",          // STACK_NEW
    /* 271 */ "큐생성",            // QUEUE_NEW
    /* 272 */ "힙생성",            // HEAP_NEW
    /* 273 */ "트리생성",          // TREE_NEW
    /* 274 */ "그래프생성",        // GRAPH_NEW
    /* 275 */ "노드",              // NODE
    /* 276 */ "연결",              // LINK
    /* 277 */ "해시맵",            // HASHMAP
    /* 278 */ "블룸필터",          // BLOOM
    /* 279 */ "JS평가",            // JS_EVAL
    /* 280 */ "파이썬평가",        // PY_EVAL
    /* 281 */ "루비평가",          // RUBY_EVAL
    /* 282 */ "러스트호출",        // RUST_CALL
    /* 283 */ "C호출",             // C_CALL
    /* 284 */ "WASM호출",          // WASM_CALL
    /* 285 */ "이동호출",          // GO_CALL
    /* 286 */ "자바호출",          // JAVA_CALL
    /* 287 */ "스위프트호출",      // SWIFT_CALL
    /* 288 */ "압축",              // COMPRESS
    /* 289 */ "압축해제",          // DECOMPRESS
    /* 290 */ "암호화",            // ENCRYPT
    /* 291 */ "SHA256",            // SHA256
    /* 292 */ "직렬화",            // SERIALIZE
    /* 293 */ "역직렬화",          // DESERIALIZE
    /* 294 */ "백업",              // BACKUP
    /* 295 */ "복원",              // RESTORE
    /* 296 */ "스냅샷",            // SNAPSHOT
    /* 297 */ "디스크사용량",      // DISK_USAGE
    /* 298 */ "디스크해제",        // DISK_FREE
    /* 299 */ "마운트",            // MOUNT
    /* 300 */ "마운트해제",        // UMOUNT
    /* 301 */ "파일잠금",          // FLOCK
    /* 302 */ "파일동기화",        // FSYNC
    /* 303 */ "파일자르기",        // FTRUNC
    /* 304 */ "파일위치",          // FTELL
    /* 305 */ "파일탐색",          // FSEEK
    /* 306 */ "반복자",            // ITER
    /* 307 */ "다음값",            // NEXT
    /* 308 */ "양보반복자",        // YIELD_IT
    /* 309 */ "범위",              // RANGE
    /* 310 */ "무한",              // INFINITE
    /* 311 */ "열거",              // ENUMERATE
    /* 312 */ "건너뛰기",          // SKIP
    /* 313 */ "취하기",            // TAKE
    /* 314 */ "체인",              // CHAIN
    /* 315 */ "제네릭",            // GENERIC
    /* 316 */ "타입변수",          // TYPEVAR
    /* 317 */ "제약",              // CONSTRAINT
    /* 318 */ "인스턴스의",        // INSTANCE_OF
    /* 319 */ "강제변환",          // COERCE
    /* 320 */ "팬텀",              // PHANTOM
    /* 321 */ "새타입",            // NEWTYPE
    /* 322 */ "형변환확인",        // CAST_CHECK
    /* 323 */ "타입같음",          // TYPE_EQ
    /* 324 */ "출력",              // PRINT
    /* 325 */ "입력",              // INPUT
    /* 326 */ "글자읽기",          // GETC
    /* 327 */ "글자쓰기",          // PUTC
    /* 328 */ "문자읽기파일",      // GETC_F
    /* 329 */ "문자출력파일",      // PUTC_F
    /* 330 */ "파일열기",          // FOPEN
    /* 331 */ "파일닫기",          // FCLOSE
    /* 332 */ "문자출력",          // PUTS
    /* 333 */ "발산T",             // EMIT_T
    /* 334 */ "발산C",             // EMIT_C
    /* 335 */ "자동발산",          // EMIT_AUTO
    /* 336 */ "데이터발산",        // EMIT_DATA
    /* 337 */ "명령발산",          // EMIT_OP
    /* 338 */ "문자열생성",        // STR_NEW
    /* 339 */ "글자수",            // STR_LEN
    /* 340 */ "문자열연결",        // STR_CAT
    /* 341 */ "문자열비교",        // STR_CMP
    /* 342 */ "문자열찾기",        // STR_FIND
    /* 343 */ "글자",              // STR_GETC
    /* 344 */ "부분",              // STR_SLICE
    /* 345 */ "문자열출력",        // STR_PRINT
    /* 346 */ "화면초기화",        // FB_INIT
    /* 347 */ "화면픽셀",          // FB_PIXEL
    /* 348 */ "화면사각형",        // FB_RECT
    /* 349 */ "화면줄",            // FB_LINE
    /* 350 */ "화면텍스트",        // FB_TEXT
    /* 351 */ "화면읽기",          // FB_READ
    /* 352 */ "화면크기",          // FB_SIZE
    /* 353 */ "화면지움",          // FB_CLEAR
    /* 354 */ "화면원",            // FB_CIRCLE
    /* 355 */ "화면저장",          // FB_SAVE
    /* 356 */ "화면표시",          // FB_SHOW
    /* 357 */ "화면윈도우",        // FB_WINDOW
    /* 358 */ "화면RGB사각형",     // FB_RGB_RECT
    /* 359 */ "화면RGB반올림",     // FB_RGB_ROUND
    /* 360 */ "마우스위치",        // MOUSE_POS
    /* 361 */ "마우스클릭",        // MOUSE_CLICK
    /* 362 */ "키눌림",            // KEY_PRESSED
    /* 363 */ "문자열GC",          // STR_GC
    /* 364 */ "문자열보호",        // STR_PROTECT
    /* 365 */ "문자열통계",        // STR_STATS
    /* 366 */ "화면RGB텍스트",     // FB_RGB_TEXT
    /* 367 */ "화면RGB줄",         // FB_RGB_LINE
    /* 368 */ "화면RGB원",         // FB_RGB_CIRCLE
    /* 369 */ "화면합성",          // FB_COMPOSE
    /* 370 */ "소켓생성",          // SOCK_NEW
    /* 371 */ "소켓바인드",        // SOCK_BIND
    /* 372 */ "소켓대기",          // SOCK_LISTEN
    /* 373 */ "소켓수락",          // SOCK_ACCEPT
    /* 374 */ "소켓연결",          // SOCK_CONNECT
    /* 375 */ "소켓보내기",        // SOCK_SEND
    /* 376 */ "소켓받기",          // SOCK_RECV
    /* 377 */ "소켓닫기",          // SOCK_CLOSE
    /* 378 */ "소켓옵션",          // SOCK_OPT
    /* 379 */ "소켓폴링",          // SOCK_POLL
    /* 380 */ "소켓버퍼전송",      // SOCK_SEND_BUF
    /* 381 */ "소켓버퍼수신",      // SOCK_RECV_BUF
    /* 382 */ "소켓비동기",        // SOCK_NONBLOCK
    /* 383 */ "소켓상대",          // SOCK_PEER
    /* 384 */ "DNS질의",           // DNS_RESOLVE
    /* 385 */ "UDP수신",           // UDP_RECVFROM
    /* 386 */ "UDP전송",           // UDP_SENDTO
    /* 387 */ "멀티캐스트",        // MULTICAST
    /* 388 */ "브로드캐스트",      // BROADCAST
    /* 389 */ "핑",                // PING
    /* 390 */ "버퍼생성",          // BUF_NEW
    /* 391 */ "버퍼쓰기",          // BUF_WRITE
    /* 392 */ "버퍼읽기",          // BUF_READ
    /* 393 */ "버퍼길이",          // BUF_LEN
    /* 394 */ "버퍼찾기",          // BUF_FIND
    /* 395 */ "버퍼잘라",          // BUF_SLICE
    /* 396 */ "버퍼문자열",        // BUF_TOSTR
    /* 397 */ "문자열버퍼",        // BUF_FROMSTR
    /* 398 */ "버퍼해제",          // BUF_FREE
    /* 399 */ "버퍼덧쓰기",        // BUF_APPEND
    /* 400 */ "음초기화",          // AUD_INIT
    /* 401 */ "음인코딩",          // AUD_ENCODE
    /* 402 */ "음디코딩",          // AUD_DECODE
    /* 403 */ "음게이트",          // AUD_GATE
    /* 404 */ "음레벨",            // AUD_LEVEL
    /* 405 */ "배열",              // ARRAY
    /* 406 */ "길이",              // LEN
    /* 407 */ "인덱스",            // INDEX
    /* 408 */ "추가",              // APPEND
    /* 409 */ "정렬",              // SORT
    /* 410 */ "뒤집기",            // REVERSE
    /* 411 */ "묶기",              // ZIP
    /* 412 */ "맵생성",            // HASH_NEW
    /* 413 */ "맵넣어",            // HASH_SET
    /* 414 */ "맵꺼내",            // HASH_GET
    /* 415 */ "배열설정",          // ARRAY_SET
    /* 416 */ "녹음",              // AUD_RECORD
    /* 417 */ "음량",              // AUD_VOLUME
    /* 418 */ "음소거",            // AUD_MUTE
    /* 419 */ "샘플링",            // AUD_SAMPLE
    /* 420 */ "주파수",            // AUD_FREQ
    /* 421 */ "믹싱",              // AUD_MIX
    /* 422 */ "필터",              // AUD_FILTER
    /* 423 */ "델타",              // AUD_DELTA
    /* 424 */ "파형",              // AUD_WAVE
    /* 425 */ "MDCT순변환",        // AUD_MDCT_FWD
    /* 426 */ "MDCT역변환",        // AUD_MDCT_INV
    /* 427 */ "소멸검사",          // AUD_VANISH
    /* 428 */ "희소쓰기",          // AUD_SPARSE_W
    /* 429 */ "희소읽기",          // AUD_SPARSE_R
    /* 430 */ "모니터",            // AUD_MONITOR
    /* 431 */ "녹음시작",          // AUD_REC_START
    /* 432 */ "녹음프레임",        // AUD_REC_FRAME
    /* 433 */ "피크",              // AUD_PEAK
    /* 434 */ "시드",              // AUD_SEED
    /* 435 */ "겹침",              // AUD_OVERLAP
    /* 436 */ "녹음정지",          // AUD_REC_STOP
    /* 437 */ "페이드",            // AUD_FADE
    /* 438 */ "3레이어발산",       // EMIT_3LAYER
    /* 439 */ "리버브",            // AUD_REVERB
    /* 440 */ "딜레이",            // AUD_DELAY
    /* 441 */ "현재시각",          // TIME_NOW
    /* 442 */ "시간밀리초",        // TIME_MS
    /* 443 */ "대기밀리초",        // SLEEP_MS
    /* 444 */ "대기",              // SLEEP_S
    /* 445 */ "실행",              // SPAWN
    /* 446 */ "키폴링",            // KEY_POLL
    /* 447 */ "플러시",            // FLUSH
    /* 448 */ "환경변수가져오기",  // ENV_GET
    /* 449 */ "체계",              // SYSTEM
    /* 450 */ "SQL삽입",           // SQL_INSERT
    /* 451 */ "SQL생성",           // SQL_CREATE
    /* 452 */ "SQL결합",           // SQL_JOIN
    /* 453 */ "SQL합집합",         // SQL_UNION
    /* 454 */ "SQL교집합",         // SQL_INTERSECT
    /* 455 */ "SQL예외",           // SQL_EXCEPT
    /* 456 */ "SQL삽입2",          // SQL_INSERT2
    /* 457 */ "SQL삭제",           // SQL_DELETE
    /* 458 */ "SQL개수",           // SQL_COUNT
    /* 459 */ "SQL평균",           // SQL_AVG
    /* 460 */ "시스템상한",        // SYSTEM_CAP
    /* 461 */ "문자열줄",          // STR_LINE
    /* 462 */ "문자열줄목록",      // STR_LINES
    /* 463 */ "삼진누산",          // TMAC
    /* 464 */ "제로스킵",          // ZSKP
    /* 465 */ "방사전파",          // RBCS
    /* 466 */ "삼진벡터",          // TVEC
    /* 467 */ "희소행렬곱",        // SMAT
    /* 468 */ "삼진합성곱",        // TCONV
    /* 469 */ "삼진풀링",          // TPOOL
    /* 470 */ "HDL강제",           // HDL_FORCE
    /* 471 */ "시스템태스크",      // HDL_SYSTASK
    /* 472 */ "양방향포트",        // HDL_INOUT
    /* 473 */ "케이스X",           // HDL_CASEX
    /* 474 */ "파라미터",          // HDL_DEFPARAM
    /* 475 */ "생성반복",          // HDL_GENFOR
    /* 476 */ "SV클래스",          // SV_CLASS
    /* 477 */ "타입인스턴스",      // TC_INST
    /* 478 */ "고차타입",          // HKT
    /* 479 */ "타입패밀리",        // TYPE_FAM
    /* 480 */ "타입확인",          // TYPEOF
    /* 481 */ "형변환",            // CAST
    /* 482 */ "축소",              // NARROW
    /* 483 */ "확장",              // WIDEN
    /* 484 */ "통합",              // UNIFY
    /* 485 */ "하위타입",          // SUBTYPE
    /* 486 */ "정수변환",          // TOINT
    /* 487 */ "실수변환",          // TOFLT
    /* 488 */ "문자열변환",        // TOSTR
    /* 489 */ "삼진변환",          // TOTRIT
    /* 490 */ "타입",              // TYPE
    /* 491 */ "TCP대기",           // TCP_LISTEN
    /* 492 */ "TCP수락",           // TCP_ACCEPT
    /* 493 */ "TCP읽기",           // TCP_READ
    /* 494 */ "TCP쓰기",           // TCP_WRITE
    /* 495 */ "TCP닫기",           // TCP_CLOSE
    /* 496 */ "TLS래핑",           // TLS_WRAP
    /* 497 */ "TLS핸드셰이크",     // TLS_HANDSHAKE
    /* 498 */ "TLS읽기2",          // TLS_READ2
    /* 499 */ "TLS쓰기2",          // TLS_WRITE2
    /* 500 */ "인증로그인",        // AUTH_LOGIN
    /* 501 */ "인증검증",          // AUTH_VERIFY
    /* 502 */ "인증로그아웃",      // AUTH_LOGOUT
    /* 503 */ "TLS닫기2",          // TLS_CLOSE2
    /* 504 */ "잠금",              // LOCK
    /* 505 */ "잠금해제",          // UNLOCK
    /* 506 */ "인증로그인2",       // AUTH_LOGIN2
    /* 507 */ "방화벽규칙",        // FIREWALL_RULE
    /* 508 */ "인증세션",          // AUTH_SESSION
    /* 509 */ "부호2",             // SIGN2
    /* 510 */ "검증",              // VERIFY
    /* 511 */ "해시",              // HASH
    /* 512 */ "솔트",              // SALT
    /* 513 */ "체인초기화",        // BC_INIT
    /* 514 */ "체인블록",          // BC_BLOCK
    /* 515 */ "체인해시",          // BC_HASH
    /* 516 */ "메일전송",          // MAIL_SEND
    /* 517 */ "체인높이",          // BC_HEIGHT
    /* 518 */ "체인TX",            // BC_TX
    /* 519 */ "체인잔액",          // BC_BALANCE
    /* 520 */ "체인스마트",        // BC_SMART
    /* 521 */ "체인호출",          // BC_CALL
    /* 522 */ "패키지설치",        // PKG_INSTALL
    /* 523 */ "패키지제거",        // PKG_REMOVE
    /* 524 */ "패키지목록",        // PKG_LIST
    /* 525 */ "패키지검색",        // PKG_SEARCH
    /* 526 */ "패키지버전",        // PKG_VERSION
    /* 527 */ "펌웨어리셋",        // FW_RESET
    /* 528 */ "펌웨어목록",        // FW_LIST
    /* 529 */ "블록체인TX",        // BLOCKCHAIN_TX
    /* 530 */ "펌웨어지리",        // FW_GEO
    /* 531 */ "메일전송2",         // MAIL_SEND2
    /* 532 */ "메일연결",          // MAIL_CONNECT
    /* 533 */ "계약호출",          // CONTRACT_CALL
    /* 534 */ "메일수신",          // MAIL_RECV
    /* 535 */ "메일목록",          // MAIL_LIST
    /* 536 */ "메일읽기",          // MAIL_READ
    /* 537 */ "교환정렬",          // EXCHANGE_ORDER
    /* 538 */ "교환취소",          // EXCHANGE_CANCEL
    /* 539 */ "교환장부",          // EXCHANGE_BOOK
    /* 540 */ "스레드생성",        // THREAD
    /* 541 */ "채널",              // CHANNEL
    /* 542 */ "채널전송",          // CH_SEND
    /* 543 */ "채널수신",          // CH_RECV
    /* 544 */ "비동기",            // ASYNC
    /* 545 */ "비동기대기",        // AWAIT
    /* 546 */ "프라미스해결",      // PROMISE_RESOLVE
    /* 547 */ "뮤텍스",            // MUTEX
    /* 548 */ "뮤텍스잠금해제",    // MUTEX_UNLOCK
    /* 549 */ "클래스",            // CLASS
    /* 550 */ "생성",              // NEW
    /* 551 */ "메서드",            // METHOD
    /* 552 */ "상속",              // INHERIT
    /* 553 */ "재정의",            // OVERRIDE
    /* 554 */ "상위",              // SUPER
    /* 555 */ "믹스인",            // MIXIN
    /* 556 */ "인터페이스",        // INTERFACE
    /* 557 */ "예약",              // SCHEDULE
    /* 558 */ "시도",              // TRY_V2
    /* 559 */ "잡아",              // CATCH
    /* 560 */ "던지기2",           // THROW2
    /* 561 */ "정리블록2",         // FINALLY2
    /* 562 */ "오류생성",          // ERROR
    /* 563 */ "결과",              // RESULT
    /* 564 */ "오류체인",          // ERROR_CHAIN
    /* 565 */ "패닉",              // PANIC
    /* 566 */ "양보",              // YIELD
    /* 567 */ "시도V1",            // TRY
    /* 568 */ "GC힌트",            // GC_HINT
    /* 569 */ "던지기",            // THROW
    /* 570 */ "NLP토큰화",         // NLP_TOKENIZE
    /* 571 */ "NLP표제어화",       // NLP_LEMMATIZE
    /* 572 */ "NLP위치",           // NLP_POS
    /* 573 */ "NLP개체명인식",     // NLP_NER
    /* 574 */ "NLP감성분석",       // NLP_SENTIMENT
    /* 575 */ "NLP임베드",         // NLP_EMBED
    /* 576 */ "패키지설치2",       // PKG_INSTALL2
    /* 577 */ "패키지의존성",      // PKG_DEPS
    /* 578 */ "패키지버전2",       // PKG_VERSION2
    /* 579 */ "패키지목록2",       // PKG_LIST2
    /* 580 */ "패키지잠금",        // PKG_LOCK
    /* 581 */ "패키지게시",        // PKG_PUBLISH
    /* 582 */ "패키지의존성2",     // PKG_DEPS2
    /* 583 */ "레지스트리넣기",    // REGISTRY_PUSH
    /* 584 */ "레지스트리풀",      // REGISTRY_PULL
    /* 585 */ "빌드컴파일",        // BUILD_CC
    /* 586 */ "빌드누록",          // BUILD_NUROK
    /* 587 */ "빌드테스트",        // BUILD_TEST
    /* 588 */ "빌드린트",          // BUILD_LINT
    /* 589 */ "빌드정리",          // BUILD_CLEAN
    /* 590 */ "빌드의존성",        // BUILD_DEPS
    /* 591 */ "GIT초기화",         // GIT_INIT
    /* 592 */ "GIT커밋",           // GIT_COMMIT
    /* 593 */ "GIT상태",           // GIT_STATUS
    /* 594 */ "중단점",            // BREAKPOINT
    /* 595 */ "단계",              // STEP
    /* 596 */ "단계포함",          // STEP_IN
    /* 597 */ "단계출력",          // STEP_OUT
    /* 598 */ "감시",              // WATCH
    /* 599 */ "호출스택",          // CALLSTACK
    /* 600 */ "파일읽기",          // FILE_READ
    /* 601 */ "반올림",            // ROUND
    /* 602 */ "내림",              // FLOOR
    /* 603 */ "올림",              // CEIL
    /* 604 */ "제곱근",            // SQRT
    /* 605 */ "절댓값",            // ABS
    /* 606 */ "사인",              // SIN
    /* 607 */ "코사인",            // COS
    /* 608 */ "탄젠트",            // TAN
    /* 609 */ "로그",              // LOG
    /* 610 */ "GIT커밋2",          // GIT_COMMIT2
    /* 611 */ "GIT상태2",          // GIT_STATUS2
    /* 612 */ "GIT로그",           // GIT_LOG
    /* 613 */ "무작위",            // RANDOM
    /* 614 */ "빌드시작",          // BUILD_START
    /* 615 */ "빌드상태",          // BUILD_STATUS
    /* 616 */ "빌드아티팩트",      // BUILD_ARTIFACT
    /* 617 */ "GIT차이",           // GIT_DIFF
    /* 618 */ "GIT푸시",           // GIT_PUSH
    /* 619 */ "GIT풀",             // GIT_PULL
    /* 620 */ "파일쓰기",          // FILE_WRITE
    /* 621 */ "파일존재",          // FILE_EXISTS
    /* 622 */ "파일추가",          // FILE_APPEND
    /* 623 */ "현재경로",          // GETCWD
    /* 624 */ "큐브생성",          // CUBE_NEW
    /* 625 */ "큐브설정",          // CUBE_SET
    /* 626 */ "큐브가져오기",      // CUBE_GET
    /* 627 */ "큐브정수변환",      // CUBE_TOINT
    /* 628 */ "셀저장",            // CELL_SAVE
    /* 629 */ "셀적재",            // CELL_LOAD
    /* 630 */ "데코레이터",        // DECORATOR
    /* 631 */ "DI등록",            // DI_REGISTER
    /* 632 */ "타입검사",          // TYPECHECK
    /* 633 */ "인스턴스검사",      // ISINSTANCE
    /* 634 */ "평가",              // EVAL
    /* 635 */ "리플렉션",          // REFLECT
    /* 636 */ "속성",              // PROPERTY
    /* 637 */ "널안전",            // NULLSAFE
    /* 638 */ "단언",              // ASSERT
    /* 639 */ "공개",              // PUBLIC
    /* 640 */ "비공개",            // PRIVATE
    /* 641 */ "보호",              // PROTECTED
    /* 642 */ "내부",              // INTERNAL
    /* 643 */ "정적",              // STATIC
    /* 644 */ "최종",              // FINAL
    /* 645 */ "읽기전용",          // READONLY
    /* 646 */ "봉인",              // SEALED
    /* 647 */ "컴패니언",          // COMPANION
    /* 648 */ "열거형",            // ENUM
    /* 649 */ "열거형값",          // ENUM_VAL
    /* 650 */ "열거형데이터",      // ENUM_DATA
    /* 651 */ "대수타입",          // ADT
    /* 652 */ "합계타입",          // SUM_TYPE
    /* 653 */ "곱타입",            // PRODUCT_T
    /* 654 */ "튜플",              // TUPLE
    /* 655 */ "구조체",            // STRUCT
    /* 656 */ "합집합타입",        // UNION_T
    /* 657 */ "트릿곱v2",          // TRIT_AND_V2
    /* 658 */ "트릿합v2",          // TRIT_OR_V2
    /* 659 */ "트릿배타v2",        // TRIT_XOR_V2
    /* 660 */ "트릿부정v2",        // TRIT_NOT_V2
    /* 661 */ "왼시프트값2",       // TSHL_V2
    /* 662 */ "오른시프트값2",     // TSHR_V2
    /* 663 */ "크기계산",          // SIZEOF
    /* 664 */ "정렬크기",          // ALIGNOF
    /* 665 */ "오프셋계산",        // OFFSETOF
    /* 666 */ "확장",              // EXTENSION
    /* 667 */ "확장속성",          // EXT_PROP
    /* 668 */ "위임",              // DELEGATE
    /* 669 */ "연산자",            // OPERATOR
    /* 670 */ "첨자",              // SUBSCRIPT
    /* 671 */ "관찰포인터",        // OBSERVE_P
    /* 672 */ "지연초기화",        // LAZY_INIT
    /* 673 */ "다중구현",          // MULTI_IMPL
    /* 674 */ "중첩타입",          // NESTED_T
    /* 675 */ "모나드",            // MONAD
    /* 676 */ "함자",              // FUNCTOR
    /* 677 */ "어플리커티브",      // APPLICATIVE
    /* 678 */ "커링",              // CURRY
    /* 679 */ "합성값2",           // COMPOSE_V2
    /* 680 */ "파이프",            // PIPE
    /* 681 */ "지연평가",          // LAZY_EVAL
    /* 682 */ "컴프리헨션",        // COMPREHENSION
    /* 683 */ "스코프함수",        // SCOPE_FN
    /* 684 */ "가변인자",          // VARARGS
    /* 685 */ "키워드인자",        // KWARGS
    /* 686 */ "기본값값",          // DEFAULT_V
    /* 687 */ "이름지정인자",      // NAMED_ARG
    /* 688 */ "다중반환",          // MULTI_RET
    /* 689 */ "펼침",              // SPREAD
    /* 690 */ "슬라이스",          // SLICE
    /* 691 */ "문자열보간",        // INTERPOLATE
    /* 692 */ "정규식",            // REGEX
    /* 693 */ "SQL선택",           // SQL_SELECT
    /* 694 */ "SQL조건",           // SQL_WHERE
    /* 695 */ "SQL갱신",           // SQL_UPDATE
    /* 696 */ "셀생성",            // CELL_NEW
    /* 697 */ "셀연결",            // CELL_LINK
    /* 698 */ "셀가져오기",        // CELL_GET
    /* 699 */ "셀설정",            // CELL_SET
    /* 700 */ "셀이웃",            // CELL_NEIGHBORS
    /* 701 */ "셀상태",            // CELL_STATE
    /* 702 */ "셀신뢰도",          // CELL_TRUST
    /* 703 */ "셀증거",            // CELL_EVID
    /* 704 */ "셀결정",            // CELL_DECIDE
    /* 705 */ "셀검색",            // CELL_SEARCH
    /* 706 */ "셀경로",            // CELL_PATH
    /* 707 */ "삼방향점프",        // JMPIF3
    /* 708 */ "셀내보내기",        // CELL_EXPORT
    /* 709 */ "셀문자열복원",      // CELL_IMPORT
    /* 710 */ "ZTP패킹",           // ZTP_PACK
    /* 711 */ "ZTP언팩",           // ZTP_UNPACK
    /* 712 */ "삼진인코딩",        // TRIT_ENC
    /* 713 */ "삼진디코딩",        // TRIT_DEC
    /* 714 */ "삼진덧셈",          // TRIT_ADD
    /* 715 */ "삼진곱",            // TRIT_MUL
    /* 716 */ "삼진부정",          // TRIT_NEG
    /* 717 */ "트릿곱2",           // TRIT_AND2
    /* 718 */ "트릿합2",           // TRIT_OR2
    /* 719 */ "트릿합의",          // TRIT_CONS
    /* 720 */ "ISA인코딩",         // ISA_ENCODE
    /* 721 */ "한글인코딩",        // HANGUL_ENC
    /* 722 */ "한글디코딩",        // HANGUL_DEC
    /* 723 */ "슬롯81",            // SLOT81
    /* 724 */ "한글UTF8",          // HANGUL_UTF8
    /* 725 */ "심볼",              // SYMBOL
    /* 726 */ "JS프록시",          // JS_PROXY
    /* 727 */ "매크로",            // MACRO
    /* 728 */ "주석",              // ANNOTATION
    /* 729 */ "???",
    /* 730 */ "메모리마크",   // MEM_MARK
    /* 731 */ "메모리복원",   // MEM_RESTORE
    /* 732 */ "화면RGB삼각",  // FB_RGB_TRI
    /* 733 */ "파울리",       // PAULI
    /* 734 */ "매핑마크",     // MAP_MARK
    /* 735 */ "매핑복원",     // MAP_RESTORE
    /* 736 */ "문자열마크",
    /* 737 */ "문자열되감기",
    /* 738 */ "절단나눗셈",
    /* 739 */ "정수루트",
    /* 740 */ "영상프레임",          // VID_FRAME
    /* 741 */ "영상인코딩",          // VID_ENCODE
    /* 742 */ "영상디코딩",          // VID_DECODE
    /* 743 */ "영상델타",            // VID_DELTA
    /* 744 */ "영상모션",            // VID_MOTION
    /* 745 */ "영상적용",            // VID_APPLY
    /* 746 */ "영상GOP",             // VID_GOP
    /* 747 */ "영상탐색",            // VID_SEEK
    /* 748 */ "영상블렌드",          // VID_BLEND
    /* 749 */ "영상저장",            // VID_SAVE
    /* 750 */ "문자열포함",          // STR_CONTAINS
    /* 751 */ "해시보유",            // HASH_HAS
    /* 752 */ "절단나머지",          // TRUNC_MOD
    /* 753 */ "폰트로드",            // FONT_LOAD
    /* 754 */ "텍스트폭",            // TEXT_WIDTH
    /* 755 */ "폰트높이",            // FONT_METRICS
    /* 756 */ "텍스트렌더",          // TEXT_RENDER
    /* 757 */ "이미지로드",          // IMAGE_LOAD
    /* 758 */ "이미지크기",          // IMAGE_SIZE
    /* 759 */ "이미지해제",          // IMAGE_FREE
    /* 760 */ "프로세스포크",        // PROC_FORK
    /* 761 */ "프로세스실행",        // PROC_EXEC
    /* 762 */ "프로세스대기",        // PROC_WAIT
    /* 763 */ "프로세스종료",        // PROC_KILL
    /* 764 */ "프로세스PID",         // PROC_PID
    /* 765 */ "프로세스종료(exit)",  // PROC_EXIT
    /* 766 */ "시그널핸들",          // SIG_HANDLE
    /* 767 */ "시그널발생",          // SIG_RAISE
    /* 768 */ "시그널마스크",        // SIG_MASK
    /* 769 */ "파이프생성",          // PIPE_CREATE
    /* 770 */ "파이프읽기",          // PIPE_READ
    /* 771 */ "파이프쓰기",          // PIPE_WRITE
    /* 772 */ "파이프닫기",          // PIPE_CLOSE
    /* 773 */ "PTY열기",             // PTY_OPEN
    /* 774 */ "PTY읽기",             // PTY_READ
    /* 775 */ "PTY쓰기",             // PTY_WRITE
    /* 776 */ "PTY크기조정",         // PTY_RESIZE
    /* 777 */ "프로세스포크실행",    // PROC_SPAWN
    /* 778 */ "프로세스상태",        // PROC_STATUS
    /* 779 */ "환경변수설정",        // ENV_SET
    /* 780 */ "웹소켓업그레이드",    // WS_UPGRADE
    /* 781 */ "웹소켓읽기",          // WS_READ
    /* 782 */ "웹소켓쓰기",          // WS_WRITE
    /* 783 */ "웹소켓닫기",          // WS_CLOSE
    /* 784 */ "웹소켓핑",            // WS_PING
    /* 785 */ "웹소켓퐁",            // WS_PONG
    /* 786 */ "웹소켓바이너리",      // WS_BINARY
    /* 787 */ "웹소켓상태",          // WS_STATUS
    /* 788 */ "텍스트AA",
    /* 789 */ "화면RGB사각형알파",      // FB_RGB_RECT_ALPHA
    /* 790 */ "DOM생성",                // DOM_CREATE
    /* 791 */ "DOM텍스트",              // DOM_TEXT
    /* 792 */ "DOM추가",                // DOM_APPEND
    /* 793 */ "DOM설정속성",            // DOM_SET_ATTR
    /* 794 */ "DOM_ID조회",             // DOM_GET_BY_ID
    /* 795 */ "DOM이벤트",              // DOM_EVENT
    /* 796 */ "DOM제거",                // DOM_REMOVE
    /* 797 */ "DOM설정텍스트",          // DOM_SET_TEXT
    /* 798 */ "DOM설정HTML",            // DOM_SET_HTML
    /* 799 */ "DOM질의",                // DOM_QUERY
    /* 800 */ "TLS연결",                // TLS_CONNECT
    /* 801 */ "TLS쓰기",                // TLS_WRITE
    /* 802 */ "TLS읽기",                // TLS_READ
    /* 803 */ "TLS닫기",                // TLS_CLOSE
    /* 804 */ "화면RGB그림자",          // FB_RGB_SHADOW
    /* 805 */ "화면RGB박스블러그림자",  // FB_RGB_BOXBLUR_SHADOW
    /* 806 */ "TLS본문저장",
    /* 807 */ "벡터글리프",   // FB_GLYPH_VECTOR
    /* 808 */ "PTY열어배열",  // PTY_OPEN_ARR
    /* 809 */ "???",
    /* 810 */ "이벤트확인",    // EVT_POLL
    /* 811 */ "이벤트대기",    // EVT_WAIT
    /* 812 */ "이벤트x",       // EVT_X
    /* 813 */ "이벤트y",       // EVT_Y
    /* 814 */ "다시그리기",    // REDRAW
    /* 815 */ "이벤트데이터",  // EVT_DATA
    /* 816 */ "???",
    /* 817 */ "???",
    /* 818 */ "???",
    /* 819 */ "???",
    /* 820 */ "벡터729더하기",  // VEC729_ADD
    /* 821 */ "벡터729빼기",    // VEC729_SUB
    /* 822 */ "벡터729곱",      // VEC729_SCALE
    /* 823 */ "벡터729내적",    // VEC729_DOT
    /* 824 */ "벡터729거리",    // VEC729_DIST
    /* 825 */ "벡터729보간",    // VEC729_LERP
    /* 826 */ "벡터729사영",    // VEC729_PROJ
    /* 827 */ "행렬729곱",      // MAT729_MUL
    /* 828 */ "행렬729전치",    // MAT729_TRANS
    /* 829 */ "행렬729식",      // MAT729_DET
    /* 830 */ "상분리",         // PHASE_SPLIT
    /* 831 */ "상합성",         // PHASE_MERGE
    /* 832 */ "상벡터",         // PHASE_VEC
    /* 833 */ "큐브729생성",    // CUBE729_ENCODE
    /* 834 */ "큐브729분해",    // CUBE729_DECODE
    /* 835 */ "큐브729읽기",    // CUBE729_GET
    /* 836 */ "큐브729쓰기",    // CUBE729_SET
    /* 837 */ "벡터729배치",    // VEC729_BATCH
    /* 838 */ "트릿6묶기",      // TRIT6_PACK
    /* 839 */ "트릿6풀기",      // TRIT6_UNPACK
    /* 840 */ "벡터729크기",    // VEC729_NORM
    /* 841 */ "벡터729제한",    // VEC729_CLAMP
    /* 842 */ "벡터729변환",    // VEC729_MAP
    /* 843 */ "벡터729축약",    // VEC729_REDUCE
    /* 844 */ "상가중합",       // PHASE_WEIGHT
    /* 845 */ "벡터729합성곱",  // VEC729_CONV
    /* 846 */ "???",
    /* 847 */ "???",
    /* 848 */ "???",
    /* 849 */ "???",
    /* 850 */ "버퍼바이트",        // BUF_SETBYTE
    /* 851 */ "버퍼바이트읽기",    // BUF_GETBYTE
    /* 852 */ "해시키목록",        // HASH_KEYS
    /* 853 */ "UDP버퍼수신",       // UDP_BUF_RECVFROM
    /* 854 */ "UDP최근발신자",     // UDP_LAST_FROM
    /* 855 */ "UDP버퍼전송",       // UDP_BUF_SENDTO
    /* 856 */ "파일소켓전송",      // FILE_SOCKET_SEND
    /* 857 */ "버퍼파일쓰기",      // BUF_FILE_WRITE
    /* 858 */ "버퍼SHA256",        // BUF_SHA256
    /* 859 */ "파일소켓범위전송",  // FILE_SOCKET_SEND_RANGE
    /* 860 */ "이미지흐리게",      // IMG_BLUR
    /* 861 */ "이미지합성",        // IMG_COMPOSITE
    /* 862 */ "이미지블렌드",      // IMG_BLEND
    /* 863 */ "이미지회전",        // IMG_ROTATE
    /* 864 */ "이미지스케일",      // IMG_SCALE
    /* 865 */ "이미지채우기",      // IMG_FILL
    /* 866 */ "이미지히스토그램",  // IMG_HISTOGRAM
    /* 867 */ "이미지임계값",      // IMG_THRESHOLD
    /* 868 */ "이미지반전",        // IMG_INVERT
    /* 869 */ "이미지그레이",      // IMG_GRAYSCALE
    /* 870 */ "이미지알파합성",    // IMG_ALPHA_OVER
    /* 871 */ "파일대화",          // FILE_DIALOG
    /* 872 */ "클립복사",          // CLIP_COPY
    /* 873 */ "클립붙여넣기",      // CLIP_PASTE
    /* 874 */ "버퍼파일읽기",      // BUF_FILE_READ
    /* 875 */ "사전생성",          // NDICT_NEW
    /* 876 */ "사전넣어",          // NDICT_SET
    /* 877 */ "사전꺼내",          // NDICT_GET
    /* 878 */ "사전있나",          // NDICT_HAS
    /* 879 */ "사전크기",          // NDICT_SIZE
    /* 880 */ "사전파일적재",      // NDICT_LOAD_PSV
    /* 881 */ "음재생",            // AUD_PLAY2
    /* 882 */ "음저장",            // AUD_SAVE2
    /* 883 */ "음샘플쓰기",        // AUD_SAMPLE_W
    /* 884 */ "음톤",              // AUD_TONE2
    /* 885 */ "음계",              // AUD_NOTE2
    /* 886 */ "음해제",            // AUD_FREE2
    /* 887 */ "음길이",            // AUD_LEN2
    /* 888 */ "음레이트",          // AUD_RATE2
    /* 889 */ "음믹스",            // AUD_MIX2
    /* 890 */ "양자행합G",         // QROWSUM_G
    /* 891 */ "양자열게이트",      // QCOLGATE
    /* 892 */ "양자행복사영",      // QROWMOVE
    /* 893 */ "배열채움",          // ARR_FILL
    /* 894 */ "양자열스캔",        // QCOLSCAN
    /* 895 */ "양자팩게이트",
    /* 896 */ "양자팩행합G",
    /* 897 */ "양자팩열스캔",
    /* 898 */ "양자팩비트",
    /* 899 */ "양자팩행복사영",
    /* 900 */ "키큐",        // KEY_DEQUEUE
    /* 901 */ "텍스트큐",    // TEXT_DEQUEUE
    /* 902 */ "조합텍스트",  // MARKED_TEXT
    /* 903 */ "화면제출",    // FB_PRESENT
    /* 904 */ "양자팩배치게이트",
    /* 905 */ "상벡초기화",
    /* 906 */ "상벡게이트",
    /* 907 */ "상벡측정",
    /* 908 */ "상벡확률",
    /* 909 */ "양자프레임샘플",
    /* 910 */ "상벡확장",
    /* 911 */ "상벡오라클",
    /* 912 */ "상벡확산",
    /* 913 */ "상벡상위",
    /* 914 */ "네이티브양자초기화",
    /* 915 */ "네이티브양자게이트",
    /* 916 */ "네이티브양자배치",
    /* 917 */ "네이티브양자측정",
    /* 918 */ "MPS초기화",
    /* 919 */ "MPS게이트",
    /* 920 */ "MPS정준화",
    /* 921 */ "MPS표본",
    /* 922 */ "MPS결합차원",
    /* 923 */ "MPS지식적재",
    /* 924 */ "상벡배치",
    /* 925 */ "양자룰스캔",
    /* 926 */ "네이티브양자비트",
    /* 927 */ "네이티브양자위상",
    /* 928 */ "큐트리트열게이트",
    /* 929 */ "큐트리트행곱",
    /* 930 */ "큐트리트열스캔",
    /* 931 */ "큐트리트내적",
    /* 932 */ "양자전치초기화",
    /* 933 */ "양자전치배치",
    /* 934 */ "양자전치동기화",
    /* 935 */ "확장양자초기화",
    /* 936 */ "확장양자게이트",
    /* 937 */ "확장양자T",
    /* 938 */ "확장양자P1",
    /* 939 */ "확장양자통계",
    /* 940 */ "확장양자측정",
    /* 941 */ "상태내보내기",
    /* 942 */ "상태가져오기",
    /* 943 */ "다항곱음순환",
    /* 944 */ "계수필드",      // COEF_FIELD
    /* 945 */ "다항곱NTT",     // POLY_MUL_NTT
    /* 946 */ "표준입력저장",  // STDIN_SAVE
    /* 947 */ "실행인자",      // PROG_ARGV
    /* 948 */ "실행인자수",    // PROG_ARGC
    /* 949 */ "문자열찾기뒤",  // STR_FIND_FROM
};

static_assert(sizeof(repl_kw) / sizeof(repl_kw[0]) == REPL_KW_COUNT);

static const char* name_entry(int idx) {
  const char* s = repl_kw[idx];
  return s ? s : "???";
}

const char* opcode_name(int n) {
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_EN_BASE + n);
}

const char* opcode_name_kr(int n) {
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_KR_BASE + n);
}

int opcode_by_name(const char* name) {
  if (name == nullptr || std::strcmp(name, "???") == 0) return -1;
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    if (std::strcmp(name_entry(REPL_KW_EN_BASE + n), name) == 0 ||
        std::strcmp(name_entry(REPL_KW_KR_BASE + n), name) == 0)
      return n;
  }
  return -1;
}
