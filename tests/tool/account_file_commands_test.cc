// The tool's check, repair and inspect on damaged and large account files.
#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {}  // namespace
}  // namespace test
}  // namespace kavri
