#ifndef BRACKENWOLD_APP_MAIL_DIR_LOOKUP_H_
#define BRACKENWOLD_APP_MAIL_DIR_LOOKUP_H_

#include <memory>
#include <string>

#include "platform/automation.h"

namespace brackenwold::app {

// Asks the installed mail server for its mail storage directory through its
// automation object. The created object is kept in `*MailApi` so that it
// lives as long as the caller holds it. Raises a Failure of the kind the
// failing step calls for.
std::string LookupMailDir(platform::Automation& automation,
                          std::unique_ptr<platform::AutomationObject>* MailApi);

// The text form of a method's result; raises for a null value.
std::string AutomationValueToString(const platform::AutomationValue& value);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_MAIL_DIR_LOOKUP_H_
