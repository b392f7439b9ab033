/*
 * Sends a GET and walks its redirects until one response head counts as the answer. `get` gathers
 * everything a request needs in one heap-allocated state, then loops: start a transfer, wait for
 * its head, record the visit, and ask `next_address` whether to go on. The helpers above it check
 * addresses and headers before anything is sent to them, and turn failures into the codes of
 * http_error.hpp. An early error return destroys the state and what it owns, while success hands
 * it to the `Response`, whose body is still to be read.
 */
#include "vorlane_http/client.hpp"

#include <algorithm>
#include <string_view>

#include "ascii.hpp"
#include "curl_handles.hpp"
#include "response_state.hpp"
#include "vorlane_http/http_error.hpp"
#include "vorlane_model/error/try.hpp"

namespace vorlane_http {

namespace error = vorlane_model::error;
namespace url = vorlane_model::url;

namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

error::Result<void> check_address(const url::Url& address, bool allow_http) {
  if (address.scheme != "https" && !(allow_http && address.scheme == "http"))
    return std::unexpected(http_error(codes::kSchemeRefused, address.scheme));
  if (!address.host || address.host->empty())
    return std::unexpected(http_error(codes::kRequestInvalid, "no host"));
  if (!address.username.empty() || !address.password.empty())
    return std::unexpected(http_error(codes::kRequestInvalid, "user name or password"));
  return {};
}

// A line break would let a value start a header line of its own, and a NUL would cut the line
// short, since `append_line` passes it on as a C string.
bool legal_header_text(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Appends `line` to `list`; on failure the list stays as it was.
error::Result<void> append_line(detail::HeaderList& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (!longer) return std::unexpected(http_error(codes::kClientFailed, "curl_slist_append"));
  // `curl_slist_append` returns the same head for a list that isn't empty, so a plain `reset`
  // would free the list just extended.
  list.release();
  list.reset(longer);
  return {};
}

error::Result<detail::HeaderList> header_lines(const Request& request) {
  detail::HeaderList list;
  VORLANE_TRY(append_line(list, "Accept-Encoding: identity"));
  for (const auto& [name, value] : request.headers) {
    // A colon in the name is refused because "Accept-Encoding:x" would otherwise pass the name
    // comparison and still set that header.
    if (name.empty() || name.find(':') != std::string::npos || !legal_header_text(name) ||
        !legal_header_text(value) || detail::same_ascii_name(name, "Accept-Encoding"))
      return std::unexpected(
          http_error(codes::kRequestInvalid, "a header the client will not send"));
    VORLANE_TRY(append_line(list, name + ": " + value));
  }
  return list;
}

error::Result<detail::HeaderList> resolve_lines(const ClientOptions& options) {
  detail::HeaderList list;
  for (const auto& entry : options.test_resolve) VORLANE_TRY(append_line(list, entry));
  return list;
}

// Works on a copy, so the address recorded in `visited` keeps its fragment.
std::string wire_address(url::Url address) {
  address.fragment.reset();
  return address.href();
}

// The address to go to next, or nothing when this response is the answer.
error::Result<std::optional<url::Url>> next_address(const detail::ResponseState& state,
                                                    const ClientOptions& options) {
  const auto& last = state.visited.back();
  if (!options.redirect_policy || !is_redirect(last.status)) return std::nullopt;
  const auto location = state.transfer->headers().get("Location");
  if (!location) return std::nullopt;
  auto target = url::parse(*location, &last.url);
  if (!target) return std::unexpected(http_error(codes::kRedirectRefused, "Location is no URL"));
  // `visited` also counts the first request. After 20 followed redirects it holds 21 entries, so a
  // 21st redirect is refused before the policy is asked.
  if (state.visited.size() > Client::kMaxRedirects)
    return std::unexpected(http_error(codes::kRedirectRefused, "too many redirects"));
  VORLANE_TRY(check_address(*target, options.allow_http));
  const auto decision = (*options.redirect_policy)(RedirectStep{*target, state.visited});
  // Built directly rather than with `http_error`, so that the policy's text becomes the message.
  if (decision.refusal)
    return std::unexpected(error::AppError(codes::kRedirectRefused, *decision.refusal));
  return target;
}

detail::WaitLimits limits_of(const ClientOptions& options,
                             const vorlane_model::import::CancelToken& cancel) {
  detail::WaitLimits limits{cancel, std::nullopt, options.time_outs.read};
  // Fixed once per `get`, so redirects use up the same budget: with a total of 30 s, two hops of
  // 10 s leave 10 s for the rest, body included.
  if (options.time_outs.total) limits.deadline = detail::Clock::now() + *options.time_outs.total;
  return limits;
}

}  // namespace

error::Result<Client> Client::create(ClientOptions options) {
  VORLANE_TRY(detail::curl_ready());
  if (options.test_ca_pem && options.test_ca_pem->empty())
    return std::unexpected(http_error(codes::kClientFailed, "empty test CA"));
  return Client(std::make_shared<const ClientOptions>(std::move(options)));
}

error::Result<Response> Client::get(const Request& request,
                                    const vorlane_model::import::CancelToken& cancel) const {
  if (cancel.is_cancelled()) return std::unexpected(http_error(codes::kCancelled));
  VORLANE_TRY(check_address(request.url, options_->allow_http));
  auto state = std::make_unique<detail::ResponseState>();
  state->limits = limits_of(*options_, cancel);
  VORLANE_ASSIGN_OR_RETURN(state->request_headers, header_lines(request));
  VORLANE_ASSIGN_OR_RETURN(state->resolve, resolve_lines(*options_));
  state->multi.reset(curl_multi_init());
  if (!state->multi) return std::unexpected(http_error(codes::kClientFailed, "curl_multi_init"));
  // Holds raw pointers into the state's lists, so both must be filled before this and stay
  // unchanged while transfers run.
  const detail::TransferSettings settings{*options_, state->request_headers.get(),
                                          state->resolve.get()};
  url::Url address = request.url;
  for (;;) {
    // Ends the previous transfer before the next one starts on the same multi handle; the
    // assignment below would drop it only afterwards.
    state->transfer.reset();
    // Null on the first pass, which marks an address the peer policy is not asked about.
    const url::Url* redirect_target = state->visited.empty() ? nullptr : &address;
    VORLANE_ASSIGN_OR_RETURN(state->transfer,
                             detail::Transfer::start(state->multi.get(), settings,
                                                     wire_address(address), redirect_target));
    VORLANE_TRY(state->transfer->await_head(state->limits));
    // `address` is given away only once the head is in, because the transfer was started with a
    // pointer to it; the loop's last line refills it.
    state->visited.push_back(
        {std::move(address), state->transfer->peer_address(), state->transfer->status()});
    VORLANE_ASSIGN_OR_RETURN(auto next, next_address(*state, *options_));
    if (!next) return Response(std::move(state));
    address = std::move(*next);
  }
}

}  // namespace vorlane_http
