/*
 * Holds one table of storage calls, each a lambda that builds its request, calls the component and
 * returns the answer unchanged. The reads also turn what they were given into text, while the
 * writes leave the result text alone and take their requests from the functions above the table or
 * from the last account's number.
 */
#include "support/storage_operations.h"

#include <cstring>
#include <sstream>

#include "storage/storage_fixture.h"

namespace kavri {
namespace test {

// Each entry ends in a space, the last one too, and a list whose Count is 0 gives an empty text.
std::string Describe(const AccountList& list) {
  std::ostringstream out;
  for (uint32_t i = 0; i < list.Count; ++i) {
    out << list.Entries[i].Uin << "/" << list.Entries[i].SaveTime << "/" << list.Entries[i].IfIncog
        << "/" << list.Entries[i].AccountFlag << " ";
  }
  return out.str();
}

std::string Describe(const ProxySettings& settings) {
  std::ostringstream out;
  out << settings.IfUseProxy << "/" << settings.ProxyType << "/" << settings.ProxyPort << "/"
      << settings.ProxyIP << "/" << settings.ProxyUserName << "/" << settings.ProxyUserPwd << "/"
      << settings.ProxyDomain;
  return out.str();
}

AccountInfo SavedAccount() { return Account(20005, 0, 9, "saved again"); }

AccountInfo NewAccount() { return Account(30001, 0, 3, "new"); }

ProxySettings OtherProxySettings() {
  // IfUseProxy is not assigned below and stays 0 from this initialiser.
  ProxySettings settings = {};
  settings.Size = sizeof(ProxySettings);
  settings.ProxyType = 1;
  settings.ProxyPort = 8080;
  strcpy(settings.ProxyIP, "10.0.0.2");
  strcpy(settings.ProxyUserName, "other");
  strcpy(settings.ProxyUserPwd, "other secret");
  strcpy(settings.ProxyDomain, "other corp");
  return settings;
}

const std::vector<StorageOperation>& StorageOperations() {
  // Built on the first call and kept, so the reference stays good between calls. A row's values
  // follow the order of StorageOperation's fields: the first row's false, false, true mean that it
  // writes nothing, strips nothing and reads options.
  static const std::vector<StorageOperation> operations = {
      {"GetAccountList", false, false, true, "",
       [](IClientStorage* storage, std::string* result) {
         // Zeroed first: if the call fails without filling the list, Count is 0 and the text is
         // empty rather than made of stray memory.
         AccountList list = {};
         const int32_t answer = storage->GetAccountList(&list);
         *result = Describe(list);
         return answer;
       }},
      {"GetLastUin", false, false, false, "",
       [](IClientStorage* storage, std::string* result) {
         uint32_t uin = 0;
         const int32_t answer = storage->GetLastUin(&uin);
         *result = std::to_string(uin);
         return answer;
       }},
      {"GetProxySettings", false, false, false, "",
       [](IClientStorage* storage, std::string* result) {
         ProxySettings settings = {};
         const int32_t answer = storage->GetProxySettings(&settings);
         *result = Describe(settings);
         return answer;
       }},
      // A directory without an option is made; an option other than 0 is
      // replaced.
      {"SaveAccount of a saved account that is not the last: the last account changes", true, true,
       false, "",
       [](IClientStorage* storage, std::string*) {
         const AccountInfo info = SavedAccount();
         return storage->SaveAccount(&info);
       }},
      {"SaveAccount of a new account, evicting the oldest, which is the last account", true, true,
       false, "Public/LastVexaUin=0",
       [](IClientStorage* storage, std::string*) {
         // 30001 is not among the ten saved accounts, so this save has to make room. The account
         // that goes, 20001, is also the last account, which is why the row names
         // "Public/LastVexaUin=0" as written on the way.
         const AccountInfo info = NewAccount();
         return storage->SaveAccount(&info);
       }},
      {"RemoveAccount of the last account", true, false, false, "",
       [](IClientStorage* storage, std::string*) {
         // A removal is no save, so the row's second flag, strips, is false although it writes;
         // the same holds for the proxy settings below.
         return storage->RemoveAccount(kOperationsLastAccount);
       }},
      {"SaveProxySettings of other settings and password", true, false, false, "",
       [](IClientStorage* storage, std::string*) {
         const ProxySettings settings = OtherProxySettings();
         return storage->SaveProxySettings(&settings);
       }},
  };
  return operations;
}

}  // namespace test
}  // namespace kavri
