/*
 * Tests path splitting, a growing string list, and the finder that turns a requested file name
 * into files that exist. The fixture builds a real folder tree under the temporary folder for each
 * test and removes it afterwards. Candidates walks a finder from init through isExist, getFullPath
 * and findNext, and returns paths relative to that tree. The last test compares finders with and
 * without a shared folder cache.
 */
#include "base/file_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace cvk {
namespace {

namespace fs = std::filesystem;

TEST(PathProcedures, Table) {
    // Positions count from 1, so 0 can mean that there is no separator. Both slash kinds count,
    // and the last one here is character 11.
    EXPECT_EQ(LastPathSeparator("C:/songs\\a/b.wav"), 11);
    EXPECT_EQ(GetFolderName("C:/songs\\a/b.wav"), "C:/songs\\a/");
    EXPECT_EQ(GetFolderName("b.wav"), "");
    EXPECT_EQ(LastPathSeparator("b.wav"), 0);
    EXPECT_EQ(GetExtension("C:/songs\\a/b.wav"), "wav");
    // The only dot lies before the last separator and belongs to the folder, so the file has no
    // extension.
    EXPECT_EQ(GetExtension("C:\\my.songs\\kick"), "");
    EXPECT_EQ(GetExtension("x.Bme"), "Bme");
    EXPECT_EQ(GetExtension("kick."), "");
}

TEST(StringVector, GrowthAndBounds) {
    clsStringVector v;
    EXPECT_EQ(v.capacity(), 16);
    // Seventeen items still report a capacity of 16; the eighteenth doubles it to 32. Capacity is
    // therefore not the number of items that fit.
    for (int i = 0; i < 17; ++i) v.push_back("t" + std::to_string(i));
    EXPECT_EQ(v.capacity(), 16);
    v.push_back("t17");
    EXPECT_EQ(v.capacity(), 32);
    EXPECT_EQ(v.size(), 18);
    EXPECT_EQ(v.at(0), "t0");
    EXPECT_EQ(v.at(17), "t17");
    // An index outside the list reads as an empty string instead of failing, which also holds for
    // index 0 after clear().
    EXPECT_EQ(v.at(-1), "");
    EXPECT_EQ(v.at(18), "");
    v.clear();
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.capacity(), 16);
    EXPECT_EQ(v.at(0), "");
}

class FileFinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart, and remove_all drops what an
        // earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("cvk_finder_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Songs" / "My.Pack");
        fs::create_directories(root / "Songs" / ".hidden");
        for (const char* f :
             {"Songs/My.Pack/Kick.OGG", "Songs/My.Pack/kick.flac", "Songs/My.Pack/snare.wav",
              "Songs/My.Pack/.kick.wav", "Songs/My.Pack/kickback.wav", "Songs/My.Pack/hat",
              "Songs/.hidden/x.wav", "Songs/My.Pack/kick.x.y"})
            std::ofstream(root / f) << "x";
        // A folder whose name fits kick.*, which the finder has to pass over.
        fs::create_directories(root / "Songs" / "My.Pack" / "kick.dir");
        base = root.string() + "/";
    }
    void TearDown() override { fs::remove_all(root); }
    std::vector<std::string> Candidates(const std::string& path) {
        clsFileFinder f;
        // init returns true even when nothing matches, as the tests for missing files also come
        // through here; only isExist tells whether there is a candidate.
        EXPECT_TRUE(f.init(path));
        EXPECT_EQ(f.getOrigin(), path);
        std::vector<std::string> out;
        for (; f.isExist(); f.findNext()) out.push_back(f.getFullPath().substr(base.size()));
        return out;
    }
    fs::path root;
    std::string base;
};

TEST_F(FileFinderTest, ExactNameInAnyCaseWithEitherSeparator) {
    // An exact match in any case is the sole candidate, and its path has the spelling on disk, not
    // the requested one.
    EXPECT_EQ(Candidates(base + "songs\\my.pack\\SNARE.WAV"),
              (std::vector<std::string>{"Songs/My.Pack/snare.wav"}));
    EXPECT_EQ(Candidates(base + "SONGS/My.Pack/hat"),
              (std::vector<std::string>{"Songs/My.Pack/hat"}));
}

TEST_F(FileFinderTest, SameBaseNameInNameOrder) {
    // kick.wav is missing: every kick.* file, in the order of the upper-case
    // names, no hidden files, no folders, no other base names.
    EXPECT_EQ(Candidates(base + "Songs/My.Pack/kick.wav"),
              (std::vector<std::string>{"Songs/My.Pack/kick.flac", "Songs/My.Pack/Kick.OGG",
                                        "Songs/My.Pack/kick.x.y"}));
    // "KICK.OGG" comes before "KICK.WAV", though 'W' is below 'o' in bytes.
    fs::create_directories(root / "Case");
    for (const char* f : {"Case/kick.WAV", "Case/kick.ogg", "Case/KICK_2.wav"})
        std::ofstream(root / f) << "x";
    // KICK_2.wav stays out because its base name has to end at the dot, not merely begin with
    // kick.
    EXPECT_EQ(Candidates(base + "Case/kick.mp3"),
              (std::vector<std::string>{"Case/kick.ogg", "Case/kick.WAV"}));
    // Without an extension: the exact search first, then kick.* .
    EXPECT_EQ(Candidates(base + "Songs/My.Pack/kick").size(), 3u);
}

TEST_F(FileFinderTest, MissingThingsHaveNoCandidate) {
    EXPECT_TRUE(Candidates(base + "Songs/My.Pack/none.wav").empty());
    EXPECT_TRUE(Candidates(base + "Nope/kick.wav").empty());
    // Hidden files and the contents of hidden folders are not found even when named exactly.
    EXPECT_TRUE(Candidates(base + "Songs/.hidden/x.wav").empty());
    EXPECT_TRUE(Candidates(base + "Songs/My.Pack/.kick.wav").empty());
    EXPECT_TRUE(Candidates(base + "Songs/My.Pack/").empty());
    EXPECT_TRUE(Candidates(base + "Songs/My.Pack/kick.dir").size() == 3u);  // a folder is no file
}

TEST_F(FileFinderTest, CacheGivesTheSameCandidatesAndListsOnce) {
    clsFolderCache cache;
    for (const char* name : {"songs/MY.PACK/kick.wav", "Songs/My.Pack/snare.WAV", "x/y.wav"}) {
        clsFileFinder cached, plain;
        cached.init(base + name, &cache);
        plain.init(base + name);
        // Both finders must advance together. The check after the loop catches extra candidates
        // from the cached one, and for x/y.wav, where the plain finder has none, it is the only
        // check.
        for (; plain.isExist(); plain.findNext(), cached.findNext())
            EXPECT_EQ(cached.getFullPath(), plain.getFullPath());
        EXPECT_FALSE(cached.isExist());
    }
    // Listed once for the load: a file made afterwards shows after clear().
    std::ofstream(root / "Songs/My.Pack/tom.ogg") << "x";
    // The loop above already put the listing of My.Pack into the cache, so tom.ogg stays unseen
    // until clear(). The same finder can be used again because init starts a new search.
    clsFileFinder f;
    f.init(base + "Songs/My.Pack/tom.wav", &cache);
    EXPECT_FALSE(f.isExist());
    cache.clear();
    f.init(base + "Songs/My.Pack/tom.wav", &cache);
    EXPECT_TRUE(f.isExist());
}

}  // namespace
}  // namespace cvk
