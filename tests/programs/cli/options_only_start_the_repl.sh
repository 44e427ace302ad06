"$ZORVIKC" --opt --window
