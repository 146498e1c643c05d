/*
 * Runs the folder search against real files under the device root. The Find helper drains a search
 * into a map of names and attributes, so the cases compare contents and not the order of entries.
 * The mask cases and the single tests share one folder, which the fixture makes before the first
 * suite that needs it.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "platform/linux/device.h"

namespace {

namespace fs = std::filesystem;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_NORMAL;
using platform::FILE_ATTRIBUTE_REPARSE_POINT;
using platform::linux_host::FromUtf8;

using Listing = std::map<std::u16string, std::uint32_t>;

Listing Find(std::u16string_view pattern) {
    Listing found;
    platform::FindData data;
    auto find = platform::FindFirstFile(pattern, data);
    // The first call has already filled `data`, so the body runs before FindNextFile is asked.
    // Without a handle the loop never starts, and the listing stays empty.
    for (bool more = find.has_value(); more; more = platform::FindNextFile(*find, data)) {
        // A map would swallow a repeated name silently, so a failed emplace is what shows an entry
        // reported twice.
        EXPECT_TRUE(found.emplace(data.cFileName, data.dwFileAttributes).second) << "reported twice";
    }
    return found;
}

// One folder, <device>/Find, with files, folders and links of every kind, made once for
// all suites that use it.
class FindFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path folder = platform::linux_host::DeviceRoot() / "Find";
        // GoogleTest calls this once for each suite, and both FindFileTest and MaskTest inherit
        // it; whichever comes second in a run finds the folder made.
        if (fs::exists(folder)) return;
        fs::create_directories(folder / "Sub");
        fs::create_directories(folder / "archive.d");
        // The byte 0xff can't occur in UTF-8, so the last name tests how undecodable host names
        // come through.
        for (const char* name : {"Alpha.EXE", "beta.exe", "gamma.txt", "README", ".hidden",
                                 "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.exe", "bad\xff.exe"}) {
            std::ofstream(folder / name) << "x";
        }
        // Targets are relative to the link's own folder. Nothing is named "missing", so
        // dangling.exe is listed only if links are not followed.
        fs::create_symlink("beta.exe", folder / "link.exe");
        fs::create_symlink("Sub", folder / "dirlink");
        fs::create_symlink("missing", folder / "dangling.exe");
    }
};

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct MaskCase {
    const char* label;
    std::u16string pattern;
    Listing expected;
};

// GoogleTest finds this by argument type and prints the label in place of the whole case.
void PrintTo(const MaskCase& test, std::ostream* out) { *out << test.label; }

// "." and ".." must not appear. The stray byte 0xff is expected as the lone surrogate U+DCFF,
// which keeps its value.
const Listing kEverything = {
    {u".hidden", FILE_ATTRIBUTE_NORMAL},
    {u"Alpha.EXE", FILE_ATTRIBUTE_NORMAL},
    {u"README", FILE_ATTRIBUTE_NORMAL},
    {u"Sub", FILE_ATTRIBUTE_DIRECTORY},
    {u"archive.d", FILE_ATTRIBUTE_DIRECTORY},
    {u"bad\xdcff.exe", FILE_ATTRIBUTE_NORMAL},
    {u"beta.exe", FILE_ATTRIBUTE_NORMAL},
    {u"dangling.exe", FILE_ATTRIBUTE_REPARSE_POINT},
    {u"dirlink", FILE_ATTRIBUTE_REPARSE_POINT},
    {u"gamma.txt", FILE_ATTRIBUTE_NORMAL},
    {u"link.exe", FILE_ATTRIBUTE_REPARSE_POINT},
    {u"Привет.exe", FILE_ATTRIBUTE_NORMAL},
};

const Listing kExecutables = {
    {u"Alpha.EXE", FILE_ATTRIBUTE_NORMAL},
    {u"bad\xdcff.exe", FILE_ATTRIBUTE_NORMAL},
    {u"beta.exe", FILE_ATTRIBUTE_NORMAL},
    {u"dangling.exe", FILE_ATTRIBUTE_REPARSE_POINT},
    {u"link.exe", FILE_ATTRIBUTE_REPARSE_POINT},
    {u"Привет.exe", FILE_ATTRIBUTE_NORMAL},
};

// FindFileTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MaskTest : public FindFileTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, ReportsExactlyTheMatchingEntries) {
    EXPECT_EQ(Find(GetParam().pattern), GetParam().expected);
}

// The mask "a*a.*" takes Alpha.EXE but not archive.d, which has no "a" right before its dot. The
// cases from missing_folder on expect an empty listing because the search can't start at all.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTest,
    ::testing::Values(
        MaskCase{"star", u"\\Find\\*", kEverything},
        // As on the device, "*.*" is every name, with or without an extension.
        MaskCase{"star_dot_star", u"\\Find\\*.*", kEverything},
        MaskCase{"extension", u"\\Find\\*.exe", kExecutables},
        MaskCase{"extension_other_case", u"\\Find\\*.ExE", kExecutables},
        MaskCase{"question_mark", u"\\Find\\?ETA.*", {{u"beta.exe", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"name_without_extension", u"\\Find\\readme.*", {{u"README", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"cyrillic_other_case", u"\\Find\\ПРИВЕТ.EXE", {{u"Привет.exe", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"exact_name", u"\\Find\\gamma.txt", {{u"gamma.txt", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"star_in_the_middle", u"\\Find\\a*a.*", {{u"Alpha.EXE", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"dot_names", u"\\Find\\.*", {{u".hidden", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"non_utf8_name", u"\\Find\\bad?.exe", {{u"bad\xdcff.exe", FILE_ATTRIBUTE_NORMAL}}},
        MaskCase{"no_match", u"\\Find\\*.dll", {}},
        MaskCase{"longer_than_name", u"\\Find\\beta.exe?", {}},
        MaskCase{"missing_folder", u"\\Missing\\*", {}},
        MaskCase{"file_as_folder", u"\\Find\\gamma.txt\\*", {}},
        MaskCase{"no_mask", u"\\Find\\", {}},
        MaskCase{"not_a_device_path", u"Find\\*", {}},
        MaskCase{"outside_the_device", u"\\..\\*", {}}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FindFileTest, RootIsEnumerable) {
    // Other entries of the root don't matter, so only two are looked up; at() throws if one is
    // absent, which fails the test. The fixture does not make Windows, so the device root has to
    // have it already.
    const auto root = Find(u"\\*");
    EXPECT_EQ(root.at(u"Find"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(root.at(u"Windows"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FindFileTest, NothingMatchingGivesNoHandle) {
    platform::FindData data;
    EXPECT_FALSE(platform::FindFirstFile(u"\\Find\\*.dll", data));
}

}  // namespace
