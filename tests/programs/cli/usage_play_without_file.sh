"$ZORVIKC" play
