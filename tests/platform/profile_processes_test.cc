// The INI write with writers in several processes: no write loses another's
// key, and a writer killed in the middle of its writes, or one that runs out
// of disk space, leaves the file whole. The writers are this program again
// (tests/support/child_process.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/fault_seam.h"
#include "support/test_files.h"

namespace kavri {
namespace {

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  return parts;
}

// In a child: "path|prefix|keys|rounds" sets the keys prefix0.. of section
// [p] to 1, 2, .. rounds; "path|until-killed" counts [s] k up from its value
// until the process is killed (or ten seconds have passed, should the parent
// be gone).
TEST(ProfileWriterChild, Writes) {
  const std::vector<std::string> task = Split(test::ChildInstructions());
  if (task.empty()) GTEST_SKIP() << "runs as a child of the other tests";
  const char* path = task[0].c_str();
  if (task.size() == 2 && task[1] == "until-killed") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (uint32_t round = platform::ReadProfileInt("s", "k", 0, path) + 1;
         std::chrono::steady_clock::now() < end; ++round) {
      ASSERT_TRUE(
          platform::WriteProfileValue("s", "k", std::to_string(round).c_str(), path).IsOk());
    }
    return;
  }
  ASSERT_EQ(4u, task.size());
  const int keys = std::stoi(task[2]);
  const int rounds = std::stoi(task[3]);
  for (int round = 1; round <= rounds; ++round) {
    for (int k = 0; k < keys; ++k) {
      const std::string key = task[1] + std::to_string(k);
      ASSERT_TRUE(platform::WriteProfileValue("p", key.c_str(), std::to_string(round).c_str(), path)
                      .IsOk());
    }
  }
}

constexpr char kWriter[] = "ProfileWriterChild.Writes";

TEST(ProfileProcessesTest, NoWriterLosesAnothersKey) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("shared.ini");
  constexpr int kWriters = 3;
  constexpr int kKeys = 4;
  constexpr int kRounds = 15;
  std::vector<std::unique_ptr<test::ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<test::ChildProcess>(
        kWriter, path + "|w" + std::to_string(w) + "k|" + std::to_string(kKeys) + "|" +
                     std::to_string(kRounds)));
  }
  for (auto& writer : writers) EXPECT_EQ(0, writer->Wait());
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      EXPECT_EQ(static_cast<uint32_t>(kRounds),
                platform::ReadProfileInt("p", key.c_str(), -1, path.c_str()))
          << key;
    }
  }
}

// The names in a directory.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A file large enough that a write takes a while, with k at the end of [s].
std::string FileWith(const std::string& value) {
  std::string text = "[s]\r\n";
  for (int i = 0; i < 2000; ++i) {
    text += "pad" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  }
  return text + "k=" + value + "\r\n";
}

TEST(ProfileProcessesTest, AKilledWriterLeavesTheFileWhole) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("profile.ini");
  test::WriteFileBytes(path, FileWith("0"));
  std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  uint32_t last = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::ChildProcess writer(kWriter, path + "|until-killed");
    // Let it get its first write done, then kill it at some point of a
    // later one. A process starts in milliseconds natively and in seconds on
    // an emulated machine: the bound only ends a writer that never writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (platform::ReadProfileInt("s", "k", 0, path.c_str()) == last &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 20000));
    writer.Kill();
    EXPECT_NE(0, writer.Wait());

    const uint32_t value = platform::ReadProfileInt("s", "k", 0, path.c_str());
    EXPECT_GT(value, last) << "the writer got no write done";
    EXPECT_EQ(FileWith(std::to_string(value)), test::ReadFileBytes(path));
    last = value;
    // Beside the file at most the new file of the killed write, under a
    // name that no reader takes for the file.
    for (const std::string& name : Names(directory.Path())) {
      EXPECT_TRUE(name == "profile.ini" || name == test::ReplacementFileName(path)) << name;
    }
  }
  // The killed writers' locks went with them, and the next write clears
  // what they left.
  EXPECT_TRUE(platform::WriteProfileValue("s", "k", "done", path.c_str()).IsOk());
  EXPECT_EQ(FileWith("done"), test::ReadFileBytes(path));
  EXPECT_EQ(std::vector<std::string>{"profile.ini"}, Names(directory.Path()));
}

bool IsWrite(const std::string& call) {
  return call == "write" || call == "pwrite" || call == "WriteFile";
}

// Each write of the new file meets a full disk in turn: the old file stays
// as it was, and nothing is left beside it.
TEST(ProfileFullDiskTest, AWriteThatRunsOutOfSpaceLeavesTheOldFile) {
  test::TempDirectory directory;
  const std::string path = directory.PathOf("profile.ini");
  const std::string before = FileWith("0");
  test::WriteFileBytes(path, before);
  test::FaultSeam seam;
  ASSERT_TRUE(platform::WriteProfileValue("s", "k", "1", path.c_str()).IsOk());
  const std::vector<std::string> calls = seam.Calls();
  ASSERT_NE(calls.end(), std::find_if(calls.begin(), calls.end(), IsWrite)) << "nothing written";
  for (size_t index = 0; index < calls.size(); ++index) {
    if (!IsWrite(calls[index])) continue;
    for (test::Fault fault : {test::Fault::kNoSpace, test::Fault::kShortWrite}) {
      SCOPED_TRACE(std::string(test::FaultName(fault)) + " at call " + std::to_string(index) +
                   " (" + calls[index] + ")");
      test::WriteFileBytes(path, before);
      seam.Reset();
      seam.FailCall(index, fault);
      EXPECT_FALSE(platform::WriteProfileValue("s", "k", "2", path.c_str()).IsOk());
      EXPECT_EQ(before, test::ReadFileBytes(path));
      EXPECT_EQ(std::vector<std::string>{"profile.ini"}, Names(directory.Path()));
    }
  }
}

}  // namespace
}  // namespace kavri
