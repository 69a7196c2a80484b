// The host directory that the storage benchmarks share, named to the module
// once through the tests' stand-in for the executable's name, before any
// component is made; each benchmark writes the files it needs into it.
#ifndef KAVRI_BENCH_INSTALLATION_H_
#define KAVRI_BENCH_INSTALLATION_H_

#include <cstdint>
#include <string>

#include "bench_files.h"
#include "kavri/client_storage.h"

namespace kavri {
namespace bench {

// The saved accounts of the usual installation: ten, numbered from
// kFirstUin, the newest one the account used last.
constexpr uint32_t kFirstUin = 20000;
constexpr uint32_t kAccounts = 10;
constexpr uint32_t kLastUin = kFirstUin + kAccounts - 1;

// The ten accounts saved an hour apart, oldest first, as saves leave them:
// only the one saved last keeps its flag and data.
std::string TenAccounts();

class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& Path() const { return directory_.Path(); }

  // The usual installation: `accounts` as the account file, Info.ini with
  // kLastUin as the last account, and a Config.ini for each of the ten.
  void Reset(const std::string& accounts) const;

  // Config/Users/<uin>/Config.ini with the account's option.
  void WriteUserConfig(uint32_t uin) const;
  std::string UserDirectory(uint32_t uin) const;

 private:
  ScratchDirectory directory_;
};

// The incognito option the benchmarks give an account, in its Config.ini and
// in what they save.
int32_t Incognito(uint32_t uin);

// A Storage component made through the module's export, released at the end.
class Component {
 public:
  Component();
  ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  IClientStorage* operator->() const { return storage_; }
  bool IsValid() const { return storage_ != nullptr; }

 private:
  IClientStorage* storage_;
};

}  // namespace bench
}  // namespace kavri

#endif  // KAVRI_BENCH_INSTALLATION_H_
