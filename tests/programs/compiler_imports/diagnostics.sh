# Diagnostics count lines over the spliced text: an error after an import, or inside the
# library, carries its line in the whole text, and an expression of an interpolation that spans
# lines keeps them (the snippet brings its own 문자열변환, so it compiles whether or not that
# built-in word exists). A missing file is reported and blanked, and the calls of the functions it
# would have defined are undefined.
export ZORVIK_STD=$CASE_DIR/lib
source "$CASE_DIR/../compiler/diagnose.sh"
diagnose '가져오기 "줄"
변수 x = y'
diagnose '변수 x = 1; 가져오기 "줄"
변수 z = y'
diagnose '가져오기 "없는것.nur"
출력(없는함수(1))'
diagnose '함수 문자열변환(v) { 반환 v }
변수 a = 1
출력("${a +
b}")
출력(c)'
