// The write loop on POSIX descriptors and Win32 handles.
#include "common/WriteAll.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <unistd.h>

#include <cerrno>
#endif

int WriteAll(FileHandle file, std::string_view bytes, std::size_t* done) {
  std::size_t unasked = 0;
  // sent refers to the caller's counter when there is one, so the count is current at every
  // return, failures included.
  std::size_t& sent = done ? *done : unasked;
  sent = 0;
#ifdef _WIN32
  while (sent < bytes.size()) {
    // Pieces of at most 1 MiB keep the length within a DWORD.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
    DWORD wrote = 0;
    const BOOL ok =
        WriteFile(static_cast<HANDLE>(file), bytes.data() + sent, chunk, &wrote, nullptr);
    // Counted before ok is looked at, so a failing write's bytes are included.
    sent += wrote;
    if (!ok) return static_cast<int>(GetLastError());
    if (wrote == 0) return ERROR_DISK_FULL;
  }
#else
  while (sent < bytes.size()) {
    const ssize_t n = write(file, bytes.data() + sent, bytes.size() - sent);
    // After EINTR sent is unchanged, and the loop asks for the same bytes again.
    if (n > 0)
      sent += static_cast<std::size_t>(n);
    else if (n == 0)
      return ENOSPC;
    else if (errno != EINTR)
      return errno;
  }
#endif
  return 0;
}
