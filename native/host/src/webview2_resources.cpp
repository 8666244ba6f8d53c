// The page's requests on https://velinor.localhost/, answered from memory inside WebView2's
// WebResourceRequested: its files from the embedded assets, under the content policy, and the
// commands (POST /ipc/<command>), handed to the command table and answered once.
#include <shlwapi.h>
#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "page_assets.h"
#include "velinor/platform/windows_text.h"
#include "webview2_text.h"
#include "win32_main_thread.h"
#include "win32_window.h"

namespace velinor::host {
namespace {

std::wstring reason_for(int status) {
  switch (status) {
    case 200: return L"OK";
    case 400: return L"Bad Request";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    default: return L"Error";
  }
}

/// The whole of a request body (the arguments' JSON, a document being saved).
std::optional<std::string> read_stream(IStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  char chunk[64 * 1024];
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(result)) return std::nullopt;
    body.append(chunk, read);
    if (result == S_FALSE || read == 0) return body;
  }
}

/// A command call waiting for its answer.
struct PendingCall {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
};

}  // namespace

void Window::register_resources() {
  // Every request of the page's own origin, whatever asks for it (the document, its scripts,
  // the worker, fetch): nothing of it reaches the network.
  const std::wstring filter = platform::windows::widen(std::string(kWindowsPageOrigin) + "/*");
  webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return on_resource_request(args);
      });
  EventRegistrationToken token{};
  webview_->add_WebResourceRequested(handler.get(), &token);
}

HRESULT Window::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  const auto path = path_on_origin(uri, kWindowsPageOrigin);
  if (!path) return S_OK;  // not ours: left to the navigation guard
  if (auto command = command_from_path(*path)) {
    handle_command(ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args), request.get(),
                   std::string(*command));
    return S_OK;
  }
  auto asset = serve_asset(embedded_assets(), *path);
  if (!asset) {
    answer(args, {404, "text/plain", "Arquivo não encontrado."}, false);
    return S_OK;
  }
  answer(args, {200, std::string(asset->content_type), std::move(asset->body)},
         asset->is_document);
  return S_OK;
}

void Window::answer(ICoreWebView2WebResourceRequestedEventArgs* args, const HttpAnswer& reply,
                    bool with_policy) {
  if (!environment_) return;
  std::string headers = "Content-Type: " + reply.content_type + "\r\nCache-Control: no-store";
  if (with_policy) {
    headers += "\r\nContent-Security-Policy: ";
    headers += content_security_policy();
  }
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()),
                        static_cast<UINT>(reply.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const std::wstring wide_headers = platform::windows::widen(headers);
  if (FAILED(environment_->CreateWebResourceResponse(body.get(), reply.status,
                                                     reason_for(reply.status).c_str(),
                                                     wide_headers.c_str(), response.put()))) {
    return;
  }
  args->put_Response(response.get());
}

void Window::handle_command(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                            ICoreWebView2WebResourceRequest* request, std::string name) {
  if (!dispatcher_->has(name)) {
    answer(args.get(), unknown_command(name), false);
    return;
  }
  LPWSTR raw_method = nullptr;
  request->get_Method(&raw_method);
  if (take_string(raw_method) != "POST") {
    answer(args.get(), method_not_allowed(name), false);
    return;
  }
  ComPtr<IStream> content;
  request->get_Content(content.put());
  auto body = read_stream(content.get());
  if (!body) {
    answer(args.get(), unreadable_request(name), false);
    return;
  }
  if (body->empty()) *body = "{}";

  // The answer comes from a worker; the request stays open until it is back on this thread.
  // The webview's objects are referenced and released on this thread only: the worker carries
  // them as one opaque pointer (left behind when the window is gone first).
  auto pending = std::make_unique<PendingCall>();
  pending->args = std::move(args);
  if (FAILED(pending->args->GetDeferral(pending->deferral.put())) || !pending->deferral) return;
  PendingCall* call = pending.release();
  dispatcher_->dispatch(name, std::move(*body), [this, call](CommandReply reply) {
    post_to_window([this, call, reply = std::move(reply)]() mutable {
      std::unique_ptr<PendingCall> owned(call);
      answer(owned->args.get(), answer_for(std::move(reply)), false);
      owned->deferral->Complete();
    });
  });
}

}  // namespace velinor::host
