// Files written beside their target, synced, then renamed over it.
#include "common/AtomicFile.h"

#include <atomic>
#include <chrono>

#include "common/SystemError.h"
#include "common/Utf8.h"
#include "common/WriteAll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#endif

namespace {

// A name no other writer picks: the process, a count within it and the clock.
std::string TemporarySuffix() {
  static std::atomic<unsigned> count{0};
#ifdef _WIN32
  const unsigned long long pid = GetCurrentProcessId();
#else
  const unsigned long long pid = static_cast<unsigned long long>(getpid());
#endif
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return ".tmp" + std::to_string(pid) + "." + std::to_string(count++) + "." +
         std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL);
}

#ifdef _WIN32

bool Write(const std::wstring& target, std::string_view bytes, int& error) {
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + utf8::ToWide(TemporarySuffix());
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = LastSystemError();
    return false;
  }
  DWORD failed = static_cast<DWORD>(WriteAll(file, bytes));
  if (failed == ERROR_SUCCESS && !FlushFileBuffers(file)) failed = GetLastError();
  if (!CloseHandle(file) && failed == ERROR_SUCCESS) failed = GetLastError();
  if (failed == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), target.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    failed = GetLastError();
  if (failed == ERROR_SUCCESS) return true;
  DeleteFileW(temporary.c_str());
  error = static_cast<int>(failed);
  return false;
}

#else

// The file a link at path leads to, or path itself.
std::string Target(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX] = {};
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Write(const std::string& target, std::string_view bytes, int& error) {
  // The old file's permissions, where there is one; a new file gets what the umask allows.
  struct stat old {};
  const bool replacing = stat(target.c_str(), &old) == 0;
  // A file its owner made read-only stays as it is, as it would under a write in place.
  if (replacing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
    return false;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target + TemporarySuffix();
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = errno;
    return false;
  }
  int failed = WriteAll(fd, bytes);
  if (!failed && replacing && fchmod(fd, old.st_mode & 07777) != 0) failed = errno;
  if (!failed && fsync(fd) != 0) failed = errno;
  // Some file systems report a failed write only when the file is closed.
  if (close(fd) != 0 && !failed) failed = errno;
  if (!failed && rename(temporary.c_str(), target.c_str()) != 0) failed = errno;
  if (failed) {
    unlink(temporary.c_str());
    error = failed;
    return false;
  }
  // The rename reaches the disk with the folder. The new file is in place by now whatever this
  // gives, and a file system that cannot sync a folder refuses it (EINVAL).
  const int folder = open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

#endif

}  // namespace

bool WriteAtomicFile(const std::string& path, std::string_view bytes, std::string& error,
                     int* systemError) {
  int number = 0;
#ifdef _WIN32
  const bool written = Write(utf8::ToWide(path), bytes, number);
#else
  const bool written = Write(Target(path), bytes, number);
#endif
  error = written ? std::string() : SystemErrorText(number);
  if (systemError) *systemError = written ? 0 : number;
  return written;
}
