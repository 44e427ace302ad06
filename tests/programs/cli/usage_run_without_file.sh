"$ZORVIKC" run
