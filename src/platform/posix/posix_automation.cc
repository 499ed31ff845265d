#include "platform/automation.h"

namespace brackenwold::platform {
namespace {

// Object services for a system that has no automation registry: no
// programmatic identifier is registered.
class UnregisteredAutomation final : public Automation {
 public:
  ResultCode ClassIdFromProgId(std::string_view, std::string*) override {
    return kResultInvalidClassString;
  }

  ResultCode CreateInstance(const std::string&,
                            std::unique_ptr<AutomationObject>*) override {
    return kResultClassNotRegistered;
  }

  std::string SystemMessage(ResultCode code) override {
    switch (code) {
      case kResultInvalidClassString:
        return "Invalid class string";
      case kResultClassNotRegistered:
        return "Class not registered";
      default:
        return "";
    }
  }
};

}  // namespace

std::unique_ptr<Automation> MakeAutomation() {
  return std::make_unique<UnregisteredAutomation>();
}

}  // namespace brackenwold::platform
