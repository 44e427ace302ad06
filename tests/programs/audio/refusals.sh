# Each refusal prints its message and ends with status 1.
"$ZORVIKC" wav2zaf missing.wav out.zaf
echo "missing $?"
printf 'RIFX\0\0\0\0WAVE' >rifx.wav
"$ZORVIKC" wav2zaf rifx.wav out.zaf
echo "not riff $?"
printf 'RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x02\0\0\0\x80\x80' >u8.wav
"$ZORVIKC" wav2zaf u8.wav out.zaf
echo "8-bit $?"
printf 'RIFF\x1e\0\0\0WAVEfmt \x0e\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0' >short.wav
"$ZORVIKC" wav2zaf short.wav out.zaf
echo "short fmt $?"
printf 'ZAF2\0\0\0\0' >old.zaf
"$ZORVIKC" zaf2wav old.zaf out.wav
echo "not zaf3 $?"
ls
