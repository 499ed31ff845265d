#ifndef BRACKENWOLD_PLATFORM_AUTOMATION_H_
#define BRACKENWOLD_PLATFORM_AUTOMATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brackenwold::platform {

// A result code in the shape of the Windows object services: negative means
// failure. The named codes are the ones the mail directory lookup tells
// apart; every platform uses the same values.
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

// What an object reports when a call fails inside it.
struct AutomationException {
  ResultCode code = 0;
  std::string description;
};

// A created automation object, reachable by late binding.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  // Resolves one method name to its member id; kResultUnknownName when the
  // object has no such member.
  virtual ResultCode GetIdOfName(std::string_view name, std::int32_t* id) = 0;

  // Calls a method with one string argument. kResultException means the
  // object raised `*exception`; on success `*result` holds the value.
  virtual ResultCode InvokeMethod(std::int32_t id, std::string_view argument,
                                  AutomationValue* result,
                                  AutomationException* exception) = 0;
};

// The platform's object services.
class Automation {
 public:
  virtual ~Automation() = default;

  // Resolves a programmatic identifier to the class it is registered for.
  virtual ResultCode ClassIdFromProgId(std::string_view prog_id,
                                       std::string* class_id) = 0;

  // Creates an instance of a class found by ClassIdFromProgId.
  virtual ResultCode CreateInstance(
      const std::string& class_id,
      std::unique_ptr<AutomationObject>* object) = 0;

  // The system's message text for a result code, empty when it has none.
  virtual std::string SystemMessage(ResultCode code) = 0;
};

std::unique_ptr<Automation> MakeAutomation();

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_AUTOMATION_H_
