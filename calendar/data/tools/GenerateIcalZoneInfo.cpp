// Build-time generator of libical's built-in zone folder ("libical-zoneinfo").
//
// Debian's libical reads the system zone data directly, where a TZID is opened as a path. The
// program instead runs libical in built-in zone mode over a folder of our own: "zones.tab" lists
// every zone name, and "<name>.ics" holds each zone's VTIMEZONE. This tool writes that folder from
// the system zone data, with libical (in its default system mode) turning each zone into a
// VTIMEZONE. Usage: GenerateIcalZoneInfo <zoneinfo folder> <output folder>

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// libical's prefix for the zones it builds; built-in mode expects the same form in the files.
const char *const TzidPrefix = "/freeassociation.sourceforge.net/";

// Every zone and link name of the zone data. tzdata.zi carries "Z <name> ..." for zones and
// "L <target> <name>" for links, backward names ("US/Eastern", "Asia/Calcutta") included.
std::set<std::string> ReadZoneNames(const fs::path &ZoneInfo)
{
    std::ifstream in(ZoneInfo / "tzdata.zi");
    if (!in)
        throw std::runtime_error("cannot read " + (ZoneInfo / "tzdata.zi").string());
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, first, second;
        fields >> kind >> first >> second;
        if (kind == "Z" && !first.empty())
            names.insert(first);
        else if (kind == "L" && !second.empty())
            names.insert(second);
    }
    return names;
}

// A name becomes a path below the output folder, so only plain relative names are taken.
bool IsSafeZoneName(const std::string &Name)
{
    if (Name.empty() || Name.front() == '/' || Name.find("..") != std::string::npos)
        return false;
    return std::all_of(Name.begin(), Name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '_' || c == '-' || c == '+';
    });
}

// libical answers "UTC" and "GMT" with its own UTC zone, which has no VTIMEZONE; the writers still
// need a zone file for them.
std::string UtcZone(const std::string &Name)
{
    return "BEGIN:VTIMEZONE\n"
           "TZID:" +
           std::string(TzidPrefix) + Name +
           "\n"
           "X-LIC-LOCATION:" +
           Name +
           "\n"
           "BEGIN:STANDARD\n"
           "TZNAME:" +
           Name +
           "\n"
           "TZOFFSETFROM:+0000\n"
           "TZOFFSETTO:+0000\n"
           "DTSTART:19700101T000000\n"
           "END:STANDARD\n"
           "END:VTIMEZONE\n";
}

std::string ZoneText(const std::string &Name)
{
    if (Name == "UTC" || Name == "GMT")
        return UtcZone(Name);
    icaltimezone *zone = icaltimezone_get_builtin_timezone(Name.c_str());
    if (!zone)
        return {};
    icalcomponent *comp = icaltimezone_get_component(zone);
    if (!comp)
        return {};
    char *raw = icalcomponent_as_ical_string_r(comp);
    if (!raw)
        return {};
    std::string text;
    for (const char *p = raw; *p; ++p)
        if (*p != '\r')
            text += *p;
    icalmemory_free_buffer(raw);
    return text;
}

void WriteFile(const fs::path &Path, const std::string &Text)
{
    fs::create_directories(Path.parent_path());
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + Path.string());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: GenerateIcalZoneInfo <zoneinfo folder> <output folder>\n";
        return 2;
    }
    try {
        const fs::path zoneInfo = argv[1];
        const fs::path output = argv[2];
        ::setenv("TZDIR", zoneInfo.c_str(), 1);

        // Built beside the target and swapped in at the end, so that a failed run never leaves a
        // half-written folder that still has a "zones.tab".
        const fs::path staging = output.string() + ".new";
        fs::remove_all(staging);
        fs::create_directories(staging);

        std::set<std::string> names = ReadZoneNames(zoneInfo);
        names.insert("UTC");
        names.insert("GMT");
        std::string table;
        int written = 0;
        for (const auto &name : names) {
            if (!IsSafeZoneName(name)) {
                std::cerr << "GenerateIcalZoneInfo: skipping zone name " << name << "\n";
                continue;
            }
            const std::string zone = ZoneText(name);
            if (zone.empty()) {
                std::cerr << "GenerateIcalZoneInfo: libical cannot build zone " << name << "\n";
                continue;
            }
            WriteFile(staging / (name + ".ics"), "BEGIN:VCALENDAR\n"
                                                 "PRODID:-//Quillora//ZarvoCalendar//EN\n"
                                                 "VERSION:2.0\n" +
                                                     zone + "END:VCALENDAR\n");
            // Built-in mode reads "latitude longitude location"; the coordinates are not used.
            table += "+0000000 +0000000 " + name + "\n";
            ++written;
        }
        if (written == 0)
            throw std::runtime_error("no zones were written");
        WriteFile(staging / "zones.tab", table);

        fs::remove_all(output);
        fs::rename(staging, output);
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "GenerateIcalZoneInfo: " << e.what() << "\n";
        return 1;
    }
}
