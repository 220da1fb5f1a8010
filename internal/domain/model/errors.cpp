/*
 * Builds immutable error records linked into cause chains, and defines the shared error values.
 * Wrapping points a new record at the cause's own record, so Is can find it by walking the chain.
 */
#include "internal/domain/model/errors.h"

namespace tarvex::model {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), nullptr}));
}

Error Error::Wrap(const Error& cause, std::string message) {
  return Error(std::make_shared<const Rep>(Rep{std::move(message), cause.rep_}));
}

Error Error::WrapLines(const Error& cause, std::string message) {
  // The flag belongs to this record alone: passing the result to Wrap gives an error without it.
  return Error(std::make_shared<const Rep>(Rep{std::move(message), cause.rep_, true}));
}

const std::string& Error::Message() const {
  static const std::string empty;
  return rep_ ? rep_->message : empty;
}

bool Error::Is(const Error& target) const {
  // Two empty errors match; the loop below would not run for them and would give false.
  if (!target.rep_) return !rep_;
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    // Compares addresses, so two New errors with equal text stay distinct.
    if (r == target.rep_.get()) return true;
  }
  return false;
}

const Error ErrInternal = Error::New("internal error");
const Error ErrUnknownLanguage = Error::New("unknown language");
const Error ErrPathNotExist = Error::New("file or directory with a given path does not exist");
const Error ErrIsDirectory = Error::New("is a directory");
const Error ErrAuthenticationFailed = Error::New("authentication failed");
const Error ErrParseFile = Error::New("failed to parse a file");
const Error ErrParseArguments = Error::New("failed to parse arguments");
const Error ErrUnauthorized = Error::New("unauthorized error");
const Error ErrNotPullRequest = Error::New("not running in a Github pull request");
const Error ErrNotSupported = Error::New("unsupported");
const Error ErrNoGeneratedNames = Error::New("no generated external entity names");

}  // namespace tarvex::model
