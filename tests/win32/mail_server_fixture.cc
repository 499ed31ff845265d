// A stand-in for the mail server's automation object, for tests only. It is
// an in-process server whose one method, GetProperty, answers as the
// environment variable BRACKENWOLD_TEST_MAIL_SERVER says:
//   string:TEXT       the string TEXT
//   utf8:TEXT         the string TEXT read as UTF-8, for characters that the
//                     ANSI code page lacks
//   empty             an empty variant
//   null-string       a string variant whose BSTR is null, as an empty
//                     string may come
//   null              a null variant
//   integer:N         the 32-bit integer N
//   real:X            the double X
//   exception:TEXT    an exception described by TEXT
//   unknown-name      GetProperty is not a name the object knows
// A call that is not made exactly as the mail server expects it (one name
// resolved in the caller's thread locale; the method invoked alone, locale
// 0, with the single string argument C_System_Storage_Dir_MailPath) is
// answered by an exception that says what was wrong, so that tests see it.

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// {6B1F0A53-2C1E-4F57-9A0D-3E5C7B21D4A8}, the class the tests register.
const CLSID kFixtureClass = {0x6b1f0a53,
                             0x2c1e,
                             0x4f57,
                             {0x9a, 0x0d, 0x3e, 0x5c, 0x7b, 0x21, 0xd4, 0xa8}};
constexpr DISPID kGetProperty = 7;

std::atomic<long> live_objects{0};

std::string Mode() {
  const char* mode = std::getenv("BRACKENWOLD_TEST_MAIL_SERVER");
  return mode == nullptr ? "" : mode;
}

std::wstring Widen(const std::string& text, UINT code_page = CP_ACP) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length =
      ::MultiByteToWideChar(code_page, 0, text.c_str(), -1, wide.data(),
                            static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length - 1 : 0);
  return wide;
}

HRESULT RaiseException(EXCEPINFO* exception, const std::wstring& text) {
  if (exception != nullptr) {
    *exception = EXCEPINFO{};
    exception->bstrSource = ::SysAllocString(L"mail server fixture");
    exception->bstrDescription = ::SysAllocString(text.c_str());
    exception->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

// What is wrong with a call to GetProperty, or an empty string.
std::wstring CallProblem(REFIID riid, LCID locale, WORD flags,
                         const DISPPARAMS* parameters) {
  if (riid != IID_NULL) return L"unexpected interface identifier";
  if (locale != 0) return L"unexpected locale";
  if (flags != DISPATCH_METHOD) return L"unexpected call flags";
  if (parameters == nullptr || parameters->cArgs != 1 ||
      parameters->cNamedArgs != 0) {
    return L"unexpected arguments";
  }
  const VARIANTARG& argument = parameters->rgvarg[0];
  if (argument.vt != VT_BSTR ||
      std::wcscmp(argument.bstrVal, L"C_System_Storage_Dir_MailPath") != 0) {
    return L"unexpected property";
  }
  return L"";
}

HRESULT Answer(VARIANT* result, EXCEPINFO* exception) {
  const std::string mode = Mode();
  const auto value_of = [&mode](const char* prefix) -> const char* {
    const std::size_t length = std::strlen(prefix);
    return mode.compare(0, length, prefix) == 0 ? mode.c_str() + length
                                                : nullptr;
  };
  if (const char* text = value_of("string:")) {
    result->vt = VT_BSTR;
    result->bstrVal = ::SysAllocString(Widen(text).c_str());
  } else if (const char* utf8 = value_of("utf8:")) {
    result->vt = VT_BSTR;
    result->bstrVal = ::SysAllocString(Widen(utf8, CP_UTF8).c_str());
  } else if (mode == "null-string") {
    result->vt = VT_BSTR;
    result->bstrVal = nullptr;
  } else if (mode == "empty") {
    result->vt = VT_EMPTY;
  } else if (mode == "null") {
    result->vt = VT_NULL;
  } else if (const char* integer = value_of("integer:")) {
    result->vt = VT_I4;
    result->lVal = std::atol(integer);
  } else if (const char* real = value_of("real:")) {
    result->vt = VT_R8;
    result->dblVal = std::atof(real);
  } else if (const char* description = value_of("exception:")) {
    return RaiseException(exception, Widen(description));
  } else {
    return RaiseException(exception, L"unknown fixture mode " + Widen(mode));
  }
  return S_OK;
}

class MailServer final : public IDispatch {
 public:
  MailServer() { ++live_objects; }
  ~MailServer() { --live_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid,
                                           void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names,
                                          UINT count, LCID locale,
                                          DISPID* ids) override {
    if (riid != IID_NULL || count != 1 || locale != ::GetThreadLocale()) {
      return E_INVALIDARG;
    }
    if (Mode() == "unknown-name" ||
        std::wcscmp(names[0], L"GetProperty") != 0) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = kGetProperty;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale,
                                   WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT*) override {
    if (member != kGetProperty) return DISP_E_MEMBERNOTFOUND;
    const std::wstring problem = CallProblem(riid, locale, flags, parameters);
    if (!problem.empty()) return RaiseException(exception, problem);
    if (result == nullptr) return RaiseException(exception, L"no result");
    ::VariantInit(result);
    return Answer(result, exception);
  }

 private:
  std::atomic<ULONG> references_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid,
                                           void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object; counting its references is pointless.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** object) override {
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    MailServer* server = new MailServer();
    const HRESULT result = server->QueryInterface(riid, object);
    server->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                    void** object) {
  if (clsid != kFixtureClass) {
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(riid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return live_objects == 0 ? S_OK : S_FALSE;
}
