// A component-like object with the three mix-ins and a logger, as the
// storage component has them, for the tests of the support services.
#ifndef KAVRI_TESTS_SERVICES_SUPPORT_HOST_H_
#define KAVRI_TESTS_SERVICES_SUPPORT_HOST_H_

#include "support/component_logger.h"
#include "support/file_support.h"
#include "support/format_support.h"
#include "support/ini_support.h"

namespace kavri {
namespace test {

class SupportHost : public CIniSupport<SupportHost>,
                    public CFileSupport<SupportHost>,
                    public CFormatSupport<SupportHost> {
 public:
  SupportHost() : logger_(4) {}
  ComponentLogger& Logger() { return logger_; }

 private:
  ComponentLogger logger_;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SERVICES_SUPPORT_HOST_H_
