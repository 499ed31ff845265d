#ifndef BRACKENWOLD_PLATFORM_AUTOMATION_H_
#define BRACKENWOLD_PLATFORM_AUTOMATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace brackenwold::platform {

// A result code in the shape of the Windows object services: negative means
// failure. Every platform uses the same values for the named codes.
using ResultCode = std::int32_t;
constexpr ResultCode kResultOk = 0;
constexpr ResultCode kResultUnknownName = static_cast<ResultCode>(0x80020006);
constexpr ResultCode kResultException = static_cast<ResultCode>(0x80020009);
constexpr ResultCode kResultInvalidClassString =
    static_cast<ResultCode>(0x800401F3);
constexpr ResultCode kResultClassNotRegistered =
    static_cast<ResultCode>(0x80040154);

inline bool Failed(ResultCode code) { return code < 0; }

// A method's result value, as far as the lookup converts it to text.
struct AutomationValue {
  enum class Type { kEmpty, kNull, kString, kInteger, kReal, kBoolean, kDate };
  Type type = Type::kEmpty;
  std::string text;          // kString: narrow, in the system code page.
  std::int64_t integer = 0;  // kInteger.
  double real = 0;           // kReal; kDate: days since 1899-12-30.
  bool boolean = false;      // kBoolean.
};

// A created automation object, reachable by late binding. A failed call
// gives a SystemError whose code is the result code and whose reason is the
// system's text for it, or empty where there is none.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  // Resolves one method name to its member id; fails with
  // ErrorKind::kUnknownName when the object has no such member.
  virtual Result<std::int32_t> GetIdOfName(std::string_view name) = 0;

  // Calls a method with one string argument. When the object raises an
  // exception inside the call, it fails with ErrorKind::kAutomationException,
  // the exception's own code and, as the reason, the object's description of
  // the failure exactly as the object gave it.
  virtual Result<AutomationValue> InvokeMethod(std::int32_t id,
                                               std::string_view argument) = 0;
};

// The platform's object services. Failures carry the result code and, as the
// reason, the text that explains it: the system's text for the code, or
// where the services know better (a registration that cannot be trusted,
// say), a sentence that names the file at fault.
class Automation {
 public:
  virtual ~Automation() = default;

  // Resolves a programmatic identifier to the class it is registered for.
  virtual Result<std::string> ClassIdFromProgId(std::string_view prog_id) = 0;

  // Creates an instance of a class found by ClassIdFromProgId.
  virtual Result<std::unique_ptr<AutomationObject>> CreateInstance(
      const std::string& class_id) = 0;

  // The system's message text for a result code, empty when it has none.
  virtual std::string SystemMessage(ResultCode code) = 0;
};

std::unique_ptr<Automation> MakeAutomation();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_AUTOMATION_H_
