// The tool's export, import and the proxy settings.
#include "tool_fixture.h"

namespace kavri {
namespace test {
namespace {}  // namespace
}  // namespace test
}  // namespace kavri
