// A configuration file read and checked for a front end.
#include "session/ConfigInput.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#include <iostream>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/Cp1251.h"
#include "common/TextUtils.h"

namespace {

// How often a wait without a wake-up descriptor looks at the stop flag.
constexpr int kStopPollMs = 50;

// Appends what was read; false, with the message, once the file is more than a configuration can
// be: /dev/zero or a wrong file would otherwise be read until memory runs out.
bool Append(ConfigInput& input, const char* data, std::size_t size, const std::string& from) {
  input.Text.append(data, size);
  if (input.Text.size() <= kMaxConfigFileSize) return true;
  input.Error = "Файл " + QuotedName(from) + " слишком велик (больше " +
                std::to_string(kMaxConfigFileSize) + " байт)";
  return false;
}

void SystemReason(ConfigInput& input, const char* what, const std::string& from, int error) {
  input.Error = std::string(what) + " " + QuotedName(from) + ": " + std::strerror(error);
  input.SystemError = error;
}

void NotRegular(ConfigInput& input, const std::string& from) {
  input.Error = "Файл " + QuotedName(from) + " не является обычным файлом";
}

#ifdef _WIN32

// No FIFO there holds an open.
void ReadStream(std::istream& in, const std::string& from, ConfigInput& input) {
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    if (!Append(input, buffer, static_cast<std::size_t>(in.gcount()), from)) return;
  }
  if (in.bad()) SystemReason(input, "Не удается прочитать файл", from, errno);
}

void ReadInto(ConfigInput& input, const std::string& from, const std::atomic<int>*, int,
              bool regularOnly) {
  if (from == "-") {
    if (regularOnly) return NotRegular(input, from);
    return ReadStream(std::cin, from, input);
  }
  const std::filesystem::path native(
      std::u8string(reinterpret_cast<const char8_t*>(from.data()), from.size()));
  std::error_code status;
  if (regularOnly && std::filesystem::exists(native, status) &&
      !std::filesystem::is_regular_file(native, status))
    return NotRegular(input, from);
  errno = 0;
  std::ifstream in(native, std::ios::binary);
  if (!in.is_open()) {
    SystemReason(input, "Не удается открыть файл", from, errno);
    return;
  }
  ReadStream(in, from, input);
}

#else

// Nothing here blocks beyond a stop: the file is opened without waiting for a writer and read as
// its bytes come.
void ReadInto(ConfigInput& input, const std::string& from, const std::atomic<int>* stop, int wakeFd,
              bool regularOnly) {
  const bool standardInput = from == "-";
  const int fd =
      standardInput ? STDIN_FILENO : open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SystemReason(input, "Не удается открыть файл", from, errno);
    return;
  }
  // Looked at once open, so that the file read is the file judged.
  struct stat st {};
  if (regularOnly && (standardInput || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    if (!standardInput) close(fd);
    return NotRegular(input, from);
  }
  const int waitMs = wakeFd >= 0 || stop == nullptr ? -1 : kStopPollMs;
  char buffer[64 * 1024];
  for (;;) {
    // The wake-up descriptor ends the wait also when the stop came just before it began.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (stop != nullptr && stop->load() != 0) {
      input.Stopped = true;
      break;
    }
    if (poll(fds, wakeFd >= 0 ? 2 : 1, waitMs) <= 0 || fds[0].revents == 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      SystemReason(input, "Не удается прочитать файл", from, errno);
      break;
    }
    if (!Append(input, buffer, static_cast<std::size_t>(n), from)) break;
  }
  if (!standardInput) close(fd);
}

#endif

}  // namespace

ConfigInput ReadConfigInput(const std::string& from, const std::atomic<int>* stop, int wakeFd,
                            bool regularOnly) {
  ConfigInput input;
  ReadInto(input, from, stop, wakeFd, regularOnly);
  if (!input.Ok()) input.Text.clear();
  return input;
}

ConfigInput LoadConfigInput(const std::string& from, const ParamDescriptors& params,
                            const std::atomic<int>* stop, int wakeFd, bool regularOnly) {
  ConfigInput input = ReadConfigInput(from, stop, wakeFd, regularOnly);
  if (!input.Ok()) return input;
  // The checks speak Windows-1251, which cannot carry every name: the name goes in afterwards,
  // as it was given.
  static const std::string kNameMark = "\x1A";
  input.Error = cp1251::ToUtf8(ParseConfig(input.Text, kNameMark, params, input.Config));
  if (const std::size_t at = input.Error.find("\"" + kNameMark + "\""); at != std::string::npos)
    input.Error.replace(at, kNameMark.size() + 2, QuotedName(from));
  return input;
}
