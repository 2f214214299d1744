/*
 * Checks how the libical binding is loaded, which time zones it offers, and how it edits and
 * serialises components. The library handle and the zone folder are shared by the whole process
 * and stay set once a creation succeeds. The tests of failing first creations therefore run in a
 * fresh process, and hand their result back as an exit code and a bracketed message on standard
 * error. The other tests create the binding from the built library folder or use the shared one
 * from Lib(), and compare handles, zone ids and text.
 */
#include "IcalTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace IcalTest;

namespace
{

// Returns the message of a failed creation, or an empty string on success. The object dies inside
// the try block, but the handle and zone folder it set up outlive it, so the order of calls within
// one process matters.
std::string CreationError(const std::string &NativeDir)
{
    try {
        TIcalLibrary lib(NativeDir);
    } catch (const std::exception &e) {
        return e.what();
    }
    return {};
}

// Runs Body in a freshly started copy of this test program, so that the process-wide state of
// the binding starts empty; Body reports through its exit code and standard error.
#define EXPECT_IN_FRESH_PROCESS(Body, Pattern)                                                               \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(Body, ::testing::ExitedWithCode(0), Pattern);                                            \
    } while (0)

// Exits at once (the fresh process must not run the rest of the test), removing the process's
// own temporary folder first.
void ExitWithMessage(const std::string &Message, bool Ok, const TempDir &Dir)
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing, which would end the process before
    // the message is printed.
    fs::remove_all(Dir.Path, ec);
    std::fprintf(stderr, "[%s]\n", Message.c_str());
    std::fflush(stderr);
    // std::_Exit runs no destructors, so TempDir would not clean up by itself; that is why the
    // folder is removed by hand above.
    std::_Exit(Ok ? 0 : 1);
}

// Gives the TZID of a built-in zone, or "(none)" if the library does not know the location. The
// getter is fetched by name through Symbol, so its signature has to be spelled out in the cast.
std::string ZoneTzid(const char *Location)
{
    TIcalLibrary &lib = Lib();
    PIcalTimeZone zone = lib.icaltimezone_get_builtin_timezone(Location);
    if (!zone)
        return "(none)";
    auto tzid = reinterpret_cast<const char *(*)(PIcalTimeZone)>(lib.Symbol("icaltimezone_get_tzid"));
    return tzid(zone);
}

} // namespace

// An empty folder makes the loader itself fail. Its own wording varies, so only the fixed prefix
// and the file name are compared.
TEST(IcalLibraryLoading, FirstCreationReportsTheLoaderError)
{
    TempDir empty;
    EXPECT_IN_FRESH_PROCESS(
        {
            const std::string error = CreationError(empty.Path.string());
            ExitWithMessage(error,
                            error.rfind("Unable to load bundled calendar library: ", 0) == 0 &&
                                error.find("libical.so.3") != std::string::npos,
                            empty);
        },
        "\\[Unable to load bundled calendar library: .*libical\\.so\\.3.*\\]");
}

TEST(IcalLibraryLoading, LibraryWithoutTheFunctionsNamesTheFirstMissingOne)
{
    // The fresh process runs this test body from its start, so it makes a folder and a link of its
    // own, and that is the folder ExitWithMessage deletes.
    TempDir dir;
    // Any real shared library that is not libical: the loader accepts it, the lookup does not.
    fs::create_symlink("/lib/x86_64-linux-gnu/libz.so.1", dir.Path / "libical.so.3");
    EXPECT_IN_FRESH_PROCESS(
        {
            const std::string error = CreationError(dir.Path.string());
            ExitWithMessage(
                error, error == "Bundled calendar library is missing icalcomponent_new_from_string", dir);
        },
        "\\[Bundled calendar library is missing icalcomponent_new_from_string\\]");
}

TEST(IcalLibraryLoading, MissingZoneListFailsAfterLoadingAndIsCheckedAgainNextTime)
{
    TempDir dir;
    fs::copy_file(QuilloraNativeLibDir() + "libical.so.3", dir.Path / "libical.so.3");
    // The library can be loaded from here, but the zone folder holds no zones.tab. This separates
    // the zone check from the load, and a failed check must leave the zone folder unset for the
    // next creation to try again.
    fs::create_directories(dir.Path / "libical-zoneinfo");
    EXPECT_IN_FRESH_PROCESS(
        {
            std::string error = CreationError(dir.Path.string());
            if (error != "Bundled calendar time-zone data is missing")
                ExitWithMessage("first: " + error, false, dir);
            if (!IcalLibraryZoneFolder().empty())
                ExitWithMessage("zone folder set after a failure", false, dir);
            // The library stays loaded: the built folder works, and so would any other.
            error = CreationError(QuilloraNativeLibDir());
            ExitWithMessage(error.empty() ? "second ok" : "second: " + error, error.empty(), dir);
        },
        "\\[second ok\\]");
}

TEST(IcalLibraryLoading, LaterCreationsLoadNothingAndKeepTheFirstZoneFolder)
{
    TIcalLibrary first(QuilloraNativeLibDir());
    ASSERT_NE(first.Handle, nullptr);
    const std::string folder = IcalLibraryZoneFolder();
    EXPECT_EQ(folder, QuilloraNativeLibDir() + "libical-zoneinfo");

    // Without a trailing separator: same library, same folder.
    std::string bare = QuilloraNativeLibDir();
    // Relies on the folder name ending in a separator, as the concatenations in this file do;
    // otherwise this would cut off part of the name.
    bare.pop_back();
    TIcalLibrary second(bare);
    EXPECT_EQ(second.Handle, first.Handle);

    // A folder with a zone list of its own but no library: nothing is loaded from it and the
    // zone folder is not set again, so zones still come from the first folder's list.
    TempDir other;
    WriteText(other.Path / "libical-zoneinfo" / "zones.tab", "+0000000 +0000000 Test/Only\n");
    TIcalLibrary third(other.Path.string());
    EXPECT_EQ(third.Handle, first.Handle);
    EXPECT_EQ(IcalLibraryZoneFolder(), folder);
    EXPECT_EQ(ZoneTzid("Europe/Berlin"), "/freeassociation.sourceforge.net/Europe/Berlin");
    // Test/Only stands only in the third folder's list, so finding it would mean that the zone
    // folder had been replaced.
    EXPECT_EQ(ZoneTzid("Test/Only"), "(none)");
}

TEST(IcalLibraryLoading, ConcurrentCreationsShareOneHandle)
{
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock. The joins below make the values visible to this thread.
    std::vector<void *> handles(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { handles[i] = TIcalLibrary(QuilloraNativeLibDir()).Handle; });
    for (auto &t : threads)
        t.join();
    // A set keeps one copy of equal pointers, so size 1 means that the eight threads saw the same
    // handle.
    EXPECT_EQ(std::set<void *>(handles.begin(), handles.end()).size(), 1u);
    EXPECT_EQ(handles[0], Lib().Handle);
}

TEST(IcalLibraryZones, BuiltInZonesComeOnlyFromTheGeneratedList)
{
    // Canonical, backward link and fixed names resolve; path-like names do not.
    EXPECT_EQ(ZoneTzid("Europe/Berlin"), "/freeassociation.sourceforge.net/Europe/Berlin");
    EXPECT_EQ(ZoneTzid("US/Eastern"), "/freeassociation.sourceforge.net/US/Eastern");
    EXPECT_EQ(ZoneTzid("Asia/Calcutta"), "/freeassociation.sourceforge.net/Asia/Calcutta");
    EXPECT_EQ(ZoneTzid("Etc/UTC"), "/freeassociation.sourceforge.net/Etc/UTC");
    // This one has the bare id "UTC" without the prefix of its neighbours, although the generated
    // folder holds a file for it too.
    EXPECT_EQ(ZoneTzid("UTC"), "UTC");
    EXPECT_EQ(ZoneTzid("../../../etc/hostname"), "(none)");
    EXPECT_EQ(ZoneTzid("/usr/share/zoneinfo/Europe/Berlin"), "(none)");
    EXPECT_EQ(ZoneTzid("Europe/../Europe/Berlin"), "(none)");
    EXPECT_EQ(ZoneTzid("posix/Europe/Berlin"), "(none)");
}

TEST(IcalLibraryZones, GeneratedFolderHasAFilePerListedZone)
{
    const fs::path folder = QuilloraNativeLibDir() + "libical-zoneinfo";
    std::istringstream table(ReadText(folder / "zones.tab"));
    std::set<std::string> names;
    std::string lat, lon, name;
    while (table >> lat >> lon >> name) {
        EXPECT_EQ(lat, "+0000000");
        // insert reports false for a name already present, so a zone listed twice fails here.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    for (const char *n : {"Europe/Berlin", "America/New_York", "US/Eastern", "Asia/Calcutta", "Asia/Kolkata",
                          "Africa/Monrovia", "Etc/GMT+5", "UTC", "GMT"})
        EXPECT_TRUE(names.count(n)) << n;
    EXPECT_GT(names.size(), 500u);
    for (const auto &n : names) {
        // A name with a slash leads into a subfolder: Europe/Berlin is read from
        // Europe/Berlin.ics.
        const std::string text = ReadText(folder / (n + ".ics"));
        ASSERT_NE(text.find("BEGIN:VTIMEZONE\n"), std::string::npos) << n;
        // The line breaks on both sides make the whole line match. Without the last one, a file
        // for Etc/GMT+10 would also pass for Etc/GMT+1.
        EXPECT_NE(text.find("\nTZID:/freeassociation.sourceforge.net/" + n + "\n"), std::string::npos) << n;
        EXPECT_NE(text.find("\nX-LIC-LOCATION:" + n + "\n"), std::string::npos) << n;
        EXPECT_NE(text.find("END:VTIMEZONE\nEND:VCALENDAR\n"), std::string::npos) << n;
    }
    for (const char *n : {"UTC", "GMT"}) {
        const std::string text = ReadText(folder / (std::string(n) + ".ics"));
        EXPECT_NE(text.find("TZOFFSETFROM:+0000\nTZOFFSETTO:+0000\n"), std::string::npos) << n;
    }
}

TEST(IcalLibraryFunctions, SerialiseAndRemoveProperties)
{
    TIcalLibrary &lib = Lib();
    PIcalComponent root = lib.icalcomponent_new_from_string(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nCOMMENT:one\r\nCOMMENT:two\r\nSUMMARY:Hi\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_NE(root, nullptr);
    // The event belongs to root and is only borrowed here, so it must not be freed on its own nor
    // used after root is freed.
    PIcalComponent event = lib.icalcomponent_get_first_component(root, IcalVEventKind);
    ASSERT_NE(event, nullptr);
    const TIcalKind comment = lib.icalproperty_string_to_kind("COMMENT");
    // Takes out both COMMENT lines in one call, not just the first, and leaves the other
    // properties in place.
    lib.icalcomponent_remove_property_by_kind(event, comment);
    EXPECT_EQ(lib.icalcomponent_get_first_property(event, comment), nullptr);
    const std::string text = lib.ComponentText(event);
    EXPECT_EQ(text.find("COMMENT"), std::string::npos);
    EXPECT_NE(text.find("SUMMARY:Hi\r\n"), std::string::npos);
    EXPECT_EQ(
        lib.PropertyText(lib.icalcomponent_get_first_property(event, lib.icalproperty_string_to_kind("UID"))),
        "UID:x\r\n");
    lib.icalcomponent_free(root);
}
