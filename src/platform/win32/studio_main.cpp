// huestrip-studio.exe: the studio core in a Win32 window with the common
// controls. The window draws what the core gives and routes the user's
// input to the studio's session, which decides what runs when; its jobs run
// on threads of their own, whose results come back to the window's thread
// by PostMessage.

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/picture_load.h"
#include "platform/process_frame.h"
#include "studio/control_tips.h"
#include "studio/studio_session.h"
#include "system/disk_file_system.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// RegisterClasses registers these names, and wWinMain and MakeControls create windows by them. A
// name that differs between the two places makes CreateWindowExW fail.
constexpr wchar_t kWindowClass[] = L"huestrip studio";
constexpr wchar_t kPictureClass[] = L"huestrip studio picture";
constexpr wchar_t kStripClass[] = L"huestrip studio strip";

// A step for the window's thread, from a worker: its lParam carries it.
constexpr UINT kRunStep = WM_APP + 1;

// The controls, by id. The ids double as the order in which they are made,
// which is the order Tab visits them.
enum ControlId : int {
  idOpen = 100,
  idExport,
  idCopy,
  idShowFolder,
  idMessage,
  idProgress,
  idCancel,
  idPicture,
  idStripLabel0,
  idStrip0,
  idStripLabel1,
  idStrip1,
  idStripLabel2,
  idStrip2,
  idLineLabel,
  idLineKind,
  idIndexLabel,
  idIndex,
  idIndexSpin,
  idFullMap,
  idFittedMap,
  idToleranceOn,
  idToleranceValue,
  idToleranceSlider,
  idEntriesOn,
  idEntriesValue,
  idEntriesSpin,
  idSrgb,
  idAlphaLabel,
  idAlpha,
  idFolderLabel,
  idFolder,
  idChooseFolder,
  idPictureFolder,
  idStatus,
  idReport,
  // Made among the others above, in the order of the window.
  idDeltaEOn,
  idDeltaEValue,
  idNameLabel,
  idName,
  idEndsLabel,
  idEnds,
  idBandLabel,
  idBand,
  idBandSpin,
  idDecimalsLabel,
  idDecimals,
  idDecimalsSpin,
  idColourProfile,
  idPointer,
  idForLabel,
  idFor,
  // One past the highest id, which makes it the size of Window::controls. New ids belong above
  // this entry, or indexing by them would run past the array.
  kControls,
};

// Accelerator commands beyond the buttons.
enum : int { idQuit = 300 };

// The tolerance slider's steps along its length.
constexpr int kSliderSteps = 1000;

// The fields where numbers are typed, and what the studio reads them as.
constexpr struct {
  int id;
  TypedField field;
} kTypedFields[] = {{idIndex, TypedField::index},       {idToleranceValue, TypedField::tolerance},
                    {idDeltaEValue, TypedField::deltaE}, {idEntriesValue, TypedField::entries},
                    {idBand, TypedField::band},          {idDecimals, TypedField::decimals},
                    {idEnds, TypedField::ends}};

std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }
Text TextOf(const std::wstring& wide);
Text TextOf(const std::wstring& wide) { return Text(wide.begin(), wide.end()); }

struct Window;
void Refresh(Window& w);
void Layout(Window& w);
int StatusHeight(const Window& w, int width);

// Timers of the window, one for each of the studio's.
UINT_PTR TimerId(StudioTimer timer) { return timer == StudioTimer::progress ? 1 : 2; }

// The services the studio's session asks of Win32.
class Win32Host final : public StudioHost {
 public:
  explicit Win32Host(Window& window) : window_(window) {}
  void RunOnWorker(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
  void PostToWindow(std::function<void()> step) override;
  void StartTimer(StudioTimer timer, int milliseconds) override;
  void StopTimer(StudioTimer timer) override;
  void Redraw() override { Refresh(window_); }
  bool Ask(const Text& title, const Text& question, const Text& detail) override;

 private:
  Window& window_;
};

struct Window {
  HWND window = nullptr;
  HWND controls[kControls] = {};
  HFONT font = nullptr;
  UINT dpi = 96;
  DiskFileSystem files;  // before the studio, which reads through it
  Win32Host host{*this};
  std::unique_ptr<StudioSession> session;
  const Studio& Core() const { return session->Core(); }
  bool updating = false;  // the controls are being set from the studio
  bool tracking = false;  // the picture is told when the pointer leaves it
  HBRUSH unreadable = nullptr;  // behind a field whose text cannot be read
  HWND tip = nullptr;  // the tips over the message and some controls
  std::wstring tipText;  // as the tip shows it
  int statusHeight = 0;  // as the layout placed the status

  // The picture as drawn, made again when the size or the picture changes.
  std::vector<std::uint32_t> shown;
  int shownWidth = 0, shownHeight = 0;
  // With the two sizes this is the key of the shown cache. The picture is recognised by its
  // address and not by its content.
  const StudioPicture* shownFor = nullptr;

  StripRasters rasters;
  // Held, so that a later view cannot come at its address and pass for it.
  std::shared_ptr<const LineView> rastersFor;
  int rastersWidth = 0;
  std::optional<double> rastersBound;
  DeviationMeasure rastersMeasure{};

  HWND Control(int id) const { return controls[id]; }
  // Turns a length meant for 96 dots per inch into one for this window, rounded to the nearest
  // pixel: 23 at 120 dots per inch is 28.75 and becomes 29.
  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi), 96); }
};

// The window procedures reach the state through this pointer. It is set before the main window is
// created, while Window::window is still null, and WindowProcedure passes messages to the default
// handling until that handle is filled in too.
Window* g_window = nullptr;

std::wstring Wide(const Text& text);

void Win32Host::PostToWindow(std::function<void()> step) {
  auto* posted = new std::function<void()>(std::move(step));
  if (!PostMessageW(window_.window, kRunStep, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void Win32Host::StartTimer(StudioTimer timer, int milliseconds) {
  SetTimer(window_.window, TimerId(timer), static_cast<UINT>(milliseconds), nullptr);
}

void Win32Host::StopTimer(StudioTimer timer) { KillTimer(window_.window, TimerId(timer)); }

bool Win32Host::Ask(const Text& title, const Text& question, const Text& detail) {
  const Text text = question + u"\n\n" + detail;
  return MessageBoxW(window_.window, Wide(text).c_str(), Wide(title).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// ---------------------------------------------------------------- settings

// %APPDATA%\huestrip\studio.conf
std::wstring SettingsPath() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder)))
    path = std::wstring(folder) + L"\\huestrip\\studio.conf";
  // The shell asks for this pointer to be released whether or not the call succeeded, and
  // releasing null does nothing. On failure the path stays empty, which the callers take as having
  // no settings file.
  CoTaskMemFree(folder);
  return path;
}

// Through the file system, which opens a regular file only: a named pipe or
// a device there must not hold up the window.
StudioSettings LoadSettings(FileSystem& files) {
  const std::wstring path = SettingsPath();
  if (path.empty()) return {};
  SettingsLoad load = LoadStudioSettings(Text(path.begin(), path.end()), files);
  if (!load.note.empty()) std::fprintf(stderr, "%s\n", Utf8FromText(load.note).c_str());
  return std::move(load.settings);
}

void SaveSettings(const Window& w) {
  const std::wstring path = SettingsPath();
  if (path.empty()) return;
  CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
  const std::string text = WriteStudioSettings(w.session->Settings());
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// ---------------------------------------------------------------- loading

void ShowProgressRow(Window& w, bool show) {
  for (const int id : {idProgress, idCancel}) ShowWindow(w.Control(id), show ? SW_SHOW : SW_HIDE);
}

void OpenPicture(Window& w, const Text& path) { w.session->Open(path); }

void ChooseAndOpen(Window& w) {
  std::wstring name(32768, L'\0');
  const std::wstring folder = Wide(w.session->Settings().lastFolder);
  // Pairs of a name and its patterns, each ended by a zero unit; the
  // string's own zero ends the list.
  std::wstring filter;
  for (const std::wstring& unit : {std::wstring(L"Pictures"), Wide(PicturePatterns()), std::wstring(L"All files"),
                                   std::wstring(L"*.*")}) {
    filter += unit;
    filter.push_back(L'\0');
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = w.window;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = L"Open a picture";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (GetOpenFileNameW(&dialog)) OpenPicture(w, TextOf(name.c_str()));
}

// ---------------------------------------------------------------- export

void CopyColourMap(Window& w) {
  const Text text = w.Core().ColourMapText();
  if (text.empty() || !OpenClipboard(w.window)) return;
  // The clipboard's text has CR LF line ends, one CR for each line.
  std::wstring units;
  for (const char16_t unit : text) {
    if (unit == u'\r') continue;
    if (unit == u'\n') units += L'\r';
    units += static_cast<wchar_t>(unit);
  }
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * sizeof(wchar_t));
  if (memory != nullptr) {
    std::copy(units.c_str(), units.c_str() + units.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
  SetWindowTextW(w.Control(idMessage), Wide(w.Core().CopiedText()).c_str());
}

void ShowFolder(Window& w) {
  const std::wstring folder = Wide(w.Core().OutputFolderShown());
  if (folder.empty()) return;
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(w.window, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) SetWindowTextW(w.Control(idMessage), L"The folder could not be opened.");
}

// The folder dialog starts at the output folder in force.
int CALLBACK FolderDialogStarted(HWND dialog, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

void ChooseFolder(Window& w) {
  const std::wstring start = Wide(w.Core().OutputFolderShown());
  BROWSEINFOW browse{};
  browse.hwndOwner = w.window;
  browse.lpszTitle = L"Output folder";
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = FolderDialogStarted;
  browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return;
  std::wstring folder(32768, L'\0');
  if (SHGetPathFromIDListEx(chosen, folder.data(), static_cast<DWORD>(folder.size()), GPFIDL_DEFAULT))
    w.session->ChooseOutputFolder(TextOf(folder.c_str()));
  CoTaskMemFree(chosen);
}

// ---------------------------------------------------------------- drawing

PictureArea AreaOf(const Window& w) {
  RECT area{};
  GetClientRect(w.Control(idPicture), &area);
  return {static_cast<double>(area.right), static_cast<double>(area.bottom), w.dpi / 96.0};
}

// The picture at its shown size, over a checkerboard where it is
// transparent: each shown pixel takes the kept pixel under its centre, so
// that an enlarged picture stays crisp.
void MakeShownPicture(Window& w, int width, int height) {
  const StudioPicture* picture = w.Core().Picture();
  if (w.shownFor == picture && w.shownWidth == width && w.shownHeight == height) return;
  w.shown.assign(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  const int square = w.Scaled(8);
  for (int y = 0; y < height; ++y) {
    const std::int64_t keptY =
        std::min(static_cast<std::int64_t>((y + 0.5) * picture->keptHeight / height), picture->keptHeight - 1);
    for (int x = 0; x < width; ++x) {
      const std::int64_t keptX =
          std::min(static_cast<std::int64_t>((x + 0.5) * picture->keptWidth / width), picture->keptWidth - 1);
      const std::uint8_t* pixel = picture->KeptPixel(keptX, keptY);
      const int backdrop = ((x / square + y / square) % 2 == 0) ? 204 : 153;
      const int alpha = picture->KeptAlpha(keptX, keptY);
      // Blue first, as the kept pixels have it.
      std::uint32_t bgr = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const int value = (pixel[channel] * alpha + backdrop * (255 - alpha) + 127) / 255;
        bgr |= static_cast<std::uint32_t>(value) << (8 * channel);
      }
      w.shown[static_cast<std::size_t>(y) * width + x] = bgr;
    }
  }
  w.shownFor = picture;
  w.shownWidth = width;
  w.shownHeight = height;
}

// Copies pixels one to one without scaling. The array must hold width times height entries with no
// gap between rows; at 32 bits a pixel, the alignment of bitmap rows is met without padding.
void DrawPixels(HDC dc, int left, int top, int width, int height, const std::uint32_t* pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, left, top, width, height, 0, 0, 0, height, pixels, &info, DIB_RGB_COLORS);
}

void PaintPicture(Window& w, HWND area, HDC dc) {
  RECT client{};
  GetClientRect(area, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  if (!w.Core().PixelsReady()) {
    SelectObject(dc, w.font);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, Wide(w.Core().PictureAreaText()).c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const StudioPicture& picture = *w.Core().Picture();
  const PictureOnScreen g = w.session->Placed(AreaOf(w));
  const int width = static_cast<int>(picture.width * g.scaleX), height = static_cast<int>(picture.height * g.scaleY);
  MakeShownPicture(w, width, height);
  DrawPixels(dc, static_cast<int>(g.left), static_cast<int>(g.top), width, height, w.shown.data());
  // The keyboard's arrows move the line while the picture has the focus.
  if (GetFocus() == area) {
    RECT mark = client;
    InflateRect(&mark, -1, -1);
    DrawFocusRect(dc, &mark);
  }

  if (w.Core().Line() == SampleLine::straight) {
    // From one pixel's centre to the other's, white edged in black.
    const auto& ends = w.Core().Choices().ends;
    const auto x = [&](std::int64_t at) { return static_cast<int>(g.left + (static_cast<double>(at) + 0.5) * g.scaleX); };
    const auto y = [&](std::int64_t at) { return static_cast<int>(g.top + (static_cast<double>(at) + 0.5) * g.scaleY); };
    for (const auto& [colour, penWidth] : {std::pair{RGB(0, 0, 0), 3}, std::pair{RGB(255, 255, 255), 1}}) {
      const HPEN pen = CreatePen(PS_SOLID, w.Scaled(penWidth), colour);
      const HGDIOBJ before = SelectObject(dc, pen);
      MoveToEx(dc, x(ends[0]), y(ends[1]), nullptr);
      LineTo(dc, x(ends[2]), y(ends[3]));
      SelectObject(dc, before);
      DeleteObject(pen);
    }
    return;
  }
  // The line: a white band edged in black, seen on any colours.
  const double at = static_cast<double>(w.Core().LineIndex());
  RECT line{static_cast<LONG>(g.left), static_cast<LONG>(g.top), static_cast<LONG>(g.left + width),
            static_cast<LONG>(g.top + height)};
  if (w.Core().Line() == SampleLine::row) {
    line.top = static_cast<LONG>(g.top + at * g.scaleY);
    line.bottom = line.top + std::max<LONG>(static_cast<LONG>(g.scaleY), 1);
  } else {
    line.left = static_cast<LONG>(g.left + at * g.scaleX);
    line.right = line.left + std::max<LONG>(static_cast<LONG>(g.scaleX), 1);
  }
  InflateRect(&line, 2, 2);
  FrameRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  InflateRect(&line, -1, -1);
  FrameRect(dc, &line, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  InflateRect(&line, -1, -1);
  FrameRect(dc, &line, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void PaintStrip(Window& w, HWND area, HDC dc, int which) {
  RECT client{};
  GetClientRect(area, &client);
  const std::shared_ptr<const LineView> view = w.Core().SharedView();
  if (view == nullptr || client.right <= 0 || client.bottom <= 0) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DLIGHT));
    return;
  }
  const std::optional<double> bound = w.Core().BoundShown();
  const DeviationMeasure measure = w.Core().Measure();
  if (w.rastersFor != view || w.rastersWidth != client.right || w.rastersBound != bound ||
      w.rastersMeasure != measure) {
    w.rasters = RenderStrips(*view, bound, client.right, client.bottom, measure);
    w.rastersFor = view;
    w.rastersWidth = client.right;
    w.rastersBound = bound;
    w.rastersMeasure = measure;
    SetWindowTextW(w.Control(idStripLabel2), Wide(w.Core().DeviationScaleText(w.rasters.deviationScale)).c_str());
  }
  const Raster& raster = which == 0 ? w.rasters.sampled : which == 1 ? w.rasters.map : w.rasters.deviation;
  // The strips of an earlier line or choice are greyed while the new ones
  // are made.
  const bool refitting = w.Core().Refitting();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(raster.width) * raster.height);
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      std::array<std::uint8_t, 4> colour = raster.At(x, y);
      if (refitting)
        for (int channel = 0; channel < 3; ++channel)
          colour[channel] = static_cast<std::uint8_t>((colour[channel] * 55 + 255 * 45) / 100);
      pixels[static_cast<std::size_t>(y) * raster.width + x] =
          (std::uint32_t{colour[0]} << 16) | (std::uint32_t{colour[1]} << 8) | colour[2];
    }
  DrawPixels(dc, 0, 0, raster.width, raster.height, pixels.data());
}

// ---------------------------------------------------------------- input

std::wstring ControlText(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  // The length asked for beforehand may be larger than the text, so the string is cut to the units
  // really copied. That also drops the closing zero.
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A number typed into a field, read as the studio reads it; nothing when
// it cannot be read, which the studio marks and says.
std::optional<double> Typed(Window& w, int id) {
  for (const auto& typed : kTypedFields)
    if (typed.id == id) return w.session->ReadTyped(typed.field, TextOf(ControlText(w.Control(id))));
  return std::nullopt;
}

bool Checked(const Window& w, int id) { return SendMessageW(w.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ChoicesChanged(Window& w) {
  if (w.updating) return;
  StudioChoices choices = w.Core().Choices();
  const LRESULT kind = SendMessageW(w.Control(idLineKind), CB_GETCURSEL, 0, 0);
  choices.line = kind == 1 ? SampleLine::column : kind == 2 ? SampleLine::straight : SampleLine::row;
  const bool fitted = Checked(w, idFittedMap);
  choices.toleranceOn = Checked(w, idToleranceOn);
  if (const std::optional<double> tolerance = Typed(w, idToleranceValue)) choices.tolerance = *tolerance;
  choices.deltaEOn = Checked(w, idDeltaEOn);
  if (const std::optional<double> deltaE = Typed(w, idDeltaEValue)) choices.deltaE = *deltaE;
  choices.entriesOn = Checked(w, idEntriesOn);
  if (const std::optional<double> entries = Typed(w, idEntriesValue))
    choices.entries = ClampEntries(static_cast<std::int64_t>(std::min(*entries, 1e15)));
  if (const std::optional<double> band = Typed(w, idBand))
    choices.band = ClampBand(static_cast<std::int64_t>(std::min(*band, 1e15)));
  if (const std::optional<double> decimals = Typed(w, idDecimals)) choices.decimals = static_cast<int>(*decimals);
  choices.colourSpace = Checked(w, idSrgb) ? ColourSpace::srgb : ColourSpace::plain;
  choices.colourProfile = Checked(w, idColourProfile);
  choices.alpha = AlphaAtChoice(static_cast<int>(SendMessageW(w.Control(idAlpha), CB_GETCURSEL, 0, 0)));
  choices.name = TextOf(ControlText(w.Control(idName)));
  const LRESULT program = SendMessageW(w.Control(idFor), CB_GETCURSEL, 0, 0);
  if (program >= 0 && program < static_cast<LRESULT>(kFormatCount)) choices.format = kFormats[static_cast<std::size_t>(program)].format;
  w.session->ControlsChanged(choices, fitted);
}

// A value typed into a fit's field is that bound asked for.
void BoundTyped(Window& w, int field, int on) {
  if (w.updating) return;
  if (Typed(w, field)) {
    w.updating = true;
    SendMessageW(w.Control(on), BM_SETCHECK, BST_CHECKED, 0);
    w.updating = false;
  }
  ChoicesChanged(w);
}

void ToleranceSlid(Window& w) {
  if (w.updating) return;
  const auto position = static_cast<double>(SendMessageW(w.Control(idToleranceSlider), TBM_GETPOS, 0, 0));
  w.session->SlideTolerance(position / kSliderSteps);
}

void IndexTyped(Window& w) {
  if (w.updating) return;
  if (const std::optional<double> index = Typed(w, idIndex)) {
    w.session->MoveLineTo(static_cast<std::int64_t>(std::min(*index, 1e15)));
  } else {
    Refresh(w);
  }
}

void EndsTyped(Window& w) {
  if (!w.updating) w.session->TypeEnds(TextOf(ControlText(w.Control(idEnds))));
}

void PictureFolderChosen(Window& w) { w.session->ChoosePictureFolder(); }

void Dropped(Window& w, HDROP drop) {
  // Asks for the first file of the drop only; others dropped with it are ignored. The length does
  // not count the closing zero, so the buffer is one unit longer and is cut back afterwards.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length > 0) {
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, 0, path.data(), length + 1);
    path.resize(length);
    OpenPicture(w, TextOf(path));
  }
  // Frees the memory the system set aside for the drop, so it has to be reached also when no name
  // was found.
  DragFinish(drop);
}

// ---------------------------------------------------------------- the window

void SetTextIfChanged(HWND control, const std::wstring& text) {
  // Writing an unchanged text would still repaint the control, move its caret and selection and
  // send EN_CHANGE from an edit control.
  if (ControlText(control) != text) SetWindowTextW(control, text.c_str());
}

void Refresh(Window& w) {
  if (!w.session || w.controls[idPointer] == nullptr) return;
  const Studio& studio = w.Core();
  w.updating = true;
  SetTextIfChanged(w.window, Wide(studio.TitleText()));
  const StudioChoices& choices = studio.Choices();
  const bool straight = choices.line == SampleLine::straight;
  SendMessageW(w.Control(idLineKind), CB_SETCURSEL, choices.line == SampleLine::column ? 1 : straight ? 2 : 0, 0);
  SendMessageW(w.Control(idIndexSpin), UDM_SETRANGE32, 0,
               static_cast<LPARAM>(std::max<std::int64_t>(studio.LineCount() - 1, 0)));
  // A value stays as typed while it is being typed, and while it cannot be
  // read.
  const auto show = [&](int id, TypedField field, const Text& text) {
    if (GetFocus() != w.Control(id) && !studio.Unreadable(field)) SetTextIfChanged(w.Control(id), Wide(text));
  };
  show(idIndex, TypedField::index, FormatInteger(studio.LineIndex()));
  show(idEnds, TypedField::ends, LineEndsText(choices.ends));
  for (const int id : {idIndex, idIndexSpin}) EnableWindow(w.Control(id), !straight);
  EnableWindow(w.Control(idEnds), straight);
  const bool fitted = studio.MapInForce() == MapKind::fitted;
  SendMessageW(w.Control(idFullMap), BM_SETCHECK, fitted ? BST_UNCHECKED : BST_CHECKED, 0);
  SendMessageW(w.Control(idFittedMap), BM_SETCHECK, fitted ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(w.Control(idToleranceOn), BM_SETCHECK, choices.toleranceOn ? BST_CHECKED : BST_UNCHECKED, 0);
  show(idToleranceValue, TypedField::tolerance, FormatFixed(choices.tolerance, 1));
  SendMessageW(w.Control(idToleranceSlider), TBM_SETPOS, TRUE,
               static_cast<LPARAM>(std::lround(SliderPosition(choices.tolerance) * kSliderSteps)));
  SendMessageW(w.Control(idDeltaEOn), BM_SETCHECK, choices.deltaEOn ? BST_CHECKED : BST_UNCHECKED, 0);
  show(idDeltaEValue, TypedField::deltaE, FormatFixed(choices.deltaE, 1));
  if (GetFocus() != w.Control(idName)) SetTextIfChanged(w.Control(idName), Wide(choices.name));
  SendMessageW(w.Control(idEntriesOn), BM_SETCHECK, choices.entriesOn ? BST_CHECKED : BST_UNCHECKED, 0);
  show(idEntriesValue, TypedField::entries, FormatInteger(choices.entries));
  for (const int id : {idToleranceOn, idToleranceValue, idToleranceSlider, idDeltaEOn, idDeltaEValue, idEntriesOn,
                       idEntriesValue, idEntriesSpin})
    EnableWindow(w.Control(id), fitted);
  SendMessageW(w.Control(idSrgb), BM_SETCHECK, choices.colourSpace == ColourSpace::srgb ? BST_CHECKED : BST_UNCHECKED,
               0);
  show(idBand, TypedField::band, FormatInteger(choices.band));
  show(idDecimals, TypedField::decimals, FormatInteger(choices.decimals));
  SendMessageW(w.Control(idColourProfile), BM_SETCHECK, choices.colourProfile ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(w.Control(idAlpha), CB_SETCURSEL, static_cast<WPARAM>(AlphaChoiceIndex(choices.alpha)), 0);
  SendMessageW(w.Control(idFor), CB_SETCURSEL, static_cast<WPARAM>(choices.format), 0);
  const Text folder = studio.OutputFolderShown();
  SetTextIfChanged(w.Control(idFolder), folder.empty() ? L"the picture's own folder" : Wide(folder));
  SetTextIfChanged(w.Control(idPointer), Wide(studio.PointerText()));
  w.updating = false;
  for (const auto& typed : kTypedFields) InvalidateRect(w.Control(typed.id), nullptr, TRUE);

  const bool progress = w.session->ShowsProgress();
  if (progress != (IsWindowVisible(w.Control(idProgress)) != FALSE)) {
    ShowProgressRow(w, progress);
    Layout(w);
  }
  if (progress) {
    SendMessageW(w.Control(idProgress), PBM_SETPOS, static_cast<WPARAM>(w.session->LoadProgress() * 1000), 0);
    SetTextIfChanged(w.Control(idMessage), Wide(w.session->LoadingText()));
  } else {
    SetTextIfChanged(w.Control(idMessage), Wide(studio.MessageText()));
  }
  SetTextIfChanged(w.Control(idStatus), Wide(studio.StatusText()));
  // A status that needs another height than its room has moves the
  // strips and the picture; most changes keep the room as it is.
  RECT status{};
  GetClientRect(w.Control(idStatus), &status);
  if (StatusHeight(w, status.right) != w.statusHeight) Layout(w);
  Text report;
  for (const Text& entry : studio.ReportEntries()) report += (report.empty() ? u"" : u"\r\n") + entry;
  SetTextIfChanged(w.Control(idReport), Wide(report));
  EnableWindow(w.Control(idExport), studio.CanExport());
  EnableWindow(w.Control(idCopy), !studio.ColourMapText().empty());
  SetTextIfChanged(w.Control(idCopy), L"&Copy " + Wide(studio.CopiedThing()));
  SetTextIfChanged(w.Control(idStripLabel1), Wide(studio.MapStripCaption()));
  EnableWindow(w.Control(idShowFolder), studio.HasPicture());
  SetTextIfChanged(w.Control(idPicture), Wide(studio.PictureAreaName()));
  InvalidateRect(w.Control(idPicture), nullptr, FALSE);
  for (const int id : {idStrip0, idStrip1, idStrip2}) InvalidateRect(w.Control(id), nullptr, FALSE);
}

// The height of a line of the window's text.
int TextLineHeight(const Window& w, HWND control) {
  TEXTMETRICW metrics{};
  const HDC dc = GetDC(control);
  const HGDIOBJ before = SelectObject(dc, w.font != nullptr ? w.font : GetStockObject(DEFAULT_GUI_FONT));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  ReleaseDC(control, dc);
  return static_cast<int>(metrics.tmHeight);
}

// The status shows four lines at least and ten at most: the picture keeps
// its place above.
constexpr int kStatusLeastLines = 4, kStatusMostLines = 10;

// The status's height at this width: room for its text however many lines
// it wraps onto (a Name that blocks Export says why in full, a colour
// profile why it is not applied), and never less than four lines, so that
// the usual texts keep one place.
int StatusHeight(const Window& w, int width) {
  const HWND status = w.Control(idStatus);
  if (status == nullptr || width <= 0) return w.Scaled(52);
  RECT now{};
  GetClientRect(status, &now);
  if (now.right != width)
    SetWindowPos(status, nullptr, 0, 0, width, std::max<LONG>(now.bottom, 1),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  const auto lines = static_cast<int>(SendMessageW(status, EM_GETLINECOUNT, 0, 0));
  return std::clamp(lines, kStatusLeastLines, kStatusMostLines) * TextLineHeight(w, status) + w.Scaled(4);
}

// The sizes of the layout at 96 dots per inch, which Scaled makes the
// window's.
constexpr int kMargin = 8, kGap = 6, kControlHeight = 23, kButtonHeight = 26;
constexpr int kPanelWidth = 300, kReportHeight = 84, kStripHeight = 28, kStripLabelHeight = 18;
constexpr int kLeastWidth = 820, kLeastPictureHeight = 60;
// The first size, which a 1,080-pixel screen less its task bar holds at
// 144 dots per inch (1,500 x 960); a smaller screen's work area bounds it.
constexpr int kFirstWidth = 1000, kFirstHeight = 640;
// The message's tip wraps at this width.
constexpr int kTipWidth = 600;

int StripsHeight(const Window& w) { return 3 * (w.Scaled(kStripLabelHeight) + w.Scaled(kStripHeight) + w.Scaled(3)); }

// Places the choices' panel from its top left corner down, each control
// through place(id, x, y, width, height); the bottom of its last control.
// Its rows stay as they are whatever the window's height, so that the
// least height is the panel's.
template <typename Place>
int PlacePanel(const Window& w, int panelLeft, int top, const Place& place) {
  const auto s = [&](int pixels) { return w.Scaled(pixels); };
  const int gap = s(kGap), controlHeight = s(kControlHeight), button = s(kButtonHeight);
  const int panelWidth = s(kPanelWidth), labelWidth = s(110), fieldLeft = panelLeft + labelWidth;
  const int fieldWidth = panelWidth - labelWidth, spinWidth = s(20), row = controlHeight + s(4);
  int py = top;
  const auto labelled = [&](int labelId, int fieldId, int spinId) {
    place(labelId, panelLeft, py + s(4), labelWidth - gap, controlHeight);
    place(fieldId, fieldLeft, py, fieldWidth - (spinId != 0 ? spinWidth : 0), controlHeight);
    if (spinId != 0) place(spinId, fieldLeft + fieldWidth - spinWidth, py, spinWidth, controlHeight);
    py += row;
  };
  const auto whole = [&](int id, int height) {
    place(id, panelLeft, py, panelWidth, height);
    py += height + s(4);
  };
  const auto bound = [&](int onId, int valueId, int spinId) {
    place(onId, panelLeft, py, s(180), controlHeight);
    place(valueId, panelLeft + s(180), py, panelWidth - s(180) - (spinId != 0 ? spinWidth : 0), controlHeight);
    if (spinId != 0) place(spinId, panelLeft + panelWidth - spinWidth, py, spinWidth, controlHeight);
    py += row;
  };
  labelled(idForLabel, idFor, 0);
  labelled(idLineLabel, idLineKind, 0);
  labelled(idIndexLabel, idIndex, idIndexSpin);
  labelled(idEndsLabel, idEnds, 0);
  // The two maps side by side: a row less keeps the panel within a
  // 768-pixel screen at 120 dots per inch.
  place(idFullMap, panelLeft, py, s(190), controlHeight);
  place(idFittedMap, panelLeft + s(190), py, panelWidth - s(190), controlHeight);
  py += row;
  bound(idToleranceOn, idToleranceValue, 0);
  whole(idToleranceSlider, s(26));
  bound(idDeltaEOn, idDeltaEValue, 0);
  bound(idEntriesOn, idEntriesValue, idEntriesSpin);
  whole(idSrgb, controlHeight);
  labelled(idBandLabel, idBand, idBandSpin);
  labelled(idDecimalsLabel, idDecimals, idDecimalsSpin);
  whole(idColourProfile, controlHeight);
  labelled(idAlphaLabel, idAlpha, 0);
  labelled(idNameLabel, idName, 0);
  labelled(idFolderLabel, idFolder, 0);
  place(idChooseFolder, panelLeft, py, s(110), button);
  place(idPictureFolder, panelLeft + s(110) + gap, py, panelWidth - s(110) - gap, button);
  return py + button;
}

// The least client area that shows every control whole: the panel's
// height, or the left side's with its tallest status and a low picture.
SIZE LeastClientSize(const Window& w) {
  const auto s = [&](int pixels) { return w.Scaled(pixels); };
  const int top = s(kMargin) + s(kButtonHeight) + s(kGap);
  const int panel = PlacePanel(w, 0, top, [](int, int, int, int, int) {}) + s(kMargin);
  const HWND status = w.Control(idStatus);
  const int statusMost =
      status != nullptr ? kStatusMostLines * TextLineHeight(w, status) + s(4) : s(52);
  const int left = top + s(kLeastPictureHeight) + s(kGap) + StripsHeight(w) + s(kGap) + statusMost + s(kGap) +
                   s(kReportHeight) + s(kMargin);
  return {s(kLeastWidth), std::max(panel, left)};
}

// The window's outer size for a client area of this size, at its dots per
// inch.
SIZE WindowSizeFor(const Window& w, SIZE client) {
  RECT rect{0, 0, client.cx, client.cy};
  const auto style = static_cast<DWORD>(GetWindowLongW(w.window, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongW(w.window, GWL_EXSTYLE));
  using ForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  const auto forDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (forDpi == nullptr || !forDpi(&rect, style, FALSE, extended, w.dpi)) AdjustWindowRectEx(&rect, style, FALSE, extended);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Places every control for the window's client size at its dots per inch.
// The choices take the right side from top to bottom; the picture, its
// strips, the status and the report share the left, and the load's
// progress, while it shows, takes a row above the picture.
void Layout(Window& w) {
  RECT client{};
  GetClientRect(w.window, &client);
  const auto s = [&](int pixels) { return w.Scaled(pixels); };
  const int margin = s(kMargin), gap = s(kGap), controlHeight = s(kControlHeight), button = s(kButtonHeight);
  // Each control is drawn afresh where it lands: the bits a moved control
  // would take along could hold another's, which moved before it.
  const auto place = [&](int id, int x, int y, int width, int height) {
    SetWindowPos(w.Control(id), nullptr, x, y, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  };
  int x = margin, y = margin;
  const struct {
    int id;
    int width;
  } tools[] = {{idOpen, 90}, {idExport, 80}, {idCopy, 150}, {idShowFolder, 100}};
  for (const auto& tool : tools) {
    place(tool.id, x, y, s(tool.width), button);
    x += s(tool.width) + gap;
  }
  place(idPointer, client.right - margin - s(130), y + s(5), s(130), controlHeight);
  place(idMessage, x + gap, y + s(5), client.right - x - gap - margin - s(130) - gap, controlHeight);
  y += button + gap;

  const int panelWidth = s(kPanelWidth);
  const int panelLeft = client.right - margin - panelWidth;
  const int leftWidth = panelLeft - gap * 2 - margin;
  PlacePanel(w, panelLeft, y, place);

  place(idProgress, margin, y + s(3), leftWidth - s(90) - gap, s(20));
  place(idCancel, margin + leftWidth - s(90), y, s(90), button);
  if (IsWindowVisible(w.Control(idProgress))) y += button + gap;
  const int statusHeight = StatusHeight(w, leftWidth), reportHeight = s(kReportHeight);
  w.statusHeight = statusHeight;
  const int bottom = client.bottom - margin - reportHeight - gap - statusHeight - gap;
  const int stripHeight = s(kStripHeight), labelHeight = s(kStripLabelHeight);
  const int stripsHeight = StripsHeight(w);
  place(idPicture, margin, y, leftWidth, bottom - y - stripsHeight - gap);
  int stripY = bottom - stripsHeight;
  for (const int id : {idStripLabel0, idStripLabel1, idStripLabel2}) {
    place(id, margin, stripY, leftWidth, labelHeight);
    place(id + 1, margin, stripY + labelHeight, leftWidth, stripHeight);
    stripY += labelHeight + stripHeight + s(3);
  }
  place(idStatus, margin, client.bottom - margin - reportHeight - gap - statusHeight, leftWidth, statusHeight);
  place(idReport, margin, client.bottom - margin - reportHeight, leftWidth, reportHeight);
  InvalidateRect(w.window, nullptr, TRUE);
}

// The message font of the system at the window's dots per inch.
void MakeFont(Window& w) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  // Looked up at run time because older systems do not have this function; linking to it directly
  // would keep the program from starting there. Without it the general call supplies the font, and
  // its height is scaled by hand.
  const auto forDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, w.dpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(w.dpi), 96);
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  // The controls do not own their font, so they all get the new one before the old is deleted. The
  // null test skips the slots below the first id.
  for (HWND control : w.controls)
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (w.font != nullptr) DeleteObject(w.font);
  w.font = font;
}

UINT WindowDpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  const auto forWindow = reinterpret_cast<ForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Without this function the fallback reads one value for the whole screen and ignores which
  // monitor the window is on.
  if (forWindow != nullptr) return forWindow(window);
  const HDC screen = GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The first size is the one for the monitor's scale, within its work
// area (the screen less its task bar) but never below the least size.
void PlaceFirst(Window& w) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT now{};
  GetWindowRect(w.window, &now);
  const SIZE least = WindowSizeFor(w, LeastClientSize(w));
  int width = std::max<int>(w.Scaled(kFirstWidth), least.cx), height = std::max<int>(w.Scaled(kFirstHeight), least.cy);
  int left = now.left, top = now.top;
  if (GetMonitorInfoW(MonitorFromWindow(w.window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    width = std::max<int>(std::min<int>(width, work.right - work.left), least.cx);
    height = std::max<int>(std::min<int>(height, work.bottom - work.top), least.cy);
    left = std::max<int>(work.left, std::min<int>(left, work.right - width));
    top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  }
  SetWindowPos(w.window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The tips: over the message, whose text is asked for when it shows, and
// over the controls whose use a label cannot say.
void MakeTips(Window& w) {
  w.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, w.window, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (w.tip == nullptr) return;
  const auto add = [&](int id, const wchar_t* text) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = w.window;
    tool.uId = reinterpret_cast<UINT_PTR>(w.Control(id));
    // The tip keeps a copy of a text it is given.
    tool.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(w.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  };
  add(idMessage, LPSTR_TEXTCALLBACKW);
  constexpr struct {
    int id;
    ControlTip tip;
  } kTips[] = {{idFor, ControlTip::program},         {idEnds, ControlTip::lineEnds},
               {idDeltaEOn, ControlTip::deltaE},     {idBand, ControlTip::band},
               {idDecimals, ControlTip::decimals},   {idColourProfile, ControlTip::colourProfile},
               {idName, ControlTip::name}};
  for (const auto& [id, tip] : kTips) add(id, Wide(ControlTipText(tip)).c_str());
  // Many lines rather than one as wide as the screen.
  SendMessageW(w.tip, TTM_SETMAXTIPWIDTH, 0, w.Scaled(kTipWidth));
  // Long enough to read a long message.
  SendMessageW(w.tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  // An empty field says what it stands for.
  SendMessageW(w.Control(idEnds), EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(Wide(LineEndsPlaceholder()).c_str()));
  SendMessageW(w.Control(idName), EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(Wide(NamePlaceholder()).c_str()));
}

// The tip's text: the message when its place cuts it, else none, which
// keeps the tip away.
void MessageTipText(Window& w, NMTTDISPINFOW& info) {
  const HWND message = w.Control(idMessage);
  w.tipText = ControlText(message);
  RECT place{};
  GetClientRect(message, &place);
  SIZE extent{};
  const HDC dc = GetDC(message);
  const HGDIOBJ before = SelectObject(dc, w.font != nullptr ? w.font : GetStockObject(DEFAULT_GUI_FONT));
  GetTextExtentPoint32W(dc, w.tipText.c_str(), static_cast<int>(w.tipText.size()), &extent);
  SelectObject(dc, before);
  ReleaseDC(message, dc);
  if (extent.cx <= place.right) w.tipText.clear();
  info.lpszText = w.tipText.data();
}

void MakeControls(Window& w) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto make = [&](int id, const wchar_t* type, const wchar_t* text, DWORD style, DWORD extended = 0) {
    w.controls[id] = CreateWindowExW(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, w.window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  const DWORD tab = WS_TABSTOP;
  make(idOpen, WC_BUTTONW, L"&Open\u2026", tab | BS_PUSHBUTTON);
  make(idExport, WC_BUTTONW, L"&Export", tab | BS_PUSHBUTTON);
  make(idCopy, WC_BUTTONW, L"&Copy the color_map", tab | BS_PUSHBUTTON);
  make(idShowFolder, WC_BUTTONW, L"Show fol&der", tab | BS_PUSHBUTTON);
  // A message longer than its place ends in an ellipsis; its tip, and the
  // control's own text, hold it whole. SS_NOTIFY lets the tip see the
  // pointer over it.
  make(idMessage, WC_STATICW, L"", SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX | SS_NOTIFY);
  make(idPointer, WC_STATICW, L"", SS_RIGHT | SS_NOPREFIX);
  make(idProgress, PROGRESS_CLASSW, L"", 0);
  SendMessageW(w.Control(idProgress), PBM_SETRANGE32, 0, 1000);
  make(idCancel, WC_BUTTONW, L"Ca&ncel", tab | BS_PUSHBUTTON);
  ShowProgressRow(w, false);
  make(idPicture, kPictureClass, L"picture", tab);
  make(idStripLabel0, WC_STATICW, L"sampled pixels", SS_LEFT | SS_NOPREFIX);
  make(idStrip0, kStripClass, L"sampled strip", 0);
  make(idStripLabel1, WC_STATICW, L"colour map as POV-Ray interpolates it, a tick at each entry",
       SS_LEFT | SS_NOPREFIX);
  make(idStrip1, kStripClass, L"map strip", 0);
  make(idStripLabel2, WC_STATICW, L"deviation", SS_LEFT | SS_NOPREFIX);
  make(idStrip2, kStripClass, L"deviation strip", 0);

  make(idForLabel, WC_STATICW, L"For:", SS_LEFT | SS_NOPREFIX);
  // The program the map is for: the strips show it as that program blends
  // it, and Export writes that program's files.
  make(idFor, WC_COMBOBOXW, L"", tab | CBS_DROPDOWNLIST | WS_VSCROLL);
  for (const FormatSpec& spec : kFormats)
    SendMessageW(w.Control(idFor), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(spec.program).c_str()));
  make(idLineLabel, WC_STATICW, L"&Line:", SS_LEFT);
  make(idLineKind, WC_COMBOBOXW, L"", tab | CBS_DROPDOWNLIST | WS_VSCROLL);
  for (const wchar_t* kind : {L"Row", L"Column", L"Straight line"})
    SendMessageW(w.Control(idLineKind), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
  make(idIndexLabel, WC_STATICW, L"&Index:", SS_LEFT);
  make(idIndex, WC_EDITW, L"0", tab | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idIndexSpin, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(w.Control(idIndexSpin), UDM_SETBUDDY, reinterpret_cast<WPARAM>(w.Control(idIndex)), 0);
  make(idEndsLabel, WC_STATICW, L"Ends:", SS_LEFT | SS_NOPREFIX);
  // The straight line's ends X0,Y0,X1,Y1 in pixels from the top left;
  // Enter, or leaving the field, takes them.
  make(idEnds, WC_EDITW, L"", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idFullMap, WC_BUTTONW, L"F&ull map (one entry a pixel)", tab | WS_GROUP | BS_AUTORADIOBUTTON);
  make(idFittedMap, WC_BUTTONW, L"Fi&tted map", BS_AUTORADIOBUTTON);
  make(idToleranceOn, WC_BUTTONW, L"Tole&rance (1/255):", tab | WS_GROUP | BS_AUTOCHECKBOX);
  make(idToleranceValue, WC_EDITW, L"1.0", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idToleranceSlider, TRACKBAR_CLASSW, L"tolerance slider", tab | TBS_HORZ | TBS_NOTICKS);
  SendMessageW(w.Control(idToleranceSlider), TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderSteps));
  make(idDeltaEOn, WC_BUTTONW, L"Percei&ved, \u0394E2000:", tab | BS_AUTOCHECKBOX);
  make(idDeltaEValue, WC_EDITW, L"1.0", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idEntriesOn, WC_BUTTONW, L"At &most, entries:", tab | BS_AUTOCHECKBOX);
  make(idEntriesValue, WC_EDITW, L"256", tab | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idEntriesSpin, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(w.Control(idEntriesSpin), UDM_SETBUDDY, reinterpret_cast<WPARAM>(w.Control(idEntriesValue)), 0);
  const TypedRange entries = TypedFieldRange(TypedField::entries);
  SendMessageW(w.Control(idEntriesSpin), UDM_SETRANGE32, static_cast<WPARAM>(entries.least), static_cast<LPARAM>(entries.most));
  make(idSrgb, WC_BUTTONW, L"&srgb colours", tab | BS_AUTOCHECKBOX);
  const auto spinFor = [&](int spin, int field, TypedField typed) {
    const TypedRange range = TypedFieldRange(typed);
    make(spin, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
    SendMessageW(w.Control(spin), UDM_SETBUDDY, reinterpret_cast<WPARAM>(w.Control(field)), 0);
    SendMessageW(w.Control(spin), UDM_SETRANGE32, static_cast<WPARAM>(range.least), static_cast<LPARAM>(range.most));
  };
  make(idBandLabel, WC_STATICW, L"&Band of lines:", SS_LEFT);
  make(idBand, WC_EDITW, L"1", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  spinFor(idBandSpin, idBand, TypedField::band);
  make(idDecimalsLabel, WC_STATICW, L"C&hannel decimals:", SS_LEFT);
  make(idDecimals, WC_EDITW, L"3", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  spinFor(idDecimalsSpin, idDecimals, TypedField::decimals);
  make(idColourProfile, WC_BUTTONW, L"Colour profile to sR&GB", tab | BS_AUTOCHECKBOX);
  make(idAlphaLabel, WC_STATICW, L"&Alpha:", SS_LEFT);
  make(idAlpha, WC_COMBOBOXW, L"", tab | CBS_DROPDOWNLIST | WS_VSCROLL);
  for (const AlphaChoice& choice : AlphaChoices())
    SendMessageW(w.Control(idAlpha), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice.word).c_str()));
  make(idNameLabel, WC_STATICW, L"&Name:", SS_LEFT);
  // The name the include files declare: CM_NAME, NAME_cnt_X, NAME_cnt_Y and
  // NAME; empty, CM_ and the file's name.
  make(idName, WC_EDITW, L"", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idFolderLabel, WC_STATICW, L"Output folder:", SS_LEFT | SS_NOPREFIX);
  make(idFolder, WC_EDITW, L"", tab | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idChooseFolder, WC_BUTTONW, L"Choose &folder\u2026", tab | BS_PUSHBUTTON);
  make(idPictureFolder, WC_BUTTONW, L"The &picture's folder", tab | BS_PUSHBUTTON);
  // The status wraps onto a second line; the report scrolls, and shows its
  // scroll bar, when it is longer than its place.
  make(idStatus, WC_EDITW, L"", tab | ES_READONLY | ES_MULTILINE);
  make(idReport, WC_EDITW, L"", tab | ES_READONLY | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE);
  MakeTips(w);
}

void Command(Window& w, int id, int notification) {
  switch (id) {
    case idOpen:
      ChooseAndOpen(w);
      break;
    case idExport:
      w.session->Export();
      break;
    case idCopy:
      CopyColourMap(w);
      break;
    case idShowFolder:
      ShowFolder(w);
      break;
    case idCancel:
      w.session->CancelLoad();
      break;
    case IDOK:
      // Enter in the ends' field takes them.
      if (GetFocus() == w.Control(idEnds)) EndsTyped(w);
      break;
    case idEnds:
      if (notification == EN_KILLFOCUS) EndsTyped(w);
      break;
    case idBand:
    case idDecimals:
      if (notification == EN_CHANGE) ChoicesChanged(w);
      break;
    case idChooseFolder:
      ChooseFolder(w);
      break;
    case idPictureFolder:
      PictureFolderChosen(w);
      break;
    case idQuit:
      DestroyWindow(w.window);
      break;
    case idLineKind:
    case idAlpha:
    case idFor:
      if (notification == CBN_SELCHANGE) ChoicesChanged(w);
      break;
    case idFullMap:
    case idFittedMap:
    case idToleranceOn:
    case idEntriesOn:
    case idSrgb:
    case idColourProfile:
    case idDeltaEOn:
      if (notification == BN_CLICKED) ChoicesChanged(w);
      break;
    case idIndex:
      if (notification == EN_CHANGE) IndexTyped(w);
      break;
    case idToleranceValue:
      if (notification == EN_CHANGE) BoundTyped(w, idToleranceValue, idToleranceOn);
      break;
    case idDeltaEValue:
      if (notification == EN_CHANGE) BoundTyped(w, idDeltaEValue, idDeltaEOn);
      break;
    case idName:
      if (notification == EN_CHANGE) ChoicesChanged(w);
      break;
    case idEntriesValue:
      if (notification == EN_CHANGE) BoundTyped(w, idEntriesValue, idEntriesOn);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = g_window;
  if (w == nullptr || w->window == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      Command(*w, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lParam) == w->Control(idToleranceSlider)) ToleranceSlid(*w);
      return 0;
    case WM_SIZE:
      Layout(*w);
      return 0;
    case WM_DPICHANGED: {
      w->dpi = HIWORD(wParam);
      MakeFont(*w);
      SendMessageW(w->tip, TTM_SETMAXTIPWIDTH, 0, w->Scaled(kTipWidth));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(*w);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // Every control shows at the least size. Wine keeps the window to
      // it but tells the X window manager nothing of it.
      const SIZE least = WindowSizeFor(*w, LeastClientSize(*w));
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom == w->tip && header->code == TTN_GETDISPINFOW &&
          header->idFrom == reinterpret_cast<UINT_PTR>(w->Control(idMessage)))
        MessageTipText(*w, *reinterpret_cast<NMTTDISPINFOW*>(lParam));
      return 0;
    }
    case WM_DROPFILES:
      Dropped(*w, reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // The dialog manager moves the focus with this for a label's
      // mnemonic: to the label, then on to the control after it. Only a
      // dialog's own window procedure would do it.
      const HWND target =
          LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_TIMER:
      // The studio's timers fire once.
      KillTimer(window, wParam);
      w->session->TimerFired(wParam == TimerId(StudioTimer::progress) ? StudioTimer::progress : StudioTimer::lineRest);
      return 0;
    case kRunStep: {
      const std::unique_ptr<std::function<void()>> step(reinterpret_cast<std::function<void()>*>(lParam));
      (*step)();
      return 0;
    }
    case WM_CTLCOLOREDIT:
      // A field whose text cannot be read is marked until it can.
      for (const auto& typed : kTypedFields) {
        if (reinterpret_cast<HWND>(lParam) != w->Control(typed.id) || !w->Core().Unreadable(typed.field)) continue;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(160, 0, 0));
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 224, 224));
        return reinterpret_cast<LRESULT>(w->unreadable);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
      // The read-only status line reads as text, not as a greyed field.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      SaveSettings(*w);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK PictureProcedure(HWND area, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = g_window;
  if (w == nullptr) return DefWindowProcW(area, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(area, &paint);
      PaintPicture(*w, area, dc);
      EndPaint(area, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
      SetFocus(area);
      SetCapture(area);
      w->session->Press(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), AreaOf(*w));
      return 0;
    case WM_MOUSEMOVE: {
      if (!w->tracking) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, area, 0};
        w->tracking = TrackMouseEvent(&track) != FALSE;
      }
      const auto x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
      if (wParam & MK_LBUTTON) {
        w->session->Drag(x, y, AreaOf(*w));
      } else {
        w->session->Hover(x, y, AreaOf(*w));
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      w->tracking = false;
      w->session->Left();
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      w->session->Release();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      const std::int64_t step = (GetKeyState(VK_SHIFT) & 0x8000) ? 10 : 1;
      if (wParam == VK_UP || wParam == VK_LEFT)
        w->session->MoveLineBy(-step);
      else if (wParam == VK_DOWN || wParam == VK_RIGHT)
        w->session->MoveLineBy(step);
      else
        break;
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(area, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(area, message, wParam, lParam);
}

LRESULT CALLBACK StripProcedure(HWND area, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = g_window;
  if (w != nullptr && message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(area, &paint);
    // Labels and strips alternate in the ids, so the strips lie two apart: distances 0, 2 and 4
    // from idStrip0 become the strips 0, 1 and 2.
    PaintStrip(*w, area, dc, static_cast<int>(GetDlgCtrlID(area) - idStrip0) / 2);
    EndPaint(area, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(area, message, wParam, lParam);
}

void RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  main.lpfnWndProc = WindowProcedure;
  main.hInstance = instance;
  main.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  main.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main.lpszClassName = kWindowClass;
  RegisterClassExW(&main);

  WNDCLASSEXW picture{};
  picture.cbSize = sizeof picture;
  picture.lpfnWndProc = PictureProcedure;
  picture.hInstance = instance;
  picture.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));  // IDC_CROSS
  picture.lpszClassName = kPictureClass;
  RegisterClassExW(&picture);

  // Takes over the instance, the size field and the missing background brush from the picture's
  // class; only the procedure, the cursor and the name differ.
  WNDCLASSEXW strip = picture;
  strip.lpfnWndProc = StripProcedure;
  strip.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  strip.lpszClassName = kStripClass;
  RegisterClassExW(&strip);
}

HACCEL MakeAccelerators() {
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL, 'O', idOpen},
      {FVIRTKEY | FCONTROL, 'S', idExport},
      {FVIRTKEY | FCONTROL | FSHIFT, 'C', idCopy},
      {FVIRTKEY | FCONTROL, 'Q', idQuit},
  };
  return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

// The picture named on the command line, if any: the first argument.
std::optional<Text> PictureArgument() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::optional<Text> picture;
  // Argument 0 is the program itself, so a picture was named only if there are at least two.
  if (arguments != nullptr && count > 1) picture = TextOf(arguments[1]);
  // The list and its strings are one block, freed in one call. The picture was copied out before,
  // so it stays valid.
  LocalFree(arguments);
  return picture;
}

}  // namespace
}  // namespace huestrip

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace huestrip;
  StartUp();
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  // The open and folder dialogs are made of COM objects.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  RegisterClasses(instance);

  static Window window;
  g_window = &window;
  window.session = std::make_unique<StudioSession>(window.host, PathRules::windows, LoadSettings(window.files), window.files);
  window.unreadable = CreateSolidBrush(RGB(255, 224, 224));
  const HWND handle =
      CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, L"huestrip Studio", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      CW_USEDEFAULT, CW_USEDEFAULT, 1000, 640, nullptr, nullptr, instance, nullptr);
  if (handle == nullptr) return 1;
  window.dpi = WindowDpi(handle);
  window.window = handle;
  // The decode of a picture named on the command line runs while the
  // controls are made and shown: its result comes back through the
  // window's messages, which are read only once the window is complete.
  if (const std::optional<Text> picture = PictureArgument()) OpenPicture(window, *picture);
  MakeControls(window);
  MakeFont(window);
  PlaceFirst(window);
  Layout(window);
  Refresh(window);
  ShowWindow(handle, show);
  SetFocus(window.Control(idPicture));

  const HACCEL accelerators = MakeAccelerators();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Escape gives up a load in progress.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && window.session->Loading()) {
      window.session->CancelLoad();
      continue;
    }
    if (TranslateAcceleratorW(handle, accelerators, &message)) continue;
    if (IsDialogMessageW(handle, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Fits and decodes may still run on their threads; the process ends
  // without waiting for them, but not in the middle of an export.
  while (window.session->ExportsWriting() > 0) Sleep(10);
  ExitProcess(static_cast<UINT>(message.wParam));
}
