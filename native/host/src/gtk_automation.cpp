/*
 * Automation helpers of the GTK window: timestamped mark lines on stdout, print hooks read from
 * the environment, and the handling of messages the page posts to the velinorAutomation handler.
 * Values the tests read are written into window.__velinorAutomationValues by evaluating script in
 * the view. When a WebDriver session asks for a view, it is given the window's existing view.
 */
#include "gtk_automation.h"

#include "gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gobject_ptr.h"
#include "gtk_main_thread.h"

namespace velinor::host {

// g_get_real_time is in microseconds, so dividing by 1000 prints wall-clock milliseconds, the same
// unit as the page's marks. The flush lets a reader on a pipe see each line at once.
void automation_mark(bool automation, const char* name) {
  if (!automation) return;
  std::printf("velinor-automation mark %s %lld\n", name,
              static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stdout);
}

// Without automation the hooks stay default, so the environment variables are ignored. An empty
// VELINOR_PRINT_TO_FILE counts as unset, and only the exact value "cancel" cancels the dialog.
PrintAutomation print_automation(bool automation) {
  PrintAutomation hooks;
  if (!automation) return hooks;
  if (const char* file = std::getenv("VELINOR_PRINT_TO_FILE"); file != nullptr && *file != '\0') {
    hooks.file = file;
  }
  const char* dialog = std::getenv("VELINOR_PRINT_DIALOG");
  hooks.cancel_dialog = dialog != nullptr && std::strcmp(dialog, "cancel") == 0;
  return hooks;
}

void Window::report_context_menu(WebKitContextMenu* menu) {
  // The tests read the labels the user would see; only with --automation.
  nlohmann::json labels = nlohmann::json::array();
  // Separators are skipped, and an item without an action still adds "", so the labels follow the
  // menu's non-separator items one for one.
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    labels.push_back(label != nullptr ? label : "");
  }
  set_automation_value("contextMenu", labels);
}

void Window::set_automation_value(std::string_view name, const nlohmann::json& value) {
  if (view_ == nullptr) return;
  // The name and the value are both JSON-encoded, so quotes and invalid UTF-8 cannot break the
  // script. The object is created on first use.
  const std::string script = "window.__velinorAutomationValues = window.__velinorAutomationValues"
                             " || {}; window.__velinorAutomationValues[" +
                             nlohmann::json(std::string(name)).dump() + "] = " +
                             value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             ";";
  // No callback is passed, so the result and any script error are not observed.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) noexcept {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velinor");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Answers with the window's own view, so the automation session drives the existing page instead
  // of creating a new one.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) noexcept {
                     return static_cast<Window*>(self)->view_;
                   }),
                   data);
}

void Window::on_automation_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) noexcept {
  // The tests reach the window's own drop and close paths through this handler, which exists
  // only when the program was started with --automation.
  auto* self = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A message that is not an object is ignored.
  if (!jsc_value_is_object(value)) return;
  GObjectPtr<JSCValue> kind(jsc_value_object_get_property(value, "kind"));
  GCharPtr kind_text(jsc_value_to_string(kind.get()));
  if (std::strcmp(kind_text.get(), "drop") == 0) {
    GObjectPtr<JSCValue> list(jsc_value_object_get_property(value, "paths"));
    std::vector<std::string> paths;
    // Reads indices until the first non-string; past the end that is undefined. When paths is not
    // an array, an empty list is delivered.
    for (int i = 0; jsc_value_is_array(list.get()); ++i) {
      GObjectPtr<JSCValue> item(
          jsc_value_object_get_property_at_index(list.get(), static_cast<guint>(i)));
      if (!jsc_value_is_string(item.get())) break;
      GCharPtr text(jsc_value_to_string(item.get()));
      paths.emplace_back(text.get());
    }
    // drag-drop is emitted before the drop is delivered, the same order the Windows drop script
    // uses.
    self->emit("drag-drop");
    self->deliver_drop(paths);
  } else if (std::strcmp(kind_text.get(), "close") == 0 && self->window_ != nullptr) {
    gtk_window_close(self->window_);  // the real close request, as from the title bar
  } else if (std::strcmp(kind_text.get(), "toolkit-text") == 0) {
    // What GTK's own catalogue gives this process for one of its texts (the file dialog's).
    GObjectPtr<JSCValue> text(jsc_value_object_get_property(value, "text"));
    GCharPtr source(jsc_value_to_string(text.get()));
    // gtk30 is GTK 3's gettext domain, so the text comes back translated for this process's
    // locale, or unchanged.
    self->set_automation_value("toolkitText", g_dgettext("gtk30", source.get()));
  } else if (std::strcmp(kind_text.get(), "mark") == 0) {
    GObjectPtr<JSCValue> name(jsc_value_object_get_property(value, "name"));
    GObjectPtr<JSCValue> at(jsc_value_object_get_property(value, "at"));
    GCharPtr name_text(jsc_value_to_string(name.get()));
    // %.0f rounds the page's millisecond timestamp, so these lines parse like automation_mark's
    // integer ones.
    std::printf("velinor-automation mark %s %.0f\n", name_text.get(),
                jsc_value_to_double(at.get()));
    std::fflush(stdout);
  }
}

}  // namespace velinor::host
