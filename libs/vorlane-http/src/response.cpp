/*
 * Forwards status, header and body requests to the Transfer held in ResponseState, and takes the
 * address details from the last visited entry. A moved-from Response has no state, so its
 * accessors must not be called.
 */
#include "vorlane_http/response.hpp"

#include "response_state.hpp"

namespace vorlane_http {

Response::Response(std::unique_ptr<detail::ResponseState> state) : state_(std::move(state)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const {
  return state_->transfer->status();
}

std::optional<std::uint64_t> Response::declared_length() const {
  return state_->transfer->declared_length();
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return state_->transfer->headers().get(name);
}

const ResponseHeaders& Response::headers() const {
  return state_->transfer->headers();
}

const vorlane_model::url::Url& Response::url() const {
  // visited must not be empty here, since back() on an empty vector is undefined.
  return state_->visited.back().url;
}

const std::string& Response::peer_address() const {
  return state_->visited.back().peer_address;
}

std::span<const VisitedRequest> Response::visited() const {
  return state_->visited;
}

vorlane_model::error::Result<std::span<const std::uint8_t>> Response::read() {
  if (state_->failure) return std::unexpected(*state_->failure);
  auto chunk = state_->transfer->next_chunk(state_->limits);
  // The error is kept, so each later read returns it again and leaves the transfer alone.
  if (!chunk) state_->failure = chunk.error();
  return chunk;
}

}  // namespace vorlane_http
