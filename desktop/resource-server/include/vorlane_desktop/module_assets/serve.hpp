#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_desktop/loopback_http/request_head.hpp"
#include "vorlane_desktop/loopback_http/response.hpp"
#include "vorlane_desktop/module_assets/asset_source.hpp"

namespace vorlane_desktop::module_assets {

// Answers one request for http://<host>/<session id>/<asset path>: only
// files the session's manifest lists, scripts and style sheets excepted,
// each checked against its declared size and SHA-256 before a byte leaves.
// Refusals are empty: 403 (Host or method), 404 (target), 410 (session
// unknown or revoked), 409 (a listed file that fails its check).
[[nodiscard]] loopback_http::Response serve(Shared& shared, const loopback_http::Request& request);

// The content type of a manifest file path, by the text after its last dot
// (the whole path without one), compared exactly.
[[nodiscard]] std::string_view mime(std::string_view path);

}  // namespace vorlane_desktop::module_assets
