// The system's words for its error numbers.
#include "common/SystemError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

int LastSystemError() {
#ifdef _WIN32
  return static_cast<int>(GetLastError());
#else
  return errno;
#endif
}

std::string SystemErrorText(int error) {
  std::string text;
#ifdef _WIN32
  wchar_t* wide = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (n > 0 && wide) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0)
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text.data(), size, nullptr,
                          nullptr);
  }
  if (wide) LocalFree(wide);
#else
  char buffer[256] = {};
  // The GNU strerror_r may return its own text instead of filling the buffer.
  const char* own = strerror_r(error, buffer, sizeof(buffer));
  text = own ? own : buffer;
#endif
  // FormatMessage ends its text with a line break, some with a full stop before it.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error";
  return text + " (" + std::to_string(error) + ")";
}
