// The files of the Storage component, relative to the host directory.
#ifndef KAVRI_STORAGE_STORAGE_FILES_H_
#define KAVRI_STORAGE_STORAGE_FILES_H_

namespace kavri {

constexpr char kConfigDirectoryName[] = "Config";
constexpr char kAccountFileName[] = "Config\\Account.cfg";
constexpr char kInfoFileName[] = "Config\\Info.ini";
constexpr char kUsersDirectoryName[] = "Config\\Users";
constexpr char kUserConfigFileName[] = "Config.ini";

}  // namespace kavri

#endif  // KAVRI_STORAGE_STORAGE_FILES_H_
