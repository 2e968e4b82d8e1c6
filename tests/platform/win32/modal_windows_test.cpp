#include "platform/win32/modal_windows.h"

#include <gtest/gtest.h>

namespace huestrip {
namespace {

bool IsTopmost(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// Top-level windows of this thread, made and destroyed by each test.
class ModalWindowsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
  }
  ~ModalWindowsTest() override {
    for (HWND window : windows_) DestroyWindow(window);
  }

  HWND MakeWindow(DWORD extendedStyle, bool visible) {
    // Pop-up windows: under Wine without a window manager, destroying a
    // captioned window waits seconds for an answer that never comes.
    const HWND window = CreateWindowExW(extendedStyle, kClassName, L"huestrip test", WS_POPUP, 10, 10, 200, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
      windows_.push_back(window);
      if (visible) ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    return window;
  }

  static constexpr const wchar_t* kClassName = L"huestrip modal test";
  std::vector<HWND> windows_;
};

TEST_F(ModalWindowsTest, GuardsTheThreadsWindowsAndRestoresThem) {
  const HWND front = MakeWindow(0, true);
  const HWND topmost = MakeWindow(WS_EX_TOPMOST, true);
  const HWND plain = MakeWindow(0, true);
  const HWND alreadyDisabled = MakeWindow(0, true);
  const HWND hidden = MakeWindow(0, false);
  ASSERT_TRUE(front && topmost && plain && alreadyDisabled && hidden) << "no window could be made; under Wine, set DISPLAY";
  EnableWindow(alreadyDisabled, FALSE);
  SetForegroundWindow(front);
  if (GetForegroundWindow() != front) GTEST_SKIP() << "this desktop gives no foreground window";
  ASSERT_TRUE(IsTopmost(topmost));

  BeginModal();
  EXPECT_TRUE(IsWindowEnabled(front));
  EXPECT_FALSE(IsWindowEnabled(topmost));
  EXPECT_FALSE(IsWindowEnabled(plain));
  EXPECT_FALSE(IsWindowEnabled(alreadyDisabled));
  EXPECT_TRUE(IsWindowEnabled(hidden));
  EXPECT_FALSE(IsTopmost(topmost));

  EndModal();
  EXPECT_TRUE(IsWindowEnabled(front));
  EXPECT_TRUE(IsWindowEnabled(topmost));
  EXPECT_TRUE(IsWindowEnabled(plain));
  // Disabled by someone else, so it stays disabled.
  EXPECT_FALSE(IsWindowEnabled(alreadyDisabled));
  EXPECT_TRUE(IsTopmost(topmost));

  // Nothing is left over to restore a second time.
  EnableWindow(plain, FALSE);
  EndModal();
  EXPECT_FALSE(IsWindowEnabled(plain));
}

TEST_F(ModalWindowsTest, OwnerIsTheForegroundWindowOfThisProcess) {
  const HWND window = MakeWindow(0, true);
  ASSERT_NE(window, nullptr) << "no window could be made; under Wine, set DISPLAY";
  SetForegroundWindow(window);
  if (GetForegroundWindow() != window) GTEST_SKIP() << "this desktop gives no foreground window";
  EXPECT_EQ(FindOwnerWindow(), window);
  DestroyWindow(window);
  windows_.clear();
  // The desktop or another program may now be in front, never one of ours.
  const HWND owner = FindOwnerWindow();
  EXPECT_TRUE(owner == nullptr || IsWindow(owner));
  DWORD process = 0;
  if (owner != nullptr) GetWindowThreadProcessId(owner, &process);
  EXPECT_TRUE(owner == nullptr || process == GetCurrentProcessId());
}

}  // namespace
}  // namespace huestrip
