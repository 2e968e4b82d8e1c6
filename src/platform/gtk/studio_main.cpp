// huestrip-studio with GTK 3: the window draws what the studio core gives
// and routes the user's input to the studio's session, which decides what
// runs when. Its jobs run on threads of their own; their results come back
// to the window's thread through g_idle_add.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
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
#include "studio/control_tips.h"
#include "studio/studio_session.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr char kApplicationId[] = "org.huestrip.Studio";
constexpr char kSettingsFile[] = "studio.conf";
// In GTK's logical pixels; DrawStrip multiplies by the widget's scale factor, so at a factor of 2
// a strip 28 high is rendered 56 device pixels high.
constexpr int kStripHeight = 28;

// The result is a temporary. Used as Utf8(x).c_str() inside a call, it lives until the end of that
// statement, which suits GTK setters that copy the text; a pointer kept longer would dangle.
std::string Utf8(const Text& text) { return Utf8FromText(text); }

void SetTip(GtkWidget* widget, ControlTip tip) { gtk_widget_set_tooltip_text(widget, Utf8(ControlTipText(tip)).c_str()); }

struct Window;
void Refresh(Window& w);
// A stage of the window's work, noted in the trace with the time it ended
// and how long it took (microseconds), for the benchmark that finds where
// a step's time goes: "stage MICROSECONDS NAME TOOK".
void NoteStage(FILE* trace, const char* name, gint64 since) {
  if (!trace) return;
  const gint64 now = g_get_real_time();
  std::fprintf(trace, "stage %lld %s %lld\n", static_cast<long long>(now), name, static_cast<long long>(now - since));
  std::fflush(trace);
}
bool AskWindow(Window& w, const Text& title, const Text& question, const Text& detail);

// The services the studio's session asks of GTK.
class GtkHost final : public StudioHost {
 public:
  explicit GtkHost(Window& window) : window_(window) {}
  void RunOnWorker(std::function<void()> work) override;
  // At the priority of input, so that a result is taken while the mouse
  // drags on: an idle one would wait for the input to stop.
  void PostToWindow(std::function<void()> step) override;
  void StartTimer(StudioTimer timer, int milliseconds) override;
  void StopTimer(StudioTimer timer) override {
    guint& source = timers_[static_cast<int>(timer)];
    if (source != 0) g_source_remove(source);
    source = 0;
  }
  void Redraw() override { Refresh(window_); }
  bool Ask(const Text& title, const Text& question, const Text& detail) override {
    return AskWindow(window_, title, question, detail);
  }

 private:
  struct Tick {
    GtkHost* host;
    StudioTimer timer;
  };
  Window& window_;
  guint timers_[2] = {};
};

struct Window {
  GtkApplication* application = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* strips[3] = {};
  GtkWidget* deviationLabel = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* report = nullptr;
  GtkWidget* statusRow = nullptr;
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
  GtkWidget* program = nullptr;  // the "For" choice
  GtkWidget* copy = nullptr;
  GtkWidget* mapLabel = nullptr;
  GtkWidget* folder = nullptr;
  GtkWidget* pointer = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* openFolder = nullptr;
  GtkWidget* choices = nullptr;  // the panel of choices, scrolled

  DiskFileSystem files;  // before the studio, which reads through it
  GtkHost host{*this};
  std::unique_ptr<StudioSession> session;
  const Studio& Core() const { return session->Core(); }
  bool updating = false;  // the controls are being set from the studio

  // The picture scaled for the screen, made again when the size changes.
  GdkPixbuf* source = nullptr;
  // At device pixels, not logical ones; owned here and replaced by ScaledPicture, as source is.
  GdkPixbuf* scaled = nullptr;
  // Compared by address and not followed: a different picture object means that both pixbufs have
  // to be made again.
  const StudioPicture* scaledFor = nullptr;
  int scaledWidth = 0, scaledHeight = 0;

  // The strips as last rendered, and what for.
  StripRasters rasters;
  // This and the next three fields are the key of the cached rasters. DrawStrip renders again when
  // one of them differs from what the studio gives now, so a new input to RenderStrips belongs in
  // the key too.
  const LineView* rastersFor = nullptr;
  int rastersWidth = 0;
  std::optional<double> rastersBound;
  DeviationMeasure rastersMeasure = DeviationMeasure::channels;

  // With HUESTRIP_STUDIO_TRACE naming a file, each new set of strips the
  // window paints is noted there with the time, for the benchmark that
  // measures the real window: "strips MICROSECONDS final|refitting TITLE";
  // and each new picture drawn: "picture MICROSECONDS".
  FILE* trace = nullptr;
  const LineView* tracedView = nullptr;
  const StudioPicture* tracedPicture = nullptr;
  std::string openedEarly;  // the picture named first, opened before GTK started
};

void GtkHost::RunOnWorker(std::function<void()> work) {
  FILE* trace = window_.trace;
  const gint64 asked = g_get_real_time();
  std::thread([trace, asked, work = std::move(work)] {
    NoteStage(trace, "worker-started", asked);
    const gint64 start = g_get_real_time();
    work();
    NoteStage(trace, "worker-done", start);
  }).detach();
}

void GtkHost::PostToWindow(std::function<void()> step) {
  struct Posted {
    std::function<void()> step;
    FILE* trace;
    gint64 at;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
        NoteStage(posted->trace, "handed-to-window", posted->at);
        const gint64 start = g_get_real_time();
        posted->step();
        NoteStage(posted->trace, "result-taken", start);
        return G_SOURCE_REMOVE;
      },
      new Posted{std::move(step), window_.trace, g_get_real_time()}, nullptr);
}

void GtkHost::StartTimer(StudioTimer timer, int milliseconds) {
  StopTimer(timer);
  timers_[static_cast<int>(timer)] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
      [](gpointer data) {
        const Tick& tick = *static_cast<Tick*>(data);
        tick.host->timers_[static_cast<int>(tick.timer)] = 0;
        const gint64 start = g_get_real_time();
        tick.host->window_.session->TimerFired(tick.timer);
        NoteStage(tick.host->window_.trace, tick.timer == StudioTimer::lineRest ? "line-rest-timer" : "progress-timer", start);
        return G_SOURCE_REMOVE;
      },
      new Tick{this, timer}, [](gpointer data) { delete static_cast<Tick*>(data); });
}

// ---------------------------------------------------------------- settings

std::string SettingsPath() {
  // The result is GLib's memory, so it is copied to a string before g_free. The folder follows the
  // user's configuration directory as GLib finds it.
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
  const std::string text = WriteStudioSettings(w.session->Settings());
  g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

// ---------------------------------------------------------------- loading

void OpenPicture(Window& w, const Text& path) { w.session->Open(path); }

void CancelLoad(GtkButton*, gpointer data) { static_cast<Window*>(data)->session->CancelLoad(); }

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
  const Text folder = w.session->Settings().lastFolder;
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

bool AskWindow(Window& w, const Text& title, const Text& question, const Text& detail) {
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", Utf8(question).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", Utf8(detail).c_str());
  gtk_window_set_title(GTK_WINDOW(ask), Utf8(title).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
  const bool yes = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return yes;
}

// ---------------------------------------------------------------- drawing

PictureArea AreaOf(const Window& w) {
  return {static_cast<double>(gtk_widget_get_allocated_width(w.picture)),
          static_cast<double>(gtk_widget_get_allocated_height(w.picture)), 1.0};
}

// Shows through where the picture is transparent. The clip cuts the last squares at the picture's
// edge, and the restore takes the clip away again before the picture is drawn.
void Checkerboard(cairo_t* cr, double left, double top, double width, double height) {
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  constexpr double square = 8;
  for (double y = top; y < top + height; y += square)
    for (double x = left; x < left + width; x += square) {
      // Column plus row of the square, light when even: at 24 across and 8 down that is 3 + 1 = 4,
      // light, and its neighbour at 32 across gives 5, dark. Counting from left and top ties the
      // pattern to the picture.
      const bool light = static_cast<long>((x - left) / square + (y - top) / square) % 2 == 0;
      cairo_set_source_rgb(cr, light ? 0.8 : 0.6, light ? 0.8 : 0.6, light ? 0.8 : 0.6);
      cairo_rectangle(cr, x, y, square, square);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}

// The studio keeps its pixels blue first, as the decoders write them; a
// pixbuf has red first. The scaling treats the three alike, so only the
// scaled copy, the size of the screen, is turned round.
void SwapRedAndBlue(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) std::swap(row[x * channels], row[x * channels + 2]);
  }
}

void ScaledPicture(Window& w, int width, int height) {
  const StudioPicture* picture = w.Core().Picture();
  if (w.scaledFor == picture && w.scaledWidth == width && w.scaledHeight == height && w.scaled) return;
  if (w.scaledFor != picture) {
    if (w.source) g_object_unref(w.source);
    // The pixbuf borrows the studio's pixels, blue first; the studio keeps
    // them as long as the picture is shown.
    w.source = gdk_pixbuf_new_from_data(picture->pixels.data(), GDK_COLORSPACE_RGB, picture->channels == 4, 8,
                                        static_cast<int>(picture->keptWidth), static_cast<int>(picture->keptHeight),
                                        static_cast<int>(picture->keptWidth * picture->channels), nullptr, nullptr);
  }
  if (w.scaled) g_object_unref(w.scaled);
  width = std::max(width, 1);
  height = std::max(height, 1);
  // Enlarged pixels stay crisp; a reduced picture is smoothed. A large
  // picture kept whole is first thinned to twice the size shown, which
  // smooths as well and takes a few milliseconds where smoothing all of
  // its pixels would take a tenth of a second.
  const bool enlarged = width >= picture->keptWidth && height >= picture->keptHeight;
  GdkPixbuf* from = w.source;
  if (picture->alphaApart && !picture->alphaRuns.Opaque()) {
    // Alpha kept apart from the colours is drawn from a thinned copy with
    // both, of at most the pixels of a reduced copy.
    std::int64_t thinWidth = std::min<std::int64_t>(picture->keptWidth, 2 * width);
    std::int64_t thinHeight = std::min<std::int64_t>(picture->keptHeight, 2 * height);
    while (thinWidth * thinHeight > kLargestReducedCopy) {
      thinWidth = std::max<std::int64_t>(thinWidth * 9 / 10, 1);
      thinHeight = std::max<std::int64_t>(thinHeight * 9 / 10, 1);
    }
    auto* thinned = new std::vector<std::uint8_t>(ThinnedPixels(*picture, thinWidth, thinHeight));
    from = gdk_pixbuf_new_from_data(
        thinned->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(thinWidth), static_cast<int>(thinHeight),
        static_cast<int>(thinWidth * 4),
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, thinned);
  } else if (picture->keptWidth * picture->keptHeight > kLargestReducedCopy &&
             (picture->keptWidth > 2 * width || picture->keptHeight > 2 * height)) {
    from = gdk_pixbuf_scale_simple(w.source, static_cast<int>(std::min<std::int64_t>(picture->keptWidth, 2 * width)),
                                   static_cast<int>(std::min<std::int64_t>(picture->keptHeight, 2 * height)),
                                   GDK_INTERP_NEAREST);
  }
  w.scaled = gdk_pixbuf_scale_simple(from, width, height, enlarged ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR);
  if (from != w.source) g_object_unref(from);
  SwapRedAndBlue(w.scaled);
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
  if (!w.Core().PixelsReady()) {
    PangoLayout* layout = gtk_widget_create_pango_layout(area, Utf8(w.Core().PictureAreaText()).c_str());
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    gtk_render_layout(style, cr, (areaWidth - textWidth) / 2.0, (areaHeight - textHeight) / 2.0, layout);
    g_object_unref(layout);
    return FALSE;
  }
  const StudioPicture& picture = *w.Core().Picture();
  const PictureOnScreen placed = w.session->Placed(AreaOf(w));
  const double left = placed.left, top = placed.top, scaleX = placed.scaleX, scaleY = placed.scaleY;
  const double shownWidth = picture.width * scaleX, shownHeight = picture.height * scaleY;
  if (picture.hasAlpha) Checkerboard(cr, left, top, shownWidth, shownHeight);
  // The scaled copy is made at device pixels, so that GDK_SCALE=2 stays sharp.
  const int scale = gtk_widget_get_scale_factor(area);
  const gint64 scaling = g_get_real_time();
  const bool rescaled = w.scaledFor != &picture || !w.scaled;
  ScaledPicture(w, static_cast<int>(shownWidth * scale), static_cast<int>(shownHeight * scale));
  if (rescaled) NoteStage(w.trace, "picture-scaled", scaling);
  const gint64 painting = g_get_real_time();
  cairo_save(cr);
  cairo_translate(cr, left, top);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  gdk_cairo_set_source_pixbuf(cr, w.scaled, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  NoteStage(w.trace, "picture-painted", painting);
  if (w.trace && &picture != w.tracedPicture) {
    w.tracedPicture = &picture;
    std::fprintf(w.trace, "picture %lld\n", static_cast<long long>(g_get_real_time()));
    std::fflush(w.trace);
  }

  if (w.Core().Line() == SampleLine::straight) {
    // From one pixel's centre to the other's, white edged in black.
    const auto& ends = w.Core().Choices().ends;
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
  const bool row = w.Core().Line() == SampleLine::row;
  const double at = static_cast<double>(w.Core().LineIndex());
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

// Copies a raster into a new cairo surface; the caller destroys it. With the device scale set, a
// raster 1600 wide at scale 2 covers 800 logical pixels, one raster pixel to one device pixel.
cairo_surface_t* SurfaceOf(const Raster& raster, int scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, raster.width, raster.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < raster.height; ++y) {
    // Rows are found by cairo's stride, which may be more than four bytes times the width.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < raster.width; ++x) {
      const std::array<std::uint8_t, 4> colour = raster.At(x, y);
      // RGB24 is a 32-bit number in the machine's own byte order with red in bits 16 to 23, so
      // shifting is right on any machine: 255, 128, 0 becomes 0xFF8000. The fourth value of the
      // raster's colour is not used.
      row[x] = (std::uint32_t{colour[0]} << 16) | (std::uint32_t{colour[1]} << 8) | colour[2];
    }
  }
  // Cairo has to be told that the pixels were written past it, as it was asked to flush before;
  // otherwise it may go on using what it had.
  cairo_surface_mark_dirty(surface);
  cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

gboolean DrawStrip(GtkWidget* area, cairo_t* cr, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  const int which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), "strip"));
  const int width = gtk_widget_get_allocated_width(area), height = gtk_widget_get_allocated_height(area);
  const LineView* view = w.Core().View();
  if (!view) {
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_paint(cr);
    return FALSE;
  }
  const int scale = gtk_widget_get_scale_factor(area);
  const std::optional<double> bound = w.Core().BoundShown();
  const DeviationMeasure measure = w.Core().Measure();
  if (w.rastersFor != view || w.rastersWidth != width * scale || w.rastersBound != bound ||
      w.rastersMeasure != measure) {
    const gint64 rendering = g_get_real_time();
    w.rasters = RenderStrips(*view, bound, width * scale, height * scale, measure);
    NoteStage(w.trace, "strips-rendered", rendering);
    w.rastersFor = view;
    w.rastersWidth = width * scale;
    w.rastersBound = bound;
    w.rastersMeasure = measure;
    gtk_label_set_text(GTK_LABEL(w.deviationLabel), Utf8(w.Core().DeviationScaleText(w.rasters.deviationScale)).c_str());
  }
  const Raster& raster = which == 0 ? w.rasters.sampled : which == 1 ? w.rasters.map : w.rasters.deviation;
  cairo_surface_t* surface = SurfaceOf(raster, scale);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  if (w.Core().Refitting()) {
    // The strips of the earlier line or choice, greyed while the new ones are made.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_paint(cr);
  }
  // The last of the three strips is painted: the new strips stand.
  if (w.trace && which == 2 && view != w.tracedView) {
    w.tracedView = view;
    std::fprintf(w.trace, "strips %lld %s %s\n", static_cast<long long>(g_get_real_time()),
                 w.Core().Refitting() ? "refitting" : "final", Utf8(w.Core().TitleText()).c_str());
    std::fflush(w.trace);
  }
  return FALSE;
}

// ---------------------------------------------------------------- input

gboolean PicturePressed(GtkWidget* area, GdkEventButton* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_widget_grab_focus(area);
  w.session->Press(event->x, event->y, AreaOf(w));
  return TRUE;
}

gboolean PictureReleased(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<Window*>(data)->session->Release();
  return FALSE;
}

gboolean PictureDragged(GtkWidget*, GdkEventMotion* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (event->state & GDK_BUTTON1_MASK) {
    w.session->Drag(event->x, event->y, AreaOf(w));
  } else {
    w.session->Hover(event->x, event->y, AreaOf(w));
  }
  return FALSE;
}

gboolean PictureLeft(GtkWidget*, GdkEventCrossing*, gpointer data) {
  static_cast<Window*>(data)->session->Left();
  return FALSE;
}

gboolean PictureKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  NoteStage(w.trace, "key", g_get_real_time());
  const std::int64_t step = (event->state & GDK_SHIFT_MASK) ? 10 : 1;
  switch (event->keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_Left: w.session->MoveLineBy(-step); break;
    case GDK_KEY_Down:
    case GDK_KEY_Right: w.session->MoveLineBy(step); break;
    default: return FALSE;
  }
  return TRUE;
}

// The spin buttons' numbers are read as the studio reads a typed value:
// a decimal comma is a point, and text that is no number leaves the value
// in force and stays as typed, marked, while the status line says why.
TypedField FieldOf(GtkSpinButton* spin) {
  return static_cast<TypedField>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(spin), "field")));
}

gint SpinInput(GtkSpinButton* spin, gdouble* value, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  const std::optional<double> read =
      w.session->ReadTyped(FieldOf(spin), TextFromUtf8(gtk_entry_get_text(GTK_ENTRY(spin))));
  *value = read ? *read : gtk_spin_button_get_value(spin);
  // The value in force may stay as it was, which GTK does not report: the
  // window shows the mark and the reason once the spin button is done.
  if (!read) w.host.PostToWindow([&w] { Refresh(w); });
  return TRUE;
}

gboolean SpinOutput(GtkSpinButton* spin, gpointer data) {
  // TRUE keeps the text as typed.
  return static_cast<Window*>(data)->Core().Unreadable(FieldOf(spin));
}

// The wheel over a spin button that does not have the focus scrolls the
// choices, as over any other control, instead of changing its value.
gboolean SpinScrolled(GtkWidget* spin, GdkEvent*, gpointer) {
  if (gtk_widget_has_focus(spin)) return FALSE;
  g_signal_stop_emission_by_name(spin, "scroll-event");
  return FALSE;
}

void TypedInto(GtkWidget* spin, TypedField field, Window& w) {
  // A spin button made with a range takes only the locale's digits and
  // point; the studio reads whatever is typed.
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), FALSE);
  g_object_set_data(G_OBJECT(spin), "field", GINT_TO_POINTER(static_cast<int>(field)));
  g_signal_connect(spin, "input", G_CALLBACK(SpinInput), &w);
  g_signal_connect(spin, "output", G_CALLBACK(SpinOutput), &w);
  g_signal_connect(spin, "scroll-event", G_CALLBACK(SpinScrolled), &w);
}

void ChoicesChanged(Window& w) {
  if (w.updating) return;
  NoteStage(w.trace, "choice-changed", g_get_real_time());
  StudioChoices choices = w.Core().Choices();
  const int line = gtk_combo_box_get_active(GTK_COMBO_BOX(w.lineKind));
  choices.line = line == 1 ? SampleLine::column : line == 2 ? SampleLine::straight : SampleLine::row;
  const bool fitted = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.fittedMap));
  choices.toleranceOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.toleranceOn));
  choices.tolerance = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w.toleranceValue));
  choices.deltaEOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.deltaEOn));
  choices.deltaE = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w.deltaEValue));
  choices.entriesOn = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.entriesOn));
  choices.entries = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.entriesValue));
  choices.colourSpace =
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.srgb)) ? ColourSpace::srgb : ColourSpace::plain;
  choices.band = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.band));
  choices.decimals = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.decimals));
  choices.colourProfile = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.colourProfile));
  choices.alpha = AlphaAtChoice(gtk_combo_box_get_active(GTK_COMBO_BOX(w.alpha)));
  choices.name = TextFromUtf8(gtk_entry_get_text(GTK_ENTRY(w.name)));
  const int program = gtk_combo_box_get_active(GTK_COMBO_BOX(w.program));
  if (program >= 0 && program < static_cast<int>(kFormatCount)) choices.format = kFormats[static_cast<std::size_t>(program)].format;
  w.session->ControlsChanged(choices, fitted);
}

void ControlChanged(GtkWidget*, gpointer data) { ChoicesChanged(*static_cast<Window*>(data)); }

void ToleranceSlid(GtkRange* range, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.updating) w.session->SlideTolerance(gtk_range_get_value(range));
}

void IndexTyped(GtkSpinButton* spin, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.updating) w.session->MoveLineTo(gtk_spin_button_get_value_as_int(spin));
}

// Enter, or leaving the field, takes the ends typed.
void EndsTyped(GtkEntry* entry, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.updating) w.session->TypeEnds(TextFromUtf8(gtk_entry_get_text(entry)));
}

gboolean EndsLeft(GtkWidget* entry, GdkEvent*, gpointer data) {
  EndsTyped(GTK_ENTRY(entry), data);
  return FALSE;
}

void PictureFolderChosen(GtkButton*, gpointer data) { static_cast<Window*>(data)->session->ChoosePictureFolder(); }

// The folder dialog opens at the output folder in force.
void ChooseFolder(GtkButton*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  GtkFileChooserNative* native = gtk_file_chooser_native_new("Output folder", GTK_WINDOW(w.window),
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  const Text shown = w.Core().OutputFolderShown();
  if (!shown.empty()) gtk_file_chooser_set_current_folder(chooser, FileSystemBytes(shown).c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* folder = gtk_file_chooser_get_filename(chooser)) {
      w.session->ChooseOutputFolder(TextFromUtf8(folder));
      g_free(folder);
    }
  }
  g_object_unref(native);
  std::setlocale(LC_NUMERIC, "C");
}

// Opens the first of the dropped files and leaves the rest. An address that is not a local file
// gives no path, and the drop is then not taken.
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
void OnExport(GSimpleAction*, GVariant*, gpointer data) { Of(data).session->Export(); }
void OnCopy(GSimpleAction*, GVariant*, gpointer data) {
  Window& w = Of(data);
  const Text text = w.Core().ColourMapText();
  if (text.empty()) return;
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), Utf8(text).c_str(), -1);
  gtk_label_set_text(GTK_LABEL(w.message), Utf8(w.Core().CopiedText()).c_str());
}
// The studio draws with cairo alone, so it turns GDK's OpenGL off: GDK
// would otherwise load the system's OpenGL driver on the X display just to
// choose the window's visual, which takes 54 MiB of the window's memory
// under Xvfb (Mesa's software driver and LLVM) and nothing draws with.
constexpr char kGlSetting[] = "GDK_GL";
bool glTurnedOff = false;  // by the studio, not by the user's own GDK_GL

void TurnOffGl() {
  glTurnedOff = g_getenv(kGlSetting) == nullptr;
  if (glTurnedOff) g_setenv(kGlSetting, "disable", TRUE);
}

// The file manager starts without the studio's own setting.
bool ShowFolderUri(Window& w, const char* uri, GError** error) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(w.window));
  gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
  if (glTurnedOff) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context), kGlSetting);
  const bool shown = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), error) != FALSE;
  g_object_unref(context);
  return shown;
}

void OnOpenFolder(GSimpleAction*, GVariant*, gpointer data) {
  Window& w = Of(data);
  const std::string folder = FileSystemBytes(w.Core().OutputFolderShown());
  if (folder.empty()) return;
  if (gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr)) {
    GError* error = nullptr;
    if (!ShowFolderUri(w, uri, &error)) {
      const std::string text = std::string("The folder could not be opened: ") + error->message;
      gtk_label_set_text(GTK_LABEL(w.message), text.c_str());
      g_error_free(error);
    } else {
      // The desktop takes the request even where no file manager runs to
      // show anything.
      gtk_label_set_text(GTK_LABEL(w.message), ("Asked the desktop's file manager to show " + folder).c_str());
    }
    g_free(uri);
  }
}
void OnQuit(GSimpleAction*, GVariant*, gpointer data) { gtk_widget_destroy(Of(data).window); }

// The tool buttons are tied to actions, so disabling an action greys its button and stops its
// shortcut too. The name is without "app." and has to be one that AddActions has registered.
void SetEnabled(Window& w, const char* name, bool enabled) {
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(w.application), name);
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// ---------------------------------------------------------------- the window

void MarkUnreadable(GtkWidget* field, bool unreadable) {
  GtkStyleContext* style = gtk_widget_get_style_context(field);
  if (unreadable) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

void Refresh(Window& w) {
  // A picture named on the command line starts loading before the window
  // is built, which shows it once it stands.
  if (!w.window) return;
  const gint64 start = g_get_real_time();
  const Studio& studio = w.Core();
  w.updating = true;
  gtk_window_set_title(GTK_WINDOW(w.window), Utf8(studio.TitleText()).c_str());
  const StudioChoices& choices = studio.Choices();
  const bool straight = choices.line == SampleLine::straight;
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.lineKind), choices.line == SampleLine::column ? 1 : straight ? 2 : 0);
  gtk_widget_set_sensitive(w.lineIndex, !straight);
  gtk_widget_set_sensitive(w.lineEnds, straight);
  // Ends that cannot be read stay as typed, and so do ends being typed;
  // otherwise the field follows the line drawn.
  if (!studio.Unreadable(TypedField::ends) && !gtk_widget_has_focus(w.lineEnds))
    gtk_entry_set_text(GTK_ENTRY(w.lineEnds), Utf8(LineEndsText(choices.ends)).c_str());
  gtk_spin_button_set_range(GTK_SPIN_BUTTON(w.lineIndex), 0,
                            static_cast<double>(std::max<std::int64_t>(studio.LineCount() - 1, 0)));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.lineIndex), static_cast<double>(studio.LineIndex()));
  const bool fitted = studio.MapInForce() == MapKind::fitted;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fitted ? w.fittedMap : w.fullMap), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.toleranceOn), choices.toleranceOn);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.toleranceValue), choices.tolerance);
  gtk_range_set_value(GTK_RANGE(w.toleranceScale), SliderPosition(choices.tolerance));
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
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.alpha), AlphaChoiceIndex(choices.alpha));
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.program), static_cast<int>(choices.format));
  const struct {
    GtkWidget* field;
    TypedField typed;
  } typedFields[] = {{w.lineIndex, TypedField::index},    {w.toleranceValue, TypedField::tolerance},
                     {w.deltaEValue, TypedField::deltaE}, {w.entriesValue, TypedField::entries},
                     {w.band, TypedField::band},          {w.decimals, TypedField::decimals},
                     {w.lineEnds, TypedField::ends}};
  for (const auto& field : typedFields) MarkUnreadable(field.field, studio.Unreadable(field.typed));
  const Text folder = studio.OutputFolderShown();
  const std::string folderBytes = FileSystemBytes(folder);
  gtk_label_set_text(GTK_LABEL(w.folder), Utf8(studio.OutputFolderLabel()).c_str());
  gtk_widget_set_tooltip_text(w.folder, folderBytes.c_str());
  gtk_label_set_text(GTK_LABEL(w.pointer), Utf8(studio.PointerText()).c_str());
  w.updating = false;

  gtk_stack_set_visible_child(GTK_STACK(w.statusRow), w.session->ShowsProgress() ? w.progressRow : w.status);
  if (w.session->ShowsProgress()) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w.progress), w.session->LoadProgress());
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.progress), Utf8(w.session->LoadingText()).c_str());
  }
  gtk_label_set_text(GTK_LABEL(w.status), Utf8(studio.StatusText()).c_str());
  gtk_label_set_text(GTK_LABEL(w.message), Utf8(studio.MessageText()).c_str());
  std::string report;
  for (const Text& entry : studio.ReportEntries()) {
    if (!report.empty()) report += '\n';
    report += Utf8(entry);
  }
  gtk_label_set_text(GTK_LABEL(w.report), report.c_str());
  SetEnabled(w, "export", studio.CanExport());
  SetEnabled(w, "copy", !studio.ColourMapText().empty());
  // The button's mnemonic is its y; an underscore of the text is doubled.
  std::string copyLabel = "Cop_y ";
  for (const char unit : Utf8(studio.CopiedThing())) copyLabel += unit == '_' ? std::string("__") : std::string(1, unit);
  if (copyLabel != gtk_button_get_label(GTK_BUTTON(w.copy))) gtk_button_set_label(GTK_BUTTON(w.copy), copyLabel.c_str());
  gtk_label_set_text(GTK_LABEL(w.mapLabel), Utf8(studio.MapStripCaption()).c_str());
  SetEnabled(w, "open-folder", studio.HasPicture());
  gtk_widget_queue_draw(w.picture);
  for (GtkWidget* strip : w.strips) gtk_widget_queue_draw(strip);
  NoteStage(w.trace, "controls-set", start);
}

// Escape gives up a load in progress.
gboolean WindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (event->keyval != GDK_KEY_Escape || !w.session->Loading()) return FALSE;
  w.session->CancelLoad();
  return TRUE;
}

// The label takes the first column and the control the other two. Tying the mnemonic to the
// control makes Alt with the underlined letter go to it, and also gives it a name for screen
// readers.
GtkWidget* Labelled(GtkWidget* grid, int row, const char* mnemonic, GtkWidget* control) {
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), control, 1, row, 2, 1);
  return control;
}

// A spin button over the range the studio gives the field.
GtkWidget* SpinButtonFor(TypedField field) {
  const TypedRange range = TypedFieldRange(field);
  return gtk_spin_button_new_with_range(range.least, range.most, range.step);
}

GtkWidget* ChoicesPanel(Window& w) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  int row = 0;
  w.program = gtk_combo_box_text_new();
  for (const FormatSpec& spec : kFormats) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.program), Utf8(spec.program).c_str());
  SetTip(w.program, ControlTip::program);
  Labelled(grid, row++, "For:", w.program);
  w.lineKind = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Row");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Column");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.lineKind), "Straight line");
  Labelled(grid, row++, "_Line:", w.lineKind);
  w.lineIndex = gtk_spin_button_new_with_range(0, 0, 1);
  Labelled(grid, row++, "_Index:", w.lineIndex);
  w.lineEnds = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w.lineEnds), Utf8(LineEndsPlaceholder()).c_str());
  SetTip(w.lineEnds, ControlTip::lineEnds);
  Labelled(grid, row++, "Ends:", w.lineEnds);

  w.fullMap = gtk_radio_button_new_with_mnemonic(nullptr, "F_ull map (one entry a pixel)");
  w.fittedMap = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(w.fullMap), "Fi_tted map");
  gtk_grid_attach(GTK_GRID(grid), w.fullMap, 0, row++, 3, 1);
  gtk_grid_attach(GTK_GRID(grid), w.fittedMap, 0, row++, 3, 1);

  w.toleranceOn = gtk_check_button_new_with_mnemonic("Tole_rance (1/255):");
  w.toleranceValue = SpinButtonFor(TypedField::tolerance);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w.toleranceValue), 1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceValue, 2, row++, 1, 1);
  w.toleranceScale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.001);
  gtk_scale_set_draw_value(GTK_SCALE(w.toleranceScale), FALSE);
  gtk_widget_set_size_request(w.toleranceScale, 180, -1);
  gtk_grid_attach(GTK_GRID(grid), w.toleranceScale, 0, row++, 3, 1);

  w.deltaEOn = gtk_check_button_new_with_mnemonic("Percei_ved, \u0394E2000:");
  w.deltaEValue = SpinButtonFor(TypedField::deltaE);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(w.deltaEValue), 1);
  SetTip(w.deltaEOn, ControlTip::deltaE);
  gtk_grid_attach(GTK_GRID(grid), w.deltaEOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.deltaEValue, 2, row++, 1, 1);

  w.entriesOn = gtk_check_button_new_with_mnemonic("At _most, entries:");
  w.entriesValue = SpinButtonFor(TypedField::entries);
  gtk_grid_attach(GTK_GRID(grid), w.entriesOn, 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), w.entriesValue, 2, row++, 1, 1);

  w.srgb = gtk_check_button_new_with_mnemonic("_srgb colours");
  gtk_grid_attach(GTK_GRID(grid), w.srgb, 0, row++, 3, 1);
  w.band = SpinButtonFor(TypedField::band);
  SetTip(w.band, ControlTip::band);
  Labelled(grid, row++, "_Band of lines:", w.band);
  w.decimals = SpinButtonFor(TypedField::decimals);
  SetTip(w.decimals, ControlTip::decimals);
  Labelled(grid, row++, "C_hannel decimals:", w.decimals);
  w.colourProfile = gtk_check_button_new_with_mnemonic("Colour profile to sR_GB");
  SetTip(w.colourProfile, ControlTip::colourProfile);
  gtk_grid_attach(GTK_GRID(grid), w.colourProfile, 0, row++, 3, 1);
  w.alpha = gtk_combo_box_text_new();
  for (const AlphaChoice& choice : AlphaChoices())
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.alpha), Utf8(choice.word).c_str());
  Labelled(grid, row++, "_Alpha:", w.alpha);

  // Where the export writes, shown by its name; the two buttons change it.
  GtkWidget* folderLabel = gtk_label_new("Output folder:");
  gtk_widget_set_halign(folderLabel, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), folderLabel, 0, row, 1, 1);
  w.folder = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(w.folder), PANGO_ELLIPSIZE_START);
  gtk_label_set_width_chars(GTK_LABEL(w.folder), 24);
  gtk_label_set_max_width_chars(GTK_LABEL(w.folder), 24);
  gtk_widget_set_halign(w.folder, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), w.folder, 1, row++, 2, 1);
  GtkWidget* chooseFolder = gtk_button_new_with_mnemonic("Choose _folder\u2026");
  gtk_grid_attach(GTK_GRID(grid), chooseFolder, 1, row++, 2, 1);
  GtkWidget* ownFolder = gtk_button_new_with_mnemonic("The _picture's folder");
  gtk_grid_attach(GTK_GRID(grid), ownFolder, 1, row++, 2, 1);
  w.name = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(w.name), Utf8(NamePlaceholder()).c_str());
  gtk_entry_set_text(GTK_ENTRY(w.name), Utf8(w.Core().Choices().name).c_str());
  SetTip(w.name, ControlTip::name);
  Labelled(grid, row++, "_Name:", w.name);

  for (GtkWidget* toggle : {w.fullMap, w.fittedMap, w.toleranceOn, w.deltaEOn, w.entriesOn, w.srgb, w.colourProfile})
    g_signal_connect(toggle, "toggled", G_CALLBACK(ControlChanged), &w);
  for (GtkWidget* combo : {w.program, w.lineKind, w.alpha}) g_signal_connect(combo, "changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.toleranceValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.entriesValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.band, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.decimals, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.deltaEValue, "value-changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(w.toleranceScale, "value-changed", G_CALLBACK(ToleranceSlid), &w);
  const struct {
    GtkWidget* spin;
    TypedField field;
  } typed[] = {{w.lineIndex, TypedField::index},    {w.toleranceValue, TypedField::tolerance},
               {w.deltaEValue, TypedField::deltaE}, {w.entriesValue, TypedField::entries},
               {w.band, TypedField::band},          {w.decimals, TypedField::decimals}};
  for (const auto& field : typed) TypedInto(field.spin, field.field, w);
  g_signal_connect(w.lineIndex, "value-changed", G_CALLBACK(IndexTyped), &w);
  g_signal_connect(w.lineEnds, "activate", G_CALLBACK(EndsTyped), &w);
  g_signal_connect(w.lineEnds, "focus-out-event", G_CALLBACK(EndsLeft), &w);
  g_signal_connect(chooseFolder, "clicked", G_CALLBACK(ChooseFolder), &w);
  g_signal_connect(w.name, "changed", G_CALLBACK(ControlChanged), &w);
  g_signal_connect(ownFolder, "clicked", G_CALLBACK(PictureFolderChosen), &w);
  return grid;
}

// Five lines of the report: its three files, their folder and a note.
constexpr int kReportHeight = 90;

GtkWidget* StripArea(Window& w, int which, const char* caption, GtkWidget* box) {
  GtkWidget* label = gtk_label_new(caption);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  // A caption wraps rather than setting the window's least width, which at
  // twice the scale must fit a screen 1366 pixels wide.
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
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

// The button has no click handler: it runs the named action and follows whether that is enabled.
// The prefix "app." looks the action up in the application, where AddActions puts it.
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
  w.copy = ToolButton("Cop_y the color__map", "app.copy");
  gtk_box_pack_start(GTK_BOX(tools), w.copy, FALSE, FALSE, 0);
  w.openFolder = ToolButton("Show fol_der", "app.open-folder");
  gtk_box_pack_start(GTK_BOX(tools), w.openFolder, FALSE, FALSE, 0);
  w.message = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(w.message), PANGO_ELLIPSIZE_END);
  gtk_box_pack_start(GTK_BOX(tools), w.message, TRUE, TRUE, 6);
  // The pixel under the pointer, its width kept so that the row does not
  // shift as it changes.
  w.pointer = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(w.pointer), 18);
  gtk_label_set_xalign(GTK_LABEL(w.pointer), 1.0);
  gtk_box_pack_end(GTK_BOX(tools), w.pointer, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), tools, FALSE, FALSE, 0);

  GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_box_pack_start(GTK_BOX(outer), middle, TRUE, TRUE, 0);
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
  gtk_box_pack_start(GTK_BOX(middle), left, TRUE, TRUE, 0);
  w.picture = gtk_drawing_area_new();
  gtk_widget_set_can_focus(w.picture, TRUE);
  gtk_widget_add_events(w.picture, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_KEY_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(w.picture, "draw", G_CALLBACK(DrawPicture), &w);
  g_signal_connect(w.picture, "button-press-event", G_CALLBACK(PicturePressed), &w);
  g_signal_connect(w.picture, "button-release-event", G_CALLBACK(PictureReleased), &w);
  g_signal_connect(w.picture, "motion-notify-event", G_CALLBACK(PictureDragged), &w);
  g_signal_connect(w.picture, "key-press-event", G_CALLBACK(PictureKey), &w);
  g_signal_connect(w.picture, "leave-notify-event", G_CALLBACK(PictureLeft), &w);
  gtk_box_pack_start(GTK_BOX(left), w.picture, TRUE, TRUE, 0);
  StripArea(w, 0, "sampled pixels", left);
  w.mapLabel = StripArea(w, 1, "colour map as POV-Ray interpolates it, a tick at each entry", left);
  w.deviationLabel = StripArea(w, 2, "deviation", left);
  w.choices = ScrolledChoices(ChoicesPanel(w));
  gtk_box_pack_start(GTK_BOX(middle), w.choices, FALSE, FALSE, 0);

  // The status and the report stand under the strips, so that a long
  // report leaves the choices, and Output folder and Name among them, where
  // they are.
  w.status = gtk_label_new("");
  gtk_widget_set_halign(w.status, GTK_ALIGN_START);
  // A long status wraps rather than widening the window.
  gtk_label_set_line_wrap(GTK_LABEL(w.status), TRUE);
  gtk_label_set_xalign(GTK_LABEL(w.status), 0.0);
  gtk_label_set_width_chars(GTK_LABEL(w.status), 30);
  gtk_label_set_selectable(GTK_LABEL(w.status), TRUE);
  // Selectable with the mouse, but not a stop of the Tab key, which would
  // select all of it.
  gtk_widget_set_can_focus(w.status, FALSE);
  gtk_widget_set_valign(w.status, GTK_ALIGN_CENTER);
  // A slow load's progress and its Cancel take the status line's place while
  // they show. The place is as high as the taller of the two from the start,
  // so that nothing else moves when a load begins or ends.
  w.progressRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_valign(w.progressRow, GTK_ALIGN_CENTER);
  w.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(w.progress), TRUE);
  gtk_widget_set_valign(w.progress, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(w.progressRow), w.progress, TRUE, TRUE, 0);
  GtkWidget* cancel = gtk_button_new_with_mnemonic("_Cancel");
  g_signal_connect(cancel, "clicked", G_CALLBACK(CancelLoad), &w);
  gtk_box_pack_start(GTK_BOX(w.progressRow), cancel, FALSE, FALSE, 0);
  w.statusRow = gtk_stack_new();
  gtk_stack_set_homogeneous(GTK_STACK(w.statusRow), TRUE);
  gtk_stack_set_transition_type(GTK_STACK(w.statusRow), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_container_add(GTK_CONTAINER(w.statusRow), w.status);
  gtk_container_add(GTK_CONTAINER(w.statusRow), w.progressRow);
  gtk_box_pack_start(GTK_BOX(left), w.statusRow, FALSE, FALSE, 0);
  w.report = gtk_label_new("");
  gtk_widget_set_halign(w.report, GTK_ALIGN_START);
  // Its long paths wrap too: the report never widens the window.
  gtk_label_set_line_wrap(GTK_LABEL(w.report), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(w.report), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(w.report), 0.0);
  gtk_label_set_width_chars(GTK_LABEL(w.report), 30);
  gtk_label_set_selectable(GTK_LABEL(w.report), TRUE);
  gtk_label_set_yalign(GTK_LABEL(w.report), 0.0);
  // The report has room of its own from the start, so that the picture and
  // the strips stay where they are when it comes; a longer one scrolls.
  GtkWidget* reportArea = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(reportArea), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(reportArea), kReportHeight);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(reportArea), kReportHeight);
  gtk_container_add(GTK_CONTAINER(reportArea), w.report);
  gtk_box_pack_start(GTK_BOX(left), reportArea, FALSE, FALSE, 0);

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
  NameForAccessibility(w.pointer, "pointer");
  NameForAccessibility(w.lineEnds, "line ends");
  NameForAccessibility(w.folder, "output folder");
  NameForAccessibility(w.status, "status");
  NameForAccessibility(w.report, "report");
  NameForAccessibility(w.lineIndex, "line index");
  NameForAccessibility(w.toleranceValue, "tolerance value");
  NameForAccessibility(w.toleranceScale, "tolerance slider");
  NameForAccessibility(w.entriesValue, "most entries");
  NameForAccessibility(w.deltaEValue, "delta E value");
  NameForAccessibility(w.name, "declared name");
  NameForAccessibility(w.program, "for program");
  NameForAccessibility(w.alpha, "alpha choice");
  NameForAccessibility(w.strips[0], "sampled strip");
  NameForAccessibility(w.strips[1], "map strip");
  NameForAccessibility(w.strips[2], "deviation strip");
}

// Run from the startup signal, before the first activation, so the actions exist when BuildWindow
// ties buttons to them and Refresh enables them. Each handler gets &w as its data.
void AddActions(Window& w) {
  const GActionEntry entries[] = {
      {"open", OnOpen, nullptr, nullptr, nullptr, {}},         {"export", OnExport, nullptr, nullptr, nullptr, {}},
      {"copy", OnCopy, nullptr, nullptr, nullptr, {}},         {"open-folder", OnOpenFolder, nullptr, nullptr, nullptr, {}},
      {"quit", OnQuit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(w.application), entries, G_N_ELEMENTS(entries), &w);
  const struct {
    const char* action;
    // GTK reads the keys up to the null pointer, so a second shortcut for an action needs a larger
    // array.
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
  Refresh(w);
}

void OpenFiles(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  // The decode runs while the window is built and shown; the picture named
  // first on the command line is being decoded already.
  Window& w = Of(data);
  if (gchar* path = count < 1 ? nullptr : g_file_get_path(files[0])) {
    if (path != w.openedEarly) OpenPicture(w, TextFromUtf8(path));
    g_free(path);
  }
  w.openedEarly.clear();
  Activate(GTK_APPLICATION(application), data);
}

// The first argument, when it names a file, starts decoding before GTK
// starts up (the display, the theme and the accessibility bus take a tenth
// of a second and more), on the path GApplication will hand to OpenFiles.
void OpenEarly(Window& w, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == '\0') return;
  GFile* file = g_file_new_for_commandline_arg(argv[1]);
  if (gchar* path = g_file_get_path(file)) {
    w.openedEarly = path;
    OpenPicture(w, TextFromUtf8(path));
    g_free(path);
  }
  g_object_unref(file);
}

// Runs after the main loop has ended and while the studio still exists. It has to be done here, as
// main leaves with _Exit, which runs no destructors.
void Shutdown(GApplication*, gpointer data) { SaveSettings(Of(data)); }

}  // namespace
}  // namespace huestrip

int main(int argc, char** argv) {
  // A file-size limit makes the write fail and the report say so.
  std::signal(SIGXFSZ, SIG_IGN);
  huestrip::StartUp();
  // Before any thread starts, which might read the environment meanwhile.
  huestrip::TurnOffGl();
  // Start-up has set the user's locale with neutral numbers already.
  gtk_disable_setlocale();
  static huestrip::Window window;
  if (const char* trace = std::getenv("HUESTRIP_STUDIO_TRACE"); trace && *trace) window.trace = std::fopen(trace, "a");
  window.session = std::make_unique<huestrip::StudioSession>(window.host, huestrip::PathRules::posix,
                                                             huestrip::LoadSettings(window.files), window.files);
  huestrip::OpenEarly(window, argc, argv);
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
  while (window.session->ExportsWriting() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::_Exit(status);
}
