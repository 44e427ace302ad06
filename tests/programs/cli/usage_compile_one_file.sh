"$ZORVIKC" compile in.asm
