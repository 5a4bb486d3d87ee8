/*
 * Tests for kvn::Debugger's trace. An inactive debugger writes nothing. An activated one appends
 * one line per entry to kvn_debug.log in the current folder, each line starting with the fixture's
 * fixed stamp and "| ". Entries from err are expected upper-cased after an "ERROR: " prefix. A
 * trace whose file cannot be opened is expected to drop entries without producing warnings.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "install/deployment.tool/util_debugger.h"

namespace {

namespace fs = std::filesystem;
using kvn_test::fixedStamp;
using kvn_test::readFile;

// The trace goes to the current folder: each test works in a folder of its own.
class DebugTrace : public kvn_test::EngineTest {
 protected:
  kvn_test::CurrentFolder current{temp.path()};
  // The fixture makes the test's temporary folder current, so every test reads its own trace at
  // this path.
  fs::path traceFile = temp / "kvn_debug.log";
};

TEST_F(DebugTrace, AnInactiveTraceTouchesNoFile) {
  const kvn::Debugger debugger = kvn::NewDebugger();
  EXPECT_FALSE(debugger.active);
  debugger.log("Driver: my");
  debugger.err("driver path does not exist");
  EXPECT_FALSE(fs::exists(traceFile));
}

TEST_F(DebugTrace, WritesOrdinaryAndErrorEntries) {
  kvn::Debugger debugger = kvn::NewDebugger();
  // The expected text shows that newlines inside an entry are written unchanged rather than split
  // or escaped.
  ASSERT_TRUE(debugger.activate().ok());
  debugger.log("Driver: my");
  debugger.log("Platform: x64");
  debugger.err("driver path does not exist");
  debugger.err("stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9");
  debugger.log("two\nlines");
  const std::string stamp = fixedStamp;
  EXPECT_EQ(readFile(traceFile), stamp + "| Driver: my\n" +                          //
                                     stamp + "| Platform: x64\n" +                   //
                                     stamp + "| ERROR: DRIVER PATH DOES NOT EXIST\n" +
                                     stamp + "| ERROR: STRASSE \xC3\x89T\xC3\x89\n" +  //
                                     stamp + "| two\nlines\n");
}

TEST_F(DebugTrace, AppendsToAnExistingTrace) {
  // Earlier content must stay in front, with the new entry appended after it.
  kvn_test::writeFile(traceFile, "earlier\n");
  kvn::Debugger debugger;
  debugger.activate();
  debugger.log("later");
  EXPECT_EQ(readFile(traceFile), "earlier\n" + std::string(fixedStamp) + "| later\n");
}

TEST_F(DebugTrace, ATraceThatCannotBeWrittenIsDroppedSilently) {
  // A folder at the trace's path stops the file from being opened for writing. Logging must then
  // lose entries quietly, leaving the folder as it is and adding no warnings.
  fs::create_directories(traceFile);
  kvn::Debugger debugger;
  debugger.activate();
  debugger.log("lost");
  debugger.err("lost too");
  EXPECT_TRUE(fs::is_directory(traceFile));
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
