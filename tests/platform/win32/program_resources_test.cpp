// The programs' resources, read back from the built .exe files with the
// calls the shell itself uses for a file's properties: the version, the
// icon at the sizes Explorer shows, and the manifest as Windows parses it
// when the program starts.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace huestrip {
namespace {

// The folder of this test program, where the build puts the programs too.
std::wstring ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::vector<std::wstring> ProgramsWithResources() {
  std::vector<std::wstring> programs;
  const std::string list = HUESTRIP_PROGRAMS_WITH_RESOURCES;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) programs.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start),
                                           list.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  return programs;
}

std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// "0.1" as the four numbers of a version resource, the missing ones 0.
std::vector<WORD> VersionNumbers(const std::string& version) {
  std::vector<WORD> numbers;
  for (std::size_t start = 0; start <= version.size() && numbers.size() < 4;) {
    std::size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    numbers.push_back(static_cast<WORD>(std::stoi(version.substr(start, end - start))));
    start = end + 1;
  }
  numbers.resize(4, 0);
  return numbers;
}

class ProgramResourcesTest : public testing::TestWithParam<std::wstring> {
 protected:
  std::wstring Path() const { return ProgramFolder() + GetParam(); }
};

TEST_P(ProgramResourcesTest, VersionIsTheProjects) {
  const std::wstring path = Path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information in " << testing::PrintToString(path);
  std::vector<std::byte> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::vector<WORD> numbers = VersionNumbers(HUESTRIP_VERSION);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), numbers[0]);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), numbers[1]);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), numbers[2]);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), numbers[3]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The strings of the language the translation table names, as the
  // properties dialog looks them up.
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  ASSERT_GE(length, sizeof(Translation));
  wchar_t prefix[64];
  swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT units = 0;
    const std::wstring query = std::wstring(prefix) + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &units) || value == nullptr)
      return std::wstring(L"(missing)");
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"FileVersion"), Wide(HUESTRIP_VERSION));
  EXPECT_EQ(text(L"ProductVersion"), Wide(HUESTRIP_VERSION));
  EXPECT_EQ(text(L"ProductName"), L"huestrip");
  EXPECT_EQ(text(L"OriginalFilename"), GetParam());
  // What Task Manager and the properties show as the program's name.
  EXPECT_EQ(text(L"FileDescription").rfind(L"huestrip", 0), 0u) << testing::PrintToString(text(L"FileDescription"));
}

// A module of the program's resources only, not its code.
class ResourceModule {
 public:
  explicit ResourceModule(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  HMODULE get() const { return module_; }

  std::vector<BYTE> Bytes(LPCWSTR type, LPCWSTR name) const {
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, found);
    const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
    return bytes == nullptr ? std::vector<BYTE>() : std::vector<BYTE>(bytes, bytes + SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// Icon directory in a resource (GRPICONDIR): reserved, type (1), count, all
// 16-bit; then per image 14 bytes: width, height (0 meaning 256), colours,
// reserved (bytes), planes, bit count (16-bit), size (32-bit), id (16-bit).
struct IconGroupEntry {
  int width;
  int height;
  int bitCount;
  WORD id;
};

std::vector<IconGroupEntry> ReadIconGroup(const std::vector<BYTE>& group) {
  const auto word = [&](std::size_t at) { return static_cast<WORD>(group[at] | group[at + 1] << 8); };
  std::vector<IconGroupEntry> entries;
  if (group.size() < 6 || word(2) != 1) return entries;
  const std::size_t count = word(4);
  for (std::size_t at = 6; entries.size() < count && at + 14 <= group.size(); at += 14) {
    entries.push_back({group[at] == 0 ? 256 : group[at], group[at + 1] == 0 ? 256 : group[at + 1], word(at + 6),
                       word(at + 12)});
  }
  return entries;
}

TEST_P(ProgramResourcesTest, IconHasEverySizeTheShellShows) {
  const ResourceModule program(Path());
  ASSERT_NE(program.get(), nullptr);
  // The shell shows the icon group (type 14, its images type 3) with the
  // lowest id.
  std::vector<BYTE> group = program.Bytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(group.empty()) << "no icon group 1";
  const std::vector<IconGroupEntry> entries = ReadIconGroup(group);
  std::vector<int> sizes;
  for (const IconGroupEntry& entry : entries) {
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bitCount, 32) << "at " << entry.width;
    sizes.push_back(entry.width);
  }
  for (const int size : {16, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end());
    // Windows picks the image for the size, decodes it (the 256-pixel one
    // is a PNG) and gets an icon of that size, not a black or empty one.
    const int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    std::vector<BYTE> image = program.Bytes(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id));
    ASSERT_FALSE(image.empty());
    const HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                                size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    // The colour ramp at the foot of the picture: its middle is the red
    // #d8434e, opaque, whatever the size.
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = size;
    request.bmiHeader.biHeight = -size;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &request, DIB_RGB_COLORS), size);
    ReleaseDC(nullptr, screen);
    const std::uint32_t middle = pixels[static_cast<std::size_t>(size * 108 / 128) * size + size / 2];
    EXPECT_NEAR(static_cast<int>(middle >> 16 & 0xFF), 0xd8, 0x20) << std::hex << middle;
    EXPECT_NEAR(static_cast<int>(middle >> 8 & 0xFF), 0x43, 0x20) << std::hex << middle;
    EXPECT_NEAR(static_cast<int>(middle & 0xFF), 0x4e, 0x20) << std::hex << middle;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// The program's manifest as Windows reads it at start: an activation
// context made from it, and the settings asked of that context.
class ManifestContext {
 public:
  explicit ManifestContext(const std::wstring& path) {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);  // the manifest a process starts with
    context_ = CreateActCtxW(&request);
  }
  ~ManifestContext() {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  ManifestContext(const ManifestContext&) = delete;
  ManifestContext& operator=(const ManifestContext&) = delete;

  bool Made() const { return context_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return context_; }

  // A windowsSettings value, or "(absent)".
  std::wstring Setting(const wchar_t* nameSpace, const wchar_t* name) const {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, nameSpace, name, value, std::size(value), &written)) return L"(absent)";
    return value;
  }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

constexpr const wchar_t* kSettings2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
constexpr const wchar_t* kSettings2019 = L"http://schemas.microsoft.com/SMI/2019/WindowsSettings";

TEST_P(ProgramResourcesTest, ManifestAsksForModernControlsScalingAndLongPaths) {
  const ManifestContext context(Path());
  ASSERT_TRUE(context.Made()) << "Windows did not accept the manifest, error " << GetLastError();
  EXPECT_EQ(context.Setting(kSettings2016, L"dpiAwareness").rfind(L"PerMonitorV2", 0), 0u)
      << testing::PrintToString(context.Setting(kSettings2016, L"dpiAwareness"));
  EXPECT_EQ(context.Setting(nullptr, L"dpiAware"), L"true/pm");
  EXPECT_EQ(context.Setting(kSettings2016, L"longPathAware"), L"true");
  // The files' texts stay in the ANSI code page the user's system has.
  EXPECT_EQ(context.Setting(kSettings2019, L"activeCodePage"), L"(absent)");

  // Within the context, the common controls come from the side-by-side
  // assembly of version 6, not from the system folder's version 5.
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context.get(), &cookie));
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  DeactivateActCtx(0, cookie);
  ASSERT_NE(controls, nullptr);
  std::wstring where(32768, L'\0');
  where.resize(GetModuleFileNameW(controls, where.data(), static_cast<DWORD>(where.size())));
  for (wchar_t& unit : where) unit = static_cast<wchar_t>(std::towlower(unit));
  EXPECT_NE(where.find(L"_microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
      << testing::PrintToString(where);
  FreeLibrary(controls);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourcesTest, testing::ValuesIn(ProgramsWithResources()),
                         [](const testing::TestParamInfo<std::wstring>& info) {
                           std::string name;
                           for (const wchar_t unit : info.param) name += std::isalnum(unit) ? char(unit) : '_';
                           return name;
                         });

}  // namespace
}  // namespace huestrip
