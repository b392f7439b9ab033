#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane_desktop::config {

// The application's identity. The product name is also the window title.
inline constexpr std::string_view kProductName = "Vorlane QA";
inline constexpr std::string_view kVersion = "0.4.20";
inline constexpr std::string_view kIdentifier = "ru.brindlow.vorlane.qa";

// Logical pixels.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The one window of the configuration. The framework does not create it at
// start: the start-up thread builds it once every service exists, so no
// command can arrive before its service. No position is given, so the
// system places it; every other setting is the desktop layer's default
// (resizable, decorated, following the system theme).
struct WindowEntry {
  std::string_view label;
  std::string_view page;  // the embedded asset the window shows
  std::string_view title;
  WindowSize size;
  WindowSize minimum_size;
  bool created_at_start = false;
};

inline constexpr WindowEntry kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = kProductName,
    .size = {1280, 840},
    .minimum_size = {800, 600},
    .created_at_start = false,
};

// Where the page build leaves the files that are compiled into the program,
// relative to the desktop application's folder.
inline constexpr std::string_view kPageBuildFolder = "../dist";

// The address a development build loads the window from; none in every
// other build, which neither loads from it nor grants its pages anything.
[[nodiscard]] std::optional<std::string_view> dev_server_url();

// The origin of the embedded page, the only one whose calls the command
// permissions admit (beside the development server's in a development build).
inline constexpr std::string_view kAppOrigin = "vorlane://app";
[[nodiscard]] bool is_app_origin(std::string_view origin);

// The content security policy as configured: ten directives, joined by "; ".
// connect-src names only "ipc:": the command bridge here is a script message
// handler, which needs no network origin, so the page may fetch nothing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' http://127.0.0.1:*; media-src http://127.0.0.1:*; connect-src ipc:; "
    "frame-src 'self' about:; object-src 'none'; base-uri 'none'; form-action 'none'";

// The policy sent with one load of the page: script-src gains the load's
// nonce ('nonce-<nonce>'), everything else goes out as configured (the page
// has no style placeholder, so style-src keeps its 'unsafe-inline'). None
// when `nonce` is not a nonce of the policy grammar (Base64 or its URL-safe
// letters), which could otherwise end the directive early.
[[nodiscard]] std::optional<std::string> served_policy(std::string_view nonce);

// The updater's public key: a build setting (VORLANE_UPDATER_PUBKEY), empty
// in a build without one.
[[nodiscard]] std::string_view updater_public_key();

}  // namespace vorlane_desktop::config
