// Whole lines appended and synced, on POSIX file descriptors or Win32 handles.
#include "journal/JournalFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/Cp1251.h"
#include "common/SystemError.h"
#include "common/Utf8.h"
#include "common/WriteAll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The system's words, as every layer words them, in the journal's Windows-1251.
std::string SystemReason(int error) { return cp1251::FromUtf8(SystemErrorText(error)); }

#ifdef _WIN32
// The C library's errno (the file streams' there) is no number of the system's.
std::string ErrnoReason(int error) {
  return cp1251::FromUtf8(std::strerror(error)) + " (" + std::to_string(error) + ")";
}
#else
std::string ErrnoReason(int error) { return SystemReason(error); }
#endif

#ifdef _WIN32

std::string LastReason() { return SystemReason(static_cast<int>(GetLastError())); }

struct Handle {
  HANDLE H = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (H != INVALID_HANDLE_VALUE) CloseHandle(H);
  }
};

bool Seek(HANDLE h, LONGLONG offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

// The lock sits on a byte far beyond any data: Windows locks are mandatory, and one over the data
// would fail a reader's ReadFile while a record is appended.
OVERLAPPED LockPlace() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFFu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

std::string AppendLocked(HANDLE h, const std::string& line) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return LastReason();
  std::string data;
  if (size.QuadPart > 0) {
    char last = 0;
    DWORD got = 0;
    if (!Seek(h, size.QuadPart - 1) || !ReadFile(h, &last, 1, &got, nullptr)) return LastReason();
    if (got != 1 || last != '\n') data += '\n';
  }
  data += line;
  data += '\n';
  if (!Seek(h, size.QuadPart)) return LastReason();
  int error = WriteAll(h, data);
  if (error == 0 && !FlushFileBuffers(h)) error = static_cast<int>(GetLastError());
  if (error != 0) {
    // What went out is taken back, so that no torn line is left behind.
    if (Seek(h, size.QuadPart) && SetEndOfFile(h)) FlushFileBuffers(h);
    return SystemReason(error);
  }
  return std::string();
}

#else

std::string LastReason() { return ErrnoReason(errno); }

struct Descriptor {
  int Fd = -1;
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// A file just made is only lasting once its folder's entry is on the disk too.
std::string SyncFolderOf(const std::string& path) {
  const std::filesystem::path folder = utf8::ToPath(path).parent_path();
  Descriptor dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.Fd < 0 || ::fsync(dir.Fd) != 0) return LastReason();
  return std::string();
}

std::string AppendLocked(int fd, const std::string& path, const std::string& line) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LastReason();
  std::string data;
  if (st.st_size > 0) {
    char last = 0;
    const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
    if (n < 0) return LastReason();
    if (n != 1 || last != '\n') data += '\n';
  }
  data += line;
  data += '\n';
  // One write: a program killed during it leaves the whole line or none of it (O_APPEND places it
  // at the end); only a short write, a full disk for one, splits it.
  int error = WriteAll(fd, data);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    // What went out is taken back, so that no torn line is left behind.
    if (::ftruncate(fd, st.st_size) == 0) ::fsync(fd);
    return ErrnoReason(error);
  }
  return st.st_size == 0 ? SyncFolderOf(path) : std::string();
}

#endif

}  // namespace

std::string AppendWholeLine(const std::string& path, const std::string& line) {
#ifdef _WIN32
  Handle file{CreateFileW(utf8::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.H == INVALID_HANDLE_VALUE) return LastReason();
  OVERLAPPED place = LockPlace();
  if (!LockFileEx(file.H, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place)) return LastReason();
  const std::string result = AppendLocked(file.H, line);
  place = LockPlace();
  UnlockFileEx(file.H, 0, 1, 0, &place);
  return result;
#else
  Descriptor file{::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  if (file.Fd < 0) return LastReason();
  // The window and the command line may append to one journal at once.
  while (::flock(file.Fd, LOCK_EX) != 0)
    if (errno != EINTR) return LastReason();
  std::string result = AppendLocked(file.Fd, path, line);
  const int fd = file.Fd;
  file.Fd = -1;
  if (::close(fd) != 0 && result.empty()) result = LastReason();
  return result;
#endif
}

std::string ReadWholeFile(const std::string& path, std::string& text, bool& exists) {
  text.clear();
  exists = false;
  errno = 0;
  std::ifstream in(utf8::ToPath(path), std::ios::binary);
  if (!in.is_open()) {
    if (errno == ENOENT) return std::string();
    return ErrnoReason(errno != 0 ? errno : EIO);
  }
  exists = true;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    text.clear();
    return ErrnoReason(errno != 0 ? errno : EIO);
  }
  return std::string();
}

std::string MakeFolders(const std::string& path) {
  std::filesystem::path built;
  for (const std::filesystem::path& part : utf8::ToPath(path)) {
    built /= part;
    // The root and a drive name are there already.
    if (!built.has_relative_path()) continue;
#ifdef _WIN32
    if (!CreateDirectoryW(built.wstring().c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) return SystemReason(static_cast<int>(error));
    }
#else
    if (::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return LastReason();
#endif
  }
  return std::string();
}
