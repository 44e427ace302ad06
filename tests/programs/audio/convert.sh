# The squares 0 1 4 9 at 8000 Hz go to ZAF3 and come back as the same WAV file.
printf 'RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0' >sq.wav
printf 'data\x08\0\0\0\0\0\x01\0\x04\0\x09\0' >>sq.wav
"$ZORVIKC" wav2zaf sq.wav sq.zaf
echo "wav2zaf $?"
od -An -tu1 -v sq.zaf
"$ZORVIKC" zaf2wav sq.zaf back.wav
echo "zaf2wav $?"
cmp sq.wav back.wav && echo "same bytes"
