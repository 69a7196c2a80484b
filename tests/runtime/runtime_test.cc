// The exports, the diagnostic output and the live registry, linked into the
// test program with a host executable of the test's choosing.
#include <gtest/gtest.h>

#include <string>

#include "kavri/exports.h"
#include "runtime/debug_out.h"
#include "runtime/live_component_registry.h"
#include "runtime/registry_file_path.h"
#include "support/debug_capture.h"
#include "support/host_executable_seam.h"
#include "support/probe_component.h"
#include "support/test_files.h"

namespace kavri {
namespace {

using test::DebugCapture;

// The path is read back through a buffer of kPathBufferSize and copied into a string, so the tests
// compare text and not pointers. The stored path is state of the whole program and outlives a
// test.
std::string CurrentRegistryFilePath() {
  char path[kPathBufferSize];
  ReadRegistryFilePath(path);
  return path;
}

// Keeps the separator at the end: "C:\Host\host.exe" gives "C:\Host\". Without a separator
// find_last_of returns npos, and npos + 1 wraps to 0, so the result is the empty text.
std::string HostDirectoryOf(const std::string& executable) {
  return executable.substr(0, executable.find_last_of("\\/") + 1);
}

// Gives the bare digits without "0x", which the expected texts add themselves. The case matters:
// the leak report prints lower case digits, the message about an unrecorded pointer upper case
// ones.
std::string PointerDigits(const void* pointer, bool upper) {
  return FormatPointer(pointer, upper).text;
}

// Puts the host executable's name into a temporary directory that holds a real kavri.ini, because
// a path given to SetDLLRegistry must exist to be stored. The name is shared by the whole program,
// so TearDown sets it back before the directory goes away.
class SetDLLRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetHostExecutableFileName(directory_.PathOf("host.exe"));
    existing_ = directory_.PathOf("kavri.ini");
    test::WriteFileBytes(existing_, "[LogDefault]\n");
  }
  void TearDown() override { test::SetHostExecutableFileName("C:\\Host\\host.exe"); }

  test::TempDirectory directory_;
  std::string existing_;
};

TEST_F(SetDLLRegistryTest, NullAndEmptyNameTheFileBesideTheHostExecutable) {
  // The cast gives both elements of the braced list one type; a plain nullptr beside "" would not
  // compile.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    // Clears what the round before stored, so the second round cannot pass on the first one's
    // result.
    StoreRegistryFilePath("");
    DebugCapture capture;
    EXPECT_EQ(0, SetDLLRegistry(path));
    EXPECT_EQ(HostDirectoryOf(directory_.PathOf("host.exe")) + "kavri.ini",
              CurrentRegistryFilePath());
    EXPECT_EQ("", capture.Text());
  }
}

TEST_F(SetDLLRegistryTest, ExecutableNameWithoutSeparatorOrUnknownGivesTheBareFileName) {
  // Both names have an empty directory part, so nothing is put in front of "kavri.ini".
  for (const char* executable : {"host.exe", ""}) {
    test::SetHostExecutableFileName(executable);
    EXPECT_EQ(0, SetDLLRegistry(nullptr));
    EXPECT_EQ("kavri.ini", CurrentRegistryFilePath());
  }
}

TEST_F(SetDLLRegistryTest, ExistingFileOrDirectoryIsStoredUnchanged) {
  DebugCapture capture;
  EXPECT_EQ(0, SetDLLRegistry(existing_.c_str()));
  EXPECT_EQ(existing_, CurrentRegistryFilePath());
  // A directory passes as well: the path has to exist, but need not be a regular file.
  EXPECT_EQ(0, SetDLLRegistry(directory_.Path().c_str()));
  EXPECT_EQ(directory_.Path(), CurrentRegistryFilePath());
  EXPECT_EQ("", capture.Text());
}

TEST_F(SetDLLRegistryTest, MissingFileIsReportedAndThePreviousPathStays) {
  SetDLLRegistry(existing_.c_str());
  std::string missing = directory_.PathOf("missing.ini");
  DebugCapture capture;
  // The answer is 0 for a refused path just as for a stored one, so the stored path and the
  // diagnostic text are what tell the two apart.
  EXPECT_EQ(0, SetDLLRegistry(missing.c_str()));
  EXPECT_EQ(existing_, CurrentRegistryFilePath());
  EXPECT_EQ(
      "Kavri[Error]:SetDLLRegistry Registry file not exist.\n"
      "Kavri[Error]:Registry file=" +
          missing + "\n",
      capture.Text());
}

TEST_F(SetDLLRegistryTest, PathThatDoesNotFitIsRefusedAndReported) {
  SetDLLRegistry(existing_.c_str());
  // This path does not exist either. That the report speaks of the length and not of a missing
  // file shows which of the two checks comes first.
  std::string longPath(260, 'x');
  DebugCapture capture;
  EXPECT_EQ(0, SetDLLRegistry(longPath.c_str()));
  EXPECT_EQ(existing_, CurrentRegistryFilePath());
  EXPECT_EQ(
      "Kavri[Error]:SetDLLRegistry Registry file path too long.\n"
      "Kavri[Error]:Registry file=" +
          longPath + "\n",
      capture.Text());

  // A host directory so long that "kavri.ini" no longer fits behind it.
  std::string deepDirectory = "C:\\" + std::string(248, 'd') + "\\";
  // The executable's path has 3 + 248 + 1 + 5 = 257 characters and is still read; the directory's
  // 252 and the 9 of "kavri.ini" make 261, which is refused. The report names the directory alone.
  test::SetHostExecutableFileName(deepDirectory + "h.exe");
  DebugCapture defaultCapture;
  EXPECT_EQ(0, SetDLLRegistry(nullptr));
  EXPECT_EQ(existing_, CurrentRegistryFilePath());
  EXPECT_EQ(
      "Kavri[Error]:SetDLLRegistry Registry file path too long.\n"
      "Kavri[Error]:Registry file=" +
          deepDirectory + "\n",
      defaultCapture.Text());

  // An executable's path that does not fit at all: refused too, never taken
  // for a bare "kavri.ini" in whatever directory is current.
  test::SetHostExecutableFileName("C:\\" + std::string(300, 'e') + "\\h.exe");
  // A capture of its own keeps the earlier reports out of the comparison. With no directory read,
  // the message carries a fixed text in its place.
  DebugCapture unfitCapture;
  EXPECT_EQ(0, SetDLLRegistry(nullptr));
  EXPECT_EQ(existing_, CurrentRegistryFilePath());
  EXPECT_EQ(
      "Kavri[Error]:SetDLLRegistry Registry file path too long.\n"
      "Kavri[Error]:Registry file=(the host executable's directory)\n",
      unfitCapture.Text());
}

TEST(DebugOutTest, SendsTheTextAsItIsCutTo1023Characters) {
  DebugCapture capture;
  DebugOut("%s", "no newline added");
  EXPECT_EQ("no newline added", capture.Text());

  std::string longText(1500, 'a');
  // Index 1022 is the last character that is kept. A cut one character earlier would lose the 'z',
  // a cut one later would add an 'a' behind it.
  longText[1022] = 'z';
  DebugCapture longCapture;
  DebugOut("%s", longText.c_str());
  EXPECT_EQ(longText.substr(0, 1023), longCapture.Text());
}

TEST(CreateComponentTest, UnknownComponentIdIsReportedWithSignedAndUnsignedNumbers) {
  struct Case {
    int32_t componentId;
    uint32_t creatorId;
    const char* numbers;
  };
  // The last row gives both numbers the same 32 bits, so a component number printed as unsigned,
  // or a creator number printed as signed, would show. Zero gets the same report as any other
  // unknown number.
  const Case cases[] = {
      {5, 7, "ComponentID=5 CreatorID=7"},
      {0, 0, "ComponentID=0 CreatorID=0"},
      {-1, 4294967295u, "ComponentID=-1 CreatorID=4294967295"},
  };
  for (const Case& c : cases) {
    DebugCapture capture;
    EXPECT_EQ(nullptr, CreateComponent(c.componentId, c.creatorId));
    EXPECT_EQ(std::string("Kavri[Error]: Can't find the factory method of Component\n"
                          "Kavri[Error]: ") +
                  c.numbers,
              capture.Text());
  }
}

TEST(CreateComponentTest, FactoryReturningNullIsReportedAndNothingRecorded) {
  DebugCapture capture;
  EXPECT_EQ(nullptr, CreateComponent(test::kFailingComponentID, 12));
  EXPECT_EQ(
      "Kavri[Error]:CreateComponent method return NULL.\n"
      "Kavri[Error]: ComponentID=10 CreatorID=12",
      capture.Text());
  // The report is empty when no component is recorded at all. This therefore also relies on
  // earlier tests having released theirs, as the registry is shared by the whole program.
  DebugCapture report;
  ReportLeakedComponents();
  EXPECT_EQ("", report.Text());
}

TEST(CreateComponentTest, EveryCallMakesANewRecordedComponentThatReleaseRemoves) {
  IComponent* first = CreateComponent(test::kProbeComponentID, 1);
  IComponent* second = CreateComponent(test::kProbeComponentID, 2);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(test::kProbeComponentID, first->GetComponentID());
  EXPECT_EQ(test::kProbeComponentConstant, first->GetComponentConstant());
  {
    // The count covers the whole registry, so a component left over from another test would make
    // it 3. The inner block ends this capture before the next one starts.
    DebugCapture report;
    ReportLeakedComponents();
    EXPECT_NE(std::string::npos, report.Text().find("Count:2\n"));
  }
  first->Release();
  {
    DebugCapture report;
    ReportLeakedComponents();
    std::string text = report.Text();
    EXPECT_NE(std::string::npos, text.find("Count:1\n"));
    // The line break behind the digits makes the match cover the whole pointer. Creator 2 shows
    // that the second component's record is the one that stayed.
    EXPECT_NE(std::string::npos,
              text.find("CreatorID:0x00000002 Pointer:0x" + PointerDigits(second, false) + "\n"));
  }
  // Removing a pointer that has no record prints an error, so silence here means that the record
  // was found.
  DebugCapture releaseLines;
  second->Release();
  EXPECT_EQ("", releaseLines.Text());
}

TEST(LiveComponentRegistryTest, ReportListsRecordsInAscendingAddressOrder) {
  // The registry never calls its components, so any addresses serve.
  IComponent* const high = reinterpret_cast<IComponent*>(static_cast<uintptr_t>(0xC000));
  // The higher address is recorded first, so a report in order of insertion would fail.
  IComponent* const low = reinterpret_cast<IComponent*>(static_cast<uintptr_t>(0x1000));
  RecordLiveComponent(high, 4, 7);
  // Had this first record stayed, the report would show 0xfffffffe; the -1 that replaces it shows
  // as 0xffffffff, and the count stays at 2.
  RecordLiveComponent(low, -2, 0xFFFFFFFFu);
  RecordLiveComponent(low, -1, 0xFFFFFFFFu);  // same key: overwritten

  DebugCapture capture;
  ReportLeakedComponents();
  const std::string rule =
      "Kavri[Error]:=================================================================\n";
  EXPECT_EQ(rule + "Kavri[Error]:Found leak Kavri components. Count:2\n" +
                "Kavri[Error]:ComponentID:0xffffffff CreatorID:0xffffffff Pointer:0x" +
                PointerDigits(low, false) + "\n" +
                "Kavri[Error]:ComponentID:0x00000004 CreatorID:0x00000007 Pointer:0x" +
                PointerDigits(high, false) + "\n" + rule,
            capture.Text());
  // These addresses have no object behind them, so they are taken out by hand and not released.
  // Left in, they would appear in the leak reports of later tests.
  RemoveLiveComponent(high);
  RemoveLiveComponent(low);
}

TEST(LiveComponentRegistryTest, RemovingAnUnrecordedPointerIsReportedAndKeepsTheOthers) {
  IComponent* const kept = reinterpret_cast<IComponent*>(static_cast<uintptr_t>(0x2000));
  // Seven hex digits, letters among them, show both the upper case and the padding: with 8-byte
  // pointers nine zeros come first.
  IComponent* const stranger = reinterpret_cast<IComponent*>(static_cast<uintptr_t>(0xABCDEF0));
  RecordLiveComponent(kept, 4, 1);
  {
    DebugCapture capture;
    RemoveLiveComponent(stranger);
    EXPECT_EQ(
        "Kavri[Error]: To remove a component not exist\n"
        "Kavri[Error]: IComponent* = 0x" +
            PointerDigits(stranger, true) + "\n",
        capture.Text());
  }
  EXPECT_EQ(2 * sizeof(void*), PointerDigits(stranger, true).size());
  EXPECT_EQ(std::string(2 * sizeof(void*) - 7, '0') + "ABCDEF0", PointerDigits(stranger, true));
  DebugCapture report;
  ReportLeakedComponents();
  EXPECT_NE(std::string::npos, report.Text().find("Count:1\n"));
  RemoveLiveComponent(kept);
}

}  // namespace
}  // namespace kavri
