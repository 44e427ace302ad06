"$ZORVIKC" --trace
