#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "page_session.hpp"
#include "vorlane_http_testing/test_server.hpp"
#include "vorlane_testing/test_folder.hpp"

namespace vorlane_desktop::page_tests {

// The fixture of the tests that drive one program on a data folder of their
// own: the program's rig and page session, dropped in that order before
// the loopback host it talks to and anything else the test made for it, and
// its screenshots.
class ProgramPageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    page_.reset();
    rig_.reset();
    server_.reset();
  }

  // A loopback HTTPS host whose certificate authority is in `<home>/ca.pem`
  // for the program to trust.
  void start_loopback_host() {
    auto certificates = vorlane_http::testing::make_test_certificates();
    ASSERT_TRUE(certificates) << certificates.error();
    auto server = vorlane_http::testing::TestServer::start_tls(*certificates);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    std::ofstream(home_ / "ca.pem") << certificates->ca_pem;
  }

  // Takes `rig`, opens the program's page on it and waits until the shell
  // has finished its start.
  void open(vorlane_model::error::Result<PageRig> rig) {
    ASSERT_TRUE(rig) << rig.error();
    rig_.emplace(std::move(*rig));
    auto page = PageSession::open(*rig_);
    ASSERT_TRUE(page) << page.error();
    page_.emplace(std::move(*page));
    ASSERT_TRUE(page_->wait_for_shell()) << "the shell did not finish its start";
  }

  void screenshot(const std::string& name) {
    auto saved = page_->keep_screenshot(name);
    EXPECT_TRUE(saved) << saved.error();
  }

  // First, so that it goes last, once the programs using it have ended.
  vorlane_testing::TestFolder home_;
  std::unique_ptr<vorlane_http::testing::TestServer> server_;
  std::optional<PageRig> rig_;
  std::optional<PageSession> page_;
};

}  // namespace vorlane_desktop::page_tests
