#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/automation.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {
namespace {

std::wstring ToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

// Converts a BSTR, which may hold NUL characters and is null when empty, to
// the ANSI code page.
std::string FromBstr(BSTR text) {
  const int size = static_cast<int>(::SysStringLen(text));
  if (size == 0) return std::string();
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0,
                                           nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, size, narrow.data(), length, nullptr,
                        nullptr);
  return narrow;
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

// Any other type is turned into a string by the system's own conversion; a
// value it cannot convert fails the call with the conversion's result code.
ResultCode ConvertByTheSystem(const VARIANT& variant, AutomationValue* value) {
  VARIANT text;
  ::VariantInit(&text);
  const HRESULT result =
      ::VariantChangeType(&text, const_cast<VARIANT*>(&variant), 0, VT_BSTR);
  if (SUCCEEDED(result)) {
    value->type = AutomationValue::Type::kString;
    value->text = FromBstr(V_BSTR(&text));
  }
  ::VariantClear(&text);
  return result;
}

ResultCode ToAutomationValue(const VARIANT& variant, AutomationValue* value) {
  using Type = AutomationValue::Type;
  switch (V_VT(&variant)) {
    case VT_EMPTY:
      value->type = Type::kEmpty;
      return S_OK;
    case VT_NULL:
      value->type = Type::kNull;
      return S_OK;
    case VT_BSTR:
      value->type = Type::kString;
      value->text = FromBstr(V_BSTR(&variant));
      return S_OK;
    case VT_I1:
      *value = Integer(V_I1(&variant));
      return S_OK;
    case VT_I2:
      *value = Integer(V_I2(&variant));
      return S_OK;
    case VT_I4:
      *value = Integer(V_I4(&variant));
      return S_OK;
    case VT_INT:
      *value = Integer(V_INT(&variant));
      return S_OK;
    case VT_I8:
      *value = Integer(V_I8(&variant));
      return S_OK;
    case VT_UI1:
      *value = Integer(V_UI1(&variant));
      return S_OK;
    case VT_UI2:
      *value = Integer(V_UI2(&variant));
      return S_OK;
    case VT_UI4:
      *value = Integer(V_UI4(&variant));
      return S_OK;
    case VT_UINT:
      *value = Integer(V_UINT(&variant));
      return S_OK;
    case VT_R4:
      *value = Real(Type::kReal, V_R4(&variant));
      return S_OK;
    case VT_R8:
      *value = Real(Type::kReal, V_R8(&variant));
      return S_OK;
    case VT_CY:
      // Currency is a count of ten-thousandths.
      *value = Real(Type::kReal,
                    static_cast<double>(V_CY(&variant).int64) / 10000.0);
      return S_OK;
    case VT_DATE:
      *value = Real(Type::kDate, V_DATE(&variant));
      return S_OK;
    case VT_BOOL:
      value->type = Type::kBoolean;
      value->boolean = V_BOOL(&variant) != VARIANT_FALSE;
      return S_OK;
    default:
      return ConvertByTheSystem(variant, value);
  }
}

// Takes what an object reported about a failure inside it, and frees the
// strings the report came with.
AutomationException TakeException(EXCEPINFO& information) {
  if (information.pfnDeferredFillIn != nullptr) {
    information.pfnDeferredFillIn(&information);
  }
  AutomationException exception;
  exception.code =
      information.scode != 0 ? information.scode : information.wCode;
  exception.description = FromBstr(information.bstrDescription);
  ::SysFreeString(information.bstrSource);
  ::SysFreeString(information.bstrDescription);
  ::SysFreeString(information.bstrHelpFile);
  return exception;
}

class Win32AutomationObject final : public AutomationObject {
 public:
  explicit Win32AutomationObject(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~Win32AutomationObject() override { dispatch_->Release(); }
  Win32AutomationObject(const Win32AutomationObject&) = delete;
  Win32AutomationObject& operator=(const Win32AutomationObject&) = delete;

  ResultCode GetIdOfName(std::string_view name, std::int32_t* id) override {
    std::wstring wide = ToWide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID member = 0;
    const HRESULT result = dispatch_->GetIDsOfNames(
        IID_NULL, names, 1, ::GetThreadLocale(), &member);
    if (SUCCEEDED(result)) *id = member;
    return result;
  }

  ResultCode InvokeMethod(std::int32_t id, std::string_view argument,
                          AutomationValue* result,
                          AutomationException* exception) override {
    const std::wstring wide = ToWide(argument);
    VARIANTARG argument_value;
    ::VariantInit(&argument_value);
    V_VT(&argument_value) = VT_BSTR;
    V_BSTR(&argument_value) =
        ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (V_BSTR(&argument_value) == nullptr) return E_OUTOFMEMORY;
    DISPPARAMS parameters{&argument_value, nullptr, 1, 0};
    VARIANT value;
    ::VariantInit(&value);
    EXCEPINFO information;
    std::memset(&information, 0, sizeof(information));
    UINT argument_error = 0;
    HRESULT code =
        dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &value,
                          &information, &argument_error);
    ::SysFreeString(V_BSTR(&argument_value));
    if (code == DISP_E_EXCEPTION) {
      *exception = TakeException(information);
    } else if (SUCCEEDED(code)) {
      code = ToAutomationValue(value, result);
    }
    ::VariantClear(&value);
    return code;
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
  ResultCode ClassIdFromProgId(std::string_view prog_id,
                               std::string* class_id) override {
    const std::wstring wide = ToWide(prog_id);
    CLSID clsid;
    const HRESULT result = ::CLSIDFromProgID(wide.c_str(), &clsid);
    if (SUCCEEDED(result)) {
      class_id->assign(reinterpret_cast<const char*>(&clsid), sizeof(clsid));
    }
    return result;
  }

  ResultCode CreateInstance(
      const std::string& class_id,
      std::unique_ptr<AutomationObject>* object) override {
    CLSID clsid;
    if (class_id.size() != sizeof(clsid)) return E_INVALIDARG;
    std::memcpy(&clsid, class_id.data(), sizeof(clsid));
    IDispatch* dispatch = nullptr;
    const HRESULT result = ::CoCreateInstance(
        clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
        IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (SUCCEEDED(result)) {
      *object = std::make_unique<Win32AutomationObject>(dispatch);
    }
    return result;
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
