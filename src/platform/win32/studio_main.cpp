// huestrip-studio.exe: the studio core in a Win32 window with the common
// controls. The window draws what the core gives and routes the user's
// input to it; decoding, fitting and exporting run on threads of their own,
// whose results come back to the window's thread by PostMessage.

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/picture_load.h"
#include "platform/process_frame.h"
#include "studio/studio.h"
#include "system/disk_file_system.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr wchar_t kWindowClass[] = L"huestrip studio";
constexpr wchar_t kPictureClass[] = L"huestrip studio picture";
constexpr wchar_t kStripClass[] = L"huestrip studio strip";

// Messages from the worker threads, each carrying its result.
enum : UINT {
  kPictureArrived = WM_APP + 1,
  kStripsArrived,
  kLineArrived,
  kExportArrived,
};

// Timers of the window.
enum : UINT_PTR { kProgressTimer = 1, kLineRestTimer = 2 };
constexpr UINT kProgressDelayMs = 500;  // a load slower than this shows its progress
constexpr UINT kLineRestMs = 250;       // a reduced picture's exact line, once the line rests

// A picture shown less than this high (or wide) has its rows (or columns)
// drawn up to kThinnestLine each, so that every one of a few can be clicked.
constexpr double kSmallestSide = 120.0;
constexpr double kThinnestLine = 12.0;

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
  kControls,
};

// Accelerator commands beyond the buttons.
enum : int { idQuit = 300 };

// The tolerance slider runs along the square root of the tolerance, so that
// the small tolerances people use get most of its length; this many steps.
constexpr int kSliderSteps = 1000;

std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }
Text TextOf(const std::wstring& wide) { return Text(wide.begin(), wide.end()); }

struct Window {
  HWND window = nullptr;
  HWND controls[kControls] = {};
  HFONT font = nullptr;
  UINT dpi = 96;
  DiskFileSystem files;  // before the studio, which reads through it
  std::unique_ptr<Studio> studio;
  bool updating = false;  // the controls are being set from the studio
  bool dragging = false;

  // The picture as drawn, made again when the size or the picture changes.
  std::vector<std::uint32_t> shown;
  int shownWidth = 0, shownHeight = 0;
  const StudioPicture* shownFor = nullptr;

  StripRasters rasters;
  const LineView* rastersFor = nullptr;
  int rastersWidth = 0;
  std::optional<double> rastersBound;
  DeviationMeasure rastersMeasure{};

  std::shared_ptr<LoadControl> load;
  Text loadPath;
  std::uint64_t loadNumber = 0;
  bool exporting = false;

  HWND Control(int id) const { return controls[id]; }
  int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi), 96); }
};

Window* g_window = nullptr;

void Refresh(Window& w);

// ---------------------------------------------------------------- settings

// %APPDATA%\huestrip\studio.conf
std::wstring SettingsPath() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder)))
    path = std::wstring(folder) + L"\\huestrip\\studio.conf";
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
  const std::string text = WriteStudioSettings(w.studio->Settings());
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// ---------------------------------------------------------------- jobs

template <typename Result>
void Deliver(HWND window, UINT message, Result result) {
  auto* delivery = new Result(std::move(result));
  if (!PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(delivery))) delete delivery;
}

template <typename Result>
std::unique_ptr<Result> Delivered(LPARAM data) {
  return std::unique_ptr<Result>(reinterpret_cast<Result*>(data));
}

// The newest line and choices win: one fit runs at a time, and when it ends
// the next starts from whatever is in force then.
void StartJobs(Window& w) {
  if (std::optional<StripJob> job = w.studio->TakeStripJob()) {
    std::thread([window = w.window, job = std::move(*job)] {
      Deliver(window, kStripsArrived, RunStripJob(job));
    }).detach();
  }
  const StudioPicture* picture = w.studio->Picture();
  if (picture && picture->Reduced()) SetTimer(w.window, kLineRestTimer, kLineRestMs, nullptr);
}

void LineRested(Window& w) {
  KillTimer(w.window, kLineRestTimer);
  if (std::optional<LineJob> job = w.studio->TakeLineJob()) {
    std::thread([window = w.window, job = std::move(*job)] {
      Deliver(window, kLineArrived, RunLineJob(job));
    }).detach();
  }
}

// ---------------------------------------------------------------- loading

struct LoadDelivery {
  std::uint64_t number;
  Text path;
  PictureLoad load;
};

void ShowProgressRow(Window& w, bool show) {
  for (const int id : {idProgress, idCancel}) ShowWindow(w.Control(id), show ? SW_SHOW : SW_HIDE);
}

void EndProgress(Window& w) {
  KillTimer(w.window, kProgressTimer);
  ShowProgressRow(w, false);
  w.load.reset();
}

void PictureArrived(Window& w, std::unique_ptr<LoadDelivery> delivery) {
  // A cancelled or overtaken load has nothing more to say.
  if (delivery->number != w.loadNumber || !w.load) return;
  EndProgress(w);
  w.studio->PictureLoaded(delivery->path, std::move(delivery->load));
  Refresh(w);
}

void ShowProgress(Window& w) {
  if (!w.load) {
    KillTimer(w.window, kProgressTimer);
    return;
  }
  ShowProgressRow(w, true);
  SendMessageW(w.Control(idProgress), PBM_SETPOS, static_cast<WPARAM>(w.load->progress.load() * 1000), 0);
  SetWindowTextW(w.Control(idMessage), Wide(w.studio->LoadingText(w.loadPath)).c_str());
}

void OpenPicture(Window& w, const Text& path) {
  if (w.load) w.load->cancelled = true;
  w.load = std::make_shared<LoadControl>();
  w.loadPath = path;
  const std::uint64_t number = ++w.loadNumber;
  std::thread([window = w.window, files = &w.files, path, number, control = w.load] {
    Deliver(window, kPictureArrived, LoadDelivery{number, path, DecodeStudioPicture(path, *files, *control)});
  }).detach();
  SetTimer(w.window, kProgressTimer, kProgressDelayMs, nullptr);
}

void CancelLoad(Window& w) {
  if (!w.load) return;
  w.load->cancelled = true;
  const Text path = w.loadPath;
  EndProgress(w);
  w.studio->LoadCancelled(path);
  Refresh(w);
}

void ChooseAndOpen(Window& w) {
  std::wstring name(32768, L'\0');
  const std::wstring folder = Wide(w.studio->Settings().lastFolder);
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

bool ReplacingAllowed(Window& w) {
  const std::vector<Text> existing = w.studio->ExistingOutputs();
  if (existing.empty()) return true;
  Text names;
  for (std::size_t at = 0; at < existing.size(); ++at)
    names += (at == 0 ? u"" : at + 1 == existing.size() ? u" and " : u", ") + existing[at];
  const Text question = u"Replace " + names + u"?\n\n" +
                        (existing.size() == 1 ? u"The file exists already." : u"These files exist already.");
  return MessageBoxW(w.window, Wide(question).c_str(), L"Replace files", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void ExportPicture(Window& w) {
  if (!w.studio->CanExport() || w.exporting || !ReplacingAllowed(w)) return;
  w.exporting = true;
  std::thread([window = w.window, files = &w.files, path = w.studio->PicturePath(), options = w.studio->Options()] {
    Deliver(window, kExportArrived, RunStudioExport(path, options, *files));
  }).detach();
}

void CopyColourMap(Window& w) {
  const Text text = w.studio->ColourMapText();
  if (text.empty() || !OpenClipboard(w.window)) return;
  // The clipboard's text has CR LF line ends.
  std::wstring units;
  for (const char16_t unit : text) {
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
  SetWindowTextW(w.Control(idMessage), L"The color_map is on the clipboard.");
}

void ShowFolder(Window& w) {
  const std::wstring folder = Wide(w.studio->OutputFolderShown());
  if (folder.empty()) return;
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(w.window, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) SetWindowTextW(w.Control(idMessage), L"The folder could not be opened.");
}

void ChooseFolder(Window& w) {
  BROWSEINFOW browse{};
  browse.hwndOwner = w.window;
  browse.lpszTitle = L"Output folder";
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return;
  std::wstring folder(32768, L'\0');
  if (SHGetPathFromIDListEx(chosen, folder.data(), static_cast<DWORD>(folder.size()), GPFIDL_DEFAULT)) {
    StudioChoices choices = w.studio->Choices();
    choices.outputFolder = TextOf(folder.c_str());
    w.studio->SetChoices(choices);
  }
  CoTaskMemFree(chosen);
  Refresh(w);
}

// ---------------------------------------------------------------- drawing

struct Geometry {
  double left = 0, top = 0, scaleX = 1, scaleY = 1;
};

Geometry PictureGeometry(const Window& w) {
  RECT area{};
  GetClientRect(w.Control(idPicture), &area);
  const StudioPicture& picture = *w.studio->Picture();
  const double areaWidth = area.right, areaHeight = area.bottom;
  const double width = static_cast<double>(picture.width), height = static_cast<double>(picture.height);
  const double fit = std::min(areaWidth / width, areaHeight / height);
  Geometry g;
  g.scaleX = g.scaleY = fit;
  const double thinnest = kThinnestLine * w.dpi / 96.0;
  if (width * fit < kSmallestSide * w.dpi / 96.0) g.scaleX = std::max(fit, std::min(areaWidth / width, thinnest));
  if (height * fit < kSmallestSide * w.dpi / 96.0) g.scaleY = std::max(fit, std::min(areaHeight / height, thinnest));
  g.left = std::floor((areaWidth - width * g.scaleX) / 2);
  g.top = std::floor((areaHeight - height * g.scaleY) / 2);
  return g;
}

// The picture at its shown size, over a checkerboard where it is
// transparent: each shown pixel takes the kept pixel under its centre, so
// that an enlarged picture stays crisp.
void MakeShownPicture(Window& w, int width, int height) {
  const StudioPicture* picture = w.studio->Picture();
  if (w.shownFor == picture && w.shownWidth == width && w.shownHeight == height) return;
  w.shown.assign(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  const int square = w.Scaled(8);
  for (int y = 0; y < height; ++y) {
    const std::int64_t keptY =
        std::min(static_cast<std::int64_t>((y + 0.5) * picture->keptHeight / height), picture->keptHeight - 1);
    for (int x = 0; x < width; ++x) {
      const std::int64_t keptX =
          std::min(static_cast<std::int64_t>((x + 0.5) * picture->keptWidth / width), picture->keptWidth - 1);
      const std::uint8_t* pixel = &picture->rgba[static_cast<std::size_t>((keptY * picture->keptWidth + keptX) * 4)];
      const int backdrop = ((x / square + y / square) % 2 == 0) ? 204 : 153;
      // The fourth byte counts only for a picture with alpha.
      const int alpha = picture->hasAlpha ? pixel[3] : 255;
      std::uint32_t bgr = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const int value = (pixel[channel] * alpha + backdrop * (255 - alpha) + 127) / 255;
        bgr |= static_cast<std::uint32_t>(value) << (16 - 8 * channel);
      }
      w.shown[static_cast<std::size_t>(y) * width + x] = bgr;
    }
  }
  w.shownFor = picture;
  w.shownWidth = width;
  w.shownHeight = height;
}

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
  if (!w.studio->HasPicture()) {
    SelectObject(dc, w.font);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, Wide(w.studio->StatusText()).c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const StudioPicture& picture = *w.studio->Picture();
  const Geometry g = PictureGeometry(w);
  const int width = static_cast<int>(picture.width * g.scaleX), height = static_cast<int>(picture.height * g.scaleY);
  MakeShownPicture(w, width, height);
  DrawPixels(dc, static_cast<int>(g.left), static_cast<int>(g.top), width, height, w.shown.data());

  // The line: a white band edged in black, seen on any colours.
  const double at = static_cast<double>(w.studio->LineIndex());
  RECT line{static_cast<LONG>(g.left), static_cast<LONG>(g.top), static_cast<LONG>(g.left + width),
            static_cast<LONG>(g.top + height)};
  if (w.studio->Line() == SampleLine::row) {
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
  const LineView* view = w.studio->View();
  if (view == nullptr || client.right <= 0 || client.bottom <= 0) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DLIGHT));
    return;
  }
  const std::optional<double> bound = w.studio->BoundShown();
  const DeviationMeasure measure = w.studio->Measure();
  if (w.rastersFor != view || w.rastersWidth != client.right || w.rastersBound != bound ||
      w.rastersMeasure != measure) {
    w.rasters = RenderStrips(*view, bound, client.right, client.bottom, measure);
    w.rastersFor = view;
    w.rastersWidth = client.right;
    w.rastersBound = bound;
    w.rastersMeasure = measure;
    SetWindowTextW(w.Control(idStripLabel2), Wide(w.studio->DeviationScaleText(w.rasters.deviationScale)).c_str());
  }
  const Raster& raster = which == 0 ? w.rasters.sampled : which == 1 ? w.rasters.map : w.rasters.deviation;
  // The strips of an earlier line or choice are greyed while the new ones
  // are made.
  const bool refitting = w.studio->Refitting();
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

void PointAt(Window& w, int x, int y) {
  if (!w.studio->HasPicture()) return;
  const Geometry g = PictureGeometry(w);
  w.studio->PointAt((x - g.left) / g.scaleX, (y - g.top) / g.scaleY);
  Refresh(w);
}

std::wstring ControlText(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A number typed into an edit control: digits with at most one point, read
// without the locale; nothing for anything else.
std::optional<double> TypedNumber(HWND control) {
  const std::wstring text = ControlText(control);
  std::string ascii;
  for (const wchar_t unit : text) {
    if ((unit < L'0' || unit > L'9') && unit != L'.') return std::nullopt;
    ascii += static_cast<char>(unit);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

bool Checked(const Window& w, int id) { return SendMessageW(w.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ChoicesChanged(Window& w) {
  if (w.updating) return;
  const StudioChoices& before = w.studio->Choices();
  StudioChoices choices = before;
  choices.line = SendMessageW(w.Control(idLineKind), CB_GETCURSEL, 0, 0) == 1 ? SampleLine::column : SampleLine::row;
  const bool fitted = Checked(w, idFittedMap);
  if (fitted != (w.studio->MapInForce() == MapKind::fitted)) choices.map = fitted ? MapKind::fitted : MapKind::full;
  choices.toleranceOn = Checked(w, idToleranceOn);
  if (const std::optional<double> tolerance = TypedNumber(w.Control(idToleranceValue)))
    choices.tolerance = ClampTolerance(*tolerance);
  choices.deltaEOn = Checked(w, idDeltaEOn);
  if (const std::optional<double> deltaE = TypedNumber(w.Control(idDeltaEValue))) choices.deltaE = ClampDeltaE(*deltaE);
  choices.entriesOn = Checked(w, idEntriesOn);
  if (const std::optional<double> entries = TypedNumber(w.Control(idEntriesValue)))
    choices.entries = ClampEntries(static_cast<std::int64_t>(std::min(*entries, 1e15)));
  // A tolerance or a count asked for is a fit asked for.
  if (choices.toleranceOn != before.toleranceOn || choices.entriesOn != before.entriesOn ||
      choices.tolerance != before.tolerance || choices.entries != before.entries ||
      choices.deltaEOn != before.deltaEOn || choices.deltaE != before.deltaE)
    choices.map = MapKind::fitted;
  choices.colourSpace = Checked(w, idSrgb) ? ColourSpace::srgb : ColourSpace::plain;
  const LRESULT alpha = SendMessageW(w.Control(idAlpha), CB_GETCURSEL, 0, 0);
  choices.alpha = alpha == 1 ? AlphaOutput::transmit : alpha == 2 ? AlphaOutput::filter : AlphaOutput::none;
  choices.name = TextOf(ControlText(w.Control(idName)));
  w.studio->SetChoices(choices);
  Refresh(w);
}

void ToleranceTyped(Window& w) {
  if (w.updating) return;
  // A tolerance typed is a tolerance wanted.
  if (TypedNumber(w.Control(idToleranceValue))) SendMessageW(w.Control(idToleranceOn), BM_SETCHECK, BST_CHECKED, 0);
  ChoicesChanged(w);
}

void ToleranceSlid(Window& w) {
  if (w.updating) return;
  const double root = static_cast<double>(SendMessageW(w.Control(idToleranceSlider), TBM_GETPOS, 0, 0)) / kSliderSteps *
                      std::sqrt(255.0);
  w.updating = true;
  SetWindowTextW(w.Control(idToleranceValue), Wide(FormatFixed(ClampTolerance(root * root), 1)).c_str());
  SendMessageW(w.Control(idToleranceOn), BM_SETCHECK, BST_CHECKED, 0);
  w.updating = false;
  ChoicesChanged(w);
}

void IndexTyped(Window& w) {
  if (w.updating) return;
  if (const std::optional<double> index = TypedNumber(w.Control(idIndex))) {
    w.studio->MoveLineTo(static_cast<std::int64_t>(std::min(*index, 1e15)));
    Refresh(w);
  }
}

void PictureFolderChosen(Window& w) {
  StudioChoices choices = w.studio->Choices();
  choices.outputFolder.clear();
  w.studio->SetChoices(choices);
  Refresh(w);
}

void Dropped(Window& w, HDROP drop) {
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  if (length > 0) {
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, 0, path.data(), length + 1);
    path.resize(length);
    OpenPicture(w, TextOf(path));
  }
  DragFinish(drop);
}

// ---------------------------------------------------------------- the window

void SetTextIfChanged(HWND control, const std::wstring& text) {
  if (ControlText(control) != text) SetWindowTextW(control, text.c_str());
}

void Refresh(Window& w) {
  Studio& studio = *w.studio;
  w.updating = true;
  SetTextIfChanged(w.window, Wide(studio.TitleText()));
  const StudioChoices& choices = studio.Choices();
  SendMessageW(w.Control(idLineKind), CB_SETCURSEL, choices.line == SampleLine::column ? 1 : 0, 0);
  SendMessageW(w.Control(idIndexSpin), UDM_SETRANGE32, 0,
               static_cast<LPARAM>(std::max<std::int64_t>(studio.LineCount() - 1, 0)));
  // The index typed stays as typed while it is being typed.
  if (GetFocus() != w.Control(idIndex)) SetTextIfChanged(w.Control(idIndex), Wide(FormatInteger(studio.LineIndex())));
  const bool fitted = studio.MapInForce() == MapKind::fitted;
  SendMessageW(w.Control(idFullMap), BM_SETCHECK, fitted ? BST_UNCHECKED : BST_CHECKED, 0);
  SendMessageW(w.Control(idFittedMap), BM_SETCHECK, fitted ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(w.Control(idToleranceOn), BM_SETCHECK, choices.toleranceOn ? BST_CHECKED : BST_UNCHECKED, 0);
  if (GetFocus() != w.Control(idToleranceValue))
    SetTextIfChanged(w.Control(idToleranceValue), Wide(FormatFixed(choices.tolerance, 1)));
  SendMessageW(w.Control(idToleranceSlider), TBM_SETPOS, TRUE,
               static_cast<LPARAM>(std::lround(std::sqrt(choices.tolerance / 255.0) * kSliderSteps)));
  SendMessageW(w.Control(idDeltaEOn), BM_SETCHECK, choices.deltaEOn ? BST_CHECKED : BST_UNCHECKED, 0);
  if (GetFocus() != w.Control(idDeltaEValue))
    SetTextIfChanged(w.Control(idDeltaEValue), Wide(FormatFixed(choices.deltaE, 1)));
  if (GetFocus() != w.Control(idName)) SetTextIfChanged(w.Control(idName), Wide(choices.name));
  SendMessageW(w.Control(idEntriesOn), BM_SETCHECK, choices.entriesOn ? BST_CHECKED : BST_UNCHECKED, 0);
  if (GetFocus() != w.Control(idEntriesValue))
    SetTextIfChanged(w.Control(idEntriesValue), Wide(FormatInteger(choices.entries)));
  for (const int id : {idToleranceOn, idToleranceValue, idToleranceSlider, idDeltaEOn, idDeltaEValue, idEntriesOn,
                       idEntriesValue, idEntriesSpin})
    EnableWindow(w.Control(id), fitted);
  SendMessageW(w.Control(idSrgb), BM_SETCHECK, choices.colourSpace == ColourSpace::srgb ? BST_CHECKED : BST_UNCHECKED,
               0);
  SendMessageW(w.Control(idAlpha), CB_SETCURSEL,
               choices.alpha == AlphaOutput::transmit ? 1
               : choices.alpha == AlphaOutput::filter ? 2
                                                      : 0,
               0);
  SetTextIfChanged(w.Control(idFolder), Wide(studio.OutputFolderShown()));
  w.updating = false;

  SetTextIfChanged(w.Control(idStatus), Wide(studio.StatusText()));
  if (!w.load) SetTextIfChanged(w.Control(idMessage), Wide(studio.MessageText()));
  Text report;
  for (const Text& line : studio.ReportLines()) report += (report.empty() ? u"" : u"\r\n") + line;
  SetTextIfChanged(w.Control(idReport), Wide(report));
  EnableWindow(w.Control(idExport), studio.CanExport());
  EnableWindow(w.Control(idCopy), studio.View() != nullptr);
  EnableWindow(w.Control(idShowFolder), studio.HasPicture());
  InvalidateRect(w.Control(idPicture), nullptr, FALSE);
  for (const int id : {idStrip0, idStrip1, idStrip2}) InvalidateRect(w.Control(id), nullptr, FALSE);
  StartJobs(w);
}

// Places every control for the window's client size at its dots per inch.
void Layout(Window& w) {
  RECT client{};
  GetClientRect(w.window, &client);
  const auto s = [&](int pixels) { return w.Scaled(pixels); };
  const int margin = s(8), gap = s(6), line = s(23), button = s(26);
  const auto place = [&](int id, int x, int y, int width, int height) {
    MoveWindow(w.Control(id), x, y, std::max(width, 0), std::max(height, 0), TRUE);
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
  place(idMessage, x + gap, y + s(5), client.right - x - gap - margin, line);
  y += button + gap;
  place(idProgress, margin, y, client.right - 2 * margin - s(90) - gap, s(20));
  place(idCancel, client.right - margin - s(90), y - s(3), s(90), button);
  if (IsWindowVisible(w.Control(idProgress))) y += button + gap;

  const int panelWidth = s(300);
  const int panelLeft = client.right - margin - panelWidth;
  const int statusHeight = line, reportHeight = s(64);
  const int bottom = client.bottom - margin - reportHeight - gap - statusHeight - gap;
  const int stripHeight = s(28), labelHeight = s(18);
  const int stripsHeight = 3 * (labelHeight + stripHeight + s(3));
  const int leftWidth = panelLeft - gap * 2 - margin;
  place(idPicture, margin, y, leftWidth, bottom - y - stripsHeight - gap);
  int stripY = bottom - stripsHeight;
  for (const int id : {idStripLabel0, idStripLabel1, idStripLabel2}) {
    place(id, margin, stripY, leftWidth, labelHeight);
    place(id + 1, margin, stripY + labelHeight, leftWidth, stripHeight);
    stripY += labelHeight + stripHeight + s(3);
  }

  int py = y;
  const int labelWidth = s(100), fieldLeft = panelLeft + labelWidth, fieldWidth = panelWidth - labelWidth;
  const auto row = [&](int labelId, int fieldId, int fieldPixels) {
    place(labelId, panelLeft, py + s(4), labelWidth, line);
    place(fieldId, fieldLeft, py, fieldPixels, line);
    py += line + gap;
  };
  row(idLineLabel, idLineKind, fieldWidth);
  row(idIndexLabel, idIndex, fieldWidth - s(20));
  place(idIndexSpin, fieldLeft + fieldWidth - s(20), py - line - gap, s(20), line);
  place(idFullMap, panelLeft, py, panelWidth, line);
  py += line;
  place(idFittedMap, panelLeft, py, panelWidth, line);
  py += line + gap;
  place(idToleranceOn, panelLeft, py, s(170), line);
  place(idToleranceValue, panelLeft + s(180), py, panelWidth - s(180), line);
  py += line + gap;
  place(idToleranceSlider, panelLeft, py, panelWidth, s(28));
  py += s(28) + gap;
  place(idDeltaEOn, panelLeft, py, s(170), line);
  place(idDeltaEValue, panelLeft + s(180), py, panelWidth - s(180), line);
  py += line + gap;
  place(idEntriesOn, panelLeft, py, s(170), line);
  place(idEntriesValue, panelLeft + s(180), py, panelWidth - s(180) - s(20), line);
  place(idEntriesSpin, panelLeft + panelWidth - s(20), py, s(20), line);
  py += line + gap;
  place(idSrgb, panelLeft, py, panelWidth, line);
  py += line + gap;
  row(idAlphaLabel, idAlpha, fieldWidth);
  row(idNameLabel, idName, fieldWidth);
  place(idFolderLabel, panelLeft, py, panelWidth, line);
  py += line;
  place(idFolder, panelLeft, py, panelWidth, line);
  py += line + gap;
  place(idChooseFolder, panelLeft, py, s(110), button);
  place(idPictureFolder, panelLeft + s(110) + gap, py, panelWidth - s(110) - gap, button);

  place(idStatus, margin, client.bottom - margin - reportHeight - gap - statusHeight, client.right - 2 * margin,
        statusHeight);
  place(idReport, margin, client.bottom - margin - reportHeight, client.right - 2 * margin, reportHeight);
  InvalidateRect(w.window, nullptr, TRUE);
}

// The message font of the system at the window's dots per inch.
void MakeFont(Window& w) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  const auto forDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, w.dpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(w.dpi), 96);
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  for (HWND control : w.controls)
    if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (w.font != nullptr) DeleteObject(w.font);
  w.font = font;
}

UINT WindowDpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  const auto forWindow = reinterpret_cast<ForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (forWindow != nullptr) return forWindow(window);
  const HDC screen = GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  return dpi;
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
  make(idMessage, WC_STATICW, L"", SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX);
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

  make(idLineLabel, WC_STATICW, L"&Line:", SS_LEFT);
  make(idLineKind, WC_COMBOBOXW, L"", tab | CBS_DROPDOWNLIST | WS_VSCROLL);
  for (const wchar_t* kind : {L"Row", L"Column"})
    SendMessageW(w.Control(idLineKind), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
  make(idIndexLabel, WC_STATICW, L"&Index:", SS_LEFT);
  make(idIndex, WC_EDITW, L"0", tab | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idIndexSpin, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(w.Control(idIndexSpin), UDM_SETBUDDY, reinterpret_cast<WPARAM>(w.Control(idIndex)), 0);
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
  SendMessageW(w.Control(idEntriesSpin), UDM_SETRANGE32, 2, 1000000);
  make(idSrgb, WC_BUTTONW, L"&srgb colours", tab | BS_AUTOCHECKBOX);
  make(idAlphaLabel, WC_STATICW, L"&Alpha:", SS_LEFT);
  make(idAlpha, WC_COMBOBOXW, L"", tab | CBS_DROPDOWNLIST | WS_VSCROLL);
  for (const wchar_t* alpha : {L"none", L"transmit", L"filter"})
    SendMessageW(w.Control(idAlpha), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(alpha));
  make(idNameLabel, WC_STATICW, L"&Name:", SS_LEFT);
  // The name the include files declare: CM_NAME, NAME_cnt_X, NAME_cnt_Y and
  // NAME; empty, CM_ and the file's name.
  make(idName, WC_EDITW, L"", tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idFolderLabel, WC_STATICW, L"Output &folder:", SS_LEFT);
  make(idFolder, WC_EDITW, L"", tab | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(idChooseFolder, WC_BUTTONW, L"C&hoose\u2026", tab | BS_PUSHBUTTON);
  make(idPictureFolder, WC_BUTTONW, L"The &picture's folder", tab | BS_PUSHBUTTON);
  make(idStatus, WC_EDITW, L"", tab | ES_READONLY | ES_AUTOHSCROLL);
  make(idReport, WC_EDITW, L"", tab | ES_READONLY | ES_MULTILINE | ES_AUTOVSCROLL);
}

void Command(Window& w, int id, int notification) {
  switch (id) {
    case idOpen:
      ChooseAndOpen(w);
      break;
    case idExport:
      ExportPicture(w);
      break;
    case idCopy:
      CopyColourMap(w);
      break;
    case idShowFolder:
      ShowFolder(w);
      break;
    case idCancel:
      CancelLoad(w);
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
      if (notification == CBN_SELCHANGE) ChoicesChanged(w);
      break;
    case idFullMap:
    case idFittedMap:
    case idToleranceOn:
    case idEntriesOn:
    case idSrgb:
    case idDeltaEOn:
      if (notification == BN_CLICKED) ChoicesChanged(w);
      break;
    case idIndex:
      if (notification == EN_CHANGE) IndexTyped(w);
      break;
    case idToleranceValue:
      if (notification == EN_CHANGE) ToleranceTyped(w);
      break;
    case idDeltaEValue:
      if (notification == EN_CHANGE && !w.updating && TypedNumber(w.Control(idDeltaEValue))) {
        w.updating = true;
        SendMessageW(w.Control(idDeltaEOn), BM_SETCHECK, BST_CHECKED, 0);
        w.updating = false;
        ChoicesChanged(w);
      }
      break;
    case idName:
      if (notification == EN_CHANGE) ChoicesChanged(w);
      break;
    case idEntriesValue:
      if (notification == EN_CHANGE && !w.updating && TypedNumber(w.Control(idEntriesValue))) {
        w.updating = true;
        SendMessageW(w.Control(idEntriesOn), BM_SETCHECK, BST_CHECKED, 0);
        w.updating = false;
        ChoicesChanged(w);
      }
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
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(*w);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {w->Scaled(760), w->Scaled(560)};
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
      if (wParam == kProgressTimer) {
        ShowProgress(*w);
        Layout(*w);
      }
      if (wParam == kLineRestTimer) LineRested(*w);
      return 0;
    case kPictureArrived:
      PictureArrived(*w, Delivered<LoadDelivery>(lParam));
      Layout(*w);
      return 0;
    case kStripsArrived:
      w->studio->StripsDone(std::move(*Delivered<StripResult>(lParam)));
      Refresh(*w);
      return 0;
    case kLineArrived:
      w->studio->LineDone(std::move(*Delivered<LineResult>(lParam)));
      Refresh(*w);
      return 0;
    case kExportArrived:
      w->exporting = false;
      w->studio->ExportDone(*Delivered<StudioExport>(lParam));
      Refresh(*w);
      return 0;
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
      w->dragging = true;
      PointAt(*w, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_MOUSEMOVE:
      if (w->dragging && (wParam & MK_LBUTTON))
        PointAt(*w, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
      w->dragging = false;
      ReleaseCapture();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      const std::int64_t step = (GetKeyState(VK_SHIFT) & 0x8000) ? 10 : 1;
      if (wParam == VK_UP || wParam == VK_LEFT)
        w->studio->MoveLineBy(-step);
      else if (wParam == VK_DOWN || wParam == VK_RIGHT)
        w->studio->MoveLineBy(step);
      else
        break;
      Refresh(*w);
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
  if (arguments != nullptr && count > 1) picture = TextOf(arguments[1]);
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
  window.studio = std::make_unique<Studio>(PathRules::windows, LoadSettings(window.files), window.files);
  const HWND handle =
      CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, L"huestrip Studio", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      CW_USEDEFAULT, CW_USEDEFAULT, 1000, 700, nullptr, nullptr, instance, nullptr);
  if (handle == nullptr) return 1;
  window.dpi = WindowDpi(handle);
  window.window = handle;
  MakeControls(window);
  MakeFont(window);
  // The first size is the one for the monitor's scale.
  SetWindowPos(handle, nullptr, 0, 0, window.Scaled(1000), window.Scaled(700), SWP_NOMOVE | SWP_NOZORDER);
  Layout(window);
  Refresh(window);
  ShowWindow(handle, show);
  SetFocus(window.Control(idPicture));
  if (const std::optional<Text> picture = PictureArgument()) OpenPicture(window, *picture);

  const HACCEL accelerators = MakeAccelerators();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Escape gives up a load in progress.
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && window.load) {
      CancelLoad(window);
      continue;
    }
    if (TranslateAcceleratorW(handle, accelerators, &message)) continue;
    if (IsDialogMessageW(handle, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Fits and decodes may still run on their threads; the process ends
  // without waiting for them.
  ExitProcess(static_cast<UINT>(message.wParam));
}
