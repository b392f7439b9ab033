/*
 * Answers the page's requests for the custom scheme out of the embedded assets. A request passes
 * from `serve` to either `fail` or `finish`, so each one is completed exactly once. Assets other
 * than HTML go out as they are, while an HTML page is rewritten with a new nonce and sent with a
 * policy made for that same nonce.
 */
#include <libsoup/soup.h>

#include "impl.hpp"
#include "vorlane_desktop_platform/page/served_page.hpp"
#include "vorlane_model/url/percent.hpp"
#include "vorlane_model/url/url.hpp"

namespace vorlane_desktop::platform::gtk {
namespace {

constexpr const char* kScheme = "vorlane";

void fail(WebKitURISchemeRequest* request, const char* why) {
  // WebKit does not take over the error, so it is freed here after the call.
  GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, failure);
  g_error_free(failure);
}

// A null `policy` sends no Content-Security-Policy header. The stream holds its own reference to
// `body`, so the caller can drop its own afterwards.
void finish(WebKitURISchemeRequest* request, GBytes* body, std::string_view mime,
            const std::string* policy) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (policy != nullptr) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The response takes ownership of the headers; only the response and the stream are released
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<Application::Impl*>(data);
  auto url = vorlane_model::url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!url || url->host != "app" || url->port) return fail(request, "no such page");
  // Decoded before the lookup, so "/a%20b.js" asks for the asset "/a b.js".
  std::string path = vorlane_model::url::percent_decode(url->pathname());
  const Asset* asset = app.spec.assets->resolve(path);
  if (asset == nullptr) return fail(request, "no such asset");
  std::string_view mime = mime_type_for(asset->key);
  if (!asset->key.ends_with(".html")) {
    // The bytes are not copied: the asset table must outlive any response still being read.
    GBytes* body = g_bytes_new_static(asset->bytes.data(), asset->bytes.size());
    finish(request, body, mime, nullptr);
    g_bytes_unref(body);
    return;
  }
  // Every load gets its own nonce, named in the policy that goes with it.
  std::string nonce = new_script_nonce();
  auto html = replace_script_nonce(
      std::string_view(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size()),
      nonce);
  std::optional<std::string> policy;
  if (app.spec.served_policy) policy = app.spec.served_policy(nonce);
  // With no policy function, or none returned for this nonce, the page is refused and not served
  // without a policy.
  if (!policy) return fail(request, "no policy for the page");
  // WebKit may read the body after this function has returned, so the text lives on the heap and
  // is deleted with the last reference to the GBytes.
  auto* text = new std::string(std::move(html.text));
  GBytes* body = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  finish(request, body, "text/html; charset=utf-8", &*policy);
  g_bytes_unref(body);
}

}  // namespace

void register_scheme(Application::Impl& app) {
  // `app` is passed as a bare pointer with no destroy callback, so it must outlive the requests of
  // this context.
  webkit_web_context_register_uri_scheme(app.context, kScheme, serve, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  // Secure, so the page is a secure context (module scripts, crypto); CORS
  // enabled, so module scripts and fonts with `crossorigin` load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace vorlane_desktop::platform::gtk
