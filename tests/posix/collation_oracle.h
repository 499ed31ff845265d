#ifndef BRACKENWOLD_TESTS_POSIX_COLLATION_ORACLE_H_
#define BRACKENWOLD_TESTS_POSIX_COLLATION_ORACLE_H_

#include <string>

// The locale's own view of names, computed directly from the C library, that
// the listing's sort keys are held to: the tests and the fuzzer judge them by
// the same oracle.
namespace brackenwold::testing_support {

// The name as the locale in force collates it: ASCII letters lowered in a
// multi-byte locale, every byte through tolower in a single-byte one.
std::string Lowered(std::string name);

// The strxfrm form of `text` under the locale in force.
std::string StrxfrmForm(const std::string& text);

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_COLLATION_ORACLE_H_
