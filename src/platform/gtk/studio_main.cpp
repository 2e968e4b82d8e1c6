// huestrip-studio with GTK 3: the window draws what the studio core gives
// and routes the user's input to it. Decoding, fitting and exporting run on
// threads of their own; their results come back to the window's thread
// through g_idle_add.

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <utility>

#include "image/picture_load.h"
#include "platform/gtk/dialog_texts.h"
#include "platform/process_frame.h"
#include "studio/studio.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr char kApplicationId[] = "org.huestrip.Studio";
constexpr char kSettingsFile[] = "studio.conf";
// A load that takes longer than this shows its progress and a Cancel button.
constexpr guint kProgressDelayMs = 500;
// A reduced picture's exact line is decoded again once the line has rested
// this long.
constexpr guint kLineRestMs = 250;
// A picture that would be shown less than this high (or wide) has its rows
// (or columns) drawn up to kThinnestLine each, so that every one of a few
// rows can be clicked.
constexpr double kSmallestSide = 120.0;
constexpr double kThinnestLine = 12.0;
constexpr int kStripHeight = 28;

std::string Utf8(const Text& text) { return Utf8FromText(text); }

struct Window {
  GtkApplication* application = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* strips[3] = {};
  GtkWidget* deviationLabel = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* report = nullptr;
  GtkWidget* progressRow = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* lineKind = nullptr;
  GtkWidget* lineIndex = nullptr;
  GtkWidget* lineEnds = nullptr;
  GtkWidget* fullMap = nullptr;
  GtkWidget* fittedMap = nullptr;
  GtkWidget* toleranceOn = nullptr;
  GtkWidget* toleranceScale = nullptr;
  GtkWidget* toleranceValue = nullptr;
  GtkWidget* deltaEOn = nullptr;
  GtkWidget* deltaEValue = nullptr;
  GtkWidget* entriesOn = nullptr;
  GtkWidget* entriesValue = nullptr;
  GtkWidget* srgb = nullptr;
  GtkWidget* band = nullptr;
  GtkWidget* decimals = nullptr;
  GtkWidget* colourProfile = nullptr;
  GtkWidget* alpha = nullptr;
  GtkWidget* folder = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* openFolder = nullptr;
  GtkWidget* choices = nullptr;  // the panel of choices, scrolled

  DiskFileSystem files;  // before the studio, which reads through it
  std::unique_ptr<Studio> studio;
  bool updating = false;  // the controls are being set from the studio
  Text endsProblem;       // why the ends typed last were not taken
  bool dragging = false;

  // The picture scaled for the screen, made again when the size changes.
  GdkPixbuf* source = nullptr;
  GdkPixbuf* scaled = nullptr;
  const StudioPicture* scaledFor = nullptr;
  int scaledWidth = 0, scaledHeight = 0;

  // The strips as last rendered, and what for.
  StripRasters rasters;
  const LineView* rastersFor = nullptr;
  int rastersWidth = 0;
  std::optional<double> rastersBound;
  DeviationMeasure rastersMeasure = DeviationMeasure::channels;

  // The load in progress, if any.
  std::shared_ptr<LoadControl> load;
  Text loadPath;
  std::uint64_t loadNumber = 0;
  guint progressTimer = 0;
  guint lineTimer = 0;
  bool exporting = false;
  // Exports still writing, counted by their threads, so that closing the
  // window lets them finish their files.
  std::atomic<int> exportsWriting{0};
};

void Refresh(Window& w);

// ---------------------------------------------------------------- settings

std::string SettingsPath() {
  gchar* path = g_build_filename(g_get_user_config_dir(), "huestrip", kSettingsFile, nullptr);
  std::string kept = path;
  g_free(path);
  return kept;
}

// Through the file system, which opens a regular file only and never waits:
// a FIFO or a link to a device there must not hold up the window.
StudioSettings LoadSettings(FileSystem& files) {
  SettingsLoad load = LoadStudioSettings(TextFromUtf8(SettingsPath()), files);
  if (!load.note.empty()) g_printerr("%s\n", Utf8FromText(load.note).c_str());
  return std::move(load.settings);
}

void SaveSettings(const Window& w) {
  const std::string path = SettingsPath();
  gchar* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  const std::string text = WriteStudioSettings(w.studio->Settings());
  g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

// ---------------------------------------------------------------- jobs

template <typename Result>
struct Delivery {
  Window* window;
  Result result;
};

template <typename Result>
void Deliver(Window* w, Result result, gboolean (*handler)(gpointer)) {
  g_idle_add(handler, new Delivery<Result>{w, std::move(result)});
}

void StartJobs(Window& w);

gboolean StripsArrived(gpointer data) {
  std::unique_ptr<Delivery<StripResult>> delivery(static_cast<Delivery<StripResult>*>(data));
  Window& w = *delivery->window;
  w.studio->StripsDone(std::move(delivery->result));
  Refresh(w);
  return G_SOURCE_REMOVE;
}

gboolean LineArrived(gpointer data) {
  std::unique_ptr<Delivery<LineResult>> delivery(static_cast<Delivery<LineResult>*>(data));
  Window& w = *delivery->window;
  w.studio->LineDone(std::move(delivery->result));
  Refresh(w);
  return G_SOURCE_REMOVE;
}

gboolean LineRested(gpointer data) {
  Window& w = *static_cast<Window*>(data);
  w.lineTimer = 0;
  if (std::optional<LineJob> job = w.studio->TakeLineJob())
    std::thread([&w, job = std::move(*job)] { Deliver(&w, RunLineJob(job), LineArrived); }).detach();
  return G_SOURCE_REMOVE;
}

// The newest line and choices win: one fit runs at a time, and when it ends
// the next starts from whatever is in force then.
void StartJobs(Window& w) {
  if (std::optional<StripJob> job = w.studio->TakeStripJob())
    std::thread([&w, job = std::move(*job)] { Deliver(&w, RunStripJob(job), StripsArrived); }).detach();
  // The core asks for the line from the file only where the kept pixels
  // cannot give it: a reduced picture, a band, a straight line.
  if (w.studio->HasPicture()) {
    if (w.lineTimer != 0) g_source_remove(w.lineTimer);
    w.lineTimer = g_timeout_add(kLineRestMs, LineRested, &w);
  }
}

// ---------------------------------------------------------------- loading

struct LoadDelivery {
  Window* window;
  std::uint64_t number;
  Text path;
  PictureLoad load;
};

void EndProgress(Window& w) {
  if (w.progressTimer != 0) g_source_remove(w.progressTimer);
  w.progressTimer = 0;
  gtk_widget_hide(w.progressRow);
  w.load.reset();
}

gboolean PictureArrived(gpointer data) {
  std::unique_ptr<LoadDelivery> delivery(static_cast<LoadDelivery*>(data));
  Window& w = *delivery->window;
  // A cancelled or overtaken load has nothing more to say.
  if (delivery->number != w.loadNumber || !w.load) return G_SOURCE_REMOVE;
  EndProgress(w);
  w.studio->PictureLoaded(delivery->path, std::move(delivery->load));
  Refresh(w);
  return G_SOURCE_REMOVE;
}

gboolean ShowProgress(gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.load) return G_SOURCE_REMOVE;
  gtk_widget_show(w.progressRow);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w.progress), w.load->progress.load());
  const std::string text = Utf8(w.studio->LoadingText(w.loadPath));
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.progress), text.c_str());
  return G_SOURCE_CONTINUE;
}

void OpenPicture(Window& w, const Text& path) {
  if (w.load) w.load->cancelled = true;
  w.load = std::make_shared<LoadControl>();
  w.loadPath = path;
  const std::uint64_t number = ++w.loadNumber;
  std::thread([&w, path, number, control = w.load] {
    PictureLoad load = DecodeStudioPicture(path, w.files, *control);
    g_idle_add(PictureArrived, new LoadDelivery{&w, number, path, std::move(load)});
  }).detach();
  if (w.progressTimer != 0) g_source_remove(w.progressTimer);
  w.progressTimer = g_timeout_add(kProgressDelayMs, ShowProgress, &w);
}

void CancelLoad(GtkButton*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.load) return;
  w.load->cancelled = true;
  const Text path = w.loadPath;
  EndProgress(w);
  w.studio->LoadCancelled(path);
  Refresh(w);
}

void ChooseAndOpen(Window& w) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new("Open a picture", GTK_WINDOW(w.window),
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  GtkFileFilter* pictures = gtk_file_filter_new();
  gtk_file_filter_set_name(pictures, "Pictures");
  for (const PictureFormat& format : PictureFormats())
    for (const std::u16string_view extension : format.extensions)
      gtk_file_filter_add_pattern(pictures, Utf8(CaseBlindPattern(u"*." + Text(extension))).c_str());
  gtk_file_chooser_add_filter(chooser, pictures);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  const Text folder = w.studio->Settings().lastFolder;
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, FileSystemBytes(folder).c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      OpenPicture(w, TextFromUtf8(path));
      g_free(path);
    }
  }
  g_object_unref(native);
  std::setlocale(LC_NUMERIC, "C");
}

// ---------------------------------------------------------------- export

gboolean ExportArrived(gpointer data) {
  std::unique_ptr<Delivery<StudioExport>> delivery(static_cast<Delivery<StudioExport>*>(data));
  Window& w = *delivery->window;
  w.exporting = false;
  w.studio->ExportDone(delivery->result);
  Refresh(w);
  return G_SOURCE_REMOVE;
}

bool ReplacingAllowed(Window& w) {
  const Text question = w.studio->ReplaceQuestion();
  if (question.empty()) return true;
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", Utf8(question).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", Utf8(w.studio->ReplaceDetail()).c_str());
  gtk_window_set_title(GTK_WINDOW(ask), "Replace files");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
  const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return replace;
}

void ExportPicture(Window& w) {
  if (!w.studio->CanExport() || w.exporting || !ReplacingAllowed(w)) return;
  w.exporting = true;
  ++w.exportsWriting;
  std::thread([&w, path = w.studio->PicturePath(), options = w.studio->Options()] {
    StudioExport result = RunStudioExport(path, options, w.files);
    --w.exportsWriting;
    Deliver(&w, std::move(result), ExportArrived);
  }).detach();
}

// ---------------------------------------------------------------- drawing

void PictureGeometry(const Window& w, double& left, double& top, double& scaleX, double& scaleY) {
  const StudioPicture& picture = *w.studio->Picture();
  const double areaWidth = gtk_widget_get_allocated_width(w.picture);
  const double areaHeight = gtk_widget_get_allocated_height(w.picture);
  const double width = static_cast<double>(picture.width), height = static_cast<double>(picture.height);
  const double fit = std::min(areaWidth / width, areaHeight / height);
  // A picture of a few rows (or columns) is stretched across so that every
  // one of them can be clicked.
  scaleX = scaleY = fit;
  if (width * fit < kSmallestSide) scaleX = std::max(fit, std::min(areaWidth / width, kThinnestLine));
  if (height * fit < kSmallestSide) scaleY = std::max(fit, std::min(areaHeight / height, kThinnestLine));
  left = std::floor((areaWidth - width * scaleX) / 2);
  top = std::floor((areaHeight - height * scaleY) / 2);
}

void Checkerboard(cairo_t* cr, double left, double top, double width, double height) {
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  constexpr double square = 8;
  for (double y = top; y < top + height; y += square)
    for (double x = left; x < left + width; x += square) {
      const bool light = static_cast<long>((x - left) / square + (y - top) / square) % 2 == 0;
      cairo_set_source_rgb(cr, light ? 0.8 : 0.6, light ? 0.8 : 0.6, light ? 0.8 : 0.6);
      cairo_rectangle(cr, x, y, square, square);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}

void ScaledPicture(Window& w, int width, int height) {
  const StudioPicture* picture = w.studio->Picture();
  if (w.scaledFor == picture && w.scaledWidth == width && w.scaledHeight == height && w.scaled) return;
  if (w.scaledFor != picture) {
    if (w.source) g_object_unref(w.source);
    // The pixbuf borrows the studio's pixels; the studio keeps them as long
    // as the picture is shown.
    w.source = gdk_pixbuf_new_from_data(picture->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                        static_cast<int>(picture->keptWidth), static_cast<int>(picture->keptHeight),
                                        static_cast<int>(picture->keptWidth * 4), nullptr, nullptr);
  }
  if (w.scaled) g_object_unref(w.scaled);
  // Enlarged pixels stay crisp; a reduced picture is smoothed.
  const bool enlarged = width >= picture->keptWidth && height >= picture->keptHeight;
  w.scaled = gdk_pixbuf_scale_simple(w.source, std::max(width, 1), std::max(height, 1),
                                     enlarged ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR);
  w.scaledFor = picture;
  w.scaledWidth = width;
  w.scaledHeight = height;
}

gboolean DrawPicture(GtkWidget* area, cairo_t* cr, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  GtkStyleContext* style = gtk_widget_get_style_context(area);
  const int areaWidth = gtk_widget_get_allocated_width(area);
  const int areaHeight = gtk_widget_get_allocated_height(area);
  gtk_render_background(style, cr, 0, 0, areaWidth, areaHeight);
  if (!w.studio->HasPicture()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(area, Utf8(w.studio->StatusText()).c_str());
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    gtk_render_layout(style, cr, (areaWidth - textWidth) / 2.0, (areaHeight - textHeight) / 2.0, layout);
    g_object_unref(layout);
    return FALSE;
  }
  const StudioPicture& picture = *w.studio->Picture();
  double left, top, scaleX, scaleY;
  PictureGeometry(w, left, top, scaleX, scaleY);
  const double shownWidth = picture.width * scaleX, shownHeight = picture.height * scaleY;
  if (picture.hasAlpha) Checkerboard(cr, left, top, shownWidth, shownHeight);
  // The scaled copy is made at device pixels, so that GDK_SCALE=2 stays sharp.
  const int scale = gtk_widget_get_scale_factor(area);
  ScaledPicture(w, static_cast<int>(shownWidth * scale), static_cast<int>(shownHeight * scale));
  cairo_save(cr);
  cairo_translate(cr, left, top);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  gdk_cairo_set_source_pixbuf(cr, w.scaled, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);

  if (w.studio->Line() == SampleLine::straight) {
    // From one pixel's centre to the other's, white edged in black.
    const auto& ends = w.studio->Choices().ends;
    for (const auto& [colour, lineWidth] : {std::pair{0.0, 3.0}, std::pair{1.0, 1.0}}) {
      cairo_move_to(cr, left + (ends[0] + 0.5) * scaleX, top + (ends[1] + 0.5) * scaleY);
      cairo_line_to(cr, left + (ends[2] + 0.5) * scaleX, top + (ends[3] + 0.5) * scaleY);
      cairo_set_source_rgb(cr, colour, colour, colour);
      cairo_set_line_width(cr, lineWidth);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
    }
    return FALSE;
  }
  // The line: a white band edged in black, seen on any colours.
  const bool row = w.studio->Line() == SampleLine::row;
  const double at = static_cast<double>(w.studio->LineIndex());
  double x = left, y = top, width = shownWidth, height = shownHeight;
  if (row) {
    y = top + at * scaleY;
    height = std::max(scaleY, 1.0);
  } else {
    x = left + at * scaleX;
    width = std::max(scaleX, 1.0);
  }
  cairo_rectangle(cr, x - 1.5, y - 1.5, width + 3, height + 3);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_rectangle(cr, x - 1.5, y - 1.5, width + 3, height + 3);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  return FALSE;
}

cairo_surface_t* SurfaceOf(const Raster& raster, int scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, raster.width, raster.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < raster.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < raster.width; ++x) {
      const std::array<std::uint8_t, 4> colour = raster.At(x, y);
      row[x] = (std::uint32_t{colour[0]} << 16) | (std::uint32_t{colour[1]} << 8) | colour[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

gboolean DrawStrip(GtkWidget* area, cairo_t* cr, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  const int which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), "strip"));
  const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  const LineView* view = w.studio->View();
  if (!view) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_paint(cr);
    return FALSE;
  }
  const int scale = gtk_widget_get_scale_factor(area);
  const std::optional<double> bound = w.studio->BoundShown();
  const DeviationMeasure measure = w.studio->Measure();
  if (w.rastersFor != view || w.rastersWidth != width * scale || w.rastersBound != bound ||
      w.rastersMeasure != measure) {
    w.rasters = RenderStrips(*view, bound, width * scale, height * scale, measure);
    w.rastersFor = view;
    w.rastersWidth = width * scale;
    w.rastersBound = bound;
    w.rastersMeasure = measure;
    gtk_label_set_text(GTK_LABEL(w.deviationLabel), Utf8(w.studio->DeviationScaleText(w.rasters.deviationScale)).c_str());
  }
  const Raster& raster = which == 0 ? w.rasters.sampled : which == 1 ? w.rasters.map : w.rasters.deviation;
  cairo_surface_t* surface = SurfaceOf(raster, scale);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  if (w.studio->Refitting()) {
    // The strips of the earlier line or choice, greyed while the new ones are made.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_paint(cr);
  }
  return FALSE;
}

// ---------------------------------------------------------------- input

void PointAt(Window& w, double x, double y) {
  if (!w.studio->HasPicture()) return;
  double left, top, scaleX, scaleY;
  PictureGeometry(w, left, top, scaleX, scaleY);
  w.studio->PointAt((x - left) / scaleX, (y - top) / scaleY);
  Refresh(w);
}

gboolean PicturePressed(GtkWidget* area, GdkEventButton* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_widget_grab_focus(area);
  w.dragging = true;
  PointAt(w, event->x, event->y);
  return TRUE;
}

gboolean PictureReleased(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<Window*>(data)->dragging = false;
  return FALSE;
}

gboolean PictureDragged(GtkWidget*, GdkEventMotion* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (w.dragging && (event->state & GDK_BUTTON1_MASK)) PointAt(w, event->x, event->y);
  return FALSE;
}

gboolean PictureKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  const std::int64_t step = (event->state & GDK_SHIFT_MASK) ? 10 : 1;
  switch (event->keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_Left: w.studio->MoveLineBy(-step); break;
    case GDK_KEY_Down:
    case GDK_KEY_Right: w.studio->MoveLineBy(step); break;
    default: return FALSE;
  }
  Refresh(w);
  return TRUE;
}

void ChoicesChanged(Window& w) {
  if (w.updating) return;
  StudioChoices choices = w.studio->Choices();
  const int line = gtk_combo_box_get_active(GTK_COMBO_BOX(w.lineKind));
  choices.line = line == 1 ? SampleLine::column : line == 2 ? SampleLine::straight : SampleLine::row;
  const bool fitted = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.fittedMap));
  if (fitted != (w.studio->MapInForce() == MapKind::fitted)) choices.map = fitted ? MapKind::fitted : MapKind::full;
  choices.toleranceOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.toleranceOn));
  choices.tolerance = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w.toleranceValue));
  choices.deltaEOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.deltaEOn));
  choices.deltaE = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w.deltaEValue));
  choices.entriesOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.entriesOn));
  choices.entries = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.entriesValue));
  // A tolerance or a count asked for is a fit asked for.
  const StudioChoices& before = w.studio->Choices();
  if (choices.toleranceOn != before.toleranceOn || choices.entriesOn != before.entriesOn ||
      choices.tolerance != before.tolerance || choices.entries != before.entries ||
      choices.deltaEOn != before.deltaEOn || choices.deltaE != before.deltaE)
    choices.map = MapKind::fitted;
  choices.colourSpace =
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.srgb)) ? ColourSpace::srgb : ColourSpace::plain;
  choices.band = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.band));
  choices.decimals = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.decimals));
  choices.colourProfile = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.colourProfile));
  const int alpha = gtk_combo_box_get_active(GTK_COMBO_BOX(w.alpha));
  choices.alpha = alpha == 1 ? AlphaOutput::transmit : alpha == 2 ? AlphaOutput::filter : AlphaOutput::none;
  choices.name = TextFromUtf8(gtk_entry_get_text(GTK_ENTRY(w.name)));
  if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w.folder))) {
    choices.outputFolder = TextFromUtf8(folder);
    g_free(folder);
  }
  w.studio->SetChoices(choices);
  Refresh(w);
}

void ControlChanged(GtkWidget*, gpointer data) { ChoicesChanged(*static_cast<Window*>(data)); }

void ToleranceSlid(GtkRange* range, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (w.updating) return;
  w.updating = true;
  const double root = gtk_range_get_value(range);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.toleranceValue), ClampTolerance(root * root));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.toleranceOn), TRUE);
  w.updating = false;
  ChoicesChanged(w);
}

void IndexTyped(GtkSpinButton* spin, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (w.updating) return;
  w.studio->MoveLineTo(gtk_spin_button_get_value_as_int(spin));
  Refresh(w);
}

// Enter takes the ends typed; text that is not four pixel numbers keeps the
// ends in force and says why.
void EndsTyped(GtkEntry* entry, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (w.updating) return;
  Text problem;
  if (const auto ends = ParseLineEnds(TextFromUtf8(gtk_entry_get_text(entry)), problem)) {
    StudioChoices choices = w.studio->Choices();
    choices.ends = *ends;
    w.studio->SetChoices(choices);
    w.endsProblem.clear();
  } else {
    w.endsProblem = problem;
  }
  Refresh(w);
}

void PictureFolderChosen(GtkButton*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(w.folder));
  StudioChoices choices = w.studio->Choices();
  choices.outputFolder.clear();
  w.studio->SetChoices(choices);
  Refresh(w);
}

void DroppedOn(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
               gpointer data) {
  Window& w = *static_cast<Window*>(data);
  gchar** uris = gtk_selection_data_get_uris(selection);
  bool taken = false;
  if (uris && uris[0]) {
    if (gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr)) {
      OpenPicture(w, TextFromUtf8(path));
      g_free(path);
      taken = true;
    }
  }
  g_strfreev(uris);
  gtk_drag_finish(context, taken, FALSE, time);
}

// ---------------------------------------------------------------- actions

Window& Of(gpointer data) { return *static_cast<Window*>(data); }

void OnOpen(GSimpleAction*, GVariant*, gpointer data) { ChooseAndOpen(Of(data)); }
void OnExport(GSimpleAction*, GVariant*, gpointer data) { ExportPicture(Of(data)); }
void OnCopy(GSimpleAction*, GVariant*, gpointer data) {
  Window& w = Of(data);
  const Text text = w.studio->ColourMapText();
  if (text.empty()) return;
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), Utf8(text).c_str(), -1);
  gtk_label_set_text(GTK_LABEL(w.message), "The color_map is on the clipboard.");
}
void OnOpenFolder(GSimpleAction*, GVariant*, gpointer data) {
  Window& w = Of(data);
  const std::string folder = FileSystemBytes(w.studio->OutputFolderShown());
  if (folder.empty()) return;
  if (gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr)) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(w.window), uri, GDK_CURRENT_TIME, &error)) {
      const std::string text = std::string("The folder could not be opened: ") + error->message;
      gtk_label_set_text(GTK_LABEL(w.message), text.c_str());
      g_error_free(error);
    }
    g_free(uri);
  }
}
void OnQuit(GSimpleAction*, GVariant*, gpointer data) { gtk_widget_destroy(Of(data).window); }

void SetEnabled(Window& w, const char* name, bool enabled) {
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(w.application), name);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// ---------------------------------------------------------------- the window

void Refresh(Window& w) {
  Studio& studio = *w.studio;
  w.updating = true;
  gtk_window_set_title(GTK_WINDOW(w.window), Utf8(studio.TitleText()).c_str());
  const StudioChoices& choices = studio.Choices();
  const bool straight = choices.line == SampleLine::straight;
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.lineKind), choices.line == SampleLine::column ? 1 : straight ? 2 : 0);
  gtk_widget_set_sensitive(w.lineIndex, !straight);
  gtk_widget_set_sensitive(w.lineEnds, straight);
  if (w.endsProblem.empty()) gtk_entry_set_text(GTK_ENTRY(w.lineEnds), Utf8(LineEndsText(choices.ends)).c_str());
  gtk_spin_button_set_range(GTK_SPIN_BUTTON(w.lineIndex), 0,
                            static_cast<double>(std::max<std::int64_t>(studio.LineCount() - 1, 0)));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.lineIndex), static_cast<double>(studio.LineIndex()));
  const bool fitted = studio.MapInForce() == MapKind::fitted;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fitted ? w.fittedMap : w.fullMap), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.toleranceOn), choices.toleranceOn);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.toleranceValue), choices.tolerance);
  gtk_range_set_value(GTK_RANGE(w.toleranceScale), std::sqrt(choices.tolerance));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.deltaEOn), choices.deltaEOn);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.deltaEValue), choices.deltaE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.entriesOn), choices.entriesOn);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.entriesValue), static_cast<double>(choices.entries));
  for (GtkWidget* fitControl :
       {w.toleranceOn, w.toleranceScale, w.toleranceValue, w.deltaEOn, w.deltaEValue, w.entriesOn, w.entriesValue})
    gtk_widget_set_sensitive(fitControl, fitted);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.srgb), choices.colourSpace == ColourSpace::srgb);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.band), static_cast<double>(choices.band));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.decimals), choices.decimals);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.colourProfile), choices.colourProfile);
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.alpha),
                           choices.alpha == AlphaOutput::transmit ? 1 : choices.alpha == AlphaOutput::filter ? 2 : 0);
  w.updating = false;

  gtk_label_set_text(GTK_LABEL(w.status), Utf8(studio.StatusText()).c_str());
  gtk_label_set_text(GTK_LABEL(w.message), Utf8(w.endsProblem.empty() ? studio.MessageText() : w.endsProblem).c_str());
  std::string report;
  for (const Text& line : studio.ReportLines()) {
    if (!report.empty()) report += '\n';
    report += Utf8(line);
  }
  gtk_label_set_text(GTK_LABEL(w.report), report.c_str());
  gtk_widget_set_visible(w.report, !report.empty());
  SetEnabled(w, "export", studio.CanExport());
  SetEnabled(w, "copy", !studio.ColourMapText().empty());
  SetEnabled(w, "open-folder", studio.HasPicture());
  gtk_widget_queue_draw(w.picture);
  for (GtkWidget* strip : w.strips) gtk_widget_queue_draw(strip);
  StartJobs(w);
}

// Escape gives up a load in progress.
gboolean WindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (event->keyval != GDK_KEY_Escape || !w.load) return FALSE;
  CancelLoad(nullptr, &w);
  return TRUE;
}

GtkWidget* Labelled(GtkWidget* grid, int row, const char* mnemonic, GtkWidget* control) {
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), control, 1, row, 2, 1);
  return control;
}

GtkWidget* ChoicesPanel(Window& w) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  int row = 0;
  w.lineKind = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Row");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Column");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Straight line");
  Labelled(grid, row++, "_Line:", w.lineKind);
  w.lineIndex = gtk_spin_button_new_with_range(0, 0, 1);
  Labelled(grid, row++, "_Index:", w.lineIndex);
  w.lineEnds = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w.lineEnds), "X0,Y0,X1,Y1");
  gtk_widget_set_tooltip_text(w.lineEnds, "The straight line's ends X0,Y0,X1,Y1 in pixels from the top left; Enter takes them");
  Labelled(grid, row++, "_Ends:", w.lineEnds);

  w.fullMap = gtk_radio_button_new_with_mnemonic(nullptr, "F_ull map (one entry a pixel)");
  w.fittedMap = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(w.fullMap), "Fi_tted map");
  gtk_grid_attach(GTK_GRID(grid), w.fullMap, 0, row++, 3, 1);
  gtk_grid_attach(GTK_GRID(grid), w.fittedMap, 0, row++, 3, 1);

  w.toleranceOn = gtk_check_button_new_with_mnemonic("Tole_rance (1/255):");
  w.toleranceValue = gtk_spin_button_new_with_range(0, 255, 0.1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w.toleranceValue), 1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceValue, 2, row++, 1, 1);
  // The slider runs along the square root of the tolerance, so that the
  // small tolerances people use get most of its length.
  w.toleranceScale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, std::sqrt(255.0), 0.01);
  gtk_scale_set_draw_value(GTK_SCALE(w.toleranceScale), FALSE);
  gtk_widget_set_size_request(w.toleranceScale, 180, -1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceScale, 0, row++, 3, 1);

  w.deltaEOn = gtk_check_button_new_with_mnemonic("Percei_ved, \u0394E2000:");
  w.deltaEValue = gtk_spin_button_new_with_range(0.1, 100, 0.1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w.deltaEValue), 1);
  gtk_widget_set_tooltip_text(w.deltaEOn, "Every pixel within this CIEDE2000 colour difference of the map (1 is barely visible)");
  gtk_grid_attach(GTK_GRID(grid), w.deltaEOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.deltaEValue, 2, row++, 1, 1);

  w.entriesOn = gtk_check_button_new_with_mnemonic("At _most, entries:");
  w.entriesValue = gtk_spin_button_new_with_range(2, 1000000, 1);
  gtk_grid_attach(GTK_GRID(grid), w.entriesOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.entriesValue, 2, row++, 1, 1);

  w.srgb = gtk_check_button_new_with_mnemonic("_srgb colours");
  gtk_grid_attach(GTK_GRID(grid), w.srgb, 0, row++, 3, 1);
  w.band = gtk_spin_button_new_with_range(1, 1000000, 1);
  gtk_widget_set_tooltip_text(w.band, "Each colour the mean of this many lines across the line; 1 is the line alone");
  Labelled(grid, row++, "_Band of lines:", w.band);
  w.decimals = gtk_spin_button_new_with_range(kPlainChannelDecimals, kMostChannelDecimals, 1);
  gtk_widget_set_tooltip_text(w.decimals, "Decimals of every colour channel; above 3 a 16-bit picture keeps its 16 bits");
  Labelled(grid, row++, "C_hannel decimals:", w.decimals);
  w.colourProfile = gtk_check_button_new_with_mnemonic("Colour profile to sR_GB");
  gtk_widget_set_tooltip_text(w.colourProfile, "The picture's own colour profile turns its colours into sRGB first");
  gtk_grid_attach(GTK_GRID(grid), w.colourProfile, 0, row++, 3, 1);
  w.alpha = gtk_combo_box_text_new();
  for (const char* name : {"none", "transmit", "filter"}) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.alpha), name);
  Labelled(grid, row++, "_Alpha:", w.alpha);

  w.folder = gtk_file_chooser_button_new("Output folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  Labelled(grid, row++, "Output _folder:", w.folder);
  gtk_widget_set_tooltip_text(w.folder, "Where the export writes; (None) is the picture's own folder");
  if (!w.studio->Choices().outputFolder.empty())
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(w.folder), FileSystemBytes(w.studio->Choices().outputFolder).c_str());
  GtkWidget* ownFolder = gtk_button_new_with_mnemonic("The _picture's folder");
  gtk_grid_attach(GTK_GRID(grid), ownFolder, 1, row++, 2, 1);
  w.name = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w.name), "CM_ and the file's name");
  gtk_entry_set_text(GTK_ENTRY(w.name), Utf8(w.studio->Choices().name).c_str());
  gtk_widget_set_tooltip_text(w.name, "The name the include files declare: CM_NAME, NAME_cnt_X, NAME_cnt_Y and NAME");
  Labelled(grid, row++, "_Name:", w.name);

  for (GtkWidget* toggle : {w.fullMap, w.fittedMap, w.toleranceOn, w.deltaEOn, w.entriesOn, w.srgb, w.colourProfile})
    g_signal_connect(toggle, "toggled", G_CALLBACK(ControlChanged), &w);
  for (GtkWidget* combo : {w.lineKind, w.alpha}) g_signal_connect(combo, "changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.toleranceValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.entriesValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.band, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.decimals, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.deltaEValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.toleranceScale, "value-changed", G_CALLBACK(ToleranceSlid), &w);
  g_signal_connect(w.lineIndex, "value-changed", G_CALLBACK(IndexTyped), &w);
  g_signal_connect(w.lineEnds, "activate", G_CALLBACK(EndsTyped), &w);
  g_signal_connect(w.folder, "selection-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.name, "changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(ownFolder, "clicked", G_CALLBACK(PictureFolderChosen), &w);
  return grid;
}

GtkWidget* StripArea(Window& w, int which, const char* caption, GtkWidget* box) {
  GtkWidget* label = gtk_label_new(caption);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, -1, kStripHeight);
  g_object_set_data(G_OBJECT(area), "strip", GINT_TO_POINTER(which));
  g_signal_connect(area, "draw", G_CALLBACK(DrawStrip), &w);
  gtk_box_pack_start(GTK_BOX(box), area, FALSE, FALSE, 0);
  w.strips[which] = area;
  return label;
}

// The choices scroll where the screen is too low for them all (a small
// screen at twice the scale), so that they do not set the window's least
// height; they never scroll sideways, and a control the keyboard reaches is
// scrolled into view.
GtkWidget* ScrolledChoices(GtkWidget* panel) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), panel);
  gtk_container_set_focus_vadjustment(GTK_CONTAINER(panel),
                                      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)));
  return scrolled;
}

GtkWidget* ToolButton(const char* mnemonic, const char* action) {
  GtkWidget* button = gtk_button_new_with_mnemonic(mnemonic);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  return button;
}

void NameControls(const Window& w);

void BuildWindow(Window& w) {
  w.window = gtk_application_window_new(w.application);
  // The height is left to GTK, which makes the window as tall as its
  // contents ask but no taller than the screen.
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1000, -1);
  gtk_window_set_icon_name(GTK_WINDOW(w.window), "huestrip");
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(outer), 8);
  gtk_container_add(GTK_CONTAINER(w.window), outer);

  GtkWidget* tools = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(tools), ToolButton("_Open\u2026", "app.open"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tools), ToolButton("_Export", "app.export"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tools), ToolButton("Cop_y the color__map", "app.copy"), FALSE, FALSE, 0);
  w.openFolder = ToolButton("Show fol_der", "app.open-folder");
  gtk_box_pack_start(GTK_BOX(tools), w.openFolder, FALSE, FALSE, 0);
  w.message = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(w.message), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(tools), w.message, TRUE, TRUE, 6);
  gtk_box_pack_start(GTK_BOX(outer), tools, FALSE, FALSE, 0);

  w.progressRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  w.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(w.progress), TRUE);
  gtk_box_pack_start(GTK_BOX(w.progressRow), w.progress, TRUE, TRUE, 0);
  GtkWidget* cancel = gtk_button_new_with_mnemonic("_Cancel");
  g_signal_connect(cancel, "clicked", G_CALLBACK(CancelLoad), &w);
  gtk_box_pack_start(GTK_BOX(w.progressRow), cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), w.progressRow, FALSE, FALSE, 0);
  // The row shows only while a slow load runs; its parts are always ready.
  gtk_widget_show(w.progress);
  gtk_widget_show(cancel);
  gtk_widget_set_no_show_all(w.progressRow, TRUE);

  GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(outer), middle, TRUE, TRUE, 0);
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
  gtk_box_pack_start(GTK_BOX(middle), left, TRUE, TRUE, 0);
  w.picture = gtk_drawing_area_new();
  gtk_widget_set_can_focus(w.picture, TRUE);
  gtk_widget_add_events(w.picture, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_KEY_PRESS_MASK);
  g_signal_connect(w.picture, "draw", G_CALLBACK(DrawPicture), &w);
  g_signal_connect(w.picture, "button-press-event", G_CALLBACK(PicturePressed), &w);
  g_signal_connect(w.picture, "button-release-event", G_CALLBACK(PictureReleased), &w);
  g_signal_connect(w.picture, "motion-notify-event", G_CALLBACK(PictureDragged), &w);
  g_signal_connect(w.picture, "key-press-event", G_CALLBACK(PictureKey), &w);
  gtk_box_pack_start(GTK_BOX(left), w.picture, TRUE, TRUE, 0);
  StripArea(w, 0, "sampled pixels", left);
  StripArea(w, 1, "colour map as POV-Ray interpolates it, a tick at each entry", left);
  w.deviationLabel = StripArea(w, 2, "deviation", left);
  w.choices = ScrolledChoices(ChoicesPanel(w));
  gtk_box_pack_start(GTK_BOX(middle), w.choices, FALSE, FALSE, 0);

  w.status = gtk_label_new("");
  gtk_widget_set_halign(w.status, GTK_ALIGN_START);
  gtk_label_set_selectable(GTK_LABEL(w.status), TRUE);
  // Selectable with the mouse, but not a stop of the Tab key, which would
  // select all of it.
  gtk_widget_set_can_focus(w.status, FALSE);
  gtk_box_pack_start(GTK_BOX(outer), w.status, FALSE, FALSE, 0);
  w.report = gtk_label_new("");
  gtk_widget_set_halign(w.report, GTK_ALIGN_START);
  gtk_label_set_selectable(GTK_LABEL(w.report), TRUE);
  gtk_box_pack_start(GTK_BOX(outer), w.report, FALSE, FALSE, 0);

  const GtkTargetEntry uris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(w.window, GTK_DEST_DEFAULT_ALL, uris, 1, GDK_ACTION_COPY);
  g_signal_connect(w.window, "drag-data-received", G_CALLBACK(DroppedOn), &w);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(WindowKey), &w);
  NameControls(w);
}

// Names for the accessibility tree, where screen readers and the desktop
// tests find the controls that have no label of their own.
void NameForAccessibility(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

void NameControls(const Window& w) {
  NameForAccessibility(w.picture, "picture");
  NameForAccessibility(w.choices, "choices");
  NameForAccessibility(w.message, "message");
  NameForAccessibility(w.status, "status");
  NameForAccessibility(w.report, "report");
  NameForAccessibility(w.lineIndex, "line index");
  NameForAccessibility(w.toleranceValue, "tolerance value");
  NameForAccessibility(w.toleranceScale, "tolerance slider");
  NameForAccessibility(w.entriesValue, "most entries");
  NameForAccessibility(w.deltaEValue, "delta E value");
  NameForAccessibility(w.name, "declared name");
  NameForAccessibility(w.strips[0], "sampled strip");
  NameForAccessibility(w.strips[1], "map strip");
  NameForAccessibility(w.strips[2], "deviation strip");
}

void AddActions(Window& w) {
  const GActionEntry entries[] = {
      {"open", OnOpen, nullptr, nullptr, nullptr, {}},         {"export", OnExport, nullptr, nullptr, nullptr, {}},
      {"copy", OnCopy, nullptr, nullptr, nullptr, {}},         {"open-folder", OnOpenFolder, nullptr, nullptr, nullptr, {}},
      {"quit", OnQuit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(w.application), entries, G_N_ELEMENTS(entries), &w);
  const struct {
    const char* action;
    const char* keys[2];
  } accelerators[] = {{"app.open", {"<Control>o", nullptr}},
                      {"app.export", {"<Control>s", nullptr}},
                      {"app.copy", {"<Control><Shift>c", nullptr}},
                      {"app.quit", {"<Control>q", nullptr}}};
  for (const auto& accelerator : accelerators)
    gtk_application_set_accels_for_action(w.application, accelerator.action, accelerator.keys);
}

void Activate(GtkApplication*, gpointer data) {
  Window& w = Of(data);
  if (w.window) {
    gtk_window_present(GTK_WINDOW(w.window));
    return;
  }
  BuildWindow(w);
  gtk_widget_show_all(w.window);
  gtk_widget_hide(w.report);
  Refresh(w);
}

void OpenFiles(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  Activate(GTK_APPLICATION(application), data);
  if (count < 1) return;
  if (gchar* path = g_file_get_path(files[0])) {
    OpenPicture(Of(data), TextFromUtf8(path));
    g_free(path);
  }
}

void Shutdown(GApplication*, gpointer data) { SaveSettings(Of(data)); }

}  // namespace
}  // namespace huestrip

int main(int argc, char** argv) {
  // A file-size limit makes the write fail and the report say so.
  std::signal(SIGXFSZ, SIG_IGN);
  huestrip::StartUp();
  // Start-up has set the user's locale with neutral numbers already.
  gtk_disable_setlocale();
  static huestrip::Window window;
  window.studio = std::make_unique<huestrip::Studio>(huestrip::PathRules::posix, huestrip::LoadSettings(window.files), window.files);
  // Each start is a window of its own, so that two pictures can be compared.
  window.application = gtk_application_new(huestrip::kApplicationId,
                                           static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                                                          G_APPLICATION_NON_UNIQUE));
  g_signal_connect(window.application, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     huestrip::AddActions(huestrip::Of(data));
                   }),
                   &window);
  g_signal_connect(window.application, "activate", G_CALLBACK(huestrip::Activate), &window);
  g_signal_connect(window.application, "open", G_CALLBACK(huestrip::OpenFiles), &window);
  g_signal_connect(window.application, "shutdown", G_CALLBACK(huestrip::Shutdown), &window);
  const int status = g_application_run(G_APPLICATION(window.application), argc, argv);
  g_object_unref(window.application);
  // Fits and decodes may still run on their threads; the process ends
  // without waiting for them, but not in the middle of an export.
  while (window.exportsWriting.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::_Exit(status);
}
