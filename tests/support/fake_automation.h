#ifndef BRACKENWOLD_TESTS_SUPPORT_FAKE_AUTOMATION_H_
#define BRACKENWOLD_TESTS_SUPPORT_FAKE_AUTOMATION_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace brackenwold::testing_support {

// What the fake object services answer at each step of a lookup, and what
// they were asked.
struct AutomationScript {
  platform::ResultCode class_id_result = platform::kResultOk;
  platform::ResultCode create_result = platform::kResultOk;
  platform::ResultCode name_result = platform::kResultOk;
  platform::ResultCode invoke_result = platform::kResultOk;
  platform::AutomationValue value;
  platform::AutomationException exception;
  // Result code -> the system's text; codes not listed have none.
  std::vector<std::pair<platform::ResultCode, std::string>> messages;

  std::vector<std::string> calls;
  bool object_alive = false;
};

class FakeAutomationObject : public platform::AutomationObject {
 public:
  explicit FakeAutomationObject(AutomationScript& script) : script_(script) {
    script_.object_alive = true;
  }
  ~FakeAutomationObject() override { script_.object_alive = false; }

  platform::ResultCode GetIdOfName(std::string_view name,
                                   std::int32_t* id) override {
    script_.calls.push_back("name " + std::string(name));
    *id = 7;
    return script_.name_result;
  }

  platform::ResultCode InvokeMethod(
      std::int32_t id, std::string_view argument,
      platform::AutomationValue* result,
      platform::AutomationException* exception) override {
    script_.calls.push_back("invoke " + std::to_string(id) + " " +
                            std::string(argument));
    *result = script_.value;
    *exception = script_.exception;
    return script_.invoke_result;
  }

 private:
  AutomationScript& script_;
};

class FakeAutomation : public platform::Automation {
 public:
  explicit FakeAutomation(AutomationScript& script) : script_(script) {}

  platform::ResultCode ClassIdFromProgId(std::string_view prog_id,
                                         std::string* class_id) override {
    script_.calls.push_back("class " + std::string(prog_id));
    *class_id = "{class}";
    return script_.class_id_result;
  }

  platform::ResultCode CreateInstance(
      const std::string& class_id,
      std::unique_ptr<platform::AutomationObject>* object) override {
    script_.calls.push_back("create " + class_id);
    if (platform::Failed(script_.create_result)) return script_.create_result;
    *object = std::make_unique<FakeAutomationObject>(script_);
    return script_.create_result;
  }

  std::string SystemMessage(platform::ResultCode code) override {
    for (const auto& [known, text] : script_.messages) {
      if (known == code) return text;
    }
    return "";
  }

 private:
  AutomationScript& script_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_SUPPORT_FAKE_AUTOMATION_H_
