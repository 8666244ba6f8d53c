// The page's requests on velinor://localhost/: its files from the embedded assets, under the
// content policy, and the commands, handed to the command table and answered once.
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
#include <libsoup/soup.h>

#include "page_assets.h"

namespace velinor::host {

namespace {

void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer,
                    const char* content_security_policy = nullptr) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) noexcept { delete static_cast<std::string*>(p); },
      body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  // The engine keeps the content type to itself unless the header is set too: without it the
  // page's fetch sees no Content-Type and blobs have no type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (content_security_policy != nullptr) {
    soup_message_headers_replace(headers, "Content-Security-Policy", content_security_policy);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

/// One command call in flight: the page's request stays referenced until it is finished.
struct CommandCall {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string name;
  CommandDispatcher* dispatcher;
  GObjectPtr<GOutputStream> body;
};

/// Hands the call to the command table. The outcome arrives on a worker and goes back to the
/// window's thread, the only one allowed to finish a request and to drop its last reference.
void start_call(std::unique_ptr<CommandCall> call, std::string args) {
  WebKitURISchemeRequest* request = call->request.release();  // given to the reply, once
  call->dispatcher->dispatch(call->name, std::move(args), [request](CommandReply reply) {
    post_to_window([request, reply = std::move(reply)]() mutable {
      GObjectPtr<WebKitURISchemeRequest> owned(request);
      finish_request(owned.get(), answer_for(std::move(reply)));
    });
  });
}

}  // namespace

void Window::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto command = command_from_path(path)) {
    self->handle_command(request, std::string(*command));
    return;
  }
  auto asset = serve_asset(embedded_assets(), path);
  if (!asset) {
    finish_request(request, {404, "text/plain", "Arquivo não encontrado."});
    return;
  }
  finish_request(request, {200, std::string(asset->content_type), std::move(asset->body)},
                 asset->is_document ? std::string(content_security_policy()).c_str() : nullptr);
}

void Window::handle_command(WebKitURISchemeRequest* request, std::string name) {
  if (!dispatcher_->has(name)) {
    finish_request(request, unknown_command(name));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    finish_request(request, method_not_allowed(name));
    return;
  }

  auto call = std::make_unique<CommandCall>(CommandCall{
      GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
      std::move(name), dispatcher_.get(), nullptr});

  GInputStream* input = webkit_uri_scheme_request_get_http_body(request);
  if (input == nullptr) {
    start_call(std::move(call), "{}");
    return;
  }
  // The body (a document being saved can be large) is read off the window's thread.
  call->body.reset(g_memory_output_stream_new_resizable());
  GOutputStream* output = call->body.get();
  g_output_stream_splice_async(
      output, input,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<CommandCall> c(static_cast<CommandCall*>(data));
        GError* raw = nullptr;
        const gssize read = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
        GErrorPtr error(raw);
        if (read < 0) {
          finish_request(c->request.get(), unreadable_request(c->name));
          return;
        }
        auto* memory = G_MEMORY_OUTPUT_STREAM(source);
        std::string args(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                         g_memory_output_stream_get_data_size(memory));
        if (args.empty()) args = "{}";
        start_call(std::move(c), std::move(args));
      },
      call.release());
}

}  // namespace velinor::host
