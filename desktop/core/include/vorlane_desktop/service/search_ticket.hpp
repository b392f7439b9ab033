#pragma once

#include <memory>
#include <string>
#include <utility>

#include "vorlane_desktop/service/search_registry.hpp"
#include "vorlane_model/import/cancel_token.hpp"

namespace vorlane_desktop::service {

// One admitted search's place in the search registry: its request id stays
// registered, and cancellable, from admission until the search leaves or the
// ticket goes, so a search dropped unrun (a runtime shutting down) frees its
// id as well. Move-only; it keeps the registry alive.
class SearchTicket {
 public:
  SearchTicket(std::shared_ptr<SearchRegistry> registry, std::string request_id,
               vorlane_model::import::CancelToken token)
      : registry_(std::move(registry)),
        request_id_(std::move(request_id)),
        token_(std::move(token)) {}
  ~SearchTicket() { leave(); }
  SearchTicket(SearchTicket&&) noexcept = default;
  SearchTicket& operator=(SearchTicket&&) = delete;
  SearchTicket(const SearchTicket&) = delete;
  SearchTicket& operator=(const SearchTicket&) = delete;

  [[nodiscard]] const vorlane_model::import::CancelToken& token() const { return token_; }
  // See SearchRegistry::start.
  [[nodiscard]] bool start() { return registry_ && registry_->start(request_id_); }
  void leave() {
    if (registry_) std::exchange(registry_, nullptr)->leave(request_id_);
  }

 private:
  std::shared_ptr<SearchRegistry> registry_;  // null once left or moved from
  std::string request_id_;
  vorlane_model::import::CancelToken token_;
};

}  // namespace vorlane_desktop::service
