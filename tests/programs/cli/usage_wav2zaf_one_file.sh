"$ZORVIKC" wav2zaf in.wav
