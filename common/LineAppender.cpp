// A log file that takes whole lines only.
#include "common/LineAppender.h"

#include "common/SystemError.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

LineAppender::~LineAppender() { Close(); }

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

}  // namespace

bool LineAppender::Open(const std::string& path, std::string& error) {
  Close();
  error.clear();
  FPath = path;
  // Others may read the log while it is written, as a viewer does.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemErrorText(LastSystemError());
    return false;
  }
  FHandle = file;
  return true;
}

void LineAppender::Close() {
  if (FHandle) CloseHandle(static_cast<HANDLE>(FHandle));
  FHandle = nullptr;
}

bool LineAppender::IsOpen() const { return FHandle != nullptr; }

bool LineAppender::Append(std::string_view line, std::string& error) {
  error.clear();
  if (!FHandle) return false;
  const HANDLE file = static_cast<HANDLE>(FHandle);
  LARGE_INTEGER end{};
  DWORD failed = ERROR_SUCCESS;
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) failed = GetLastError();
  std::size_t done = 0;
  while (failed == ERROR_SUCCESS && done < line.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!WriteFile(file, line.data() + done, chunk, &wrote, nullptr))
      failed = GetLastError();
    else if (wrote == 0)
      failed = ERROR_DISK_FULL;
    done += wrote;
  }
  if (failed == ERROR_SUCCESS) return true;
  if (done > 0 && SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  error = SystemErrorText(static_cast<int>(failed));
  Close();
  return false;
}

#else

bool LineAppender::Open(const std::string& path, std::string& error) {
  Close();
  error.clear();
  FPath = path;
  FFd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (FFd < 0) {
    error = SystemErrorText(errno);
    return false;
  }
  return true;
}

void LineAppender::Close() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

bool LineAppender::IsOpen() const { return FFd >= 0; }

bool LineAppender::Append(std::string_view line, std::string& error) {
  error.clear();
  if (FFd < 0) return false;
  // Where the file ends before this line: a part of it that went out is cut off there.
  const off_t end = lseek(FFd, 0, SEEK_END);
  std::size_t done = 0;
  int failed = 0;
  while (!failed && done < line.size()) {
    const ssize_t n = write(FFd, line.data() + done, line.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n == 0)
      failed = ENOSPC;
    else if (errno != EINTR)
      failed = errno;
  }
  if (!failed) return true;
  if (done > 0 && end >= 0) {
    // A cut that fails too leaves the part; the write's reason is the one told.
    [[maybe_unused]] const int cut = ftruncate(FFd, end);
  }
  error = SystemErrorText(failed);
  Close();
  return false;
}

#endif
