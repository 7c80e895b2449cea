// The system's words for its error numbers, as the operator reads them in a failure's message.
#pragma once

#include <string>

// The number of the calling thread's last failed system call: errno, GetLastError() on Windows.
int LastSystemError();

// The system's text for error (strerror; FormatMessage on Windows, in the system's language)
// followed by the number: "No space left on device (28)". UTF-8.
std::string SystemErrorText(int error);
