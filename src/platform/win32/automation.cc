#include "platform/automation.h"

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/win32/narrow_name.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {
namespace {

// A BSTR, which may hold NUL characters and is null when empty, in the
// ANSI code page, a character the code page lacks shown as its default
// character: fit for a message, never for a path.
std::string MessageFromBstr(BSTR text) {
  return NarrowedText(std::wstring_view(text, ::SysStringLen(text))).text;
}

// A BSTR as a string value, in the ANSI code page. A value the code page
// cannot spell exactly fails the call: the mail directory "\x03a9store"
// read as "Ostore" or "?store" would be another folder, or none.
Result<AutomationValue> TextFromBstr(BSTR text) {
  NarrowName narrow =
      NarrowedText(std::wstring_view(text, ::SysStringLen(text)));
  if (!narrow.exact) {
    return SystemErrorFrom(static_cast<unsigned long>(
        HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)));
  }
  AutomationValue value;
  value.type = AutomationValue::Type::kString;
  value.text = std::move(narrow.text);
  return value;
}

AutomationValue OfType(AutomationValue::Type type) {
  AutomationValue value;
  value.type = type;
  return value;
}

AutomationValue Integer(std::int64_t integer) {
  AutomationValue value;
  value.type = AutomationValue::Type::kInteger;
  value.integer = integer;
  return value;
}

AutomationValue Real(AutomationValue::Type type, double real) {
  AutomationValue value;
  value.type = type;
  value.real = real;
  return value;
}

// A failed call's result code, with the system's text for it as the reason.
SystemError ResultError(HRESULT result, ErrorKind kind = ErrorKind::kOther) {
  SystemError error = SystemErrorFrom(static_cast<unsigned long>(result));
  error.kind = kind;
  return error;
}

// Any other type is turned into a string by the system's own conversion; a
// value it cannot convert fails the call with the conversion's result code.
Result<AutomationValue> ConvertByTheSystem(const VARIANT& variant) {
  VARIANT text;
  ::VariantInit(&text);
  const HRESULT result =
      ::VariantChangeType(&text, const_cast<VARIANT*>(&variant), 0, VT_BSTR);
  Result<AutomationValue> value =
      SUCCEEDED(result) ? TextFromBstr(V_BSTR(&text))
                        : Result<AutomationValue>(ResultError(result));
  ::VariantClear(&text);
  return value;
}

Result<AutomationValue> ToAutomationValue(const VARIANT& variant) {
  using Type = AutomationValue::Type;
  switch (V_VT(&variant)) {
    case VT_EMPTY:
      return OfType(Type::kEmpty);
    case VT_NULL:
      return OfType(Type::kNull);
    case VT_BSTR:
      return TextFromBstr(V_BSTR(&variant));
    case VT_I1:
      return Integer(V_I1(&variant));
    case VT_I2:
      return Integer(V_I2(&variant));
    case VT_I4:
      return Integer(V_I4(&variant));
    case VT_INT:
      return Integer(V_INT(&variant));
    case VT_I8:
      return Integer(V_I8(&variant));
    case VT_UI1:
      return Integer(V_UI1(&variant));
    case VT_UI2:
      return Integer(V_UI2(&variant));
    case VT_UI4:
      return Integer(V_UI4(&variant));
    case VT_UINT:
      return Integer(V_UINT(&variant));
    case VT_R4:
      return Real(Type::kReal, V_R4(&variant));
    case VT_R8:
      return Real(Type::kReal, V_R8(&variant));
    case VT_CY:
      // Currency is a count of ten-thousandths.
      return Real(Type::kReal,
                  static_cast<double>(V_CY(&variant).int64) / 10000.0);
    case VT_DATE:
      return Real(Type::kDate, V_DATE(&variant));
    case VT_BOOL: {
      AutomationValue value = OfType(Type::kBoolean);
      value.boolean = V_BOOL(&variant) != VARIANT_FALSE;
      return value;
    }
    default:
      return ConvertByTheSystem(variant);
  }
}

// Takes what an object reported about a failure inside it, and frees the
// strings the report came with.
SystemError TakeException(EXCEPINFO& information) {
  if (information.pfnDeferredFillIn != nullptr) {
    information.pfnDeferredFillIn(&information);
  }
  SystemError exception{
      ErrorKind::kAutomationException,
      information.scode != 0 ? information.scode : information.wCode,
      MessageFromBstr(information.bstrDescription)};
  ::SysFreeString(information.bstrSource);
  ::SysFreeString(information.bstrDescription);
  ::SysFreeString(information.bstrHelpFile);
  return exception;
}

// What a call that came back with `code` and `value` amounts to.
Result<AutomationValue> CallOutcome(HRESULT code, const VARIANT& value,
                                    EXCEPINFO& information) {
  if (code == DISP_E_EXCEPTION) return TakeException(information);
  if (FAILED(code)) return ResultError(code);
  return ToAutomationValue(value);
}

class Win32AutomationObject final : public AutomationObject {
 public:
  explicit Win32AutomationObject(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~Win32AutomationObject() override { dispatch_->Release(); }
  Win32AutomationObject(const Win32AutomationObject&) = delete;
  Win32AutomationObject& operator=(const Win32AutomationObject&) = delete;

  Result<std::int32_t> GetIdOfName(std::string_view name) override {
    std::wstring wide = ToWide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID member = 0;
    const HRESULT result = dispatch_->GetIDsOfNames(
        IID_NULL, names, 1, ::GetThreadLocale(), &member);
    if (result == DISP_E_UNKNOWNNAME) {
      return ResultError(result, ErrorKind::kUnknownName);
    }
    if (FAILED(result)) return ResultError(result);
    return member;
  }

  Result<AutomationValue> InvokeMethod(std::int32_t id,
                                       std::string_view argument) override {
    const std::wstring wide = ToWide(argument);
    VARIANTARG argument_value;
    ::VariantInit(&argument_value);
    V_VT(&argument_value) = VT_BSTR;
    V_BSTR(&argument_value) =
        ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (V_BSTR(&argument_value) == nullptr) return ResultError(E_OUTOFMEMORY);
    DISPPARAMS parameters{&argument_value, nullptr, 1, 0};
    VARIANT value;
    ::VariantInit(&value);
    EXCEPINFO information;
    std::memset(&information, 0, sizeof(information));
    UINT argument_error = 0;
    const HRESULT code =
        dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &value,
                          &information, &argument_error);
    ::SysFreeString(V_BSTR(&argument_value));
    Result<AutomationValue> outcome = CallOutcome(code, value, information);
    ::VariantClear(&value);
    return outcome;
  }

 private:
  IDispatch* dispatch_;
};

class Win32Automation final : public Automation {
 public:
  // The object services are initialised here, for the thread that asks for
  // the mail server's object, and only when it asks.
  Win32Automation()
      : initialized_(
            SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~Win32Automation() override {
    if (initialized_) ::CoUninitialize();
  }
  Win32Automation(const Win32Automation&) = delete;
  Win32Automation& operator=(const Win32Automation&) = delete;

  // The class identifier travels as its sixteen raw bytes.
  Result<std::string> ClassIdFromProgId(std::string_view prog_id) override {
    const std::wstring wide = ToWide(prog_id);
    CLSID clsid;
    const HRESULT result = ::CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(result)) return ResultError(result);
    return std::string(reinterpret_cast<const char*>(&clsid), sizeof(clsid));
  }

  Result<std::unique_ptr<AutomationObject>> CreateInstance(
      const std::string& class_id) override {
    CLSID clsid;
    if (class_id.size() != sizeof(clsid)) return ResultError(E_INVALIDARG);
    std::memcpy(&clsid, class_id.data(), sizeof(clsid));
    IDispatch* dispatch = nullptr;
    const HRESULT result = ::CoCreateInstance(
        clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
        IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(result)) return ResultError(result);
    std::unique_ptr<AutomationObject> object =
        std::make_unique<Win32AutomationObject>(dispatch);
    return object;
  }

  std::string SystemMessage(ResultCode code) override {
    return SystemMessageText(static_cast<unsigned long>(code));
  }

 private:
  bool initialized_;
};

}  // namespace

std::unique_ptr<Automation> MakeAutomation() {
  return std::make_unique<Win32Automation>();
}

}  // namespace brackenwold::platform
