#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_desktop/app/framework.hpp"

namespace vorlane_desktop::app {

// The framework's dialogs awaited by a coroutine, which holds no thread
// while the user makes up their mind: it resumes on its own executor once
// the dialog answers. Cancelled: an empty list, or nothing.

namespace detail {

// Hands the answer of a dialog, on whatever thread it comes, to the
// awaiting coroutine's executor.
template <class Answer, class Open>
asio::awaitable<Answer> awaited(Open open) {
  auto initiate = [open = std::move(open)](auto handler) mutable {
    using Handler = decltype(handler);
    auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
    open([held](Answer answer) {
      if (!*held) return;
      Handler resume = std::move(**held);
      held->reset();
      auto executor = asio::get_associated_executor(resume);
      asio::post(executor, [resume = std::move(resume), answer = std::move(answer)]() mutable {
        std::move(resume)(std::move(answer));
      });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace detail

inline asio::awaitable<std::vector<std::filesystem::path>> awaited_files(
    Framework& framework, std::string_view title, std::vector<FileFilter> filters) {
  using Answer = std::vector<std::filesystem::path>;
  return detail::awaited<Answer>(
      [&framework, title, filters = std::move(filters)](Framework::PickedFiles done) {
        framework.open_files_dialog(title, filters, std::move(done));
      });
}

inline asio::awaitable<std::optional<std::filesystem::path>> awaited_folder(
    Framework& framework, std::string_view title,
    std::optional<std::filesystem::path> start = std::nullopt) {
  using Answer = std::optional<std::filesystem::path>;
  return detail::awaited<Answer>(
      [&framework, title, start = std::move(start)](Framework::PickedFolder done) {
        framework.open_folder_dialog(title, start, std::move(done));
      });
}

}  // namespace vorlane_desktop::app
