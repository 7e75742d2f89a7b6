// Why a port did not open: the errno values the hosts give a reason for, and
// the group file that tells whether the user only has to log in again.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "serial/open_failure.h"
#include "tests/support/temp_folder.h"

namespace {

using tarnik::test_support::TempFolder;

// One row of the table below: an errno value and the reason it must be turned into.
struct ClassifyCase {
  int error;
  OpenFailure failure;
};

TEST(OpenFailureOf, TheCommonErrnoValues) {
  // Only the first row names its type; the list's element type is deduced from it, and the bare
  // braces after it are then converted to that type.
  for (const ClassifyCase c : {ClassifyCase{0, OpenFailure::kNone},
                               {ENOENT, OpenFailure::kNoDevice},
                               {ENODEV, OpenFailure::kNoDevice},
                               {ENXIO, OpenFailure::kNoDevice},
                               {EACCES, OpenFailure::kPermission},
                               {EPERM, OpenFailure::kPermission},
                               {EBUSY, OpenFailure::kBusy},
                               {EIO, OpenFailure::kNoHardware},
                               {ENOTTY, OpenFailure::kOther}}) {
    EXPECT_EQ(ClassifyOpenError(c.error), c.failure) << c.error;
  }
}

TEST(GroupFile, ListsAUserOnlyAsAMemberOfThatGroup) {
  TempFolder dir("tarnik-group-file");
  const std::string file = dir.File("group");
  // The temporary stream is destroyed at the end of this statement, which writes the text out and
  // closes the file before the lookups read it.
  std::ofstream(file) << "root:x:0:\ndialout:x:20:anna,boris\nplugdev:x:46:vera\n"
                         "broken line\nusers:x:100:\n";
  EXPECT_TRUE(GroupFileListsUser(file, "dialout", "anna"));
  EXPECT_TRUE(GroupFileListsUser(file, "dialout", "boris"));
  // vera is in the file, but under plugdev only.
  EXPECT_FALSE(GroupFileListsUser(file, "dialout", "vera"));
  // A prefix of a member's name, anna, must not count as that member.
  EXPECT_FALSE(GroupFileListsUser(file, "dialout", "ann"));
  EXPECT_FALSE(GroupFileListsUser(file, "dialout", ""));
  // This file was never created: the answer is a plain no.
  EXPECT_FALSE(GroupFileListsUser(dir.File("none"), "dialout", "anna"));
}

}  // namespace
