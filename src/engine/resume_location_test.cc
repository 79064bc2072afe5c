/*
 * Checks that the documents folder is taken from XDG_DOCUMENTS_DIR with a trailing '/' added, and
 * that the default resume file and its staging file, both named from the application title, sit in
 * a subfolder of that title.
 */
#include "src/engine/resume_location.h"

#include <gtest/gtest.h>

#include <string>

#include "src/bootstrap/globals.h"
#include "tests/support/scoped_env.h"

namespace vespar {
namespace {

using testing::ScopedEnv;

TEST(ResumeLocationTest, DocumentsFolderAndTitle) {
  ScopedEnv documents("XDG_DOCUMENTS_DIR", "/home/p/\xEB\xAC\xB8\xEC\x84\x9C");
  EXPECT_EQ("/home/p/\xEB\xAC\xB8\xEC\x84\x9C/", GetDocumentsFolder());

  std::u16string saved = ApplicationTitle;
  ApplicationTitle = u"Vespar Downloader";
  ResumeLocation l = DefaultResumeLocation();
  ApplicationTitle = saved;
  EXPECT_EQ("/home/p/\xEB\xAC\xB8\xEC\x84\x9C/Vespar Downloader/Vespar Downloader.qzx",
            l.file);
  EXPECT_EQ("/home/p/\xEB\xAC\xB8\xEC\x84\x9C/Vespar Downloader/Vespar Downloader.tmp",
            l.staging);
}

}  // namespace
}  // namespace vespar
