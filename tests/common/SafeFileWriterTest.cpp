/*
 * Checks that replacing a file either puts the whole new content in place or leaves the old
 * content untouched, with no scratch file left behind. Each fixture test works in its own
 * temporary directory and injects write failures through a replaceable write function, which is
 * shared state and has to be reset after use. The last test needs no such function: it fills a
 * small real file system.
 */
#include "SafeFileWriter.h"

#include "FullDisk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Write failures as a full disk gives them, for the seam.
ssize_t failAtOnce(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
// Takes a few bytes, then the disk is full: the short write of a disk
// filling up under the writer.
ssize_t writeFewThenFail(int fd, const void* data, size_t length) {
    // Counts across calls, up to ten bytes in total. With the 36-byte text below, the first call
    // writes 10 and the second fails. The failing call sets the count back to 0, so the next use
    // starts afresh.
    static size_t written = 0;
    if (written >= 10) {
        written = 0;
        errno = ENOSPC;
        return -1;
    }
    const ssize_t n = ::write(fd, data, length < 10 - written ? length : 10 - written);
    written += static_cast<size_t>(n);
    return n;
}
ssize_t writeOneByteAtATime(int fd, const void* data, size_t length) { return ::write(fd, data, length ? 1 : 0); }

class SafeFileWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/safe-file.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "server_list.dat";
    }
    void TearDown() override {
        // Also covers a test that stopped at an ASSERT before its own reset; the next test would
        // otherwise inherit the failing function.
        SafeFileWriter::setWriteFunctionForTesting(nullptr);
        fs::remove_all(dir_);
    }
    bool onlyTheFileIsLeft() const {
        // Exactly one entry, and it is the target: a forgotten scratch file would make two.
        return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) == 1 && fs::exists(file_);
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(SafeFileWriterTest, ReplacesTheFileForTheOwnerAlone) {
    writeFile(file_, "old");
    // A usual umask of 022 would leave a file created with mode 0666 readable by everyone (0644).
    // The expected 0600 thus has to come from the writer. The mask belongs to the process, so it
    // is put back right after the call.
    const mode_t previous = umask(022);
    const std::string text(100000, 'x');
    // Not 0, so the check below proves that success also sets the error.
    int error = -1;
    EXPECT_TRUE(SafeFileWriter::replace(file_.c_str(), text.data(), text.size(), &error));
    umask(previous);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readFile(file_), text);
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(onlyTheFileIsLeft());
}

TEST_F(SafeFileWriterTest, AFailedWriteKeepsTheOldFile) {
    struct Case {
        const char* name;
        SafeFileWriter::WriteFunction write;
        bool succeeds;
    };
    // A short write alone is not a failure: with one byte per call the writer has to carry on for
    // all 36 bytes, and only an error return makes it give up.
    const Case cases[] = {
        {"fails at once", failAtOnce, false},
        {"fails after a short write", writeFewThenFail, false},
        {"short writes that go on", writeOneByteAtATime, true},
    };
    for (const Case& c : cases) {
        writeFile(file_, "the old history");
        SafeFileWriter::setWriteFunctionForTesting(c.write);
        const std::string text = "a new history, longer than ten bytes";
        int error = 0;
        EXPECT_EQ(SafeFileWriter::replace(file_.c_str(), text.data(), text.size(), &error), c.succeeds) << c.name;
        // Back to the real function before the next round and its checks.
        SafeFileWriter::setWriteFunctionForTesting(nullptr);
        EXPECT_EQ(readFile(file_), c.succeeds ? text : "the old history") << c.name;
        EXPECT_EQ(error, c.succeeds ? 0 : ENOSPC) << c.name;
        EXPECT_TRUE(onlyTheFileIsLeft()) << c.name;
    }
}

TEST_F(SafeFileWriterTest, APlantedLinkInTheScratchPlaceIsNotFollowed) {
    const fs::path elsewhere = dir_ / "elsewhere";
    writeFile(elsewhere, "not ours to change");
    // The link sits at the target's name plus ".new". A writer that opened it and followed it
    // would overwrite the other file.
    fs::create_symlink(elsewhere, dir_ / "server_list.dat.new");
    EXPECT_TRUE(SafeFileWriter::replace(file_.c_str(), "new", 3));
    EXPECT_EQ(readFile(file_), "new");
    EXPECT_EQ(readFile(elsewhere), "not ours to change");
}

TEST_F(SafeFileWriterTest, AWriterThatFailedCommitsNothing) {
    writeFile(file_, "old");
    SafeFileWriter writer;
    ASSERT_TRUE(writer.open(file_.c_str()));
    EXPECT_TRUE(writer.write("first part "));
    SafeFileWriter::setWriteFunctionForTesting(failAtOnce);
    EXPECT_FALSE(writer.write("second part"));
    SafeFileWriter::setWriteFunctionForTesting(nullptr);
    EXPECT_FALSE(writer.write("third part"));  // nothing after a failure
    EXPECT_FALSE(writer.commit());
    // The refused third write and the refused commit do not replace the error of the write that
    // failed first.
    EXPECT_EQ(writer.error(), ENOSPC);
    EXPECT_EQ(readFile(file_), "old");
    EXPECT_TRUE(onlyTheFileIsLeft());
}

// A real file system with no free block left.
TEST(SafeFileWriterOnAFullDisk, KeepsTheOldFile) {
    FullDisk disk;
    ASSERT_TRUE(disk.valid()) << "run in a private mount namespace as root";
    const fs::path file = fs::path(disk.path()) / "server_list.dat";
    // Written before the disk is filled, as afterwards there would be no block for the old
    // content.
    writeFile(file, "the old history");
    ASSERT_TRUE(disk.fill());
    const std::string text(8192, 'h');
    int error = 0;
    EXPECT_FALSE(SafeFileWriter::replace(file.c_str(), text.data(), text.size(), &error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(readFile(file), "the old history");
    // The failed attempt has to remove its scratch file, which would otherwise go on using space
    // on a full disk.
    EXPECT_FALSE(fs::exists(fs::path(disk.path()) / "server_list.dat.new"));
}

}  // namespace
