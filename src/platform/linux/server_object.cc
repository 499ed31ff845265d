/*
 * Adapts an object from a loaded server library, reached through a C table of function pointers,
 * to the AutomationObject interface. A caller turns a name into an id with GetIdOfName and passes
 * that id to InvokeMethod, which makes the call, copies out the server's strings and then converts
 * the outcome to a value or an error. Each wrapper shares ownership of the library, so the table
 * stays loaded for as long as the wrapper needs it.
 */
#include "platform/linux/server_object.h"

#include <string>
#include <utility>

#include "platform/linux/automation_result.h"

namespace brackenwold::platform {
namespace {

// The methods below compare the server's raw codes with the kResult constants, which works only
// while both sets of numbers agree.
static_assert(BRACKENWOLD_E_UNKNOWN_NAME == kResultUnknownName);
static_assert(BRACKENWOLD_E_EXCEPTION == kResultException);

// Takes a string the server handed out and gives it back to the server.
std::string TakeString(const brackenwold_automation_server& server,
                       char*& text) {
  if (text == nullptr) return "";
  std::string copy(text);
  server.free_string(text);
  // The caller's pointer is cleared so that a second take yields an empty string instead of
  // freeing twice.
  text = nullptr;
  return copy;
}

// Converts a server's value; false for a type this interface does not know.
bool ConvertValue(const brackenwold_value& value, AutomationValue* result) {
  using Type = AutomationValue::Type;
  switch (value.type) {
    case BRACKENWOLD_VALUE_EMPTY:
      result->type = Type::kEmpty;
      return true;
    case BRACKENWOLD_VALUE_NULL:
      result->type = Type::kNull;
      return true;
    case BRACKENWOLD_VALUE_STRING:
      // Only the type is set: InvokeMethod has already taken the text out of `value` and adds it
      // afterwards.
      result->type = Type::kString;
      return true;
    case BRACKENWOLD_VALUE_INTEGER:
      result->type = Type::kInteger;
      result->integer = value.integer;
      return true;
    case BRACKENWOLD_VALUE_REAL:
      result->type = Type::kReal;
      result->real = value.real;
      return true;
    case BRACKENWOLD_VALUE_BOOLEAN:
      result->type = Type::kBoolean;
      result->boolean = value.boolean != 0;
      return true;
    case BRACKENWOLD_VALUE_DATE:
      result->type = Type::kDate;
      // A date travels in the same floating-point field as a real; only the type tells them apart.
      result->real = value.real;
      return true;
  }
  return false;
}

class ServerObject final : public AutomationObject {
 public:
  ServerObject(std::shared_ptr<ServerLibrary> library,
               brackenwold_object* object)
      : library_(std::move(library)), object_(object) {}

  // A copy would release the same object a second time.
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;
  // The destructor's body runs before `library_` is dropped, so the release function is still
  // loaded when it is called, even if this wrapper is the library's last owner.
  ~ServerObject() override { server().release(object_); }

  Result<std::int32_t> GetIdOfName(std::string_view name) override {
    std::int32_t id = 0;
    const ResultCode code =
        server().get_id_of_name(object_, std::string(name).c_str(), &id);
    if (!Failed(code)) return id;
    SystemError error = AutomationError(code);
    if (code == kResultUnknownName) error.kind = ErrorKind::kUnknownName;
    return error;
  }

  Result<AutomationValue> InvokeMethod(std::int32_t id,
                                       std::string_view argument) override {
    // A string_view need not end in a NUL, which the C interface relies on, so the argument is
    // copied.
    const std::string text(argument);
    const char* const arguments[] = {text.c_str()};
    // Both start zeroed, so a string the server never sets stays null and TakeString skips it.
    brackenwold_value value{};
    brackenwold_exception raised{};
    const ResultCode code =
        server().invoke(object_, id, arguments, 1, &value, &raised);
    // Whatever the outcome, every string the server handed out is given
    // back exactly once.
    std::string value_text = TakeString(server(), value.string);
    std::string description = TakeString(server(), raised.description);
    // Tested ahead of the general failure, which would lose the server's own code and description.
    if (code == kResultException) {
      return SystemError{ErrorKind::kAutomationException, raised.code,
                         std::move(description)};
    }
    if (Failed(code)) return AutomationError(code);
    AutomationValue result;
    if (!ConvertValue(value, &result)) {
      return AutomationError(kResultBadVariableType);
    }
    if (result.type == AutomationValue::Type::kString) {
      result.text = std::move(value_text);
    }
    return result;
  }

 private:
  const brackenwold_automation_server& server() const {
    return library_->server();
  }

  std::shared_ptr<ServerLibrary> library_;
  brackenwold_object* object_;
};

}  // namespace

std::unique_ptr<AutomationObject> MakeServerObject(
    std::shared_ptr<ServerLibrary> library, brackenwold_object* object) {
  return std::make_unique<ServerObject>(std::move(library), object);
}

}  // namespace brackenwold::platform
