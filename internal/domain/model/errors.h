// Errors as values. An Error is empty (no error) or refers to one error value;
// the shared values below are compared by identity, also through errors that
// wrap them with a longer message.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

namespace tarvex::model {

// [[nodiscard]]: a returned error is handled, or dropped with a (void) cast
// and a comment saying why.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error value with its own identity.
  static Error New(std::string message);
  // An error with its own message that also counts as `cause` (and as what
  // `cause` wraps). By convention the message begins with the cause's.
  static Error Wrap(const Error& cause, std::string message);
  template <typename... Args>
  static Error Wrapf(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
    return Wrap(cause, fmt::format(f, std::forward<Args>(args)...));
  }
  // Wrap for a message that the program lays out in lines (a help text after
  // the reason): shown on a terminal or in a log line, its line feeds stay
  // line feeds. Any text from outside in it (a name or value given, a file
  // name, an answer) must already be escaped (tools::EscapeTerminal), so
  // that every line feed left is the program's own.
  static Error WrapLines(const Error& cause, std::string message);

  explicit operator bool() const { return rep_ != nullptr; }
  bool IsNil() const { return rep_ == nullptr; }
  // The message; empty for no error.
  const std::string& Message() const;
  // Whether this error is `target` or wraps it.
  bool Is(const Error& target) const;
  // Whether the line feeds of the message are the program's own layout
  // (WrapLines); those of any other error may come from outside.
  bool KeepsLineFeeds() const { return rep_ != nullptr && rep_->lines; }

 private:
  struct Rep {
    std::string message;
    std::shared_ptr<const Rep> cause;
    bool lines = false;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// A result and an error, read with a structured binding:
//   auto [value, err] = Operation();
template <typename T>
struct [[nodiscard]] Result {
  T Value{};
  Error Err;
};

extern const Error ErrInternal;
extern const Error ErrUnknownLanguage;
extern const Error ErrPathNotExist;
extern const Error ErrIsDirectory;
extern const Error ErrAuthenticationFailed;
extern const Error ErrParseFile;
extern const Error ErrParseArguments;
extern const Error ErrUnauthorized;
extern const Error ErrNotPullRequest;
extern const Error ErrNotSupported;
extern const Error ErrNoGeneratedNames;

}  // namespace tarvex::model

// Formats an error as its message ("<nil>" for no error), like "%v".
template <>
struct fmt::formatter<tarvex::model::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const tarvex::model::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e ? e.Message() : std::string_view("<nil>"),
                                                    ctx);
  }
};
