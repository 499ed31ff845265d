#ifndef BRACKENWOLD_TESTS_SUPPORT_FAKE_AUTOMATION_H_
#define BRACKENWOLD_TESTS_SUPPORT_FAKE_AUTOMATION_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"

namespace brackenwold::testing_support {

// What the fake object services answer at each step of a lookup, and what
// they were asked. Each step succeeds unless it is given the error it fails
// with.
struct AutomationScript {
  platform::Status class_id_result;
  platform::Status create_result;
  platform::Status name_result;
  platform::Status invoke_result;
  platform::AutomationValue value;
  // Result code -> the system's text, as SystemMessage gives it; codes not
  // listed have none.
  std::vector<std::pair<platform::ResultCode, std::string>> messages;

  std::vector<std::string> calls;
  bool object_alive = false;
};

// The value of a step, or the error the script gives it.
template <typename T>
platform::Result<T> Outcome(const platform::Status& scripted, T value) {
  if (!scripted.ok()) return scripted.error();
  return value;
}

class FakeAutomationObject : public platform::AutomationObject {
 public:
  explicit FakeAutomationObject(AutomationScript& script) : script_(script) {
    script_.object_alive = true;
  }
  ~FakeAutomationObject() override { script_.object_alive = false; }

  platform::Result<std::int32_t> GetIdOfName(std::string_view name) override {
    script_.calls.push_back("name " + std::string(name));
    return Outcome<std::int32_t>(script_.name_result, 7);
  }

  platform::Result<platform::AutomationValue> InvokeMethod(
      std::int32_t id, std::string_view argument) override {
    script_.calls.push_back("invoke " + std::to_string(id) + " " +
                            std::string(argument));
    return Outcome(script_.invoke_result, script_.value);
  }

 private:
  AutomationScript& script_;
};

class FakeAutomation : public platform::Automation {
 public:
  explicit FakeAutomation(AutomationScript& script) : script_(script) {}

  platform::Result<std::string> ClassIdFromProgId(
      std::string_view prog_id) override {
    script_.calls.push_back("class " + std::string(prog_id));
    return Outcome<std::string>(script_.class_id_result, "{class}");
  }

  platform::Result<std::unique_ptr<platform::AutomationObject>> CreateInstance(
      const std::string& class_id) override {
    script_.calls.push_back("create " + class_id);
    if (!script_.create_result.ok()) return script_.create_result.error();
    std::unique_ptr<platform::AutomationObject> object =
        std::make_unique<FakeAutomationObject>(script_);
    return object;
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
