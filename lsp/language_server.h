// The Language Server Protocol for box scripts: diagnostics from the box's
// compiler and reviewer, completion, hover and signature help from the
// box's engine and manual, the outline and definitions of script functions.
// Protocol only: messages in, messages out; the transport is elsewhere.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane {

class BoxCatalog;
class BoxEngine;

class LanguageServer {
 public:
  LanguageServer();
  ~LanguageServer();
  // Handles one message; returns the responses and notifications to send.
  std::vector<nlohmann::json> handle(const nlohmann::json& message);
  // After `exit`: the process ends with exit_code().
  bool exited() const { return exited_; }
  int exit_code() const { return shut_down_ ? 0 : 1; }

 private:
  nlohmann::json request(const std::string& method, const nlohmann::json& params);
  nlohmann::json diagnostics(const std::string& uri) const;
  nlohmann::json completion(const std::string& text, std::size_t offset) const;
  nlohmann::json hover(const std::string& text, std::size_t offset) const;
  nlohmann::json signature_help(const std::string& text, std::size_t offset) const;
  nlohmann::json document_symbols(const std::string& text) const;
  nlohmann::json definition(const std::string& uri, const std::string& text, std::size_t offset) const;

  std::unique_ptr<BoxEngine> box_;
  std::unique_ptr<BoxCatalog> catalog_;
  std::map<std::string, std::string> documents_;  // uri -> text
  bool shut_down_ = false;
  bool exited_ = false;
};

// Serves the protocol on standard input and output until `exit` or the end
// of input; returns the process's exit status.
int run_language_server();

}  // namespace corvane
