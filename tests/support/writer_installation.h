// The installation in which the tests end writers on the way
// (crash_point_test at each system call, killed_writer_test at random
// moments), and what a writer ended at any point must leave of it, whatever
// it was doing.
#ifndef KAVRI_TESTS_SUPPORT_WRITER_INSTALLATION_H_
#define KAVRI_TESTS_SUPPORT_WRITER_INSTALLATION_H_

#include <string>
#include <vector>

#include "support/test_files.h"

namespace kavri {
namespace test {

// Below the host directory: ten accounts, 20001 to 20010 with flag and
// data, 20001 the oldest and the last account (as the operations of
// support/storage_operations.h need); the option of 20005, 1; Info.ini with
// the last account and the proxy settings, with no password.
void MakeWriterInstallation(const TempDirectory& host);

// The account file in whole records, no number twice; every key that
// Info.ini was made with still in it; and beside the data files at most
// the new file of an INI replacement.
void ExpectWholeAfterEndedWriter(const TempDirectory& host);

// The paths of the files below Config other than the installation's data
// files.
std::vector<std::string> LeftBeside(const TempDirectory& host);

}  // namespace test
}  // namespace kavri

#endif  // KAVRI_TESTS_SUPPORT_WRITER_INSTALLATION_H_
