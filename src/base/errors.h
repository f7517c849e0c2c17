#pragma once
// The one exception hierarchy of our own structures. Every text starts with "Error: "
// (or is a fixed text the caller gives verbatim) and names the routine in parentheses.
#include <stdexcept>
#include <string>

namespace vvd {

// Base of everything we throw.
class Error : public std::runtime_error {
public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  // A short plain name of the kind of error, for console messages.
  virtual const char* kindName() const noexcept { return "Error"; }
};

// A text could not be converted to a value ("Invalid uint64 value", ...).
class ConversionError : public Error {
public:
  using Error::Error;
  const char* kindName() const noexcept override { return "Conversion error"; }
};

// A check on a value given by a caller failed (the old "assertion" failures of our
// structures): thrown, never an abort.
class InvalidArgumentError : public Error {
public:
  using Error::Error;
  const char* kindName() const noexcept override { return "Invalid argument"; }
};

// An index or position outside a structure.
class RangeError : public Error {
public:
  using Error::Error;
  const char* kindName() const noexcept override { return "Range error"; }
};

// A file or operating-system operation failed.
class IOError : public Error {
public:
  using Error::Error;
  const char* kindName() const noexcept override { return "I/O error"; }
};

}  // namespace vvd
