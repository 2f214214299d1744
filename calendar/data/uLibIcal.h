#pragma once

// Run-time binding of libical. The program does not link libical: it loads the copy in its
// native-library folder once per process, switches it to built-in zone mode over the zone folder
// "libical-zoneinfo" beside it, and hands each user a table of the library functions it calls.
// A TIcalLibrary is made per use, on the thread that needs it, and freed by its maker; libical
// itself then runs without a lock of ours.

#include <cstdint>
#include <ctime>
#include <string>

// libical's opaque handles, under libical's own tag names so that units that also include
// <libical/ical.h> (for types only) see the same types.
struct icalcomponent_impl;
struct icalproperty_impl;
struct icalparameter_impl;
struct _icaltimezone;
struct icalrecur_iterator_impl;
struct icalrecurrencetype;
struct icaldatetimeperiodtype;
struct icaldurationtype;

using PIcalComponent = icalcomponent_impl *;
using PIcalProperty = icalproperty_impl *;
using PIcalParameter = icalparameter_impl *;
using PIcalTimeZone = _icaltimezone *;
using PIcalRecurIterator = icalrecur_iterator_impl *;

// libical's enumerations travel as C ints.
using TIcalKind = int;

// libical's time value, laid out exactly as libical's struct icaltimetype. A null time has year 0.
struct TIcalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int is_date = 0;
    int is_daylight = 0;
    const _icaltimezone *zone = nullptr; // nullptr for floating or date values
};

// libical's time span (struct icaltime_span): Unix seconds.
struct TIcalSpan {
    std::time_t start = 0;
    std::time_t end = 0;
    int is_busy = 0;
};
using PIcalSpan = TIcalSpan *;

// What icalcomponent_foreach_recurrence calls for each instance.
using TIcalOccurrenceCallback = void (*)(PIcalComponent Component, PIcalSpan Span, void *Data);

// Numbers libical uses for the kinds the readers compare with directly.
constexpr TIcalKind IcalVEventKind = 4;          // ICAL_VEVENT_COMPONENT
constexpr TIcalKind IcalStatusCancelled = 10905; // ICAL_STATUS_CANCELLED

class TIcalLibrary
{
public:
    // Loads libical from NativeDir (the native-library folder, with or without a trailing
    // separator) unless this process already did, and sets its zone folder once per process.
    // Throws std::runtime_error with a finished sentence.
    explicit TIcalLibrary(const std::string &NativeDir);

    // One function of the loaded library by name; throws "Bundled calendar library is missing "
    // followed by the name.
    void *Symbol(const std::string &Name) const;

    // The whole serialised component or property, with libical's buffer freed at once (the
    // plain as_ical_string functions keep their results in a per-thread ring of buffers).
    std::string ComponentText(PIcalComponent Component) const;
    std::string PropertyText(PIcalProperty Property) const;

    // Removes and frees every property of one kind (libical 3 has no such call).
    void icalcomponent_remove_property_by_kind(PIcalComponent Component, TIcalKind Kind) const;

    void *Handle = nullptr; // the process-wide library handle

    PIcalComponent (*icalcomponent_new_from_string)(const char *Text) = nullptr;
    PIcalComponent (*icalcomponent_clone)(PIcalComponent Component) = nullptr;
    void (*icalcomponent_free)(PIcalComponent Component) = nullptr;
    void (*icalcomponent_add_component)(PIcalComponent Parent, PIcalComponent Child) = nullptr;
    void (*icalcomponent_remove_component)(PIcalComponent Parent, PIcalComponent Child) = nullptr;
    TIcalKind (*icalcomponent_string_to_kind)(const char *Name) = nullptr;
    PIcalComponent (*icalcomponent_get_first_component)(PIcalComponent Component, TIcalKind Kind) = nullptr;
    PIcalComponent (*icalcomponent_get_next_component)(PIcalComponent Component, TIcalKind Kind) = nullptr;
    const char *(*icalcomponent_get_summary)(PIcalComponent Component) = nullptr;
    void (*icalcomponent_set_summary)(PIcalComponent Component, const char *Value) = nullptr;
    char *(*icalcomponent_as_ical_string)(PIcalComponent Component) = nullptr;
    const char *(*icalcomponent_get_location)(PIcalComponent Component) = nullptr;
    const char *(*icalcomponent_get_description)(PIcalComponent Component) = nullptr;
    const char *(*icalcomponent_get_uid)(PIcalComponent Component) = nullptr;
    TIcalTime (*icalcomponent_get_dtstart)(PIcalComponent Component) = nullptr;
    TIcalTime (*icalcomponent_get_due)(PIcalComponent Component) = nullptr;
    TIcalTime (*icalcomponent_get_dtend)(PIcalComponent Component) = nullptr;
    TIcalTime (*icalcomponent_get_recurrenceid)(PIcalComponent Component) = nullptr;
    PIcalProperty (*icalproperty_new_from_string)(const char *Text) = nullptr;
    char *(*icalproperty_as_ical_string)(PIcalProperty Property) = nullptr;
    TIcalKind (*icalcomponent_get_status)(PIcalComponent Component) = nullptr;
    PIcalProperty (*icalcomponent_get_first_property)(PIcalComponent Component, TIcalKind Kind) = nullptr;
    PIcalProperty (*icalcomponent_get_next_property)(PIcalComponent Component, TIcalKind Kind) = nullptr;
    PIcalParameter (*icalproperty_get_first_parameter)(PIcalProperty Property, TIcalKind Kind) = nullptr;
    TIcalKind (*icalproperty_string_to_kind)(const char *Name) = nullptr;
    TIcalKind (*icalparameter_string_to_kind)(const char *Name) = nullptr;
    const char *(*icalparameter_get_tzid)(PIcalParameter Parameter) = nullptr;
    const char *(*icalproperty_get_attendee)(PIcalProperty Property) = nullptr;
    const char *(*icalproperty_get_organizer)(PIcalProperty Property) = nullptr;
    PIcalProperty (*icalproperty_new_organizer)(const char *Value) = nullptr;
    PIcalProperty (*icalproperty_new_attendee)(const char *Value) = nullptr;
    void (*icalcomponent_add_property)(PIcalComponent Component, PIcalProperty Property) = nullptr;
    int (*icalcomponent_get_sequence)(PIcalComponent Component) = nullptr;
    void (*icalcomponent_set_sequence)(PIcalComponent Component, int Value) = nullptr;
    const char *(*icalproperty_get_url)(PIcalProperty Property) = nullptr;
    const char *(*icalparameter_get_cn)(PIcalParameter Parameter) = nullptr;
    TIcalKind (*icalparameter_get_partstat)(PIcalParameter Parameter) = nullptr;
    void (*icalproperty_set_parameter_from_string)(PIcalProperty Property, const char *Name,
                                                   const char *Value) = nullptr;
    const char *(*icalparameter_enum_to_string)(int Value) = nullptr;
    const char *(*icalproperty_get_x_name)(PIcalProperty Property) = nullptr;
    const char *(*icalproperty_get_x)(PIcalProperty Property) = nullptr;
    void (*icalcomponent_set_dtstart)(PIcalComponent Component, TIcalTime Value) = nullptr;
    void (*icalcomponent_set_dtend)(PIcalComponent Component, TIcalTime Value) = nullptr;
    std::time_t (*icaltime_as_timet_with_zone)(TIcalTime Time, const _icaltimezone *Zone) = nullptr;
    PIcalTimeZone (*icaltimezone_get_utc_timezone)() = nullptr;
    PIcalTimeZone (*icaltimezone_get_builtin_timezone)(const char *Location) = nullptr;
    void (*icaltimezone_set_zone_directory)(const char *Path) = nullptr;
    TIcalTime (*icaltime_from_string)(const char *Text) = nullptr;
    TIcalTime (*icaltime_from_timet_with_zone)(std::time_t Time, int IsDate,
                                               const _icaltimezone *Zone) = nullptr;
    void (*icalcomponent_foreach_recurrence)(PIcalComponent Component, TIcalTime Start, TIcalTime End,
                                             TIcalOccurrenceCallback Callback, void *Data) = nullptr;

    // Beyond the table above: the functions the buffer-safe serialisers, the property removal,
    // zone resolution through an object's own VTIMEZONE and the reader's own expansion need.
    char *(*icalcomponent_as_ical_string_r)(PIcalComponent Component) = nullptr;
    char *(*icalproperty_as_ical_string_r)(PIcalProperty Property) = nullptr;
    void (*icalmemory_free_buffer)(void *Buffer) = nullptr;
    void (*icalcomponent_remove_property)(PIcalComponent Component, PIcalProperty Property) = nullptr;
    void (*icalproperty_free)(PIcalProperty Property) = nullptr;
    TIcalKind (*icalproperty_isa)(PIcalProperty Property) = nullptr;
    PIcalTimeZone (*icalcomponent_get_timezone)(PIcalComponent Component, const char *Tzid) = nullptr;
    icalrecurrencetype (*icalproperty_get_rrule)(const icalproperty_impl *Property) = nullptr;
    icalrecurrencetype (*icalproperty_get_exrule)(const icalproperty_impl *Property) = nullptr;
    PIcalRecurIterator (*icalrecur_iterator_new)(icalrecurrencetype Rule, TIcalTime Start) = nullptr;
    int (*icalrecur_iterator_set_start)(PIcalRecurIterator Iterator, TIcalTime Start) = nullptr;
    TIcalTime (*icalrecur_iterator_next)(PIcalRecurIterator Iterator) = nullptr;
    void (*icalrecur_iterator_free)(PIcalRecurIterator Iterator) = nullptr;
    // For the writers, which check that libical kept every component and parameter it read.
    TIcalKind (*icalcomponent_isa)(PIcalComponent Component) = nullptr;
    int (*icalproperty_count_parameters)(PIcalProperty Property) = nullptr;
    // For the reader's expansion: dates, exclusions and lengths as written, and zone offsets.
    icaldatetimeperiodtype (*icalproperty_get_rdate)(const icalproperty_impl *Property) = nullptr;
    TIcalTime (*icalproperty_get_exdate)(const icalproperty_impl *Property) = nullptr;
    icaldurationtype (*icalproperty_get_duration)(const icalproperty_impl *Property) = nullptr;
    int (*icaltimezone_get_utc_offset_of_utc_time)(PIcalTimeZone Zone, TIcalTime *Time,
                                                   int *IsDaylight) = nullptr;
};

// The zone folder this process handed to libical, or empty before the first successful binding.
std::string IcalLibraryZoneFolder();
