// The version resource of cmake/VersionInfo.cmake, read back from this program's own file
// through the system's version API, as the about box reads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Gives an empty block on any failure, so each caller asserts that it is not empty before querying
// it and prints the system's error number.
std::vector<unsigned char> OwnVersionBlock() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and reported with the buffer's full size, so that length
  // counts as a failure too.
  if (length == 0 || length == MAX_PATH) return {};
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

// An absent or empty value gives an empty string. The system returns a pointer into the block, so
// the text is copied out before the caller can let the block go.
std::wstring StringValue(std::vector<unsigned char>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT chars = 0;
  // The folder name is the language and the code page in hexadecimal: 0419 is Russian, 04E3 is
  // 1251.
  const std::wstring query = L"\\StringFileInfo\\041904E3\\" + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &chars) || chars == 0) return {};
  const auto* text = static_cast<const wchar_t*>(value);
  // The reported length can include the terminating null; the text ends at the first null or at
  // that length, whichever comes first.
  return std::wstring(text, wcsnlen(text, chars));
}

// Widens byte by byte, which is right for ASCII alone.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

}  // namespace

TEST(VersionResource, fixedInfo_holdsTheProjectVersion) {
  std::vector<unsigned char> block = OwnVersionBlock();
  ASSERT_FALSE(block.empty()) << "no version resource, error " << GetLastError();
  void* value = nullptr;
  UINT size = 0;
  // The root query gives the fixed binary part. The pointer leads into block, which has to outlive
  // every use of fixed.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &size));
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  unsigned v[4] = {};
  ASSERT_EQ(std::sscanf(PARMIT_FILE_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 4);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(v[1], v[0]));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(v[3], v[2]));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(VersionResource, texts_russianWindows1251_nameTheProgram) {
  std::vector<unsigned char> block = OwnVersionBlock();
  ASSERT_FALSE(block.empty()) << "no version resource, error " << GetLastError();
  void* value = nullptr;
  UINT size = 0;
  // The table holds pairs of 16-bit words, language then code page. The size check covers one
  // pair, the one read below, and it must agree with the folder name StringValue asks for.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &size));
  ASSERT_GE(size, sizeof(DWORD));
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0419);
  EXPECT_EQ(translation[1], 1251);

  const struct {
    const wchar_t* name;
    std::wstring expected;
  } cases[] = {
      {L"FileVersion", Wide(PARMIT_FILE_VERSION)},
      {L"ProductVersion", Wide(PARMIT_FILE_VERSION)},
      {L"OriginalFilename", L"test_version_resource.exe"},
      {L"InternalName", L"test_version_resource"},
      {L"CompanyName", L"Veldo"},
      {L"ProductName", L"Parmit214"},
      {L"FileDescription", L"Настройка контроллера ТРК Велдо 372-4"},
      {L"LegalCopyright", L"© Veldo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringValue(block, c.name), c.expected) << c.name;
  }
}

TEST(VersionResource, programIcon_isInTheFile) {
  const HRSRC group = FindResourceW(nullptr, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr) << "error " << GetLastError();
  EXPECT_GT(SizeofResource(nullptr, group), 6u);  // the group header alone is 6 bytes
  // Finding the group does not show that an image can be loaded from it, so one is loaded at 32 x
  // 32. It is loaded without LR_SHARED, so the test owns the handle and destroys it.
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr) << "error " << GetLastError();
  if (icon) DestroyIcon(icon);
}

// The manifest makes the process's narrow strings UTF-8 whatever the system's code page, so that
// a file name in argv reaches std::filesystem whole.
TEST(VersionResource, manifest_makesTheAnsiCodePageUtf8) {
  const HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr) << "no RT_MANIFEST 1, error " << GetLastError();
  // Asks the running process for its code page, which shows that the manifest took effect and not
  // merely that it is present.
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}
