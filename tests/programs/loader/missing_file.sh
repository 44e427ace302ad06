"$ZORVIKC" run /nonexistent/prog.toau
