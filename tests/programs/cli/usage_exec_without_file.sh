"$ZORVIKC" exec
