/*
 * Turns error numbers into exceptions and exceptions back into a number with its text, so that
 * RaiseError and a handler calling TrapCurrentException share one set of numbers.
 */
#include "base/error.h"

#include <exception>
#include <new>

namespace cvk {

std::string ErrorDescription(int32_t number) {
    switch (number) {
        case kErrInvalidCall: return "Invalid procedure call or argument";
        case kErrOverflow: return "Overflow";
        case kErrOutOfMemory: return "Out of memory";
        case kErrSubscript: return "Subscript out of range";
        case kErrDivisionByZero: return "Division by zero";
        case kErrTypeMismatch: return "Type mismatch";
        default: return "Application-defined or object-defined error";
    }
}

void RaiseError(int32_t number) { throw RuntimeError(number, ErrorDescription(number)); }

// Call it only from inside a catch handler: the bare throw raises the exception in flight again,
// and with none in flight it ends the program through std::terminate.
TrappedError TrapCurrentException() {
    try {
        throw;
    } catch (const RuntimeError& e) {
        return {e.number(), e.description()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, ErrorDescription(kErrOutOfMemory)};
    } catch (const std::out_of_range&) {
        return {kErrSubscript, ErrorDescription(kErrSubscript)};
    } catch (const std::exception& e) {
        // std::exception stays last because it would also match the types above.
        return {kErrInvalidCall, e.what()};
    }
}

}  // namespace cvk
