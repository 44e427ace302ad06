/*
 * Turns calls of the language's built-in words into stack-machine code. Two tables, each closed by
 * an empty row, map words to opcodes; words that need a sequence of their own go through
 * parse_special_call, which starts after the "(" and compiles the arguments itself, while
 * emit_builtin_call expects the arguments to be compiled already. Stack effects from the opcode
 * table decide how many values a call leaves, and that count is kept in last_call with the code
 * position where the call ends. emit_statement_drop compares that position with code_pos, so it
 * has to run before anything else is appended after the expression. Sequences that do not record
 * themselves leave one value, which is what the drop assumes by default.
 */
#include "compiler/builtins.h"

#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "core/opcodes.h"

namespace nurokc {

// Words bound to opcode numbers, by number; under each number its words in table order. A word
// that is also a special word is compiled as the special word; its row serves the lookups of the
// three-layer document and the RPN text.
const BuiltinEntry builtins[] = {
    {"메모리쓰기", Op::STORE, 2},
    {"저장", Op::STORE, 2},
    {"메모리읽기", Op::LOAD, 1},
    {"불러", Op::LOAD, 1},
    {"회전", Op::ROT, 0},
    {"위로", Op::OVER, 0},
    {"증가", Op::INC, 0},
    {"깊이", Op::DEPTH, 0},
    {"감소", Op::DEC, 0},
    {"모듈읽기", Op::MOD_LOAD, 1},
    {"모듈값", Op::MOD_GET, 2},
    {"모듈설정", Op::MOD_SET, 3},
    {"모듈존재", Op::MOD_EXISTS, 1},
    {"생성값", Op::GEN_YIELD, 1},
    {"다음값", Op::GEN_NEXT, 1},
    {"닫기", Op::GEN_CLOSE, 1},
    {"코루틴생성", Op::CORO_NEW, 1},
    {"코루틴재개", Op::CORO_RESUME, 1},
    {"추적시작", Op::TRACE_ON, 0},
    {"추적끝", Op::TRACE_OFF, 0},
    {"성능시작", Op::PERF_ENTER, 0},
    {"성능끝", Op::PERF_LEAVE, 0},
    {"메모리스냅", Op::MEM_SNAP, 0},
    {"로그이벤트", Op::LOG_EVENT, 1},
    {"거듭제곱", Op::POW, 2},
    {"최소", Op::MIN, 2},
    {"최대", Op::MAX, 2},
    {"비트곱", Op::TRIT_AND, 2},
    {"트릿곱", Op::TRIT_AND, 2},
    {"비트합", Op::TRIT_OR, 2},
    {"트릿합", Op::TRIT_OR, 2},
    {"비트배타", Op::TRIT_XOR, 2},
    {"트릿배타", Op::TRIT_XOR, 2},
    {"비트부정", Op::TRIT_NOT, 1},
    {"트릿부정", Op::TRIT_NOT, 1},
    {"왼시프트", Op::TSHL, 2},
    {"트릿올림", Op::TSHL, 2},
    {"오른시프트", Op::TSHR, 2},
    {"트릿내림", Op::TSHR, 2},
    {"나머지몫", Op::DIVMOD, 2},
    {"바닥나누기", Op::FLOOR_DIV, 2},
    {"최대공약수", Op::GCD, 2},
    {"최소공배수", Op::LCM, 2},
    {"부호", Op::SIGN, 1},
    {"팩토리얼", Op::FACT, 1},
    {"피보나치", Op::FIB, 1},
    {"소수인가", Op::IS_PRIME, 1},
    {"합계", Op::STAT_SUM, 1},
    {"평균", Op::STAT_AVG, 1},
    {"통계최대", Op::STAT_MAX, 1},
    {"통계최소", Op::STAT_MIN, 1},
    {"중앙값", Op::STAT_MED, 1},
    {"분산", Op::STAT_VAR, 1},
    {"표준편차", Op::STAT_STD, 1},
    {"정규화", Op::STAT_NORM, 2},
    {"내적", Op::STAT_DOT, 3},
    {"순열", Op::PERM, 2},
    {"조합", Op::COMB, 2},
    {"벡터더하기", Op::VEC_ADD, 2},
    {"벡터곱", Op::VEC_MUL, 4},
    {"벡터내적", Op::VEC_DOT, 2},
    {"외적", Op::VEC_CROSS, 3},
    {"벡터길이", Op::VEC_LEN, 1},
    {"벡터정규화", Op::VEC_NORM, 2},
    {"행렬곱", Op::MAT_MUL, 6},
    {"행렬전치", Op::MAT_TRANS, 4},
    {"행렬식", Op::MAT_DET, 2},
    {"선형보간", Op::LERP2, 3},
    {"주소", Op::ADDR, 1},
    {"할당", Op::ALLOC, 1},
    {"해제", Op::FREE, 1},
    {"분산쓰기", Op::SCATTER, 4},
    {"수집읽기", Op::GATHER, 4},
    {"축약", Op::REDUCE, 3},
    {"동기장벽", Op::BARRIER, 1},
    {"축약방사", Op::ALLREDUCE, 4},
    {"읽기", Op::FREADALL, 1},
    {"파일읽어", Op::FREADALL, 1},
    {"파일읽기", Op::FREADALL, 1},
    {"디렉토리생성", Op::MKDIR, 1},
    {"파일목록", Op::LS, 1},
    {"파일삭제", Op::RM, 1},
    {"이름변경", Op::RENAME, 2},
    {"파일복사", Op::CP, 2},
    {"테이블", Op::TABLE, 1},
    {"레코드", Op::RECORD, 2},
    {"압축", Op::COMPRESS, 1},
    {"풀기", Op::DECOMPRESS, 1},
    {"해시_SHA256", Op::SHA256, 1},
    {"SHA256", Op::SHA256, 1},
    {"파일바이트크기", Op::DISK_USAGE, 1},
    {"디스크사용량", Op::DISK_USAGE, 1},
    {"반복자", Op::ITER, 1},
    {"다음", Op::NEXT, 1},
    {"범위", Op::RANGE, 2},
    {"출력값", Op::PRINT, 1},
    {"출력", Op::PRINT, 1},
    {"입력", Op::INPUT, 0},
    {"파일열기", Op::FOPEN, 1},
    {"파일닫기", Op::FCLOSE, 1},
    {"트릿출력", Op::EMIT_T, 1},
    {"큐브출력", Op::EMIT_C, 1},
    {"자동출력", Op::EMIT_AUTO, 1},
    {"데이터출력", Op::EMIT_DATA, 1},
    {"명령출력", Op::EMIT_OP, 1},
    {"글자수", Op::STR_LEN, 1},
    {"문자열비교", Op::STR_CMP, 2},
    {"포함", Op::STR_FIND, 2},
    {"문자열찾기", Op::STR_FIND, 2},
    {"글자", Op::STR_GETC, 2},
    {"코드값", Op::STR_GETC, 2},
    {"부분", Op::STR_SLICE, 3},
    {"문자열출력", Op::STR_PRINT, 1},
    {"화면초기화", Op::FB_INIT, 2},
    {"점찍기", Op::FB_PIXEL, 3},
    {"사각형", Op::FB_RECT, 5},
    {"선긋기", Op::FB_LINE, 5},
    {"글쓰기", Op::FB_TEXT, 4},
    {"점읽기", Op::FB_READ, 2},
    {"화면크기", Op::FB_SIZE, 0},
    {"지우기", Op::FB_CLEAR, 1},
    {"원그리기", Op::FB_CIRCLE, 4},
    {"화면저장", Op::FB_SAVE, 0},
    {"화면보기", Op::FB_SHOW, 0},
    {"창열기", Op::FB_WINDOW, 0},
    {"RGB사각형", Op::FB_RGB_RECT, 7},
    {"둥근사각형", Op::FB_RGB_ROUND, 8},
    {"마우스위치", Op::MOUSE_POS, 0},
    {"마우스클릭", Op::MOUSE_CLICK, 0},
    {"키입력", Op::KEY_PRESSED, 0},
    {"문자열GC", Op::STR_GC, 0},
    {"문자열보호", Op::STR_PROTECT, 0},
    {"문자열통계", Op::STR_STATS, 0},
    {"RGB글쓰기", Op::FB_RGB_TEXT, 7},
    {"굵은선", Op::FB_RGB_LINE, 8},
    {"RGB원", Op::FB_RGB_CIRCLE, 6},
    {"소켓생성", Op::SOCK_NEW, 2},
    {"소켓바인드", Op::SOCK_BIND, 3},
    {"소켓대기", Op::SOCK_LISTEN, 2},
    {"소켓수락", Op::SOCK_ACCEPT, 1},
    {"소켓연결", Op::SOCK_CONNECT, 3},
    {"소켓보내기", Op::SOCK_SEND, 2},
    {"소켓전송", Op::SOCK_SEND, 2},
    {"소켓받기", Op::SOCK_RECV, 2},
    {"소켓수신", Op::SOCK_RECV, 2},
    {"소켓닫기", Op::SOCK_CLOSE, 1},
    {"소켓옵션", Op::SOCK_OPT, 3},
    {"소켓폴링", Op::SOCK_POLL, 2},
    {"소켓버퍼전송", Op::SOCK_SEND_BUF, 2},
    {"소켓버퍼수신", Op::SOCK_RECV_BUF, 2},
    {"소켓논블록", Op::SOCK_NONBLOCK, 1},
    {"소켓상대", Op::SOCK_PEER, 1},
    {"DNS질의", Op::DNS_RESOLVE, 1},
    {"UDP수신", Op::UDP_RECVFROM, 2},
    {"UDP전송", Op::UDP_SENDTO, 3},
    {"버퍼생성", Op::BUF_NEW, 1},
    {"버퍼쓰기", Op::BUF_WRITE, 3},
    {"버퍼읽기", Op::BUF_READ, 3},
    {"버퍼길이", Op::BUF_LEN, 1},
    {"버퍼찾기", Op::BUF_FIND, 2},
    {"버퍼잘라", Op::BUF_SLICE, 3},
    {"버퍼자르기", Op::BUF_SLICE, 3},
    {"버퍼문자열", Op::BUF_TOSTR, 1},
    {"문자열버퍼", Op::BUF_FROMSTR, 1},
    {"버퍼해제", Op::BUF_FREE, 1},
    {"버퍼추가", Op::BUF_APPEND, 2},
    {"음초기화", Op::AUD_INIT, 2},
    {"길이", Op::LEN, 1},
    {"꺼내", Op::INDEX, 2},
    {"원소", Op::INDEX, 2},
    {"추가", Op::APPEND, 2},
    {"정렬", Op::SORT, 1},
    {"뒤집기", Op::REVERSE, 1},
    {"묶기", Op::ZIP, 4},
    {"맵생성", Op::HASH_NEW, 0},
    {"맵넣어", Op::HASH_SET, 3},
    {"맵꺼내", Op::HASH_GET, 2},
    {"음녹음", Op::AUD_RECORD, 1},
    {"음볼륨", Op::AUD_VOLUME, 2},
    {"음량", Op::AUD_VOLUME, 2},
    {"음소거", Op::AUD_MUTE, 1},
    {"샘플링", Op::AUD_SAMPLE, 2},
    {"주파수", Op::AUD_FREQ, 2},
    {"믹싱", Op::AUD_MIX, 2},
    {"필터", Op::AUD_FILTER, 3},
    {"델타", Op::AUD_DELTA, 1},
    {"음파형", Op::AUD_WAVE, 4},
    {"MDCT순변환", Op::AUD_MDCT_FWD, 1},
    {"MDCT역변환", Op::AUD_MDCT_INV, 3},
    {"소멸검사", Op::AUD_VANISH, 3},
    {"희소쓰기", Op::AUD_SPARSE_W, 3},
    {"희소읽기", Op::AUD_SPARSE_R, 2},
    {"다이렉트출력", Op::AUD_MONITOR, 1},
    {"녹음시작", Op::AUD_REC_START, 2},
    {"녹음프레임", Op::AUD_REC_FRAME, 1},
    {"피크검출", Op::AUD_PEAK, 2},
    {"씨앗추출", Op::AUD_SEED, 2},
    {"오버랩합성", Op::AUD_OVERLAP, 2},
    {"녹음정지", Op::AUD_REC_STOP, 1},
    {"음페이드", Op::AUD_FADE, 3},
    {"삼층출력", Op::EMIT_3LAYER, 3},
    {"음리버브", Op::AUD_DELAY, 3},
    {"현재시각", Op::TIME_NOW, 0},
    {"현재시간", Op::TIME_NOW, 0},
    {"밀리초", Op::TIME_MS, 0},
    {"대기밀리", Op::SLEEP_MS, 1},
    {"대기", Op::SLEEP_S, 1},
    {"실행", Op::SPAWN, 1},
    {"키폴링", Op::KEY_POLL, 0},
    {"플러시", Op::FLUSH, 0},
    {"환경변수", Op::ENV_GET, 1},
    {"체계", Op::SYSTEM, 1},
    {"SQL삽입", Op::SQL_INSERT, 2},
    {"SQL생성", Op::SQL_CREATE, 2},
    {"SQL결합", Op::SQL_JOIN, 5},
    {"SQL합집합", Op::SQL_UNION, 4},
    {"SQL교집합", Op::SQL_INTERSECT, 4},
    {"SQL예외", Op::SQL_EXCEPT, 4},
    {"SQL삽입2", Op::SQL_INSERT2, 3},
    {"SQL삭제", Op::SQL_DELETE, 3},
    {"SQL개수", Op::SQL_COUNT, 4},
    {"SQL평균", Op::SQL_AVG, 3},
    {"시스템상한", Op::SYSTEM_CAP, 1},
    {"줄꺼내", Op::STR_LINE, 2},
    {"줄수", Op::STR_LINES, 1},
    {"삼진누산", Op::TMAC, 4},
    {"벡터누산", Op::TMAC, 4},
    {"제로스킵", Op::ZSKP, 2},
    {"벡터합산", Op::ZSKP, 2},
    {"방사전파", Op::RBCS, 3},
    {"벡터방사", Op::RBCS, 3},
    {"삼진벡터", Op::TVEC, 3},
    {"삼진벡터내적", Op::TVEC, 3},
    {"희소행렬곱", Op::SMAT, 6},
    {"희소행렬곱", Op::SMAT, 6},
    {"삼진합성곱", Op::TCONV, 5},
    {"삼진풀링", Op::TPOOL, 4},
    {"HDL강제", Op::HDL_FORCE, 2},
    {"시스템태스크", Op::HDL_SYSTASK, 1},
    {"양방향포트", Op::HDL_INOUT, 1},
    {"HDL_CASEX", Op::HDL_CASEX, 2},
    {"HDL_DEFPARAM", Op::HDL_DEFPARAM, 3},
    {"HDL_GENFOR", Op::HDL_GENFOR, 4},
    {"SV클래스", Op::SV_CLASS, 2},
    {"타입인스턴스", Op::TC_INST, 2},
    {"고차타입", Op::HKT, 2},
    {"타입패밀리", Op::TYPE_FAM, 2},
    {"값타입판별", Op::TYPEOF, 1},
    {"형변환", Op::CAST, 2},
    {"축소", Op::NARROW, 2},
    {"확장", Op::WIDEN, 2},
    {"타입단언", Op::SUBTYPE, 2},
    {"숫자변환", Op::TOINT, 1},
    {"숫자", Op::TOINT, 1},
    {"실수로", Op::TOFLT, 1},
    {"문자열변환", Op::TOSTR, 1},
    {"문자열", Op::TOSTR, 1},
    {"삼진으로", Op::TOTRIT, 1},
    {"타입", Op::TYPE, 1},
    {"타입이름", Op::TYPE, 1},
    {"타입확인", Op::TYPE, 1},
    {"TCP대기", Op::TCP_LISTEN, 1},
    {"TCP수락", Op::TCP_ACCEPT, 1},
    {"TCP읽기", Op::TCP_READ, 2},
    {"TCP쓰기", Op::TCP_WRITE, 2},
    {"TCP닫기", Op::TCP_CLOSE, 1},
    {"로그아웃", Op::AUTH_LOGOUT, 1},
    {"로그인", Op::AUTH_LOGIN2, 2},
    {"방화벽규칙", Op::FIREWALL_RULE, 3},
    {"인증확인", Op::AUTH_SESSION, 1},
    {"서명", Op::SIGN2, 2},
    {"검증", Op::VERIFY, 3},
    {"해시", Op::HASH, 1},
    {"블록체인초기화", Op::BC_INIT, 0},
    {"블록추가", Op::BC_BLOCK, 2},
    {"블록해시", Op::BC_HASH, 1},
    {"메일전송", Op::MAIL_SEND, 3},
    {"블록높이", Op::BC_HEIGHT, 1},
    {"스레드생성", Op::THREAD, 1},
    {"채널생성2", Op::CHANNEL, 1},
    {"채널보내", Op::CH_SEND, 2},
    {"채널받아", Op::CH_RECV, 1},
    {"비동기실행", Op::ASYNC, 1},
    {"기다려", Op::AWAIT, 1},
    {"미래값해결", Op::PROMISE_RESOLVE, 2},
    {"뮤텍스생성", Op::MUTEX, 0},
    {"뮤텍스잠금", Op::MUTEX, 1},
    {"뮤텍스해제", Op::MUTEX_UNLOCK, 1},
    {"잡아", Op::CATCH, 0},
    {"던져", Op::THROW2, 1},
    {"오류생성", Op::ERROR, 1},
    {"양보", Op::YIELD, 1},
    {"토큰화", Op::NLP_TOKENIZE, 1},
    {"유사도", Op::NLP_EMBED, 2},
    {"호출스택", Op::CALLSTACK, 0},
    {"반올림", Op::ROUND, 1},
    {"내림", Op::FLOOR, 1},
    {"올림", Op::CEIL, 1},
    {"루트", Op::SQRT, 1},
    {"절댓값", Op::ABS, 1},
    {"사인", Op::SIN, 1},
    {"코사인", Op::COS, 1},
    {"로그", Op::LOG, 1},
    {"무작위", Op::RANDOM, 0},
    {"파일쓰기", Op::FILE_WRITE, 2},
    {"쓰기", Op::FILE_WRITE, 2},
    {"파일존재", Op::FILE_EXISTS, 1},
    {"파일덧쓰기", Op::FILE_APPEND, 2},
    {"파일추가", Op::FILE_APPEND, 2},
    {"덧쓰기", Op::FILE_APPEND, 2},
    {"현재경로", Op::GETCWD, 0},
    {"큐브생성", Op::CUBE_NEW, 0},
    {"큐브설정", Op::CUBE_SET, 3},
    {"큐브읽기", Op::CUBE_GET, 2},
    {"큐브변환", Op::CUBE_TOINT, 1},
    {"셀저장", Op::CELL_SAVE, 1},
    {"셀불러", Op::CELL_LOAD, 1},
    {"타입검사", Op::TYPECHECK, 2},
    {"반영", Op::REFLECT, 1},
    {"단언", Op::ASSERT, 1},
    {"열거형데이터", Op::ENUM_DATA, 2},
    {"쌍생성", Op::ADT, 2},
    {"합생성", Op::SUM_TYPE, 2},
    {"바인드", Op::MONAD, 2},
    {"파이프", Op::PIPE, 2},
    {"펼침", Op::SPREAD, 2},
    {"자르기", Op::SLICE, 3},
    {"문자열보간", Op::INTERPOLATE, 3},
    {"정규매치", Op::REGEX, 2},
    {"SQL선택", Op::SQL_SELECT, 3},
    {"SQL조건", Op::SQL_WHERE, 4},
    {"SQL갱신", Op::SQL_UPDATE, 4},
    {"셀생성", Op::CELL_NEW, 2},
    {"셀연결", Op::CELL_LINK, 2},
    {"셀읽기", Op::CELL_GET, 2},
    {"셀설정", Op::CELL_SET, 3},
    {"셀이웃", Op::CELL_NEIGHBORS, 1},
    {"셀상태", Op::CELL_STATE, 1},
    {"셀어드밴스", Op::CELL_TRUST, 1},
    {"셀근거", Op::CELL_EVID, 2},
    {"셀결정", Op::CELL_DECIDE, 1},
    {"셀검색", Op::CELL_SEARCH, 2},
    {"셀경로", Op::CELL_PATH, 3},
    {"셀내보내기", Op::CELL_EXPORT, 1},
    {"셀가져오기", Op::CELL_IMPORT, 1},
    {"삼진인코딩", Op::TRIT_ENC, 2},
    {"삼진디코딩", Op::TRIT_DEC, 1},
    {"삼진덧셈", Op::TRIT_ADD, 2},
    {"삼진곱", Op::TRIT_MUL, 2},
    {"삼진부정", Op::TRIT_NEG, 1},
    {"ZTP헤더", Op::TRIT_AND2, 2},
    {"ZTP파싱", Op::TRIT_OR2, 1},
    {"ZTP상태줄", Op::TRIT_CONS, 3},
    {"삼진비교", Op::ISA_ENCODE, 2},
    {"한글인코딩", Op::HANGUL_ENC, 1},
    {"한글디코딩", Op::HANGUL_DEC, 1},
    {"한글슬롯", Op::SLOT81, 1},
    {"글자변환", Op::HANGUL_UTF8, 1},
    {"ISA버전", Op::JS_PROXY, 0},
    {"ISA정보", Op::MACRO, 1},
    {"ISA끝", Op::ANNOTATION, 0},
    {"메모리마커", Op::MEM_MARK, 0},
    {"메모리복원", Op::MEM_RESTORE, 1},
    {"삼각형", Op::FB_RGB_TRI, 12},
    {"파울리", Op::PAULI, 1},
    {"맵힙마커", Op::MAP_MARK, 0},
    {"맵힙복원", Op::MAP_RESTORE, 1},
    {"문자열마크", Op::STR_MARK, 0},
    {"문자열되감기", Op::STR_REWIND, 1},
    {"절단나눗셈", Op::TRUNC_DIV, 2},
    {"정수루트", Op::TRUNC_SQRT, 1},
    {"영상프레임", Op::VID_FRAME, 2},
    {"영상인코딩", Op::VID_ENCODE, 1},
    {"영상디코딩", Op::VID_DECODE, 3},
    {"영상델타", Op::VID_DELTA, 2},
    {"영상모션", Op::VID_MOTION, 2},
    {"영상적용", Op::VID_APPLY, 2},
    {"영상GOP", Op::VID_GOP, 2},
    {"영상탐색", Op::VID_SEEK, 2},
    {"영상블렌드", Op::VID_BLEND, 3},
    {"셀리트릿", Op::VID_BLEND, 1},
    {"영상저장", Op::VID_SAVE, 2},
    {"셀시냅스", Op::VID_SAVE, 2},
    {"포함하나", Op::STR_CONTAINS, 2},
    {"셀통계", Op::STR_CONTAINS, 0},
    {"맵있나", Op::HASH_HAS, 2},
    {"절단나머지", Op::TRUNC_MOD, 2},
    {"문서주석", Op::TRUNC_MOD, 1},
    {"폰트로드", Op::FONT_LOAD, 1},
    {"텍스트폭", Op::TEXT_WIDTH, 3},
    {"폰트높이", Op::FONT_METRICS, 2},
    {"텍스트렌더", Op::TEXT_RENDER, 3},
    {"이미지로드", Op::IMAGE_LOAD, 1},
    {"이미지크기", Op::IMAGE_SIZE, 1},
    {"이미지해제", Op::IMAGE_FREE, 1},
    {"프로세스포크", Op::PROC_FORK, 0},
    {"포크", Op::PROC_FORK, 0},
    {"프로세스실행", Op::PROC_EXEC, 1},
    {"프로세스대기", Op::PROC_WAIT, 1},
    {"프로세스킬", Op::PROC_KILL, 2},
    {"내PID", Op::PROC_PID, 0},
    {"프로세스나감", Op::PROC_EXIT, 1},
    {"시그널등록", Op::SIG_HANDLE, 2},
    {"시그널보내", Op::SIG_RAISE, 1},
    {"시그널마스크", Op::SIG_MASK, 2},
    {"파이프생성", Op::PIPE_CREATE, 0},
    {"파이프읽기", Op::PIPE_READ, 2},
    {"파이프쓰기", Op::PIPE_WRITE, 2},
    {"파이프닫기", Op::PIPE_CLOSE, 1},
    {"PTY열기", Op::PTY_OPEN, 0},
    {"PTY읽기", Op::PTY_READ, 2},
    {"PTY쓰기", Op::PTY_WRITE, 2},
    {"PTY크기", Op::PTY_RESIZE, 3},
    {"프로세스띄워", Op::PROC_SPAWN, 1},
    {"프로세스상태", Op::PROC_STATUS, 1},
    {"환경설정", Op::ENV_SET, 2},
    {"WS업그레이드", Op::WS_UPGRADE, 2},
    {"WS읽기", Op::WS_READ, 1},
    {"WS쓰기", Op::WS_WRITE, 2},
    {"WS닫기", Op::WS_CLOSE, 2},
    {"WS핑", Op::WS_PING, 1},
    {"WS퐁", Op::WS_PONG, 1},
    {"WS바이너리", Op::WS_BINARY, 2},
    {"WS상태", Op::WS_STATUS, 1},
    {"텍스트AA", Op::TEXT_AA, 8},
    {"RGB알파사각형", Op::FB_RGB_RECT_ALPHA, 8},
    {"DOM생성", Op::DOM_CREATE, 1},
    {"DOM요소", Op::DOM_CREATE, 1},
    {"DOM텍스트", Op::DOM_TEXT, 1},
    {"DOM붙이기", Op::DOM_APPEND, 2},
    {"DOM추가", Op::DOM_APPEND, 2},
    {"DOM속성", Op::DOM_SET_ATTR, 3},
    {"DOM조회", Op::DOM_GET_BY_ID, 1},
    {"DOM찾기", Op::DOM_GET_BY_ID, 1},
    {"DOM이벤트", Op::DOM_EVENT, 3},
    {"DOM삭제", Op::DOM_REMOVE, 1},
    {"DOM제거", Op::DOM_REMOVE, 1},
    {"DOM텍스트설정", Op::DOM_SET_TEXT, 2},
    {"DOM내용", Op::DOM_SET_TEXT, 2},
    {"DOMHTML", Op::DOM_SET_HTML, 2},
    {"DOM설정HTML", Op::DOM_SET_HTML, 2},
    {"DOM질의", Op::DOM_QUERY, 1},
    {"TLS연결", Op::TLS_CONNECT, 2},
    {"TLS쓰기", Op::TLS_WRITE, 2},
    {"TLS읽기", Op::TLS_READ, 2},
    {"TLS닫기", Op::TLS_CLOSE, 1},
    {"RGB그림자", Op::FB_RGB_SHADOW, 6},
    {"박스블러그림자", Op::FB_RGB_BOXBLUR_SHADOW, 6},
    {"TLS본문저장", Op::TLS_BODY_SAVE, 3},
    {"벡터글리프", Op::FB_GLYPH_VECTOR, 7},
    {"PTY열어배열", Op::PTY_OPEN_ARR, 0},
    {"이벤트확인", Op::EVT_POLL, 0},
    {"이벤트대기", Op::EVT_WAIT, 0},
    {"이벤트x", Op::EVT_X, 0},
    {"이벤트y", Op::EVT_Y, 0},
    {"다시그리기", Op::REDRAW, 0},
    {"이벤트데이터", Op::EVT_DATA, 0},
    {"벡터729더하기", Op::VEC729_ADD, 4},
    {"벡터729빼기", Op::VEC729_SUB, 4},
    {"벡터729곱", Op::VEC729_SCALE, 4},
    {"벡터729내적", Op::VEC729_DOT, 3},
    {"벡터729거리", Op::VEC729_DIST, 3},
    {"벡터729보간", Op::VEC729_LERP, 5},
    {"벡터729사영", Op::VEC729_PROJ, 4},
    {"행렬729곱", Op::MAT729_MUL, 6},
    {"행렬729전치", Op::MAT729_TRANS, 4},
    {"행렬729식", Op::MAT729_DET, 2},
    {"상분리", Op::PHASE_SPLIT, 2},
    {"상합성", Op::PHASE_MERGE, 3},
    {"상벡터", Op::PHASE_VEC, 5},
    {"큐브729생성", Op::CUBE729_ENCODE, 4},
    {"큐브729분해", Op::CUBE729_DECODE, 1},
    {"큐브729읽기", Op::CUBE729_GET, 2},
    {"큐브729쓰기", Op::CUBE729_SET, 3},
    {"벡터729배치", Op::VEC729_BATCH, 5},
    {"트릿6묶기", Op::TRIT6_PACK, 6},
    {"트릿6풀기", Op::TRIT6_UNPACK, 1},
    {"벡터729크기", Op::VEC729_NORM, 2},
    {"벡터729제한", Op::VEC729_CLAMP, 5},
    {"벡터729변환", Op::VEC729_MAP, 5},
    {"벡터729축약", Op::VEC729_REDUCE, 3},
    {"상가중합", Op::PHASE_WEIGHT, 5},
    {"벡터729합성곱", Op::VEC729_CONV, 5},
    {"버퍼바이트", Op::BUF_SETBYTE, 3},
    {"버퍼바이트읽기", Op::BUF_GETBYTE, 2},
    {"맵키목록", Op::HASH_KEYS, 1},
    {"UDP버퍼수신", Op::UDP_BUF_RECVFROM, 2},
    {"UDP최근발신자", Op::UDP_LAST_FROM, 0},
    {"UDP버퍼전송", Op::UDP_BUF_SENDTO, 3},
    {"파일소켓전송", Op::FILE_SOCKET_SEND, 2},
    {"버퍼파일쓰기", Op::BUF_FILE_WRITE, 2},
    {"버퍼SHA256", Op::BUF_SHA256, 1},
    {"파일소켓범위전송", Op::FILE_SOCKET_SEND_RANGE, 4},
    {"VM흐리게", Op::IMG_BLUR, 4},
    {"VM합성", Op::IMG_COMPOSITE, 6},
    {"VM블렌드", Op::IMG_BLEND, 3},
    {"VM회전", Op::IMG_ROTATE, 4},
    {"VM스케일", Op::IMG_SCALE, 5},
    {"VM채우기", Op::IMG_FILL, 7},
    {"VM히스토그램", Op::IMG_HISTOGRAM, 3},
    {"VM임계값", Op::IMG_THRESHOLD, 4},
    {"VM반전", Op::IMG_INVERT, 3},
    {"VM그레이", Op::IMG_GRAYSCALE, 3},
    {"VM알파합성", Op::IMG_ALPHA_OVER, 4},
    {"파일대화", Op::FILE_DIALOG, 1},
    {"클립복사", Op::CLIP_COPY, 1},
    {"클립붙여넣기", Op::CLIP_PASTE, 0},
    {"버퍼파일읽기", Op::BUF_FILE_READ, 1},
    {"사전생성", Op::NDICT_NEW, 0},
    {"사전넣어", Op::NDICT_SET, 3},
    {"사전꺼내", Op::NDICT_GET, 2},
    {"사전있나", Op::NDICT_HAS, 2},
    {"사전크기", Op::NDICT_SIZE, 1},
    {"사전파일적재", Op::NDICT_LOAD_PSV, 3},
    {"음재생", Op::AUD_PLAY2, 1},
    {"음저장", Op::AUD_SAVE2, 2},
    {"음샘플", Op::AUD_SAMPLE_W, 3},
    {"음톤", Op::AUD_TONE2, 3},
    {"음계", Op::AUD_NOTE2, 3},
    {"음해제", Op::AUD_FREE2, 1},
    {"음길이", Op::AUD_LEN2, 1},
    {"음레이트", Op::AUD_RATE2, 1},
    {"음믹스", Op::AUD_MIX2, 4},
    {"양자행합G", Op::QROWSUM_G, 5},
    {"양자열게이트", Op::QCOLGATE, 7},
    {"양자행복사영", Op::QROWMOVE, 5},
    {"배열채움", Op::ARR_FILL, 3},
    {"양자열스캔", Op::QCOLSCAN, 4},
    {"양자팩게이트", Op::QPK_GATE, 8},
    {"양자팩행합G", Op::QPK_ROWSUM_G, 5},
    {"양자팩열스캔", Op::QPK_COLSCAN, 5},
    {"양자팩비트", Op::QPK_BIT, 5},
    {"양자팩행복사영", Op::QPK_ROWMOVE, 5},
    {"키큐", Op::KEY_DEQUEUE, 0},
    {"텍스트큐", Op::TEXT_DEQUEUE, 0},
    {"조합텍스트", Op::MARKED_TEXT, 0},
    {"화면제출", Op::FB_PRESENT, 0},
    {"양자팩배치게이트", Op::QPK_BATCH, 7},
    {"상벡초기화", Op::SV_INIT, 1},
    {"상벡게이트", Op::SV_GATE, 3},
    {"상벡측정", Op::SV_MEASURE, 1},
    {"상벡확률", Op::SV_PROB, 1},
    {"양자프레임샘플", Op::QFRAME_SAMPLE, 7},
    {"상벡확장", Op::SV_GATE_EXT, 4},
    {"상벡오라클", Op::SV_ORACLE, 2},
    {"상벡확산", Op::SV_DIFFUSE, 1},
    {"상벡상위", Op::SV_TOP, 2},
    {"네이티브양자초기화", Op::QN_INIT, 1},
    {"네이티브양자게이트", Op::QN_GATE, 3},
    {"네이티브양자배치", Op::QN_BATCH, 2},
    {"네이티브양자측정", Op::QN_MEASURE, 2},
    {"MPS초기화", Op::MPS_INIT, 2},
    {"MPS게이트", Op::MPS_GATE, 2},
    {"MPS정준화", Op::MPS_CANON, 1},
    {"MPS표본", Op::MPS_SAMPLE, 1},
    {"MPS결합차원", Op::MPS_BOND, 1},
    {"MPS지식적재", Op::MPS_LOAD, 4},
    {"상벡배치", Op::SV_BATCH, 2},
    {"양자룰스캔", Op::QRULE_SCAN, 5},
    {"네이티브양자비트", Op::QN_BIT, 3},
    {"네이티브양자위상", Op::QN_PHASE, 1},
    {"큐트리트열게이트", Op::QUTRIT_COLGATE, 7},
    {"큐트리트행곱", Op::QUTRIT_ROWMUL, 5},
    {"큐트리트열스캔", Op::QUTRIT_COLSCAN, 4},
    {"큐트리트내적", Op::QUTRIT_DOT, 5},
    {"양자전치초기화", Op::QT_INIT, 1},
    {"양자전치배치", Op::QT_BATCH, 2},
    {"양자전치동기화", Op::QT_SYNC, 1},
    {"확장양자초기화", Op::QX_INIT, 1},
    {"확장양자게이트", Op::QX_GATE, 3},
    {"확장양자T", Op::QX_T, 2},
    {"확장양자P1", Op::QX_P1, 1},
    {"확장양자통계", Op::QX_STAT, 1},
    {"확장양자측정", Op::QX_MEASURE, 1},
    {"상태내보내기", Op::QSTATE_EXPORT, 1},
    {"상태가져오기", Op::QSTATE_IMPORT, 1},
    {"다항곱음순환", Op::POLY_MUL_NEGACYCLIC, 5},
    {"계수필드", Op::COEF_FIELD, 3},
    {"다항곱NTT", Op::POLY_MUL_NTT, 6},
    {"표준입력저장", Op::STDIN_SAVE, 1},
    {"실행인자", Op::PROG_ARGV, 1},
    {"실행인자수", Op::PROG_ARGC, 0},
    {"문자열찾기뒤", Op::STR_FIND_FROM, 3},
    {"파일줄읽기", Op::FILE_READ_LINES, 1},
    {"엣지파일읽기", WordOp::past(1), 2},
    {"개념색인", WordOp::past(2), 2},
    {"개념이름", WordOp::past(3), 2},
    {"진폭증폭", WordOp::past(4), 6},
    {"BFS경로", WordOp::past(5), 5},
    {"개념추출", WordOp::past(6), 2},
    {},
};

// The words of __sys__, in table order. A word may carry another opcode here than in builtins:
// 대기 is SLEEP_MS here and SLEEP_S there.
const SysCallEntry sys_calls[] = {
    {"파일열기", Op::FOPEN, -1},
    {"파일닫기", Op::FCLOSE, -1},
    {"파일읽기바이트", Op::GETC_F, -1},
    {"파일쓰기바이트", Op::PUTC_F, -1},
    {"파일읽기", Op::FILE_READ, -1},
    {"파일쓰기", Op::FILE_WRITE, -1},
    {"파일추가", Op::FILE_APPEND, -1},
    {"파일줄읽기", Op::STR_LINE, -1},
    {"파일존재", Op::FILE_EXISTS, -1},
    {"파일생성", Op::CREATE, -1},
    {"파일삭제", Op::RM, -1},
    {"파일이동", Op::MV, -1},
    {"디렉토리생성", Op::MKDIR, -1},
    {"디렉토리목록", Op::LS, -1},
    {"절대경로", Op::PATH, -1},
    {"테이블생성", Op::TABLE, -1},
    {"레코드삽입", Op::RECORD, -1},
    {"질의", Op::QUERY, -1},
    {"검색", Op::SEARCH, -1},
    {"정렬", Op::SORT, -1},
    {"해시맵생성", Op::HASH_NEW, -1},
    {"블룸필터생성", Op::BLOOM, -1},
    {"트랜잭션시작", Op::TRANSACT, 0},
    {"트랜잭션커밋", Op::TRANSACT, 1},
    {"트랜잭션롤백", Op::TRANSACT, 2},
    {"압축", Op::COMPRESS, -1},
    {"해제", Op::DECOMPRESS, -1},
    {"직렬화", Op::SERIALIZE, -1},
    {"역직렬화", Op::DESERIALIZE, -1},
    {"서버열기", Op::TCP_LISTEN, -1},
    {"소켓생성", Op::SOCK_NEW, -1},
    {"바인드", Op::SOCK_BIND, -1},
    {"수신대기", Op::SOCK_LISTEN, -1},
    {"수락", Op::SOCK_ACCEPT, -1},
    {"연결", Op::SOCK_CONNECT, -1},
    {"전송", Op::SOCK_SEND, -1},
    {"수신", Op::SOCK_RECV, -1},
    {"연결닫기", Op::SOCK_CLOSE, -1},
    {"포트열기", Op::TCP_LISTEN, -1},
    {"대기", Op::SLEEP_MS, -1},
    {"스레드생성", Op::THREAD, -1},
    {"뮤텍스생성", Op::MUTEX, -1},
    {"뮤텍스잠금", Op::MUTEX, -1},
    {"뮤텍스해제", Op::MUTEX_UNLOCK, -1},
    {"채널생성", Op::CHANNEL, -1},
    {"비동기실행", Op::ASYNC, -1},
    {"원자적읽기", Op::ATOMIC, -1},
    {"원자적쓰기", Op::STORE, -1},
    {"원자적CAS", Op::ATOMIC, -1},
    {"프로미스생성", Op::PROMISE_RESOLVE, -1},
    {"인증", Op::AUTH_LOGIN, -1},
    {"토큰생성", Op::AUTH_LOGIN, -1},
    {"토큰검증", Op::AUTH_VERIFY, -1},
    {"토큰갱신", Op::AUTH_VERIFY, -1},
    {"세션시작", Op::AUTH_LOGIN2, -1},
    {"세션조회", Op::AUTH_SESSION, -1},
    {"세션종료", Op::AUTH_LOGOUT, -1},
    {"권한확인", Op::AUTH_VERIFY, -1},
    {"암호화", Op::ENCRYPT, -1},
    {"복호화", Op::UNLOCK, -1},
    {"해시", Op::HASH, -1},
    {"솔트생성", Op::SALT, -1},
    {"서명", Op::SIGN2, -1},
    {"서명검증", Op::VERIFY, -1},
    {"블록생성", Op::BC_SMART, -1},
    {"지갑생성", Op::HASH_NEW, -1},
    {"지갑가져오기", Op::HASH_GET, -1},
    {"합의", Op::TRIT_CONS, -1},
    {"구독", Op::SOCK_RECV, -1},
    {"발행", Op::PKG_PUBLISH, -1},
    {"WS업그레이드", Op::WS_UPGRADE, -1},
    {"WS전송", Op::WS_WRITE, -1},
    {"WS수신", Op::WS_READ, -1},
    {"WS닫기", Op::WS_CLOSE, -1},
    {"WS브로드캐스트", Op::WS_WRITE, -1},
    {"HTTP요청파싱", Op::STR_LINE, -1},
    {"HTTP본문읽기", Op::FILE_READ, -1},
    {"HTTP응답전송", Op::SOCK_SEND, -1},
    {"HTTP헤더설정", Op::HASH_SET, -1},
    {"REST등록", Op::HASH_SET, -1},
    {"라우트등록", Op::HASH_SET, -1},
    {"쿠키읽기", Op::HASH_GET, -1},
    {"쿠키쓰기", Op::HASH_SET, -1},
    {},
};

namespace {

// A __sys__ word is compared on at most this many bytes, as every stored name is.
constexpr int32_t SYS_WORD_BYTES = 255;
// 무작위 without arguments draws from 0 up to this bound, not including it.
constexpr int64_t RANDOM_DEFAULT_BOUND = 32768;

// Whether a second value lies under the top, for the opcodes whose result count depends on the
// outcome.
enum ExtraValue : int8_t {
  // The number of values is known at compile time, so plain POPs can drop them.
  EXTRA_NONE,
  // The test has to run in the compiled program, because whether the value was found is not known
  // here; emit_extra_drop writes that test.
  EXTRA_IF_ONE,            // under a top of 1 (a value and its found flag)
  // The mirror case: here one particular top means that nothing lies under it, so the jump in
  // emit_extra_drop has the opposite sense.
  EXTRA_UNLESS_MINUS_ONE,  // under any top but -1 (a match's start under its length)
};

// The opcode takes as many values as a count among its operands says.
constexpr int8_t OPERANDS_ANY = -1;

// What the opcode of a built-in word leaves on the stack.
struct WordResults {
  // Carried along for reference; the count in finish_word_call is worked out from the other
  // fields.
  int32_t opcode;
  int8_t operands;  // arguments it takes; further arguments stay under its values
  int8_t values;    // values it pushes; with an extra value, the larger count
  ExtraValue extra = EXTRA_NONE;
  // Its operands stay on the stack, rearranged, under what it pushes: arguments given for them
  // are values the call leaves.
  bool keeps_operands = false;
};

// What the opcode of a word leaves, from the opcode table's stack effect. THREAD and CORO_RESUME
// are left to the opcode: they call a function, whose return value is theirs. The word tables'
// numbers past the machine's run nothing and leave nothing.
WordResults results_of(int32_t op) {
  // Both range tests come before opcode_info, which is asked only about numbers from 0 to
  // OPCODE_MAX. With 0 operands, each argument counts as left over: 진폭증폭 called with six arguments
  // gets a 0 pushed on top and is recorded as leaving 7 values.
  if (op > OPCODE_MAX) return WordResults{op, 0, 0};
  // A negative number can come from __내장__, whose number is typed by the programmer. It is counted
  // as taking whatever it is given and leaving one value.
  if (op < 0) return WordResults{op, OPERANDS_ANY, 1};
  StackEffect e = opcode_info(op).effect;
  switch (e.kind) {
    case Results::PLAIN:
      // The table's two counts carry over unchanged: an effect that takes 2 and leaves 1 becomes
      // operands 2, values 1.
      return WordResults{op, e.taken, e.left};
    case Results::KEEPS:
      // The table's left count includes the operands that stay, so they are subtracted to get only
      // what is new. An effect of 1 taken and 2 left gives values 1; 2 taken and 2 left gives
      // values 0, after which finish_word_call pushes a 0. The arguments themselves are added back
      // by arguments_left.
      return WordResults{op, e.taken, static_cast<int8_t>(e.left - e.taken), EXTRA_NONE, true};
    case Results::IF_ONE:
      // The table's left count goes in as the larger of the two outcomes; emit_statement_drop
      // relies on that when it subtracts 2 for the conditional drop.
      return WordResults{op, e.taken, e.left, EXTRA_IF_ONE};
    case Results::UNLESS_NEG:
      return WordResults{op, e.taken, e.left, EXTRA_UNLESS_MINUS_ONE};
    // No fixed count can be given for these, so they share the answer for unknown numbers below:
    // all arguments taken, one value left.
    case Results::DECIDED:
      break;
  }
  return WordResults{op, OPERANDS_ANY, 1};
}

// The values of the built-in call whose code ends at end; a statement whose expression ends
// there drops these instead of one value.
struct CallValues {
  // No code position equals -1, so before the first recorded call a statement drops a single
  // value.
  int32_t end = -1;
  // For an opcode that takes 1 and leaves 1, called with three arguments, this is 3: two arguments
  // that were not taken and the result above them.
  int32_t count = 1;  // values on the stack, arguments left over included
  ExtraValue extra = EXTRA_NONE;
};
// Shared by all the compile functions here and overwritten by each call that records itself, so in
// nested calls the outer one, finished last, wins. It is not cleared between statements; the
// position tests in emit_statement_drop are what keep an old record from being used.
CallValues last_call;

// Arguments that stay on the stack besides what the opcode pushes: those beyond its operands,
// or all of them when it puts its operands back.
int32_t arguments_left(const WordResults& r, int32_t argc) {
  // The operands are still on the stack after the opcode, so each argument counts, whatever the
  // opcode's own operand count is.
  if (r.keeps_operands) return argc;
  // With fewer arguments than operands the opcode draws the rest from values that were already on
  // the stack; those are not this call's, so the result is 0 and not a negative number.
  if (r.operands == OPERANDS_ANY || argc <= r.operands) return 0;
  // The opcode works from the top, so the surplus is the earliest arguments: 5 arguments for 2
  // operands leave the first 3 in place.
  return argc - r.operands;
}

// Runs after a word's opcode. An opcode that pushes nothing is followed by [0], so that every
// call has a value and a statement's drop removes that instead of a value of the code around it.
void finish_word_call(int32_t op, int32_t argc) {
  WordResults r = results_of(op);
  // This cell has to be appended before code_pos is recorded below, or the recorded end would lie
  // one cell short and emit_statement_drop would not recognise the call.
  if (r.values == 0) buf_emit_data(0);
  // argc counts what the call put on the stack for the opcode, so callers add values they pushed
  // themselves when the opcode takes them, as compile_sys_call does with a subcode.
  int32_t leftover = arguments_left(r, argc);
  // The pushed 0 counts as one value, so a call that leaves nothing of its own still records at
  // least 1.
  last_call = CallValues{code_pos, leftover + (r.values > 0 ? r.values : 1), r.extra};
}

// Drops the top and, when the top says it is there, the value under it.
void emit_extra_drop(ExtraValue extra) {
  // The caller has ruled out EXTRA_NONE; anything other than EXTRA_IF_ONE is treated here as the
  // -1 case.
  bool if_one = extra == EXTRA_IF_ONE;
  buf_emit_data(if_one ? 1 : -1);
  // The comparison uses up the top itself, so the flag or length is already gone when the jump is
  // reached, and only the value under it is left to decide about.
  buf_emit_op(Op::EQ);
  // The jump target is a data cell pushed before the jump opcode. Its value is not known yet, so a
  // placeholder is written and its position kept for buf_patch.
  int32_t done = buf_emit_placeholder();
  // The jump skips the POP when there is no second value. For a found flag that is when the
  // comparison with 1 fails, for a match length when the comparison with -1 holds. Swapping the
  // two would pop a value belonging to the surrounding code.
  buf_emit_op(if_one ? Op::JMPIFN : Op::JMPIF);
  buf_emit_op(Op::POP);
  // Both ways meet here at the same stack height, with the top and any value under it removed, so
  // the code that follows need not know which was taken.
  buf_patch(done, code_pos);
}

// Compiles the first argument and then, each after its ",", the others of a word of args
// arguments; the ")" is left to the caller.
void compile_fixed_args(int32_t args) {
  // The first argument is compiled unconditionally, so args has to be at least 1; the words that
  // use this take one to three.
  parse_expr();
  for (int32_t i = 1; i < args; ++i) {
    expect(TK_COMMA, ",");
    parse_expr();
  }
}

// Compiles the arguments up to the ")" and consumes it; returns how many there were.
int32_t compile_arg_list() {
  // The list parser stops at the closing token it is given, and the ")" is then consumed here. The
  // count is needed at compile time, because compile_group writes it into the code as a value.
  int32_t n = parse_expr_list(TK_RPAREN);
  expect(TK_RPAREN, ")");
  return n;
}

// Compiles "," expression pairs while a "," follows; returns how many.
int32_t compile_trailing_args() {
  int32_t n = 0;
  // The caller has already dealt with the first argument, so the loop starts at a "," or does
  // nothing and returns 0. The count excludes that first argument: compile_random adds 1 for it,
  // while __내장__ and __sys__ do not, since their first argument is not a value on the stack.
  for (; cur().kind == TK_COMMA; ++n) {
    advance();
    parse_expr();
  }
  return n;
}

// One cell of a word's fixed sequence: an opcode when is_op is set, otherwise a number to push.
// The flag is needed because an opcode number and a pushed number can be the same integer.
struct Cell {
  bool is_op;
  int64_t value;
};
// This and data below are constexpr so that the sequences in fixed_words can be written as
// readable constants.
constexpr Cell op(Op o) { return Cell{true, op_num(o)}; }
constexpr Cell data(int64_t v) { return Cell{false, v}; }

// Sends the cell to the emitter for its kind; the cast is sound for opcodes because op fills the
// value from an opcode number.
void emit_cell(const Cell& c) {
  if (c.is_op) {
    buf_emit_op(static_cast<int32_t>(c.value));
  } else {
    buf_emit_data(c.value);
  }
}

// The longest sequence in fixed_words, that of 글자, has exactly this many cells. A longer one does
// not compile until this is raised.
constexpr int32_t TAIL_MAX = 4;

// A special word with a fixed number of arguments and a fixed sequence after them.
struct FixedWord {
  const char* name;
  // Arguments written in the source, not operands of the last opcode: 글자 takes 2 while its
  // STR_SLICE works on 3 values, the third made by the sequence itself.
  int32_t args;
  // The last cell in use has to be an opcode, because compile_fixed_word and special_word_info
  // both read its value as the word's opcode number.
  Cell tail[TAIL_MAX];
  // Unused cells are zero-filled, and a zero cell means "push 0", so the length has to match the
  // list; counting too many would append stray zeros.
  int32_t tail_len;
  // At most tail_len. Only 코드값 uses it, with 1: its index 0 is appended right after the argument,
  // and STR_GETC follows the ")".
  int32_t before_close;  // cells of the tail appended before the ")" is required
};

// The arguments are on the stack in source order when a sequence starts. For 글자 with s and i, the
// stack goes from s i to s i i with DUP and to s i i+1 with the addition, so STR_SLICE gets the
// bounds i and i+1 and cuts out one character. 저장 and 메모리쓰기 need SWAP because STORE wants its two
// operands in the opposite order to the source. These rows are searched before special_words.
const FixedWord fixed_words[] = {
    {"없나", 1, {data(NONE_VALUE), op(Op::EQ)}, 2, 0},
    {"부분", 3, {op(Op::STR_SLICE)}, 1, 0},
    {"글자", 2, {op(Op::DUP), data(1), op(Op::ADD), op(Op::STR_SLICE)}, 4, 0},
    {"설정", 3, {op(Op::ARRAY_SET)}, 1, 0},
    {"저장", 2, {op(Op::SWAP), op(Op::STORE)}, 2, 0},
    {"메모리쓰기", 2, {op(Op::SWAP), op(Op::STORE)}, 2, 0},
    {"불러", 1, {op(Op::LOAD)}, 1, 0},
    {"메모리읽기", 1, {op(Op::LOAD)}, 1, 0},
    {"코드값", 1, {data(0), op(Op::STR_GETC)}, 2, 1},
    {"쓰기", 2, {op(Op::FILE_WRITE)}, 1, 0},
    {"덧쓰기", 2, {op(Op::FILE_APPEND)}, 1, 0},
};

// fixed-word -> word "(" expression { "," expression } ")", as many as the word takes.
void compile_fixed_word(const FixedWord& w) {
  // The count comes from the table and not from the source, so a call with too few or too many
  // arguments is caught by expect, at the missing "," or ")".
  compile_fixed_args(w.args);
  for (int32_t k = 0; k < w.before_close; ++k) emit_cell(w.tail[k]);
  expect(TK_RPAREN, ")");
  for (int32_t k = w.before_close; k < w.tail_len; ++k) emit_cell(w.tail[k]);
  // The last opcode settles what the whole sequence leaves. Passing the source argument count is
  // enough: it does not exceed what that opcode takes, so no argument is counted as left over, and
  // values added by the sequence are not mistaken for arguments.
  finish_word_call(static_cast<int32_t>(w.tail[w.tail_len - 1].value), w.args);
}

// 유닛 "(" ")": the value 0.
void compile_unit(int32_t) {
  // Nothing is recorded in last_call. The 0 below moves code_pos past any earlier record, so a
  // statement drops exactly this one value.
  expect(TK_RPAREN, ")");
  buf_emit_data(0);
}

// group -> word "(" [ expression { "," expression } ] ")": the values, their count, then the
// opcode that moves them into a heap block. The word's value is the block's address alone:
// PRODUCT_T's count above it is dropped.
void compile_group(int32_t group_op) {
  int32_t n = compile_arg_list();
  // The count goes on top of the values, where the opcode finds it and learns how many lie
  // beneath: three arguments a, b, c give a b c 3. With no arguments it is 0.
  buf_emit_data(n);
  buf_emit_op(group_op);
  if (group_op == op_num(Op::PRODUCT_T)) buf_emit_op(Op::POP);
  // Recorded by hand instead of through finish_word_call, because the number of values taken
  // varies from call to call and the POP above changes what is left. Whatever the argument count,
  // one address remains.
  last_call = CallValues{code_pos, 1, EXTRA_NONE};
}

// 정규식일치 "(" text "," pattern ")": REGEX leaves the start and the length of a match, or -1
// alone; the sequence turns either into one truth value.
void compile_regex_match(int32_t) {
  compile_fixed_args(2);
  expect(TK_RPAREN, ")");
  buf_emit_op(Op::REGEX);
  // The copy is what gets compared, so the original top survives the test: on a match the stack is
  // start, length, and otherwise just -1.
  buf_emit_op(Op::DUP);
  buf_emit_data(-1);
  buf_emit_op(Op::EQ);
  int32_t no_match = buf_emit_placeholder();
  // Taken when nothing matched, with the -1 still on the stack; that -1 then serves as the result.
  buf_emit_op(Op::JMPIF);
  // These two POPs remove the length and the start, and the 1 pushed next takes their place. They
  // are reached only on a match, since without one there is a single value.
  buf_emit_op(Op::POP);
  buf_emit_op(Op::POP);
  buf_emit_data(1);
  int32_t matched = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  // Both addresses are the end of the sequence, and each way arrives there with one value: -1
  // without a match, 1 with one. A statement's default single drop therefore fits, and last_call
  // is left alone.
  buf_patch(no_match, code_pos);
  buf_patch(matched, code_pos);
}

// 무작위 "(" [ expression { "," expression } ] ")": no bound draws below 32768, one bound n
// draws from 0 below n, two draw from the first below the second.
void compile_random(int32_t) {
  // The empty list is handled first because parse_expr needs an expression to start on. Both
  // bounds are pushed here, in the order RANDOM expects: the lower, then the upper.
  if (cur().kind == TK_RPAREN) {
    advance();
    buf_emit_data(0);
    buf_emit_data(RANDOM_DEFAULT_BOUND);
    buf_emit_op(Op::RANDOM);
    return;
  }
  parse_expr();
  int32_t argc = 1 + compile_trailing_args();
  expect(TK_RPAREN, ")");
  // The single bound is already on the stack when its count becomes known, so the lower bound goes
  // on after it and SWAP puts the pair in order: for a bound of 6, the stack goes 6, then 6 0,
  // then 0 6.
  if (argc == 1) {
    buf_emit_data(0);
    buf_emit_op(Op::SWAP);
  }
  buf_emit_op(Op::RANDOM);
  // With one argument the 0 pushed above is an operand too, hence 2. More arguments are passed on
  // as counted, so any that RANDOM does not take are included in the statement's drop.
  finish_word_call(op_num(Op::RANDOM), argc > 1 ? argc : 2);
}

// The leading decimal integer of a number token's text (12.5 gives 12), kept within 32 bits.
int32_t leading_integer(const char* s) {
  // Only a leading "-" negates; a "+" is skipped below. Text without digits after the sign gives
  // 0.
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    // Clamping after each digit keeps v small enough for the next step: the largest product is
    // 2147483647 * 10 + 9, well within 64 bits. Once at the limit, further digits leave it there.
    // The negative side stops at -2147483647, because the sign is applied afterwards.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(neg ? -v : v);
}

// __내장__ "(" number { "," expression } ")": the expressions are the operands of the opcode
// the number names, which is emitted as it is.
void compile_raw_opcode(int32_t) {
  // The opcode has to be known while compiling, so only a literal number will do, not an
  // expression. On an error, nothing is consumed or emitted, and parsing goes on from the same
  // token.
  if (cur().kind != TK_NUMBER) {
    fprintf(stderr, "줄(line) %d: __내장__: 첫 인자는 opcode 번호\n", cur().line);
    ++error_count;
    return;
  }
  // Read before advance, which moves cur() on to the next token.
  int32_t n = leading_integer(cur().text);
  advance();
  int32_t argc = compile_trailing_args();
  expect(TK_RPAREN, ")");
  buf_emit_op(n);
  // The number is not an argument, so argc covers only the expressions after it. results_of
  // accepts any integer, including those outside the opcode table, so the bookkeeping works for
  // whatever was typed.
  finish_word_call(n, argc);
}

// A word of the __sys__ table that does not exist: its arguments stay, and 0 stands for it.
void emit_unknown_sys_word(const char* word, int32_t argc) {
  // Only a message: error_count is not raised, unlike for a first argument that is not a string.
  fprintf(stderr, "줄(line) %d: __sys__: 미지원 '%s' (NOP)\n", cur().line, word);
  buf_emit_data(0);
  // The arguments were compiled before the word was given up on, so they are counted with the 0:
  // after two arguments a statement drops three values.
  last_call = CallValues{code_pos, argc + 1, EXTRA_NONE};
}

// __sys__ "(" string { "," expression } ")": the string names a row of the __sys__ table,
// whose subcode, when it has one, goes before the operands.
void compile_sys_call(int32_t) {
  if (cur().kind != TK_STRING) {
    fprintf(stderr, "줄(line) %d: __sys__: 첫 인자는 문자열\n", cur().line);
    ++error_count;
    return;
  }
  char word[SYS_WORD_BYTES + 1];
  // The token gives its length in ival, and the text is copied by that length, cut at 255 bytes so
  // that the terminating zero still fits in the array. The copy also keeps the word available
  // after advance, for the message about an unknown word.
  int64_t len = cur().ival < SYS_WORD_BYTES ? cur().ival : SYS_WORD_BYTES;
  memcpy(word, cur().text, static_cast<size_t>(len));
  word[len] = 0;
  advance();
  int row = sys_call_lookup(word);
  // A negative subcode in the table means there is none, while 0 is a real one, used by 트랜잭션시작.
  // The row test comes first so that an unknown word does not index the table with -1.
  bool sub = row >= 0 && sys_calls[row].subcode >= 0;
  // The row has to be looked up before the arguments are compiled, because the subcode lies
  // beneath them on the stack: 트랜잭션커밋 pushes 1 before any operand.
  if (sub) buf_emit_data(sys_calls[row].subcode);
  int32_t argc = compile_trailing_args();
  expect(TK_RPAREN, ")");
  // Checked only after the arguments and the ")" have been consumed, so an unknown word leaves the
  // parser at the same place as a known one.
  if (row < 0) {
    emit_unknown_sys_word(word, argc);
    return;
  }
  buf_emit_op(sys_calls[row].opcode);
  // The subcode was pushed for the opcode like an argument, so it is counted as one; 트랜잭션커밋
  // without operands passes 1.
  finish_word_call(sys_calls[row].opcode, argc + (sub ? 1 : 0));
}

// A special word whose shape is its own; variants share one function through param.
struct SpecialWord {
  const char* name;
  // Called with the "(" consumed; on a well-formed call it consumes everything through the ")".
  void (*compile)(int32_t param);
  // Used only by compile_group, which serves two words and takes from it the opcode to emit; the
  // other functions ignore it.
  int32_t param;
};

const SpecialWord special_words[] = {
    {"유닛", compile_unit, 0},
    {"튜플생성", compile_group, op_num(Op::TUPLE)},
    {"곱타입생성", compile_group, op_num(Op::PRODUCT_T)},
    {"정규식일치", compile_regex_match, 0},
    {"__내장__", compile_raw_opcode, 0},
    {"__sys__", compile_sys_call, 0},
    {"무작위", compile_random, 0},
};

}  // namespace

// A linear search in which the first row with the name wins, so a later row with the same name has
// no effect here. Returns the row for emit_builtin_call, or -1.
int builtin_lookup(const char* name) {
  for (int i = 0; builtins[i].name; ++i) {
    if (strcmp(builtins[i].name, name) == 0) return i;
  }
  return -1;
}

// Several words can share an opcode, and the first in table order stands for it: STORE gives the
// row of 메모리쓰기, not 저장. Reordering the rows of one opcode changes the answer.
int builtin_for_opcode(int32_t opcode) {
  for (int i = 0; builtins[i].name; ++i) {
    if (builtins[i].opcode == opcode) return i;
  }
  return -1;
}

// Kept apart from builtin_lookup because the same word can mean something else here: 해제 is
// DECOMPRESS in this table and FREE in the other. Returns a row of sys_calls or -1.
int sys_call_lookup(const char* name) {
  for (int i = 0; sys_calls[i].name; ++i) {
    if (strcmp(sys_calls[i].name, name) == 0) return i;
  }
  return -1;
}

// Numbers the two special-word tables as one list, fixed_words first. With 11 and 7 rows, 0 to 10
// are fixed words, 12 is 튜플생성, and 18 gives the null name, so a caller can count up from 0 until
// the name is null.
SpecialWordInfo special_word_info(int i) {
  constexpr int fixed = static_cast<int>(sizeof fixed_words / sizeof fixed_words[0]);
  constexpr int own = static_cast<int>(sizeof special_words / sizeof special_words[0]);
  if (i >= 0 && i < fixed) {
    const FixedWord& w = fixed_words[i];
    // The opcode reported is the last of the sequence, the one that gives the word its result:
    // STR_SLICE for 글자, EQ for 없나.
    return {w.name, w.args, static_cast<int32_t>(w.tail[w.tail_len - 1].value)};
  }
  if (i >= fixed && i < fixed + own) {
    const SpecialWord& w = special_words[i - fixed];
    // An argument count of -1 says that the word parses its own list. param is an opcode only for
    // compile_group; the 0 in the other rows is a filler, so -1 is reported in its place.
    return {w.name, -1, w.compile == compile_group ? w.param : -1};
  }
  return {nullptr, 0, 0};
}

// Returns false with nothing consumed or emitted when the name is in neither table, so the caller
// can go on to treat it as an ordinary word. True means that the name was recognised, even if its
// arguments were reported as wrong.
bool parse_special_call(const char* name) {
  for (const FixedWord& w : fixed_words) {
    if (strcmp(w.name, name) != 0) continue;
    compile_fixed_word(w);
    return true;
  }
  for (const SpecialWord& w : special_words) {
    if (strcmp(w.name, name) != 0) continue;
    w.compile(w.param);
    return true;
  }
  return false;
}

// row has to be a valid index, so a -1 from builtin_lookup must be handled before the call. The
// arguments are already on the stack, and argc says how many.
void emit_builtin_call(int row, int32_t argc, int32_t line) {
  const BuiltinEntry& b = builtins[row];
  // A mismatch only warns, and the opcode is emitted all the same. The table's arity serves this
  // message alone; what the call leaves is worked out from the opcode's stack effect and the real
  // argc.
  if (call_site_arity_on() && argc != b.arity) warn_arity(b.name, b.arity, argc, line);
  buf_emit_op(b.opcode);
  finish_word_call(b.opcode, argc);
}

// Clears the stack after an expression used as a statement; start is the code position where that
// expression began. A count that is off by one would let the stack grow with each pass of a loop,
// or remove a value of the surrounding code.
void emit_statement_drop(int32_t start) {
  // The first test holds only when the call was the last thing compiled: in a call followed by an
  // addition, the end lies before code_pos and the single result is dropped. The second rejects a
  // record from before this statement, which would match if the statement had added no code.
  bool from_call = last_call.end == code_pos && last_call.end > start;
  int32_t pops = from_call ? last_call.count : 1;
  if (from_call && last_call.extra != EXTRA_NONE) {
    // This has to come before the plain POPs, since the flag or length it tests is on the very top
    // of the stack.
    emit_extra_drop(last_call.extra);
    // The conditional drop covers the top and the possible value under it, which count includes as
    // two. A lookup with one argument left over has a count of 3, so one POP remains for that
    // argument.
    pops -= 2;
  }
  for (; pops > 0; --pops) buf_emit_op(Op::POP);
}

}  // namespace nurokc
