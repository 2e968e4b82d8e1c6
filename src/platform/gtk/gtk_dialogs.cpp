// The platform dialogs with GTK 3: a file chooser for the picture and a
// message dialog for the report. The program has no window of its own, so
// each dialog stands alone, without a parent.

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/gtk/dialog_texts.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// What a message box gives for its OK button, whichever way it was closed: it
// has no other.
constexpr std::int32_t kOkButtonCode = 1;

constexpr char kIconName[] = "huestrip";

enum class DisplayState { untried, open, missing };

// GTK starts with the first dialog rather than at start-up, so that a run
// without a display still goes through start-up and shut-down like any other.
bool DisplayReady() {
  static DisplayState state = DisplayState::untried;
  if (state != DisplayState::untried) return state == DisplayState::open;
  // Start-up has set the user's locale with neutral numbers already; GTK
  // would set all of it again.
  gtk_disable_setlocale();
  // No arguments: the program takes none, and GTK's own options must not
  // change its course.
  if (!gtk_init_check(nullptr, nullptr)) {
    state = DisplayState::missing;
    // Without a display this line is all the user gets to see.
    std::fputs("huestrip: no display could be opened, so no picture was chosen and nothing was written\n", stderr);
    return false;
  }
  state = DisplayState::open;
  gtk_window_set_default_icon_name(kIconName);
  return true;
}

// Lets a closed dialog leave the screen before the next one opens or the
// process ends.
void DrainEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

std::string Utf8Of(const Text& text) { return Utf8FromText(text); }

void AddFilters(GtkFileChooser* chooser, const Text& filter, std::int32_t filterPosition) {
  const std::vector<FilterPair> pairs = SplitFilter(filter);
  const std::size_t selected = SelectedFilter(pairs.size(), filterPosition);
  for (std::size_t at = 0; at < pairs.size(); ++at) {
    GtkFileFilter* entry = gtk_file_filter_new();
    gtk_file_filter_set_name(entry, Utf8Of(pairs[at].description).c_str());
    for (const Text& pattern : pairs[at].patterns)
      gtk_file_filter_add_pattern(entry, Utf8Of(CaseBlindPattern(pattern)).c_str());
    // The chooser takes the new filter's reference.
    gtk_file_chooser_add_filter(chooser, entry);
    if (at == selected) gtk_file_chooser_set_filter(chooser, entry);
  }
}

void ApplyPreset(GtkFileChooser* chooser, const Text& defaultFile) {
  if (defaultFile.empty()) return;
  const ChooserPreset preset = PresetFromDefaultFile(defaultFile);
  std::string folder;
  if (preset.folder) {
    folder = FileSystemBytes(*preset.folder);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (folder.back() != '/') folder.push_back('/');
  }
  if (preset.name.empty()) return;
  // An open dialog has no name field to fill in; it offers the name by
  // selecting that file. A name without a folder is one in the current folder.
  const std::string path = folder + FileSystemBytes(preset.name);
  gtk_file_chooser_set_filename(chooser, path.c_str());
}

}  // namespace

Text ChooseInputFile(const Text& title, const Text& defaultFile, const Text& filter, std::int32_t filterPosition) {
  if (!DisplayReady()) return {};
  // The native chooser goes through the desktop portal where one runs (in a
  // sandbox, say) and is GTK's own dialog everywhere else.
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(Utf8Of(title).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  AddFilters(chooser, filter, filterPosition);
  ApplyPreset(chooser, defaultFile);

  Text chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    // The name comes as bytes of the file system, which need not be UTF-8;
    // nullptr for a place that is not a local file.
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      chosen = TextFromUtf8(path);
      g_free(path);
    }
  }
  g_object_unref(native);
  DrainEvents();
  // GTK and the modules it loads may set the locale; numbers keep the point.
  std::setlocale(LC_NUMERIC, "C");
  return chosen;
}

bool DialogsAvailable() { return DisplayReady(); }

namespace {

// The studio's button answers with this; OK with GTK_RESPONSE_OK.
constexpr gint kOpenStudioResponse = 1;

// Runs a message box until it is closed; gives its answer.
gint RunMessageBox(const Text& caption, const Text& text, MessageIcon icon, bool offerStudio) {
  const GtkMessageType type = icon == MessageIcon::warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_OTHER;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          Utf8Of(MessageTextShown(text)).c_str());
  if (offerStudio) gtk_dialog_add_button(GTK_DIALOG(box), Utf8Of(kOpenInStudioButton).c_str(), kOpenStudioResponse);
  gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  // Return and Escape keep their meaning: Return is OK, as in every box.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (icon == MessageIcon::warning) {
    // GTK 3 draws a message type's icon only where the theme asks for it;
    // a report of files not written shows the warning sign everywhere.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    gtk_widget_show(image);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  GtkWindow* window = GTK_WINDOW(box);
  gtk_window_set_title(window, Utf8Of(caption).c_str());
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // With no main window behind it, the box is the program's only entry in
  // the task bar; hidden from it, it could be lost behind other windows.
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  const gint answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  DrainEvents();
  return answer;
}

}  // namespace

std::int32_t ShowMessage(const Text& caption, const Text& text, MessageIcon icon) {
  if (!DisplayReady()) return 0;
  RunMessageBox(caption, text, icon, false);
  return kOkButtonCode;
}

void ShowReport(const Text& caption, const Text& text, MessageIcon icon) {
  ShowMessage(caption, text, icon);
}

ReportAnswer ShowDesktopReport(const DesktopReport& report) {
  if (!DisplayReady()) return ReportAnswer::closed;
  const gint answer = RunMessageBox(report.caption, report.text, report.icon, report.offerStudio);
  return report.offerStudio && answer == kOpenStudioResponse ? ReportAnswer::openStudio : ReportAnswer::closed;
}

}  // namespace huestrip
