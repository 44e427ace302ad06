# play hands WAV files to the player and decodes ZAF files (any case) to a temporary WAV.
mkdir bin empty
printf '#!/bin/sh\necho play "$@" >>"%s/args"\n' "$PWD" >bin/play
chmod +x bin/play
printf 'RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0' >-dash.wav
printf 'data\x08\0\0\0\0\0\x01\0\x04\0\x09\0' >>-dash.wav
"$ZORVIKC" wav2zaf ./-dash.wav sq.ZAF 2>/dev/null
PATH="$PWD/bin:$PATH" "$ZORVIKC" play -dash.wav
echo "wav $?"
PATH="$PWD/bin:$PATH" "$ZORVIKC" play sq.ZAF 2>&1 | sed 's/zorvikc_play_[0-9]*_[A-Za-z0-9]*\.wav/zorvikc_play_PID.wav/'
echo "zaf ${PIPESTATUS[0]}"
sed 's/zorvikc_play_[0-9]*_[A-Za-z0-9]*\.wav/zorvikc_play_PID.wav/' args
for f in $(grep -o '/tmp/[^ ]*' args); do [ -e "$f" ] && echo "left behind: $f"; done
PATH="$PWD/empty" "$ZORVIKC" play -dash.wav
echo "no player $?"
