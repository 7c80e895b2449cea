// The user's data folder and name, from the environment and the system's user records.
#include "journal/UserEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/Utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <vector>

namespace {

constexpr const char* kAppFolder = "Parmit214";
constexpr const char* kJournalFolder = "journal";

// A folder's text without the separators it may end with; "/" itself stays.
std::string Trimmed(std::string path, const std::string& separators) {
  while (path.size() > 1 && separators.find(path.back()) != std::string::npos) path.pop_back();
  return path;
}

std::optional<std::string> ProcessVariable(const std::string& name) {
#ifdef _WIN32
  // The narrow environment is in the ANSI code page; a folder may hold any letter.
  const wchar_t* value = _wgetenv(utf8::ToWide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8::FromWide(value);
#else
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace

std::string JournalFolderFrom(PathStyle style, const EnvironmentLookup& env) {
  if (style == PathStyle::Windows) {
    const std::optional<std::string> appData = env("APPDATA");
    if (!appData || appData->empty()) return std::string();
    return Trimmed(*appData, "\\/") + "\\" + kAppFolder + "\\" + kJournalFolder;
  }
  const std::optional<std::string> dataHome = env("XDG_DATA_HOME");
  if (dataHome && !dataHome->empty() && dataHome->front() == '/')
    return Trimmed(*dataHome, "/") + "/" + kAppFolder + "/" + kJournalFolder;
  const std::optional<std::string> home = env("HOME");
  if (!home || home->empty() || home->front() != '/') return std::string();
  const std::string base = Trimmed(*home, "/");
  return (base == "/" ? std::string() : base) + "/.local/share/" + kAppFolder + "/" +
         kJournalFolder;
}

std::string UserJournalFolder() {
#ifdef _WIN32
  return JournalFolderFrom(PathStyle::Windows, ProcessVariable);
#else
  return JournalFolderFrom(PathStyle::Posix, ProcessVariable);
#endif
}

bool IsPortableFolder(const std::string& programFolder) {
  if (programFolder.empty()) return false;
  std::error_code ignored;
  const std::filesystem::path folder = utf8::ToPath(programFolder);
  return std::filesystem::exists(folder / "Parmit214.portable", ignored);
}

std::string PortableJournalFolder(const std::string& programFolder) {
  if (!IsPortableFolder(programFolder)) return std::string();
#ifdef _WIN32
  const std::string separators = "\\/";
  const char separator = '\\';
#else
  const std::string separators = "/";
  const char separator = '/';
#endif
  return Trimmed(programFolder, separators) + separator + kJournalFolder;
}

std::string ProgramFolder() {
#ifdef _WIN32
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return std::string();
  std::wstring file(path.data(), n);
#else
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::string();
  const std::string file = self.string();
#endif
  const auto slash = file.find_last_of(
#ifdef _WIN32
      L"\\/"
#else
      "/"
#endif
  );
  if (slash == decltype(file)::npos) return std::string();
#ifdef _WIN32
  return utf8::FromWide(file.substr(0, slash));
#else
  return slash == 0 ? std::string("/") : file.substr(0, slash);
#endif
}

std::string JournalFolder() {
  const std::string portable = PortableJournalFolder(ProgramFolder());
  return portable.empty() ? UserJournalFolder() : portable;
}

std::string UserName() {
#ifdef _WIN32
  wchar_t name[257] = {};  // a user name has at most 256 characters (UNLEN)
  DWORD size = 257;
  if (GetUserNameW(name, &size)) return utf8::FromWide(name);
  return ProcessVariable("USERNAME").value_or(std::string());
#else
  // The account the program runs as; $USER may name another after su.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  if (auto user = ProcessVariable("USER"); user && !user->empty()) return *user;
  return ProcessVariable("LOGNAME").value_or(std::string());
#endif
}
