#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fifo_guard.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cvk-fileio-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(FileIoTest, RegularFilesAreReadAppendedAndReplaced) {
    EXPECT_TRUE(AppendToRegularFile(at("a"), "one\n", LinkRule::kRefuse));  // created
    EXPECT_TRUE(AppendToRegularFile(at("a"), "two\n", LinkRule::kRefuse));
    std::string text;
    ASSERT_TRUE(ReadRegularFile(at("a"), text));
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_TRUE(WriteRegularFile(at("a"), "3", LinkRule::kRefuse));  // cut to the new length
    ASSERT_TRUE(ReadRegularFile(at("a"), text));
    EXPECT_EQ(text, "3");
    EXPECT_EQ(fs::status(at("a")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_FALSE(ReadRegularFile(at("missing"), text));
}

// No helper waits on a FIFO, whichever way it opens it; a FIFO, a device
// or a folder is refused with EINVAL and left as it is.
TEST_F(FileIoTest, SpecialFilesAreRefusedWithoutWaiting) {
    ASSERT_TRUE(test::MakeFifo(at("fifo")));
    fs::create_directory(at("folder"));
    for (const std::string& path : {at("fifo"), at("folder"), std::string("/dev/null")}) {
        std::string text = "kept";
        int errors[3] = {};
        EXPECT_EQ(test::TimesBlockedOnFifo(
                      at("fifo"),
                      [&] {
                          EXPECT_FALSE(ReadRegularFile(path, text));
                          errors[0] = errno;
                          EXPECT_FALSE(AppendToRegularFile(path, "x", LinkRule::kFollow));
                          errors[1] = errno;
                          EXPECT_FALSE(WriteRegularFile(path, "x", LinkRule::kRefuse));
                          errors[2] = errno;
                      }),
                  0)
            << path;
        EXPECT_EQ(text, "kept");
        if (path != at("folder")) {  // a folder refuses a write open with EISDIR
            for (int e : errors) EXPECT_EQ(FileErrorText(e), "not a regular file") << path;
        }
    }
    EXPECT_TRUE(fs::is_fifo(at("fifo")));
}

// Where links are refused, a link to a file or a dangling one is neither
// written through nor created; where they are followed, the target is used.
TEST_F(FileIoTest, LinksAreRefusedOrFollowedAsAsked) {
    std::ofstream(at("target")) << "mine";
    fs::create_symlink(at("target"), at("link"));
    fs::create_symlink(at("absent"), at("dangling"));
    EXPECT_FALSE(AppendToRegularFile(at("link"), "x", LinkRule::kRefuse));
    EXPECT_EQ(FileErrorText(errno), "is a symbolic link");
    EXPECT_FALSE(WriteRegularFile(at("link"), "x", LinkRule::kRefuse));
    EXPECT_FALSE(AppendToRegularFile(at("dangling"), "x", LinkRule::kRefuse));
    EXPECT_FALSE(WriteRegularFile(at("dangling"), "x", LinkRule::kRefuse));
    EXPECT_FALSE(fs::exists(at("absent")));
    std::string text;
    ASSERT_TRUE(ReadRegularFile(at("target"), text));
    EXPECT_EQ(text, "mine");

    EXPECT_TRUE(AppendToRegularFile(at("link"), "+", LinkRule::kFollow));
    ASSERT_TRUE(ReadRegularFile(at("link"), text));
    EXPECT_EQ(text, "mine+");
}

}  // namespace
}  // namespace cvk
