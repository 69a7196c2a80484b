// Tests link this stand-in for the platform's executable file name, so that
// a test can give the module a host directory of its own.
#ifndef KAVRI_TESTS_SUPPORT_HOST_EXECUTABLE_SEAM_H_
#define KAVRI_TESTS_SUPPORT_HOST_EXECUTABLE_SEAM_H_

#include <string>

namespace kavri {
namespace test {

// The file name the module will take for its executable's; "" makes the
// lookup fail.
void SetHostExecutableFileName(const std::string& fileName);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_HOST_EXECUTABLE_SEAM_H_
