// The files of an installation as a test sees them, and the check that a
// failed or interrupted operation left each of them with its old contents
// or its new ones.
#ifndef KAVRI_TESTS_STORAGE_INSTALLATION_FILES_H_
#define KAVRI_TESTS_STORAGE_INSTALLATION_FILES_H_

#include <map>
#include <string>

namespace kavri {
namespace test {

// The files below a directory, by relative path (with '/'); a directory
// stands as itself with no bytes and a trailing '/'.
using Files = std::map<std::string, std::string>;

Files Snapshot(const std::string& root);

// Makes Config below the root hold exactly the files.
void Restore(const std::string& root, const Files& files);

// The same files with the same contents; INI files the same key by key, so
// that a password protected anew (with a new random nonce) is the same.
bool SameFiles(const Files& left, const Files& right);

// Expects that each file of `now` holds, record by record (the account file)
// or key by key (INI files), what it held before (`old`) or after a run that
// did not fail (`fresh`). `strips`: a save, which strips flag and data from
// the other records first. `onTheWay`: "section/key=value" that the
// operation writes on its way. `mayLeaveTemporary`: a run that could not
// clean up.
void ExpectOldOrNew(const Files& old, const Files& now, const Files& fresh, bool mayLeaveTemporary,
                    bool strips, const std::string& onTheWay);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_STORAGE_INSTALLATION_FILES_H_
