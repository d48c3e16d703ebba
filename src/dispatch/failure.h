#pragma once
// Failures a command throws besides AppError. An AppError (or a lower-layer
// error that converts to one) is written in the command's failure form; these
// two are written as they are, whatever the form.
#include <stdexcept>
#include <string>

#include "json/value.h"

namespace mosk::dispatch {

// Answered as a bare JSON string holding the message.
class TextFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answered with the command's own JSON value.
class ValueFailure : public std::runtime_error {
 public:
  explicit ValueFailure(Json value) : std::runtime_error(value.dump()), value_(std::move(value)) {}
  const Json& value() const { return value_; }

 private:
  Json value_;
};

}  // namespace mosk::dispatch
