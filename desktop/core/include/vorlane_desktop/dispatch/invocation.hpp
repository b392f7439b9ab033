#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "vorlane_desktop/dispatch/command_answer.hpp"

namespace vorlane_desktop::dispatch {

// The one answer a call from the page gets. Copies share the call: the first
// `send` answers it, later ones are dropped, so a body cannot answer twice.
// Destroying the last copy unanswered leaves the call to the framework, which
// answers the page itself (an unknown command's not-found error).
class Responder {
 public:
  using Sink = std::function<void(CommandAnswer)>;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // Answers the call; true only for the first answer. Any thread.
  bool send(CommandAnswer answer) const {
    if (state_->answered.exchange(true)) return false;
    state_->sink(std::move(answer));
    return true;
  }
  [[nodiscard]] bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// One call from the page, as the framework delivers it after its permission
// check: the command's name, its argument object as JSON text, the label of
// the calling window, the responder and the key of the panel channel the
// call came through (empty for the page's own channel).
struct Invocation {
  std::string command;
  std::string arguments_json;
  std::string window_label;
  Responder responder;
  std::string channel{};
};

}  // namespace vorlane_desktop::dispatch
