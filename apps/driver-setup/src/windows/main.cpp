// driver-setup on Windows: a 32-bit program that starts the driver package
// installer for the running Windows from its own folder. Plain Win32: the
// window, its panel and labels are drawn with GDI.

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <string>

#include "driver_setup/launcher.hpp"

namespace {

using namespace driver_setup;

// Starts the driver installer that fits the running Windows, behind a small hand-painted progress
// panel. WinMain builds one State, reached by the window procedure through g_state, then sets the
// timer and hands the answers of version_known and ask_wow64 to the launcher. Each timer tick
// passes the elapsed time to the launcher and repaints. When the launcher names a file, on_timer
// starts it, reports a failure or hides the panel, and destroys the window, which ends the message
// loop.
constexpr int kWidth = 212;
constexpr int kHeight = 100;
constexpr UINT_PTR kTimer = 1;

struct State {
  launcher::Launcher run{std::string(launcher::kDetectingWindows), std::string()};
  // GetTickCount value that elapsed times are measured from; WinMain sets it just before the timer
  // starts.
  DWORD shown_at = 0;
  HFONT caption_font = nullptr;
  HFONT title_font = nullptr;
  HFONT progress_font = nullptr;
};

// Points at WinMain's local State, so it is valid only while WinMain runs.
State* g_state = nullptr;

launcher::Wow64Answer ask_wow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  if (kernel == nullptr) return {launcher::Wow64Answer::Kind::Failed, "kernel32.dll could not be loaded."};
  // Looked up at run time: a static import would keep the program from loading on a Windows
  // without this export.
  const auto query = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  if (query == nullptr) {
    FreeLibrary(kernel);
    return {launcher::Wow64Answer::Kind::Missing, {}};
  }
  BOOL wow64 = FALSE;
  const BOOL ok = query(GetCurrentProcess(), &wow64);
  // Read before FreeLibrary, which may overwrite the thread's last error.
  const DWORD error = GetLastError();
  FreeLibrary(kernel);
  if (!ok) return {launcher::Wow64Answer::Kind::Failed, "System error " + std::to_string(error) + "."};
  // Yes means 64-bit Windows only because this program is 32-bit; a 64-bit process would be
  // answered FALSE there.
  return {wow64 ? launcher::Wow64Answer::Kind::Yes : launcher::Wow64Answer::Kind::No, {}};
}

bool version_known() {
  OSVERSIONINFOA info{};
  // Must be set before the call, which uses it to tell the structure's version: five 4-byte fields
  // plus 128 characters make the 148.
  info.dwOSVersionInfoSize = sizeof info;  // 148 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Only success counts; the version numbers themselves are dropped.
  return GetVersionExA(&info) != FALSE;
#pragma GCC diagnostic pop
}

std::string own_file() {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // The count excludes the terminator; on failure it is 0 and the result is an empty string.
  return std::string(buffer, n);
}

HFONT make_font(int points, bool bold) {
  HDC screen = GetDC(nullptr);
  // A negative height asks for character height without internal leading. At 96 dpi, 8 points give
  // -11 and 10 points give -13.
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
}

void paint(HWND window, State& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  // The panel's face shades from #E1E2EC to white under a #656584 caption bar.
  for (int y = 16; y < kHeight; ++y) {
    // Runs from 0 at row 16 to 255 at row 99, the last one. Row 57 gives 41 * 255 / 83 = 125, so
    // red becomes 225 + 30 * 125 / 255 = 239.
    const int t = (y - 16) * 255 / (kHeight - 17);
    const COLORREF colour = RGB(0xE1 + (0xFF - 0xE1) * t / 255, 0xE2 + (0xFF - 0xE2) * t / 255,
                                0xEC + (0xFF - 0xEC) * t / 255);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT line{0, y, kWidth, y + 1};
    FillRect(dc, &line, brush);
    DeleteObject(brush);
  }
  HBRUSH caption = CreateSolidBrush(RGB(0x65, 0x65, 0x84));
  RECT bar{0, 0, kWidth, 16};
  FillRect(dc, &bar, caption);
  DeleteObject(caption);
  HBRUSH border = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  RECT whole{0, 0, kWidth, kHeight};
  // Drawn after the face and the caption bar so that the grey edge lies over both.
  FrameRect(dc, &whole, border);
  DeleteObject(border);

  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  SelectObject(dc, state.caption_font);
  RECT caption_text{4, 0, kWidth, 16};
  DrawTextA(dc, "Installer", -1, &caption_text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SetTextColor(dc, RGB(0, 0, 0));
  SelectObject(dc, state.title_font);
  RECT title{0, 33, 209, 49};
  DrawTextA(dc, "Zov Installer", -1, &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SelectObject(dc, state.progress_font);
  RECT progress{24, 68, 181, 81};
  DrawTextA(dc, state.run.progress_text().c_str(), -1, &progress, DT_SINGLELINE | DT_LEFT);
  EndPaint(window, &ps);
}

void show_message(HWND window, const std::string& text, UINT icon) {
  MessageBoxA(window, text.c_str(), "Installer", MB_OK | icon);
}

void on_timer(HWND window, State& state) {
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms.
  const launcher::Millis since{static_cast<long long>(GetTickCount() - state.shown_at)};
  const auto due = state.run.advance(since);
  // No background erase is needed, since paint covers the whole panel.
  InvalidateRect(window, nullptr, FALSE);
  if (!due) return;
  // Stopped before the start call and the error box, because a box runs its own message loop and
  // would let further ticks in.
  KillTimer(window, kTimer);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(window, "open", due->c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
  // ShellExecute reports success as a value above 32; anything lower is an error code, which
  // start_failure_text turns into the message.
  if (result <= 32) {
    state.run.start_failed(launcher::start_failure_text(*due, static_cast<int>(result)));
    show_message(window, state.run.message(), MB_ICONERROR);
    DestroyWindow(window);
    return;
  }
  state.run.started(since, false);
  // Hidden before the sleep, which blocks this thread and would otherwise leave a panel that no
  // longer repaints.
  ShowWindow(window, SW_HIDE);
  Sleep(static_cast<DWORD>(launcher::kCloseDelay.count()));
  DestroyWindow(window);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  State& state = *g_state;
  switch (message) {
    case WM_PAINT:
      paint(window, state);
      return 0;
    case WM_TIMER:
      if (w == kTimer) on_timer(window, state);
      return 0;
    case WM_KEYDOWN:
      if (w == VK_ESCAPE) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, w, l);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  State state;
  // Set before the window is created, since CreateWindowExA already calls window_procedure, which
  // dereferences it.
  g_state = &state;
  state.run = launcher::Launcher(std::string(launcher::kDetectingWindows), launcher::program_folder(own_file()));
  state.caption_font = make_font(8, true);
  state.title_font = make_font(10, true);
  state.progress_font = make_font(8, true);

  WNDCLASSA type{};
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hCursor = LoadCursor(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  type.lpszClassName = "TFormMain";
  if (RegisterClassA(&type) == 0) return 1;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = CreateWindowExA(0, "TFormMain", "Installer", WS_POPUP, x, y, kWidth, kHeight, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  // On show: the timer starts, then the detection runs at once.
  state.shown_at = GetTickCount();
  // Ticks are delivered only by a message loop, so none arrives during the detection. The error
  // box below runs such a loop, and the progress text moves on behind it.
  SetTimer(window, kTimer, static_cast<UINT>(launcher::kTick.count()), nullptr);
  state.run.detection_finished(launcher::detect_windows({&version_known, &ask_wow64}));
  if (!state.run.message().empty()) {
    show_message(window, state.run.message(), MB_ICONERROR);
    state.run.dismiss_message();
  }

  MSG message;
  // Stops on WM_QUIT, which gives 0, and also on an error, which gives -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DeleteObject(state.caption_font);
  DeleteObject(state.title_font);
  DeleteObject(state.progress_font);
  return 0;
}
