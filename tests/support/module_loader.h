// Loads a build of the module the way a host does, by its file beside the
// running program, and looks its exports up by name.
#ifndef KAVRI_TESTS_SUPPORT_MODULE_LOADER_H_
#define KAVRI_TESTS_SUPPORT_MODULE_LOADER_H_

#include <string>

namespace kavri {
namespace test {

// The file name of a module called `name` on this system (libNAME.so,
// NAME.dll).
std::string ModuleFileName(const std::string& name);

// The directory of the running program, without a trailing separator.
std::string ProgramDirectory();

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Find(const char* exportName) const;

  // Unloads the module; true when the system no longer has it in the
  // process afterwards.
  bool Unload();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_MODULE_LOADER_H_
