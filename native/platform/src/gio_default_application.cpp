// The default application for a content type, as GIO resolves it: the user's and the
// system's mimeapps.list files, the installed entries, and the parent types of the
// shared MIME database (text/markdown is a kind of text/plain). Resolving that by hand
// would only drift from what file managers, xdg-open and GTK programs do.
#include <gio/gio.h>

#include <memory>

#include "velinor/platform/desktop_entry_store.h"

namespace velinor::platform {

namespace {

struct ObjectRelease {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, ObjectRelease>;

}  // namespace

std::optional<std::string> PosixDesktopEntryStore::default_application(
    const std::string& content_type) {
  const AppInfo app(g_app_info_get_default_for_type(content_type.c_str(), FALSE));
  if (app == nullptr) return std::nullopt;
  const char* id = g_app_info_get_id(app.get());
  if (id == nullptr) return std::nullopt;
  return std::string(id);
}

}  // namespace velinor::platform
