#pragma once
// The program's errors: each carries the exact message the user sees.

#include <stdexcept>
#include <string>

namespace trelvik {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that is not the number, date or name it should be.
class EConvertError : public Exception {
  using Exception::Exception;
};

// A failed operating-system call; the message names the call and the system's reason.
class EOSError : public Exception {
 public:
  EOSError(const std::string& message, int errorCode = 0)
      : Exception(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Reading or writing a file failed.
class EInOutError : public Exception {
  using Exception::Exception;
};

// "Cannot open file ..." and "Cannot create file ..." of the file streams.
class EFOpenError : public EInOutError {
  using EInOutError::EInOutError;
};
class EFCreateError : public EInOutError {
  using EInOutError::EInOutError;
};

// An operation that makes no sense for its arguments (for example 0/0).
class EInvalidOp : public Exception {
  using Exception::Exception;
};

// A hardware fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) caught inside a guarded kernel call.
class EExternal : public Exception {
 public:
  EExternal(const std::string& message, int signalNumber)
      : Exception(message), SignalNumber(signalNumber) {}
  int SignalNumber;
};

// Builds "Cannot open file "<path>". <reason>" from errno.
std::string CannotOpenFileMessage(const std::string& path, int errnoValue);
std::string CannotCreateFileMessage(const std::string& path, int errnoValue);

}  // namespace trelvik

namespace trelvik {

// A floating-point division of a non-zero value by zero.
class EZeroDivide : public Exception {
  using Exception::Exception;
};

}  // namespace trelvik
