// The system's words for its error numbers.
#include "common/SystemError.h"

#include "common/Utf8.h"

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
  if (n > 0 && wide) text = utf8::FromWide(std::wstring_view(wide, n));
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
