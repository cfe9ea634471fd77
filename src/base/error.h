#pragma once
// The program's error convention: a failure treated as fatal is a RuntimeError
// carrying the classic run-time error number and description. Each named
// procedure traps it and hands it to ShutDown with its own name.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace cvk {

enum ErrorNumber : int32_t {
    kErrInvalidCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscript = 9,
    kErrDivisionByZero = 11,
    kErrTypeMismatch = 13,
};

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int32_t number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    int32_t number() const { return number_; }
    const std::string& description() const { return description_; }

private:
    int32_t number_;
    std::string description_;
};

// The standard description of a classic run-time error number.
std::string ErrorDescription(int32_t number);

// Throws RuntimeError with the number and its standard description.
[[noreturn]] void RaiseError(int32_t number);

// Number and description of whatever exception is in flight; for error traps
// that must report a failure that did not come as a RuntimeError.
struct TrappedError {
    int32_t number;
    std::string description;
};
TrappedError TrapCurrentException();

}  // namespace cvk
