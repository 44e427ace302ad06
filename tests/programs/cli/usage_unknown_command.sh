"$ZORVIKC" foo
