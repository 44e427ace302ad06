; Without FB_INIT the dumps fail and the coverage line says so.
FB_SAVE FB_SIZE
HALT
