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
    {"메모리쓰기", 7, 2},
    {"저장", 7, 2},
    {"메모리읽기", 8, 1},
    {"불러", 8, 1},
    {"회전", 9, 0},
    {"위로", 10, 0},
    {"증가", 11, 0},
    {"깊이", 12, 0},
    {"감소", 16, 0},
    {"모듈읽기", 54, 1},
    {"모듈값", 56, 2},
    {"모듈설정", 57, 3},
    {"모듈존재", 58, 1},
    {"생성값", 63, 1},
    {"다음값", 65, 1},
    {"닫기", 68, 1},
    {"코루틴생성", 69, 1},
    {"코루틴재개", 70, 1},
    {"추적시작", 72, 0},
    {"추적끝", 73, 0},
    {"성능시작", 74, 0},
    {"성능끝", 75, 0},
    {"메모리스냅", 76, 0},
    {"로그이벤트", 77, 1},
    {"거듭제곱", 87, 2},
    {"최소", 88, 2},
    {"최대", 89, 2},
    {"비트곱", 90, 2},
    {"트릿곱", 90, 2},
    {"비트합", 91, 2},
    {"트릿합", 91, 2},
    {"비트배타", 92, 2},
    {"트릿배타", 92, 2},
    {"비트부정", 93, 1},
    {"트릿부정", 93, 1},
    {"왼시프트", 94, 2},
    {"트릿올림", 94, 2},
    {"오른시프트", 95, 2},
    {"트릿내림", 95, 2},
    {"나머지몫", 99, 2},
    {"바닥나누기", 100, 2},
    {"최대공약수", 102, 2},
    {"최소공배수", 103, 2},
    {"부호", 104, 1},
    {"팩토리얼", 105, 1},
    {"피보나치", 106, 1},
    {"소수인가", 107, 1},
    {"합계", 126, 1},
    {"평균", 127, 1},
    {"통계최대", 128, 1},
    {"통계최소", 129, 1},
    {"중앙값", 130, 1},
    {"분산", 131, 1},
    {"표준편차", 132, 1},
    {"정규화", 133, 2},
    {"내적", 134, 3},
    {"순열", 135, 2},
    {"조합", 136, 2},
    {"벡터더하기", 144, 2},
    {"벡터곱", 145, 4},
    {"벡터내적", 146, 2},
    {"외적", 147, 3},
    {"벡터길이", 148, 1},
    {"벡터정규화", 149, 2},
    {"행렬곱", 150, 6},
    {"행렬전치", 151, 4},
    {"행렬식", 152, 2},
    {"선형보간", 153, 3},
    {"주소", 225, 1},
    {"할당", 228, 1},
    {"해제", 229, 1},
    {"분산쓰기", 234, 4},
    {"수집읽기", 235, 4},
    {"축약", 236, 3},
    {"동기장벽", 237, 1},
    {"축약방사", 238, 4},
    {"읽기", 249, 1},
    {"파일읽어", 249, 1},
    {"파일읽기", 249, 1},
    {"디렉토리생성", 252, 1},
    {"파일목록", 255, 1},
    {"파일삭제", 257, 1},
    {"이름변경", 258, 2},
    {"파일복사", 259, 2},
    {"테이블", 261, 1},
    {"레코드", 262, 2},
    {"압축", 288, 1},
    {"풀기", 289, 1},
    {"해시_SHA256", 291, 1},
    {"SHA256", 291, 1},
    {"파일바이트크기", 297, 1},
    {"디스크사용량", 297, 1},
    {"반복자", 306, 1},
    {"다음", 307, 1},
    {"범위", 309, 2},
    {"출력값", 324, 1},
    {"출력", 324, 1},
    {"입력", 325, 0},
    {"파일열기", 330, 1},
    {"파일닫기", 331, 1},
    {"트릿출력", 333, 1},
    {"큐브출력", 334, 1},
    {"자동출력", 335, 1},
    {"데이터출력", 336, 1},
    {"명령출력", 337, 1},
    {"글자수", 339, 1},
    {"문자열비교", 341, 2},
    {"포함", 342, 2},
    {"문자열찾기", 342, 2},
    {"글자", 343, 2},
    {"코드값", 343, 2},
    {"부분", 344, 3},
    {"문자열출력", 345, 1},
    {"화면초기화", 346, 2},
    {"점찍기", 347, 3},
    {"사각형", 348, 5},
    {"선긋기", 349, 5},
    {"글쓰기", 350, 4},
    {"점읽기", 351, 2},
    {"화면크기", 352, 0},
    {"지우기", 353, 1},
    {"원그리기", 354, 4},
    {"화면저장", 355, 0},
    {"화면보기", 356, 0},
    {"창열기", 357, 0},
    {"RGB사각형", 358, 7},
    {"둥근사각형", 359, 8},
    {"마우스위치", 360, 0},
    {"마우스클릭", 361, 0},
    {"키입력", 362, 0},
    {"문자열GC", 363, 0},
    {"문자열보호", 364, 0},
    {"문자열통계", 365, 0},
    {"RGB글쓰기", 366, 7},
    {"굵은선", 367, 8},
    {"RGB원", 368, 6},
    {"소켓생성", 370, 2},
    {"소켓바인드", 371, 3},
    {"소켓대기", 372, 2},
    {"소켓수락", 373, 1},
    {"소켓연결", 374, 3},
    {"소켓보내기", 375, 2},
    {"소켓전송", 375, 2},
    {"소켓받기", 376, 2},
    {"소켓수신", 376, 2},
    {"소켓닫기", 377, 1},
    {"소켓옵션", 378, 3},
    {"소켓폴링", 379, 2},
    {"소켓버퍼전송", 380, 2},
    {"소켓버퍼수신", 381, 2},
    {"소켓논블록", 382, 1},
    {"소켓상대", 383, 1},
    {"DNS질의", 384, 1},
    {"UDP수신", 385, 2},
    {"UDP전송", 386, 3},
    {"버퍼생성", 390, 1},
    {"버퍼쓰기", 391, 3},
    {"버퍼읽기", 392, 3},
    {"버퍼길이", 393, 1},
    {"버퍼찾기", 394, 2},
    {"버퍼잘라", 395, 3},
    {"버퍼자르기", 395, 3},
    {"버퍼문자열", 396, 1},
    {"문자열버퍼", 397, 1},
    {"버퍼해제", 398, 1},
    {"버퍼추가", 399, 2},
    {"음초기화", 400, 2},
    {"길이", 406, 1},
    {"꺼내", 407, 2},
    {"원소", 407, 2},
    {"추가", 408, 2},
    {"정렬", 409, 1},
    {"뒤집기", 410, 1},
    {"묶기", 411, 4},
    {"맵생성", 412, 0},
    {"맵넣어", 413, 3},
    {"맵꺼내", 414, 2},
    {"음녹음", 416, 1},
    {"음볼륨", 417, 2},
    {"음량", 417, 2},
    {"음소거", 418, 1},
    {"샘플링", 419, 2},
    {"주파수", 420, 2},
    {"믹싱", 421, 2},
    {"필터", 422, 3},
    {"델타", 423, 1},
    {"음파형", 424, 4},
    {"MDCT순변환", 425, 1},
    {"MDCT역변환", 426, 3},
    {"소멸검사", 427, 3},
    {"희소쓰기", 428, 3},
    {"희소읽기", 429, 2},
    {"다이렉트출력", 430, 1},
    {"녹음시작", 431, 2},
    {"녹음프레임", 432, 1},
    {"피크검출", 433, 2},
    {"씨앗추출", 434, 2},
    {"오버랩합성", 435, 2},
    {"녹음정지", 436, 1},
    {"음페이드", 437, 3},
    {"삼층출력", 438, 3},
    {"음리버브", 440, 3},
    {"현재시각", 441, 0},
    {"현재시간", 441, 0},
    {"밀리초", 442, 0},
    {"대기밀리", 443, 1},
    {"대기", 444, 1},
    {"실행", 445, 1},
    {"키폴링", 446, 0},
    {"플러시", 447, 0},
    {"환경변수", 448, 1},
    {"체계", 449, 1},
    {"SQL삽입", 450, 2},
    {"SQL생성", 451, 2},
    {"SQL결합", 452, 5},
    {"SQL합집합", 453, 4},
    {"SQL교집합", 454, 4},
    {"SQL예외", 455, 4},
    {"SQL삽입2", 456, 3},
    {"SQL삭제", 457, 3},
    {"SQL개수", 458, 4},
    {"SQL평균", 459, 3},
    {"시스템상한", 460, 1},
    {"줄꺼내", 461, 2},
    {"줄수", 462, 1},
    {"삼진누산", 463, 4},
    {"벡터누산", 463, 4},
    {"제로스킵", 464, 2},
    {"벡터합산", 464, 2},
    {"방사전파", 465, 3},
    {"벡터방사", 465, 3},
    {"삼진벡터", 466, 3},
    {"삼진벡터내적", 466, 3},
    {"희소행렬곱", 467, 6},
    {"희소행렬곱", 467, 6},
    {"삼진합성곱", 468, 5},
    {"삼진풀링", 469, 4},
    {"HDL강제", 470, 2},
    {"시스템태스크", 471, 1},
    {"양방향포트", 472, 1},
    {"HDL_CASEX", 473, 2},
    {"HDL_DEFPARAM", 474, 3},
    {"HDL_GENFOR", 475, 4},
    {"SV클래스", 476, 2},
    {"타입인스턴스", 477, 2},
    {"고차타입", 478, 2},
    {"타입패밀리", 479, 2},
    {"값타입판별", 480, 1},
    {"형변환", 481, 2},
    {"축소", 482, 2},
    {"확장", 483, 2},
    {"타입단언", 485, 2},
    {"숫자변환", 486, 1},
    {"숫자", 486, 1},
    {"실수로", 487, 1},
    {"문자열변환", 488, 1},
    {"문자열", 488, 1},
    {"삼진으로", 489, 1},
    {"타입", 490, 1},
    {"타입이름", 490, 1},
    {"타입확인", 490, 1},
    {"TCP대기", 491, 1},
    {"TCP수락", 492, 1},
    {"TCP읽기", 493, 2},
    {"TCP쓰기", 494, 2},
    {"TCP닫기", 495, 1},
    {"로그아웃", 502, 1},
    {"로그인", 506, 2},
    {"방화벽규칙", 507, 3},
    {"인증확인", 508, 1},
    {"서명", 509, 2},
    {"검증", 510, 3},
    {"해시", 511, 1},
    {"블록체인초기화", 513, 0},
    {"블록추가", 514, 2},
    {"블록해시", 515, 1},
    {"메일전송", 516, 3},
    {"블록높이", 517, 1},
    {"스레드생성", 540, 1},
    {"채널생성2", 541, 1},
    {"채널보내", 542, 2},
    {"채널받아", 543, 1},
    {"비동기실행", 544, 1},
    {"기다려", 545, 1},
    {"미래값해결", 546, 2},
    {"뮤텍스생성", 547, 0},
    {"뮤텍스잠금", 547, 1},
    {"뮤텍스해제", 548, 1},
    {"잡아", 559, 0},
    {"던져", 560, 1},
    {"오류생성", 562, 1},
    {"양보", 566, 1},
    {"토큰화", 570, 1},
    {"유사도", 575, 2},
    {"호출스택", 599, 0},
    {"반올림", 601, 1},
    {"내림", 602, 1},
    {"올림", 603, 1},
    {"루트", 604, 1},
    {"절댓값", 605, 1},
    {"사인", 606, 1},
    {"코사인", 607, 1},
    {"로그", 609, 1},
    {"무작위", 613, 0},
    {"파일쓰기", 620, 2},
    {"쓰기", 620, 2},
    {"파일존재", 621, 1},
    {"파일덧쓰기", 622, 2},
    {"파일추가", 622, 2},
    {"덧쓰기", 622, 2},
    {"현재경로", 623, 0},
    {"큐브생성", 624, 0},
    {"큐브설정", 625, 3},
    {"큐브읽기", 626, 2},
    {"큐브변환", 627, 1},
    {"셀저장", 628, 1},
    {"셀불러", 629, 1},
    {"타입검사", 632, 2},
    {"반영", 635, 1},
    {"단언", 638, 1},
    {"열거형데이터", 650, 2},
    {"쌍생성", 651, 2},
    {"합생성", 652, 2},
    {"바인드", 675, 2},
    {"파이프", 680, 2},
    {"펼침", 689, 2},
    {"자르기", 690, 3},
    {"문자열보간", 691, 3},
    {"정규매치", 692, 2},
    {"SQL선택", 693, 3},
    {"SQL조건", 694, 4},
    {"SQL갱신", 695, 4},
    {"셀생성", 696, 2},
    {"셀연결", 697, 2},
    {"셀읽기", 698, 2},
    {"셀설정", 699, 3},
    {"셀이웃", 700, 1},
    {"셀상태", 701, 1},
    {"셀어드밴스", 702, 1},
    {"셀근거", 703, 2},
    {"셀결정", 704, 1},
    {"셀검색", 705, 2},
    {"셀경로", 706, 3},
    {"셀내보내기", 708, 1},
    {"셀가져오기", 709, 1},
    {"삼진인코딩", 712, 2},
    {"삼진디코딩", 713, 1},
    {"삼진덧셈", 714, 2},
    {"삼진곱", 715, 2},
    {"삼진부정", 716, 1},
    {"ZTP헤더", 717, 2},
    {"ZTP파싱", 718, 1},
    {"ZTP상태줄", 719, 3},
    {"삼진비교", 720, 2},
    {"한글인코딩", 721, 1},
    {"한글디코딩", 722, 1},
    {"한글슬롯", 723, 1},
    {"글자변환", 724, 1},
    {"ISA버전", 726, 0},
    {"ISA정보", 727, 1},
    {"ISA끝", 728, 0},
    {"메모리마커", 730, 0},
    {"메모리복원", 731, 1},
    {"삼각형", 732, 12},
    {"파울리", 733, 1},
    {"맵힙마커", 734, 0},
    {"맵힙복원", 735, 1},
    {"문자열마크", 736, 0},
    {"문자열되감기", 737, 1},
    {"절단나눗셈", 738, 2},
    {"정수루트", 739, 1},
    {"영상프레임", 740, 2},
    {"영상인코딩", 741, 1},
    {"영상디코딩", 742, 3},
    {"영상델타", 743, 2},
    {"영상모션", 744, 2},
    {"영상적용", 745, 2},
    {"영상GOP", 746, 2},
    {"영상탐색", 747, 2},
    {"영상블렌드", 748, 3},
    {"셀리트릿", 748, 1},
    {"영상저장", 749, 2},
    {"셀시냅스", 749, 2},
    {"포함하나", 750, 2},
    {"셀통계", 750, 0},
    {"맵있나", 751, 2},
    {"절단나머지", 752, 2},
    {"문서주석", 752, 1},
    {"폰트로드", 753, 1},
    {"텍스트폭", 754, 3},
    {"폰트높이", 755, 2},
    {"텍스트렌더", 756, 3},
    {"이미지로드", 757, 1},
    {"이미지크기", 758, 1},
    {"이미지해제", 759, 1},
    {"프로세스포크", 760, 0},
    {"포크", 760, 0},
    {"프로세스실행", 761, 1},
    {"프로세스대기", 762, 1},
    {"프로세스킬", 763, 2},
    {"내PID", 764, 0},
    {"프로세스나감", 765, 1},
    {"시그널등록", 766, 2},
    {"시그널보내", 767, 1},
    {"시그널마스크", 768, 2},
    {"파이프생성", 769, 0},
    {"파이프읽기", 770, 2},
    {"파이프쓰기", 771, 2},
    {"파이프닫기", 772, 1},
    {"PTY열기", 773, 0},
    {"PTY읽기", 774, 2},
    {"PTY쓰기", 775, 2},
    {"PTY크기", 776, 3},
    {"프로세스띄워", 777, 1},
    {"프로세스상태", 778, 1},
    {"환경설정", 779, 2},
    {"WS업그레이드", 780, 2},
    {"WS읽기", 781, 1},
    {"WS쓰기", 782, 2},
    {"WS닫기", 783, 2},
    {"WS핑", 784, 1},
    {"WS퐁", 785, 1},
    {"WS바이너리", 786, 2},
    {"WS상태", 787, 1},
    {"텍스트AA", 788, 8},
    {"RGB알파사각형", 789, 8},
    {"DOM생성", 790, 1},
    {"DOM요소", 790, 1},
    {"DOM텍스트", 791, 1},
    {"DOM붙이기", 792, 2},
    {"DOM추가", 792, 2},
    {"DOM속성", 793, 3},
    {"DOM조회", 794, 1},
    {"DOM찾기", 794, 1},
    {"DOM이벤트", 795, 3},
    {"DOM삭제", 796, 1},
    {"DOM제거", 796, 1},
    {"DOM텍스트설정", 797, 2},
    {"DOM내용", 797, 2},
    {"DOMHTML", 798, 2},
    {"DOM설정HTML", 798, 2},
    {"DOM질의", 799, 1},
    {"TLS연결", 800, 2},
    {"TLS쓰기", 801, 2},
    {"TLS읽기", 802, 2},
    {"TLS닫기", 803, 1},
    {"RGB그림자", 804, 6},
    {"박스블러그림자", 805, 6},
    {"TLS본문저장", 806, 3},
    {"벡터글리프", 807, 7},
    {"PTY열어배열", 808, 0},
    {"이벤트확인", 810, 0},
    {"이벤트대기", 811, 0},
    {"이벤트x", 812, 0},
    {"이벤트y", 813, 0},
    {"다시그리기", 814, 0},
    {"이벤트데이터", 815, 0},
    {"벡터729더하기", 820, 4},
    {"벡터729빼기", 821, 4},
    {"벡터729곱", 822, 4},
    {"벡터729내적", 823, 3},
    {"벡터729거리", 824, 3},
    {"벡터729보간", 825, 5},
    {"벡터729사영", 826, 4},
    {"행렬729곱", 827, 6},
    {"행렬729전치", 828, 4},
    {"행렬729식", 829, 2},
    {"상분리", 830, 2},
    {"상합성", 831, 3},
    {"상벡터", 832, 5},
    {"큐브729생성", 833, 4},
    {"큐브729분해", 834, 1},
    {"큐브729읽기", 835, 2},
    {"큐브729쓰기", 836, 3},
    {"벡터729배치", 837, 5},
    {"트릿6묶기", 838, 6},
    {"트릿6풀기", 839, 1},
    {"벡터729크기", 840, 2},
    {"벡터729제한", 841, 5},
    {"벡터729변환", 842, 5},
    {"벡터729축약", 843, 3},
    {"상가중합", 844, 5},
    {"벡터729합성곱", 845, 5},
    {"버퍼바이트", 850, 3},
    {"버퍼바이트읽기", 851, 2},
    {"맵키목록", 852, 1},
    {"UDP버퍼수신", 853, 2},
    {"UDP최근발신자", 854, 0},
    {"UDP버퍼전송", 855, 3},
    {"파일소켓전송", 856, 2},
    {"버퍼파일쓰기", 857, 2},
    {"버퍼SHA256", 858, 1},
    {"파일소켓범위전송", 859, 4},
    {"VM흐리게", 860, 4},
    {"VM합성", 861, 6},
    {"VM블렌드", 862, 3},
    {"VM회전", 863, 4},
    {"VM스케일", 864, 5},
    {"VM채우기", 865, 7},
    {"VM히스토그램", 866, 3},
    {"VM임계값", 867, 4},
    {"VM반전", 868, 3},
    {"VM그레이", 869, 3},
    {"VM알파합성", 870, 4},
    {"파일대화", 871, 1},
    {"클립복사", 872, 1},
    {"클립붙여넣기", 873, 0},
    {"버퍼파일읽기", 874, 1},
    {"사전생성", 875, 0},
    {"사전넣어", 876, 3},
    {"사전꺼내", 877, 2},
    {"사전있나", 878, 2},
    {"사전크기", 879, 1},
    {"사전파일적재", 880, 3},
    {"음재생", 881, 1},
    {"음저장", 882, 2},
    {"음샘플", 883, 3},
    {"음톤", 884, 3},
    {"음계", 885, 3},
    {"음해제", 886, 1},
    {"음길이", 887, 1},
    {"음레이트", 888, 1},
    {"음믹스", 889, 4},
    {"양자행합G", 890, 5},
    {"양자열게이트", 891, 7},
    {"양자행복사영", 892, 5},
    {"배열채움", 893, 3},
    {"양자열스캔", 894, 4},
    {"양자팩게이트", 895, 8},
    {"양자팩행합G", 896, 5},
    {"양자팩열스캔", 897, 5},
    {"양자팩비트", 898, 5},
    {"양자팩행복사영", 899, 5},
    {"키큐", 900, 0},
    {"텍스트큐", 901, 0},
    {"조합텍스트", 902, 0},
    {"화면제출", 903, 0},
    {"양자팩배치게이트", 904, 7},
    {"상벡초기화", 905, 1},
    {"상벡게이트", 906, 3},
    {"상벡측정", 907, 1},
    {"상벡확률", 908, 1},
    {"양자프레임샘플", 909, 7},
    {"상벡확장", 910, 4},
    {"상벡오라클", 911, 2},
    {"상벡확산", 912, 1},
    {"상벡상위", 913, 2},
    {"네이티브양자초기화", 914, 1},
    {"네이티브양자게이트", 915, 3},
    {"네이티브양자배치", 916, 2},
    {"네이티브양자측정", 917, 2},
    {"MPS초기화", 918, 2},
    {"MPS게이트", 919, 2},
    {"MPS정준화", 920, 1},
    {"MPS표본", 921, 1},
    {"MPS결합차원", 922, 1},
    {"MPS지식적재", 923, 4},
    {"상벡배치", 924, 2},
    {"양자룰스캔", 925, 5},
    {"네이티브양자비트", 926, 3},
    {"네이티브양자위상", 927, 1},
    {"큐트리트열게이트", 928, 7},
    {"큐트리트행곱", 929, 5},
    {"큐트리트열스캔", 930, 4},
    {"큐트리트내적", 931, 5},
    {"양자전치초기화", 932, 1},
    {"양자전치배치", 933, 2},
    {"양자전치동기화", 934, 1},
    {"확장양자초기화", 935, 1},
    {"확장양자게이트", 936, 3},
    {"확장양자T", 937, 2},
    {"확장양자P1", 938, 1},
    {"확장양자통계", 939, 1},
    {"확장양자측정", 940, 1},
    {"상태내보내기", 941, 1},
    {"상태가져오기", 942, 1},
    {"다항곱음순환", 943, 5},
    {"계수필드", 944, 3},
    {"다항곱NTT", 945, 6},
    {"표준입력저장", 946, 1},
    {"실행인자", 947, 1},
    {"실행인자수", 948, 0},
    {"문자열찾기뒤", 949, 3},
    {"파일줄읽기", 961, 1},
    {"엣지파일읽기", 962, 2},
    {"개념색인", 963, 2},
    {"개념이름", 964, 2},
    {"진폭증폭", 965, 6},
    {"BFS경로", 966, 5},
    {"개념추출", 967, 2},
    {nullptr, 0, 0},
};

// The words of __sys__, in table order, with the machine's name of each number. A word may carry
// another number here than in builtins: 대기 is 443 here and 444 there.
const SysCallEntry sys_calls[] = {
    {"파일열기", 330, -1},        // FOPEN
    {"파일닫기", 331, -1},        // FCLOSE
    {"파일읽기바이트", 328, -1},  // GETC_F
    {"파일쓰기바이트", 329, -1},  // PUTC_F
    {"파일읽기", 600, -1},        // FILE_READ
    {"파일쓰기", 620, -1},        // FILE_WRITE
    {"파일추가", 622, -1},        // FILE_APPEND
    {"파일줄읽기", 461, -1},      // STR_LINE
    {"파일존재", 621, -1},        // FILE_EXISTS
    {"파일생성", 256, -1},        // CREATE
    {"파일삭제", 257, -1},        // RM
    {"파일이동", 254, -1},        // MV
    {"디렉토리생성", 252, -1},    // MKDIR
    {"디렉토리목록", 255, -1},    // LS
    {"절대경로", 253, -1},        // PATH
    {"테이블생성", 261, -1},      // TABLE
    {"레코드삽입", 262, -1},      // RECORD
    {"질의", 263, -1},            // QUERY
    {"검색", 264, -1},            // SEARCH
    {"정렬", 409, -1},            // SORT
    {"해시맵생성", 412, -1},      // HASH_NEW
    {"블룸필터생성", 278, -1},    // BLOOM
    {"트랜잭션시작", 269, 0},     // TRANSACT
    {"트랜잭션커밋", 269, 1},     // TRANSACT
    {"트랜잭션롤백", 269, 2},     // TRANSACT
    {"압축", 288, -1},            // COMPRESS
    {"해제", 289, -1},            // DECOMPRESS
    {"직렬화", 292, -1},          // SERIALIZE
    {"역직렬화", 293, -1},        // DESERIALIZE
    {"서버열기", 491, -1},        // TCP_LISTEN
    {"소켓생성", 370, -1},        // SOCK_NEW
    {"바인드", 371, -1},          // SOCK_BIND
    {"수신대기", 372, -1},        // SOCK_LISTEN
    {"수락", 373, -1},            // SOCK_ACCEPT
    {"연결", 374, -1},            // SOCK_CONNECT
    {"전송", 375, -1},            // SOCK_SEND
    {"수신", 376, -1},            // SOCK_RECV
    {"연결닫기", 377, -1},        // SOCK_CLOSE
    {"포트열기", 491, -1},        // TCP_LISTEN
    {"대기", 443, -1},            // SLEEP_MS
    {"스레드생성", 540, -1},      // THREAD
    {"뮤텍스생성", 547, -1},      // MUTEX
    {"뮤텍스잠금", 547, -1},      // MUTEX
    {"뮤텍스해제", 548, -1},      // MUTEX_UNLOCK
    {"채널생성", 541, -1},        // CHANNEL
    {"비동기실행", 544, -1},      // ASYNC
    {"원자적읽기", 233, -1},      // ATOMIC
    {"원자적쓰기", 7, -1},        // STORE
    {"원자적CAS", 233, -1},       // ATOMIC
    {"프로미스생성", 546, -1},    // PROMISE_RESOLVE
    {"인증", 500, -1},            // AUTH_LOGIN
    {"토큰생성", 500, -1},        // AUTH_LOGIN
    {"토큰검증", 501, -1},        // AUTH_VERIFY
    {"토큰갱신", 501, -1},        // AUTH_VERIFY
    {"세션시작", 506, -1},        // AUTH_LOGIN2
    {"세션조회", 508, -1},        // AUTH_SESSION
    {"세션종료", 502, -1},        // AUTH_LOGOUT
    {"권한확인", 501, -1},        // AUTH_VERIFY
    {"암호화", 290, -1},          // ENCRYPT
    {"복호화", 505, -1},          // UNLOCK
    {"해시", 511, -1},            // HASH
    {"솔트생성", 512, -1},        // SALT
    {"서명", 509, -1},            // SIGN2
    {"서명검증", 510, -1},        // VERIFY
    {"블록생성", 520, -1},        // BC_SMART
    {"지갑생성", 412, -1},        // HASH_NEW
    {"지갑가져오기", 414, -1},    // HASH_GET
    {"합의", 719, -1},            // TRIT_CONS
    {"구독", 376, -1},            // SOCK_RECV
    {"발행", 581, -1},            // PKG_PUBLISH
    {"WS업그레이드", 780, -1},    // WS_UPGRADE
    {"WS전송", 782, -1},          // WS_WRITE
    {"WS수신", 781, -1},          // WS_READ
    {"WS닫기", 783, -1},          // WS_CLOSE
    {"WS브로드캐스트", 782, -1},  // WS_WRITE
    {"HTTP요청파싱", 461, -1},    // STR_LINE
    {"HTTP본문읽기", 600, -1},    // FILE_READ
    {"HTTP응답전송", 375, -1},    // SOCK_SEND
    {"HTTP헤더설정", 413, -1},    // HASH_SET
    {"REST등록", 413, -1},        // HASH_SET
    {"라우트등록", 413, -1},      // HASH_SET
    {"쿠키읽기", 414, -1},        // HASH_GET
    {"쿠키쓰기", 413, -1},        // HASH_SET
    {nullptr, 0, 0},
};

namespace {

// A __sys__ word is compared on at most this many bytes, as every stored name is.
constexpr int32_t SYS_WORD_BYTES = 255;
// 무작위 without arguments draws from 0 up to this bound, not including it.
constexpr int64_t RANDOM_DEFAULT_BOUND = 32768;

// Whether a second value lies under the top, for the opcodes whose result count depends on the
// outcome.
enum ExtraValue : int8_t {
  EXTRA_NONE,
  EXTRA_IF_ONE,            // under a top of 1 (a value and its found flag)
  EXTRA_UNLESS_MINUS_ONE,  // under any top but -1 (a match's start under its length)
};

// The opcode takes as many values as a count among its operands says.
constexpr int8_t OPERANDS_ANY = -1;

// What the opcode of a built-in word leaves on the stack.
struct WordResults {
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
  if (op > OPCODE_MAX) return WordResults{op, 0, 0};
  if (op < 0) return WordResults{op, OPERANDS_ANY, 1};
  StackEffect e = opcode_info(op).effect;
  switch (e.kind) {
    case Results::PLAIN:
      return WordResults{op, e.taken, e.left};
    case Results::KEEPS:
      return WordResults{op, e.taken, static_cast<int8_t>(e.left - e.taken), EXTRA_NONE, true};
    case Results::IF_ONE:
      return WordResults{op, e.taken, e.left, EXTRA_IF_ONE};
    case Results::UNLESS_NEG:
      return WordResults{op, e.taken, e.left, EXTRA_UNLESS_MINUS_ONE};
    case Results::DECIDED:
      break;
  }
  return WordResults{op, OPERANDS_ANY, 1};
}

// The values of the built-in call whose code ends at end; a statement whose expression ends
// there drops these instead of one value.
struct CallValues {
  int32_t end = -1;
  int32_t count = 1;  // values on the stack, arguments left over included
  ExtraValue extra = EXTRA_NONE;
};
CallValues last_call;

// Arguments that stay on the stack besides what the opcode pushes: those beyond its operands,
// or all of them when it puts its operands back.
int32_t arguments_left(const WordResults& r, int32_t argc) {
  if (r.keeps_operands) return argc;
  if (r.operands == OPERANDS_ANY || argc <= r.operands) return 0;
  return argc - r.operands;
}

// Runs after a word's opcode. An opcode that pushes nothing is followed by [0], so that every
// call has a value and a statement's drop removes that instead of a value of the code around it.
void finish_word_call(int32_t op, int32_t argc) {
  WordResults r = results_of(op);
  if (r.values == 0) buf_emit_data(0);
  int32_t leftover = arguments_left(r, argc);
  last_call = CallValues{code_pos, leftover + (r.values > 0 ? r.values : 1), r.extra};
}

// Drops the top and, when the top says it is there, the value under it.
void emit_extra_drop(ExtraValue extra) {
  bool if_one = extra == EXTRA_IF_ONE;
  buf_emit_data(if_one ? 1 : -1);
  buf_emit_op(Op::EQ);
  int32_t done = buf_emit_placeholder();
  buf_emit_op(if_one ? Op::JMPIFN : Op::JMPIF);
  buf_emit_op(Op::POP);
  buf_patch(done, code_pos);
}

// Compiles the first argument and then, each after its ",", the others of a word of args
// arguments; the ")" is left to the caller.
void compile_fixed_args(int32_t args) {
  parse_expr();
  for (int32_t i = 1; i < args; ++i) {
    expect(TK_COMMA, ",");
    parse_expr();
  }
}

// Compiles the arguments up to the ")" and consumes it; returns how many there were.
int32_t compile_arg_list() {
  int32_t n = parse_expr_list(TK_RPAREN);
  expect(TK_RPAREN, ")");
  return n;
}

// Compiles "," expression pairs while a "," follows; returns how many.
int32_t compile_trailing_args() {
  int32_t n = 0;
  for (; cur().kind == TK_COMMA; ++n) {
    advance();
    parse_expr();
  }
  return n;
}

struct Cell {
  bool is_op;
  int64_t value;
};
constexpr Cell op(Op o) { return Cell{true, op_num(o)}; }
constexpr Cell data(int64_t v) { return Cell{false, v}; }

void emit_cell(const Cell& c) {
  if (c.is_op) {
    buf_emit_op(static_cast<int32_t>(c.value));
  } else {
    buf_emit_data(c.value);
  }
}

constexpr int32_t TAIL_MAX = 4;

// A special word with a fixed number of arguments and a fixed sequence after them.
struct FixedWord {
  const char* name;
  int32_t args;
  Cell tail[TAIL_MAX];
  int32_t tail_len;
  int32_t before_close;  // cells of the tail appended before the ")" is required
};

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
  compile_fixed_args(w.args);
  for (int32_t k = 0; k < w.before_close; ++k) emit_cell(w.tail[k]);
  expect(TK_RPAREN, ")");
  for (int32_t k = w.before_close; k < w.tail_len; ++k) emit_cell(w.tail[k]);
  finish_word_call(static_cast<int32_t>(w.tail[w.tail_len - 1].value), w.args);
}

// 유닛 "(" ")": the value 0.
void compile_unit(int32_t) {
  expect(TK_RPAREN, ")");
  buf_emit_data(0);
}

// group -> word "(" [ expression { "," expression } ] ")": the values, their count, then the
// opcode that moves them into a heap block. The word's value is the block's address alone:
// PRODUCT_T's count above it is dropped.
void compile_group(int32_t group_op) {
  int32_t n = compile_arg_list();
  buf_emit_data(n);
  buf_emit_op(group_op);
  if (group_op == op_num(Op::PRODUCT_T)) buf_emit_op(Op::POP);
  last_call = CallValues{code_pos, 1, EXTRA_NONE};
}

// 정규식일치 "(" text "," pattern ")": REGEX leaves the start and the length of a match, or -1
// alone; the sequence turns either into one truth value.
void compile_regex_match(int32_t) {
  compile_fixed_args(2);
  expect(TK_RPAREN, ")");
  buf_emit_op(Op::REGEX);
  buf_emit_op(Op::DUP);
  buf_emit_data(-1);
  buf_emit_op(Op::EQ);
  int32_t no_match = buf_emit_placeholder();
  buf_emit_op(Op::JMPIF);
  buf_emit_op(Op::POP);
  buf_emit_op(Op::POP);
  buf_emit_data(1);
  int32_t matched = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  buf_patch(no_match, code_pos);
  buf_patch(matched, code_pos);
}

// 무작위 "(" [ expression { "," expression } ] ")": no bound draws below 32768, one bound n
// draws from 0 below n, two draw from the first below the second.
void compile_random(int32_t) {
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
  if (argc == 1) {
    buf_emit_data(0);
    buf_emit_op(Op::SWAP);
  }
  buf_emit_op(Op::RANDOM);
  finish_word_call(op_num(Op::RANDOM), argc > 1 ? argc : 2);
}

// The leading decimal integer of a number token's text (12.5 gives 12), kept within 32 bits.
int32_t leading_integer(const char* s) {
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(neg ? -v : v);
}

// __내장__ "(" number { "," expression } ")": the expressions are the operands of the opcode
// the number names, which is emitted as it is.
void compile_raw_opcode(int32_t) {
  if (cur().kind != TK_NUMBER) {
    fprintf(stderr, "줄(line) %d: __내장__: 첫 인자는 opcode 번호\n", cur().line);
    ++error_count;
    return;
  }
  int32_t n = leading_integer(cur().text);
  advance();
  int32_t argc = compile_trailing_args();
  expect(TK_RPAREN, ")");
  buf_emit_op(n);
  finish_word_call(n, argc);
}

// A word of the __sys__ table that does not exist: its arguments stay, and 0 stands for it.
void emit_unknown_sys_word(const char* word, int32_t argc) {
  fprintf(stderr, "줄(line) %d: __sys__: 미지원 '%s' (NOP)\n", cur().line, word);
  buf_emit_data(0);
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
  int64_t len = cur().ival < SYS_WORD_BYTES ? cur().ival : SYS_WORD_BYTES;
  memcpy(word, cur().text, static_cast<size_t>(len));
  word[len] = 0;
  advance();
  int row = sys_call_lookup(word);
  bool sub = row >= 0 && sys_calls[row].subcode >= 0;
  if (sub) buf_emit_data(sys_calls[row].subcode);
  int32_t argc = compile_trailing_args();
  expect(TK_RPAREN, ")");
  if (row < 0) {
    emit_unknown_sys_word(word, argc);
    return;
  }
  buf_emit_op(sys_calls[row].opcode);
  finish_word_call(sys_calls[row].opcode, argc + (sub ? 1 : 0));
}

// A special word whose shape is its own; variants share one function through param.
struct SpecialWord {
  const char* name;
  void (*compile)(int32_t param);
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

int builtin_lookup(const char* name) {
  for (int i = 0; builtins[i].name; ++i) {
    if (strcmp(builtins[i].name, name) == 0) return i;
  }
  return -1;
}

int builtin_for_opcode(int32_t opcode) {
  for (int i = 0; builtins[i].name; ++i) {
    if (builtins[i].opcode == opcode) return i;
  }
  return -1;
}

int sys_call_lookup(const char* name) {
  for (int i = 0; sys_calls[i].name; ++i) {
    if (strcmp(sys_calls[i].name, name) == 0) return i;
  }
  return -1;
}

SpecialWordInfo special_word_info(int i) {
  constexpr int fixed = static_cast<int>(sizeof fixed_words / sizeof fixed_words[0]);
  constexpr int own = static_cast<int>(sizeof special_words / sizeof special_words[0]);
  if (i >= 0 && i < fixed) {
    const FixedWord& w = fixed_words[i];
    return {w.name, w.args, static_cast<int32_t>(w.tail[w.tail_len - 1].value)};
  }
  if (i >= fixed && i < fixed + own) {
    const SpecialWord& w = special_words[i - fixed];
    return {w.name, -1, w.compile == compile_group ? w.param : -1};
  }
  return {nullptr, 0, 0};
}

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

void emit_builtin_call(int row, int32_t argc, int32_t line) {
  const BuiltinEntry& b = builtins[row];
  if (call_site_arity_on() && argc != b.arity) warn_arity(b.name, b.arity, argc, line);
  buf_emit_op(b.opcode);
  finish_word_call(b.opcode, argc);
}

void emit_statement_drop(int32_t start) {
  bool from_call = last_call.end == code_pos && last_call.end > start;
  int32_t pops = from_call ? last_call.count : 1;
  if (from_call && last_call.extra != EXTRA_NONE) {
    emit_extra_drop(last_call.extra);
    pops -= 2;
  }
  for (; pops > 0; --pops) buf_emit_op(Op::POP);
}

}  // namespace nurokc
