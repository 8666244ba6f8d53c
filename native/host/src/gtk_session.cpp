#include "gtk_session.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "gobject_ptr.h"

namespace velinor::host {

std::vector<std::pair<std::string, std::optional<std::string>>>& session_variables() {
  static std::vector<std::pair<std::string, std::optional<std::string>>> variables;
  return variables;
}

namespace {

void set_for_this_program(const char* name, const char* value) {
  const char* old = g_getenv(name);
  session_variables().emplace_back(name, old != nullptr ? std::optional<std::string>(old)
                                                        : std::nullopt);
  g_setenv(name, value, TRUE);
}

}  // namespace

/// GTK's and WebKit's own texts (the file dialog's places and columns, the context menu) come
/// from their gettext catalogues, chosen by the locale. Every text of this program is
/// Brazilian Portuguese, so this process asks for the pt_BR catalogues whatever the system's
/// language; the other locale categories (numbers, sorting) stay the user's, and nothing of
/// the system changes. Must run before GTK starts.
void use_portuguese_toolkit_texts() {
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  // gettext ignores LANGUAGE under the "C" locale, which a session without any locale has
  // (or one whose locale is not installed). C.UTF-8 is built into the C library and behaves
  // the same but lets LANGUAGE choose the catalogues. The engine's own processes (which
  // build the context menu's texts) take their locale from the environment.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    const char* all = g_getenv("LC_ALL");
    set_for_this_program(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_MESSAGES", "C.UTF-8");
  }
  set_for_this_program("LANGUAGE", "pt_BR:pt");
}

/// A session without a message bus (a bare X server, a service) still has the toolkit and the
/// engine ask for one, for accessibility and desktop services; each time, GLib forks this whole
/// process to run dbus-launch, which cannot help when it is not installed. There, the bus is
/// named at its standard place, where nothing listens: the requests fail at once, as they would
/// anyway, without the forks. A session that has a bus, or a way to start one, is left alone.
void skip_unreachable_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return;
  if (GCharPtr launcher(g_find_program_in_path("dbus-launch")); launcher) return;
  set_for_this_program("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str());
}

std::string config_folder() {
  return std::string(g_get_user_config_dir()) + "/" + kAppId;
}
std::string data_folder() {
  return std::string(g_get_user_data_dir()) + "/" + kAppId;
}
std::string cache_folder() {
  return std::string(g_get_user_cache_dir()) + "/" + kAppId;
}
namespace {

std::string window_state_path() {
  return config_folder() + "/.window-state.json";
}

}  // namespace

std::optional<std::string> ensure_writable_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0 || g_access(path.c_str(), W_OK) != 0) {
    return "a pasta " + path + " não pode ser gravada (" + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

WindowStates read_window_states() {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(window_state_path().c_str(), &raw, &length, nullptr)) return {};
  GCharPtr text(raw);
  return parse_window_states(std::string(text.get(), length));
}

void write_window_states(const WindowStates& states) {
  // A failure to write is not worth bothering the user at exit; the next run starts centred.
  if (g_mkdir_with_parents(config_folder().c_str(), 0700) != 0) return;
  const std::string text = serialize_window_states(states);
  g_file_set_contents(window_state_path().c_str(), text.data(), static_cast<gssize>(text.size()),
                      nullptr);
}

}  // namespace velinor::host
