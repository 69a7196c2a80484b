// The storage operations that the tests which run every operation go
// through: failing each of its system calls (fault_injection_test), ending
// the process at each of them (crash_point_test) and counting them against
// the floor (system_call_count_test). Each is a name and a call of the
// Storage component, written against an installation of ten saved accounts,
// 20001 to 20010, of which 20001 is the oldest and the last account, and
// with no account 30001.
#ifndef KAVRI_TESTS_SUPPORT_STORAGE_OPERATIONS_H_
#define KAVRI_TESTS_SUPPORT_STORAGE_OPERATIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kavri/client_storage.h"

namespace kavri {
namespace test {

// The last account of the installation the operations are written against.
constexpr uint32_t kOperationsLastAccount = 20001;

struct StorageOperation {
  const char* name;
  bool writes;  // false: it only reads, and leaves every file as it was
  bool strips;  // a save: it strips flag and data from the other records first
  // A listing: an account's option that cannot be read is 0 for that
  // account, and the listing still answers 1.
  bool readsOptions;
  // "section/key=value" that the operation writes on its way: an eviction
  // forgets the last account when it was the one evicted.
  const char* onTheWay;
  // Calls the component and gives its answer; what it gave back beyond
  // the answer goes into `result` as a text (Describe), so that two runs
  // can be held to each other.
  int32_t (*run)(IClientStorage* storage, std::string* result);
};

// Every operation, the reads first.
const std::vector<StorageOperation>& StorageOperations();

// What the operations that write pass, for a test that makes the same
// requests another way (the floors): the saved account that is not the last
// (20005), its option 0, with a flag and data that tell its record from a
// stripped one; the new account (30001); settings that differ from an
// installation's in every key and in the password.
AccountInfo SavedAccount();
AccountInfo NewAccount();
ProxySettings OtherProxySettings();

// A listing's entries as "uin/save time/option/flag ", in list order.
std::string Describe(const AccountList& list);
// Every field, '/' between them.
std::string Describe(const ProxySettings& settings);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_STORAGE_OPERATIONS_H_
