/*
 * Loads the bundled libical with dlopen and fills a table of function pointers through which
 * callers use it. The first construction in a process opens the library, and later ones reuse that
 * handle while binding their own table. Every symbol is resolved before the zone data is checked,
 * and the zone folder is then handed to libical once, under the same mutex that guards the handle.
 * The text helpers and the property removal are built on the bound functions, so they need a fully
 * constructed object.
 */
#include "uLibIcal.h"

#include "uPaths.h"

// libical's header is used for its types only, to check that the mirror types match; the
// library itself is loaded at run time and never linked.
#include <libical/ical.h>

#include <cstddef>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

// These structs cross the library boundary by value or by pointer, so a different size or field
// offset would make both sides read the wrong memory. A mismatch with the libical header stops the
// build here.
static_assert(sizeof(TIcalTime) == sizeof(icaltimetype));
static_assert(offsetof(TIcalTime, is_date) == offsetof(icaltimetype, is_date));
static_assert(offsetof(TIcalTime, is_daylight) == offsetof(icaltimetype, is_daylight));
static_assert(offsetof(TIcalTime, zone) == offsetof(icaltimetype, zone));
static_assert(sizeof(TIcalSpan) == sizeof(icaltime_span));
static_assert(offsetof(TIcalSpan, end) == offsetof(icaltime_span, end));
static_assert(offsetof(TIcalSpan, is_busy) == offsetof(icaltime_span, is_busy));
// The header spells these two enumerators as plain numbers; this ties them to libical's own
// values.
static_assert(IcalVEventKind == ICAL_VEVENT_COMPONENT);
static_assert(IcalStatusCancelled == ICAL_STATUS_CANCELLED);

namespace
{

// Process-wide state: the library is loaded once and never unloaded; the zone folder is set once.
std::mutex LibraryLock;
void *LibraryHandle = nullptr;
// Becomes true only after libical has been given the folder, so a construction that failed earlier
// leaves the setup to the next one.
bool ZoneFolderSet = false;
std::string ZoneFolderInUse;

const char *const LibraryFileName = "libical.so.3";
const char *const ZoneFolderName = "libical-zoneinfo";

// True only for a regular file, following symbolic links; a directory or a failed stat gives
// false.
bool FileExists(const std::string &Path)
{
    struct stat st {
    };
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Resolves one table entry. Entry names are the names callers know; where libical 3.0 exports
// the function under another name, that name is looked up instead.
template <typename F> void Bind(const TIcalLibrary &Lib, F &Field, const char *Name)
{
    // The cast checks nothing: the field's declared signature must match the exported function, or
    // calls through it are undefined. Symbol throws on a missing name, so a field is not left null
    // here.
    Field = reinterpret_cast<F>(Lib.Symbol(Name));
}

} // namespace

TIcalLibrary::TIcalLibrary(const std::string &NativeDir)
{
    const std::string folder = IncludeTrailingSeparator(NativeDir);
    const std::string libraryPath = folder + LibraryFileName;
    const std::string zoneFolder = folder + ZoneFolderName;

    {
        std::lock_guard<std::mutex> guard(LibraryLock);
        // Once the library is open, a later NativeDir no longer chooses which copy is used; it
        // only decides where zones.tab is looked for below.
        if (!LibraryHandle) {
            // RTLD_LOCAL: the copy's symbols must not satisfy anyone else's references.
            void *handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
            // On failure LibraryHandle stays null, so a later construction tries the load again.
            if (!handle) {
                const char *error = ::dlerror();
                throw std::runtime_error(std::string("Unable to load bundled calendar library: ") +
                                         (error ? error : "unknown error"));
            }
            LibraryHandle = handle;
        }
        // The shared handle does not change once set, so the lookups that follow can use this copy
        // without the lock.
        Handle = LibraryHandle;
    }

    // A new function needs both a field in the class and a line here; without the line its pointer
    // stays null. The first missing symbol ends the constructor, so callers do not get a partly
    // bound table.
    Bind(*this, icalcomponent_new_from_string, "icalcomponent_new_from_string");
    Bind(*this, icalcomponent_clone, "icalcomponent_new_clone");
    Bind(*this, icalcomponent_free, "icalcomponent_free");
    Bind(*this, icalcomponent_add_component, "icalcomponent_add_component");
    Bind(*this, icalcomponent_remove_component, "icalcomponent_remove_component");
    Bind(*this, icalcomponent_string_to_kind, "icalcomponent_string_to_kind");
    Bind(*this, icalcomponent_get_first_component, "icalcomponent_get_first_component");
    Bind(*this, icalcomponent_get_next_component, "icalcomponent_get_next_component");
    Bind(*this, icalcomponent_get_summary, "icalcomponent_get_summary");
    Bind(*this, icalcomponent_set_summary, "icalcomponent_set_summary");
    Bind(*this, icalcomponent_as_ical_string, "icalcomponent_as_ical_string");
    Bind(*this, icalcomponent_get_location, "icalcomponent_get_location");
    Bind(*this, icalcomponent_get_description, "icalcomponent_get_description");
    Bind(*this, icalcomponent_get_uid, "icalcomponent_get_uid");
    Bind(*this, icalcomponent_get_dtstart, "icalcomponent_get_dtstart");
    Bind(*this, icalcomponent_get_due, "icalcomponent_get_due");
    Bind(*this, icalcomponent_get_dtend, "icalcomponent_get_dtend");
    Bind(*this, icalcomponent_get_recurrenceid, "icalcomponent_get_recurrenceid");
    Bind(*this, icalproperty_new_from_string, "icalproperty_new_from_string");
    Bind(*this, icalproperty_as_ical_string, "icalproperty_as_ical_string");
    // icalcomponent_remove_property_by_kind is built from the two calls below.
    Bind(*this, icalcomponent_remove_property, "icalcomponent_remove_property");
    Bind(*this, icalproperty_free, "icalproperty_free");
    Bind(*this, icalproperty_isa, "icalproperty_isa");
    Bind(*this, icalcomponent_get_status, "icalcomponent_get_status");
    Bind(*this, icalcomponent_get_first_property, "icalcomponent_get_first_property");
    Bind(*this, icalcomponent_get_next_property, "icalcomponent_get_next_property");
    Bind(*this, icalproperty_get_first_parameter, "icalproperty_get_first_parameter");
    Bind(*this, icalproperty_string_to_kind, "icalproperty_string_to_kind");
    Bind(*this, icalparameter_string_to_kind, "icalparameter_string_to_kind");
    Bind(*this, icalparameter_get_tzid, "icalparameter_get_tzid");
    Bind(*this, icalproperty_get_attendee, "icalproperty_get_attendee");
    Bind(*this, icalproperty_get_organizer, "icalproperty_get_organizer");
    Bind(*this, icalproperty_new_organizer, "icalproperty_new_organizer");
    Bind(*this, icalproperty_new_attendee, "icalproperty_new_attendee");
    Bind(*this, icalcomponent_add_property, "icalcomponent_add_property");
    Bind(*this, icalcomponent_get_sequence, "icalcomponent_get_sequence");
    Bind(*this, icalcomponent_set_sequence, "icalcomponent_set_sequence");
    Bind(*this, icalproperty_get_url, "icalproperty_get_url");
    Bind(*this, icalparameter_get_cn, "icalparameter_get_cn");
    Bind(*this, icalparameter_get_partstat, "icalparameter_get_partstat");
    Bind(*this, icalproperty_set_parameter_from_string, "icalproperty_set_parameter_from_string");
    Bind(*this, icalparameter_enum_to_string, "icalparameter_enum_to_string");
    Bind(*this, icalproperty_get_x_name, "icalproperty_get_x_name");
    Bind(*this, icalproperty_get_x, "icalproperty_get_x");
    Bind(*this, icalcomponent_set_dtstart, "icalcomponent_set_dtstart");
    Bind(*this, icalcomponent_set_dtend, "icalcomponent_set_dtend");
    Bind(*this, icaltime_as_timet_with_zone, "icaltime_as_timet_with_zone");
    Bind(*this, icaltimezone_get_utc_timezone, "icaltimezone_get_utc_timezone");
    Bind(*this, icaltimezone_get_builtin_timezone, "icaltimezone_get_builtin_timezone");
    Bind(*this, icaltimezone_set_zone_directory, "set_zone_directory");
    Bind(*this, icaltime_from_string, "icaltime_from_string");
    Bind(*this, icaltime_from_timet_with_zone, "icaltime_from_timet_with_zone");
    Bind(*this, icalcomponent_foreach_recurrence, "icalcomponent_foreach_recurrence");

    Bind(*this, icalcomponent_as_ical_string_r, "icalcomponent_as_ical_string_r");
    Bind(*this, icalproperty_as_ical_string_r, "icalproperty_as_ical_string_r");
    Bind(*this, icalmemory_free_buffer, "icalmemory_free_buffer");
    Bind(*this, icalcomponent_get_timezone, "icalcomponent_get_timezone");
    Bind(*this, icalproperty_get_rrule, "icalproperty_get_rrule");
    Bind(*this, icalproperty_get_exrule, "icalproperty_get_exrule");
    Bind(*this, icalrecur_iterator_new, "icalrecur_iterator_new");
    Bind(*this, icalrecur_iterator_set_start, "icalrecur_iterator_set_start");
    Bind(*this, icalrecur_iterator_next, "icalrecur_iterator_next");
    Bind(*this, icalrecur_iterator_free, "icalrecur_iterator_free");
    Bind(*this, icalcomponent_isa, "icalcomponent_isa");
    Bind(*this, icalproperty_count_parameters, "icalproperty_count_parameters");
    Bind(*this, icalproperty_get_rdate, "icalproperty_get_rdate");
    Bind(*this, icalproperty_get_exdate, "icalproperty_get_exdate");
    Bind(*this, icalproperty_get_duration, "icalproperty_get_duration");
    Bind(*this, icaltimezone_get_utc_offset_of_utc_time, "icaltimezone_get_utc_offset_of_utc_time");
    // Kept as a local because only the one-time zone setup below calls it.
    auto setBuiltinTzdata = reinterpret_cast<void (*)(int)>(Symbol("icaltimezone_set_builtin_tzdata"));

    // Checked on every construction, even after the folder has been set. A failure here leaves the
    // library loaded for the next attempt.
    if (!FileExists(zoneFolder + "/zones.tab"))
        throw std::runtime_error("Bundled calendar time-zone data is missing");

    // The lock is taken afresh, since the first guard ended with its block. It makes one thread do
    // the setup while others wait, so no constructor returns before the zones are configured.
    std::lock_guard<std::mutex> guard(LibraryLock);
    if (!ZoneFolderSet) {
        // Built-in mode finds zones only through the folder's zones.tab, so a TZID from outside
        // never becomes a path (in its default mode libical opens TZIDs below the system zone
        // data, ".." included). It must be chosen before libical reads its first zone.
        setBuiltinTzdata(1);
        icaltimezone_set_zone_directory(zoneFolder.c_str());
        ZoneFolderSet = true;
        // Keeps the folder libical really received; later constructions with another NativeDir do
        // not change it.
        ZoneFolderInUse = zoneFolder;
    }
}

void *TIcalLibrary::Symbol(const std::string &Name) const
{
    // A null Handle is reported like a missing symbol.
    void *p = Handle ? ::dlsym(Handle, Name.c_str()) : nullptr;
    if (!p)
        throw std::runtime_error("Bundled calendar library is missing " + Name);
    return p;
}

std::string TIcalLibrary::ComponentText(PIcalComponent Component) const
{
    if (!Component)
        return {};
    // The "_r" variant returns a buffer the caller owns, so it is copied into the string and then
    // released with libical's own free function. A null component or null text gives an empty
    // string.
    char *text = icalcomponent_as_ical_string_r(Component);
    std::string result = text ? text : "";
    if (text)
        icalmemory_free_buffer(text);
    return result;
}

std::string TIcalLibrary::PropertyText(PIcalProperty Property) const
{
    if (!Property)
        return {};
    char *text = icalproperty_as_ical_string_r(Property);
    std::string result = text ? text : "";
    if (text)
        icalmemory_free_buffer(text);
    return result;
}

void TIcalLibrary::icalcomponent_remove_property_by_kind(PIcalComponent Component, TIcalKind Kind) const
{
    if (!Component)
        return;
    // Asks for the first match again after each removal, because the property just freed cannot
    // serve to step on from. This also moves the component's internal property cursor, so a caller
    // in the middle of a get_next_property walk must start over.
    while (PIcalProperty p = icalcomponent_get_first_property(Component, Kind)) {
        // Removing only detaches the property; it must come before the free, or the component
        // would still point at released memory.
        icalcomponent_remove_property(Component, p);
        icalproperty_free(p);
    }
}

std::string IcalLibraryZoneFolder()
{
    // Returns a copy made under the lock, as another thread's constructor may be setting the
    // string.
    std::lock_guard<std::mutex> guard(LibraryLock);
    return ZoneFolderInUse;
}
