// The run without an argument, end to end: brackenwold.exe asks the test's
// own in-process automation server, registered for OnvarCOM.ApiObject in
// the Wine prefix, for the mail directory. The server's answer is chosen per
// test through the environment.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
namespace {

constexpr char kProgId[] = "OnvarCOM.ApiObject";
constexpr char kProgIdClass[] = "OnvarCOM.ApiObject\\CLSID";

RunOutput RunWithoutArgument(const std::string& answer,
                             const std::string& directory = "",
                             const std::string& arguments = "") {
  LaunchOptions options;
  options.environment = {{"BRACKENWOLD_TEST_MAIL_SERVER", answer}};
  options.directory = directory;
  return Launch("\"" + ProgramPath() + "\"" + arguments, options);
}

// The system's text for a result code as the failure report shows it, with
// the wording for codes the system has no text for.
std::string OleMessage(HRESULT code) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0,
      nullptr);
  std::string text(buffer == nullptr ? "" : buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  if (text.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof(fallback), "OLE error %.8lx",
                  static_cast<unsigned long>(code));
    text = fallback;
  }
  if (text.back() != '.') text += '.';
  return text;
}

std::string ReadDefaultValue(const std::string& key) {
  char value[1024];
  DWORD size = sizeof(value);
  if (::RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS) {
    return "";
  }
  return value;
}

// Changes the registration of the test server for one test and puts it back
// afterwards. The tests of this program hold a lock that keeps them from
// running while another one changes the registration.
class RegistrationEdit {
 public:
  explicit RegistrationEdit(std::string key)
      : key_(std::move(key)), saved_(ReadDefaultValue(key_)) {
    EXPECT_NE(saved_, "") << "HKCR\\" << key_
                          << " is not registered; scripts/test-windows.sh "
                             "registers the test server";
  }
  ~RegistrationEdit() {
    ::RegSetKeyValueA(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ,
                      saved_.c_str(), static_cast<DWORD>(saved_.size() + 1));
  }
  RegistrationEdit(const RegistrationEdit&) = delete;
  RegistrationEdit& operator=(const RegistrationEdit&) = delete;

  void Set(const std::string& value) const {
    ASSERT_EQ(
        ::RegSetKeyValueA(HKEY_CLASSES_ROOT, key_.c_str(), nullptr, REG_SZ,
                          value.c_str(), static_cast<DWORD>(value.size() + 1)),
        ERROR_SUCCESS);
  }

  void RemoveTree(const std::string& key) const {
    ASSERT_EQ(::RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS);
  }

 private:
  std::string key_;
  std::string saved_;
};

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { ::CoUninitialize(); }

  // What creating the registered object answers right now.
  static HRESULT CreationResult() {
    CLSID clsid;
    std::wstring prog_id(kProgId, kProgId + sizeof(kProgId) - 1);
    HRESULT result = ::CLSIDFromProgID(prog_id.c_str(), &clsid);
    if (FAILED(result)) return result;
    IDispatch* object = nullptr;
    result = ::CoCreateInstance(
        clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
        IID_IDispatch, reinterpret_cast<void**>(&object));
    if (object != nullptr) object->Release();
    return result;
  }
};

TEST_F(LookupTest, WalksTheMailDirectoryTheServerNames) {
  // With and without a trailing backslash, and with no argument at all or
  // only an empty quoted pair, which does not count.
  for (const char* suffix : {"", "\\"}) {
    for (const char* arguments : {"", " \"\""}) {
      SCOPED_TRACE(std::string(suffix) + arguments);
      const ScratchTree tree;
      tree.MakeDirectory("dom");
      tree.MakeFile("dom\\4e12-7.imap");
      const RunOutput run =
          RunWithoutArgument("string:" + tree.root() + suffix, "", arguments);
      EXPECT_EQ(run.output, RenameLine(tree.Path("dom\\4e12-7.imap"),
                                       tree.Path("dom\\4012.imap")));
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(run.status, 0u);
    }
  }
}

// No value, an empty string and a null one alike name no mail directory.
TEST_F(LookupTest, EmptyMailDirectoryWalksNothing) {
  for (const char* answer : {"empty", "string:", "null-string"}) {
    SCOPED_TRACE(answer);
    const RunOutput run = RunWithoutArgument(answer);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0u);
  }
}

TEST_F(LookupTest, NumbersBecomeTheirText) {
  for (const auto& [answer, text] :
       {std::pair{"integer:7", "7"}, std::pair{"real:2.5", "2.5"}}) {
    SCOPED_TRACE(answer);
    const ScratchTree tree;
    tree.MakeDirectory(text);
    tree.MakeFile(std::string(text) + "\\e.tmp");
    const RunOutput run = RunWithoutArgument(answer, tree.root());
    EXPECT_EQ(run.output, RenameLine(std::string(text) + "\\e.tmp",
                                     std::string(text) + "\\0.tmp"));
    EXPECT_EQ(run.status, 0u);
  }
}

struct FailureCase {
  const char* answer;
  const char* kind;
  const char* message;
};

class LookupFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LookupFailureTest, EndsInTheFailureReport) {
  const FailureCase& c = GetParam();
  const RunOutput run = RunWithoutArgument(c.answer);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(CheckFailureReport(run.errors, c.kind, c.message), "");
  EXPECT_EQ(run.status, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupFailureTest,
    ::testing::Values(
        FailureCase{"null", "EVariantTypeCastError",
                    "Could not convert variant of type (Null) into type "
                    "(String)."},
        // Trailing blanks, control characters and periods go; the report
        // adds one period.
        FailureCase{"exception:Mail store offline.\t. \r\n", "EOleException",
                    "Mail store offline."},
        FailureCase{"exception:Disk C: failed . Retry", "EOleException",
                    "Disk C: failed . Retry."},
        FailureCase{"unknown-name", "EOleError",
                    "Method 'GetProperty' not supported by automation "
                    "object."}));

TEST_F(LookupTest, ExceptionWithoutDescriptionShowsTheTextForItsCode) {
  const RunOutput run = RunWithoutArgument("exception:");
  EXPECT_EQ(CheckFailureReport(run.errors, "EOleException", OleMessage(E_FAIL)),
            "");
  EXPECT_EQ(run.status, 1u);
}

TEST_F(LookupTest, UnregisteredServer) {
  const RegistrationEdit edit(kProgIdClass);
  edit.RemoveTree(kProgId);
  const HRESULT expected = CreationResult();
  EXPECT_EQ(expected, static_cast<HRESULT>(0x800401F3));
  const RunOutput run = RunWithoutArgument("string:C:\\");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(
      CheckFailureReport(run.errors, "EOleSysError", OleMessage(expected)), "");
  EXPECT_EQ(run.status, 1u);
}

// A class identifier of its own, registered for one test with an
// in-process server at `server`, and removed afterwards.
class FreshClass {
 public:
  explicit FreshClass(const std::string& server) {
    GUID guid;
    EXPECT_EQ(::CoCreateGuid(&guid), S_OK);
    wchar_t text[40];
    ::StringFromGUID2(guid, text, 40);
    id_.assign(text, text + std::wcslen(text));
    const std::string key = "CLSID\\" + id_ + "\\InprocServer32";
    EXPECT_EQ(::RegSetKeyValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ,
                                server.c_str(),
                                static_cast<DWORD>(server.size() + 1)),
              ERROR_SUCCESS);
  }
  ~FreshClass() {
    ::RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + id_).c_str());
  }
  FreshClass(const FreshClass&) = delete;
  FreshClass& operator=(const FreshClass&) = delete;

  const std::string& id() const { return id_; }

 private:
  std::string id_;
};

TEST_F(LookupTest, RegisteredServerThatIsMissing) {
  // The programmatic identifier is pointed at a class of the test's own, so
  // that nothing else a reused prefix holds for the test server's class
  // (another server, or the server's DLL still known to the system) can
  // answer for it.
  const FreshClass missing("C:\\nowhere\\missing_server.dll");
  const RegistrationEdit edit(kProgIdClass);
  edit.Set(missing.id());
  const HRESULT expected = CreationResult();
  EXPECT_TRUE(FAILED(expected));
  const RunOutput run = RunWithoutArgument("string:C:\\");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(
      CheckFailureReport(run.errors, "EOleSysError", OleMessage(expected)), "");
  EXPECT_EQ(run.status, 1u);
}

// Read with best fit, the mail directory "\x03a9store" would be "Ostore",
// another folder; it ends the run before anything is renamed.
TEST_F(LookupTest, MailDirectoryTheCodePageCannotSpell) {
  BOOL lost = FALSE;
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\x03a9", 1, nullptr, 0,
                        nullptr, &lost);
  ASSERT_TRUE(lost) << "needs an ANSI code page without an omega, such as "
                       "the test command's 1252";
  const ScratchTree tree;
  tree.MakeDirectory("Ostore");
  tree.MakeFile("Ostore\\4e12-7.imap");
  tree.MakeWideDirectory(L"\x03a9store");
  tree.MakeWideFile(L"\x03a9store\\4e12-7.imap");
  const RunOutput run =
      RunWithoutArgument("utf8:" + tree.root() + "\\\xce\xa9store");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(CheckFailureReport(
                run.errors, "EOleSysError",
                OleMessage(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION))),
            "");
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(tree.Entries(),
            (std::vector<std::string>{"?store\\", "?store\\4e12-7.imap",
                                      "Ostore\\", "Ostore\\4e12-7.imap"}));
}

}  // namespace
}  // namespace brackenwold::testing_support
