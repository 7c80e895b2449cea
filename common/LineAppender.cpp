// A log file that takes whole lines only.
#include "common/LineAppender.h"

#include "common/SystemError.h"
#include "common/Utf8.h"
#include "common/WriteAll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#endif

LineAppender::~LineAppender() { Close(); }

#ifdef _WIN32

bool LineAppender::Open(const std::string& path, std::string& error) {
  Close();
  error.clear();
  FPath = path;
  // Others may read the log while it is written, as a viewer does.
  HANDLE file =
      CreateFileW(utf8::ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
  std::size_t done = 0;
  const int failed = SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)
                         ? WriteAll(file, line, &done)
                         : LastSystemError();
  if (failed == 0) return true;
  if (done > 0 && SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  error = SystemErrorText(failed);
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
  const int failed = WriteAll(FFd, line, &done);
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
