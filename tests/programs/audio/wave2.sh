# A compiled program writes a tone at the cursor of a fresh 8 kHz sound, sets one sample
# past the clamp, saves the sound and frees it twice; the WAV is checked byte for byte.
cat >wave.nur <<'NUR'
변수 h = 음초기화(8000, 1)
출력(음톤(h, 1000, 1))
출력(음샘플(h, 8, 40000))
출력(음길이(h))
출력(음레이트(h))
출력(음저장(h, "out.wav"))
출력(음해제(h))
출력(음해제(h))
출력(음길이(h))
NUR
"$NUROKC" wave.nur >wave.toau 2>/dev/null || exit 1
ZORVIK_QUIET=1 "$ZORVIKC" run wave.toau 2>/dev/null
# 44 header bytes, eight samples of 1 kHz (16000 sin(k pi / 4)), 32767, then silence.
od -A d -t x1 -N 64 out.wav
echo "size $(wc -c <out.wav)"
echo "non-zero bytes after the tenth sample: $(tail -c +65 out.wav | tr -d '\000' | wc -c)"
