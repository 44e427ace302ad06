"$ZORVIKC" test
