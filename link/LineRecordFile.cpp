// The record that an answer may still come on a port's line: one short text file.
#include "link/LineRecordFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "common/Utf8.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "unsettled <ms of RecordClockMs> <quiet ms>" or "settled <ms>": a line's state and when.
constexpr const char* kUnsettled = "unsettled";
constexpr const char* kSettled = "settled";

// The record's text and the time it was written, or false when there is none to read.
bool ReadText(const std::string& path, std::string& text, std::int64_t& writtenNs) {
  char buffer[128] = {};
#ifdef _WIN32
  FILE* file = _wfopen(utf8::ToWide(path).c_str(), L"rb");
  if (!file) return false;
  const std::size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, file);
  std::fclose(file);
  writtenNs = 0;
#else
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  writtenNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  const ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
#endif
  text.assign(buffer, n);
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
#ifdef _WIN32
  FILE* file = _wfopen(utf8::ToWide(path).c_str(), L"wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
#else
  // Another user's record in a sticky folder cannot be written; the next folder is tried.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
#endif
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
  DeleteFileW(utf8::ToWide(path).c_str());
#else
  unlink(path.c_str());
#endif
}

bool Writable(const std::string& folder) {
#ifdef _WIN32
  return _waccess(utf8::ToWide(folder).c_str(), 2) == 0;
#else
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

// A text that says anything else, a record cut short included, leaves the line unsettled now.
LineRecord Parse(const std::string& text, std::int64_t now) {
  std::istringstream in(text);
  std::string state;
  std::int64_t at = 0;
  int quiet = 0;
  in >> state >> at;
  if (state == kSettled && in) return {};
  if (state == kUnsettled && in >> quiet && quiet >= 0) {
    // A time ahead of the clock comes from before the machine was started again.
    if (at > now) return {};
    return LineRecord{true, now - at, quiet};
  }
  return LineRecord{true, 0, 0};
}

}  // namespace

std::int64_t RecordClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LineRecordFile::LineRecordFile(std::vector<std::string> folders, const std::string& name)
    : FFolders(std::move(folders)) {
  for (const std::string& folder : FFolders) FPaths.push_back(folder + "/parmit214-late.." + name);
}

LineRecord LineRecordFile::Read(std::int64_t* writtenNs) const {
  // Of several records the one that asks for the longest wait counts: each tells of a request
  // whose answer may still come.
  LineRecord line;
  std::int64_t newestNs = 0;
  FKept = false;
  const std::int64_t now = RecordClockMs();
  for (const std::string& path : FPaths) {
    std::string text;
    std::int64_t ns = 0;
    if (!ReadText(path, text, ns)) continue;
    FKept = true;
    newestNs = std::max(newestNs, ns);
    const LineRecord record = Parse(text, now);
    if (record.Unsettled && (!line.Unsettled || record.AgeMs < line.AgeMs)) line = record;
  }
  if (writtenNs) *writtenNs = newestNs;
  if (FKept) return line;
  for (const std::string& folder : FFolders)
    if (Writable(folder)) return {};
  return FFolders.empty() ? LineRecord{} : LineRecord{true, 0, 0};
}

void LineRecordFile::Write(const LineRecord& line, bool keepSettled) {
  if (!line.Unsettled && !keepSettled) {
    if (FKept)
      for (const std::string& path : FPaths) RemoveFile(path);
    FKept = false;
    return;
  }
  const std::int64_t at = RecordClockMs() - std::max<std::int64_t>(line.AgeMs, 0);
  const std::string text = line.Unsettled ? std::string(kUnsettled) + " " + std::to_string(at) +
                                                " " + std::to_string(line.QuietMs) + "\n"
                                          : std::string(kSettled) + " " + std::to_string(at) + "\n";
  for (const std::string& path : FPaths) {
    if (WriteText(path, text)) {
      FKept = true;
      return;
    }
  }
}
