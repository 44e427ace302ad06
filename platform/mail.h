#pragma once
#include <cstddef>

// Hands a message to the system's `mail` command. The command is started from PATH without a
// shell: the subject and recipient travel as arguments (the recipient after "--", so it can
// never be read as an option) and the body, followed by a line feed, on its standard input;
// its messages go to /dev/null.

// 0 when `mail` took the whole body and ended with status 0; -1 when it could not be started,
// the body could not be written or the command failed. A recipient beginning with '-' is
// refused without starting anything.
int zorvik_mail_send(const char* to, const char* subject, const char* body, size_t body_len);
