#pragma once
// The program's error convention: a failure treated as fatal is a RuntimeError
// carrying the classic run-time error number and description. A named
// procedure runs under RunProcedure, which hands a failure to the program's
// error routine (a FatalReport; the shell points it at ShutDown) with the
// procedure's name.
#include <cstdint>
#include <functional>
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

// The program's end, thrown by the exit function tests put in place of the
// process's; every error trap lets it through.
struct ProcessExit {
    int code;
};

// The program's error routine, the one place every module reports a fatal
// failure to: its number, its description and the name of the procedure it
// happened in. Number 0 with empty texts is the orderly quit. Empty: no
// routine is wired (a unit test), and a failure leaves its procedure as a
// ProcedureError instead.
using FatalReport =
    std::function<void(int32_t number, const std::string& description, const char* procedure)>;

// A failure on its way out of the named procedure it happened in.
class ProcedureError : public RuntimeError {
  public:
    ProcedureError(int32_t number, std::string description, std::string procedure)
        : RuntimeError(number, std::move(description)), procedure_(std::move(procedure)) {}
    const std::string& procedure() const { return procedure_; }

  private:
    std::string procedure_;
};

// Runs `body` as the procedure `procedure`. A failure inside goes to `report`
// under the name of the innermost named procedure it left (`procedure` when
// it left none); with `report` empty it leaves as a ProcedureError under
// that name. ProcessExit passes.
template <typename F>
void RunProcedure(const FatalReport& report, const char* procedure, F&& body) {
    try {
        body();
    } catch (const ProcessExit&) {
        throw;
    } catch (const ProcedureError& e) {
        if (!report) throw;
        report(e.number(), e.description(), e.procedure().c_str());
    } catch (...) {
        TrappedError e = TrapCurrentException();
        if (!report) throw ProcedureError(e.number, std::move(e.description), procedure);
        report(e.number, e.description, procedure);
    }
}

// Runs `body` as the procedure `procedure` inside one that reports: a failure
// leaves as a ProcedureError naming `procedure` (or the innermost named
// procedure it left), for the reporting procedure around it to hand on.
template <typename F>
auto RunProcedure(const char* procedure, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const ProcessExit&) {
        throw;
    } catch (const ProcedureError&) {
        throw;
    } catch (...) {
        TrappedError e = TrapCurrentException();
        throw ProcedureError(e.number, std::move(e.description), procedure);
    }
}

}  // namespace cvk
